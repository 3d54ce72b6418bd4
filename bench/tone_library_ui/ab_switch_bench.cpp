// An A/B switch through the real engine library, run block by block as the
// audio thread runs it:
//  - uiMs: the time the switch (ToneAbSession::toggle) holds the UI thread:
//    the bridge calls, with the model file loaded or the impulse response
//    read and handed over;
//  - playsMs: from the tap until the new side is heard: uiMs plus the audio
//    time until the first 256-sample block whose level is past half-way (in
//    dB) from the old side's settled level to the new side's. Impulse
//    responses: two combs, one with a notch at the 500 Hz test tone; models:
//    two small LSTMs 6 dB apart (no level matching), a 196 Hz tone.
#include "nam_files.h"
#include "offscreen_app.h"
#include "real_engine_rig.h"

#include "engine_bridge/engine_bridge.h"
#include "features/presets/preset_values.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_ab_session.h"
#include "features/tone_library_live/tone_ab_live_engine.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <numbers>

using namespace quillo::app;

namespace {

// kRate sets the WAV header's rate, the test tone's time base and the block-to-millisecond
// conversion; at kBlock 256 one block is 256 * 1000 / 48000 ≈ 5.33 ms of audio.
constexpr int kRate = 48000;
constexpr int kBlock = 256;

// Writes a mono 32-bit float WAV at kRate: the fmt chunk gives format code 3, one channel, byte
// rate kRate * 4, block align 4. The RIFF size 36 + data bytes counts "WAVE" (4), the fmt chunk
// with its header (24) and the data header (8). It throws if the file cannot be opened.
void writeFloatWav(const QString& path, const std::vector<float>& samples)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the WAV");
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = static_cast<quint32>(samples.size() * 4);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(3) << quint16(1) << quint32(kRate) << quint32(kRate * 4) << quint16(4) << quint16(32);
    out.writeRawData("data", 4);
    out << bytes;
    // QDataStream writes a float as 64 bits unless single precision is set, which would make the
    // samples disagree with the header's 4 bytes each.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    for (float s : samples) out << s;
}

// Two taps of 0.5 at 0 and `delay` in 1200 samples. At 48 kHz, delay 48 is 1 ms, half a period of
// 500 Hz, so the taps cancel that tone. Delay 96 is 2 ms, a whole period, so the two taps add to a
// gain of 1.
std::vector<float> comb(int delay)
{
    std::vector<float> ir(1200, 0.0f);
    ir[0] = ir[static_cast<std::size_t>(delay)] = 0.5f;
    return ir;
}

using quillo::app::test::scaledLstm;

// Pumps events in slices of up to 5 ms until the future finishes, then three more passes so work
// posted as it finished also runs before the caller measures.
void settle(const QFuture<void>& f)
{
    while (!f.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Built once by abRig. The private home is set before the application and the preferences are
// made. The IR and model files are written before the cabinet manager and the engine that read
// them.
struct AbRig {
    AbRig()
    {
        quillo::bench::usePrivateHome(home.path());
        quillo::bench::offscreenApplication();
        preferences = std::make_unique<PreferencesStore>(home.filePath(QStringLiteral("preferences.json")));
        assets = std::make_unique<AssetBundle>(QStringLiteral(QUILLO_PROGRAM_DIR "/data"));
        // Each IR id is registered under "lib:" + id. The cabinet library's first lookup resolves
        // only those keys; the other two lookups always return nothing.
        for (const auto& [id, delay] : {std::pair{QString(64, QLatin1Char('a')), 48}, std::pair{QString(64, QLatin1Char('b')), 96}}) {
            const QString path = home.filePath(id + QStringLiteral(".wav"));
            writeFloatWav(path, comb(delay));
            irFiles[QStringLiteral("lib:") + id] = path;
        }
        QuilloCabinetIrManager::Library library{
            [this](const QString& id) -> std::optional<QString> {
                auto it = irFiles.find(id);
                return it == irFiles.end() ? std::nullopt : std::optional<QString>(it->second);
            },
            [](const QString&) -> std::optional<QString> { return std::nullopt; },
            [](const QString&) -> std::optional<QString> { return std::nullopt; }};
        cabinets = std::make_shared<QuilloCabinetIrManager>(*preferences, *assets, library, home.filePath(QStringLiteral("cabinet_irs")));
        // The models are written as home/quiet.nam and home/loud.nam, the names BM_AbSwitch uses
        // as stored file names, so the session's path function finds them.
        for (const auto& [name, scale] : {std::pair{QStringLiteral("quiet"), 1.0}, std::pair{QStringLiteral("loud"), 2.0}}) {
            QFile f(home.filePath(name + QStringLiteral(".nam")));
            if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the model");
            f.write(quillo::app::test::namBytes(scaledLstm(scale)));
        }
        rig = std::make_unique<quillo::test::RealEngineRig>(QUILLO_REAL_ENGINE_PATH);
        bridge = QuilloEngineBridge::create(rig->api);
        bridge->prepare();
        preset = std::make_unique<QuilloPresetValues>(QStringLiteral("bench"));
        // Delay, chorus and reverb are off before the preset reaches the bridge, so a block's
        // level follows the loaded side rather than echoes of earlier blocks.
        preset->delayOn = preset->chorusOn = preset->reverbOn = false;
        preset->applyTo(*bridge);
        // The engine reaches the bridge through a lambda holding `this`, so the rig must outlive
        // it; abRig keeps it as a static for the whole program.
        engine = std::make_shared<ToneAbLiveEngine>([this] { return bridge; }, cabinets);
    }

    ToneLibraryItem item(const QString& id, ToneFileKind kind) const
    {
        // A minimal item: the id doubles as the stored file name that the session's path function
        // joins to home. Only impulse responses get a default conversion.
        ToneLibraryItem it;
        it.id = id;
        it.kind = kind;
        it.displayName = id.left(4);
        it.storedFileName = id;
        if (kind == ToneFileKind::impulseResponse) it.conversion = ToneIrConversion{};
        return it;
    }

    // Per-block levels (dB) of a steady tone for `blocks` blocks.
    std::vector<double> blockLevels(double hz, int blocks)
    {
        std::vector<double> out;
        for (int b = 0; b < blocks; ++b) {
            const auto x = rig->render(
                [&, b](int n) {
                    // m_clock carries on across blocks and calls, so the sine's phase never jumps
                    // between blocks or between measurements.
                    const double t = static_cast<double>(m_clock + n) / kRate;
                    return static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * hz * t));
                },
                kBlock, kBlock);
            m_clock += kBlock;
            double sum = 0.0;
            for (float s : x) sum += double(s) * s;
            // Mean square in dB; the 1e-30 keeps silence finite. A 0.05 sine passed unchanged has
            // a mean square of 0.00125, about -29 dB.
            out.push_back(10.0 * std::log10(sum / kBlock + 1e-30));
        }
        return out;
    }

    QTemporaryDir home;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<AssetBundle> assets;
    std::map<QString, QString> irFiles;
    std::shared_ptr<QuilloCabinetIrManager> cabinets;
    std::unique_ptr<quillo::test::RealEngineRig> rig;
    std::shared_ptr<QuilloEngineBridge> bridge;
    std::unique_ptr<QuilloPresetValues> preset;
    std::shared_ptr<ToneAbLiveEngine> engine;
    // Running count of rendered samples; it is never reset.
    long m_clock = 0;
};

AbRig& abRig()
{
    static AbRig r;
    return r;
}

void BM_AbSwitch(benchmark::State& state)
{
    AbRig& r = abRig();
    // Argument 0 switches the two combs under a 500 Hz tone; argument 1 switches the two models
    // under 196 Hz.
    const bool models = state.range(0) != 0;
    const ToneFileKind kind = models ? ToneFileKind::nam : ToneFileKind::impulseResponse;
    const double hz = models ? 196.0 : 500.0;
    ToneLibraryItem a = r.item(models ? QStringLiteral("quiet.nam") : QString(64, QLatin1Char('a')), kind);
    ToneLibraryItem b = r.item(models ? QStringLiteral("loud.nam") : QString(64, QLatin1Char('b')), kind);
    ToneAbSession session(a, {b}, r.engine, [&r](const ToneLibraryItem& item) { return r.home.filePath(item.storedFileName); });
    settle(session.setB(b));

    // The settled level of each side.
    std::map<ToneAbSide, double> settled;
    // Each side plays for 100 blocks (about 533 ms), and the last block's level is its settled
    // level. If the session does not report the requested side as playing, the run is skipped.
    for (ToneAbSide side : {ToneAbSide::a, ToneAbSide::b}) {
        settle(session.play(side));
        if (session.playing() != side) {
            state.SkipWithError("the engine did not load a side");
            return;
        }
        settled[side] = r.blockLevels(hz, 100).back();
    }

    double uiTotal = 0.0, playsTotal = 0.0;
    long switches = 0;
    for (auto _ : state) {
        // The first toggle starts from B, the side played last.
        const ToneAbSide from = *session.playing();
        const ToneAbSide to = from == ToneAbSide::a ? ToneAbSide::b : ToneAbSide::a;
        // The midpoint in dB, e.g. settled levels of -30 and -24 give -27.
        const double halfWay = (settled[from] + settled[to]) / 2.0;
        const auto start = std::chrono::steady_clock::now();
        const QFuture<void> switching = session.toggle();
        const double uiMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Only uiMs is reported as the iteration's time; the settling and rendering after it are
        // left out.
        state.SetIterationTime(uiMs / 1000.0);
        state.PauseTiming();
        settle(switching);
        const std::vector<double> levels = r.blockLevels(hz, 60);
        int heard = 0;
        // heard is the index of the first block past the midpoint towards the new side's level. It
        // is 60 if none of the 60 blocks (about 320 ms) gets there.
        while (heard < static_cast<int>(levels.size()) &&
               !(settled[to] > settled[from] ? levels[static_cast<std::size_t>(heard)] > halfWay
                                             : levels[static_cast<std::size_t>(heard)] < halfWay))
            ++heard;
        uiTotal += uiMs;
        // The block that crosses counts in full, e.g. heard 2 adds 3 blocks, 16 ms.
        playsTotal += uiMs + (heard + 1) * kBlock * 1000.0 / kRate;
        ++switches;
        state.ResumeTiming();
    }
    // max with 1 avoids dividing by zero if no switch ran.
    state.counters["uiMs"] = uiTotal / static_cast<double>(std::max(switches, 1L));
    state.counters["playsMs"] = playsTotal / static_cast<double>(std::max(switches, 1L));
    state.counters["levelGapDb"] = std::abs(settled[ToneAbSide::a] - settled[ToneAbSide::b]);
    settle(session.close());
}
// 40 iterations give 20 switches each way.
BENCHMARK(BM_AbSwitch)->Arg(0)->Arg(1)->ArgName("models")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
