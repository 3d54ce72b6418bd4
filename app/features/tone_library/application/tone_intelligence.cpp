/*
 * Turns a file path into a finished analysis. The inspector gives the structural result first. A
 * kind-nam model that has some verification and is not incompatible then goes to the engine probe,
 * whose JSON report is read into ToneProbeMetrics and judged into findings. The JSON helpers treat
 * a missing or wrongly typed field as an empty object, an absent number or zero, so a malformed
 * report gives defaults instead of throwing. applyProbeRun appends the run's findings after the
 * inspector's, and toneLibraryServices wraps the whole path as the library's analyze callback.
 */
#include "features/tone_library/application/tone_intelligence.h"

#include "features/tone_library/domain/tone_findings.h"
#include "features/tone_library/domain/tone_number_text.h"
#include "features/tone_library/infrastructure/tone_engine_copy.h"

#include <algorithm>

namespace quillo::app {
namespace {

// member() returns this by reference, so it must outlive every caller; a function-local static is
// built once, on first use.
const ToneJson& emptyObject()
{
    static const ToneJson empty = ToneJson::object();
    return empty;
}

// Gives the child only when it is a JSON object; a missing key, null, array or scalar gives the
// shared empty object, so later lookups on it simply miss.
const ToneJson& member(const ToneJson& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : emptyObject();
}

// Any JSON number (signed, unsigned or floating) is read as double; a numeric string such as "12"
// counts as absent.
std::optional<double> number(const ToneJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Clamps to ±INT64_MAX/4 so that the sum of three counts in toneProbeMetrics cannot overflow:
// three values at the cap add up to three quarters of INT64_MAX. A float such as 1.0 is not an
// integer here and gives 0.
std::int64_t integerOrZero(const ToneJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return 0;
    return it->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX / 4))
                                    : std::clamp<std::int64_t>(it->get<std::int64_t>(), INT64_MIN / 4, INT64_MAX / 4);
}

}  // namespace

ToneProbeMetrics toneProbeMetrics(const ToneJson& report)
{
    ToneProbeMetrics m;
    if (const auto it = report.find("probeVersion"); it != report.end() && it->is_string())
        m.probeVersion = fromUtf8(it->get_ref<const std::string&>());
    const ToneJson& cpu = member(report, "cpu");
    const ToneJson& pluck = member(report, "pluck");
    const ToneJson& silence = member(report, "silence");
    const ToneJson& tone = member(report, "tone196");
    // These four fall back to 0.0, while the dB fields stay optional so evaluateProbeMetrics can
    // tell "not measured" apart from a level.
    m.loadMs = number(report, "loadMs").value_or(0.0);
    m.recommendedOutputDb = number(report, "recommendedOutputDb").value_or(0.0);
    m.realtimePercent = number(cpu, "realtimePercent").value_or(0.0);
    m.usPerSample64 = number(cpu, "us64").value_or(0.0);
    m.pluckPeakDbfs = number(pluck, "peakDbfs");
    m.pluckRmsDbfs = number(pluck, "rmsDbfs");
    m.pluckAcRmsDbfs = number(pluck, "acRmsDbfs");
    m.silencePeakDbfs = number(silence, "peakDbfs");
    m.inharmonicDb = number(tone, "inharmonicDb");
    m.nonFinite = integerOrZero(pluck, "nonFinite") + integerOrZero(silence, "nonFinite") + integerOrZero(tone, "nonFinite");
    return m;
}

void evaluateProbeMetrics(const ToneProbeMetrics& m, std::vector<ToneFinding>& findings)
{
    using namespace tone_findings;
    // The checks run in a fixed order, which is the order their findings are appended.
    if (m.nonFinite > 0) findings.push_back(probeNan());
    // A missing AC RMS counts as no response, just like a level below -60 dBFS.
    if (!m.pluckAcRmsDbfs || *m.pluckAcRmsDbfs < -60.0) findings.push_back(probeNoResponse());
    const QString percent = toneN(m.realtimePercent);
    // Exactly one CPU finding is always added: above 50 it is too heavy, above 25 it is heavy (30
    // gives heavy), and otherwise the plain figure, including when the field was missing and read
    // as 0.
    if (m.realtimePercent > 50.0) findings.push_back(probeCpuTooHeavy(percent));
    else if (m.realtimePercent > 25.0) findings.push_back(probeCpuHeavy(percent));
    else findings.push_back(probeCpu(percent));
    if (m.silencePeakDbfs && *m.silencePeakDbfs > -40.0) findings.push_back(probeSelfNoise(toneN(*m.silencePeakDbfs)));
    if (m.inharmonicDb) {
        if (*m.inharmonicDb > -45.0) findings.push_back(probeInharmonic(toneN(*m.inharmonicDb)));
        else findings.push_back(probeInharmonicOk(toneN(*m.inharmonicDb)));
    }
    // Hot and quiet exclude each other. Quiet needs RMS below -40 and an AC RMS that is present
    // and at least -60, so a pluck already reported as having no response is not also called
    // quiet.
    if (m.pluckPeakDbfs && *m.pluckPeakDbfs > 0.0) {
        findings.push_back(probeHot(toneN(*m.pluckPeakDbfs)));
    } else if (m.pluckRmsDbfs && *m.pluckRmsDbfs < -40.0 && m.pluckAcRmsDbfs.value_or(-999.0) >= -60.0) {
        findings.push_back(probeQuiet(toneN(*m.pluckRmsDbfs)));
    }
    // The load time is shown in seconds: 2500 ms is passed as toneN(2.5).
    if (m.loadMs > 2000.0) findings.push_back(probeSlowLoad(toneN(m.loadMs / 1000.0)));
}

// Exactly one outcome is chosen: a time-out, a crash when there is no JSON (the exit code, or
// "null"), a load error when "loaded" is not true, or metrics. Only the last one sets metrics.
ToneAnalysis applyProbeRun(const ToneAnalysis& analysis, const ToneProbeRun& run)
{
    std::vector<ToneFinding> added;
    std::optional<ToneProbeMetrics> metrics;
    if (run.timedOut) {
        added.push_back(tone_findings::probeTimeout());
    } else if (!run.json) {
        added.push_back(tone_findings::probeCrash(run.exitCode ? QString::number(*run.exitCode) : QStringLiteral("null")));
    } else {
        const auto loaded = run.json->find("loaded");
        if (loaded == run.json->end() || !loaded->is_boolean() || !loaded->get<bool>()) {
            const auto error = run.json->find("error");
            added.push_back(tone_findings::probeLoadError(error != run.json->end() && error->is_string()
                                                              ? fromUtf8(error->get_ref<const std::string&>())
                                                              : QStringLiteral("sem detalhe")));
        } else {
            metrics = toneProbeMetrics(*run.json);
            evaluateProbeMetrics(*metrics, added);
        }
    }

    // Confirmation needs metrics and no blocking finding among the ones just added. The
    // inspector's own findings are only upgraded, never judged here.
    const bool confirmed = metrics && !tone_findings::firstBlocking(added);
    std::vector<ToneFinding> findings;
    for (const ToneFinding& f : analysis.findings)
        findings.push_back(confirmed && tone_findings::isConfirmedByEngineTest(f.code) ? tone_findings::confirmedByEngineTest(f) : f);
    findings.insert(findings.end(), added.begin(), added.end());

    // The engine-test pending check is dropped in every outcome, because the verification becomes
    // engine even after a failure.
    QStringList pending = analysis.pendingChecks;
    pending.removeAll(QString::fromUtf8(kPendingEngineTest));
    ToneAnalysis out = analysis.copyWith(std::move(findings), ToneVerificationLevel::engine, pending);
    out.probe = metrics;  // absent when the run gave none
    return out;
}

ToneAnalysis applyProbeUnavailable(const ToneAnalysis& analysis)
{
    std::vector<ToneFinding> findings = analysis.findings;
    findings.push_back(tone_findings::probeUnavailable());
    return analysis.copyWith(std::move(findings));
}

ToneIntelligence::ToneIntelligence(std::optional<ToneEngineProbe> probe, ToneFileInspector inspector)
    : m_probe(std::move(probe)), m_inspector(std::move(inspector))
{
}

ToneIntelligence ToneIntelligence::withDefaultProbe()
{
    return ToneIntelligence(ToneEngineProbe::defaultProbe());
}

ToneAnalysis ToneIntelligence::analyze(const QString& path) const
{
    const ToneAnalysis analysis = m_inspector.inspectFile(path);
    // Non-models, files with no verification and incompatible files come back exactly as
    // inspected.
    if (analysis.kind != ToneFileKind::nam || analysis.verification == ToneVerificationLevel::none ||
        analysis.compatibility() == ToneCompatibility::incompatible)
        return analysis;
    // Without a probe, the verification level and the pending checks stay as inspected; only the
    // unavailable finding is added.
    if (!m_probe) return applyProbeUnavailable(analysis);
    return applyProbeRun(analysis, m_probe->run(path));
}

ToneLibraryServices toneLibraryServices(ToneIntelligence intelligence)
{
    ToneLibraryServices services;
    // The intelligence is moved into the lambda and owned by it; copying the services object
    // copies it along with the function.
    services.analyze = [intelligence = std::move(intelligence)](const QString& path) { return intelligence.analyze(path); };
    services.convertIr = &makeEngineCopy;
    return services;
}

}  // namespace quillo::app
