/*
 * Turns a router extra into live screen arguments: a LiveSongBoardRequest gives its four fields,
 * and any other value gives defaults.
 */
#include "core/live_song_board_request.h"

namespace quillo::app {

LiveScreenArguments liveScreenArgumentsFrom(const QVariant& extra)
{
    if (extra.metaType() != QMetaType::fromType<LiveSongBoardRequest>()) return {};
    const auto request = extra.value<LiveSongBoardRequest>();
    return {request.songBoard, request.showId, request.showName, request.showScheduledTime};
}

}  // namespace quillo::app
