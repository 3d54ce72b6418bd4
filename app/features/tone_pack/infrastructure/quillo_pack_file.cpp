#include "features/tone_pack/infrastructure/quillo_pack_file.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace quillo::app {

QByteArray quilloPackReadFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > quillo_zip_limits::maxArchiveBytes) {
        throw QuilloPackException(QStringLiteral("Arquivo grande demais para um pacote QUILLO."));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    // A file that grew since the size was taken is read no further than the limit allows.
    QByteArray bytes = file.read(quillo_zip_limits::maxArchiveBytes + 1);
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    return bytes;
}

}  // namespace quillo::app
