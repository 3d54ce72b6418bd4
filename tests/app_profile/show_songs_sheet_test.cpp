// The show songs sheet over the real song library, with previews through a
// track player on a null sound output: an empty show, a removed track, a
// deleted song board, one preview at a time, and "Tocar Agora" both ways:
// from the profile to "/live" (the live screen then shows the show and the
// board's presets on its cards), and from the live screen through onPlayNow.
#include "live_screen_fixture.h"
#include "profile_test_support.h"
#include "signal_files.h"

#include "design_system/bottom_sheet.h"
#include "features/live_screen/live_os_screen.h"
#include "features/presets/factory_presets.h"
#include "features/profile/presentation/show_songs_sheet.h"
#include "features/song_audio/audio_playback_engine.h"
#include "features/song_audio/library_track_player.h"
#include "features/song_audio/null_audio_output.h"
#include "features/song_import/import_track_use_case.h"
#include "l10n/quillo_locale_notifier.h"
#include "qt/screen_grab.h"

#include <QLabel>

namespace quillo::app {
namespace {

using quillo::test::await;

// Builds a board whose listed slots each take the factory preset of the same index, with base id
// "factory_" plus index+1 and the given name; every other slot stays default. For example, {2,
// "Meu <b>Drive</b>"} fills songSlots[2] from factory preset 2 under the id factory_3.
QuilloSongBoard board(const QString& id, const QString& song, std::initializer_list<std::pair<int, const char*>> filled)
{
    QuilloSongBoard b;
    b.id = id;
    b.songName = song;
    for (const auto& [slot, name] : filled)
        b.songSlots[static_cast<std::size_t>(slot)] = QuilloSongSlot{QuilloSongPresetBaseSource::factory,
                                                                      QStringLiteral("factory_%1").arg(slot + 1),
                                                                      QString::fromUtf8(name),
                                                                      quilloFactoryPresets()[static_cast<std::size_t>(slot)]->copy()};
    return b;
}

// Each test gets a real song library database in the fixture's home, with track, show and setlist
// repositories over it, a playback engine on a null output, and two song boards the sheet reads
// through sources().
class ShowSongsSheetTest : public quillo::test::LiveScreenFixture {
protected:
    ShowSongsSheetTest()
    {
        database = std::make_shared<SongLibraryDatabase>(
            SongLibraryDatabase::Options{home.path() + QStringLiteral("/quillo_music.sqlite"), {}});
        tracks = std::make_shared<SongLibraryRepository>(database);
        shows = std::make_shared<ShowRepository>(database);
        setlists = std::make_shared<SetlistRepository>(database);
        // The engine makes a NullAudioOutput whenever it needs an output, so previews load and
        // play with no sound device.
        engine = std::make_unique<AudioPlaybackEngine>([] { return std::make_unique<NullAudioOutput>(); });
        player = std::make_shared<LibraryTrackPlayer>(engine.get());
        // board-1 fills slots 0 and 2, and board-2 fills only slot 1. The markup and accented
        // names are what the tests expect back verbatim from visibleTexts and the live cards.
        boards = {board(QStringLiteral("board-1"), QStringLiteral("Asa Branca"), {{0, "LIMPO"}, {2, "Meu <b>Drive</b>"}}),
                  board(QStringLiteral("board-2"), QStringLiteral("Hosana"), {{1, "HOSANA — REFRÃO"}})};
    }
    // The player was built on engine.get(), so it is released before the engine it points to; the
    // database is closed only after both are gone.
    ~ShowSongsSheetTest() override
    {
        player.reset();
        engine.reset();
        database->close();
    }

    // Writes one second of a 48 kHz sine at `hz` as a float WAV under sources/, then imports it
    // into the library folder. The last callback answers a fixed 180000000 for any path.
    LibraryTrack import(const QString& name, double hz)
    {
        const QString source = home.path() + QStringLiteral("/sources/") + name;
        QDir().mkpath(QFileInfo(source).path());
        std::vector<float> tone(48000);
        // Amplitude 0.2; sample i falls at i/48000 seconds, so 48000 samples make one second.
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * hz * i / 48000.0));
        quillo::app::test::writeFloatWav(source, tone);
        ImportTrackUseCase use(std::make_shared<SongLibraryTrackPort>(tracks), home.path() + QStringLiteral("/library"), {},
                               [](const QString&) { return QtFuture::makeReadyFuture<std::int64_t>(180000000); });
        return await(use.call(source));
    }

    ShowSongsSheetSources sources()
    {
        ShowSongsSheetSources s;
        s.setlists = setlists;
        // The rows come from a LiveValue over watchAllTracks, so a track removed from the library
        // changes what the sheet shows.
        s.tracks = std::make_shared<LiveValue<QList<LibraryTrack>>>(tracks->watchAllTracks());
        // The boards are read through a lambda each time, so the sheet sees `boards` as it is at
        // the moment of the call.
        s.boards = [this] { return boards; };
        s.player = player;
        s.locale = &QuilloLocaleNotifier::shared();
        // goLive only records the request, standing in place of the route change to "/live".
        s.goLive = [this](const LiveSongBoardRequest& request) { requests.push_back(request); };
        return s;
    }

    // The sheet on a bottom sheet over a shown host, as the program opens it.
    ShowSongsSheet* open(const Show& show, SongBoardPlayer onPlayNow = {})
    {
        // The host is shown at the same 420×760 that the screenshot is grabbed at.
        host.resize(420, 760);
        host.show();
        auto* sheet = new ShowSongsSheet(show.scheduledAt, show.id, show.name, std::move(onPlayNow), sources());
        // The missing-board notice is counted here instead of being shown.
        sheet->setNoBoardNotice([this](QWidget*) { ++noBoardNotices; });
        BottomSheetOptions options;
        options.initialFraction = 0.6;
        options.minFraction = 0.35;
        options.maxFraction = 0.9;
        BottomSheet::open(&host, sheet, options);
        // Returns only once the controller has finished loading items, so callers can read the
        // rows straight away.
        EXPECT_TRUE(quillo::test::waitFor([&] { return !sheet->controller().itemsLoading(); }));
        return sheet;
    }

    std::shared_ptr<SongLibraryDatabase> database;
    std::shared_ptr<SongLibraryRepository> tracks;
    std::shared_ptr<ShowRepository> shows;
    std::shared_ptr<SetlistRepository> setlists;
    std::unique_ptr<AudioPlaybackEngine> engine;
    std::shared_ptr<LibraryTrackPlayer> player;
    QList<QuilloSongBoard> boards;
    std::vector<LiveSongBoardRequest> requests;
    int noBoardNotices = 0;
    QWidget host;
};

TEST_F(ShowSongsSheetTest, AnEmptyShowHasItsHeaderAndHintOnly)
{
    const Show show = await(shows->createShow(QStringLiteral("Culto <i>de</i> Domingo"), QDateTime(QDate(2026, 12, 20), QTime(19, 0))));
    ShowSongsSheet* sheet = open(show);
    // The show name comes back with its markup as written, then the date as dd/MM/yyyy, then the
    // hint, and no rows for an empty show.
    EXPECT_EQ(sheet->visibleTexts(), (QStringList{"Culto <i>de</i> Domingo", "20/12/2026", "Toque numa música pra ouvir no fone"}));
}

TEST_F(ShowSongsSheetTest, SongsPreviewOneAtATimeAndPlayNowTakesTheBoardToTheLiveScreen)
{
    const LibraryTrack a = import(QStringLiteral("Asa Branca.wav"), 220.0);
    const LibraryTrack gone = import(QStringLiteral("removida.wav"), 330.0);
    const LibraryTrack b = import(QStringLiteral("Hosana.wav"), 440.0);
    const Show show = await(shows->createShow(QStringLiteral("Sexta no Bar"), QDateTime(QDate(2026, 12, 20), QTime(21, 30))));
    const SetlistItem first = await(setlists->addTrackToShow(show.id, a.id));
    const SetlistItem second = await(setlists->addTrackToShow(show.id, gone.id));
    const SetlistItem third = await(setlists->addTrackToShow(show.id, b.id));
    await(setlists->setSongBoardId(first.id, QStringLiteral("board-1")));
    await(setlists->setSongBoardId(second.id, QStringLiteral("board-2")));
    // The third item points at a board id that is not in `boards`, which gives the "Song Board não
    // definido" row and the no-board notice below.
    await(setlists->setSongBoardId(third.id, QStringLiteral("board-deleted")));
    // Deletes the second track's row straight from the database, leaving its setlist item pointing
    // at a track that no longer exists.
    await(database->run<std::int64_t>([id = gone.id](SongLibrarySession& s) { return s.remove(libraryTracksTable(), byId(id)); }));

    ShowSongsSheet* sheet = open(show);
    // Waits until the first row has its file path, the sign that the tracks have been matched to
    // the rows.
    ASSERT_TRUE(quillo::test::waitFor([&] { return sheet->controller().rows().value(0).path.has_value(); }));
    // A row whose track is gone is titled "#" followed by the track id.
    const QString goneTitle = QStringLiteral("#%1").arg(gone.id);
    EXPECT_EQ(sheet->visibleTexts(),
              (QStringList{"Sexta no Bar", "20/12/2026", "Toque numa música pra ouvir no fone",
                           "1", "Asa Branca", "•  LIMPO", "•  Meu <b>Drive</b>", "▶  Tocar Agora",
                           "2", goneTitle, "•  HOSANA — REFRÃO", "▶  Tocar Agora",
                           "3", "Hosana", "Song Board não definido", "▶  Tocar Agora"}));
    quillo::test::grabPng(host, QStringLiteral("show_songs_sheet"), QSize(420, 760));

    // One preview at a time: a tap plays, another song takes over, a second tap stops.
    sheet->tapPreview(0);
    ASSERT_TRUE(quillo::test::waitFor([&] { return sheet->controller().previewedTrackId() == a.id; }));
    EXPECT_EQ(player->loadedPath(), a.localFilePath);
    sheet->tapPreview(2);
    ASSERT_TRUE(quillo::test::waitFor([&] { return sheet->controller().previewedTrackId() == b.id; }));
    EXPECT_EQ(player->loadedPath(), b.localFilePath);
    EXPECT_TRUE(sheet->controller().rows()[2].previewing);
    EXPECT_FALSE(sheet->controller().rows()[0].previewing);
    // Tapping the row being previewed stops it at once, so the checks that follow need no wait.
    sheet->tapPreview(2);
    EXPECT_EQ(sheet->controller().previewedTrackId(), std::nullopt);
    EXPECT_FALSE(player->isLoaded()) << "a stopped preview gives its decoded track back";
    sheet->tapPreview(1);  // the removed track has nothing to play
    // Lets any queued work run before checking that tapping the removed track started nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->controller().previewedTrackId(), std::nullopt);
    EXPECT_FALSE(player->isLoaded());

    // A deleted board: the notice, and the sheet stays.
    sheet->tapPlayNow(2);
    // The notice comes synchronously, no request is made, and the bottom sheet stays open.
    EXPECT_EQ(noBoardNotices, 1);
    EXPECT_TRUE(requests.empty());
    EXPECT_NE(BottomSheet::openOn(&host), nullptr);

    // The removed track's board still plays: the sheet closes and "/live" gets the request.
    sheet->tapPlayNow(1);
    // The removed track does not stop Tocar Agora: the row's board-2 is still found.
    ASSERT_TRUE(quillo::test::waitFor([&] { return !requests.empty(); }));
    EXPECT_TRUE(quillo::test::waitFor([&] { return BottomSheet::openOn(&host) == nullptr; }));
    const LiveSongBoardRequest request = requests.front();
    EXPECT_EQ(request.showId, show.id);
    EXPECT_EQ(request.showName, QStringLiteral("Sexta no Bar"));
    EXPECT_EQ(request.showScheduledTime, show.scheduledAt);
    ASSERT_TRUE(request.songBoard);
    EXPECT_EQ(request.songBoard->id, QStringLiteral("board-2"));

    // What the live screen makes of it: the show's banner, the board on its cards.
    LiveOsScreen live(options(), liveScreenArgumentsFrom(QVariant::fromValue(request)));
    // The request is handed to the live screen as a QVariant, the same form its route arguments
    // take.
    live.resize(1100, 680);
    live.show();
    quillo::test::settle();
    ASSERT_NE(live.showBanner(), nullptr);
    bool named = false;
    for (auto* label : live.showBanner()->findChildren<QLabel*>()) named |= label->text().contains(QStringLiteral("Sexta no Bar"));
    EXPECT_TRUE(named);
    // The live bank id is "song:" followed by the board id.
    EXPECT_EQ(live.controller().currentBank().id, QStringLiteral("song:board-2"));
    // Card 1 carries the name from board-2's only filled slot.
    EXPECT_EQ(live.controller().cards()[1].name, QStringLiteral("HOSANA — REFRÃO"));
}

TEST_F(ShowSongsSheetTest, FromTheLiveScreenPlayNowHandsTheBoardOverAndStays)
{
    const LibraryTrack a = import(QStringLiteral("a.wav"), 220.0);
    // Created without a time, so the sheet shows no date line.
    const Show show = await(shows->createShow(QStringLiteral("Ensaio")));
    const SetlistItem item = await(setlists->addTrackToShow(show.id, a.id));
    await(setlists->setSongBoardId(item.id, QStringLiteral("board-1")));
    std::vector<QString> played;
    // With onPlayNow given, Tocar Agora passes the board to it instead of calling goLive.
    ShowSongsSheet* sheet = open(show, [&](const QuilloSongBoard& b) { played.push_back(b.id); });
    ASSERT_TRUE(quillo::test::waitFor([&] { return sheet->controller().rows().size() == 1; }));
    // Only the first two texts are checked: the name, then the hint directly after it.
    EXPECT_EQ(sheet->visibleTexts().mid(0, 2), (QStringList{"Ensaio", "Toque numa música pra ouvir no fone"})) << "no date line";
    sheet->tapPlayNow(0);
    ASSERT_TRUE(quillo::test::waitFor([&] { return !played.empty(); }));
    EXPECT_EQ(played, std::vector<QString>{QStringLiteral("board-1")});
    EXPECT_TRUE(requests.empty()) << "the route is not changed";
}

}  // namespace
}  // namespace quillo::app
