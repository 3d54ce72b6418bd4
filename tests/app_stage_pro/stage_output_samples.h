#pragma once
// Stage outputs for the block tests.
#include "features/stage_pro/stage_pro_config.h"

namespace quillo::test {

// Values inside the engine's ranges, different for every output, so a field
// read from the wrong place shows.
inline app::StageOutput distinctOutput(int k)
{
    app::StageOutput o;
    o.channel = 3 * k + 1;
    o.channels = 1 + k % 2;
    o.role = static_cast<app::StageRole>(k % 3);
    o.mode = static_cast<app::StageMode>((k + 1) % 5);
    o.levelDb = -1.5 - k;
    o.guitarDb = -2.5 - k;
    o.clickDb = -3.5 - k;
    o.returnDb = -4.5 - k;
    o.invertPhase = k % 2 == 1;
    o.eqOn = k % 3 == 0;
    o.lowCutHz = 40.0 + k;
    o.highCutHz = 9000.0 + k;
    o.lowDb = 1.0 + k;
    o.midDb = -1.0 - k;
    o.midHz = 500.0 + 100 * k;
    o.highDb = 0.5 + k;
    return o;
}

}  // namespace quillo::test
