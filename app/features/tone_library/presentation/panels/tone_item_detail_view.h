#pragma once
// What the item detail shows, computed from the item alone (and, for the
// compare button and the suggestions, the figures the controller and library
// give): the use box, the compare button, the chips, the technical and author
// lines, the report groups and the label suggestions. Pure functions; the
// widget only draws them.
#include "features/tone_library/domain/tone_records.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillo::app {

struct ToneUseBox {
    bool usable = false;
    QStringList lines;  // in order; the detail lines start with "· "
    QString button;     // "Ouvir agora no amplificador" / "Ouvir agora no gabinete"; empty when not usable
    bool isIr = false;
};

struct ToneCompareButton {
    bool shown = false;
    QString label;
    bool enabled = false;
    QString tooltip;  // empty: none
};

struct ToneDetailLine {
    QString label;
    QString value;
    bool operator==(const ToneDetailLine&) const = default;
};

struct ToneFindingGroup {
    QString heading;  // "Impede o uso", "Limitações", "A confirmar", "Informações"
    std::vector<ToneFinding> findings;
};

struct ToneTechnicalData {
    std::vector<ToneDetailLine> ir, nam;
    std::optional<std::vector<ToneDetailLine>> probe;  // under "Medido no motor (neste computador)"
    bool empty() const { return ir.empty() && nam.empty() && !probe; }
};

struct ToneItemDetailView {
    static ToneUseBox useBox(const ToneLibraryItem& item);
    // `candidates`: how many items the item could be compared with.
    static ToneCompareButton compareButton(bool abUsable, int candidates, bool comparisonOpen);
    static QString verificationChip(ToneVerificationLevel level);
    // The red chip of a stored copy that is not fine; empty when it is.
    static QString fileStatusChip(ToneItemFileStatus status);
    static QString copyNote(ToneItemFileStatus status);
    // The four groups in their order, only those holding findings.
    static std::vector<ToneFindingGroup> reportGroups(const std::vector<ToneFinding>& findings);
    static ToneTechnicalData technicalData(const ToneAnalysis& analysis);
    // The author's fields in their fixed order; nothing for an analysis without a model.
    static std::optional<std::vector<ToneDetailLine>> authorData(const ToneAnalysis& analysis);
    // The first eight of `library` that `carried` lacks, letter case ignored.
    static QStringList suggestions(const QStringList& library, const QStringList& carried);
    // "Pico": the peak, or "silêncio" for an infinite or undefined peak.
    static QString peakText(double peakDbfs);
    static QString shortId(const QString& id);  // the first 16 characters and "…"
};

}  // namespace quillo::app
