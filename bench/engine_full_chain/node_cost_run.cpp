// One second of audio through the full chain (see full_chain_rig.h), for an
// instruction-count profile: node_costs.sh runs this under callgrind, counting
// only inside measureOneSecond, so loading and settling are left out.
#include <cstdio>

#include "full_chain_rig.h"

namespace {

[[gnu::noinline]] float measureOneSecond(quillo::bench::FullChainRig& rig)
{
    float sum = 0.0f;
    for (int b = 0; b < quillo::bench::kChainBlocksPerSecond; ++b) {
        rig.processBlock();
        sum += rig.output()[0];  // keeps the work observable
    }
    return sum;
}

}  // namespace

int main()
{
    quillo::bench::FullChainRig rig;
    const float sum = measureOneSecond(rig);
    std::printf("one second processed (%s), checksum %g\n", rig.modelLabel(), static_cast<double>(sum));
    return 0;
}
