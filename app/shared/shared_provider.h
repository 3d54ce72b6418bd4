#pragma once
// A shared value created on first use and handed to every screen that asks.
//
// A screen keeps the value alive by holding a Lease (watch()). When the last
// lease goes, an auto-disposing provider does not dispose at once: it checks
// again once the event loop has finished the current turn, and keeps the value
// when a new lease arrived meanwhile. Switching between two screens that both
// watch the value (the old one destroyed, the new one built in the same turn)
// therefore keeps it; going to a screen that does not watch it disposes it.
//
// Disposal runs the actions that creation registered on the Ref, in the order
// registered; the next reader gets a new value. A value still referenced by an
// old lease stays in memory but has been disposed: its owner must refuse use
// after disposal. An error thrown by creation reaches the reader that asked and
// nothing is kept, so the next reader tries again.
//
// UI thread only.
#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quillo::app {

// Every live auto-disposing provider, so that the application can dispose them
// on quit, before static destruction (the engine's audio thread must stop
// while the program is still whole).
class SharedProviderRegistry {
public:
    static void add(void* provider, std::function<void()> dispose);
    static void remove(void* provider);
    static void disposeAll();
};

template <typename T>
class SharedProvider {
public:
    enum class Disposal { Auto, Never };

    class Ref {
    public:
        void onDispose(std::function<void()> action) { m_actions.push_back(std::move(action)); }
    private:
        friend class SharedProvider;
        std::vector<std::function<void()>> m_actions;
    };

    using Create = std::function<std::shared_ptr<T>(Ref&)>;

private:
    struct Core {
        Create create;
        Disposal disposal;
        std::shared_ptr<T> value;
        std::vector<std::function<void()>> actions;
        int watchers = 0;
        std::uint64_t generation = 0;  // raised by each disposal
        bool checkPending = false;
    };

public:
    // Holds the value alive while it exists. Move-only.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept { *this = std::move(other); }
        Lease& operator=(Lease&& other) noexcept
        {
            if (this != &other) {
                release();
                m_core = std::move(other.m_core);
                m_value = std::move(other.m_value);
                m_generation = other.m_generation;
            }
            return *this;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }

        T* get() const { return m_value.get(); }
        T* operator->() const { return m_value.get(); }
        T& operator*() const { return *m_value; }
        explicit operator bool() const { return m_value != nullptr; }
        const std::shared_ptr<T>& value() const { return m_value; }

        void release()
        {
            if (auto core = m_core.lock(); core && core->generation == m_generation) {
                if (--core->watchers == 0) scheduleCheck(core);
            }
            m_core.reset();
            m_value.reset();
        }

    private:
        friend class SharedProvider;
        std::weak_ptr<Core> m_core;
        std::shared_ptr<T> m_value;
        std::uint64_t m_generation = 0;
    };

    explicit SharedProvider(Create create, Disposal disposal = Disposal::Auto)
        : m_core(std::make_shared<Core>())
    {
        m_core->create = std::move(create);
        m_core->disposal = disposal;
        if (disposal == Disposal::Auto)
            SharedProviderRegistry::add(this, [core = m_core] { disposeCore(*core); });
    }
    SharedProvider(const SharedProvider&) = delete;
    SharedProvider& operator=(const SharedProvider&) = delete;
    ~SharedProvider()
    {
        SharedProviderRegistry::remove(this);
        disposeCore(*m_core);
    }

    // The value, kept alive while the lease is held. Creates it when there is none.
    Lease watch()
    {
        Lease lease;
        lease.m_value = ensure();
        lease.m_core = m_core;
        lease.m_generation = m_core->generation;
        ++m_core->watchers;
        return lease;
    }

    // The value without keeping it alive: with no watcher, it is disposed once
    // the current turn of the event loop ends.
    std::shared_ptr<T> read()
    {
        auto value = ensure();
        if (m_core->watchers == 0) scheduleCheck(m_core);
        return value;
    }

    // The value if one exists; never creates.
    std::shared_ptr<T> peek() const { return m_core->value; }
    int watcherCount() const { return m_core->watchers; }

    // Disposes now, whatever the watchers; later readers get a new value.
    void dispose() { disposeCore(*m_core); }

private:
    std::shared_ptr<T> ensure()
    {
        if (!m_core->value) {
            Ref ref;
            auto value = m_core->create(ref);  // may throw: nothing is kept then
            m_core->value = std::move(value);
            m_core->actions = std::move(ref.m_actions);
        }
        return m_core->value;
    }

    static void scheduleCheck(const std::shared_ptr<Core>& core)
    {
        if (core->disposal == Disposal::Never || core->checkPending) return;
        if (!QCoreApplication::instance()) {
            if (core->watchers == 0) disposeCore(*core);
            return;
        }
        core->checkPending = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [weak = std::weak_ptr<Core>(core)] {
            auto c = weak.lock();
            if (!c) return;
            c->checkPending = false;
            if (c->watchers == 0) disposeCore(*c);
        });
    }

    static void disposeCore(Core& core)
    {
        if (!core.value) return;
        auto actions = std::move(core.actions);
        core.actions.clear();
        core.value.reset();
        core.watchers = 0;
        ++core.generation;
        for (auto& action : actions) {
            try {
                action();
            } catch (const std::exception& e) {
                qWarning().noquote() << "QUILLO PROVIDER: descarte falhou:" << e.what();
            } catch (...) {
                qWarning().noquote() << "QUILLO PROVIDER: descarte falhou";
            }
        }
    }

    std::shared_ptr<Core> m_core;
};

}  // namespace quillo::app
