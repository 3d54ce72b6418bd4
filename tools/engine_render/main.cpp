// Developer tool: runs a WAV file through the engine offline, using only the
// engine's public interface.
//   quillo_engine_render IN.wav OUT.wav [--param node,param,value]... [--state slot,state]...
// Writes the engine's output as a 32-bit float WAV at the input's rate. Exit
// code 0 on success, 2 on bad arguments or files.
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quillo_engine.h"

namespace {
constexpr int32_t kBlock = 128;

int usage()
{
    std::fprintf(stderr,
                 "usage: quillo_engine_render IN.wav OUT.wav [--param node,param,value]... [--state slot,state]...\n");
    return 2;
}

struct EngineOwner {
    QuilloEngine* engine = quillo_engine_create();
    ~EngineOwner() { quillo_engine_destroy(engine); }
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    struct Param { int node, param; float value; };
    struct State { int slot, state; };
    std::vector<Param> params;
    std::vector<State> states;
    for (int i = 3; i < argc; ++i) {
        if (i + 1 >= argc) return usage();
        if (std::strcmp(argv[i], "--param") == 0) {
            Param p{};
            if (std::sscanf(argv[++i], "%d,%d,%f", &p.node, &p.param, &p.value) != 3) return usage();
            params.push_back(p);
        } else if (std::strcmp(argv[i], "--state") == 0) {
            State s{};
            if (std::sscanf(argv[++i], "%d,%d", &s.slot, &s.state) != 2) return usage();
            states.push_back(s);
        } else {
            return usage();
        }
    }

    SF_INFO inInfo{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &inInfo);
    if (in == nullptr) {
        std::fprintf(stderr, "quillo_engine_render: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 2;
    }
    const int channels = inInfo.channels;
    std::vector<float> interleaved(static_cast<size_t>(inInfo.frames) * channels);
    const sf_count_t got = sf_readf_float(in, interleaved.data(), inInfo.frames);
    sf_close(in);

    EngineOwner owner;
    if (owner.engine == nullptr) {
        std::fprintf(stderr, "quillo_engine_render: the engine could not be created\n");
        return 2;
    }
    const int engineChannels = channels >= 2 ? 2 : 1;
    quillo_engine_prepare(owner.engine, inInfo.samplerate, kBlock, engineChannels);
    for (const State& s : states) quillo_engine_set_node_state(owner.engine, s.slot, s.state);
    for (const Param& p : params) quillo_engine_enqueue_parameter(owner.engine, p.node, p.param, p.value);
    // A re-prepare lets every node stand at its new state and parameters with no fade or glide.
    float silence[2][kBlock] = {};
    float* silent[2] = {silence[0], silence[1]};
    quillo_engine_process(owner.engine, silent, engineChannels, kBlock);
    quillo_engine_prepare(owner.engine, inInfo.samplerate, kBlock, engineChannels);

    std::vector<std::vector<float>> planar(engineChannels, std::vector<float>(kBlock));
    std::vector<float> output(static_cast<size_t>(got) * engineChannels);
    for (sf_count_t start = 0; start < got; start += kBlock) {
        const int n = static_cast<int>(std::min<sf_count_t>(kBlock, got - start));
        float* pointers[2];
        for (int ch = 0; ch < engineChannels; ++ch) {
            for (int i = 0; i < n; ++i) planar[ch][i] = interleaved[(start + i) * channels + ch];
            pointers[ch] = planar[ch].data();
        }
        quillo_engine_process(owner.engine, pointers, engineChannels, n);
        for (int ch = 0; ch < engineChannels; ++ch)
            for (int i = 0; i < n; ++i) output[(start + i) * engineChannels + ch] = planar[ch][i];
    }

    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = engineChannels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (out == nullptr) {
        std::fprintf(stderr, "quillo_engine_render: %s: %s\n", argv[2], sf_strerror(nullptr));
        return 2;
    }
    const sf_count_t written = sf_writef_float(out, output.data(), got);
    const bool closed = sf_close(out) == 0;
    if (written != got || !closed) {
        std::fprintf(stderr, "quillo_engine_render: %s: write failed\n", argv[2]);
        return 2;
    }
    return 0;
}
