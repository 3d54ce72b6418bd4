/*
 * Runs the tone pack flows: importing a pack file, exporting one user preset, and listing imported
 * packs with an undo for each. Every slow step goes to a private two-thread pool through onWorker,
 * while a nested event loop keeps the window responsive. A static flag held by FlowSlot lets only
 * one flow run at a time. Dialogs are reached through QuilloPackDialogs::current(), so a
 * replacement set with setCurrent answers them. In the import and export flows, FlowLibrary owns
 * the library port and closes it on every exit, and after each wait the flow checks that its page
 * is still alive and visible.
 */
#include "features/tone_pack/presentation/quillo_pack_flows.h"

#include "design_system/snack_bar.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_pack/application/quillo_pack_steps.h"
#include "shared/preferences_store.h"

#include <QEventLoop>
#include <QException>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>
#include <type_traits>

namespace quillo::app {
namespace {

// The replacement installed by setCurrent; null means current() hands out the real dialogs.
QuilloPackDialogs*& currentDialogs()
{
    static QuilloPackDialogs* dialogs = nullptr;
    return dialogs;
}

// The flows' own workers: a step waits on the library's futures, which must
// not queue behind the step in a shared pool.
QThreadPool& flowPool()
{
    // Built on first use and never deleted; at most two flow steps run at once.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// Runs `work` on a worker while the window keeps drawing and answering;
// rethrows its failure. It waits for the work to end even when the event
// loop is told to quit meanwhile.
template <typename F>
std::invoke_result_t<F> onWorker(F work)
{
    using R = std::invoke_result_t<F>;
    QFuture<R> future = QtConcurrent::run(&flowPool(), std::move(work));
    {
        // The watcher and loop are scoped so they are gone before the blocking wait below. The
        // loop can also end when something else quits it, which is why the wait still follows.
        QFutureWatcher<R> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        // Connecting before setFuture means the finish of a quick task is not missed.
        watcher.setFuture(future);
        loop.exec();
    }
    try {
        // Captured references in `work` stay valid because this wait does not return until the
        // task has ended.
        future.waitForFinished();  // rethrows the work's failure
    } catch (const QUnhandledException& wrapped) {
        // The step's own error, with its message for the notice.
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        // Without an inner exception, the wrapper itself goes to the caller.
        throw;
    }
    // Moves the single result out of the future; void work returns nothing.
    if constexpr (!std::is_void_v<R>) return future.takeResult();
}

// A notice: the one showing goes, this one stays 5 s.
void notice(const QString& text) { SnackBar::shared().show(text, 5000); }

// Runs a dialog that its parent page may take away while it is open.
template <typename D, typename Read, typename T>
T runDialog(D* dialog, Read read, T whenGone)
{
    // The QPointer turns null if the parent page deletes the dialog, as one of its children, while
    // exec runs.
    QPointer<D> guard(dialog);
    dialog->exec();
    if (!guard) return whenGone;
    T answer = read(*guard);
    // Reached only while the dialog still lives; the caller allocated it, so it is freed here.
    delete guard.data();
    return answer;
}

// One flow at a time: a second tap while one waits is ignored.
bool& flowRunning()
{
    static bool running = false;
    return running;
}

// taken is computed before the constructor body, from the flag's value at that moment; only the
// slot that set the flag clears it, so a refused second flow leaves the first flow's flag alone.
struct FlowSlot {
    bool taken = !flowRunning();
    FlowSlot()
    {
        if (taken) flowRunning() = true;
    }
    ~FlowSlot()
    {
        if (taken) flowRunning() = false;
    }
};

// The port of one flow, closed when the flow ends whatever the path.
struct FlowLibrary {
    std::unique_ptr<QuilloPackAppLibrary> port;
    // Runs the close step on a flow worker; the destructor calls it on every return and on
    // exceptions.
    void close()
    {
        if (port) onWorker([this] { quilloPackCloseQuietly(port); });
    }
    ~FlowLibrary() { close(); }
};

// The record is copied into the task, so the worker holds its own copy.
bool undoOnWorker(const QuilloPackImportRecord& record)
{
    return onWorker([record] { return quilloPackUndoStep(record, PreferencesStore::shared()); });
}

}  // namespace

std::optional<QString> QuilloPackDialogs::openPackFile(QWidget* parent)
{
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Escolha o som da QUILLO (.quillo)"),
                                                      QString(), QStringLiteral("Som da QUILLO (*.quillo)"));
    // An empty path from the Qt dialog means the user cancelled.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QuilloPackDialogs::savePackFile(QWidget* parent, const QString& fileName)
{
    // Proposes the documents folder plus the name, for example "<Documents>/Blues.quillo".
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Salvar som da QUILLO"),
                                                      folder + QLatin1Char('/') + fileName,
                                                      QStringLiteral("Som da QUILLO (*.quillo)"));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QuilloPreviewAnswer QuilloPackDialogs::preview(QWidget* parent, const QuilloPackImportPlan& plan)
{
    // If the page removes the dialog, the answer is cancel, so nothing is imported.
    return runDialog(new QuilloPackPreviewDialog(plan, parent), [](QuilloPackPreviewDialog& d) { return d.answer(); },
                     QuilloPreviewAnswer::cancel);
}

QuilloResultAnswer QuilloPackDialogs::result(QWidget* parent, const QuilloPackImportPlan& plan)
{
    // A dialog taken away answers ok, which means no undo.
    return runDialog(new QuilloPackResultDialog(plan, parent), [](QuilloPackResultDialog& d) { return d.answer(); },
                     QuilloResultAnswer::ok);
}

std::optional<QuilloExportChoice> QuilloPackDialogs::exportChoice(QWidget* parent, const QuilloUserPreset& preset,
                                                                  const std::vector<QuilloPackLibraryFile>& files)
{
    // A dialog taken away gives no choice, and the export stops.
    return runDialog(new QuilloPackExportDialog(preset, files, parent),
                     [](QuilloPackExportDialog& d) { return d.choice(); }, std::optional<QuilloExportChoice>());
}

// A replacement may answer without running the dialog.
void QuilloPackDialogs::importedPacks(QuilloImportedPacksDialog& dialog) { dialog.exec(); }

QuilloPackDialogs& QuilloPackDialogs::current()
{
    static QuilloPackDialogs real;
    // Returns the installed replacement when there is one; otherwise returns the function-static
    // real instance.
    return currentDialogs() ? *currentDialogs() : real;
}

// No ownership is taken; the caller keeps the replacement alive while it is installed.
void QuilloPackDialogs::setCurrent(QuilloPackDialogs* dialogs) { currentDialogs() = dialogs; }

bool quilloImportPackFlow(QWidget* context, std::optional<QString> path, std::function<void()> onChanged)
{
    FlowSlot slot;
    // A flow already running means this call is ignored and returns false.
    if (!slot.taken) return false;
    QPointer<QWidget> page(context);
    // False once the page has been deleted (the QPointer is null) or hidden.
    const auto shown = [&page] { return page && page->isVisible(); };
    QuilloPackDialogs& dialogs = QuilloPackDialogs::current();

    if (!path) {
        path = dialogs.openPackFile(page);
        if (!path || !shown()) return false;
    }
    QuilloPackRead read;
    try {
        // The path is copied into the task.
        read = onWorker([file = *path] { return quilloPackReadStep(file); });
    } catch (const std::exception& e) {
        if (shown()) notice(quilloPackNoticeFor(e, quillo_pack_texts::readPrefix));
        return false;
    }
    if (!shown()) return false;

    // From here on, every return closes the port through the destructor.
    FlowLibrary library;
    try {
        library.port = onWorker([] { return quilloPackOpenStep(); });
    } catch (const std::exception& e) {
        if (shown()) notice(quilloPackNoticeFor(e, QString()));
        return false;
    }
    try {
        // Built on this thread; the plan and apply tasks use it by reference, which holds because
        // onWorker blocks until each task ends.
        std::unique_ptr<QuilloPackAppPresets> presets = quilloPackPresets(PreferencesStore::shared());
        QuilloPackImportPlan plan =
            onWorker([&] { return quilloPackPlanStep(read.content, *library.port, *presets); });
        if (!shown()) return false;
        const QuilloPreviewAnswer answer = dialogs.preview(page, plan);
        if (answer == QuilloPreviewAnswer::cancel || !shown()) return false;
        // Only this answer alters the plan before it is applied.
        if (answer == QuilloPreviewAnswer::importOriginalVolume) quilloUseOriginalVolume(plan);

        // The record is kept by the apply itself: leaving the page now loses nothing.
        const QuilloPackImportRecord record =
            onWorker([&] { return quilloPackApplyStep(*library.port, plan, *presets, read.bytes); });
        // The import is applied, so the flow reports true even when the page has gone.
        if (!shown()) return true;
        if (dialogs.result(page, plan) == QuilloResultAnswer::undo) {
            library.close();  // the library admits one port at a time; the undo opens its own
            const bool ok = undoOnWorker(record);
            // onChanged is called only after a successful undo.
            if (ok && onChanged) onChanged();
            if (shown()) notice(ok ? quillo_pack_texts::undone : quillo_pack_texts::undoFailed);
        }
        return true;
    } catch (const std::exception& e) {
        if (shown()) notice(quilloPackNoticeFor(e, quillo_pack_texts::importPrefix));
        return false;
    }
}

void quilloExportPresetFlow(QWidget* context, const QuilloUserPreset& preset)
{
    FlowSlot slot;
    if (!slot.taken) return;
    QPointer<QWidget> page(context);
    const auto shown = [&page] { return page && page->isVisible(); };

    FlowLibrary library;
    try {
        library.port = onWorker([] { return quilloPackOpenStep(); });
    } catch (const std::exception& e) {
        if (shown()) notice(quilloPackNoticeFor(e, QString()));
        return;
    }
    try {
        std::vector<QuilloPackLibraryFile> files;
        // Keeps the library files matching the preset's resource digests; digests the library does
        // not find are skipped. The lookups run on this thread.
        for (const QString& digest : quilloPresetResourceShas(preset))
            if (auto file = library.port->find(digest)) files.push_back(*file);
        if (!shown()) return;
        const std::optional<QuilloExportChoice> choice = QuilloPackDialogs::current().exportChoice(page, preset, files);
        if (!choice || !shown()) return;
        // Builds the pack from the title, creator name and rights that the user chose.
        const QuilloPackExportResult result = onWorker([&] {
            return quilloPackExportStep(*library.port, preset, choice->title, choice->creatorName, choice->rights);
        });
        if (!shown()) return;
        // The file name comes from the chosen title.
        const std::optional<QString> saved = quilloDeliverPack(result.bytes, quilloPackFileNameFor(choice->title), page);
        // The notice names the saved place and the count of files exported by reference only.
        if (saved && shown()) notice(quilloPackExportNotice(*saved, result.referenceOnly.size()));
    } catch (const std::exception& e) {
        if (shown()) notice(quilloPackNoticeFor(e, quillo_pack_texts::exportPrefix));
    }
}

std::optional<QString> quilloDeliverPack(const QByteArray& bytes, const QString& fileName, QWidget* parent)
{
    const std::optional<QString> path = QuilloPackDialogs::current().savePackFile(parent, fileName);
    if (!path) return std::nullopt;
    // The write runs on the calling thread, not on a flow worker.
    return quilloPackSavedText(quilloPackWriteDelivery(*path, bytes));
}

bool quilloShowImportedPacks(QWidget* context)
{
    FlowSlot slot;
    if (!slot.taken) return false;
    // Captured by value in the records callback, so the list can reload the records each time it
    // asks.
    const QuilloPackArchive archive(ToneLibraryLocation::defaultRoot());
    // Shared so that the function can still read the flag after the dialog, and the callback copy
    // it holds, are deleted.
    auto anyUndone = std::make_shared<bool>(false);
    // Guarded because `context` may delete the dialog while it runs.
    QPointer<QuilloImportedPacksDialog> dialog = new QuilloImportedPacksDialog(
        [archive] { return archive.records(); },
        [anyUndone](const QuilloPackImportRecord& record) {
            const bool ok = undoOnWorker(record);
            *anyUndone = *anyUndone || ok;
            return ok;
        },
        context);
    QuilloPackDialogs::current().importedPacks(*dialog);
    // If the parent already deleted the dialog, data() is null and this delete does nothing.
    delete dialog.data();
    return *anyUndone;
}

}  // namespace quillo::app
