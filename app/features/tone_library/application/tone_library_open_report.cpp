/*
 * Turns the counts gathered while opening a library into the one recovery sentence: hasNews
 * decides whether anything is worth saying, and recoveryText adds one clause for each repair that
 * happened.
 */
#include "features/tone_library/application/tone_library_open_report.h"

#include <QStringList>

namespace quillo::app {

bool ToneLibraryOpenReport::hasNews() const
{
    return source == ToneIndexSource::backup || stagingCleaned > 0 || rebuilt > 0 || missing > 0 || skipped > 0;
}

QString ToneLibraryOpenReport::recoveryText() const
{
    if (!hasNews()) return {};
    QStringList parts;
    // The clause order is backup, rebuilt, staging, missing, skipped, so rebuilt comes before
    // stagingCleaned even though the fields are declared the other way round. For example, with
    // rebuilt 2 and skipped 1 the text has those two clauses joined by "; ", ending in a period.
    if (source == ToneIndexSource::backup)
        parts << QStringLiteral("o índice estava danificado e foi restaurado pela cópia anterior");
    if (rebuilt > 0)
        parts << QString::number(rebuilt) + QStringLiteral(" item(ns) de uma importação interrompida foram recuperados");
    if (stagingCleaned > 0) parts << QStringLiteral("sobras de uma importação interrompida foram limpas");
    if (missing > 0) parts << QString::number(missing) + QStringLiteral(" cópia(s) não foram encontradas (itens marcados)");
    if (skipped > 0) parts << QString::number(skipped) + QStringLiteral(" registro(s) ilegível(is) foram ignorados");
    return QStringLiteral("Ao abrir: ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

}  // namespace quillo::app
