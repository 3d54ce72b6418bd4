/*
 * Hashes a file with SHA-256 through OpenSSL's EVP interface. It reads the file in 1 MiB chunks,
 * so a large audio file is never held in memory whole, and returns the digest as lower-case hex.
 */
#include "features/song_import/file_hash.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace quillo::app {

QString computeFileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível ler %1: %2").arg(path, file.errorString()).toStdString());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 indisponível");
    // One buffer is reused for every read; Qt::Uninitialized skips zero-filling it because each
    // read overwrites the part that is used.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            throw std::runtime_error(QStringLiteral("Não foi possível ler %1: %2").arg(path, file.errorString()).toStdString());
        // A read of zero bytes is end of file. An empty file still yields the digest of no input.
        if (got == 0) break;
        EVP_DigestUpdate(ctx.get(), chunk.constData(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 gives 32 bytes here, which toHex turns into 64 digits.
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

}  // namespace quillo::app
