#pragma once
// One running copy of the program per user: the preferences, the preset vault
// and the tone library are each rewritten whole from what the program read, so
// a second copy writing at the same time would lose the other's saves. The
// lock is an flock on <application support>/quillo_tamiro.lock, released by
// the system when the holder ends, however it ends.
#include <QString>

#include <memory>

namespace quillo::app {

class InstanceLock {
public:
    // What a second copy tells the player before it ends.
    static constexpr const char* kAlreadyRunning =
        "O QUILLO Tamiro já está aberto. Use a janela que está aberta (ou feche-a antes de abrir de novo).";

    // The lock of the program in `folder`, held until the object goes; nothing,
    // with `error` set, when another copy holds it or the file cannot be made.
    static std::unique_ptr<InstanceLock> acquire(const QString& folder, QString* error = nullptr);
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd;
};

}  // namespace quillo::app
