#pragma once
// The A/B comparison: one library item (A) against another of the same kind
// (B), played in turn through the running live engine at the same loudness,
// blind if wanted; the live preset is sent again when it ends.
//
// UI thread only. Every change of state ends with changed().
#include "features/tone_library/domain/tone_records.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace quillo::app {

enum class ToneAbSide { a, b };

// What the comparison plays through. Each load ends with true when the item is
// now playing; a load may also end in an exception (a bridge disposed meanwhile).
class ToneAbEngine {
public:
    virtual ~ToneAbEngine() = default;
    // `path`: the item's stored copy; `includesCabinet`: the model holds its own cabinet.
    virtual QFuture<bool> playNam(const QString& path, bool includesCabinet, double trimDb) = 0;
    // `id`: "lib:" followed by the item id.
    virtual QFuture<bool> playIr(const QString& id, double trimDb) = 0;
    // Sends the live preset to the engine again.
    virtual QFuture<void> restorePreset() = 0;
};

// Random booleans for the blind draw; the default is seeded from the system.
using ToneAbCoin = std::function<bool()>;
ToneAbCoin toneAbSystemCoin();

class ToneAbSession : public QObject {
    Q_OBJECT
public:
    static constexpr double kMaxTrimDb = 12.0;

    ToneAbSession(ToneLibraryItem itemA, std::vector<ToneLibraryItem> candidates, std::shared_ptr<ToneAbEngine> engine,
                  std::function<QString(const ToneLibraryItem&)> storedPathOf, ToneAbCoin coin = toneAbSystemCoin(),
                  QObject* parent = nullptr);

    const ToneLibraryItem& itemA() const { return m_itemA; }
    const std::vector<ToneLibraryItem>& candidates() const { return m_candidates; }
    const std::optional<ToneLibraryItem>& itemB() const { return m_itemB; }
    std::optional<ToneAbSide> playing() const { return m_playing; }
    bool blind() const { return m_blind; }
    bool revealed() const { return m_revealed; }
    bool swapped() const { return m_swapped; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }

    bool isNamComparison() const { return m_itemA.kind == ToneFileKind::nam; }
    // The item a side plays now (the blind shuffle counts), or none.
    const ToneLibraryItem* itemOf(ToneAbSide side) const;

    bool levelMatched() const;
    QString levelNote() const;
    double trimOf(const ToneLibraryItem& item) const;

    // Each future ends when the step, and the load it started, has ended.
    QFuture<void> setB(const ToneLibraryItem& item);
    QFuture<void> play(ToneAbSide side);
    QFuture<void> toggle();
    QFuture<void> setBlind(bool on);
    void reveal();
    // Waits for a load still running, then gives the engine back to the live
    // preset when anything played.
    QFuture<void> close();

    static QString loadErrorText();

signals:
    void changed();

private:
    QFuture<void> replayIfPlaying();
    void loadEnded(ToneAbSide side, bool ok);

    std::shared_ptr<ToneAbEngine> m_engine;  // shared: a close may outlive the screen that made it
    ToneLibraryItem m_itemA;
    std::vector<ToneLibraryItem> m_candidates;
    std::function<QString(const ToneLibraryItem&)> m_storedPathOf;
    ToneAbCoin m_coin;
    std::optional<ToneLibraryItem> m_itemB;
    std::optional<ToneAbSide> m_playing;
    bool m_blind = false;
    bool m_revealed = false;
    bool m_swapped = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    // Run once the load under way has ended (close waits this way).
    std::vector<std::function<void()>> m_afterLoad;
};

}  // namespace quillo::app
