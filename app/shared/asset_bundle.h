#pragma once
// The application's bundled files (logo, icons, cabinet responses, pictures),
// found from the program's own folder, never from the working folder. Callers
// name an asset by its "assets/..." key; it lives in <program folder>/data/ with
// the "assets/" prefix dropped: "assets/branding/quillo_logo_full.png" is
// <program folder>/data/branding/quillo_logo_full.png.
#include <QByteArray>
#include <QString>

#include <optional>

namespace quillo::app {

class AssetBundle {
public:
    // The bundle under <program folder>/data.
    AssetBundle();
    // A bundle under another root (tests).
    explicit AssetBundle(QString dataFolder);

    static const AssetBundle& shared();

    QString dataFolder() const { return m_dataFolder; }
    // The file path of an asset key; the key may also be given without "assets/".
    // Nothing for a key that would leave the data folder ("..", an absolute path).
    std::optional<QString> filePath(const QString& key) const;
    bool exists(const QString& key) const;
    // The asset's bytes, or nothing when it is missing or unreadable.
    std::optional<QByteArray> load(const QString& key) const;

private:
    QString m_dataFolder;
};

}  // namespace quillo::app
