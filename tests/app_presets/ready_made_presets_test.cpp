/*
 * Checks the fixed table that QuilloReadyMadePresets::groups() returns. The first test pins four
 * things: the group count, each group's debug prefix, the order of all 24 preset ids across
 * groups, and the values every preset shares. In that test the fourth group alone has delay,
 * chorus and reverb on and an amp gain of 3 instead of 5. The second test reads chosen fields from
 * one preset of each group, so a shifted or misread column shows up. Both tests walk the groups in
 * order through two helpers: namesOf flattens the ids, and named finds one preset by id.
 */
#include "features/presets/ready_made_presets.h"

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

// Keeps table order across group boundaries, so the comparison below checks both which ids exist
// and their order.
QStringList namesOf(const std::vector<QuilloReadyMadeGroup>& groups)
{
    QStringList names;
    for (const auto& g : groups)
        for (const auto& p : g.presets) names << p.id();
    return names;
}

// Returns a reference into `groups`, so the caller's vector must outlive it. The id must match
// exactly, case included, and the first match wins.
const QuilloPresetValues& named(const std::vector<QuilloReadyMadeGroup>& groups, const char* name)
{
    for (const auto& g : groups)
        for (const auto& p : g.presets)
            if (p.id() == QString::fromUtf8(name)) return p;
    // With no reference to return, throwing lets gtest fail the test with the missing name as its
    // message.
    throw std::runtime_error(name);
}

TEST(ReadyMadePresets, TwentyFourPresetsInFourGroupsInTableOrder)
{
    // Held by value here because named() hands out references into this vector.
    const auto groups = QuilloReadyMadePresets::groups();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_STREQ(groups[0].debugPrefix, "QUILLO K-RIG: ");
    EXPECT_STREQ(groups[1].debugPrefix, "QUILLO PRO AMP/CAB: ");
    EXPECT_STREQ(groups[2].debugPrefix, "QUILLO FASE A: ");
    EXPECT_STREQ(groups[3].debugPrefix, "QUILLO DRIVE ENGINE: ");
    EXPECT_EQ(namesOf(groups),
              (QStringList{"QUILLO K1", "QUILLO K2", "QUILLO K3", "QUILLO K4", "QUILLO K5", "QUILLO K6", "QUILLO K7",
                           "QUILLO PRO — AMERICAN CLEAN", "QUILLO PRO — AMERICAN CRUNCH", "QUILLO PRO — CLEAN CHIME",
                           "QUILLO PRO — BOUTIQUE LEAD", "CLEAN PRO", "CRUNCH PRO", "BRITISH PRO", "CHIME PRO",
                           "HIGH GAIN", "LEAD PRO", "TEST — TS PRO", "TEST — SANTO", "SANTO — TORVINA STYLE",
                           "TEST — SALKE", "TEST — ICE", "TEST — AC LEAD", "TEST — MODERN LEAD"}));
    // Only the count of retired names is pinned here; the seeding tests exercise their removal.
    EXPECT_EQ(QuilloReadyMadePresets::retiredNames().size(), 17);

    for (const auto& g : groups) {
        // Compared by address, so only the element at index 3 counts as the drive-engine group,
        // whatever its prefix says.
        const bool driveEngine = &g == &groups[3];
        for (const auto& p : g.presets) {
            // Tags every failure below with the preset id, so a wrong value names its row.
            SCOPED_TRACE(p.id().toStdString());
            EXPECT_TRUE(p.inputGainOn && p.noiseGateOn && p.compressorOn && p.overdriveOn && p.amplifierOn &&
                        p.cabinetOn && p.eqOn);
            EXPECT_FALSE(p.cabinetOnFullRig);
            EXPECT_EQ(p.delayOn, driveEngine);
            EXPECT_EQ(p.chorusOn, driveEngine);
            EXPECT_EQ(p.reverbOn, driveEngine);
            // Exact double equality holds because each value is a literal carried through
            // unchanged.
            EXPECT_EQ(p.ampGain, driveEngine ? 3.0 : 5.0);
            EXPECT_EQ(p.levelRefModel, p.namModel);
            EXPECT_EQ(p.chainOrder, kQuilloDefaultChainOrder);
            // All of these optional members must be empty.
            EXPECT_FALSE(p.namUserId || p.morphJson || p.rack80Json || p.wahJson || p.expressionJson ||
                         p.phaserJson || p.violaoJson || p.guitarModel);
            // The shared block values.
            EXPECT_EQ(p.ampOutputLevel, 0.8);
            EXPECT_EQ(p.ampSagAmount, 0.35);
            EXPECT_EQ(p.delayTimeMs, 350.0);
            EXPECT_EQ(p.chorusStereoWidthPercent, 70.0);
            EXPECT_EQ(p.reverbLowCutHz, 150.0);
        }
    }
}

TEST(ReadyMadePresets, OneRowOfEachTableReadsAsWritten)
{
    const auto groups = QuilloReadyMadePresets::groups();

    const QuilloPresetValues& k5 = named(groups, "QUILLO K5");
    EXPECT_EQ(k5.namModel, QuilloNamModelId::deluxe57Drive);
    EXPECT_EQ(k5.presetLevelMatchingDb, -2.5);
    EXPECT_EQ(k5.driveModel, QuilloDriveModelId::legacy);
    // K5 carries no cabinet IR, while the PRO row below does; the cabinet column is not uniform.
    EXPECT_FALSE(k5.cabinetIrId);
    EXPECT_EQ(k5.noiseGateThresholdDb, -45.0);
    EXPECT_EQ(k5.noiseGateAttackMs, 1.5);
    EXPECT_EQ(k5.noiseGateReleaseMs, 100.0);
    EXPECT_EQ(k5.compressorThresholdDb, -22.0);
    EXPECT_EQ(k5.compressorRatio, 2.8);
    EXPECT_EQ(k5.compressorAttackMs, 7.0);
    EXPECT_EQ(k5.compressorReleaseMs, 100.0);
    EXPECT_EQ(k5.compressorMakeupGainDb, 1.3);
    EXPECT_EQ(k5.overdriveDrive, 4.2);
    EXPECT_EQ(k5.overdriveOutputLevel, 1.1);

    const QuilloPresetValues& chime = named(groups, "QUILLO PRO — CLEAN CHIME");
    EXPECT_EQ(chime.namModel, QuilloNamModelId::deluxe57Clean);
    EXPECT_EQ(chime.cabinetIrId, QStringLiteral("quillo_gb_57_a"));
    EXPECT_EQ(chime.presetLevelMatchingDb, 11.4);
    EXPECT_EQ(chime.noiseGateAttackMs, 1.0);
    EXPECT_EQ(chime.noiseGateReleaseMs, 80.0);
    EXPECT_EQ(chime.compressorAttackMs, 6.0);
    EXPECT_EQ(chime.compressorMakeupGainDb, 0.8);
    EXPECT_EQ(chime.overdriveOutputLevel, 0.75);
    EXPECT_EQ(chime.ampBassDb, -0.3);
    EXPECT_EQ(chime.ampMidDb, 0.3);
    EXPECT_EQ(chime.ampTrebleDb, 2.2);

    const QuilloPresetValues& high = named(groups, "HIGH GAIN");
    EXPECT_EQ(high.cabinetIrId, QStringLiteral("quillo_mesa_tight"));
    EXPECT_EQ(high.presetLevelMatchingDb, 10.9);
    EXPECT_EQ(high.noiseGateAttackMs, 0.5);
    EXPECT_EQ(high.compressorAttackMs, 5.0);
    EXPECT_EQ(high.compressorRatio, 3.0);
    EXPECT_EQ(high.ampTrebleDb, 1.3);
    // These two rows share HIGH GAIN's group yet have no cabinet IR, unlike HIGH GAIN.
    EXPECT_FALSE(named(groups, "BRITISH PRO").cabinetIrId);
    EXPECT_FALSE(named(groups, "LEAD PRO").cabinetIrId);
    EXPECT_EQ(named(groups, "LEAD PRO").compressorReleaseMs, 160.0);

    const QuilloPresetValues& torvina = named(groups, "SANTO — TORVINA STYLE");
    EXPECT_EQ(torvina.namModel, QuilloNamModelId::lstm);
    EXPECT_EQ(torvina.presetLevelMatchingDb, 0.0);
    EXPECT_EQ(torvina.driveModel, QuilloDriveModelId::santo);
    EXPECT_EQ(torvina.overdriveDrive, 10.0);
    EXPECT_EQ(torvina.overdrivePresence, 0.6);
    EXPECT_EQ(torvina.overdriveMidFocus, 0.45);
    EXPECT_EQ(torvina.overdriveTight, 1.0);
    EXPECT_EQ(torvina.overdriveMore, 0.0);
    EXPECT_EQ(torvina.overdriveOutputLevel, 0.85);
    EXPECT_EQ(torvina.noiseGateThresholdDb, -40.0);
    EXPECT_EQ(torvina.compressorRatio, 4.0);
    EXPECT_EQ(named(groups, "TEST — MODERN LEAD").driveModel, QuilloDriveModelId::modernLead);
    EXPECT_EQ(named(groups, "TEST — SALKE").overdriveMore, 0.4);
}

}  // namespace
