#pragma once
// The ready-made stage routings offered for an interface's number of physical
// outputs ("PA estéreo (1-2)", "PA mono (1) + Monitor mono (2)", ...).
#include "features/stage_pro/stage_pro_config.h"

#include <QString>

#include <vector>

namespace quillo::app {

struct StageLayout {
    QString title;
    QString description;
    // The outputs it builds. Values, not shared objects: putting them into a
    // configuration copies them, so using a layout twice never ties two outputs.
    std::vector<StageOutput> outputs;

    // The layouts that fit `outputChannels` outputs, in a fixed order; none for
    // 0 or fewer. The first is what a new routing starts from.
    static std::vector<StageLayout> forChannels(int outputChannels);
};

}  // namespace quillo::app
