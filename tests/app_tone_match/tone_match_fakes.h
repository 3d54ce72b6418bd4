#pragma once
// A table-driven stand-in for the rig under the tone-clone page, and a canned
// good analysis, shared by the controller's and the page's tests.
#include "features/tone_match/application/tone_match_engine.h"
#include "features/tone_match/domain/tone_match_analysis.h"

#include <QStringList>

#include <cmath>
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

}  // namespace quillo::test
