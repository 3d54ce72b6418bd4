/*
 * Adapts the tone library and the preference-backed preset stores to the two port interfaces the
 * pack service uses. Each asynchronous library call is blocked on through await. quilloPackShaOf
 * is the shared parser that turns a library id into its digest, and the service compares digests
 * only through it. The factory functions at the end build the ports.
 */
#include "features/tone_pack/application/quillo_pack_ports.h"

#include "features/presets/preset_stores.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/application/tone_library_access.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_pack/domain/quillo_pack_errors.h"
#include "features/tone_pack/domain/quillo_pack_rules.h"
#include "shared/preferences_store.h"

#include <QFuture>

namespace quillo::app {

// Strips the prefix and accepts the rest only if QuilloPackRules::isDigest does. An empty
// optional, a built-in cabinet id, or the prefix followed by anything that is not a digest all
// give nullopt.
std::optional<QString> quilloPackShaOf(const std::optional<QString>& id)
{
    static const QString prefix = QStringLiteral("lib:");
    if (!id || !id->startsWith(prefix)) return std::nullopt;
    QString digest = id->mid(prefix.size());
    if (!QuilloPackRules::isDigest(digest)) return std::nullopt;
    return digest;
}

namespace {

// Blocks the calling thread until the future finishes. For a void future only the wait and any
// rethrown failure matter; otherwise the single result is returned.
template <typename T>
T await(QFuture<T> future)
{
    future.waitForFinished();  // rethrows the operation's failure
    if constexpr (!std::is_void_v<T>) return future.result();
}

class ToneLibraryPackPort final : public QuilloPackAppLibrary {
public:
    explicit ToneLibraryPackPort(std::shared_ptr<ToneLibraryAccess> library) : m_library(std::move(library)) {}

    std::optional<QuilloPackLibraryFile> find(const QString& digest) override
    {
        // A missing item and an item whose stored file is not ok both count as absent, so export
        // and planning only ever get a whole stored copy. Any kind other than nam is reported as
        // an IR.
        auto item = m_library->itemById(digest);
        if (!item || item->fileStatus != ToneItemFileStatus::ok) return std::nullopt;
        return QuilloPackLibraryFile{
            item->id,
            item->kind == ToneFileKind::nam ? QuilloPackResourceType::nam : QuilloPackResourceType::ir,
            item->displayName, m_library->storedPath(*item)};
    }

    QString importFile(const QString& path) override
    {
        // One path goes in, so only the first candidate matters. An empty preview is treated as a
        // file that could not be analysed.
        auto candidates = await(m_library->preview({path}, {}));
        if (candidates.empty()) throw QuilloPackException(QStringLiteral("arquivo não analisado"));
        const ToneImportCandidate& candidate = candidates.front();
        std::optional<QString> reason = candidate.blockReason();
        // With no block reason the candidate is committed. Only an outcome that is imported and
        // carries an id counts as success; any other outcome's message becomes the reason thrown
        // below.
        if (!reason) {
            auto outcomes = await(m_library->commit({candidate}, false, {}));
            if (!outcomes.empty() && outcomes.front().status == ToneImportStatus::imported && outcomes.front().id)
                return *outcomes.front().id;
            reason = outcomes.empty() ? QStringLiteral("arquivo não analisado") : outcomes.front().message;
        }
        // The same file is already in the library, whole.
        if (candidate.duplicateOf && !candidate.restorable) {
            // A blocked or failed import still succeeds when it duplicates an existing,
            // non-restorable item whose copy is ok. That item's id is returned, and the apply step
            // checks it against the expected digest.
            if (auto item = m_library->itemById(*candidate.duplicateOf); item && item->fileStatus == ToneItemFileStatus::ok)
                return item->id;
        }
        throw QuilloPackException(*reason);
    }

    bool contains(const QString& digest) override { return m_library->itemById(digest).has_value(); }
    void remove(const QString& digest) override { await(m_library->remove(digest)); }
    void close() override { await(m_library->close()); }

private:
    std::shared_ptr<ToneLibraryAccess> m_library;
};

class UserPresetPackPort final : public QuilloPackAppPresets {
public:
    // Both stores are built over the same preferences object. It is held by reference, so it must
    // outlive the port.
    explicit UserPresetPackPort(PreferencesStore& preferences)
        : m_preferences(preferences), m_presets(preferences), m_boards(preferences)
    {
    }

    QList<QuilloUserPreset> loadAll() override { return m_presets.loadAll(); }
    QuilloUserPreset save(const QString& name, const QuilloPresetValues& values,
                          const std::optional<QString>& cabinetIrId, const QString& id) override
    {
        return m_presets.save(name, values, cabinetIrId, id);
    }
    void remove(const QString& id) override { m_presets.remove(id); }

    // Repeats are kept because callers only search the list. Empty song slots are skipped, and
    // each filled slot adds its amp and cabinet when they are library ids.
    std::vector<QString> digestsInUseElsewhere() override
    {
        std::vector<QString> digests;
        auto add = [&](const std::optional<QString>& id) {
            if (auto digest = quilloPackShaOf(id)) digests.push_back(*digest);
        };
        for (const QuilloSongBoard& board : m_boards.loadAll()) {
            for (const auto& slot : board.songSlots) {
                if (!slot) continue;
                add(slot->values.namUserId);
                add(slot->values.cabinetIrId);
            }
        }
        add(m_preferences.getString(QString::fromLatin1(QuilloCabinetIrManager::kSelectedKey)));
        return digests;
    }

private:
    PreferencesStore& m_preferences;
    QuilloUserPresetStore m_presets;
    QuilloSongPresetStore m_boards;
};

}  // namespace

std::unique_ptr<QuilloPackAppLibrary> quilloPackLibrary(std::shared_ptr<ToneLibraryAccess> library)
{
    return std::make_unique<ToneLibraryPackPort>(std::move(library));
}

std::unique_ptr<QuilloPackAppLibrary> quilloPackOpenLibrary(const QString& root)
{
    // An empty root falls back to the default location. The opener's future is awaited, so this
    // call blocks until the library is open or throws.
    const QString where = root.isEmpty() ? ToneLibraryLocation::defaultRoot() : root;
    auto open = toneLibraryOpener(where, [] { return toneLibraryServices(ToneIntelligence::withDefaultProbe()); });
    return quilloPackLibrary(await(open()));
}

std::unique_ptr<QuilloPackAppPresets> quilloPackPresets(PreferencesStore& preferences)
{
    return std::make_unique<UserPresetPackPort>(preferences);
}

}  // namespace quillo::app
