/*
 * Carries out the whole-preset actions on the values a SetupController edits in place: RESET to a
 * snapshot taken when the object is built, SAVE a copy through the injected storage, list, load
 * and delete user presets, save a song slot, and run the input calibration. RESET and load
 * overwrite the shared values with the two copy helpers, then emit changed, ask the controller to
 * redraw and push every value to the engine with applyTo. Storage and calibration arrive as
 * callables that may be empty, and outcomes are reported through the shared snack bar.
 */
#include "features/setup_editor/setup_preset_actions.h"

#include "design_system/number_format.h"
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"

#include <QDebug>
#include <QPointer>

#include <array>
#include <exception>

namespace quillo::app {
namespace {

using P = QuilloPresetValues;

// The delay, chorus and reverb: what RESET leaves as it is.
constexpr std::array<double P::*, 18> kTimeEffectFields{
    &P::delayTimeMs,       &P::delayFeedbackPercent, &P::delayMixPercent,          &P::delayLevelDb,
    &P::delayFeedbackHighCutHz, &P::delayFeedbackLowCutHz, &P::chorusRateHz,       &P::chorusDepthPercent,
    &P::chorusMixPercent,  &P::chorusLevelDb,        &P::chorusStereoWidthPercent, &P::reverbDecayMs,
    &P::reverbPreDelayMs,  &P::reverbMixPercent,     &P::reverbLevelDb,            &P::reverbDampingPercent,
    &P::reverbHighCutHz,   &P::reverbLowCutHz,
};

// Copies the delay, chorus and reverb switches plus every field in kTimeEffectFields from source
// into target.
void copyTimeEffects(P& target, const P& source)
{
    target.delayOn = source.delayOn;
    target.chorusOn = source.chorusOn;
    target.reverbOn = source.reverbOn;
    // Each member pointer is applied to both objects, so a time-effect field added to the array is
    // copied by both RESET and load with no other change.
    for (double P::* field : kTimeEffectFields) target.*field = source.*field;
}

// Copies what RESET and load share: model, ids, level matching, the macro-listed switches and
// params, chain order, drive, guitar and the JSON blocks. cabinetIrId, violaoJson and the
// time-effect fields are not assigned here and keep the target's values.
void copyCommon(P& target, const P& source)
{
    target.namModel = source.namModel;
    target.namUserId = source.namUserId;
    target.presetLevelMatchingDb = source.presetLevelMatchingDb;
// Expands to one assignment per field each list macro names; the fallback argument is not used.
#define QUILLO_COPY_FIELD(name, fallback) target.name = source.name;
    QUILLO_PRESET_SWITCHES_BEFORE_CHAIN(QUILLO_COPY_FIELD)
    QUILLO_PRESET_PARAMS_BEFORE_DRIVE_MODEL(QUILLO_COPY_FIELD)
    QUILLO_PRESET_PARAMS_AFTER_DRIVE_MODEL(QUILLO_COPY_FIELD)
#undef QUILLO_COPY_FIELD
    target.eqOn = source.eqOn;
    target.chainOrder = std::vector<int>(source.chainOrder);
    target.driveModel = source.driveModel;
    target.copyGuitarFrom(source);
    target.morphJson = source.morphJson;
    target.rack80Json = source.rack80Json;
    target.wahJson = source.wahJson;
    target.expressionJson = source.expressionJson;
    target.phaserJson = source.phaserJson;
}

// Wraps a preset name in double quotes for the snack messages.
QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

}  // namespace

// The target is snapshotted before copyCommon overwrites it, so copyTimeEffects can put back the
// delay, chorus and reverb as the player left them. violaoJson comes from source here, unlike
// load.
void copyForSetupReset(P& target, const P& source)
{
    const P kept = target;
    copyCommon(target, source);
    copyTimeEffects(target, kept);
    target.violaoJson = source.violaoJson;
}

// copyCommon plus the source's time effects. violaoJson keeps the target's value.
void copyForSetupLoad(P& target, const P& source)
{
    copyCommon(target, source);
    copyTimeEffects(target, source);
}

// m_original is copied from the controller's values at this moment, so the object must be built
// once those values hold the preset the screen opened with; RESET returns to that copy.
SetupPresetActions::SetupPresetActions(SetupController& setup, ModelChoiceController& models, SetupPresetStorage storage,
                                       SetupCalibrate calibrate, std::optional<QuilloMorphSettings> morph,
                                       SaveSong onSaveSong, QObject* parent)
    : QObject(parent),
      m_setup(setup),
      m_models(models),
      m_storage(std::move(storage)),
      m_calibrate(std::move(calibrate)),
      m_morph(std::move(morph)),
      m_onSaveSong(std::move(onSaveSong)),
      m_original(setup.values().copy())
{
}

// Values change first, then both redraw signals, then applyTo sends the finished state to the
// engine.
void SetupPresetActions::reset()
{
    copyForSetupReset(m_setup.values(), m_original);
    emit changed();
    m_setup.notifyChanged();
    m_setup.values().applyTo(m_setup.engine());
}

// The name is trimmed, so "  " counts as blank and returns false. captureCurrentGuitarIfUnset
// changes the edited values themselves, but the morph JSON is written only into the stored copy.
bool SetupPresetActions::saveAs(const QString& typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty()) return false;
    QuilloPresetValues& values = m_setup.values();
    values.captureCurrentGuitarIfUnset();
    QuilloPresetValues copy = values.copy();
    if (m_morph) copy.morphJson = m_morph->toJson();
    try {
        // An empty save callable is thrown as an exception so it takes the same report path as a
        // storage failure.
        if (!m_storage.save) throw std::runtime_error("armazenamento de presets indisponível");
        m_storage.save(name, copy, m_models.cabinetIrId());
    } catch (const std::exception& e) {
        // The edited preset is untouched; the player can try again.
        qDebug().noquote() << "QUILLO DEBUG: SAVE falhou:" << e.what();
        SnackBar::shared().show(QStringLiteral("Não foi possível salvar o preset ") + quoted(name) + QStringLiteral(": ") +
                                QString::fromUtf8(e.what()));
        return false;
    }
    SnackBar::shared().show(QStringLiteral("Preset ") + quoted(name) + QStringLiteral(" salvo em MY PRESETS"));
    return true;
}

// Any failure, including an empty loadAll, is reported and yields an empty list.
QList<SetupUserPreset> SetupPresetActions::userPresets()
{
    try {
        if (!m_storage.loadAll) throw std::runtime_error("armazenamento de presets indisponível");
        return m_storage.loadAll();
    } catch (const std::exception& e) {
        qDebug().noquote() << "QUILLO DEBUG: MY PRESETS ilegível:" << e.what();
        SnackBar::shared().show(QStringLiteral("Não foi possível ler MY PRESETS: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

void SetupPresetActions::load(const SetupUserPreset& preset)
{
    copyForSetupLoad(m_setup.values(), preset.values);
    emit changed();
    m_setup.notifyChanged();
    m_setup.values().applyTo(m_setup.engine());
    // Without a stored cabinet id the current cabinet stays as it is.
    if (preset.cabinetIrId) m_models.selectCabinetIr(*preset.cabinetIrId);
    SnackBar::shared().show(QStringLiteral("Preset ") + quoted(preset.name) + QStringLiteral(" carregado"));
}

// Nothing is caught here: an empty callable or a storage error leaves as an exception to the
// caller, and the snack shows only after remove returns.
void SetupPresetActions::remove(const SetupUserPreset& preset)
{
    if (!m_storage.remove) throw std::runtime_error("armazenamento de presets indisponível");
    m_storage.remove(preset.id);
    SnackBar::shared().show(QStringLiteral("Preset ") + quoted(preset.name) + QStringLiteral(" excluído"));
}

// Does nothing without a callback. Unlike saveAs, the cabinet id is written into the edited values
// themselves before they are handed on.
void SetupPresetActions::saveSong()
{
    if (!m_onSaveSong) return;
    QuilloPresetValues& values = m_setup.values();
    values.captureCurrentGuitarIfUnset();
    values.cabinetIrId = m_models.cabinetIrId();
    m_onSaveSong(values);
    SnackBar::shared().show(QStringLiteral("Ajustes da música salvos"));
}

QString SetupPresetActions::calibrateButtonText() const
{
    return m_calibrating ? QStringLiteral("TOQUE FORTE AGORA... (4 s)")
                         : QStringLiteral("CALIBRAR ENTRADA (nível da sua interface)");
}

// A trim that formats without a leading minus gets a plus, e.g. 2.04 becomes "2.0" and is shown
// "+2.0"; a negative one keeps its own sign.
QString SetupPresetActions::calibrationMessage(const SetupCalibrationResult& result)
{
    if (!result) return QStringLiteral("Nenhum sinal: toque forte durante a calibração e confira o cabo/interface.");
    const auto [peakDb, trimDb] = *result;
    const QString trim = formatFixed(trimDb, 1);
    return QStringLiteral("Entrada calibrada: pico da sua guitarra ") + formatFixed(peakDb, 1) +
           QStringLiteral(" dBFS, ajuste ") + (trim.startsWith(QLatin1Char('-')) ? trim : QLatin1Char('+') + trim) +
           QStringLiteral(" dB.");
}

// A second call while calibrating is ignored. With no calibrate callable the no-signal message
// shows at once and the flag never sets.
void SetupPresetActions::calibrate()
{
    if (m_calibrating) return;
    if (!m_calibrate) {
        SnackBar::shared().show(calibrationMessage(std::nullopt));
        return;
    }
    m_calibrating = true;
    emit changed();
    // If this object is destroyed before the measurement ends, the callback finds the QPointer
    // null and touches nothing.
    QPointer<SetupPresetActions> alive(this);
    m_calibrate(m_setup.engine(), [alive](SetupCalibrationResult result) {
        if (!alive) return;  // the trim is stored and sent all the same
        alive->m_calibrating = false;
        emit alive->changed();
        SnackBar::shared().show(calibrationMessage(result));
    });
}

}  // namespace quillo::app
