#include "features/tone_library/infrastructure/tone_sha256.h"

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
    if (m_context->md == nullptr || EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

ToneSha256::~ToneSha256() = default;

void ToneSha256::update(const void* data, std::size_t size)
{
    if (size > 0 && EVP_DigestUpdate(m_context->md, data, size) != 1) throw std::runtime_error("SHA-256 failed");
}

QString ToneSha256::hexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->md, digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
    static constexpr char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(static_cast<qsizetype>(length) * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += QLatin1Char(kHex[digest[i] >> 4]);
        out += QLatin1Char(kHex[digest[i] & 0xF]);
    }
    return out;
}

QString ToneSha256::of(const void* data, std::size_t size)
{
    ToneSha256 sha;
    sha.update(data, size);
    return sha.hexDigest();
}

}  // namespace quillo::app
