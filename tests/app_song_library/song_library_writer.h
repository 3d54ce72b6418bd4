#pragma once
// The child process of the crash tests. It writes through the repositories and
// kills itself with SIGKILL at a chosen point:
// - "appends": 40 tracks, the show "CRASH" and its 40 items, killed before the 41st append;
// - "reorder": reverses the show's 40 items in one reorder, killed after its 20th update.
#include "song_library_test_support.h"

#include <csignal>

namespace quillo::app::test {

inline int runWriter(const QString& mode, const QString& path)
{
    if (mode == QLatin1String("appends")) {
        auto database = std::make_shared<SongLibraryDatabase>(SongLibraryDatabase::Options{path, {}});
        SongLibraryRepository tracks(database);
        ShowRepository shows(database);
        SetlistRepository setlists(database);
        const Show show = await(shows.createShow(QStringLiteral("CRASH")));
        for (int n = 1; n <= 40; ++n) {
            const LibraryTrack track = await(tracks.addTrack(QStringLiteral("hash%1").arg(n), QStringLiteral("wav"),
                                                             QStringLiteral("/faixas/%1.wav").arg(n), QString::number(n)));
            await(setlists.addTrackToShow(show.id, track.id));
        }
        std::raise(SIGKILL);  // between the 40th append and the next one
    }
    if (mode == QLatin1String("reorder")) {
        int updates = 0;
        auto database = std::make_shared<SongLibraryDatabase>(SongLibraryDatabase::Options{
            path, [&updates](const std::string& sql) {
                if (sql.rfind("UPDATE", 0) == 0 && ++updates == 20) std::raise(SIGKILL);
            }});
        ShowRepository shows(database);
        SetlistRepository setlists(database);
        auto all = shows.watchAllShows();
        if (!waitUntil([&] { return all.value().has_value(); })) return 2;
        const Show show = all.value()->front();
        const QList<SetlistItem> items = await(setlists.itemsForShow(show.id));
        std::vector<std::int64_t> reversed;
        for (auto it = items.rbegin(); it != items.rend(); ++it) reversed.push_back(it->id);
        await(setlists.reorder(show.id, reversed));
        return 3;  // not reached: the 20th update kills the process
    }
    return 1;
}

}  // namespace quillo::app::test
