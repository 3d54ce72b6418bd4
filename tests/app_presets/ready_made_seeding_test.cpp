// The ready-made presets written into a real user preset store kept in a
// temporary folder (preferences and vault both).
#include "live_test_support.h"

#include "features/presets/preset_stores.h"
#include "features/presets/preset_vault.h"
#include "features/presets/ready_made_presets.h"
#include "shared/preferences_store.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

#include <memory>

using namespace quillo::app;

namespace {

// Each test gets a fresh ScopedHome holding prefs.json. The store reads and writes through
// `preferences`, so it is declared after it and destroyed before it.
class ReadyMadeSeedingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        preferences = std::make_unique<PreferencesStore>(home.path() + QStringLiteral("/prefs.json"));
        store = std::make_unique<QuilloUserPresetStore>(*preferences);
    }
    // Waits for queued vault writes so none is still running when the fixture and its temporary
    // home go away.
    void TearDown() override { QuilloPresetVault::waitForIdle(); }

    QStringList seed()
    {
        QStringList lines;
        // Each line the seeding reports is collected, one per preset it creates.
        QuilloReadyMadePresets::seed(*store, *preferences, [&](const QString& line) { lines << line; });
        return lines;
    }
    QStringList names() const
    {
        QStringList list;
        for (const auto& p : store->loadAll()) list << p.name;
        return list;
    }
    // The returned pointer points into a static list that the next call overwrites, so it is valid
    // only until find() runs again.
    const QuilloUserPreset* find(const QString& name) const
    {
        static QList<QuilloUserPreset> all;
        all = store->loadAll();
        for (const auto& p : all)
            if (p.name == name) return &p;
        return nullptr;
    }
    // A preset of the user's own under `name`.
    void own(const QString& name, double ampGain = 9.0)
    {
        // Saved with no id, so the store assigns one; the default amp gain of 9 differs from the
        // table's 5, which makes a table rewrite visible.
        QuilloPresetValues values(name);
        values.ampGain = ampGain;
        store->save(name, values);
    }
    bool retired() const
    {
        // A missing flag reads as false, as on a fresh store.
        return preferences->getBool(QString::fromLatin1(QuilloReadyMadePresets::kRetirementKey)).value_or(false);
    }

    quillo::test::ScopedHome home;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<QuilloUserPresetStore> store;
};

QStringList readyMadeNames()
{
    QStringList list;
    for (const auto& g : QuilloReadyMadePresets::groups())
        for (const auto& p : g.presets) list << p.id();
    return list;
}

TEST_F(ReadyMadeSeedingTest, AFreshStoreGetsTheTwentyFourInOrderOnceAndTheFlag)
{
    const QStringList lines = seed();
    EXPECT_EQ(names(), readyMadeNames());
    EXPECT_TRUE(retired());
    // The line indices follow the group sizes: K-RIG holds 7 presets, so index 7 is the first PRO
    // row, and PRO holds 4, so index 11 is the first FASE A row.
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines.first(), QStringLiteral("QUILLO K-RIG: preset \"QUILLO K1\" criado em MY PRESETS"));
    EXPECT_EQ(lines[7], QStringLiteral("QUILLO PRO AMP/CAB: preset \"QUILLO PRO — AMERICAN CLEAN\" criado em MY PRESETS"));
    EXPECT_EQ(lines[11], QStringLiteral("QUILLO FASE A: preset \"CLEAN PRO\" criado em MY PRESETS"));
    EXPECT_EQ(lines.last(), QStringLiteral("QUILLO DRIVE ENGINE: preset \"TEST — MODERN LEAD\" criado em MY PRESETS"));

    // Stored as built: the values read back equal the table's, ids are fresh, no cabinet of the user's.
    const auto stored = store->loadAll();
    const auto groups = QuilloReadyMadePresets::groups();
    // Index 13 is BRITISH PRO: 11 is CLEAN PRO, 12 CRUNCH PRO, 13 BRITISH PRO, which is
    // groups[2].presets[2].
    EXPECT_EQ(stored[13].values, groups[2].presets[2]);  // BRITISH PRO
    EXPECT_EQ(stored[13].values.toJson(), groups[2].presets[2].toJson());
    EXPECT_FALSE(stored[13].cabinetIrId);
    EXPECT_GE(stored[0].id.size(), 16);

    const auto before = store->loadAll();
    EXPECT_TRUE(seed().isEmpty());  // the next start writes nothing
    const auto after = store->loadAll();
    ASSERT_EQ(after.size(), before.size());
    // The ids are unchanged, so the second run neither removed nor rewrote any preset.
    for (qsizetype i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].id, before[i].id);
}

TEST_F(ReadyMadeSeedingTest, TheRetirementRunsOnceAndRewritesOnlyTheNamesStillSeeded)
{
    own(QStringLiteral("LEAD PRO"));
    own(QStringLiteral("QUILLO K1 (Dorvel A)"));
    own(QStringLiteral("QUILLO PRO — VOX AC30"));
    own(QStringLiteral("Meu timbre"));
    own(QStringLiteral("QUILLO K-RIG TEST V1"));
    // No flag is set yet, so the retirement runs. The old-style names and "LEAD PRO" go, and only
    // "Meu timbre" stays ahead of the 24.
    seed();
    QStringList expected{QStringLiteral("Meu timbre")};
    expected += readyMadeNames();
    EXPECT_EQ(names(), expected);
    ASSERT_NE(find(QStringLiteral("LEAD PRO")), nullptr);
    EXPECT_EQ(find(QStringLiteral("LEAD PRO"))->values.ampGain, 5.0);  // the table's, not the user's 9
    EXPECT_EQ(find(QStringLiteral("LEAD PRO"))->values.compressorReleaseMs, 160.0);

    // With the flag set, a preset named like a retired one is the user's and stays;
    // the K-rig test preset still goes at every start.
    own(QStringLiteral("QUILLO K2 (Dorvel B)"));
    // Saved twice to give two entries with one name; the check below requires both to be gone.
    own(QStringLiteral("QUILLO K-RIG TEST V1"));
    own(QStringLiteral("QUILLO K-RIG TEST V1"));
    EXPECT_TRUE(seed().isEmpty());
    EXPECT_TRUE(names().contains(QStringLiteral("QUILLO K2 (Dorvel B)")));
    EXPECT_FALSE(names().contains(QStringLiteral("QUILLO K-RIG TEST V1")));
}

TEST_F(ReadyMadeSeedingTest, AnEditedPresetIsKeptADeletedOneComesBackACaseVariantBlocksNothing)
{
    // The flag is set beforehand, so this run only adds missing names and retires nothing.
    preferences->setBool(QString::fromLatin1(QuilloReadyMadePresets::kRetirementKey), true);
    own(QStringLiteral("CHIME PRO"), 7.5);
    own(QStringLiteral("clean pro"));
    const QStringList lines = seed();
    // 23 lines because "CHIME PRO" already exists; the lowercase "clean pro" does not block "CLEAN
    // PRO", so names match case-sensitively.
    EXPECT_EQ(lines.size(), 23);
    EXPECT_EQ(find(QStringLiteral("CHIME PRO"))->values.ampGain, 7.5);
    EXPECT_TRUE(names().contains(QStringLiteral("CLEAN PRO")));
    EXPECT_TRUE(names().contains(QStringLiteral("clean pro")));

    store->remove(find(QStringLiteral("CHIME PRO"))->id);
    EXPECT_EQ(seed(), QStringList{QStringLiteral("QUILLO FASE A: preset \"CHIME PRO\" criado em MY PRESETS")});
    EXPECT_EQ(find(QStringLiteral("CHIME PRO"))->values.ampGain, 5.0);
    // A re-created preset goes to the end of the list, not back to its table position.
    EXPECT_EQ(names().last(), QStringLiteral("CHIME PRO"));
}

TEST_F(ReadyMadeSeedingTest, AStoredListThatCannotBeReadStopsTheSeedingAndChangesNothing)
{
    // An array that is never closed, so the stored list cannot be parsed.
    preferences->setString(QString::fromLatin1(kQuilloUserPresetsKey), QStringLiteral("[{\"id\": 5}"));
    EXPECT_ANY_THROW(seed());
    EXPECT_FALSE(retired());  // the retirement runs again next time
    EXPECT_EQ(preferences->getString(QString::fromLatin1(kQuilloUserPresetsKey)), QStringLiteral("[{\"id\": 5}"));
}

TEST_F(ReadyMadeSeedingTest, PresetsSavedWhileTheSeedingRunsAreAllKept)
{
    // The block editor saving on another thread while the seeding writes.
    auto saving = QtConcurrent::run([this] {
        // A second store over the same preferences, saving from another thread.
        QuilloUserPresetStore editor(*preferences);
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("Salvo %1").arg(i);
            editor.save(name, QuilloPresetValues(name));
        }
    });
    seed();
    saving.waitForFinished();
    const QStringList all = names();
    // 24 ready-made presets plus 20 saved concurrently: no write may drop another's entries.
    EXPECT_EQ(all.size(), 44);
    for (const QString& name : readyMadeNames()) EXPECT_TRUE(all.contains(name)) << name.toStdString();
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(all.contains(QStringLiteral("Salvo %1").arg(i)));
}

}  // namespace
