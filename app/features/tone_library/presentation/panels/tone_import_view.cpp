/*
 * Turns an import's candidates, tallies and outcomes into the strings, chip lists and flags the
 * import panel draws, and each function reads only its arguments. counts tallies the candidates in
 * one pass. previewChips and resultChips turn tallies into ordered chips. The row and footer
 * helpers each derive one line or one state from a candidate or from the session.
 */
#include "features/tone_library/presentation/panels/tone_import_view.h"

#include "features/tone_library/presentation/tone_ui.h"

#include <QFileInfo>

namespace quillo::app {

// One candidate can land in several tallies at once. For example, one with no block reason and a
// sameSoundAs counts in both ready and sameSound, so the four counts need not add up to the number
// of candidates.
ToneImportCounts ToneImportView::counts(const std::vector<ToneImportCandidate>& candidates)
{
    ToneImportCounts out;
    for (const ToneImportCandidate& c : candidates) {
        if (!c.blockReason()) ++out.ready;
        // Restorable duplicates are left out, so a candidate that restores a lost copy is not
        // reported as already in the library.
        if (c.duplicateOf && !c.restorable) ++out.alreadyThere;
        if (c.sameSoundAs) ++out.sameSound;
        // Duplicates are kept out of this tally. An incompatible file that is already in the
        // library counts at most under alreadyThere.
        if (!c.duplicateOf && c.analysis.compatibility() == ToneCompatibility::incompatible) ++out.incompatible;
    }
    return out;
}

std::vector<ToneCountChip> ToneImportView::previewChips(const ToneImportCounts& counts)
{
    // The ready chip is always first, even at zero. Counts {ready 0, alreadyThere 2} give "0
    // pronto(s)" and then "2 já na biblioteca".
    std::vector<ToneCountChip> chips{{QString::number(counts.ready) + QStringLiteral(" pronto(s)"), ToneChipTone::green}};
    if (counts.alreadyThere > 0)
        chips.push_back({QString::number(counts.alreadyThere) + QStringLiteral(" já na biblioteca"), ToneChipTone::grey});
    if (counts.sameSound > 0)
        chips.push_back({QString::number(counts.sameSound) + QStringLiteral(" com o mesmo som de outro item"), ToneChipTone::amber});
    if (counts.incompatible > 0)
        chips.push_back({QString::number(counts.incompatible) + QStringLiteral(" incompatível(is)"), ToneChipTone::red});
    return chips;
}

QString ToneImportView::secondLine(const ToneAnalysis& analysis)
{
    // Severity is the outer loop, so a blocking finding late in the list wins over an earlier
    // limitation. Within one severity, the first finding in list order wins.
    for (ToneFindingSeverity severity :
         {ToneFindingSeverity::blocking, ToneFindingSeverity::limitation, ToneFindingSeverity::unverifiable})
        for (const ToneFinding& f : analysis.findings)
            if (f.severity == severity) return f.message;
    return ToneUi::techLine(analysis);
}

std::optional<QString> ToneImportView::markLine(const ToneImportCandidate& candidate, const ToneItemNameLookup& nameOf)
{
    // Restorable is tested before duplicateOf, so a restorable candidate shows the restore line
    // even when duplicateOf is also set.
    if (candidate.restorable) return QStringLiteral("Restaura a cópia que tinha sumido");
    if (candidate.duplicateOf) {
        // When the lookup finds the id, the line names the library item. With no lookup, or an id
        // the library lacks, the duplicate is treated as one within this batch.
        if (const auto name = nameOf ? nameOf(*candidate.duplicateOf) : std::nullopt)
            return QStringLiteral("Já está na biblioteca como \"") + *name + QLatin1Char('"');
        return QStringLiteral("Repetido neste lote");
    }
    if (candidate.sameSoundAs) {
        // Unlike a duplicate, an unresolved sameSoundAs id still gets a line, with "?" in place of
        // the name.
        const auto name = nameOf ? nameOf(*candidate.sameSoundAs) : std::nullopt;
        return QStringLiteral("Mesmo som de \"") + name.value_or(QStringLiteral("?")) + QLatin1Char('"');
    }
    return std::nullopt;
}

bool ToneImportView::anySelectable(const ToneImportSession& session)
{
    for (int i = 0; i < static_cast<int>(session.candidates.size()); ++i)
        if (session.selectable(i)) return true;
    return false;
}

bool ToneImportView::allTicked(const ToneImportSession& session)
{
    // any stays false when no index is selectable. An empty or fully blocked session therefore
    // reports false rather than a vacuous true.
    bool any = false;
    for (int i = 0; i < static_cast<int>(session.candidates.size()); ++i) {
        if (!session.selectable(i)) continue;
        any = true;
        if (!session.selected.contains(i)) return false;
    }
    return any;
}

QString ToneImportView::addLabel(const ToneImportSession& session)
{
    return QStringLiteral("Adicionar ") + QString::number(session.selected.size());
}

QString ToneImportView::previewSubtitle(const ToneImportSession& session)
{
    return QString::number(session.candidates.size()) + QStringLiteral(" arquivo(s) analisado(s). Nada foi copiado ainda.");
}

QString ToneImportView::progressSubtitle(const ToneImportSession& session)
{
    // The searching text is used only while analysing with no total yet. A committing session with
    // total 0 shows "0 de 0".
    if (session.phase == ToneImportPhase::analyzing && session.total == 0)
        return QStringLiteral("Procurando arquivos .nam e .wav…");
    return QString::number(session.done) + QStringLiteral(" de ") + QString::number(session.total);
}

std::vector<ToneCountChip> ToneImportView::resultChips(const std::vector<ToneImportOutcome>& outcomes)
{
    // One counter per outcome status, indexed by the enum's integer value, and filled in a single
    // pass over the outcomes.
    int n[4] = {0, 0, 0, 0};
    for (const ToneImportOutcome& o : outcomes) ++n[static_cast<int>(o.status)];
    // The imported chip is always present and first, even at zero. The other three follow only
    // when their count is above zero.
    std::vector<ToneCountChip> chips{
        {QString::number(n[int(ToneImportStatus::imported)]) + QStringLiteral(" adicionado(s)"), ToneChipTone::green}};
    if (const int d = n[int(ToneImportStatus::duplicate)]; d > 0)
        chips.push_back({QString::number(d) + QStringLiteral(" já estava(m)"), ToneChipTone::grey});
    if (const int r = n[int(ToneImportStatus::rejected)]; r > 0)
        chips.push_back({QString::number(r) + QStringLiteral(" não entrou(aram)"), ToneChipTone::red});
    if (const int f = n[int(ToneImportStatus::failed)]; f > 0)
        chips.push_back({QString::number(f) + QStringLiteral(" falha(s)"), ToneChipTone::red});
    return chips;
}

QString ToneImportView::fileName(const QString& path)
{
    // Keeps only the last path component, so "/a/b/clean.nam" becomes "clean.nam".
    return QFileInfo(path).fileName();
}

}  // namespace quillo::app
