#pragma once
// A table-driven stand-in for the rig under the tone-clone and effect-clone
// pages, a host that records what the effect page asks of the block editor,
// and canned good analyses, shared by the controllers' and the pages' tests.
#include "features/tone_match/application/effect_match_host.h"
#include "features/tone_match/application/tone_match_engine.h"
#include "features/tone_match/domain/effect_match_analysis.h"
#include "features/tone_match/domain/tone_match_analysis.h"
#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/presentation/tone_match_screen.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cmath>
#include <optional>
#include <vector>

namespace quillo::test {

class FakeToneMatchEngine final : public app::ToneMatchEngine {
public:
    QString cabinetId = QStringLiteral("default_cabinet");
    int guitar = 0;
    int inputs = 2;
    bool clean = false;
    bool cabinet = true;
    QList<double> levels{0.5, 0.25};
    bool captureStarts = true;
    app::QuilloCaptureState state{0, 48000.0, 0, 0};
    std::vector<float> buffer1 = std::vector<float>(4800, 0.1f);
    std::vector<float> buffer2 = std::vector<float>(4800, 0.2f);
    bool selectWorks = true;
    bool previewWorks = true;
    bool hasCabinetSamples = true;

    QStringList calls;  // "start 1 30", "select lib:x 1", "preview <path>", "cancel", "read 2 100"
    int startedChannel = -2;
    double startedSeconds = 0.0;

    QString currentCabinetId() override { return cabinetId; }
    QString cabinetDisplayName(const QString& id) override { return QStringLiteral("Nome de ") + id; }
    int guitarChannel() override { return guitar; }
    int inputChannelCount() override { return inputs; }
    bool cleanOn() override { return clean; }
    bool cabinetOn() override { return cabinet; }
    QList<double> inputLevels() override { return levels; }
    bool startCapture(int channel, double seconds) override
    {
        calls << QStringLiteral("start %1 %2").arg(channel).arg(seconds);
        startedChannel = channel;
        startedSeconds = seconds;
        if (captureStarts) state = {0, 48000.0, 1, int(seconds * 48000)};
        return captureStarts;
    }
    app::QuilloCaptureState captureState() override { return state; }
    std::vector<float> readCapture(int buffer, int frames) override
    {
        calls << QStringLiteral("read %1 %2").arg(buffer).arg(frames);
        const auto& source = buffer == 1 ? buffer1 : buffer2;
        return {source.begin(), source.begin() + std::min<size_t>(size_t(frames), source.size())};
    }
    void cancelCapture() override
    {
        calls << QStringLiteral("cancel");
        state.state = 0;
    }
    bool selectCabinet(const QString& id, bool persist) override
    {
        calls << QStringLiteral("select %1 %2").arg(id).arg(persist ? 1 : 0);
        return selectWorks;
    }
    bool previewIrFile(const QString& path) override
    {
        calls << QStringLiteral("preview ") + path;
        return previewWorks;
    }
    std::optional<std::vector<float>> cabinetSamples(const QString&) override
    {
        if (!hasCabinetSamples) return std::nullopt;
        return std::vector<float>{1.0f, 0.5f, 0.25f};
    }
};

// A good analysis with curves on a log axis from 20 Hz to 20 kHz: the
// reference a hump at 1 kHz, the rig flat, the correction between them.
inline app::ToneMatchAnalysis cannedAnalysis(int points = 256)
{
    app::ToneMatchAnalysis a;
    a.ok = true;
    a.message = QStringLiteral("Pronto.");
    for (int i = 0; i < points; ++i) {
        const double f = 20.0 * std::pow(1000.0, double(i) / (points - 1));
        const double hump = 6.0 * std::exp(-std::pow(std::log2(f / 1000.0), 2) * 2.0);
        const double shelf = -4.0 / (1.0 + std::pow(f / 200.0, 2));
        a.frequencies.push_back(f);
        a.referenceDb.push_back(-20.0 + hump + shelf - 6.0 * std::log10(f / 20.0));
        a.guitarDb.push_back(-14.0 - 6.0 * std::log10(f / 20.0));
        a.requestedDb.push_back(hump + shelf);
        a.realDb.push_back(0.9 * (hump + shelf));
    }
    a.errorBeforeDb = 3.4;
    a.errorAfterDb = 0.8;
    a.lowCoverage = 0.72;
    a.middleCoverage = 0.95;
    a.highCoverage = 0.61;
    a.confidence = 0.87;
    a.mergedIr = std::vector<float>{0.9f, 0.3f, -0.1f, 0.05f};
    a.cutEnergyDb = -48.26;
    return a;
}

// The block editor's side of the effect page, as a log: "suspend", "restore",
// "preview", "apply 010" (delay, chorus, reverb), "current"; the blocks it was
// handed are kept.
class RecordingEffectHost final : public app::EffectMatchHost {
public:
    QStringList* log;  // shared with whoever else logs (the analyzer)
    app::EffectMatchParams preset;
    std::optional<QString> sentence;
    std::vector<app::EffectMatchParams> previews;
    std::vector<app::EffectMatchParams> applied;

    explicit RecordingEffectHost(QStringList* sharedLog) : log(sharedLog) {}

    std::optional<QString> apply(const app::EffectMatchParams& block, bool delay, bool chorus, bool reverb) override
    {
        *log << QStringLiteral("apply %1%2%3").arg(int(delay)).arg(int(chorus)).arg(int(reverb));
        applied.push_back(block);
        return sentence;
    }
    app::EffectMatchParams current() override
    {
        *log << QStringLiteral("current");
        return preset;
    }
    void restore() override { *log << QStringLiteral("restore"); }
    void preview(const app::EffectMatchParams& block) override
    {
        *log << QStringLiteral("preview");
        previews.push_back(block);
    }
    void suspend() override { *log << QStringLiteral("suspend"); }
    // The log without the reads of the preset.
    QStringList changes() const
    {
        QStringList out;
        for (const QString& line : *log)
            if (line != QStringLiteral("current")) out << line;
        return out;
    }
};

// A preset's block whose every value differs from the defaults and from the found ones.
inline app::EffectMatchParams presetEffects()
{
    app::EffectMatchParams p;
    p.delayOn = false, p.delayTimeMs = 500, p.delayFeedbackPercent = 20, p.delayMixPercent = 15, p.delayLevelDb = -4,
    p.delayHighCutHz = 9000, p.delayLowCutHz = 80;
    p.chorusOn = true, p.chorusRateHz = 0.5, p.chorusDepthPercent = 25, p.chorusMixPercent = 20, p.chorusWidthPercent = 55,
    p.chorusLevelDb = -2;
    p.reverbOn = false, p.reverbDecayMs = 1200, p.reverbPreDelayMs = 10, p.reverbMixPercent = 22, p.reverbLevelDb = -3,
    p.reverbDampingPercent = 35, p.reverbHighCutHz = 7000, p.reverbLowCutHz = 120;
    return p;
}

// A good analysis that found the three blocks (375 ms, a dotted eighth at 120 BPM).
inline app::EffectMatchAnalysis cannedEffects()
{
    app::EffectMatchAnalysis a;
    a.ok = true;
    a.message = QStringLiteral("Pronto.");
    app::EffectMatchParams& f = a.found;
    f.delayOn = true, f.delayTimeMs = 375, f.delayFeedbackPercent = 34.6, f.delayMixPercent = 28.2, f.delayLevelDb = 3,
    f.delayHighCutHz = 4500, f.delayLowCutHz = 90;
    f.chorusOn = true, f.chorusRateHz = 0.8, f.chorusDepthPercent = 40, f.chorusMixPercent = 35, f.chorusWidthPercent = 100,
    f.chorusLevelDb = 4;
    f.reverbOn = true, f.reverbDecayMs = 1800, f.reverbPreDelayMs = 15, f.reverbMixPercent = 30, f.reverbLevelDb = 5,
    f.reverbDampingPercent = 40, f.reverbHighCutHz = 8000, f.reverbLowCutHz = 800;
    a.delayScore = 0.91, a.chorusScore = 0.64, a.reverbScore = 0.78;
    a.tempoBpm = 120.0, a.noteValue = 2;
    a.chorusCentreMs = 15.0;
    a.differenceBeforeDb = 6.4, a.differenceAfterDb = 2.1, a.renderedComparison = true;
    a.sameClock = true;
    return a;
}

// Only the reverb found.
inline app::EffectMatchAnalysis cannedReverbOnly()
{
    app::EffectMatchAnalysis a = cannedEffects();
    a.found.delayOn = false;
    a.found.chorusOn = false;
    a.delayScore = 0.12, a.chorusScore = 0.08;
    a.tempoBpm = 0.0, a.noteValue = 0;
    return a;
}

// A 48 kHz float WAV of two channels, written byte by byte (for QUILLO_VIRTUAL_INPUT_WAV).
inline bool writeStereoWav(const QString& path, const std::vector<float>& left, const std::vector<float>& right)
{
    QByteArray bytes;
    const auto u32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = uint32_t(left.size() * 8);
    bytes.append("RIFF");
    u32(36 + data);
    bytes.append("WAVEfmt ");
    u32(16), u16(3), u16(2), u32(48000), u32(48000 * 8), u16(8), u16(32);
    bytes.append("data");
    u32(data);
    for (size_t i = 0; i < left.size(); ++i) {
        bytes.append(reinterpret_cast<const char*>(&left[i]), 4);
        bytes.append(reinterpret_cast<const char*>(&right[i]), 4);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The tone-clone page over `engine`: no engine lease, no file dialog, the canned analysis, its files in `folder`.
inline app::ToneMatchScreenOptions toneMatchPageOptions(std::shared_ptr<FakeToneMatchEngine> engine, QString folder)
{
    app::ToneMatchScreenOptions options;
    options.engine = std::move(engine);
    options.keepAlive = [] { return std::any(); };
    options.picker = [](QWidget*) { return std::optional<QString>(); };
    options.configure = [folder = std::move(folder)](app::ToneMatchController& c) {
        c.setTemporaryFolder([folder] { return folder; });
        c.setAnalyzer([](app::ToneMatchRequest) { return app::finishedFuture(cannedAnalysis()); });
    };
    return options;
}

}  // namespace quillo::test
