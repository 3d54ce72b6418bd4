/*
 * Edits the acoustic preamp, whose settings live as JSON in the preset's violaoJson field. Each
 * edit decodes that JSON, changes it through a row or switch descriptor, writes it back and emits
 * changed(). It then sends the engine the whole preamp, only the IR mix, or one numbered
 * parameter. Static tables give each control its label, range, taper, accessors, engine parameter
 * number and send scale, and row() and switchRow() look them up by label. Slider positions from 0
 * to 1 map to values linearly or through a taper. A chosen body-response file must load in the
 * engine before the preset records it, and the AGC and mic readouts are polled against change
 * thresholds.
 */
#include "features/setup_editor/preamp_card_controller.h"

#include "design_system/number_format.h"
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/tone_library/domain/quillo_engine_profile.h"
#include "features/tone_library/infrastructure/wav_ir_analyzer.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillo::app {
namespace {

using T = QuilloTamiroPreamp;
constexpr QuilloTaper kLin = QuilloTaper::linear;
constexpr QuilloTaper kLog = QuilloTaper::log;
// The size is checked before the whole file is read into memory.
constexpr qint64 kLargestIrFile = 16 * 1024 * 1024;  // far above any usable body response

// Shows a 0..1 field as 0..100 % and writes it back divided by 100. The 0.01 send scale makes the
// engine get the fraction: a shown 40 stores 0.4 and sends 0.4.
PreampRow percent(const char* label, double T::* field, int param)
{
    return {QString::fromUtf8(label), "%", 0, 100, kLin, [field](const T& p) { return p.*field * 100.0; },
            [field](T& p, double v) { p.*field = v / 100.0; }, param, 0.01};
}

// Shown, stored and sent values are the same number, since the send scale is 1.
PreampRow plainRow(const char* label, const char* unit, double min, double max, QuilloTaper taper, double T::* field,
                   int param)
{
    return {QString::fromUtf8(label), unit, min, max, taper, [field](const T& p) { return p.*field; },
            [field](T& p, double v) { p.*field = v; }, param, 1.0};
}

// n runs from 1 to 3 and indexes the arrays at n-1. The frequency takes parameter 2n-1 and the cut
// takes 2n, so notch 2 uses 3 and 4. Frequencies span 50..400 Hz, except notch 3, which reaches
// 1000 Hz.
PreampRow notch(int n, bool frequency)
{
    const std::size_t i = static_cast<std::size_t>(n - 1);
    const QString label = QStringLiteral("NOTCH %1 %2").arg(n).arg(frequency ? QStringLiteral("FREQ") : QStringLiteral("CORTE"));
    if (frequency)
        return {label, "Hz", 50, n == 3 ? 1000.0 : 400.0, kLog, [i](const T& p) { return p.notchHz[i]; },
                [i](T& p, double v) { p.notchHz[i] = v; }, 2 * n - 1, 1.0};
    return {label, "dB", -21, 0, kLin, [i](const T& p) { return p.notchDb[i]; }, [i](T& p, double v) { p.notchDb[i] = v; },
            2 * n, 1.0};
}

PreampSwitch toggle(const char* label, bool T::* field, int param)
{
    return {QString::fromUtf8(label), [field](const T& p) { return p.*field; }, [field](T& p, bool on) { p.*field = on; },
            param};
}

// Why a WAV file cannot be a body response, from the tone library's own file checks.
QString refusalReason(const QString& path)
{
    QFile file(path);
    // Checks run in order: opening, size, then the analyzer's findings.
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("o arquivo não abriu");
    if (file.size() > kLargestIrFile) return QStringLiteral("o arquivo é grande demais para uma IR");
    const WavIrAnalysisResult analysis = analyzeWavIr(file.readAll(), plainEngineProfile);
    const ToneFinding* worst = nullptr;
    for (const ToneFinding& f : analysis.findings)
        if (worst == nullptr || f.severity > worst->severity) worst = &f;
    // Info-level findings are not treated as a reason; without a worse finding, a generic refusal
    // is given.
    if (worst != nullptr && worst->severity != ToneFindingSeverity::info) return worst->message;
    return QStringLiteral("o motor não aceitou o arquivo");
}

}  // namespace

PreampCardController::PreampCardController(SetupController& setup, QObject* parent) : QObject(parent), m_setup(setup) {}

QuilloTamiroPreamp PreampCardController::preamp() const
{
    // Decoded anew on every call, so violaoJson is the only copy of the settings.
    return QuilloTamiroPreamp::fromJson(m_setup.values().violaoJson);
}

const std::vector<PreampRow>& PreampCardController::rows()
{
    static const std::vector<PreampRow> table{
        percent("INTENSIDADE", &T::agcAmount, 24),
        percent("MIX PIEZO<>IR", &T::irMix, kIrMix),
        percent("CONDENS. <> FITA", &T::micType, 26),
        {QStringLiteral("BLEND PIEZO<>MIC"), "%", 0, 100, kLin, [](const T& p) { return p.blend.value_or(0.8) * 100.0; },
         [](T& p, double v) { p.blend = v / 100.0; }, 10, 0.01},
        percent("AUTOMÁTICO", &T::antiFeedback, 8),
        notch(1, true), notch(1, false), notch(2, true), notch(2, false), notch(3, true), notch(3, false),
        plainRow("NOTCH LARGURA Q", "", 2, 30, kLin, &T::notchQ, 7),
        plainRow("LOW CUT", "Hz", 20, 300, kLog, &T::lowCutHz, 11),
        plainRow("GRAVE 90 Hz", "dB", -12, 12, kLin, &T::bassDb, 12),
        plainRow("MÉDIO-GRAVE Hz", "Hz", 100, 500, kLog, &T::lowMidHz, 13),
        plainRow("MÉDIO-GRAVE dB", "dB", -12, 12, kLin, &T::lowMidDb, 14),
        plainRow("MÉDIO-AGUDO Hz", "Hz", 500, 3000, kLog, &T::highMidHz, 15),
        plainRow("MÉDIO-AGUDO dB", "dB", -12, 12, kLin, &T::highMidDb, 16),
        plainRow("PRESENÇA 3k", "dB", -12, 12, kLin, &T::presenceDb, 17),
        plainRow("AGUDO 10k", "dB", -12, 12, kLin, &T::trebleDb, 18),
        plainRow("BOOST", "dB", 0, 12, kLin, &T::boostDb, 20),
    };
    return table;
}

const std::vector<PreampSwitch>& PreampCardController::switches()
{
    // The IR switch uses kWhole, so it resends the whole preamp; the others send 1 or 0 to their
    // parameter.
    static const std::vector<PreampSwitch> table{
        toggle("AGC", &T::agcOn, 23), toggle("IR", &T::irOn, kWhole), toggle("MICROFONE", &T::micOn, 25),
        toggle("FASE", &T::phaseInvert, 0), toggle("BOOST", &T::boostOn, 19),
    };
    return table;
}

const PreampRow& PreampCardController::row(const QString& label)
{
    for (const PreampRow& r : rows())
        if (r.label == label) return r;
    // An unknown label throws rather than returning a default row.
    throw std::invalid_argument(label.toStdString());
}

const PreampSwitch& PreampCardController::switchRow(const QString& label)
{
    for (const PreampSwitch& s : switches())
        if (s.label == label) return s;
    throw std::invalid_argument(label.toStdString());
}

void PreampCardController::setViolao(const std::function<void(QuilloTamiroPreamp&)>& edit, Send send, int param, double value)
{
    QuilloPresetValues& values = m_setup.values();
    QuilloEngineBridge& engine = m_setup.engine();
    // The edit works on a decoded copy and takes effect only once it is re-encoded into the
    // values.
    QuilloTamiroPreamp p = preamp();
    edit(p);
    values.violaoJson = p.toJson();
    emit changed();
    switch (send) {
    case Send::whole: p.sendTo(engine); break;
    case Send::mixOnly: engine.violaoIrMix(value); break;
    case Send::param:
        // Any single control switches the preamp on; whole-preamp edits leave it as it is.
        if (!p.on) {
            // The on state is stored in the preset as well, then re-encoded and announced again
            // before the engine is told.
            p.on = true;
            values.violaoJson = p.toJson();
            emit changed();
            engine.violaoSetEnabled(true);
        }
        engine.violaoParam(param, value);
        break;
    }
}

double PreampCardController::rowPosition(const PreampRow& r) const
{
    // The stored value is clamped to the row's range before it is mapped. With the linear GRAVE
    // row (-12..12), 6 dB gives (6 + 12) / 24 = 0.75.
    const double v = clampForDisplay(r.shown(preamp()), r.min, r.max);
    if (r.taper != kLin) return quilloTaperPos(r.taper, v, r.min, r.max);
    return (v - r.min) / (r.max - r.min);
}

QString PreampCardController::rowText(const PreampRow& r) const
{
    return setupValueText(r.shown(preamp()), r.min, r.max, QString::fromUtf8(r.unit));
}

void PreampCardController::setRowValue(const PreampRow& r, double shown)
{
    const auto edit = [&](QuilloTamiroPreamp& p) { r.write(p, shown); };
    // The IR mix goes through its own engine call and, unlike other rows, does not switch the
    // preamp on.
    if (r.param == kIrMix) setViolao(edit, Send::mixOnly, 0, shown * r.sendScale);
    else setViolao(edit, Send::param, r.param, shown * r.sendScale);
}

void PreampCardController::setRowPosition(const PreampRow& r, double position)
{
    position = std::clamp(position, 0.0, 1.0);
    // Positions outside 0..1 are clamped first. For GRAVE, a position of 0.25 gives -12 + 0.25 ×
    // 24 = -6 dB.
    setRowValue(r, r.taper == kLin ? r.min + position * (r.max - r.min) : quilloTaperValue(r.taper, position, r.min, r.max));
}

void PreampCardController::setSwitch(const PreampSwitch& s, bool on)
{
    const auto edit = [&](QuilloTamiroPreamp& p) { s.write(p, on); };
    if (s.param == kWhole) setViolao(edit, Send::whole);
    else setViolao(edit, Send::param, s.param, on ? 1.0 : 0.0);
}

void PreampCardController::setOn(bool on)
{
    setViolao([on](QuilloTamiroPreamp& p) { p.on = on; }, Send::whole);
}

void PreampCardController::setCompMode(int mode)
{
    // The compressor block is switched on first, and the mode is kept within 0..2.
    m_setup.ensureOn(QuilloNodeId::compressor);
    setViolao([mode](QuilloTamiroPreamp& p) { p.compMode = std::clamp(mode, 0, 2); }, Send::whole);
}

QString PreampCardController::irDescription() const
{
    const QuilloTamiroPreamp p = preamp();
    if (!p.irPath) return QStringLiteral("IR de violão real (clone ou arquivo seu), misturada ao piezo. Nenhuma IR escolhida.");
    return QStringLiteral("IR: ") + QFileInfo(*p.irPath).fileName();
}

void PreampCardController::chooseIrFile(const QString& path)
{
    // An empty path, such as a cancelled pick, is ignored.
    if (path.isEmpty()) return;
    // Tried first: a file the engine refuses would leave the body slot off and the preset pointing at it.
    if (!m_setup.engine().loadAcousticIr(path)) {
        // The engine keeps the body response it had; the preset keeps pointing at it.
        SnackBar::shared().show(QStringLiteral("IR não carregada (") + QFileInfo(path).fileName() + QStringLiteral("): ") +
                                refusalReason(path) + QStringLiteral(". A IR anterior continua."));
        return;
    }
    setViolao(
        [&](QuilloTamiroPreamp& p) {
            p.irPath = path;
            p.irOn = true;
        },
        Send::whole);
}

void PreampCardController::removeIr()
{
    setViolao(
        [](QuilloTamiroPreamp& p) {
            p.irPath.reset();
            p.irOn = false;
        },
        Send::whole);
}

void PreampCardController::takeClonedIr(const QString& path)
{
    // The cloned file goes straight into the preset and is sent with the whole preamp, with no
    // separate load check first.
    setViolao(
        [&](QuilloTamiroPreamp& p) {
            p.irPath = path;
            p.irOn = true;
        },
        Send::whole);
    SnackBar::shared().show(QStringLiteral("Violão clonado: ") + QFileInfo(path).fileName() +
                            QStringLiteral(". Use com SEU VIOLÃO e ajuste o MIX."));
}

bool PreampCardController::tickAgc()
{
    const double g = m_setup.engine().violaoAgcGainDb();
    // Returns true only when the gain has moved more than 0.05 dB from what was last shown, so the
    // readout redraws only on a visible change.
    if (std::abs(g - m_agcShown) <= 0.05) return false;
    m_agcShown = g;
    return true;
}

bool PreampCardController::tickMic()
{
    const double x = m_setup.engine().violaoMicPosition();
    // Same scheme for the mic position, with a threshold of 0.005.
    if (std::abs(x - m_micShown) <= 0.005) return false;
    m_micShown = x;
    return true;
}

QString PreampCardController::agcText(double db)
{
    const QString value = formatFixed(db, 1);
    // The plus sign is added only when db is not negative and the formatted text has no leading
    // minus.
    return (db >= 0 && !value.startsWith(QLatin1Char('-')) ? QStringLiteral("+") : QString()) + value + QStringLiteral(" dB");
}

double PreampCardController::agcFill(double db)
{
    // Maps -6..12 dB onto 0..1: 3 dB gives (3 + 6) / 18 = 0.5, and values outside the range are
    // clamped.
    return std::clamp((db + 6.0) / 18.0, 0.0, 1.0);
}

QString PreampCardController::micText(double position)
{
    // Position 0 is all condenser: 0.25 gives c = 75, shown as "COND 75% / FITA 25%".
    const double c = roundHalfAwayFromZero((1.0 - position) * 100.0);
    return QStringLiteral("COND ") + formatWhole(c) + QStringLiteral("% / FITA ") + formatWhole(100.0 - c) +
           QStringLiteral("%");
}

}  // namespace quillo::app
