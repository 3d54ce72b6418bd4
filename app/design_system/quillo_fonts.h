#pragma once
// The bundled typeface (DejaVu Sans, regular and bold; every Portuguese glyph,
// the em dash, the middle dot and the fractions) is registered from the program
// folder's data/fonts, so every machine and every offscreen screen grab draws
// the same letters whatever fonts the system has.
#include <QString>

namespace quillo::app {

class AssetBundle;

struct QuilloFonts {
    static constexpr const char* kRegularAsset = "assets/fonts/DejaVuSans.ttf";
    static constexpr const char* kBoldAsset = "assets/fonts/DejaVuSans-Bold.ttf";
    static constexpr const char* kFamily = "DejaVu Sans";

    // Registers the bundled files (once per process) and makes the family the
    // application's font. Gives the family, or nothing when a file is missing
    // or unreadable (the system's font stays; one warning line says why).
    static QString install(const AssetBundle& assets);
    static QString install();
};

}  // namespace quillo::app
