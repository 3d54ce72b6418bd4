// The player's edits of built-in cards: stored whole per bank and card,
// read back from the file by a new store, and an unreadable record neither
// gives edits nor gets overwritten.
#include "features/presets/card_edits.h"
#include "features/presets/factory_presets.h"
#include "shared/preferences_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

// The first store's scope ends before a second store reads the same path, so the checks cover what
// was written to the file.
TEST(CardEdits, AreKeptPerBankAndCardAndReadBackFromTheFile)
{
    QTemporaryDir home;
    const QString path = home.path() + "/preferences.json";
    QuilloPresetValues edited = quilloFactoryPresets()[2]->copy();
    edited.guitarModel = 3;
    edited.guitarVolume = 6.5;
    {
        PreferencesStore preferences(path);
        QuilloCardEditStore store(preferences);
        // Records are keyed by bank name and card index. Both banks use card 2, so the key must
        // include the bank.
        store.save(QStringLiteral("violao_bank1"), 2, edited);
        store.save(QStringLiteral("violao_bank2"), 2, *quilloFactoryPresets()[5]);
    }
    PreferencesStore reread(path);
    QuilloCardEditStore store(reread);
    const auto back = store.load(QStringLiteral("violao_bank1"), 2);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toJson(), edited.toJson());
    EXPECT_FALSE(store.load(QStringLiteral("violao_bank1"), 3).has_value());
    EXPECT_TRUE(store.load(QStringLiteral("violao_bank2"), 2).has_value());

    // Removing bank1's card 2 leaves bank2's card 2 readable.
    store.remove(QStringLiteral("violao_bank1"), 2);
    EXPECT_FALSE(store.load(QStringLiteral("violao_bank1"), 2).has_value());
    EXPECT_TRUE(store.load(QStringLiteral("violao_bank2"), 2).has_value()) << "the other bank's card stays";
}

TEST(CardEdits, AnUnreadableRecordGivesNothingAndIsNotOverwritten)
{
    QTemporaryDir home;
    PreferencesStore preferences(home.path() + "/preferences.json");
    // Unterminated JSON text is written directly under the store's key.
    const QString damaged = QStringLiteral("{\"violao_bank1#2\": [");
    preferences.setString(QString::fromLatin1(QuilloCardEditStore::kKey), damaged);
    QuilloCardEditStore store(preferences);
    EXPECT_FALSE(store.load(QStringLiteral("violao_bank1"), 2).has_value());
    // Saving over an unreadable record throws instead of replacing it, and the stored text stays
    // exactly as it was.
    EXPECT_ANY_THROW(store.save(QStringLiteral("violao_bank1"), 0, *quilloFactoryPresets()[0]));
    EXPECT_EQ(preferences.getString(QString::fromLatin1(QuilloCardEditStore::kKey)), damaged);
}

}  // namespace
