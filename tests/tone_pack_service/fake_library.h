#pragma once
// A scripted tone library for the service's rules: files found by digest, and
// imports that succeed or are refused with the library's reason.
#include "features/tone_pack/application/quillo_pack_ports.h"
#include "features/tone_pack/domain/quillo_pack_errors.h"

#include <QFileInfo>

#include <map>

namespace quillo::app::test {

inline QString digestOf(char c) { return QString(64, QLatin1Char(c)); }
inline QString libId(char c) { return QStringLiteral("lib:") + digestOf(c); }

class FakeLibrary : public QuilloPackAppLibrary {
public:
    std::map<QString, QuilloPackLibraryFile> files;
    std::map<QString, QString> refusals;  // digest -> reason

    std::optional<QuilloPackLibraryFile> find(const QString& digest) override
    {
        auto it = files.find(digest);
        return it == files.end() ? std::nullopt : std::optional(it->second);
    }
    QString importFile(const QString& path) override
    {
        const QString digest = QFileInfo(path).completeBaseName();
        if (auto it = refusals.find(digest); it != refusals.end()) throw QuilloPackException(it->second);
        files[digest] = {digest, QuilloPackResourceType::ir, digest, path};
        return digest;
    }
    bool contains(const QString& digest) override { return files.count(digest) > 0; }
    void remove(const QString& digest) override { files.erase(digest); }
    void close() override {}
};

}  // namespace quillo::app::test
