/*
 * Wraps an OpenSSL EVP SHA-256 context owned by a private Context, which frees it on destruction.
 * Data is fed with update(), then hex() finishes the digest once.
 */
#include "features/tone_library/infrastructure/tone_sha256.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <stdexcept>

namespace quillo::app {

struct ToneSha256::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

ToneSha256::ToneSha256() : m_context(std::make_unique<Context>())
{
    m_context->md = EVP_MD_CTX_new();
    // If creation or initialisation fails, the throw still frees the context, because m_context is
    // already built.
    if (m_context->md == nullptr || EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 indisponível");
}

ToneSha256::~ToneSha256() = default;

void ToneSha256::update(const void* data, std::size_t size)
{
    if (size > 0 && EVP_DigestUpdate(m_context->md, data, size) != 1) throw std::runtime_error("SHA-256 falhou");
}

QString ToneSha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The 32 digest bytes become 64 lower-case hexadecimal digits.
    if (EVP_DigestFinal_ex(m_context->md, digest, &length) != 1) throw std::runtime_error("SHA-256 falhou");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace quillo::app
