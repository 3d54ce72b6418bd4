/*
 * Finds engine exports by name in a shared library opened with dlopen, and builds EngineApi tables
 * on top of that lookup. EngineApi::open wraps a LibraryResolver in the table's Resolver function,
 * and the first lookup of an export opens the library. shared() builds one such table for the
 * whole process.
 */
#include "engine_bridge/engine_api.h"

#include "shared/app_folders.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <string>

namespace quillo::app {

QString engineLibraryPath()
{
    const QString fromEnvironment = qEnvironmentVariable("QUILLO_ENGINE_DLL_PATH");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QDir(AppFolders::programFolder()).filePath(QStringLiteral("libquillo_engine.so"));
}

namespace {

// Opens the library on first need and keeps it for the life of the process.
class LibraryResolver {
public:
    explicit LibraryResolver(QString path) : m_path(std::move(path)) {}

    // The fast path reads the handle without the lock; the acquire pairs with the release store in
    // load(), so a non-null handle seen here points to a library that has finished opening.
    void* operator()(const char* name)
    {
        void* library = m_library.load(std::memory_order_acquire);
        if (library == nullptr) library = load();
        // Clears any pending loader error so that one left by an earlier call is not taken for
        // this lookup's error.
        dlerror();
        return dlsym(library, name);
    }

private:
    void* load()
    {
        std::lock_guard lock(m_mutex);
        // Checked again under the lock so that two threads that both saw null open the library
        // only once. If dlopen fails, the handle stays null and the next lookup tries again.
        if (void* library = m_library.load(std::memory_order_relaxed)) return library;
        const QByteArray path = QFile::encodeName(m_path);
        void* library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* error = dlerror();
            throw EngineLibraryError(error != nullptr ? std::string(error)
                                                      : "não foi possível carregar " + path.toStdString());
        }
        m_library.store(library, std::memory_order_release);
        return library;
    }

    QString m_path;
    std::mutex m_mutex;
    std::atomic<void*> m_library{nullptr};
};

}  // namespace

std::shared_ptr<EngineApi> EngineApi::open(const QString& path)
{
    auto resolver = std::make_shared<LibraryResolver>(path);
    return std::make_shared<EngineApi>([resolver](const char* name) { return (*resolver)(name); });
}

std::shared_ptr<EngineApi> EngineApi::shared()
{
    static const std::shared_ptr<EngineApi> api = open(engineLibraryPath());
    return api;
}

void* EngineApi::lookup(EngineExport e, bool required)
{
    const auto index = static_cast<std::size_t>(e);
    const int state = m_states[index].load(std::memory_order_acquire);
    // Each export is resolved once under m_mutex, and kAbsent is remembered too, so a missing
    // optional export is not searched for again. The address is stored before the release store of
    // its state, which makes the relaxed read below see it.
    if (state == kUnknown) {
        std::lock_guard lock(m_mutex);
        if (m_states[index].load(std::memory_order_relaxed) == kUnknown) {
            const std::string name(kEngineExports[index].name);
            void* address = m_resolve(name.c_str());  // may throw: nothing is remembered then
            m_addresses[index].store(address, std::memory_order_relaxed);
            m_states[index].store(address != nullptr ? kPresent : kAbsent, std::memory_order_release);
        }
    }
    void* address = m_addresses[index].load(std::memory_order_relaxed);
    if (address == nullptr && required) {
        throw EngineLibraryError("undefined symbol: " + std::string(kEngineExports[index].name));
    }
    return address;
}

}  // namespace quillo::app
