// The block editor's rows against the real engine library, processed block by
// block: an EQ band moved on the card changes that band's level at the output,
// and the delay's TIME row moves the echo.
#include "real_engine_rig.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/setup_editor/setup_controller.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace quillo::app;
using quillo::test::RealEngineRig;

namespace {

constexpr int kRate = 48000;

// A preset with only the input, the EQ and (when asked) the delay in the way.
QuilloPresetValues plainPreset()
{
    QuilloPresetValues v(QStringLiteral("plain"));
    v.noiseGateOn = v.compressorOn = v.overdriveOn = v.amplifierOn = v.cabinetOn = false;
    v.delayOn = v.chorusOn = v.reverbOn = false;
    return v;
}

// Renders `seconds` of `input` after `edit` has moved the card's controls.
std::vector<float> render(const std::function<float(int)>& input, double seconds,
                          const std::function<void(SetupController&)>& edit)
{
    // Each render builds its own rig and bridge, so no state carries over from the previous
    // render. The steps run in order: prepare, apply the plain preset, attach the controller, make
    // the edits, then render, so the whole output already reflects the edits.
    RealEngineRig rig(QUILLO_REAL_ENGINE_PATH);
    auto bridge = QuilloEngineBridge::create(rig.api);
    bridge->prepare();
    QuilloPresetValues values = plainPreset();
    values.applyTo(*bridge);
    SetupController controller(*bridge, values);
    edit(controller);
    std::vector<float> out = rig.render(input, static_cast<int>(seconds * kRate));
    bridge->dispose();
    // The controller can post messages to the shared snack bar while the edits switch blocks on,
    // so it is cleared here before the next render or test.
    SnackBar::shared().dismiss();
    return out;
}

// The level of the second half (after the filters settle), in dB.
double tailLevelDb(const std::vector<float>& x)
{
    double sum = 0.0;
    // Only the second half is summed, so the filters' start-up transient is left out.
    for (std::size_t i = x.size() / 2; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    // The 1e-30 keeps log10 finite on silence: an all-zero buffer reads about -300 dB instead of
    // minus infinity.
    return 10.0 * std::log10(sum / static_cast<double>(x.size() / 2) + 1e-30);
}

std::function<float(int)> sine(double hz)
{
    // Peak amplitude is 0.1, and n / kRate turns the sample index into seconds.
    return [hz](int n) { return static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * hz * n / kRate)); };
}

const SetupRow& row(QuilloNodeId node, const char* label)
{
    // This is a linear search by label text. A label that no row of the card has throws
    // invalid_argument carrying that label, so a renamed row fails the test loudly.
    for (const SetupRow& r : setupCard(node).rows)
        if (std::string(r.label) == label) return r;
    throw std::invalid_argument(label);
}

}  // namespace

TEST(SetupRealEngine, EqBandsMoveTheirOwnPartOfTheSpectrum)
{
    struct Case {
        const char* band;
        double hz;
    } cases[] = {{"LOW", 80.0}, {"HIGH", 8000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        const SetupRow& band = row(QuilloNodeId::eq, c.band);
        // Each level comes from a separate fresh render. The +12 and -12 settings must each move
        // the level by more than 6 dB against the 0 setting, which is half of the requested
        // change.
        const double flat = tailLevelDb(render(sine(c.hz), 0.5, [&](SetupController& s) { s.setRowValue(band, 0.0); }));
        const double up = tailLevelDb(render(sine(c.hz), 0.5, [&](SetupController& s) { s.setRowValue(band, 12.0); }));
        const double down = tailLevelDb(render(sine(c.hz), 0.5, [&](SetupController& s) { s.setRowValue(band, -12.0); }));
        EXPECT_GT(up - flat, 6.0);
        EXPECT_LT(down - flat, -6.0);
        // The other end of the spectrum hardly moves.
        const double far = c.hz < 1000 ? 8000.0 : 80.0;
        const double farFlat = tailLevelDb(render(sine(far), 0.5, [&](SetupController& s) { s.setRowValue(band, 0.0); }));
        const double farUp = tailLevelDb(render(sine(far), 0.5, [&](SetupController& s) { s.setRowValue(band, 12.0); }));
        EXPECT_LT(std::abs(farUp - farFlat), 3.0);
    }
}

TEST(SetupRealEngine, DelayTimeRowPlacesTheEcho)
{
    // A 10 ms burst of 1 kHz at 0.1 s; the echo is looked for after the burst.
    const auto burst = [](int n) {
        // The burst starts at sample 4800 (0.1 s) and lasts 480 samples (10 ms), so it ends at
        // 0.11 s.
        const int start = kRate / 10;
        if (n < start || n >= start + kRate / 100) return 0.0f;
        return static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 1000.0 * (n - start) / kRate));
    };
    for (double ms : {250.0, 600.0}) {
        SCOPED_TRACE(ms);
        const std::vector<float> out = render(burst, 1.2, [&](SetupController& s) {
            // With feedback at 0 there is a single repeat, so the loudest window after the burst
            // is that first echo.
            s.setRowValue(row(QuilloNodeId::delay, "FEEDBACK"), 0.0);
            s.setRowValue(row(QuilloNodeId::delay, "MIX"), 100.0);
            s.setRowValue(row(QuilloNodeId::delay, "TIME"), ms);  // the delay was off: this switches it on
        });
        // The loudest 5 ms window after the burst has died away.
        const std::size_t from = kRate / 10 + kRate / 20;
        const std::size_t window = kRate / 200;
        double best = 0.0;
        std::size_t bestAt = 0;
        // The window is 240 samples (5 ms) and advances by 120 samples (2.5 ms). That resolution
        // sits well inside the 15 ms tolerance.
        for (std::size_t i = from; i + window < out.size(); i += window / 2) {
            double e = 0.0;
            for (std::size_t k = i; k < i + window; ++k) e += static_cast<double>(out[k]) * out[k];
            if (e > best) {
                best = e;
                bestAt = i;
            }
        }
        // The window start is converted to ms, and the burst's 100 ms start is subtracted. For
        // example, a 250 ms delay puts the echo near 350 ms, around sample 16800: 1000 · 16800 /
        // 48000 − 100 = 250.
        const double echoMs = 1000.0 * static_cast<double>(bestAt) / kRate - 100.0;
        EXPECT_NEAR(echoMs, ms, 15.0);
    }
}

namespace {

// The magnitude of one frequency in x (a single DFT bin, Goertzel-style).
double magnitudeAt(const std::vector<float>& x, std::size_t from, double hz)
{
    // This is a plain correlation sum and is not normalised. Only ratios between magnitudes, or dB
    // differences between renders of the same length, carry meaning. The phase uses the absolute
    // index n, which leaves the magnitude unchanged.
    double re = 0.0, im = 0.0;
    for (std::size_t n = from; n < x.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate;
        re += x[n] * std::cos(phase);
        im += x[n] * std::sin(phase);
    }
    return std::hypot(re, im);
}

// Renders through the block editor screen's own controllers with the real engine.
std::vector<float> renderScreen(QuilloPresetValues values, const std::function<float(int)>& input, double seconds,
                                const std::function<void(LiveSetupScreen&)>& edit)
{
    // This works like render(), but the edits go through a full LiveSetupScreen with a cabinet
    // catalogue built from the IR directory.
    RealEngineRig rig(QUILLO_REAL_ENGINE_PATH);
    auto bridge = QuilloEngineBridge::create(rig.api);
    bridge->prepare();
    values.applyTo(*bridge);
    LiveSetupArgs args;
    args.presetName = QStringLiteral("teste");
    std::vector<SetupCabinetEntry> catalogue;
    // The catalogue lists the directory's .wav files sorted by name. Each entry's id is the base
    // name without .wav, and selectIr rebuilds the path from that id.
    for (const QString& file : QDir(QStringLiteral(QUILLO_CABINET_IR_DIR)).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
        catalogue.push_back({QFileInfo(file).completeBaseName(), file, QStringLiteral("QUILLO")});
    args.services.cabinets.catalogue = catalogue;
    args.services.cabinets.selectIr = [](QuilloEngineBridge& engine, const QString& id, bool) {
        return engine.loadCabinetIrUtf8(QStringLiteral(QUILLO_CABINET_IR_DIR "/") + id + QStringLiteral(".wav"));
    };
    {
        // The screen lives only inside this block and is destroyed before rendering. Its edits
        // must therefore already have reached the engine by the time the audio is rendered.
        LiveSetupScreen screen(*bridge, values, std::move(args));
        edit(screen);
    }
    std::vector<float> out = rig.render(input, static_cast<int>(seconds * kRate));
    bridge->dispose();
    SnackBar::shared().dismiss();
    return out;
}

}  // namespace

TEST(SetupRealEngine, ChoosingTheDriveAmplifierDistortsASine)
{
    QuilloPresetValues values = plainPreset();
    // With the EQ off and the preamp at 0 dB, any distortion measured comes from the chosen model
    // and the gain knob.
    values.eqOn = false;
    values.amplifierOn = true;
    values.ampPreampGainDb = 0.0;
    const auto tone = [](int n) { return static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * 220.0 * n / kRate)); };
    const auto thd = [&](const std::vector<float>& out) {
        const std::size_t from = out.size() / 2;
        double harmonics = 0.0;
        // THD sums the power of harmonics 2 to 10 of 220 Hz, reaching 2200 Hz, over the second
        // half. The square root of that sum is taken over the fundamental, so 0.10 means 10 %.
        for (int h = 2; h <= 10; ++h) harmonics += std::pow(magnitudeAt(out, from, 220.0 * h), 2);
        return std::sqrt(harmonics) / magnitudeAt(out, from, 220.0);
    };
    const std::vector<float> drive = renderScreen(values, tone, 1.0, [](LiveSetupScreen& s) {
        s.models().selectNamModel(QuilloNamModelId::deluxe57Drive);
        s.controller().setAmpGainKnob(8.0);
    });
    EXPECT_GT(thd(drive), 0.10);
}

TEST(SetupRealEngine, SteppingTheCabinetChangesTheSpectrum)
{
    QuilloPresetValues values = plainPreset();
    values.cabinetOn = true;
    // A sum of tones a third of an octave apart, 100 Hz to 8 kHz.
    std::vector<double> freqs;
    // Each step multiplies f by 2^(1/3), rounded to a whole Hz. Since 100 · 2^(n/3) < 8000 only
    // for n ≤ 18, there are 19 tones.
    for (double f = 100.0; f < 8000.0; f *= std::pow(2.0, 1.0 / 3.0)) freqs.push_back(std::round(f));
    const auto tones = [&](int n) {
        double s = 0.0;
        for (std::size_t k = 0; k < freqs.size(); ++k)
            s += std::sin(2.0 * std::numbers::pi * freqs[k] * n / kRate + static_cast<double>(k));
        return static_cast<float>(0.02 * s);
    };
    const auto spectrum = [&](int steps) {
        const std::vector<float> out = renderScreen(values, tones, 0.6, [steps](LiveSetupScreen& s) {
            // Starting from default_cabinet, one step and two steps select two neighbouring IRs in
            // name order. Some tone must then differ between them by more than 3 dB.
            s.models().setCabinetIrId(QStringLiteral("default_cabinet"));
            for (int i = 0; i < steps; ++i) s.models().stepCabinetIr(+1);  // the "next" button
        });
        std::vector<double> db;
        for (double f : freqs) db.push_back(20.0 * std::log10(magnitudeAt(out, out.size() / 2, f) + 1e-12));
        return db;
    };
    const std::vector<double> a = spectrum(+1);
    const std::vector<double> b = spectrum(+2);
    double largest = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) largest = std::max(largest, std::abs(a[k] - b[k]));
    EXPECT_GT(largest, 3.0);
}
