#pragma once
// The three ways the pack service reaches the rest of the application: the
// tone library (find a file by digest, import one, remove one), the user
// presets, and the archive of imports (quillo_pack_archive.h). The service
// only sees these interfaces, so tests can give it a scripted library.
//
// The calls block until the library or the store is done: run the service
// on a worker, never on the UI thread's event loop.
#include "features/presets/user_preset.h"
#include "features/tone_pack/domain/quillo_pack_manifest_types.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

class PreferencesStore;
class QuilloUserPresetStore;
class ToneLibraryAccess;

struct QuilloPackLibraryFile {
    QString sha256;
    QuilloPackResourceType type = QuilloPackResourceType::ir;
    QString displayName;
    QString path;  // the library's stored copy
};

class QuilloPackAppLibrary {
public:
    virtual ~QuilloPackAppLibrary() = default;
    // Only a file whose stored copy is whole.
    virtual std::optional<QuilloPackLibraryFile> find(const QString& digest) = 0;
    // The library id of the imported (or already present, identical) file.
    // Throws QuilloPackException with the library's reason.
    virtual QString importFile(const QString& path) = 0;
    virtual bool contains(const QString& digest) = 0;  // any file status
    virtual void remove(const QString& digest) = 0;    // throws the library's error
    virtual void close() = 0;
};

class QuilloPackAppPresets {
public:
    virtual ~QuilloPackAppPresets() = default;
    virtual QList<QuilloUserPreset> loadAll() = 0;
    virtual QuilloUserPreset save(const QString& name, const QuilloPresetValues& values,
                                  const std::optional<QString>& cabinetIrId, const QString& id) = 0;
    virtual void remove(const QString& id) = 0;
    // Digests used outside the user presets: song board slots and the saved
    // cabinet choice. Undo never removes them.
    virtual std::vector<QString> digestsInUseElsewhere() = 0;
};

// The port over an open library.
std::unique_ptr<QuilloPackAppLibrary> quilloPackLibrary(std::shared_ptr<ToneLibraryAccess> library);
// Opens the library at `root` (the default root when empty) with the real
// analysis and the default probe. Throws ToneLibraryBusyException when it is
// open elsewhere.
std::unique_ptr<QuilloPackAppLibrary> quilloPackOpenLibrary(const QString& root = QString());

// The port over the user preset store, the song boards and the cabinet choice of `preferences`.
std::unique_ptr<QuilloPackAppPresets> quilloPackPresets(PreferencesStore& preferences);

// "lib:" + 64 lower-case hex digits gives the digest; anything else nothing.
std::optional<QString> quilloPackShaOf(const std::optional<QString>& id);

}  // namespace quillo::app
