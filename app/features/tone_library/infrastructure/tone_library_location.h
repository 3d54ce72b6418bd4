#pragma once
#include <QString>

namespace quillo::app {

// Where the whole system keeps its tone library: quillo_library inside
// <application support>. The application, the tone packs and the live rig's
// sources must all use this one folder. Computed here, created on open.
class ToneLibraryLocation {
public:
    static QString defaultRoot();
};

}  // namespace quillo::app
