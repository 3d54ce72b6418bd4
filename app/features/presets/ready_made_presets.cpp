/*
 * Expands compact rows into full preset values and writes them into the user preset store.
 * common() fills the fields every ready-made preset shares. ampPreset and drivePreset then lay one
 * row's values over that base, and build() maps a row list to presets in row order. groups()
 * assembles the four groups, and seed() first runs the one-time retirement, then saves each preset
 * whose name is not yet stored. start() defers seed() to the event loop.
 */
#include "features/presets/ready_made_presets.h"

#include "features/presets/preset_vault.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QTimer>

namespace quillo::app {
namespace {

using M = QuilloNamModelId;
using D = QuilloDriveModelId;

// What every ready-made preset shares: all blocks on but the time effects,
// the full-rig cabinet off, the default chain and the model's own level reference.
QuilloPresetValues common(const char* name, M model)
{
    QuilloPresetValues v(QString::fromUtf8(name));
    // The chained assignment turns on seven blocks; the three time effects are switched off just
    // below.
    v.inputGainOn = v.noiseGateOn = v.compressorOn = v.overdriveOn = v.amplifierOn = v.cabinetOn = v.eqOn = true;
    // The cabinet block is on but cabinetOnFullRig is off, so the two flags differ deliberately in
    // every ready-made preset.
    v.cabinetOnFullRig = false;
    v.delayOn = v.chorusOn = v.reverbOn = false;
    v.inputGainDb = 0.0;
    v.overdriveTone = 0.5;
    v.overdrivePresence = v.overdriveMidFocus = v.overdriveTight = v.overdriveMore = 0.0;
    v.overdriveBassDb = v.overdriveMidDb = v.overdriveTrebleDb = 0.0;
    v.ampPreampGainDb = 0.0;
    v.ampOutputLevel = 0.8;
    v.ampSagAmount = 0.35;
    v.ampBassDb = v.ampMidDb = v.ampTrebleDb = 0.0;
    v.eqLowDb = v.eqMidDb = v.eqHighDb = 0.0;
    // The time effects still get concrete settings although they are off, so switching one on, as
    // drivePreset does, uses these values.
    v.delayTimeMs = 350.0;
    v.delayFeedbackPercent = 35.0;
    v.delayMixPercent = 30.0;
    v.delayLevelDb = 0.0;
    v.delayFeedbackHighCutHz = 12000.0;
    v.delayFeedbackLowCutHz = 60.0;
    v.chorusRateHz = 0.8;
    v.chorusDepthPercent = 40.0;
    v.chorusMixPercent = 35.0;
    v.chorusLevelDb = 0.0;
    v.chorusStereoWidthPercent = 70.0;
    v.reverbDecayMs = 1800.0;
    v.reverbPreDelayMs = 15.0;
    v.reverbMixPercent = 30.0;
    v.reverbLevelDb = 0.0;
    v.reverbDampingPercent = 40.0;
    v.reverbHighCutHz = 8000.0;
    v.reverbLowCutHz = 150.0;
    v.chainOrder = kQuilloDefaultChainOrder;
    v.namModel = model;
    // The level reference follows the amplifier model, so each preset is level-referenced against
    // its own model.
    v.levelRefModel = model;
    return v;
}

// One row of the amplifier groups (1 to 3).
struct AmpRow {
    const char* name;
    M model;
    const char* cabinet;  // nullptr: none
    double levelDb;
    double gateThresholdDb, gateAttackMs, gateReleaseMs;
    double compThresholdDb, ratio, compAttackMs, compReleaseMs, makeupDb;
    double drive, driveLevel;
    double ampBassDb, ampMidDb, ampTrebleDb;
};

QuilloPresetValues ampPreset(const AmpRow& r)
{
    QuilloPresetValues v = common(r.name, r.model);
    // A row with a null cabinet leaves cabinetIrId at whatever QuilloPresetValues holds after
    // construction.
    if (r.cabinet) v.cabinetIrId = QString::fromUtf8(r.cabinet);
    v.presetLevelMatchingDb = r.levelDb;
    // Every amp-group preset uses the legacy drive model and an amp gain of 5, whatever its row
    // says.
    v.driveModel = D::legacy;
    v.ampGain = 5.0;
    v.noiseGateThresholdDb = r.gateThresholdDb;
    v.noiseGateAttackMs = r.gateAttackMs;
    v.noiseGateReleaseMs = r.gateReleaseMs;
    v.compressorThresholdDb = r.compThresholdDb;
    v.compressorRatio = r.ratio;
    v.compressorAttackMs = r.compAttackMs;
    v.compressorReleaseMs = r.compReleaseMs;
    v.compressorMakeupGainDb = r.makeupDb;
    v.overdriveDrive = r.drive;
    v.overdriveOutputLevel = r.driveLevel;
    v.ampBassDb = r.ampBassDb;
    v.ampMidDb = r.ampMidDb;
    v.ampTrebleDb = r.ampTrebleDb;
    return v;
}

// Group 1 shares the model, the level, the drive and the attack times.
AmpRow kRig(const char* name, double gateThr, double gateRel, double compThr, double ratio, double compRel,
            double makeup, double drive, double driveLevel)
{
    // Fixed for this group: model deluxe57Drive, no cabinet, level -2.5 dB, gate attack 1.5 ms,
    // compressor attack 7 ms and a flat amp EQ. For "QUILLO K1", for example, the gate is -55 dB
    // over 1.5/120 ms and the compressor is -26 dB at 2:1 over 7/120 ms with 0.5 dB makeup.
    return {name, M::deluxe57Drive, nullptr, -2.5, gateThr, 1.5, gateRel, compThr, ratio, 7.0, compRel, makeup,
            drive, driveLevel, 0.0, 0.0, 0.0};
}

// Group 2 shares the attack times.
AmpRow pro(const char* name, M model, const char* cabinet, double level, double gateThr, double gateRel,
           double compThr, double ratio, double compRel, double makeup, double drive, double driveLevel, double bass,
           double mid, double treble)
{
    // Only the gate attack (1.0 ms) and the compressor attack (6.0 ms) are fixed here; every other
    // field comes from the caller in AmpRow order.
    return {name, model, cabinet, level, gateThr, 1.0, gateRel, compThr, ratio, 6.0, compRel, makeup,
            drive, driveLevel, bass, mid, treble};
}

struct DriveRow {
    const char* name;
    D driveModel;
    double drive, presence, midFocus, tight, more;
};

QuilloPresetValues drivePreset(const DriveRow& r)
{
    // Drive-engine presets all share the lstm model, 0 dB level matching, amp gain 3 and one gate
    // and compressor setting, and they are the only group that switches delay, chorus and reverb
    // on.
    QuilloPresetValues v = common(r.name, M::lstm);
    v.presetLevelMatchingDb = 0.0;
    v.ampGain = 3.0;
    v.delayOn = v.chorusOn = v.reverbOn = true;
    v.noiseGateThresholdDb = -40.0;
    v.noiseGateAttackMs = 1.0;
    v.noiseGateReleaseMs = 80.0;
    v.compressorThresholdDb = -18.0;
    v.compressorRatio = 4.0;
    v.compressorAttackMs = 5.0;
    v.compressorReleaseMs = 100.0;
    v.compressorMakeupGainDb = 0.0;
    v.overdriveOutputLevel = 0.85;
    v.overdriveTone = 0.5;
    v.driveModel = r.driveModel;
    v.overdriveDrive = r.drive;
    v.overdrivePresence = r.presence;
    v.overdriveMidFocus = r.midFocus;
    v.overdriveTight = r.tight;
    v.overdriveMore = r.more;
    return v;
}

template <typename Row, typename Build>
std::vector<QuilloPresetValues> build(std::initializer_list<Row> rows, Build make)
{
    std::vector<QuilloPresetValues> presets;
    // Output order equals row order, and that order is the seeding order inside a group.
    for (const Row& row : rows) presets.push_back(make(row));
    return presets;
}

}  // namespace

const QStringList& QuilloReadyMadePresets::retiredNames()
{
    // A function-local static is built once on first use and then returned by reference on every
    // call.
    static const QStringList names{
        QStringLiteral("QUILLO K1 (Dorvel A)"),        QStringLiteral("QUILLO K2 (Dorvel B)"),
        QStringLiteral("QUILLO K3 (Dorvel C)"),        QStringLiteral("QUILLO K4 (Dorvel D)"),
        QStringLiteral("QUILLO K5 (Dorvel E)"),        QStringLiteral("QUILLO K6 (Dorvel F)"),
        QStringLiteral("QUILLO K7 (Dorvel G)"),        QStringLiteral("QUILLO PRO — AMERICAN CLEAN"),
        QStringLiteral("QUILLO PRO — AMERICAN CRUNCH"), QStringLiteral("QUILLO PRO — VOX AC30"),
        QStringLiteral("QUILLO PRO — BOUTIQUE LEAD"),  QStringLiteral("CLEAN PRO"),
        QStringLiteral("CRUNCH PRO"),                  QStringLiteral("BRITISH PRO"),
        QStringLiteral("AC30 PRO"),                    QStringLiteral("HIGH GAIN"),
        QStringLiteral("LEAD PRO"),
    };
    return names;
}

std::vector<QuilloReadyMadeGroup> QuilloReadyMadePresets::groups()
{
    std::vector<QuilloReadyMadeGroup> groups;
    // Groups are pushed in seeding order. A name written by an earlier group blocks the same name
    // in a later group, because seed() carries its name set across groups.
    groups.push_back({"QUILLO K-RIG: ",
                      build<AmpRow>({kRig("QUILLO K1", -55, 120, -26, 2.0, 120, 0.5, 2.2, 0.85),
                                     kRig("QUILLO K2", -55, 120, -26, 2.0, 120, 0.5, 1.3, 0.75),
                                     kRig("QUILLO K3", -50, 110, -24, 2.2, 110, 0.8, 2.6, 0.9),
                                     kRig("QUILLO K4", -48, 100, -23, 2.5, 105, 1.0, 3.4, 1.0),
                                     kRig("QUILLO K5", -45, 100, -22, 2.8, 100, 1.3, 4.2, 1.1),
                                     kRig("QUILLO K6", -42, 95, -21, 3.2, 95, 1.6, 5.2, 1.0),
                                     kRig("QUILLO K7", -40, 90, -20, 3.5, 90, 2.0, 6.2, 1.05)},
                                    ampPreset)});
    groups.push_back(
        {"QUILLO PRO AMP/CAB: ",
         build<AmpRow>(
             {pro("QUILLO PRO — AMERICAN CLEAN", M::deluxe57Clean, "quillo_gb_57_c", 10.3, -48, 70, -22, 2.5, 110,
                  0.8, 1.0, 0.72, 0, 0, 2.0),
              pro("QUILLO PRO — AMERICAN CRUNCH", M::deluxe57Drive, "quillo_gb_57_c", 6.9, -30, 90, -18, 3.0, 100,
                  1.0, 2.5, 0.78, 0.5, 0.8, 1.5),
              pro("QUILLO PRO — CLEAN CHIME", M::deluxe57Clean, "quillo_gb_57_a", 11.4, -45, 80, -20, 2.8, 100, 0.8,
                  1.5, 0.75, -0.3, 0.3, 2.2),
              pro("QUILLO PRO — BOUTIQUE LEAD", M::deluxe57Drive, "quillo_mesa_deep", 9.1, -35, 90, -19, 3.5, 150,
                  1.5, 4.5, 0.9, 0, 2.0, 1.0)},
             ampPreset)});
    // These rows are spelled out in full because their gate and compressor attack times differ row
    // by row. Fields follow AmpRow: name, model, cabinet, level, gate threshold/attack/release,
    // compressor threshold/ratio/attack/release, makeup, drive, drive level, bass, mid and treble;
    // "CLEAN PRO", for example, has a -50 dB gate with 1.5 ms attack and 70 ms release.
    groups.push_back(
        {"QUILLO FASE A: ",
         build<AmpRow>(
             {{"CLEAN PRO", M::deluxe57Clean, "quillo_gb_57_c", 10.3, -50, 1.5, 70, -24, 2.2, 8, 100, 0.5, 1.0, 0.72,
               0, 0.3, 1.5},
              {"CRUNCH PRO", M::deluxe57Drive, "quillo_gb_57_c", 7.0, -32, 1.0, 90, -20, 2.2, 8, 100, 0.8, 2.8, 0.78,
               0.3, 0.6, 1.2},
              {"BRITISH PRO", M::deluxe57Drive, nullptr, -1.2, -28, 1.0, 90, -18, 2.8, 6, 100, 1.0, 3.5, 0.8, 0.5,
               1.5, 1.0},
              {"CHIME PRO", M::deluxe57Clean, "quillo_gb_57_a", 11.2, -42, 1.0, 80, -21, 2.5, 6, 100, 0.6, 1.8, 0.75,
               -0.3, 0.5, 1.5},
              {"HIGH GAIN", M::deluxe57Drive, "quillo_mesa_tight", 10.9, -32, 0.5, 70, -17, 3.0, 5, 100, 1.0, 4.5,
               0.85, 0.5, 0.3, 1.3},
              {"LEAD PRO", M::deluxe57Drive, nullptr, -3.3, -30, 1.0, 110, -19, 3.0, 8, 160, 1.0, 4.0, 0.85, 0, 1.8,
               0.8}},
             ampPreset)});
    // Row fields are name, drive model, drive, presence, mid focus, tight and more; "TEST — TS
    // PRO", for example, is drive 6.0, presence 0.3, mid focus 0.5, tight 0.4 and more 0.
    groups.push_back({"QUILLO DRIVE ENGINE: ",
                      build<DriveRow>({{"TEST — TS PRO", D::tsPro, 6.0, 0.3, 0.5, 0.4, 0},
                                       {"TEST — SANTO", D::santo, 6.0, 0.4, 0.5, 0, 0},
                                       {"SANTO — TORVINA STYLE", D::santo, 10.0, 0.6, 0.45, 1.0, 0},
                                       {"TEST — SALKE", D::salke, 7.0, 0.4, 0, 0, 0.4},
                                       {"TEST — ICE", D::ice, 6.0, 0.3, 0.4, 0.4, 0},
                                       {"TEST — AC LEAD", D::acLead, 6.0, 0.3, 0.4, 0, 0},
                                       {"TEST — MODERN LEAD", D::modernLead, 8.0, 0.3, 0, 0.5, 0.3}},
                                      drivePreset)});
    return groups;
}

namespace {

// Deletes, once per installation, the presets that earlier seedings wrote.
// The mark lives in the preferences and in the vault: preferences lost and
// restored from the vault must not delete by name again (an edited "CLEAN PRO",
// the player's own "LEAD PRO").
void retireEarlierSeeds(QuilloUserPresetStore& store, PreferencesStore& preferences)
{
    const QString key = QString::fromLatin1(QuilloReadyMadePresets::kRetirementKey);
    if (preferences.getBool(key).value_or(false)) return;
    // A vault mark without a preference mark means the preferences were lost. Only the preference
    // mark is copied back, and nothing is deleted, so restored presets that reuse retired names
    // survive.
    if (QuilloPresetVault::hasMark(QuilloReadyMadePresets::kRetirementKey)) {
        preferences.setBool(key, true);
        return;
    }
    const QStringList& retired = QuilloReadyMadePresets::retiredNames();
    // Matching is by exact name, so any preset carrying a retired name is removed, whether an
    // earlier seeding wrote it or the user did.
    for (const QuilloUserPreset& preset : store.loadAll())
        if (retired.contains(preset.name)) store.remove(preset.id);
    // The preference mark is set only after the loop finishes. A throw from loadAll or remove
    // leaves it unset, so the retirement runs again at the next start.
    preferences.setBool(key, true);
    // The returned future is dropped, so the vault write is only queued and is not awaited here.
    QuilloPresetVault::saveMark(QuilloReadyMadePresets::kRetirementKey);
}

}  // namespace

void QuilloReadyMadePresets::printDebugLine(const QString& line) { qDebug().noquote() << line; }

void QuilloReadyMadePresets::seed(QuilloUserPresetStore& store, PreferencesStore& preferences,
                                  const std::function<void(const QString&)>& print)
{
    // Retirement runs first, so the names it deletes are absent from the name set built next and
    // can be seeded again by the groups.
    retireEarlierSeeds(store, preferences);
    // The stored list is read once (with thousands of presets each read is
    // costly); the names then follow what this seeding writes.
    QSet<QString> names;
    for (const QuilloUserPreset& preset : store.loadAll()) {
        // The K-rig test preset is deleted on every start and is never added to the set, so
        // nothing keeps it.
        if (preset.name == QLatin1String(kKRigTestName)) store.remove(preset.id);
        else names.insert(preset.name);
    }
    for (const QuilloReadyMadeGroup& group : groups()) {
        // The names as they were when the group began: exact text, case and spaces included.
        const QSet<QString> existing = names;
        for (const QuilloPresetValues& values : group.presets) {
            // Comparison is exact text, so a stored "clean pro" does not block "CLEAN PRO".
            if (existing.contains(values.id())) continue;
            // The preset's id is its name, so the save key and the later check use the same text.
            store.save(values.id(), values);
            names.insert(values.id());
            print(QString::fromUtf8(group.debugPrefix) + QStringLiteral("preset \"") + values.id() +
                  QStringLiteral("\" criado em MY PRESETS"));
        }
    }
}

void QuilloReadyMadePresets::start()
{
    // A zero-delay single shot with qApp as context runs on the application thread once control
    // returns to the event loop. The guarded wrapper carries the "QUILLO DEBUG:" prefix for any
    // failure.
    QTimer::singleShot(0, qApp, guarded("QUILLO DEBUG:", [] {
                           // A fresh store is made for each run, and seed() uses its default
                           // printDebugLine output.
                           QuilloUserPresetStore store;
                           seed(store, PreferencesStore::shared());
                       }));
}

}  // namespace quillo::app
