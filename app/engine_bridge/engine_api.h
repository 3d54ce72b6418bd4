#pragma once
// The table of engine functions behind the bridge.
//
// In the program the table looks each export up in libquillo_engine.so
// (dlopen/dlsym) the first time an operation needs it; tests hand it a resolver
// of their own, so they can record the exact engine calls without the engine.
// Lookups are safe from any thread: the analysis workers use the same table as
// the UI thread. The library is never unloaded.
#include "engine_bridge/engine_exports.h"

#include <quillo_engine.h>

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace quillo::app {

// The library could not be loaded, or it lacks a function that is not optional.
// The message carries the loader's own text.
class EngineLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <EngineExport E>
struct EngineExportType;
#define QUILLO_EXPORT_TYPE(name, optional) \
    template <>                            \
    struct EngineExportType<EngineExport::name> { using type = decltype(&::name); };
QUILLO_ENGINE_BOUND_EXPORTS(QUILLO_EXPORT_TYPE)
#undef QUILLO_EXPORT_TYPE

template <EngineExport E>
using EngineFn = typename EngineExportType<E>::type;

// QUILLO_ENGINE_DLL_PATH when it is set and not empty, else libquillo_engine.so
// in the running program's folder.
QString engineLibraryPath();

class EngineApi {
public:
    // The address of the named export, or null when the library lacks it.
    // Throws EngineLibraryError when the library itself cannot be loaded.
    using Resolver = std::function<void*(const char* name)>;

    explicit EngineApi(Resolver resolver) : m_resolve(std::move(resolver)) {}
    EngineApi(const EngineApi&) = delete;
    EngineApi& operator=(const EngineApi&) = delete;

    // A table over the library at `path`, loaded at the first lookup. A failed
    // load is tried again at the next lookup.
    static std::shared_ptr<EngineApi> open(const QString& path);
    // The program's table over engineLibraryPath(), made on first use.
    static std::shared_ptr<EngineApi> shared();

    // A function the library must have: throws EngineLibraryError when absent.
    template <EngineExport E>
    EngineFn<E> get()
    {
        return reinterpret_cast<EngineFn<E>>(lookup(E, /*required=*/true));
    }

    // An optional function: null when the library does not provide it.
    template <EngineExport E>
    EngineFn<E> find()
    {
        static_assert(kEngineExports[static_cast<std::size_t>(E)].optional, "only optional exports may be absent");
        return reinterpret_cast<EngineFn<E>>(lookup(E, /*required=*/false));
    }

private:
    void* lookup(EngineExport e, bool required);

    enum : int { kUnknown = 0, kPresent = 1, kAbsent = 2 };

    Resolver m_resolve;
    std::mutex m_mutex;  // serialises first lookups; later calls read the atomics only
    std::array<std::atomic<void*>, kEngineExportCount> m_addresses{};
    std::array<std::atomic<int>, kEngineExportCount> m_states{};
};

}  // namespace quillo::app
