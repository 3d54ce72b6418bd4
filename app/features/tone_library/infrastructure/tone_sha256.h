#pragma once
// SHA-256 fed in pieces, with lower-case hexadecimal output (OpenSSL EVP).
// For whole files and buffers, sha256_stream.h.
#include <QString>

#include <cstddef>
#include <memory>

namespace quillo::app {

class ToneSha256 {
public:
    ToneSha256();
    ~ToneSha256();
    ToneSha256(const ToneSha256&) = delete;
    ToneSha256& operator=(const ToneSha256&) = delete;

    void update(const void* data, std::size_t size);
    // The 64 hexadecimal digits of everything fed so far; the digest is then finished.
    QString hex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

}  // namespace quillo::app
