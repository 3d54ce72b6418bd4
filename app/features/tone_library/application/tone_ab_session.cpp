/*
 * Runs the A/B comparison: it holds item A, an optional B and the side now playing, and asks the
 * engine to load whichever item a side maps to, with a trim so both play at equal loudness. play
 * marks the session busy until the load's future ends on the UI thread. loadEnded then records the
 * playing side or an error, and runs any steps queued in m_afterLoad. setB and setBlind redraw the
 * blind swap and replay the side already playing. close waits behind a running load before it
 * restores the live preset.
 */
#include "features/tone_library/application/tone_ab_session.h"

#include "features/tone_library/application/tone_future.h"
#include "features/tone_library/domain/tone_number_text.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillo::app {
namespace {

// The item's pluck level in dBFS as measured by the engine probe; none when the analysis has no
// probe.
std::optional<double> pluckRms(const ToneLibraryItem& item)
{
    if (!item.analysis.probe) return std::nullopt;
    return item.analysis.probe->pluckRmsDbfs;
}

std::shared_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

}  // namespace

ToneAbCoin toneAbSystemCoin()
{
    auto generator = std::make_shared<std::mt19937>(std::random_device{}());
    return [generator] { return std::bernoulli_distribution(0.5)(*generator); };
}

ToneAbSession::ToneAbSession(ToneLibraryItem itemA, std::vector<ToneLibraryItem> candidates,
                             std::shared_ptr<ToneAbEngine> engine,
                             std::function<QString(const ToneLibraryItem&)> storedPathOf, ToneAbCoin coin,
                             QObject* parent)
    : QObject(parent),
      m_engine(std::move(engine)),
      m_itemA(std::move(itemA)),
      m_candidates(std::move(candidates)),
      m_storedPathOf(std::move(storedPathOf)),
      m_coin(std::move(coin))
{
}

QString ToneAbSession::loadErrorText()
{
    return QStringLiteral("O motor não carregou. Abra o LIVE com a interface ligada e tente de novo.");
}

const ToneLibraryItem* ToneAbSession::itemOf(ToneAbSide side) const
{
    // Side a holds A unless the sides are swapped, so after a blind draw of true, side a plays B
    // and side b plays A.
    const bool holdsA = (side == ToneAbSide::a) != m_swapped;
    if (holdsA) return &m_itemA;
    // If the side that holds B is asked for before any B is chosen, the result is null, and play
    // then does nothing.
    return m_itemB ? &*m_itemB : nullptr;
}

bool ToneAbSession::levelMatched() const
{
    if (!m_itemB) return false;
    // NAM pairs count as matched only when both have a probe measure; IR pairs only when both have
    // a converted copy.
    if (isNamComparison()) return pluckRms(m_itemA).has_value() && pluckRms(*m_itemB).has_value();
    return m_itemA.conversion.has_value() && m_itemB->conversion.has_value();
}

double ToneAbSession::trimOf(const ToneLibraryItem& item) const
{
    // Only a matched NAM comparison gets a trim; IRs and unmatched pairs play at 0 dB.
    if (!m_itemB || !isNamComparison() || !levelMatched()) return 0.0;
    const double rA = *pluckRms(m_itemA);
    const double rB = *pluckRms(*m_itemB);
    // The item is matched by id alone, so any id other than A's takes B's level.
    const double rX = item.id == m_itemA.id ? rA : rB;
    // Each side moves to the pair's mean. With rA = -20 and rB = -26 the mean is -23, so A gets -3
    // dB and B gets +3 dB. The clamp at ±12 leaves part of any gap over 24 dB uncompensated.
    return std::clamp((rA + rB) / 2.0 - rX, -kMaxTrimDb, kMaxTrimDb);
}

QString ToneAbSession::levelNote() const
{
    if (!m_itemB) return QStringLiteral("Escolha o B para comparar.");
    if (!isNamComparison()) {
        return levelMatched()
                   ? QStringLiteral("Nível igualado: os dois IR têm a mesma energia (como os gabinetes de fábrica).")
                   : QStringLiteral("Nível não igualado: falta a cópia convertida de um dos IR.");
    }
    if (!levelMatched()) return QStringLiteral("Nível não igualado: falta a medida do motor de um dos NAM.");
    const double d = std::abs(*pluckRms(m_itemA) - *pluckRms(*m_itemB));
    // Gaps under 0.05 dB are reported as already equal, though trimOf still applies them.
    if (d >= 0.05)
        return QStringLiteral("Nível igualado: diferença medida de ") + toneN(d) +
               QStringLiteral(" dB compensada (metade em cada lado).");
    return QStringLiteral("Nível igualado: os dois já soam no mesmo volume.");
}

QFuture<void> ToneAbSession::play(ToneAbSide side)
{
    const ToneLibraryItem* current = itemOf(side);
    // A play asked for while a load runs is dropped, not queued, and returns an already finished
    // future.
    if (current == nullptr || m_busy) return finishedFuture();
    // The copy keeps this load's item fixed even if setB replaces B before the load ends.
    const ToneLibraryItem item = *current;
    m_busy = true;
    m_error.reset();
    emit changed();

    const double trim = trimOf(item);
    QFuture<bool> load;
    try {
        if (item.kind == ToneFileKind::nam) {
            const bool includesCabinet = item.analysis.nam && item.analysis.nam->includesCabinet.value_or(false);
            load = m_engine->playNam(m_storedPathOf(item), includesCabinet, trim);
        } else {
            load = m_engine->playIr(QStringLiteral("lib:") + item.id, trim);
        }
    } catch (...) {
        load = failedFuture<bool>(std::current_exception());
    }
    auto promise = startedPromise();
    QFuture<void> done = promise->future();
    whenFinished(load, this, [this, side, promise](QFuture<bool> ended) {
        bool ok = false;
        try {
            ended.waitForFinished();  // rethrows a failed load
            // A load that ends with no result, or with false, counts as a failure.
            ok = ended.resultCount() > 0 && ended.result();
        } catch (const std::exception& e) {
            qDebug().noquote() << "QUILLO LIBRARY: A/B:" << e.what();
        } catch (...) {
            qDebug().noquote() << "QUILLO LIBRARY: A/B: erro desconhecido";
        }
        loadEnded(side, ok);
        // The promise ends after loadEnded, so whoever waits on it sees the updated state.
        promise->finish();
    });
    return done;
}

void ToneAbSession::loadEnded(ToneAbSide side, bool ok)
{
    m_busy = false;
    // On failure m_playing keeps the side that played before.
    if (ok) m_playing = side;
    else m_error = loadErrorText();
    emit changed();
    // The list is moved out before it runs, so any step queued meanwhile goes to a fresh list
    // rather than the one being looped over.
    auto waiting = std::move(m_afterLoad);
    m_afterLoad.clear();
    for (auto& next : waiting) next();
}

QFuture<void> ToneAbSession::toggle()
{
    // With nothing playing, toggle starts side A.
    return play(m_playing == ToneAbSide::a ? ToneAbSide::b : ToneAbSide::a);
}

QFuture<void> ToneAbSession::replayIfPlaying()
{
    // Replays the same side, so a new B or a new swap is heard at once; with nothing playing there
    // is nothing to replay.
    if (!m_playing) return finishedFuture();
    return play(*m_playing);
}

QFuture<void> ToneAbSession::setB(const ToneLibraryItem& item)
{
    m_itemB = item;
    // In blind mode each new B gets a fresh draw, so the earlier mapping gives nothing away.
    if (m_blind) m_swapped = m_coin();
    emit changed();
    return replayIfPlaying();
}

QFuture<void> ToneAbSession::setBlind(bool on)
{
    m_blind = on;
    m_revealed = false;
    // Turning blind off clears the swap so the sides map straight again; either way the reveal is
    // hidden.
    m_swapped = on ? m_coin() : false;
    emit changed();
    return replayIfPlaying();
}

void ToneAbSession::reveal()
{
    m_revealed = true;
    emit changed();
}

QFuture<void> ToneAbSession::close()
{
    auto promise = startedPromise();
    QFuture<void> done = promise->future();
    // A load still running would otherwise land after the restore and leave
    // the compared item playing while the player is told the preset is back.
    auto restore = [this, promise] {
        // If nothing has played, the engine still has the live preset, so nothing is sent.
        if (!m_playing) {
            promise->finish();
            return;
        }
        QFuture<void> sent;
        try {
            sent = m_engine->restorePreset();
        } catch (...) {
            sent = failedFuture<void>(std::current_exception());
        }
        whenFinished(sent, this, [this, promise](QFuture<void> ended) {
            try {
                ended.waitForFinished();
            } catch (const std::exception& e) {
                qDebug().noquote() << "QUILLO LIBRARY: A/B: o preset não voltou:" << e.what();
            } catch (...) {
                qDebug().noquote() << "QUILLO LIBRARY: A/B: o preset não voltou";
            }
            // Playing is cleared even when the restore failed; the failure is only logged.
            m_playing.reset();
            emit changed();
            promise->finish();
        });
    };
    // While a load runs, the restore waits in m_afterLoad until loadEnded runs it.
    if (m_busy) m_afterLoad.push_back(std::move(restore));
    else restore();
    return done;
}

}  // namespace quillo::app
