#pragma once
// What another screen hands to "/live" to play a show's song board. The router
// only unpacks it; the song board itself belongs to the live preset model.
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>

namespace quillo::app {

class QuilloSongBoard;

struct LiveSongBoardRequest {
    std::int64_t showId = 0;
    QString showName;
    std::optional<QDateTime> showScheduledTime;
    std::shared_ptr<const QuilloSongBoard> songBoard;
};

// The four values the live screen is built from; all empty without a request.
struct LiveScreenArguments {
    std::shared_ptr<const QuilloSongBoard> songBoard;
    std::optional<std::int64_t> showId;
    std::optional<QString> showName;
    std::optional<QDateTime> showScheduledTime;
};

// Unpacks the extra value of "/live": a LiveSongBoardRequest gives its four
// values; a missing value or one of another type gives four empty ones.
LiveScreenArguments liveScreenArgumentsFrom(const QVariant& extra);

}  // namespace quillo::app

Q_DECLARE_METATYPE(quillo::app::LiveSongBoardRequest)
