#pragma once
// A process-wide callback that one screen installs and later removes. It is
// held with its owner's token, so a screen that goes away clears the hook only
// while it still holds that screen's own function, never a newer screen's.
// UI thread only.
#include <functional>
#include <utility>

namespace quillo::app {

template <typename... Args>
class QuilloAppliedHook {
public:
    using Function = std::function<void(Args...)>;

    void set(const void* owner, Function function)
    {
        m_owner = owner;
        m_function = std::move(function);
    }
    void clearIfOwnedBy(const void* owner)
    {
        if (m_owner != owner) return;
        m_owner = nullptr;
        m_function = nullptr;
    }
    bool isSet() const { return static_cast<bool>(m_function); }
    const void* owner() const { return m_owner; }

    // Calls the function when one is installed.
    void operator()(Args... args) const
    {
        if (m_function) m_function(std::forward<Args>(args)...);
    }

private:
    const void* m_owner = nullptr;
    Function m_function;
};

}  // namespace quillo::app
