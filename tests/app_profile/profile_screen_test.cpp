// The Perfil tab over its own preferences, song library and the recording
// stand-in engine: the avatar's initial, the photo options, the setup card's
// device names, the status pill, the links (dimmed ones inert), and the whole
// page with a photo and five shows, in Portuguese and in English.
#include "fake_engine_fixture.h"
#include "profile_test_support.h"

#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/profile/application/state/profile_providers.h"
#include "features/profile/presentation/profile_screen.h"
#include "features/profile/presentation/profile_tones.h"
#include "features/rig/audio_device_manager.h"
#include "l10n/quillo_locale_notifier.h"
#include "qt/screen_grab.h"
#include "shared/asset_bundle.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace quillo::app {
namespace {

using test::await;

// Checks the pure helpers first. The initial trims surrounding spaces and upper-cases the first
// letter, accented ones included, and falls back to "?" for a blank name. The photo options list
// gains "Remover foto" only when passed true.
TEST(ProfileScreenParts, InitialsPhotoOptionsAndDeviceNames)
{
    const std::pair<const char*, const char*> initials[] = {{" ana ", "A"}, {"   ", "?"}, {"Guitarrista", "G"}, {"élio", "É"}};
    for (const auto& [name, initial] : initials) EXPECT_EQ(profileInitial(QString::fromUtf8(name)), QString::fromUtf8(initial)) << name;
    EXPECT_EQ(profilePhotoOptions(false), QStringList{"Escolher foto ou logo"});
    EXPECT_EQ(profilePhotoOptions(true), (QStringList{"Escolher foto ou logo", "Remover foto"}));

    test::ScopedHome home;
    PreferencesStore preferences(home.path() + QStringLiteral("/preferences.json"));
    // The scripted fake engine lists the same single USB entry for capture and render, in
    // tab-separated form, so each saved id below resolves, or fails to resolve, against both lists
    // alike.
    test::FakeEngineLibrary fake;
    fake.script("capture_devices", "hw:CARD=USB,DEV=0\tInterface USB\t0\n");
    fake.script("render_devices", "hw:CARD=USB,DEV=0\tInterface USB\t0\n");
    auto bridge = fake.bridge();
    QuilloAudioDeviceManager devices(preferences);
    // With this fake, only an id the bridge actually lists yields a name. The system-default
    // sentinel, the empty automatic choice and an unlisted id all give nullopt. Over the real
    // virtual engine, the check-up test instead expects the empty choice to name the simulated
    // interface.
    const struct {
        const char* saved;
        std::optional<QString> name;
    } cases[] = {
        {"hw:CARD=USB,DEV=0", QStringLiteral("Interface USB")},
        {"__QUILLO_WINDOWS_DEFAULT__", std::nullopt},
        {"", std::nullopt},
        {"hw:CARD=Gone,DEV=0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        // The same id is saved for both directions, so each case checks both halves of the
        // returned pair.
        devices.setSelectedCaptureId(QString::fromLatin1(c.saved));
        devices.setSelectedRenderId(QString::fromLatin1(c.saved));
        const auto names = savedDeviceNames(*bridge, devices);
        EXPECT_EQ(names.first, c.name);
        EXPECT_EQ(names.second, c.name);
    }
    bridge->dispose();
}

// Wires a real ProfileScreen to the rig's preferences, a song library file in the scoped home, the
// scripted fake engine and ProfileProviders. Navigation and pushed pages are recorded into routes
// and pages so tests can assert on them.
class ProfileScreenTest : public ::testing::Test {
protected:
    ProfileScreenTest()
    {
        // Both lists carry the USB interface plus a "default" entry named "Padrão". The page test
        // below expects both names in the setup card.
        fake.script("capture_devices", "hw:CARD=USB,DEV=0\tInterface USB\t0\ndefault\tPadrão\t1\n");
        fake.script("render_devices", "hw:CARD=USB,DEV=0\tInterface USB\t0\ndefault\tPadrão\t1\n");
        bridge = fake.bridge();
        // The engine is prepared here, so the check-up run by the providers sees a prepared
        // engine. The page test's pill message relies on that.
        bridge->prepare();
        library = std::make_unique<SongLibraryProviders>(
            *rig.preferences, SongLibraryDatabase::Options{rig.home.path() + QStringLiteral("/screen_music.sqlite"), {}});
        ProfileProvidersOptions options;
        options.photoFolder = rig.home.path() + QStringLiteral("/photo");
        options.backup.documentsFolder = rig.documents();
        // The lambda returns the member at call time. When a test replaces `bridge`, as realBridge
        // does, later check-ups use the new one.
        options.checkupBridge = [this] { return bridge; };
        options.assets = &assets;
        options.locale = &locale;
        options.cabinetFolder = rig.home.path() + QStringLiteral("/cabinet_irs");
        providers = std::make_unique<ProfileProviders>(*rig.preferences, *library, options);
    }
    // Teardown order matters. The screen goes first so no widget still reads the providers. Queued
    // events run before the providers are reset. The providers are reset before the library they
    // were built over. The bridge is disposed last because the check-up getter hands it out.
    ~ProfileScreenTest() override
    {
        screen.reset();
        SharedProviderRegistry::disposeAll();
        QCoreApplication::processEvents();
        providers.reset();
        library.reset();
        bridge->dispose();
    }

    // Builds a fresh screen each call, replacing any previous one. It waits until the "…"
    // placeholder has left every visible text and the status pill. The wait uses EXPECT, so a
    // timeout is reported but the screen is still returned.
    ProfileScreen& open()
    {
        ProfileScreenSources sources;
        sources.providers = providers.get();
        sources.locale = &locale;
        sources.bridge = [this] { return bridge; };
        sources.navigate = [this](const QString& route) { routes << route; };
        sources.pushPage = [this](QWidget* page) { pages.push_back(page); };
        sources.openAllTones = [this] { routes << QStringLiteral("tones"); };
        screen = std::make_unique<ProfileScreen>(std::move(sources));
        // 1800 pixels tall so the whole page lays out at once. The grabs below use the same size.
        screen->resize(420, 1800);
        screen->show();
        EXPECT_TRUE(test::waitFor([&] {
            return !screen->visibleTexts().contains(QStringLiteral("…")) &&
                   !screen->pillLabel()->text().contains(QStringLiteral("…"));
        }));
        return *screen;
    }

    // rig is declared first because assets and locale are built over its home and preferences.
    // fake precedes bridge, so the bridge member is destroyed before the library that made it.
    test::ProfileRig rig;
    AssetBundle assets{QString::fromUtf8(QUILLO_PROGRAM_DIR) + QStringLiteral("/data")};
    QuilloLocaleNotifier locale{*rig.preferences};
    test::FakeEngineLibrary fake;
    std::shared_ptr<QuilloEngineBridge> bridge;
    std::unique_ptr<SongLibraryProviders> library;
    std::unique_ptr<ProfileProviders> providers;
    std::unique_ptr<ProfileScreen> screen;
    QStringList routes;
    std::vector<QWidget*> pages;
};

TEST_F(ProfileScreenTest, TheTabShowsTheMusicianTheSetupTheShowsTheBackupAndTheLinks)
{
    // ana, a photo, a saved interface, five shows (one today with three songs), a backup of today.
    QuilloMusicianProfileStore(*rig.preferences).saveName(QStringLiteral(" ana "));
    const QString picked = rig.home.path() + QStringLiteral("/eu.png");
    // 120×120 pixels in one colour, with a 60×60 square of another covering pixels 30 through 89
    // on both axes.
    QImage photo(120, 120, QImage::Format_RGB32);
    photo.fill(QColor(0x2ED6C9));
    for (int y = 30; y < 90; ++y)
        for (int x = 30; x < 90; ++x) photo.setPixel(x, y, qRgb(0xFF, 0x6A, 0x2B));
    ASSERT_TRUE(photo.save(picked));
    // The photo is saved through a store using the providers' own photo folder, so the page finds
    // it.
    QuilloMusicianProfileStore(*rig.preferences, providers->musicianProfileStoreProvider.read()->photoFolder()).savePhoto(picked);
    QuilloAudioDeviceManager(*rig.preferences).setSelectedCaptureId(QStringLiteral("hw:CARD=USB,DEV=0"));
    QuilloAudioDeviceManager(*rig.preferences).setSelectedRenderId(QStringLiteral("__QUILLO_WINDOWS_DEFAULT__"));
    // A backup one minute old, so the backup card reads as today.
    rig.preferences->setString(QuilloBackupService::kLastBackupKey, quilloIsoText(QDateTime::currentDateTime().addSecs(-60)));
    auto shows = library->showRepositoryProvider.read();
    auto setlists = library->setlistRepositoryProvider.read();
    auto tracks = library->songLibraryRepositoryProvider.read();
    // The track is added straight to the library with no audio import. The screen only needs its
    // id and title.
    const LibraryTrack track = await(tracks->addTrack(QString(64, QLatin1Char('a')), QStringLiteral("wav"), QStringLiteral("/x.wav"), QStringLiteral("Asa Branca")));
    const QDate today = QDate::currentDate();
    const Show tonight = await(shows->createShow(QStringLiteral("Sexta no Bar"), QDateTime(today, QTime(23, 30))));
    // The same track added three times counts as three songs: entries are counted, not distinct
    // tracks.
    for (int i = 0; i < 3; ++i) await(setlists->addTrackToShow(tonight.id, track.id));
    await(shows->createShow(QStringLiteral("Culto de Domingo"), QDateTime(today.addDays(9), QTime(19, 0))));
    await(shows->createShow(QStringLiteral("Casamento"), QDateTime(today.addDays(30), QTime(20, 0))));
    await(shows->createShow(QStringLiteral("Ensaio")));
    await(shows->createShow(QStringLiteral("Festival")));

    // One preset of hers and a factory favourite.
    QuilloUserPresetStore(*rig.preferences).save(QStringLiteral("Louvor Limpo"), QuilloPresetValues(QStringLiteral("clean")));
    // Favouriting the factory preset "solo" is what puts "SOLO BOOST" among the quick-access
    // texts.
    QuilloFavoritePresetStore(*rig.preferences).toggle(QStringLiteral("solo"));

    ProfileScreen& page = open();
    EXPECT_EQ(page.nameLabel()->text(), QStringLiteral("ana"));
    EXPECT_EQ(page.avatarLabel()->property("initial").toString(), QStringLiteral("A"));
    EXPECT_EQ(page.pillLabel()->text(), QStringLiteral("●  ATENÇÃO"))
        << "devices saved and the engine prepared, but no active show and no cabinet file: warnings only";
    // The song count arrives after open() returns, so it gets its own wait.
    ASSERT_TRUE(test::waitFor([&] { return page.visibleTexts().contains(QStringLiteral("3 músicas")); }));
    const QStringList texts = page.visibleTexts();
    for (const char* expected : {"ana", "Guitarrista", "MEU SETUP", "Interface USB", "Padrão", "48000 Hz", "256 samples",
                                 "PRÓXIMO SHOW", "Sexta no Bar", "3 músicas", "PREPARAR PARA O SHOW", "MEUS TIMBRES",
                                 "MEUS SETLISTS", "BACKUP", "ACESSO RÁPIDO", "Último Preset", "Louvor Limpo",
                                 "Backup agora", "SOLO BOOST", "Recentes", "Ver favoritos",
                                 "CONFIGURAÇÕES", "Sobre o QUILLO", "Em breve"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    // Tonight's show is scheduled today, so its date line starts with "Hoje • ".
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith(QStringLiteral("Hoje • ")); }));
    test::grabPng(page, QStringLiteral("profile"), QSize(420, 1800));

    // Links: the dimmed ones do nothing.
    page.tapLink(QStringLiteral("MIDI"));
    page.tapLink(QStringLiteral("Atualizações"));
    page.tapLink(QStringLiteral("Áudio"));
    page.tapLink(QStringLiteral("Sobre o QUILLO"));
    EXPECT_EQ(routes, (QStringList{"/settings", "/credits"}));
    // The tones "view all" button goes through openAllTones, which the fixture records as "tones".
    page.findChild<QPushButton*>(QStringLiteral("myTonesViewAll"))->click();
    EXPECT_EQ(routes.last(), QStringLiteral("tones"));

    locale.setLocale(QuilloLocale::en);
    // The language switch reruns the check-up, so the wait also covers the pill leaving its
    // placeholder.
    ASSERT_TRUE(test::waitFor([&] { return page.visibleTexts().contains(QStringLiteral("NEXT SHOW")) &&
                                           !page.pillLabel()->text().contains(QStringLiteral("…")); }));
    EXPECT_TRUE(page.visibleTexts().contains(QStringLiteral("3 songs")));
    EXPECT_TRUE(page.visibleTexts().contains(QStringLiteral("About QUILLO")) || page.visibleTexts().contains(QStringLiteral("About")));
    test::grabPng(page, QStringLiteral("profile_en"), QSize(420, 1800));
}

// Over the real engine on the virtual interface, a fresh home (the automatic
// choice stored): the setup card names the interface the engine plays on and
// the pill has no problem; with no interface at all, both rows say so.
TEST_F(ProfileScreenTest, TheSetupCardNamesTheDeviceTheAutomaticChoiceUses)
{
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    // Disposes the current bridge and opens the real engine. QUILLO_VIRTUAL_DEVICES is set only
    // while the engine is created, because it is read then, and is cleared afterwards so later
    // engines see the default machine.
    const auto realBridge = [this](const char* devices) {
        if (devices) qputenv("QUILLO_VIRTUAL_DEVICES", devices);
        bridge->dispose();
        bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
        qunsetenv("QUILLO_VIRTUAL_DEVICES");
        bridge->prepare();
    };
    const auto setupValues = [this] { return screen->visibleTexts(); };
    const QuilloAudioDeviceManager devices(*rig.preferences);
    // A fresh home stores the automatic choice as empty ids for both directions.
    ASSERT_TRUE(devices.selectedCaptureId().isEmpty());
    ASSERT_TRUE(devices.selectedRenderId().isEmpty());

    realBridge(nullptr);
    ASSERT_TRUE(bridge->startAudio());
    ProfileScreen& page = open();
    ASSERT_TRUE(test::waitFor([&] { return setupValues().contains(QStringLiteral("QUILLO Simulated Interface")); }));
    // The simulated interface name appears twice: once for the input row and once for the output
    // row.
    EXPECT_EQ(setupValues().count(QStringLiteral("QUILLO Simulated Interface")), 2) << setupValues().join(" | ").toStdString();
    EXPECT_FALSE(setupValues().contains(QStringLiteral("Não detectada")));
    EXPECT_EQ(page.pillLabel()->text(), QStringLiteral("●  ATENÇÃO")) << "no show and no backup yet: warnings only";
    test::grabPng(page, QStringLiteral("profile_automatic_device"), QSize(420, 900));
    bridge->stopAudio();
    // Dropping the screen leaves the check-up without readers. The wait until peek() is empty
    // ensures the next open runs a new check-up against the new bridge instead of reusing this
    // report.
    screen.reset();
    // The check-up goes with its last reader; the next profile runs a new one.
    ASSERT_TRUE(test::waitFor([&] { return !providers->checkupReportProvider.peek(); }));

    // With no interface at all, both device rows read "Não detectada" and the pill turns to
    // PROBLEMA.
    realBridge("none");
    ProfileScreen& none = open();
    ASSERT_TRUE(test::waitFor([&] { return setupValues().count(QStringLiteral("Não detectada")) == 2; }))
        << setupValues().join(" | ").toStdString();
    EXPECT_TRUE(test::waitFor([&] { return none.pillLabel()->text() == QStringLiteral("●  PROBLEMA"); }))
        << none.pillLabel()->text().toStdString();
    qunsetenv("QUILLO_AUDIO_HOST");
}

TEST_F(ProfileScreenTest, BackupNowWritesTheFileAndTheCardShowsTodaysTime)
{
    QuilloUserPresetStore(*rig.preferences).save(QStringLiteral("Louvor Limpo"), QuilloPresetValues(QStringLiteral("clean")));
    ProfileScreen& page = open();
    // The fourth quick-access card, index 3, is the backup card. Its value sits in the sibling
    // label named "quickValue".
    auto* grid = page.findChild<QuickAccessGrid*>();
    ASSERT_NE(grid, nullptr);
    auto backupValue = [&] {
        return grid->cardActions().at(3)->parentWidget()->findChild<QLabel*>(QStringLiteral("quickValue"))->text();
    };
    EXPECT_EQ(backupValue(), QStringLiteral("Nenhum backup ainda"));
    static_cast<QPushButton*>(grid->cardActions().at(3))->click();
    ASSERT_TRUE(test::waitFor([&] { return backupValue().startsWith(QStringLiteral("Hoje • ")); }));
    // Only the length is compared, so any hh:mm time of today passes.
    EXPECT_EQ(backupValue().size(), QStringLiteral("Hoje • 21:04").size());
    // Python reads the written backup file back. The suffix check requires the user preset list to
    // hold exactly the one saved preset.
    const QString read = test::python(QStringLiteral("import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8'));"
                                                     " print(d['version'], [p['name'] for p in d['userPresets']])"),
                                      {rig.documents() + QStringLiteral("/quillo_backup.json")});
    EXPECT_TRUE(read.endsWith(QStringLiteral("['Louvor Limpo']"))) << read.toStdString();
}

}  // namespace
}  // namespace quillo::app
