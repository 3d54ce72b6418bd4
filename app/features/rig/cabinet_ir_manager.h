#pragma once
// The fifteen built-in cabinet impulse responses and the manager that puts one
// into the engine's cabinet node.
//
// The catalogue's files are copied from the program's assets to
// <application support>/cabinet_irs, where the engine reads them. A cabinet id
// is a catalogue id (older ids map onto it) or a tone-library id ("lib:" and
// 64 hex digits). The player's choice is kept under
// quillo_selected_cabinet_ir_id, written only after the engine accepted the
// file, so a failed extraction or load leaves the previous choice working.
//
// UI thread only.
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace quillo::app {

class AssetBundle;
class PreferencesStore;
class QuilloEngineBridge;

struct QuilloCabinetIr {
    const char* id;
    const char* displayName;
    const char* family;

    QString fileName() const;   // id + ".wav"
    QString assetPath() const;  // "assets/cabinet_irs/" + id + ".wav"
};

extern const std::array<QuilloCabinetIr, 15> kQuilloCabinetIrs;

// The catalogue entry of an id, an older id mapped first; the default entry
// for anything else (a library id, an empty text).
const QuilloCabinetIr& quilloCabinetIrFind(const QString& id);

class QuilloCabinetIrManager {
public:
    static constexpr const char* kSelectedKey = "quillo_selected_cabinet_ir_id";
    static constexpr const char* kDefaultId = "default_cabinet";
    static constexpr const char* kLibraryFallbackName = "MINHA BIBLIOTECA";

    // What the manager needs of the tone library; the library's own by default.
    struct Library {
        std::function<std::optional<QString>(const QString& id)> pathFor;
        std::function<std::optional<QString>(const QString& id)> nameFor;     // may read the library
        std::function<std::optional<QString>(const QString& id)> cachedName;  // never reads
    };
    static Library toneLibrary();

    // `targetFolder` defaults to <application support>/cabinet_irs.
    QuilloCabinetIrManager(PreferencesStore& preferences, const AssetBundle& assets, Library library = toneLibrary(),
                           QString targetFolder = QString());

    // The id last loaded successfully in this run, persisted or not.
    static std::optional<QString> currentId;

    QString selectedId() const;
    // Loads the cabinet; true when the engine accepted the file. `persist`
    // stores the (resolved) id only then. A library id whose file is gone
    // loads the default cabinet, returns false and stores nothing.
    bool selectIr(QuilloEngineBridge& bridge, const QString& id, bool persist = true);
    bool loadPersistedSelection(QuilloEngineBridge& bridge);
    // Recreates the target folder with the fifteen files; throws when the
    // folder cannot be emptied or made.
    void extractAll();
    // The file of a cabinet id: the library's, or the extracted catalogue file
    // (extracted now); nothing when it cannot be had.
    std::optional<QString> pathForId(const QString& id);
    bool isSelectedIrFileReady();

    QString displayNameFor(const QString& id) const;
    QString displayNameForAsync(const QString& id) const;

    QString targetFolder() const { return m_targetFolder; }

private:
    std::optional<QString> extractAsset(const QString& id);
    bool ensureTargetFolder() const;

    PreferencesStore& m_preferences;
    const AssetBundle& m_assets;
    Library m_library;
    QString m_targetFolder;
};

}  // namespace quillo::app
