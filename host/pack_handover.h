#pragma once
// Packs opened from the desktop. The desktop starts the program with the
// pack's path; when a copy already runs for the user (it holds the instance
// lock), the new start hands the path to it over a local socket and ends.
//
// The socket lives in the user's runtime folder (XDG_RUNTIME_DIR, else a
// folder of the user's own under the temporary folder), in a subfolder only
// the user may enter, with the socket itself at mode 0600; the running copy
// also checks that the peer is the same user. One request is one line of
// `kMagic` and one line holding an absolute path in UTF-8, at most
// `kMaxRequestBytes` in all; the answer is "OK\n". Anything else is dropped
// unread beyond that bound, and a connection that says nothing goes after
// `kRequestTimeoutMs`.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace quillo::host {

inline constexpr char kPackHandoverMagic[] = "QUILLO-TAMIRO-PACK 1\n";
inline constexpr int kMaxRequestBytes = 8192;
inline constexpr int kRequestTimeoutMs = 3000;

// The packs named on the command line (its arguments that are not options):
// the first one as an absolute path (a file: address becomes its path), and
// how many more were left.
struct StartPacks {
    std::optional<QString> first;
    int left = 0;
};
StartPacks startPacks(const QStringList& packArguments);
// The line that says the other packs were left, for standard error.
QString leftPacksLine(int left);

// The socket of the copy that owns `supportFolder` (its instance lock);
// nothing, with `error` set, when no private runtime folder can be made.
std::optional<QString> packHandoverSocketPath(const QString& supportFolder, QString* error = nullptr);

// Listens while it lives and calls `onPath` (UI thread) with every path handed over.
class PackHandoverServer : public QObject {
    Q_OBJECT
public:
    // Nothing, with `error` set, when the socket cannot be made. Call only
    // while holding the instance lock: a socket file left at the place by a
    // copy that ended is removed.
    static std::unique_ptr<PackHandoverServer> listen(const QString& supportFolder,
                                                      std::function<void(const QString&)> onPath,
                                                      QString* error = nullptr);
    ~PackHandoverServer() override;

    QString socketPath() const;

private:
    PackHandoverServer(std::unique_ptr<QLocalServer> server, std::function<void(const QString&)> onPath);
    void accept();
    void read(QLocalSocket* socket);
    void drop(QLocalSocket* socket, const char* why);

    std::unique_ptr<QLocalServer> m_server;
    std::function<void(const QString&)> m_onPath;
    int m_open = 0;
};

// Hands `path` to the running copy; true once it answered. Retries the
// connection until `timeoutMs` has passed (the copy may be starting).
bool handPackToRunningCopy(const QString& supportFolder, const QString& path, int timeoutMs, QString* error = nullptr);

}  // namespace quillo::host
