#pragma once
// The catalogue of findings: every code an analysis of a library file can
// raise, with its fixed severity and Portuguese texts. Inserted values come
// already formatted by the analysis that raises the finding (decimal comma,
// see tone_number_text.h).
#include "features/tone_library/domain/tone_records.h"

#include <span>
#include <string_view>
#include <vector>

namespace quillo::app {

struct ToneFindingEntry {
    std::string_view code;
    ToneFindingSeverity severity;
    std::string_view message;  // "{}" marks each inserted value, in order
    const char* guidance;      // nullptr: the finding carries no guidance
};

// Every row, in catalogue order. Two codes have two rows each:
// ir_leading_silence (by profile) and nam_slimmable_invalid (by cause).
std::span<const ToneFindingEntry> toneFindingCatalogue();

namespace tone_findings {

ToneFinding fileNotFound();
ToneFinding notAFile();
ToneFinding fileTooBig(const QString& mib);
ToneFinding fileAccessDenied();
ToneFinding fileReadError(const QString& systemMessage);
ToneFinding unknownType();
ToneFinding wavTooShort();
ToneFinding wavVariant(const QString& variant);
ToneFinding notWav();
ToneFinding wavFmtInvalid();
ToneFinding wavMissingChunk();
ToneFinding wavCodec(const QString& description);
ToneFinding wavNoChannels();
ToneFinding wavBlockAlign();
ToneFinding wavRateInvalid(const QString& rate);
ToneFinding wavEmpty();
ToneFinding wavTruncated(const QString& declared, const QString& present);
ToneFinding wavSizesUnfilled();
ToneFinding irSilent();
ToneFinding irConvertFormat(const QString& formatLabel);
ToneFinding irFormatEngine(const QString& formatLabel);
ToneFinding irLowBits();
ToneFinding irResample(const QString& khz);
ToneFinding irRateEngine(const QString& khz);
ToneFinding irTruncate(const QString& ms, const QString& percent);
ToneFinding irTooLong(const QString& ms, const QString& percent);
ToneFinding irVeryShort(const QString& ms);
ToneFinding irStereo();
ToneFinding irMultichannel(const QString& channels);
ToneFinding irClipped(const QString& count);
ToneFinding irNonFinite(const QString& count);
ToneFinding irOver0dbfs(const QString& db);
ToneFinding irDc();
ToneFinding namNotText();
ToneFinding namInvalidJson();
ToneFinding namNotObject();
ToneFinding namMissingArchitecture();
ToneFinding namMissingVersion();
ToneFinding namVersionUnknown(const QString& version);
ToneFinding namVersionFuture(const QString& version);
ToneFinding namMissingConfig();
ToneFinding namMissingWeights();
ToneFinding namBadWeights();
ToneFinding namWavenetLayers();
ToneFinding namWavenetIncomplete(const QString& keys);
ToneFinding namLstmConfig();
ToneFinding namWeightCount(const QString& expected, const QString& present);
ToneFinding namArchUnsupported(const QString& architecture, const QString& version);
ToneFinding namArchEngineTest(const QString& architecture);
ToneFinding namRateMissing();
ToneFinding namRateOversampled(const QString& khz);
ToneFinding namRateMismatch(const QString& khz);
ToneFinding namRateUnverified(const QString& khz);
ToneFinding namNoLoudness();
ToneFinding namIncludesCab();
ToneFinding namNeedsIr();
ToneFinding namCabUnknown();
ToneFinding namInputLevel(const QString& dbu);
ToneFinding probeUnavailable();
ToneFinding probeTimeout();
ToneFinding probeCrash(const QString& exitCode);
ToneFinding probeLoadError(const QString& error);
ToneFinding probeNan();
ToneFinding probeNoResponse();
ToneFinding probeCpu(const QString& percent);
ToneFinding probeCpuHeavy(const QString& percent);
ToneFinding probeCpuTooHeavy(const QString& percent);
ToneFinding probeSelfNoise(const QString& dbfs);
ToneFinding probeInharmonic(const QString& db);
ToneFinding probeInharmonicOk(const QString& db);
ToneFinding probeHot(const QString& dbfs);
ToneFinding probeQuiet(const QString& dbfs);
ToneFinding probeSlowLoad(const QString& seconds);

// "O nome termina em {extension}, mas o conteúdo é de um modelo NAM / um WAV de IR. ..."
ToneFinding extensionMismatch(const QString& extension, bool contentIsNam);
// info when the profile converts impulse responses, limitation otherwise.
ToneFinding irLeadingSilence(const QString& ms, bool convertsIr);
// A quality-level container with no model inside, or with a malformed entry.
ToneFinding namSlimmableInvalid(bool noModels);

// The first blocking finding of a list, or nullptr when none blocks.
const ToneFinding* firstBlocking(const std::vector<ToneFinding>& findings);

// The three codes that a successful engine test without blocking findings
// confirms: nam_arch_engine_test, nam_version_future, nam_version_unknown.
bool isConfirmedByEngineTest(const QString& code);
// The same finding as info, the confirmation sentence appended, no guidance.
ToneFinding confirmedByEngineTest(const ToneFinding& finding);

}  // namespace tone_findings
}  // namespace quillo::app
