/*
 * Maps asset keys to files under a data folder and reads them. Every lookup goes through filePath,
 * which strips the "assets/" prefix and rejects keys that would escape that folder.
 */
#include "shared/asset_bundle.h"

#include "shared/app_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillo::app {

AssetBundle::AssetBundle() : AssetBundle(QDir(AppFolders::programFolder()).filePath(QStringLiteral("data"))) {}

// Stored cleaned, so "/x/data/" becomes "/x/data" and the join in filePath adds exactly one slash.
AssetBundle::AssetBundle(QString dataFolder) : m_dataFolder(QDir::cleanPath(std::move(dataFolder))) {}

const AssetBundle& AssetBundle::shared()
{
    static const AssetBundle bundle;
    return bundle;
}

std::optional<QString> AssetBundle::filePath(const QString& key) const
{
    QString relative = key;
    // Removes the seven characters of "assets/".
    if (relative.startsWith(QLatin1String("assets/"))) relative.remove(0, 7);
    if (relative.isEmpty() || QDir::isAbsolutePath(relative)) return std::nullopt;
    const QString cleaned = QDir::cleanPath(relative);
    // Cleaning folds inner "..": "a/../b" becomes "b" and is kept, but "a/../../b" becomes "../b"
    // and is rejected.
    if (cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../"))) return std::nullopt;
    return m_dataFolder + QLatin1Char('/') + cleaned;
}

bool AssetBundle::exists(const QString& key) const
{
    const auto path = filePath(key);
    // False for a folder at that path.
    return path && QFileInfo(*path).isFile();
}

std::optional<QByteArray> AssetBundle::load(const QString& key) const
{
    const auto path = filePath(key);
    if (!path) return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Any read error is not told apart from a short file.
    return file.readAll();
}

}  // namespace quillo::app
