#pragma once
// The player's own guitar photo, shown for model 0 ("SEU VIOLÃO"). It is kept
// as one file in <Documents>/QUILLO Tamiro/Meu violao, outside the program, so
// it survives reinstalling or updating. Saved photos are the files directly in
// that folder whose name starts with "minha_guitarra"; the newest one is shown.
//
// A new photo is written under a name no file has yet before the older ones
// are removed, so a failed copy leaves the current photo as it was.
//
// UI thread only. The file operations are small and run at once.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace quillo::app {

// A photo that could not be taken in or removed; the message is Portuguese
// and completes "Não foi possível usar a imagem: ".
class MyGuitarPhotoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file-open dialog for one image: the chosen file, nothing when none.
using ImageFileDialog = std::function<std::optional<QString>()>;

class MyGuitarPhotoStore {
public:
    static constexpr const char* kNamePrefix = "minha_guitarra";
    using Clock = std::function<qint64()>;  // milliseconds since the epoch

    explicit MyGuitarPhotoStore(QString folder, Clock clock = {});

    // <Documents>/QUILLO Tamiro/Meu violao
    static QString defaultFolder();
    // "minha_guitarra_<ms>" and the source's extension in lower case with its
    // dot, or nothing when its name has no extension.
    static QString photoName(const QString& source, qint64 ms);

    const QString& folder() const { return m_folder; }
    // The saved photos, newest first (by modification time); empty when the
    // folder does not exist.
    QStringList savedPhotos() const;
    // Copies `source` into the folder (created when missing) under a new name,
    // then removes every other saved photo; gives the copy's path. Throws
    // MyGuitarPhotoError when the source cannot be read or is not an image, or
    // the copy cannot be written; the saved photos are untouched then.
    QString store(const QString& source) const;
    // Removes every saved photo, one after the other. Throws at the first that
    // cannot be removed.
    void removeAll() const;

private:
    QString m_folder;
    Clock m_clock;
};

// The process-wide own photo: `file()` and its change signal, read by the
// guitar art and the picker's photo buttons.
class QuilloMyGuitarPhoto : public QObject {
    Q_OBJECT
public:
    static QuilloMyGuitarPhoto& instance();

    static std::optional<QString> file();
    // The first call looks for the newest saved photo; later calls do nothing.
    // A folder that cannot be read leaves `file` as it is.
    static void ensureLoaded();
    // Asks for an image and stores it. False when none was chosen; throws
    // MyGuitarPhotoError when it could not be used (`file` unchanged).
    static bool pick();
    // Removes the saved photos, then forgets the photo. Throws when one cannot
    // be removed; `file` keeps the photo then.
    static void reset();

    // The dialog `pick` opens; the system's file-open dialog by default.
    static void setFileDialog(ImageFileDialog dialog);
    // No photo, not loaded, and this folder, clock and dialog.
    static void resetForTests(QString folder, MyGuitarPhotoStore::Clock clock, ImageFileDialog dialog);

signals:
    void fileChanged();

private:
    QuilloMyGuitarPhoto();
    void setFile(std::optional<QString> file);
    MyGuitarPhotoStore store() const;

    std::optional<QString> m_file;
    bool m_loaded = false;
    std::optional<QString> m_folder;  // the default folder when none
    MyGuitarPhotoStore::Clock m_clock;
    ImageFileDialog m_dialog;
};

}  // namespace quillo::app
