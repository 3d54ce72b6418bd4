#pragma once
// Qt's own texts (the file dialogs' buttons, the standard message boxes) in
// the program's language, from the translations Debian installs with Qt.
#include "l10n/quillo_locale.h"

namespace quillo::app {

// Replaces the Qt translation installed before; false when none was found for
// `locale` (Qt then speaks English).
bool installQtTranslations(QuilloLocale locale);

}  // namespace quillo::app
