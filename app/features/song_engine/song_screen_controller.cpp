/*
 * Holds the SONG screen's state and runs its actions, on top of shared services obtained from
 * providers with watch(). Change signals from search results, reduction playback, the active show
 * and the shows controller all feed into this object's single changed signal. Each asynchronous
 * action returns the future of a Step, which is finished when its continuation chain ends, whether
 * it succeeded or failed, so callers can wait for the action. Failures go either to runGuarded,
 * with kPrefix, or to the snack bar. Starting a reduction releases the preview player's shared
 * engine before the playback controller loads the file, and returning to normal playback loads the
 * track into the preview player again.
 */
#include "features/song_engine/song_screen_controller.h"

#include "design_system/snack_bar.h"
#include "shared/event_guard.h"
#include "shared/future_result.h"

#include <QFileDialog>
#include <QPromise>

#include <cmath>

namespace quillo::app {
namespace {

// The same label the screen uses, so failures from both files share one tag.
constexpr const char* kPrefix = "QUILLO SONG:";

// A finished void future's error rethrown; a cancelled one is an error too.
void takeVoid(QFuture<void> future)
{
    future.waitForFinished();
    if (future.isCanceled()) throw std::runtime_error("A operação foi cancelada.");
}

// Already-finished future, returned by actions that end early, so callers can always wait on the
// result.
QFuture<void> done()
{
    return QtFuture::makeReadyFuture();
}

// A promise the steps below finish however they end.
struct Step {
    // Held in a shared_ptr, so every copy of a Step captured by a continuation finishes the same
    // promise.
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    // Started at construction, so the returned future reports running until finish is called.
    Step() { promise->start(); }
    QFuture<void> future() const { return promise->future(); }
    void finish() const { promise->finish(); }
};

}  // namespace

SongScreenController::SongScreenController(ChooseFile chooseFile, QObject* parent)
    : QObject(parent),
      m_chooseFile(std::move(chooseFile)),
      m_shows(new SongShowsController(this)),
      m_player(libraryTrackPlayerProvider().watch()),
      m_playback(songPlaybackControllerProvider().watch()),
      m_query(songLibraryProviders().librarySearchQueryProvider.watch()),
      m_results(songLibraryProviders().librarySearchResultsProvider.watch()),
      m_activeShow(songLibraryProviders().activeShowIdProvider.watch()),
      m_setlists(songLibraryProviders().setlistRepositoryProvider.watch()),
      m_import(importTrackUseCaseProvider().watch())
{
    // With no chooser given, imports pick a file through a native open dialog filtered by
    // importFilter.
    if (!m_chooseFile)
        m_chooseFile = [] {
            return QFileDialog::getOpenFileName(nullptr, QStringLiteral("CARREGAR MÚSICA"), QString(), importFilter());
        };
    // The search lives for the whole run: a reopened page shows the text its list is filtered by.
    m_searchText = m_query->text();
    // All four sources forward into changed, so the view refreshes on any of them.
    connect(m_results->results().notifier(), &LiveSignal::changed, this, &SongScreenController::changed);
    connect(m_playback.get(), &SongPlaybackController::stateChanged, this, &SongScreenController::changed);
    connect(m_activeShow.get(), &ActiveShowIdNotifier::changed, this, &SongScreenController::changed);
    connect(m_shows, &SongShowsController::changed, this, &SongScreenController::changed);
}

SongScreenController::~SongScreenController() = default;

// Lists each extension in both lower and upper case, giving "Áudio (*.wav … *.ogg *.WAV … *.OGG)",
// so either spelling of the extension matches.
QString SongScreenController::importFilter()
{
    QStringList patterns;
    for (const char* extension : {"wav", "flac", "mp3", "aiff", "aif", "ogg"})
        patterns << QStringLiteral("*.%1").arg(QLatin1String(extension));
    for (const char* extension : {"WAV", "FLAC", "MP3", "AIFF", "AIF", "OGG"})
        patterns << QStringLiteral("*.%1").arg(QLatin1String(extension));
    return QStringLiteral("Áudio (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString SongScreenController::formatDuration(std::optional<double> seconds)
{
    // A missing, NaN or infinite duration shows as "--:--".
    if (!seconds || !std::isfinite(*seconds)) return QStringLiteral("--:--");
    // Rounds to whole seconds, then splits them into minutes and zero-padded seconds: 245.4
    // becomes 245, shown as "4:05". Hours are not split off, so 3725 seconds shows as "62:05".
    const long long whole = std::llround(*seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString SongScreenController::statusText(SongProcessingStatus status)
{
    switch (status) {
    case SongProcessingStatus::waiting: return QStringLiteral("Aguardando");
    case SongProcessingStatus::decoding: return QStringLiteral("Carregando arquivo...");
    case SongProcessingStatus::separating: return QStringLiteral("Processando Guitar Reduction (pode levar 1-2 min)...");
    case SongProcessingStatus::ready: return QStringLiteral("Pronto");
    case SongProcessingStatus::failed: return QStringLiteral("Falha no processamento");
    }
    return {};
}

QString SongScreenController::intensityText(double intensity)
{
    // Rounds to a whole percent: 0.376 shows as "GUITAR REDUCTION: 38%".
    return QStringLiteral("GUITAR REDUCTION: %1%").arg(std::lround(intensity * 100.0));
}

QString SongScreenController::fileNameOf(const QString& path)
{
    // Cuts after the last '/' or '\', whichever comes later. With neither present, cut is -1 and
    // the whole path is returned; "C:\a\b.wav" gives "b.wav".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

void SongScreenController::show(const QString& text) const { SnackBar::shared().show(text); }

template <typename F>
void SongScreenController::guardedStep(F&& step)
{
    // changed is emitted even when the step throws, so the view shows whatever state was reached.
    runGuarded(kPrefix, std::forward<F>(step));
    emit changed();
}

void SongScreenController::setTab(int tab)
{
    // An unchanged index is a no-op, which ends the round trip from the tab bar.
    if (tab == m_tab) return;
    m_tab = tab;
    emit changed();
}

void SongScreenController::setSearchText(const QString& text)
{
    // No equality check: every edit updates the shared query and emits changed.
    m_searchText = text;
    m_query->setText(text);
    emit changed();
}

LiveValue<QList<LibraryTrack>> SongScreenController::tracks() const { return m_results->results(); }

QFuture<void> SongScreenController::selectTrackForPlayback(const LibraryTrack& track)
{
    Step step;
    // The continuation runs in this object's context, and each Step copy shares the same promise.
    m_player->load(track.localFilePath).then(this, [this, step, track](QFuture<void> loaded) {
        guardedStep([&] {
            takeVoid(loaded);
            // Reached only after a successful load. A failed load keeps the previous selection and
            // mode.
            m_selected = track;
            m_reductionMode = false;
            m_previewPlaying = false;
        });
        step.finish();
    });
    return step.future();
}

QFuture<void> SongScreenController::addTrackToActiveShow(const LibraryTrack& track)
{
    const auto show = m_activeShow->value();
    // With no active show, the view is asked to open the show selector and the action ends at
    // once.
    if (!show) {
        emit showsRequested();
        return done();
    }
    Step step;
    m_setlists->addTrackToShow(*show, track.id).then(this, [this, step, title = track.title](QFuture<SetlistItem> added) {
        try {
            takeResult(added);
            this->show(QStringLiteral("\"%1\" adicionada ao Show").arg(title));
        } catch (...) {
            this->show(QStringLiteral("Erro ao adicionar ao Show: %1").arg(failureText(std::current_exception())));
        }
        step.finish();
    });
    return step.future();
}

QFuture<void> SongScreenController::importMusic()
{
    QString path;
    // Ends without importing when the chooser throws or returns an empty path, as when the dialog
    // is cancelled.
    if (!runGuarded(kPrefix, [&] { path = m_chooseFile(); }) || path.isEmpty()) return done();
    // Set before the import starts, so the view disables the import button for its whole duration.
    m_importing = true;
    emit changed();
    Step step;
    m_import->call(path).then(this, [this, step](QFuture<LibraryTrack> imported) {
        std::optional<LibraryTrack> track;
        try {
            track = takeResult(imported);
        } catch (const ImportTrackException& e) {
            show(QString::fromUtf8(e.what()));
        } catch (...) {
            reportGuardedFailure(kPrefix, failureText(std::current_exception()));
        }
        // With no imported track, the flag is cleared and the step ends here.
        if (!track) {
            m_importing = false;
            emit changed();
            return step.finish();
        }
        // A successful import selects the new track. The flag is cleared only after that selection
        // finishes, whether or not it succeeded.
        selectTrackForPlayback(*track).then(this, [this, step](QFuture<void>) {
            m_importing = false;
            emit changed();
            step.finish();
        });
    });
    return step.future();
}

QFuture<void> SongScreenController::toggleNormalPlayback()
{
    if (!m_selected) return done();
    const QString path = m_selected->localFilePath;
    const auto failed = [this](std::exception_ptr error) {
        show(QStringLiteral("Não foi possível tocar: %1").arg(failureText(error)));
    };
    // The flag is flipped only when play or pause did not throw. changed is emitted either way.
    const auto playOrPause = [this, failed] {
        try {
            if (m_previewPlaying)
                m_player->pause();
            else
                m_player->play();
            m_previewPlaying = !m_previewPlaying;
        } catch (...) {
            failed(std::current_exception());
        }
        emit changed();
    };
    // If the same file is already loaded, the preview toggles at once. Otherwise the file is
    // loaded first, for example after stopNormalPlayback has unloaded it.
    if (m_player->isLoaded() && m_player->loadedPath() == path) {
        playOrPause();
        return done();
    }
    Step step;
    m_player->load(path).then(this, [step, failed, playOrPause](QFuture<void> loaded) {
        try {
            takeVoid(loaded);
            playOrPause();
        } catch (...) {
            failed(std::current_exception());
        }
        step.finish();
    });
    return step.future();
}

void SongScreenController::stopNormalPlayback()
{
    guardedStep([&] {
        // A stopped preview gives its decoded track back; the next play loads it again.
        m_player->unload();
        m_previewPlaying = false;
    });
}

QFuture<void> SongScreenController::startGuitarReduction()
{
    if (!m_selected) return done();
    const QString path = m_selected->localFilePath;
    // The preview player must give up the shared engine before processing. If that throws, the
    // screen stays in normal mode.
    if (!runGuarded(kPrefix, [&] { m_player->releaseSharedEngine(); })) return done();
    // Reduction mode is entered before processing finishes, so the view can show the status and
    // progress while the work runs.
    m_reductionMode = true;
    m_previewPlaying = false;
    emit changed();
    Step step;
    m_playback->loadAndProcess(path).then(this, [this, step](QFuture<void> loaded) {
        guardedStep([&] { takeVoid(loaded); });  // a stem that cannot load is shown, the page stays usable
        step.finish();
    });
    return step.future();
}

void SongScreenController::backToNormalPlayback()
{
    // The preview player released its engine when the reduction started, so the selected track is
    // loaded into it again. The returned future is not kept.
    m_reductionMode = false;
    emit changed();
    if (m_selected) selectTrackForPlayback(*m_selected);
}

void SongScreenController::toggleReductionPlayback()
{
    guardedStep([&] {
        // Play or pause is chosen from the current playback state, not from a flag kept here.
        if (playback().isPlaying)
            m_playback->pause();
        else
            m_playback->play();
    });
}

void SongScreenController::stopReduction()
{
    guardedStep([&] { m_playback->stop(); });
}

void SongScreenController::toggleLoop()
{
    guardedStep([&] { m_playback->toggleLoop(); });
}

// value is the slider's fraction, from 0.0 to 1.0.
void SongScreenController::setReductionIntensity(double value)
{
    guardedStep([&] { m_playback->setReductionIntensity(value); });
}

}  // namespace quillo::app
