#pragma once
// What the guitar tests share: the program folder's data, where the build puts
// the guitar pictures (the test programs do not run from the program folder).
#include "shared/asset_bundle.h"

namespace quillo::test {

inline const app::AssetBundle& programData()
{
    static const app::AssetBundle data(QStringLiteral(QUILLO_PROGRAM_DIR "/data"));
    return data;
}

}  // namespace quillo::test
