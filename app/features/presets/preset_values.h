#pragma once
// QuilloPresetValues: the whole state of one live preset (models, cabinet,
// chain order, block switches and parameters, the guitar it chooses, and six
// optional sub-documents), with its stored JSON form.
//
// One object is shared by reference wherever a preset is shown or edited (the
// live cards hold the factory objects and the editors change them in place);
// copies are explicit: copy() and copyValuesFrom().
//
// UI thread only (the guitar statics included).
#include "engine_bridge/engine_types.h"
#include "features/presets/applied_hook.h"
#include "features/presets/preset_json.h"

#include <QString>

#include <optional>
#include <vector>

namespace quillo::app {

class QuilloEngineBridge;
struct QuilloTamiroPreamp;

// The drive models; the number is the position, stored in JSON and sent to the engine.
enum class QuilloDriveModelId : int32_t {
    legacy = 0,
    tsPro = 1,
    santo = 2,
    salke = 3,
    ice = 4,
    acLead = 5,
    modernLead = 6,
};

// The block switches and parameters, in stored order: X(field, default).
// The switches around "chainOrder", and the parameters around "driveModel".
#define QUILLO_PRESET_SWITCHES_BEFORE_CHAIN(X) \
    X(inputGainOn, true)                       \
    X(noiseGateOn, true)                       \
    X(compressorOn, true)                      \
    X(overdriveOn, true)                       \
    X(amplifierOn, true)                       \
    X(cabinetOn, true)                         \
    X(cabinetOnFullRig, false)
#define QUILLO_PRESET_SWITCHES_AFTER_CHAIN(X) \
    X(eqOn, true)                             \
    X(delayOn, true)                          \
    X(chorusOn, true)                         \
    X(reverbOn, true)
#define QUILLO_PRESET_PARAMS_BEFORE_DRIVE_MODEL(X) \
    X(inputGainDb, 0.0)                            \
    X(noiseGateThresholdDb, -40.0)                 \
    X(noiseGateAttackMs, 1.0)                      \
    X(noiseGateReleaseMs, 80.0)                    \
    X(compressorThresholdDb, -18.0)                \
    X(compressorRatio, 4.0)                        \
    X(compressorAttackMs, 5.0)                     \
    X(compressorReleaseMs, 100.0)                  \
    X(compressorMakeupGainDb, 0.0)
#define QUILLO_PRESET_PARAMS_AFTER_DRIVE_MODEL(X) \
    X(overdriveDrive, 3.0)                        \
    X(overdriveOutputLevel, 0.7)                  \
    X(overdriveTone, 0.5)                         \
    X(overdrivePresence, 0.0)                     \
    X(overdriveMidFocus, 0.0)                     \
    X(overdriveTight, 0.0)                        \
    X(overdriveMore, 0.0)                         \
    X(overdriveBassDb, 0.0)                       \
    X(overdriveMidDb, 0.0)                        \
    X(overdriveTrebleDb, 0.0)                     \
    X(ampGain, 3.0)                               \
    X(ampPreampGainDb, 0.0)                       \
    X(ampOutputLevel, 0.8)                        \
    X(ampBassDb, 0.0)                             \
    X(ampMidDb, 0.0)                              \
    X(ampTrebleDb, 0.0)                           \
    X(ampSagAmount, 0.35)                         \
    X(eqLowDb, 0.0)                               \
    X(eqMidDb, 0.0)                               \
    X(eqHighDb, 0.0)                              \
    X(delayTimeMs, 350.0)                         \
    X(delayFeedbackPercent, 35.0)                 \
    X(delayMixPercent, 30.0)                      \
    X(delayLevelDb, 0.0)                          \
    X(delayFeedbackHighCutHz, 12000.0)            \
    X(delayFeedbackLowCutHz, 60.0)                \
    X(chorusRateHz, 0.8)                          \
    X(chorusDepthPercent, 40.0)                   \
    X(chorusMixPercent, 35.0)                     \
    X(chorusLevelDb, 0.0)                         \
    X(chorusStereoWidthPercent, 70.0)             \
    X(reverbDecayMs, 1800.0)                      \
    X(reverbPreDelayMs, 15.0)                     \
    X(reverbMixPercent, 30.0)                     \
    X(reverbLevelDb, 0.0)                         \
    X(reverbDampingPercent, 40.0)                 \
    X(reverbHighCutHz, 8000.0)                    \
    X(reverbLowCutHz, 150.0)

// The guitar last sent to the engine.
struct QuilloGuitarChoice {
    int model = 0;
    int position = 3;
    double volume = 10.0;
    double tone = 10.0;
    bool operator==(const QuilloGuitarChoice&) const = default;
};

// The order of node ids 1..9 after the input gain: the chorus (8) before the delay (7).
inline const std::vector<int> kQuilloDefaultChainOrder{1, 2, 3, 4, 5, 6, 8, 7, 9};

// A new list: `order` when it holds each of 1..9 exactly once, else the default order.
std::vector<int> sanitizeQuilloChainOrder(const std::optional<std::vector<int>>& order);

class QuilloPresetValues {
public:
    // Every field at its default; levelRefModel follows namModel unless given.
    explicit QuilloPresetValues(QString id);
    ~QuilloPresetValues();
    QuilloPresetValues(const QuilloPresetValues&) = default;
    QuilloPresetValues& operator=(const QuilloPresetValues&) = default;
    // Copying gives a full, independent record; assigning replaces the whole
    // record, id included (copyValuesFrom is the edit that keeps the id).

    const QString& id() const { return m_id; }

    // Sub-documents: each absent or a JSON object.
    std::optional<QuilloJson> morphJson;
    std::optional<QuilloJson> rack80Json;
    std::optional<QuilloJson> wahJson;
    std::optional<QuilloJson> expressionJson;
    std::optional<QuilloJson> phaserJson;
    std::optional<QuilloJson> violaoJson;

    // The guitar group: absent model = the preset leaves the guitar as it is.
    std::optional<int> guitarModel;  // 0..6
    int guitarPosition = 3;          // 1..7
    double guitarVolume = 10.0;      // 0..10
    double guitarTone = 10.0;        // 0..10
    bool guitarPiezoFx = false;

    QuilloNamModelId namModel = QuilloNamModelId::lstm;
    std::optional<QString> namUserId;    // "lib:" + 64 hex digits
    std::optional<QString> cabinetIrId;  // catalogue id or library id
    double presetLevelMatchingDb = 0.0;
    QuilloNamModelId levelRefModel = QuilloNamModelId::lstm;  // the model the level offset was set for

#define QUILLO_DECLARE_FIELD(name, fallback) decltype(fallback) name = fallback;
    QUILLO_PRESET_SWITCHES_BEFORE_CHAIN(QUILLO_DECLARE_FIELD)
    std::vector<int> chainOrder = kQuilloDefaultChainOrder;
    QUILLO_PRESET_SWITCHES_AFTER_CHAIN(QUILLO_DECLARE_FIELD)
    QUILLO_PRESET_PARAMS_BEFORE_DRIVE_MODEL(QUILLO_DECLARE_FIELD)
    QuilloDriveModelId driveModel = QuilloDriveModelId::legacy;
    QUILLO_PRESET_PARAMS_AFTER_DRIVE_MODEL(QUILLO_DECLARE_FIELD)
#undef QUILLO_DECLARE_FIELD

    bool operator==(const QuilloPresetValues&) const = default;

    // The stored form: fixed key order, optional keys only when set.
    QuilloJson toJson() const;
    // Throws QuilloFormatError when a key holds a value of the wrong kind.
    static QuilloPresetValues fromJson(const QuilloJson& map);

    // A new record with the same id; chainOrder sanitized.
    QuilloPresetValues copy() const;
    // Everything but the id, chainOrder taken as it is.
    void copyValuesFrom(const QuilloPresetValues& other);
    void copyGuitarFrom(const QuilloPresetValues& other);
    // Takes the guitar in use when this preset chooses none, so a stored preset carries it.
    void captureCurrentGuitarIfUnset();

    // The guitar last sent to the engine and its piezo switch.
    static inline QuilloGuitarChoice currentGuitar{};
    static inline bool currentGuitarPiezoFx = false;

    // --- Sending a preset to the engine -------------------------------------

    // The level offset for the built-in model that plays: the stored offset
    // moved by the two models' reference levels (a library model is not looked at).
    double effectivePresetLevelMatchingDb() const;

    // Sends the whole preset in one fixed order: models, level, chain order,
    // node states, block parameters (delay, chorus and reverb only when on),
    // guitar, rack, preamp, phaser, wah; calls the hooks on the way. Refused
    // messages (a full ring) are not reported. Nothing is caught: an exception
    // stops the sequence and what was sent stays in effect.
    void applyTo(QuilloEngineBridge& bridge);
    void applyDelayParams(QuilloEngineBridge& bridge) const;
    void applyChorusParams(QuilloEngineBridge& bridge) const;
    void applyReverbParams(QuilloEngineBridge& bridge) const;

    // The rack, wah and phaser senders, also called by the editors. A missing
    // document switches the block off (its parameters are still sent for the
    // wah and phaser). Throws QuilloFormatError for a value of the wrong kind.
    static void applyRack80(QuilloEngineBridge& bridge, const std::optional<QuilloJson>& rack);
    static void applyWah(QuilloEngineBridge& bridge, const std::optional<QuilloJson>& wah);
    static void applyPhaser(QuilloEngineBridge& bridge, const std::optional<QuilloJson>& phaser);

    // The record most recently passed to applyTo (itself, not a copy); cleared
    // when that record is destroyed, so it never dangles.
    static inline QuilloPresetValues* lastApplied = nullptr;

    // What a preset changed outside the block chain, for the live screen. Each
    // document handed over is the receiver's own copy.
    static inline QuilloAppliedHook<int, int, double, double> onGuitarApplied;  // model, position, volume, tone
    static inline QuilloAppliedHook<const std::optional<QuilloJson>&> onRack80Applied;
    static inline QuilloAppliedHook<const QuilloTamiroPreamp&> onViolaoApplied;
    static inline QuilloAppliedHook<const std::optional<QuilloJson>&> onPhaserApplied;
    static inline QuilloAppliedHook<const std::optional<QuilloJson>&, const std::optional<QuilloJson>&> onWahApplied;

private:
    QString m_id;
};

}  // namespace quillo::app
