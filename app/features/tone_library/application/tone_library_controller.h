#pragma once
// The state behind the tone library page: it opens the library, keeps the
// query and the selection, runs the user's operations against the library,
// holds the one import and the one A/B comparison, hands library files to the
// live rig, and leaves one message (the toast) for the view after each
// operation. The view rebuilds on every changed(); the import panel and the
// item detail call the operations.
//
// UI thread only. Silent after dispose(), even for operations still running.
#include "features/tone_library/application/tone_ab_session.h"
#include "features/tone_library/application/tone_import_session.h"
#include "features/tone_library/application/tone_library_access.h"
#include "features/tone_library/application/tone_library_search.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

class ToneUiRelay;

struct ToneLibraryControllerInputs {
    std::shared_ptr<ToneAbEngine> engineAb;
    ToneLibraryOpener opener;
    bool probeAvailable = false;
    QString engineProfileId;
    // Load "lib:<id>" into the live cabinet / amplifier; true when it plays.
    std::function<QFuture<bool>(const QString& id)> applyIr;
    std::function<QFuture<bool>(const QString& id)> applyNam;
    // Shows a file in the desktop's file manager, or opens a folder; never waited for.
    std::function<void(const QString& path)> reveal;
    // The blind draw of the comparisons.
    ToneAbCoin abCoin = toneAbSystemCoin();
};

class ToneLibraryController : public QObject {
    Q_OBJECT
public:
    using Message = std::optional<QString>;

    explicit ToneLibraryController(ToneLibraryControllerInputs inputs, QObject* parent = nullptr);
    ~ToneLibraryController() override;

    // State.
    ToneLibraryAccess* library() const { return m_library.get(); }
    bool loading() const { return m_loading; }
    const std::optional<QString>& openError() const { return m_openError; }
    bool probeAvailable() const { return m_inputs.probeAvailable; }
    const ToneLibraryQuery& query() const { return m_query; }
    const std::optional<QString>& selectedId() const { return m_selectedId; }
    const ToneImportSession* importSession() const { return m_importSession.get(); }
    const std::optional<QString>& toast() const { return m_toast; }
    const QSet<QString>& busyIds() const { return m_busyIds; }
    ToneAbSession* compareSession() const { return m_compare; }
    bool disposed() const { return m_disposed; }

    // Reads.
    std::shared_ptr<const std::vector<ToneLibraryItem>> allItems() const;
    std::vector<ToneLibraryItem> visibleItems() const;
    std::optional<ToneLibraryItem> selected() const;
    int countWhere(const std::function<bool(const ToneLibraryItem&)>& test) const;
    static bool abUsable(const ToneLibraryItem& item);
    std::vector<ToneLibraryItem> abCandidates(const ToneLibraryItem& item) const;
    // How many abCandidates there are, without copying them (the detail asks at every change).
    int abCandidateCount(const ToneLibraryItem& item) const;

    // Opening, once, right after construction: ends after the open and the
    // re-analysis of outdated items.
    QFuture<void> open();

    void select(const std::optional<QString>& id);
    void setQuery(const ToneLibraryQuery& query);

    // Import.
    QFuture<void> startImport(const QStringList& paths);
    QFuture<void> commitImport();
    void closeImport();
    void setIncludeIncompatible(bool on);
    void setAllCandidates(bool all);
    void toggleCandidate(int index);

    QFuture<void> verifyIntegrity();
    QFuture<Message> reanalyze(const QString& id);
    QFuture<void> reveal(const QString& path);

    // Edits: nothing on success, else the message also shown as the toast
    // (or "Biblioteca fechada." without a library, the toast left alone).
    QFuture<Message> setFavorite(const QString& id, bool favorite);
    QFuture<Message> setNotes(const QString& id, const QString& notes);
    QFuture<Message> setStyle(const QString& id, const QString& style);
    QFuture<Message> rename(const QString& id, const QString& name);
    QFuture<Message> addTag(const QString& id, const QString& tag);
    QFuture<Message> removeTag(const QString& id, const QString& tag);
    QFuture<Message> addToCollection(const QString& id, const QString& collection);
    QFuture<Message> removeFromCollection(const QString& id, const QString& collection);
    QFuture<Message> remove(const QString& id);

    // A/B comparison.
    void openCompare(const ToneLibraryItem& item);
    QFuture<void> closeCompare();

    // Use now: the item plays in the live rig at once; nothing is saved.
    QFuture<void> useNamNow(const ToneLibraryItem& item);
    QFuture<void> useIrNow(const ToneLibraryItem& item);

    void clearToast() { m_toast.reset(); }

    void dispose();
    QFuture<void> close();

    static QString closedText();

signals:
    void changed();

private:
    void notify();
    template <typename T>
    QFuture<Message> run(std::function<QFuture<T>(ToneLibraryAccess&)> action, Message ok,
                         std::function<void()> onSuccess = {});
    QFuture<void> useNow(const std::function<QFuture<bool>(const QString&)>& apply, const QString& id,
                         QString playing, QString failed);

    ToneLibraryControllerInputs m_inputs;
    std::shared_ptr<ToneLibraryAccess> m_library;
    bool m_loading = true;
    bool m_closed = false;
    std::optional<QString> m_openError;
    ToneLibraryQuery m_query;
    std::optional<QString> m_selectedId;
    std::unique_ptr<ToneImportSession> m_importSession;
    std::optional<QString> m_toast;
    QSet<QString> m_busyIds;
    ToneAbSession* m_compare = nullptr;
    bool m_disposed = false;
    std::shared_ptr<ToneUiRelay> m_relay;
};

}  // namespace quillo::app
