// The profile's own data: the name, the photo copy and the favourites in the
// preferences, the notifiers' first states, the user presets newest first, the
// date texts, the show order and the ISO text of the backup times.
#include "profile_test_support.h"

#include "features/profile/application/state/profile_notifiers.h"
#include "features/profile/domain/quillo_profile_format.h"
#include "features/profile/infrastructure/quillo_favorite_preset_store.h"
#include "features/profile/infrastructure/quillo_musician_profile_store.h"

#include <QImage>

namespace quillo::app {
namespace {

using test::ScopedHome;

// A throwaway home holds the preferences file and the photo folder, and members initialise in
// declaration order, so `home` exists before the paths built from it. The profile store reads the
// clock through a lambda over `this`, so the rig is used in place and never copied.
struct StoreRig {
    ScopedHome home;
    PreferencesStore preferences{home.path() + QStringLiteral("/preferences.json")};
    // The photo copy is stamped with these milliseconds, which is where the expected name
    // avatar_1765650000123 comes from.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1765650000123);
    QString photoFolder = home.path() + QStringLiteral("/support/quillo_profile_photo");
    // The lambda reads `rig.now` on every call, so a test that moves `now` changes the stamp of
    // the next copy.
    QuilloMusicianProfileStore profile{preferences, photoFolder, [this] { return now; }};
};

// saveName trims both ends. A name that is blank once trimmed removes the key, and loadName then
// falls back to the default.
TEST(ProfileStores, NameIsStoredTrimmedAndBlankBringsTheDefaultBack)
{
    StoreRig rig;
    // With no key stored yet, loadName returns the default.
    EXPECT_EQ(rig.profile.loadName(), QStringLiteral("Guitarrista"));
    // Each case gives the typed text, what the key holds afterwards (nullopt means the key is
    // absent), and what loadName returns. The third case shows that only the ends are trimmed: the
    // inner tab stays and the trailing newline goes.
    const struct {
        QString typed;
        std::optional<QString> stored;
        QString shown;
    } cases[] = {
        {QStringLiteral(" ana "), QStringLiteral("ana"), QStringLiteral("ana")},
        {QStringLiteral("   "), std::nullopt, QStringLiteral("Guitarrista")},
        {QStringLiteral("Zé\tdo Violão\n"), QStringLiteral("Zé\tdo Violão"), QStringLiteral("Zé\tdo Violão")},
    };
    // All cases share one rig in order, so the blank case proves that the earlier "ana" is
    // removed, not just left unread.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        rig.profile.saveName(c.typed);
        EXPECT_EQ(rig.preferences.getString(QuilloMusicianProfileStore::kNameKey), c.stored);
        EXPECT_EQ(rig.profile.loadName(), c.shown);
    }
    // An int under the name key makes loadName throw instead of returning the default.
    rig.preferences.setInt(QuilloMusicianProfileStore::kNameKey, 7);
    EXPECT_THROW(rig.profile.loadName(), std::exception) << "a name of another type fails the load";
}

// savePhoto copies the picked file into the photo folder as avatar_<clock
// milliseconds><lower-cased extension> and stores that path. The next save deletes the previous
// copy.
TEST(ProfileStores, PhotoIsCopiedUnderItsStampAndTheOldCopyGoes)
{
    StoreRig rig;
    // The picked file has an upper-case ".JPG" extension, but the expected copy ends in ".jpg".
    const QString picked = rig.home.path() + QStringLiteral("/Fotos/Eu.JPG");
    QDir().mkpath(QFileInfo(picked).path());
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(0xFF6A2B));
    ASSERT_TRUE(image.save(picked, "JPG"));
    // The source bytes are kept so the copy and the untouched source can both be compared byte for
    // byte.
    const QByteArray original = test::readAll(picked);

    const QString first = rig.profile.savePhoto(picked);
    EXPECT_EQ(first, rig.photoFolder + QStringLiteral("/avatar_1765650000123.jpg"));
    EXPECT_EQ(test::readAll(first), original);
    EXPECT_EQ(test::readAll(picked), original) << "the picked file stays where it was";
    EXPECT_EQ(rig.profile.loadPhotoPath(), first);

    // Moving the clock on by 1000 ms gives the stamp 1765650001123, so the second copy cannot
    // reuse the first name.
    rig.now = rig.now.addMSecs(1000);
    // A source with no extension gives a copy whose name has no extension.
    const QString noExtension = rig.home.path() + QStringLiteral("/Fotos/logo");
    QFile::copy(picked, noExtension);
    const QString second = rig.profile.savePhoto(noExtension);
    EXPECT_EQ(second, rig.photoFolder + QStringLiteral("/avatar_1765650001123"));
    EXPECT_FALSE(QFile::exists(first)) << "a second photo deletes the first copy";
    // Hidden files are listed too, so the folder must hold exactly the one current copy and
    // nothing else.
    EXPECT_EQ(QDir(rig.photoFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("avatar_1765650001123")});

    // A copy that fails leaves the photo and the key as they were.
    EXPECT_THROW(rig.profile.savePhoto(rig.home.path() + QStringLiteral("/Fotos/missing.png")), std::exception);
    // After the failed copy, the stored path is still the second photo.
    EXPECT_EQ(rig.profile.loadPhotoPath(), second);

    // Deleted while the program was closed: reads as none, the key stays.
    QFile::remove(second);
    // loadPhotoPath checks that the file exists. A missing file reads as no photo while the stored
    // key is left in place.
    EXPECT_EQ(rig.profile.loadPhotoPath(), std::nullopt);
    EXPECT_EQ(rig.preferences.getString(QuilloMusicianProfileStore::kPhotoPathKey), second);
    // removePhoto clears the key even though the file is already gone.
    rig.profile.removePhoto();
    EXPECT_FALSE(rig.preferences.contains(QuilloMusicianProfileStore::kPhotoPathKey));
}

// toggle adds an absent id at the end and returns true, or removes a present one and returns
// false. The key holds the list as compact JSON.
TEST(ProfileStores, FavouritesKeepTheOrderOfAddingAndAnEmptyArray)
{
    StoreRig rig;
    // The favourite store writes to the same preferences the test reads back.
    QuilloFavoritePresetStore favourites(rig.preferences);
    // Re-adding an id appends it at the end rather than restoring its old place. Removing the last
    // id leaves "[]" under the key rather than deleting it.
    const struct {
        const char* id;
        bool added;
        const char* stored;
    } steps[] = {
        {"factory_1", true, R"(["factory_1"])"},
        {"1765650000123456", true, R"(["factory_1","1765650000123456"])"},
        {"factory_3", true, R"(["factory_1","1765650000123456","factory_3"])"},
        {"1765650000123456", false, R"(["factory_1","factory_3"])"},
        {"1765650000123456", true, R"(["factory_1","factory_3","1765650000123456"])"},
        {"factory_1", false, R"(["factory_3","1765650000123456"])"},
        {"factory_3", false, R"(["1765650000123456"])"},
        {"1765650000123456", false, R"([])"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.id);
        EXPECT_EQ(favourites.toggle(QString::fromLatin1(s.id)), s.added);
        EXPECT_EQ(rig.preferences.getString(QuilloFavoritePresetStore::kKey), QString::fromLatin1(s.stored));
    }
    // The stored "[]" loads as an empty list.
    EXPECT_TRUE(favourites.loadAll().isEmpty());
    // A non-string element makes the stored list unreadable. Both loadAll and toggle throw, and
    // toggle writes nothing.
    rig.preferences.setString(QuilloFavoritePresetStore::kKey, QStringLiteral(R"(["a",3])"));
    EXPECT_THROW(favourites.loadAll(), std::exception);
    EXPECT_THROW(favourites.toggle(QStringLiteral("a")), std::exception);
    EXPECT_EQ(rig.preferences.getString(QuilloFavoritePresetStore::kKey), QStringLiteral(R"(["a",3])"))
        << "an unreadable list is not overwritten";
}

// The notifiers start from the default name and no favourites, then take the stored values once
// their reads finish on the event loop. A failed read keeps the first state.
TEST(ProfileStores, NotifiersShowTheirFirstStateThenTheStoredOneOrKeepItOnFailure)
{
    StoreRig rig;
    // The name and two favourites are stored before any notifier exists.
    rig.profile.saveName(QStringLiteral("Ana"));
    rig.preferences.setString(QuilloFavoritePresetStore::kKey, QStringLiteral(R"(["x","y"])"));
    auto store = std::make_shared<QuilloMusicianProfileStore>(rig.preferences, rig.photoFolder);
    QuilloMusicianNameNotifier name(store);
    QuilloFavoritesNotifier favourites(std::make_shared<QuilloFavoritePresetStore>(rig.preferences));
    // Right after construction, the stored values have not been read yet.
    EXPECT_EQ(name.name(), QStringLiteral("Guitarrista")) << "before the read";
    EXPECT_TRUE(favourites.ids().isEmpty());
    // waitFor pumps the event loop for up to 30 s until both reads have landed.
    ASSERT_TRUE(test::waitFor([&] { return name.name() == QStringLiteral("Ana") && favourites.ids().size() == 2; }));
    // A blank name shows the default at once, without waiting for the loop.
    name.setName(QStringLiteral("   "));
    EXPECT_EQ(name.name(), QStringLiteral("Guitarrista"));
    // Removing "x" and adding it again puts it after "y".
    favourites.toggle(QStringLiteral("x"));
    EXPECT_EQ(favourites.ids(), QStringList{QStringLiteral("y")});
    favourites.toggle(QStringLiteral("x"));
    EXPECT_EQ(favourites.ids(), (QStringList{QStringLiteral("y"), QStringLiteral("x")}));

    // Corrupt values go under both keys: an int for the name and a bool for the photo path. New
    // notifiers are made over the same store.
    rig.preferences.setInt(QuilloMusicianProfileStore::kNameKey, 3);
    rig.preferences.setBool(QuilloMusicianProfileStore::kPhotoPathKey, true);
    QuilloMusicianNameNotifier broken(store);
    QuilloMusicianPhotoNotifier photo(store);
    // Two turns of the loop let the failing reads finish. The notifiers must still show their
    // first states.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(broken.name(), QStringLiteral("Guitarrista"));
    EXPECT_EQ(photo.path(), std::nullopt);
}

// Ids are compared as numbers, largest first: "100" sorts above "20" although it is smaller as
// text. The non-numeric "abc" goes last.
TEST(ProfileStores, UserPresetsSortNewestFirstByTheirNumericId)
{
    QList<QuilloUserPreset> presets;
    // Only the id matters for the order, so the other fields are left empty.
    for (const char* id : {"20", "abc", "100", "1765650000123456"}) presets.push_back({QString::fromLatin1(id), QString(), QuilloPresetValues(QString()), std::nullopt});
    QStringList order;
    for (const QuilloUserPreset& p : sortUserPresetsNewestFirst(presets)) order << p.id;
    EXPECT_EQ(order, (QStringList{"1765650000123456", "100", "20", "abc"}));
}

TEST(ProfileFormat, DatesAndTimesOfDay)
{
    // `now` is fixed, so "today" here means the calendar day of `now`.
    const QDateTime now(QDate(2026, 12, 13), QTime(21, 4));
    const QString today = QStringLiteral("Hoje");
    // A time on the same day as `now` shows "<today text> • HH:mm" with the seconds dropped
    // (09:05:59 gives 09:05). Any other day shows dd/MM/yyyy, including the day before at 23:59
    // and the same day and month a year earlier. A three-digit year is printed without padding, as
    // 987.
    const struct {
        QDateTime time;
        QString text;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 13), QTime(0, 7)), QStringLiteral("Hoje • 00:07")},
        {QDateTime(QDate(2026, 12, 13), QTime(9, 5, 59)), QStringLiteral("Hoje • 09:05")},
        {QDateTime(QDate(2026, 12, 12), QTime(23, 59)), QStringLiteral("12/12/2026")},
        {QDateTime(QDate(2025, 12, 13), QTime(21, 4)), QStringLiteral("13/12/2025")},
        {QDateTime(QDate(987, 3, 5), QTime(12, 0)), QStringLiteral("05/03/987")},
    };
    for (const auto& c : cases) EXPECT_EQ(formatQuilloDateTime(c.time, today, now), c.text);
    EXPECT_EQ(formatQuilloDate(QDateTime(QDate(987, 3, 5), QTime(12, 0))), QStringLiteral("05/03/987"));
    // The word for "today" comes from the caller, so a different locale text shows up unchanged
    // before the time.
    EXPECT_EQ(formatQuilloDateTime(QDateTime(QDate(2026, 12, 13), QTime(0, 7)), QStringLiteral("Today"), now),
              QStringLiteral("Today • 00:07"));
}

TEST(ProfileFormat, ShowsByUpcomingDateThenTheUnscheduledInTheirOrder)
{
    // Every show gets id 0 and the same creation time. Only the optional date, set at 20:00,
    // differs.
    auto show = [](const char* name, std::optional<QDate> date) {
        return Show{0, QString::fromLatin1(name), QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                    date ? std::optional<QDateTime>(QDateTime(*date, QTime(20, 0))) : std::nullopt};
    };
    QStringList order;
    for (const Show& s : sortShowsByUpcoming({show("A", std::nullopt), show("B", QDate(2026, 12, 20)),
                                              show("C", QDate(2026, 12, 15)), show("D", std::nullopt)}))
        order << s.name;
    // Dated shows come first, earliest date first (C before B). Undated shows follow in their
    // input order (A, then D).
    EXPECT_EQ(order, (QStringList{"C", "B", "A", "D"}));
}

TEST(ProfileFormat, IsoTextIsLocalWithMillisecondsAndReadsWhatOthersWrote)
{
    const QDateTime local(QDate(2026, 12, 13), QTime(21, 4, 5, 123));
    // quilloIsoText writes local time with no offset and always three millisecond digits, so a
    // whole second ends in ".000".
    EXPECT_EQ(quilloIsoText(local), QStringLiteral("2026-12-13T21:04:05.123"));
    EXPECT_EQ(quilloIsoText(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))), QStringLiteral("2026-01-02T03:04:05.000"));
    // Parsing truncates extra fraction digits to milliseconds and accepts a missing fraction. It
    // converts "Z" and numeric offsets to the same instant. An impossible month, a word or empty
    // text gives nullopt.
    const struct {
        const char* text;
        std::optional<QDateTime> time;
    } cases[] = {
        {"2026-12-13T21:04:05.123", local},
        {"2026-12-13T21:04:05.123456", local},
        {"2026-12-13T21:04:05", QDateTime(QDate(2026, 12, 13), QTime(21, 4, 5))},
        {"2026-12-14T00:04:05.123Z", local},        // São Paulo is UTC-3 in December
        {"2026-12-13T22:04:05.123-02:00", local},
        {"yesterday", std::nullopt},
        {"2026-13-01T00:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseQuilloIsoText(QString::fromLatin1(c.text));
        // ASSERT stops the case on a mismatch, so `c.time` is only dereferenced when both sides
        // hold a value.
        ASSERT_EQ(parsed.has_value(), c.time.has_value());
        if (parsed) {
            // Instants are compared as epoch milliseconds, so texts that carried an offset match
            // the local expectation.
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.time->toMSecsSinceEpoch());
        }
    }
}

}  // namespace
}  // namespace quillo::app
