#pragma once
// Scripted stand-ins for the library controller and the A/B comparison: a
// library whose operations answer at once or when the test releases them, and
// an A/B engine that records what it was asked to play.
#include "features/tone_library/application/tone_ab_session.h"
#include "features/tone_library/application/tone_future.h"
#include "features/tone_library/application/tone_library_access.h"
#include "features/tone_library/application/tone_library_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace quillo::app::test {

// Runs the event loop until the future has ended (a deadline of seconds, never a fixed wait).
template <typename T>
bool settle(const QFuture<T>& future, int ms = 10000)
{
    // The clock is only a deadline; the loop pumps events in slices of at most 5 ms so a finished
    // future is noticed promptly.
    QElapsedTimer clock;
    clock.start();
    while (!future.isFinished() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The continuations the ending posted.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // A timeout shows up as false here instead of hanging the test.
    return future.isFinished();
}

// For work that has no future to wait on: ten passes of the event loop, so events posted by other
// events also get their turn.
inline void drainEvents()
{
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// The id is the argument repeated 64 / size times and then cut to 64 characters, so "ab" gives 32
// copies; sha256 is set to that same id.
inline ToneLibraryItem abItem(const QString& id, ToneFileKind kind, const QString& name,
                              std::optional<double> pluckRms = std::nullopt)
{
    ToneLibraryItem item;
    item.id = id.repeated(64 / id.size()).left(64);
    item.kind = kind;
    item.displayName = name;
    item.analysis.kind = kind;
    item.analysis.sha256 = item.id;
    // A NAM item is engine-verified and carries a probe whose pluck level is the one given; an IR
    // item gets a conversion named after its id.
    if (kind == ToneFileKind::nam) {
        item.analysis.verification = ToneVerificationLevel::engine;
        item.analysis.nam = NamTechnicalInfo{};
        ToneProbeMetrics probe;
        probe.pluckRmsDbfs = pluckRms;
        item.analysis.probe = probe;
    } else if (kind == ToneFileKind::impulseResponse) {
        item.analysis.verification = ToneVerificationLevel::structure;
        ToneIrConversion conversion;
        conversion.fileName = item.id + QStringLiteral(".wav");
        item.conversion = conversion;
    }
    return item;
}

class FakeLibrary final : public ToneLibraryAccess {
public:
    std::vector<ToneLibraryItem> itemsNow;
    QStringList calls;
    std::map<QString, std::exception_ptr> failures;  // by operation name
    std::set<QString> holding;                        // operations that wait for release()
    std::vector<ToneImportCandidate> previewResult;
    // Each (done, total) pair is passed to preview's progress callback, in order, from a worker
    // thread.
    std::vector<std::pair<int, int>> previewTicks;
    ToneImportProgress previewProgress;  // of the last preview, for a test to report progress while it is held
    std::vector<ToneImportOutcome> commitResult;
    // The candidates and flag of the last commit, recorded at call time even if that commit is
    // held or made to fail.
    std::vector<ToneImportCandidate> committed;
    bool committedAllowIncompatible = false;
    ToneIntegrityCounts integrity;
    int outdated = 0;
    QStringList lastTags;
    ToneLibraryOpenReport reportNow;
    QStringList tagsNow, stylesNow, collectionsNow;
    // items() copies itemsNow once and keeps the copy (benchmarks; itemsNow must not change after).
    bool snapshotOnce = false;

    // Ends the held operations, oldest first.
    void release()
    {
        // Moving the list out first means a settling step that starts another held operation
        // appends to a fresh m_held rather than to the list being walked.
        auto held = std::move(m_held);
        m_held.clear();
        for (auto& settleOne : held) settleOne();
    }
    std::size_t heldCount() const { return m_held.size(); }

    std::shared_ptr<const std::vector<ToneLibraryItem>> items() const override
    {
        // As the real library hands out its one snapshot until the next change.
        if (snapshotOnce) {
            // Built on the first call and then reused, so later changes to itemsNow are not seen
            // through items().
            if (!m_snapshot) m_snapshot = std::make_shared<const std::vector<ToneLibraryItem>>(itemsNow);
            return m_snapshot;
        }
        return std::make_shared<const std::vector<ToneLibraryItem>>(itemsNow);
    }
    std::vector<ToneLibraryItem> search(const ToneLibraryQuery& query) const override
    {
        // Search always reads itemsNow directly, even when items() is serving a snapshot.
        return searchToneItems(itemsNow, query);
    }
    std::optional<ToneLibraryItem> itemById(const QString& id) const override
    {
        for (const auto& item : itemsNow)
            if (item.id == id) return item;
        return std::nullopt;
    }
    QString storedPath(const ToneLibraryItem& item) const override { return QStringLiteral("/lib/originais/") + item.storedFileName; }
    QString rootPath() const override { return QStringLiteral("/lib"); }
    ToneLibraryOpenReport openReport() const override { return reportNow; }
    QStringList allTags() const override { return tagsNow; }
    QStringList allStyles() const override { return stylesNow; }
    QStringList allCollections() const override { return collectionsNow; }

    QFuture<ToneLibraryItem> setFavorite(const QString& id, bool) override { return edit(QStringLiteral("setFavorite"), id); }
    QFuture<ToneLibraryItem> setNotes(const QString& id, const QString&) override { return edit(QStringLiteral("setNotes"), id); }
    QFuture<ToneLibraryItem> setStyle(const QString& id, const QString&) override { return edit(QStringLiteral("setStyle"), id); }
    QFuture<ToneLibraryItem> setTags(const QString& id, const QStringList& tags) override
    {
        // Recorded at call time, before any hold or failure.
        lastTags = tags;
        return edit(QStringLiteral("setTags"), id);
    }
    QFuture<ToneLibraryItem> rename(const QString& id, const QString&) override { return edit(QStringLiteral("rename"), id); }
    QFuture<ToneLibraryItem> addToCollection(const QString& id, const QString&) override
    {
        return edit(QStringLiteral("addToCollection"), id);
    }
    QFuture<ToneLibraryItem> removeFromCollection(const QString& id, const QString&) override
    {
        return edit(QStringLiteral("removeFromCollection"), id);
    }
    QFuture<void> remove(const QString& id) override
    {
        return answer<void>(QStringLiteral("remove"), id, [] {});
    }
    QFuture<ToneLibraryItem> reanalyze(const QString& id) override { return edit(QStringLiteral("reanalyze"), id); }
    QFuture<int> reanalyzeOutdated(const QString& profile) override
    {
        // The lambda reads `outdated` when the operation settles, so a value changed before
        // release() is the one answered; verifyIntegrity reads `integrity` the same way.
        return answer<int>(QStringLiteral("reanalyzeOutdated"), profile, [this] { return outdated; });
    }
    QFuture<ToneIntegrityCounts> verifyIntegrity() override
    {
        return answer<ToneIntegrityCounts>(QStringLiteral("verifyIntegrity"), {}, [this] { return integrity; });
    }
    QFuture<std::vector<ToneImportCandidate>> preview(const QStringList& paths, ToneImportProgress onProgress) override
    {
        // Kept so a test can report progress itself while this preview is held.
        previewProgress = onProgress;
        return answer<std::vector<ToneImportCandidate>>(QStringLiteral("preview"), paths.join(QLatin1Char(',')), [this, onProgress] {
            // Progress comes from a worker, as the library's does.
            std::thread worker([&] {
                for (auto [done, total] : previewTicks) onProgress(done, total);
            });
            worker.join();
            return previewResult;
        });
    }
    QFuture<std::vector<ToneImportOutcome>> commit(std::vector<ToneImportCandidate> candidates, bool allowIncompatible,
                                                   ToneImportProgress onProgress) override
    {
        committed = candidates;
        committedAllowIncompatible = allowIncompatible;
        // The logged argument is the candidate count, and progress runs 1..n against n: three
        // candidates give (1,3), (2,3), (3,3).
        return answer<std::vector<ToneImportOutcome>>(QStringLiteral("commit"), QString::number(candidates.size()), [this, onProgress, n = candidates.size()] {
            std::thread worker([&] {
                for (int i = 1; i <= static_cast<int>(n); ++i) onProgress(i, static_cast<int>(n));
            });
            worker.join();
            return commitResult;
        });
    }
    QFuture<void> close() override
    {
        return answer<void>(QStringLiteral("close"), {}, [] {});
    }

private:
    QFuture<ToneLibraryItem> edit(const QString& name, const QString& id)
    {
        // Answers with the item as it stands in itemsNow when the edit settles, or a default item
        // if that id is gone by then.
        return answer<ToneLibraryItem>(name, id, [this, id] { return itemById(id).value_or(ToneLibraryItem{}); });
    }

    template <typename T>
    QFuture<T> answer(const QString& name, const QString& argument, std::function<T()> value)
    {
        // The log entry is "name argument", or just the name when the argument is empty, as for
        // close and verifyIntegrity.
        calls << (argument.isEmpty() ? name : name + QLatin1Char(' ') + argument);
        // Shared so the promise outlives this call whether the settling step runs now or later
        // from m_held.
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        auto finish = [this, promise, name, value] {
            try {
                // A scripted failure for this operation name replaces the value: the value
                // function is not run and the future carries that exception.
                if (auto f = failures.find(name); f != failures.end()) std::rethrow_exception(f->second);
                if constexpr (std::is_void_v<T>) value();
                else promise->addResult(value());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            // Reached on both paths, so the future always finishes, either with a result or with
            // the exception.
            promise->finish();
        };
        // Holding is checked now, so it must be set before the call; failures and values are read
        // later, inside finish.
        if (holding.count(name) != 0) m_held.push_back(finish);
        else finish();
        return promise->future();
    }

    std::vector<std::function<void()>> m_held;
    mutable std::shared_ptr<const std::vector<ToneLibraryItem>> m_snapshot;
};

class FakeAbEngine final : public ToneAbEngine {
public:
    QStringList calls;
    // What every play request resolves to, both immediately and when held ones are released.
    bool answer = true;
    bool hold = false;
    // The checks in load() run in this order: throwNow throws out of the play call itself,
    // failWith returns a failed future, and hold parks the promise.
    bool throwNow = false;
    std::exception_ptr failWith;

    QFuture<bool> playNam(const QString& path, bool includesCabinet, double trimDb) override
    {
        calls << QStringLiteral("nam %1 cab=%2 trim=%3").arg(path).arg(includesCabinet).arg(trimDb);
        return load();
    }
    QFuture<bool> playIr(const QString& id, double trimDb) override
    {
        calls << QStringLiteral("ir %1 trim=%2").arg(id).arg(trimDb);
        return load();
    }
    QFuture<void> restorePreset() override
    {
        calls << QStringLiteral("restore");
        // Restoring is logged but never held or failed.
        return finishedFuture();
    }
    void release()
    {
        auto pending = std::move(m_pending);
        m_pending.clear();
        // Every pending promise gets the current value of `answer`, so a test can change it before
        // calling release().
        for (auto& p : pending) {
            p->addResult(answer);
            p->finish();
        }
    }
    std::size_t pending() const { return m_pending.size(); }

private:
    QFuture<bool> load()
    {
        if (throwNow) throw std::logic_error("ponte descartada");
        if (failWith) return failedFuture<bool>(failWith);
        if (!hold) return finishedFuture(answer);
        auto p = std::make_shared<QPromise<bool>>();
        p->start();
        m_pending.push_back(p);
        return p->future();
    }
    std::vector<std::shared_ptr<QPromise<bool>>> m_pending;
};

// A library controller's inputs over `library`: a scripted A/B engine, a probe, uses that always work.
inline ToneLibraryControllerInputs fakeLibraryInputs(std::shared_ptr<FakeLibrary> library)
{
    // The opener hands back this same library already finished, and applying an IR or a NAM always
    // reports success.
    ToneLibraryControllerInputs inputs;
    inputs.engineAb = std::make_shared<FakeAbEngine>();
    inputs.opener = [library] { return finishedFuture(std::shared_ptr<ToneLibraryAccess>(library)); };
    inputs.probeAvailable = true;
    inputs.applyIr = [](const QString&) { return finishedFuture(true); };
    inputs.applyNam = [](const QString&) { return finishedFuture(true); };
    inputs.reveal = [](const QString&) {};
    return inputs;
}

}  // namespace quillo::app::test
