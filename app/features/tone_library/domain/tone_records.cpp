/*
 * Implements the behaviour of the library's value records: a finding's one-line text, the
 * compatibility verdict derived from findings and verification, copy-with-changes helpers that
 * return new records, and the fixed message of the busy exception.
 */
#include "features/tone_library/domain/tone_records.h"

#include <algorithm>

namespace quillo::app {

QString ToneFinding::text() const
{
    const std::string_view severityName = enumName(severity);
    return QLatin1Char('[') + code + QLatin1Char('/') +
           QString::fromLatin1(severityName.data(), static_cast<qsizetype>(severityName.size())) +
           QStringLiteral("] ") + message;
}

// Starts at compatible and keeps the worst severity seen, so an empty findings list gives
// compatible, or notVerified when nothing was verified.
ToneCompatibility ToneAnalysis::compatibility() const
{
    auto verdict = ToneCompatibility::compatible;
    for (const ToneFinding& f : findings) {
        // The two enumerations line up one to one: info..blocking, compatible..incompatible.
        verdict = std::max(verdict, static_cast<ToneCompatibility>(static_cast<int>(f.severity)));
    }
    // Only the two good verdicts become notVerified; an incompatible or worse verdict stands even
    // when nothing was verified.
    if (verification == ToneVerificationLevel::none &&
        (verdict == ToneCompatibility::compatible || verdict == ToneCompatibility::compatibleWithLimits))
        return ToneCompatibility::notVerified;
    return verdict;
}

// findings are always replaced; each other argument replaces its field only when given, so passing
// nothing keeps the current verification, checks and probe.
ToneAnalysis ToneAnalysis::copyWith(std::vector<ToneFinding> newFindings,
                                    std::optional<ToneVerificationLevel> newVerification,
                                    std::optional<QStringList> newPendingChecks,
                                    std::optional<ToneProbeMetrics> newProbe) const
{
    ToneAnalysis copy = *this;
    copy.findings = std::move(newFindings);
    if (newVerification) copy.verification = *newVerification;
    if (newPendingChecks) copy.pendingChecks = std::move(*newPendingChecks);
    // A given probe replaces the old one; there is no way to clear the probe through this method.
    if (newProbe) copy.probe = std::move(newProbe);
    return copy;
}

// Each engaged change replaces its field; for style, notes and conversion the inner optional is
// assigned as a whole, so an engaged empty inner value clears the field.
ToneLibraryItem ToneLibraryItem::copyWith(const ToneItemChanges& c) const
{
    ToneLibraryItem copy = *this;
    if (c.displayName) copy.displayName = *c.displayName;
    if (c.updatedAt) copy.updatedAt = *c.updatedAt;
    if (c.analysis) copy.analysis = *c.analysis;
    if (c.analyzerVersion) copy.analyzerVersion = *c.analyzerVersion;
    if (c.favorite) copy.favorite = *c.favorite;
    if (c.tags) copy.tags = *c.tags;
    if (c.collections) copy.collections = *c.collections;
    if (c.style) copy.style = *c.style;
    if (c.notes) copy.notes = *c.notes;
    if (c.fileStatus) copy.fileStatus = *c.fileStatus;
    if (c.conversion) copy.conversion = *c.conversion;
    return copy;
}

// The message is fixed Portuguese text, meant for showing to the user as it is through message().
ToneLibraryBusyException::ToneLibraryBusyException()
    : std::runtime_error("A biblioteca de timbres já está aberta em outra janela da QUILLO.")
{
}

}  // namespace quillo::app
