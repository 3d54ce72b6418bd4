#pragma once
// QuilloGamePedalInput: expression pedals and foot controllers that present
// themselves as game controllers. Controllers 0..15 are looked for every 2 s
// (a scan only adds), the connected ones are read every 10 ms (a failed read
// removes one), and a reading is published only when a controller's axes or
// buttons changed since the values last seen for that id. Those values are
// kept after unplugging, so a pedal plugged back unmoved publishes nothing
// until it moves.
//
// UI thread only: everything runs in timer ticks.
#include "features/controls/game_pad_backend.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillo::app {

struct QuilloGamePadReading {
    int padId = 0;
    std::array<double, 6> axes{};  // raw X, Y, Z, R, U, V, 0..65535
    std::uint32_t buttons = 0;     // bit 0 = button 1

    friend bool operator==(const QuilloGamePadReading&, const QuilloGamePadReading&) = default;
};

class QuilloGamePedalInput : public QObject {
    Q_OBJECT
public:
    static constexpr int kScanMs = 2000;
    static constexpr int kPollMs = 10;

    explicit QuilloGamePedalInput(std::unique_ptr<GamePadBackend> backend, QObject* parent = nullptr);

    // The program's input over /dev/input/js*, created on first use.
    static QuilloGamePedalInput& instance();

    // Scans once and starts the two timers; once it has succeeded later calls
    // do nothing; after a failure (one line) a later call tries again.
    void start();
    bool isStarted() const { return m_started; }

    // The connected controllers, id and display name, in the order they were found.
    const std::vector<std::pair<int, QString>>& connected() const { return m_connected; }

    void scan();
    void poll();

signals:
    void readingReceived(const QuilloGamePadReading& reading);

private:
    bool readPad(int id);
    QString displayName(int id);
    bool isConnected(int id) const;

    std::unique_ptr<GamePadBackend> m_backend;
    bool m_started = false;
    std::vector<std::pair<int, QString>> m_connected;
    std::array<std::optional<GamePadState>, GamePadBackend::kMaxPads> m_last;
    GamePadState m_scratch;  // reused by every read
    QTimer m_scanTimer;
    QTimer m_pollTimer;
};

}  // namespace quillo::app
