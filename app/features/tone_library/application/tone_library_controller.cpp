/*
 * Drives the tone library page. It holds the opened ToneLibraryAccess, the query, the selection,
 * the import session and the A/B comparison, and turns each queued library operation into a toast
 * plus a changed() signal. Each operation's future is followed with whenFinished, tied to this
 * object, and the caller gets a promise that finishes only after the controller's state has been
 * updated. open() has to come first: until a library is held, reads return empty results and edits
 * answer with the closed text. Worker progress reaches the controller only through ToneUiRelay.
 */
#include "features/tone_library/application/tone_library_controller.h"

#include "features/tone_library/application/tone_future.h"
#include "features/tone_library/infrastructure/tone_file_reveal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace quillo::app {

// Hands a worker's progress report to the controller's thread. The controller
// detaches it before it goes, so a late report is dropped instead of reaching
// a destroyed object.
class ToneUiRelay {
public:
    // target is the object on whose thread the posted steps run, through its event queue.
    explicit ToneUiRelay(QObject* target) : m_target(target) {}

    // The mutex is held while queuing, so detach() cannot clear the target between the null check
    // and invokeMethod. After detach, every step is dropped.
    void post(std::function<void()> step)
    {
        std::lock_guard lock(m_mutex);
        if (m_target != nullptr) QMetaObject::invokeMethod(m_target, std::move(step), Qt::QueuedConnection);
    }
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    // A plain pointer that only detach() clears, under the mutex.
    QObject* m_target;
};

namespace {

// Calls `make`, turning an exception it throws into a failed future.
template <typename T, typename F>
QFuture<T> started(F&& make)
{
    try {
        return make();
    } catch (...) {
        return failedFuture<T>(std::current_exception());
    }
}

// One shared empty vector. allItems() can then always return a pointer that callers may
// dereference, even with no library open.
const std::shared_ptr<const std::vector<ToneLibraryItem>>& noItems()
{
    static const auto empty = std::make_shared<const std::vector<ToneLibraryItem>>();
    return empty;
}

}  // namespace

ToneLibraryController::ToneLibraryController(ToneLibraryControllerInputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_relay(std::make_shared<ToneUiRelay>(this))
{
    // When no reveal function is injected, the file manager one is used.
    if (!m_inputs.reveal) m_inputs.reveal = &revealInFileManager;
}

ToneLibraryController::~ToneLibraryController()
{
    // Progress callbacks may still be running on workers. Detaching here means they post nothing
    // to this object once it is destroyed.
    m_relay->detach();
}

QString ToneLibraryController::closedText()
{
    return QStringLiteral("Biblioteca fechada.");
}

void ToneLibraryController::notify()
{
    // After dispose(), state still changes but changed() is no longer emitted.
    if (!m_disposed) emit changed();
}

// ---- reads

std::shared_ptr<const std::vector<ToneLibraryItem>> ToneLibraryController::allItems() const
{
    return m_library ? m_library->items() : noItems();
}

std::vector<ToneLibraryItem> ToneLibraryController::visibleItems() const
{
    return m_library ? m_library->search(m_query) : std::vector<ToneLibraryItem>{};
}

std::optional<ToneLibraryItem> ToneLibraryController::selected() const
{
    if (!m_library || !m_selectedId) return std::nullopt;
    return m_library->itemById(*m_selectedId);
}

int ToneLibraryController::countWhere(const std::function<bool(const ToneLibraryItem&)>& test) const
{
    const auto items = allItems();
    return static_cast<int>(std::count_if(items->begin(), items->end(), test));
}

bool ToneLibraryController::abUsable(const ToneLibraryItem& item)
{
    // A/B needs a stored file that is ok. A NAM model must also be verified by the engine and
    // judged compatible, with or without limits. An impulse response needs an engine copy and any
    // verdict except incompatible. An unknown kind is never usable.
    if (item.fileStatus != ToneItemFileStatus::ok) return false;
    const ToneCompatibility verdict = item.analysis.compatibility();
    switch (item.kind) {
    case ToneFileKind::nam:
        return item.analysis.verification == ToneVerificationLevel::engine &&
               (verdict == ToneCompatibility::compatible || verdict == ToneCompatibility::compatibleWithLimits);
    case ToneFileKind::impulseResponse:
        return item.conversion.has_value() && verdict != ToneCompatibility::incompatible;
    case ToneFileKind::unknown:
        return false;
    }
    return false;
}

namespace {

bool isAbCandidate(const ToneLibraryItem& item, const ToneLibraryItem& other)
{
    // A candidate has the same kind, is not the item itself, and is usable on its own.
    return other.kind == item.kind && other.id != item.id && ToneLibraryController::abUsable(other);
}

}  // namespace

std::vector<ToneLibraryItem> ToneLibraryController::abCandidates(const ToneLibraryItem& item) const
{
    std::vector<ToneLibraryItem> out;
    const auto items = allItems();  // held: the range must outlive the loop
    for (const ToneLibraryItem& other : *items)
        if (isAbCandidate(item, other)) out.push_back(other);
    return out;
}

int ToneLibraryController::abCandidateCount(const ToneLibraryItem& item) const
{
    // Applies the same test as abCandidates but only counts, without copying the items.
    return countWhere([&item](const ToneLibraryItem& other) { return isAbCandidate(item, other); });
}

// ---- opening and closing

QFuture<void> ToneLibraryController::open()
{
    // Opens through the injected opener, then reanalyses outdated items for this engine profile.
    // The returned future finishes after both steps, or right after the open when it fails.
    auto promise = startedPromise<void>();
    const auto opening = started<std::shared_ptr<ToneLibraryAccess>>([&] { return m_inputs.opener(); });
    whenFinished(opening, this, [this, promise](QFuture<std::shared_ptr<ToneLibraryAccess>> ended) {
        std::shared_ptr<ToneLibraryAccess> library;
        try {
            ended.waitForFinished();
            if (ended.resultCount() > 0) library = ended.result();
            // An opener that finishes with no result counts as a failure. The runtime_error goes
            // to the generic catch, which sets m_openError.
            if (!library) throw std::runtime_error("sem biblioteca");
            m_openError.reset();
        } catch (const ToneLibraryBusyException&) {
            m_openError = QStringLiteral("A biblioteca de timbres já está aberta em outra janela da QUILLO.");
        } catch (...) {
            m_openError = QStringLiteral("Não foi possível abrir a biblioteca (") + failureText(std::current_exception()) +
                          QStringLiteral(").");
        }
        // close() set m_closed while the open was running. The new library is stored only so
        // close() can take it and release the lock. m_loading is left as it was and nothing is
        // notified.
        if (library && m_closed) {
            // The page went while the library was opening: give the lock back.
            m_library = std::move(library);
            close();
            promise->finish();
            return;
        }
        // On failure library is null, so the page is left with no library and m_openError set.
        m_library = library;
        m_loading = false;
        notify();
        if (!m_library) {
            promise->finish();
            return;
        }
        const auto outdated = started<int>([&] { return m_library->reanalyzeOutdated(m_inputs.engineProfileId); });
        whenFinished(outdated, this, [this, promise](QFuture<int> done) {
            try {
                done.waitForFinished();
                // For example, 3 reanalysed items give the toast "3 item(ns) analisado(s)…". With
                // 0 there is no toast at all.
                const int n = done.resultCount() > 0 ? done.result() : 0;
                if (n > 0) {
                    m_toast = QString::number(n) +
                              QStringLiteral(" item(ns) analisado(s) de novo para a versão atual do motor.");
                    notify();
                }
            } catch (...) {
                // The page works with the analyses it has; the next open tries again.
                qDebug().noquote() << "QUILLO LIBRARY: nova análise ao abrir:" << failureText(std::current_exception());
            }
            promise->finish();
        });
    });
    return promise->future();
}

void ToneLibraryController::dispose()
{
    m_disposed = true;
    if (m_compare != nullptr) {
        ToneAbSession* session = m_compare;
        m_compare = nullptr;
        disconnect(session, nullptr, this, nullptr);
        // Without a parent, the session is not destroyed along with the controller while its close
        // is still pending.
        session->setParent(nullptr);
        whenFinished(session->close(), session, [session](const QFuture<void>&) { session->deleteLater(); });
    }
    close();
}

QFuture<void> ToneLibraryController::close()
{
    // Set first, so an open still in flight releases its lock as soon as it lands.
    m_closed = true;
    // Taking the library out right away means later reads and edits see no library and answer with
    // the closed text.
    std::shared_ptr<ToneLibraryAccess> library = std::move(m_library);
    m_library.reset();
    if (!library) return finishedFuture();
    auto promise = startedPromise<void>();
    const auto closing = started<void>([&] { return library->close(); });
    // The library lives until its queue has run; the controller may be gone by then.
    whenFinished(closing, QCoreApplication::instance(), [library, promise](QFuture<void> ended) mutable {
        try {
            ended.waitForFinished();
        } catch (...) {
            qDebug().noquote() << "QUILLO LIBRARY: ao fechar:" << failureText(std::current_exception());
        }
        // The last captured reference is dropped here, after the queue has run. The future always
        // finishes without an error, even when the close failed.
        library.reset();
        promise->finish();
    });
    return promise->future();
}

// ---- selection and query

void ToneLibraryController::select(const std::optional<QString>& id)
{
    // The id is not checked. selected() gives nullopt for an id the library does not have.
    m_selectedId = id;
    notify();
}

void ToneLibraryController::setQuery(const ToneLibraryQuery& query)
{
    m_query = query;
    notify();
}

// ---- the runner and the edits

template <typename T>
QFuture<ToneLibraryController::Message> ToneLibraryController::run(std::function<QFuture<T>(ToneLibraryAccess&)> action,
                                                                   Message ok, std::function<void()> onSuccess)
{
    // With no library the result is a Message holding the closed text, not a failed future.
    if (!m_library) return finishedFuture(Message(closedText()));
    auto promise = startedPromise<Message>();
    // The action runs right here on the calling thread. A synchronous throw becomes a failed
    // future through started().
    const auto work = started<T>([&] { return action(*m_library); });
    whenFinished(work, this, [this, promise, ok, onSuccess](QFuture<T> ended) {
        try {
            ended.waitForFinished();
            if (onSuccess) onSuccess();
            m_toast = ok;
            notify();
            promise->addResult(Message());
        } catch (const ToneLibraryException& refused) {
            m_toast = refused.message();
            notify();
            promise->addResult(Message(refused.message()));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<ToneLibraryController::Message> ToneLibraryController::setFavorite(const QString& id, bool favorite)
{
    // Favorites and collection edits pass nullopt as ok, so they show no toast when they succeed.
    return run<ToneLibraryItem>([=](ToneLibraryAccess& l) { return l.setFavorite(id, favorite); }, std::nullopt);
}

QFuture<ToneLibraryController::Message> ToneLibraryController::setNotes(const QString& id, const QString& notes)
{
    return run<ToneLibraryItem>([=](ToneLibraryAccess& l) { return l.setNotes(id, notes); }, QStringLiteral("Notas salvas."));
}

QFuture<ToneLibraryController::Message> ToneLibraryController::setStyle(const QString& id, const QString& style)
{
    return run<ToneLibraryItem>([=](ToneLibraryAccess& l) { return l.setStyle(id, style); }, QStringLiteral("Estilo salvo."));
}

QFuture<ToneLibraryController::Message> ToneLibraryController::rename(const QString& id, const QString& name)
{
    return run<ToneLibraryItem>([=](ToneLibraryAccess& l) { return l.rename(id, name); }, QStringLiteral("Nome salvo."));
}

QFuture<ToneLibraryController::Message> ToneLibraryController::addToCollection(const QString& id, const QString& collection)
{
    return run<ToneLibraryItem>([=](ToneLibraryAccess& l) { return l.addToCollection(id, collection); }, std::nullopt);
}

QFuture<ToneLibraryController::Message> ToneLibraryController::removeFromCollection(const QString& id,
                                                                                    const QString& collection)
{
    return run<ToneLibraryItem>([=](ToneLibraryAccess& l) { return l.removeFromCollection(id, collection); }, std::nullopt);
}

QFuture<ToneLibraryController::Message> ToneLibraryController::addTag(const QString& id, const QString& tag)
{
    // Reads the tags from the current snapshot and sends the whole list. For an unknown id the
    // action returns a finished default item, so the run ends silently, with no toast and no
    // error.
    return run<ToneLibraryItem>(
        [=](ToneLibraryAccess& l) -> QFuture<ToneLibraryItem> {
            const auto item = l.itemById(id);
            if (!item) return finishedFuture(ToneLibraryItem{});
            return l.setTags(id, item->tags + QStringList{tag});
        },
        std::nullopt);
}

QFuture<ToneLibraryController::Message> ToneLibraryController::removeTag(const QString& id, const QString& tag)
{
    return run<ToneLibraryItem>(
        [=](ToneLibraryAccess& l) -> QFuture<ToneLibraryItem> {
            const auto item = l.itemById(id);
            if (!item) return finishedFuture(ToneLibraryItem{});
            QStringList kept = item->tags;
            kept.removeAll(tag);  // exact: case and accents count
            return l.setTags(id, kept);
        },
        std::nullopt);
}

QFuture<ToneLibraryController::Message> ToneLibraryController::remove(const QString& id)
{
    // The selection is cleared only after the remove succeeded, and only if the removed item was
    // the one selected.
    return run<void>([=](ToneLibraryAccess& l) { return l.remove(id); },
                     QStringLiteral("Removido da biblioteca. A cópia foi para a pasta \"removidos\"."), [this, id] {
                         if (m_selectedId == id) m_selectedId.reset();
                     });
}

QFuture<ToneLibraryController::Message> ToneLibraryController::reanalyze(const QString& id)
{
    // m_busyIds keeps one reanalysis per item at a time. A second request while one runs finishes
    // at once with an empty Message.
    if (m_busyIds.contains(id)) return finishedFuture(Message());
    m_busyIds.insert(id);
    notify();
    auto promise = startedPromise<Message>();
    const auto result =
        run<ToneLibraryItem>([=](ToneLibraryAccess& l) { return l.reanalyze(id); }, QStringLiteral("Análise refeita."));
    whenFinished(result, this, [this, id, promise](QFuture<Message> ended) {
        // The id leaves the busy set whatever the outcome, before the run's Message is handed on.
        m_busyIds.remove(id);
        notify();
        try {
            ended.waitForFinished();
            promise->addResult(ended.resultCount() > 0 ? ended.result() : Message());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> ToneLibraryController::verifyIntegrity()
{
    if (!m_library) return finishedFuture();
    auto promise = startedPromise<void>();
    const auto counting = started<ToneIntegrityCounts>([&] { return m_library->verifyIntegrity(); });
    whenFinished(counting, this, [this, promise](QFuture<ToneIntegrityCounts> ended) {
        try {
            ended.waitForFinished();
            const ToneIntegrityCounts counts = ended.result();
            const int problems = counts.missing + counts.changed;
            m_toast = problems > 0 ? QString::number(problems) + QStringLiteral(" arquivo(s) com problema. Veja os itens marcados.")
                                   : QStringLiteral("Todos os ") + QString::number(counts.ok) +
                                         QStringLiteral(" arquivos conferidos: idênticos ao importado.");
            notify();
        } catch (const ToneLibraryException& refused) {
            m_toast = refused.message();
            notify();
        } catch (...) {
            // Only exceptions other than ToneLibraryException fail the returned future.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> ToneLibraryController::reveal(const QString& path)
{
    // Runs synchronously, so the returned future is already finished.
    m_inputs.reveal(path);
    return finishedFuture();
}

// ---- import

QFuture<void> ToneLibraryController::startImport(const QStringList& paths)
{
    // Only one import session at a time. A call with no library, no paths, or a session already
    // open does nothing.
    if (!m_library || paths.isEmpty() || m_importSession) return finishedFuture();
    m_importSession = std::make_unique<ToneImportSession>();
    // The callbacks keep this raw pointer. Each compares it with m_importSession, so reports meant
    // for a session that was closed or replaced are dropped.
    ToneImportSession* session = m_importSession.get();
    notify();
    std::weak_ptr<ToneUiRelay> relay = m_relay;
    // This runs on workers and never touches the controller itself. It only posts through the
    // relay. The weak_ptr means a controller that is already gone gets nothing.
    const ToneImportProgress progress = [this, relay, session](int done, int total) {
        if (const auto r = relay.lock()) r->post([this, session, done, total] {
            if (m_importSession.get() != session) return;
            session->done = done;
            session->total = total;
            notify();
        });
    };
    auto promise = startedPromise<void>();
    const auto analysing =
        started<std::vector<ToneImportCandidate>>([&] { return m_library->preview(paths, progress); });
    whenFinished(analysing, this, [this, session, promise](QFuture<std::vector<ToneImportCandidate>> ended) {
        if (m_importSession.get() == session) {
            try {
                ended.waitForFinished();
                session->candidates = ended.result();
                session->selected.clear();
                // Every candidate without a block reason starts ticked. For example, with 5
                // candidates and index 2 blocked, the ticks are {0,1,3,4}.
                for (int i = 0; i < static_cast<int>(session->candidates.size()); ++i)
                    if (!session->candidates[static_cast<std::size_t>(i)].blockReason()) session->selected.insert(i);
                session->phase = ToneImportPhase::preview;
            } catch (...) {
                session->error = QStringLiteral("A análise parou: ") + failureText(std::current_exception());
                // A failed analysis goes straight to done with the error. No preview is shown.
                session->phase = ToneImportPhase::done;
            }
            notify();
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> ToneLibraryController::commitImport()
{
    ToneImportSession* session = m_importSession.get();
    // Committing is only possible from the preview phase.
    if (!m_library || session == nullptr || session->phase != ToneImportPhase::preview) return finishedFuture();
    std::vector<ToneImportCandidate> ticked;
    for (int i : session->selected)  // ascending
        if (i >= 0 && i < static_cast<int>(session->candidates.size()))
            ticked.push_back(session->candidates[static_cast<std::size_t>(i)]);
    session->phase = ToneImportPhase::committing;
    session->done = 0;
    // Progress shows done out of the ticked count. The total that commit reports is ignored.
    session->total = static_cast<int>(ticked.size());
    notify();
    std::weak_ptr<ToneUiRelay> relay = m_relay;
    const ToneImportProgress progress = [this, relay, session](int done, int) {
        if (const auto r = relay.lock()) r->post([this, session, done] {
            if (m_importSession.get() != session) return;
            session->done = done;
            notify();
        });
    };
    auto promise = startedPromise<void>();
    // The incompatible setting is read once, at the moment of the commit.
    const bool allowIncompatible = session->includeIncompatible;
    const auto importing = started<std::vector<ToneImportOutcome>>(
        [&] { return m_library->commit(std::move(ticked), allowIncompatible, progress); });
    whenFinished(importing, this, [this, session, promise](QFuture<std::vector<ToneImportOutcome>> ended) {
        if (m_importSession.get() == session) {
            try {
                ended.waitForFinished();
                session->outcomes = ended.result();
                for (const ToneImportOutcome& outcome : session->outcomes) {
                    // The first file actually imported becomes the selection. Other outcomes leave
                    // the selection as it was.
                    if (outcome.status == ToneImportStatus::imported && outcome.id) {
                        m_selectedId = outcome.id;
                        break;
                    }
                }
            } catch (...) {
                session->error = QStringLiteral("A importação parou: ") + failureText(std::current_exception());
            }
            // The session ends in done whether the import succeeded or failed.
            session->phase = ToneImportPhase::done;
            notify();
        }
        promise->finish();
    });
    return promise->future();
}

void ToneLibraryController::closeImport()
{
    // While analysing or committing, the running operation still reports to the session, so it is
    // kept. It is discarded only in preview or done.
    if (m_importSession && (m_importSession->phase == ToneImportPhase::analyzing ||
                            m_importSession->phase == ToneImportPhase::committing))
        return;
    m_importSession.reset();
    notify();
}

void ToneLibraryController::toggleCandidate(int index)
{
    if (!m_importSession || !m_importSession->selectable(index)) return;
    auto& ticks = m_importSession->selected;
    // erase returns 0 when the index was not ticked, and then it is inserted instead.
    if (!ticks.erase(index)) ticks.insert(index);
    notify();
}

void ToneLibraryController::setAllCandidates(bool all)
{
    if (!m_importSession) return;
    m_importSession->selected.clear();
    if (all) {
        for (int i = 0; i < static_cast<int>(m_importSession->candidates.size()); ++i)
            if (m_importSession->selectable(i)) m_importSession->selected.insert(i);
    }
    notify();
}

void ToneLibraryController::setIncludeIncompatible(bool on)
{
    if (!m_importSession) return;
    m_importSession->includeIncompatible = on;
    // Turning incompatibles off unticks the candidates that are no longer selectable. Turning it
    // on ticks nothing new.
    std::erase_if(m_importSession->selected, [this](int i) { return !m_importSession->selectable(i); });
    notify();
}

// ---- A/B

void ToneLibraryController::openCompare(const ToneLibraryItem& item)
{
    // One comparison at a time. The candidates are fixed when it opens. The path resolver holds
    // only a weak_ptr, so it returns an empty string once the library is gone instead of keeping
    // it alive.
    if (!m_library || m_compare != nullptr) return;
    std::weak_ptr<ToneLibraryAccess> library = m_library;
    m_compare = new ToneAbSession(
        item, abCandidates(item), m_inputs.engineAb,
        [library](const ToneLibraryItem& it) {
            const auto l = library.lock();
            return l ? l->storedPath(it) : QString();
        },
        m_inputs.abCoin, this);
    // Every change in the session is re-emitted as a change of the controller.
    connect(m_compare, &ToneAbSession::changed, this, &ToneLibraryController::notify);
    notify();
}

QFuture<void> ToneLibraryController::closeCompare()
{
    // The session is detached just as dispose() does. The toast and the returned future wait for
    // the session's close, which hands the preset back.
    if (m_compare == nullptr) return finishedFuture();
    ToneAbSession* session = m_compare;
    m_compare = nullptr;
    disconnect(session, nullptr, this, nullptr);
    session->setParent(nullptr);  // it lives until the preset is back, whatever happens to the page
    const QFuture<void> closing = session->close();
    // Deletion is tied to the session itself, so it happens even if the controller is gone by
    // then.
    whenFinished(closing, session, [session](const QFuture<void>&) { session->deleteLater(); });
    auto promise = startedPromise<void>();
    whenFinished(closing, this, [this, promise](const QFuture<void>&) {
        m_toast = QStringLiteral("Comparação encerrada: o preset voltou como estava.");
        notify();
        promise->finish();
    });
    return promise->future();
}

// ---- use now

QFuture<void> ToneLibraryController::useNow(const std::function<QFuture<bool>(const QString&)>& apply, const QString& id,
                                            QString playing, QString failed)
{
    auto promise = startedPromise<void>();
    // The engine is asked to load the "lib:" reference of the item. A false result, no result or
    // an exception all give the failure toast, and the returned future never fails.
    const auto loading = started<bool>([&] { return apply(QStringLiteral("lib:") + id); });
    whenFinished(loading, this, [this, promise, playing, failed](QFuture<bool> ended) {
        bool ok = false;
        try {
            ended.waitForFinished();
            ok = ended.resultCount() > 0 && ended.result();
        } catch (...) {
            // The engine went away under the load: the same as not loading.
            qDebug().noquote() << "QUILLO LIBRARY: usar agora:" << failureText(std::current_exception());
        }
        m_toast = ok ? playing : failed;
        notify();
        promise->finish();
    });
    return promise->future();
}

QFuture<void> ToneLibraryController::useNamNow(const ToneLibraryItem& item)
{
    return useNow(m_inputs.applyNam, item.id,
                  QStringLiteral("Tocando agora no amplificador: ") + item.displayName +
                      QStringLiteral(". Para guardar: LIVE > Setup > Amplifier > MINHA BIBLIOTECA e salve o preset."),
                  QStringLiteral("O motor não carregou este NAM. O amp anterior continua tocando."));
}

QFuture<void> ToneLibraryController::useIrNow(const ToneLibraryItem& item)
{
    // An impulse response without an engine copy sends nothing and shows no toast.
    if (!item.conversion) return finishedFuture();
    return useNow(m_inputs.applyIr, item.id,
                  QStringLiteral("Tocando agora no gabinete: ") + item.displayName +
                      QStringLiteral(". Para guardar no preset, salve o preset no LIVE."),
                  QStringLiteral("O motor não carregou o IR. Abra o LIVE com a interface ligada e tente de novo."));
}

}  // namespace quillo::app
