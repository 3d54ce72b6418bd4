#pragma once
// For a screen that uses the engine: keeps the program's bridge alive while the
// screen exists, so that going between two such screens keeps the engine
// running and leaving for a screen without one lets it go. A failure to load
// the engine is printed with "QUILLO FFI:" and shown, never thrown.
#include <QObject>

namespace quillo::app {

void watchEngineBridge(QObject& screen);

}  // namespace quillo::app
