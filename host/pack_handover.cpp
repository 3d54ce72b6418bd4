/*
 * Lets a later start pass a pack path to the copy already running for the same user, over a local
 * socket named from a hash of the support folder. startPacks and leftPacksLine reduce the
 * command-line packs to one absolute path. The running copy calls PackHandoverServer::listen after
 * taking its instance lock; accept screens each connection by count and peer user and arms a
 * timeout, and read peeks the buffered bytes through parseRequest until it has a whole request or
 * a reject, answering "OK\n" and passing the path to onPath. handPackToRunningCopy is the client
 * side and retries the connection until its deadline. A "quilloDone" property on each socket makes
 * read and drop act on it at most once.
 */
#include "pack_handover.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo::host {
namespace {

// Longest path accepted between the magic and the newline, in bytes; parseRequest also uses it to
// reject early a line that has no newline yet.
constexpr int kMaxPathBytes = 4096;
// Connections served at once; more are closed at once (a local flood).
constexpr int kMaxOpenConnections = 16;
// The whole reply after a valid request; the client compares its bytes with exactly these three.
const QByteArray kAnswer = QByteArrayLiteral("OK\n");

// A folder only this user may enter: made 0700 when missing; an existing one
// must be a real folder (not a link), owned by the user, closed to others.
bool privateFolder(const QString& path, QString* error)
{
    // The umask can only remove bits, so a folder made here is never more open than 0700.
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is let through: the lstat below decides whether the existing entry is acceptable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // lstat, not stat, so a symlink at the path reads as a link and fails S_ISDIR instead of being
    // followed.
    struct stat info {};
    // Any group or other permission bit fails: mode 0750 is refused, 0700 passes.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        if (error) *error = QStringLiteral("%1 não é uma pasta só deste usuário").arg(path);
        return false;
    }
    return true;
}

QString runtimeFolder(QString* error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative or missing value is ignored rather than resolved against the working directory;
    // the subfolder returned there is checked by the caller.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/quillo-tamiro");
    // Without a runtime folder: one of our own, checked as strictly.
    const QString base = QDir::tempPath() + QStringLiteral("/quillo-tamiro-%1").arg(::geteuid());
    // The per-uid base is checked here; the run folder appended to it is checked by the caller.
    if (!privateFolder(base, error)) return {};
    return base + QStringLiteral("/run");
}

bool sameUser(const QLocalSocket& socket)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    // A failed call counts as another user.
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::geteuid();
}

// The path of a whole request, or nothing while it may still be coming
// (`complete` false) or when it is not one (`complete` true).
std::optional<QString> parseRequest(const QByteArray& bytes, bool* complete)
{
    const QByteArray magic(kPackHandoverMagic);
    *complete = true;
    // Compares with as much of the magic as has arrived, so a wrong first byte rejects at once;
    // three bytes received are checked against the magic's first three.
    if (!bytes.startsWith(magic.left(bytes.size()))) return std::nullopt;  // not ours from the first byte
    // Until at least one byte past the whole magic has arrived, the request can only be
    // unfinished.
    if (bytes.size() <= magic.size()) {
        *complete = false;
        return std::nullopt;
    }
    // The check above passes prefixes only; now that more than the magic arrived, the full magic
    // must match.
    if (!bytes.startsWith(magic)) return std::nullopt;
    const qsizetype end = bytes.indexOf('\n', magic.size());
    if (end < 0) {
        *complete = bytes.size() - magic.size() > kMaxPathBytes;  // a path line that can no longer end in time
        return std::nullopt;
    }
    // A second line or any byte after the first newline rejects the whole request.
    if (end + 1 != bytes.size()) return std::nullopt;  // nothing may follow
    const QByteArray raw = bytes.mid(magic.size(), end - magic.size());
    if (raw.isEmpty() || raw.size() > kMaxPathBytes) return std::nullopt;
    for (const char c : raw)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder.decode(raw);
    // Invalid UTF-8 or a relative path rejects, so the running copy never resolves a path against
    // its own working directory.
    if (decoder.hasError() || !QDir::isAbsolutePath(path)) return std::nullopt;
    return path;
}

}  // namespace

// Every non-empty argument counts; the first becomes absolute against the current directory and
// the rest only raise left. ["a.pack", "", "b.pack", "c.pack"] gives first = <cwd>/a.pack and left
// 2.
StartPacks startPacks(const QStringList& packArguments)
{
    StartPacks packs;
    for (QString path : packArguments) {
        if (path.isEmpty()) continue;
        // An address that toLocalFile cannot turn into a path gives empty and is skipped below
        // without being counted.
        if (path.startsWith(QStringLiteral("file:"))) path = QUrl(path).toLocalFile();
        if (path.isEmpty()) continue;
        if (packs.first) {
            ++packs.left;
            continue;
        }
        packs.first = QFileInfo(path).absoluteFilePath();
    }
    return packs;
}

QString leftPacksLine(int left)
{
    return left == 1 ? QStringLiteral("QUILLO Tamiro: só o primeiro arquivo é aberto; 1 outro ficou de fora.")
                     : QStringLiteral("QUILLO Tamiro: só o primeiro arquivo é aberto; %1 outros ficaram de fora.").arg(left);
}

std::optional<QString> packHandoverSocketPath(const QString& supportFolder, QString* error)
{
    const QString folder = runtimeFolder(error);
    // Both the runtime subfolder and the temporary fallback pass through privateFolder before a
    // socket path is given.
    if (folder.isEmpty() || !privateFolder(folder, error)) return std::nullopt;
    // One socket per lock: the copy that holds this support folder's lock.
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(supportFolder)), QCryptographicHash::Sha256).toHex();
    // 16 hex digits are the first 8 bytes of the SHA-256 of the cleaned support path, so spellings
    // that cleanPath makes equal, such as one with a trailing slash, share one socket.
    return folder + QStringLiteral("/pack-%1.sock").arg(QString::fromLatin1(key.left(16)));
}

std::unique_ptr<PackHandoverServer> PackHandoverServer::listen(const QString& supportFolder,
                                                               std::function<void(const QString&)> onPath,
                                                               QString* error)
{
    const std::optional<QString> path = packHandoverSocketPath(supportFolder, error);
    if (!path) return nullptr;
    QLocalServer::removeServer(*path);  // left by a copy that ended: the lock is ours
    auto server = std::make_unique<QLocalServer>();
    // Caps the queue QLocalServer keeps between accept calls; accept also enforces its own count
    // of open sockets.
    server->setMaxPendingConnections(kMaxOpenConnections);
    if (!server->listen(*path)) {
        if (error) *error = QStringLiteral("%1: %2").arg(*path, server->errorString());
        return nullptr;
    }
    // Narrowed to owner read and write after listen; on failure the local server is destroyed with
    // the null result, so nothing listens.
    if (!QFile::setPermissions(*path, QFile::ReadOwner | QFile::WriteOwner)) {
        if (error) *error = QStringLiteral("%1: não foi possível restringir o acesso").arg(*path);
        return nullptr;
    }
    // new instead of make_unique because the constructor is private.
    return std::unique_ptr<PackHandoverServer>(new PackHandoverServer(std::move(server), std::move(onPath)));
}

PackHandoverServer::PackHandoverServer(std::unique_ptr<QLocalServer> server, std::function<void(const QString&)> onPath)
    : m_server(std::move(server)), m_onPath(std::move(onPath))
{
    connect(m_server.get(), &QLocalServer::newConnection, this, &PackHandoverServer::accept);
}

PackHandoverServer::~PackHandoverServer()
{
    // The connections are the server's children: they go first, while the count is still here.
    m_server.reset();
}

QString PackHandoverServer::socketPath() const { return m_server->fullServerName(); }

void PackHandoverServer::accept()
{
    // Drains every pending socket; each is counted before any check, and its destroyed signal
    // lowers the count however it ends.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The count includes this socket, so the 17th open connection is dropped while 16 are
        // being served.
        if (m_open > kMaxOpenConnections) {
            drop(socket, "muitas conexões");
            continue;
        }
        if (!sameUser(*socket)) {
            drop(socket, "outro usuário");
            continue;
        }
        // What a request may hold, and one byte more to see that it is too long.
        socket->setReadBufferSize(kMaxRequestBytes + 1);
        // Child of the socket, so the timer goes with it and never fires for a deleted socket.
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, this, [this, socket] { drop(socket, "sem pedido a tempo"); });
        timeout->start(kRequestTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes buffered before readyRead was connected are read now.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void PackHandoverServer::read(QLocalSocket* socket)
{
    // Sockets already answered or dropped are left alone, as readyRead can still come before their
    // deletion.
    if (socket->property("quilloDone").toBool()) return;
    // peek keeps the bytes buffered, so every call reparses all that arrived; with the read buffer
    // capped at kMaxRequestBytes + 1 in accept, one byte over proves the request too long.
    const QByteArray bytes = socket->peek(kMaxRequestBytes + 1);
    if (bytes.size() > kMaxRequestBytes) {
        drop(socket, "pedido longo demais");
        return;
    }
    bool complete = false;
    const std::optional<QString> path = parseRequest(bytes, &complete);
    // Waits for more readyRead or for the timeout to drop it.
    if (!complete) return;  // the rest may still come
    if (!path) {
        drop(socket, "pedido inválido");
        return;
    }
    // Marked first so the timeout and later reads leave this socket alone.
    socket->setProperty("quilloDone", true);
    // Empties the buffer that peek left.
    socket->readAll();
    socket->write(kAnswer);
    socket->flush();
    // The disconnected signal then frees the socket through the connection made in accept.
    socket->disconnectFromServer();
    // Called after the socket is answered and closing.
    m_onPath(*path);
}

void PackHandoverServer::drop(QLocalSocket* socket, const char* why)
{
    // Once only: read and the timeout can both reach a socket.
    if (socket->property("quilloDone").toBool()) return;
    socket->setProperty("quilloDone", true);
    qInfo().noquote() << QStringLiteral("QUILLO PACK: pedido ignorado (%1)").arg(QString::fromUtf8(why));
    // abort closes at once, discarding unwritten data; deleteLater frees it, and its destroyed
    // signal lowers the open count.
    socket->abort();
    socket->deleteLater();
}

bool handPackToRunningCopy(const QString& supportFolder, const QString& path, int timeoutMs, QString* error)
{
    const std::optional<QString> socketPath = packHandoverSocketPath(supportFolder, error);
    if (!socketPath) return false;
    // Same layout parseRequest expects: magic, the UTF-8 path, one newline.
    const QByteArray request = QByteArray(kPackHandoverMagic) + path.toUtf8() + '\n';
    // Checked here so the client fails with its own message instead of being dropped by the
    // server.
    if (request.size() > kMaxRequestBytes) {
        if (error) *error = QStringLiteral("caminho longo demais");
        return false;
    }
    // One deadline covers all connection attempts and the wait for the answer.
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(*socketPath);
        // At least 1 ms, so an expired deadline (0) never becomes a zero wait, and -1, which Qt
        // takes as no timeout, never reaches the call.
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(request);
            QByteArray answer;
            // Reads until the answer's size is reached, the deadline passes, or a wait ends
            // without data.
            while (answer.size() < kAnswer.size() && !deadline.hasExpired() &&
                   (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))))
                answer += socket.read(kAnswer.size() - answer.size());
            // Once connected there is no retry: any other answer, including a short one from a
            // closed connection, is a failure.
            if (answer == kAnswer) return true;
            if (error) *error = QStringLiteral("a cópia aberta não respondeu");
            return false;
        }
        if (error) *error = socket.errorString();
        // The running copy may not listen yet: it takes its lock first.
        if (deadline.hasExpired()) return false;
        // Between attempts; a 4000 ms timeout allows about 40 tries.
        QThread::msleep(100);
    }
}

}  // namespace quillo::host
