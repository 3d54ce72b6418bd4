#pragma once
// The one analysis the library runs on a file: the structural inspection,
// then, for a model that passed it, the engine test in the console probe. The
// probe's report becomes measurements and findings here.
#include "features/tone_library/application/tone_library.h"
#include "features/tone_library/domain/tone_records.h"
#include "features/tone_library/infrastructure/tone_engine_probe.h"
#include "features/tone_library/infrastructure/tone_file_inspector.h"

#include <optional>
#include <vector>

namespace quillo::app {

// The measurements in a probe report; sub-objects that are not objects count
// as empty, and a missing number takes its default.
ToneProbeMetrics toneProbeMetrics(const ToneJson& report);
// Appends the findings the measurements call for, in their fixed order.
void evaluateProbeMetrics(const ToneProbeMetrics& metrics, std::vector<ToneFinding>& findings);

// The analysis with the engine test applied (a new record): the run's findings
// appended, the structural doubts the engine settled confirmed, verification
// engine in every case (also after a time-out, a crash or a refusal).
ToneAnalysis applyProbeRun(const ToneAnalysis& analysis, const ToneProbeRun& run);
// No probe program: the model can only be judged by its structure.
ToneAnalysis applyProbeUnavailable(const ToneAnalysis& analysis);

class ToneIntelligence {
public:
    explicit ToneIntelligence(std::optional<ToneEngineProbe> probe, ToneFileInspector inspector = ToneFileInspector());
    // The probe program is looked for once, here; one installed later is seen
    // by the next ToneIntelligence.
    static ToneIntelligence withDefaultProbe();

    // Blocks (up to the probe's time limit for a model): call it from a worker.
    // Broken or blocked models never reach the probe.
    ToneAnalysis analyze(const QString& path) const;

    const std::optional<ToneEngineProbe>& probe() const { return m_probe; }

private:
    std::optional<ToneEngineProbe> m_probe;
    ToneFileInspector m_inspector;
};

// The library's real seams: this analysis and the engine copy of impulse responses.
ToneLibraryServices toneLibraryServices(ToneIntelligence intelligence);

}  // namespace quillo::app
