#pragma once
// Every event-loop entry point of the application (slot, timer tick, queued
// lambda) runs its body through runGuarded, so that an exception never leaves
// through the event loop (which would end the program). The failure is printed
// with the area's debug prefix ("QUILLO FFI:", "QUILLO MIDI:", ...) and shown
// as the short on-screen message.
//
//   connect(button, &QPushButton::clicked, this,
//           guarded("QUILLO FFI:", [this] { m_bridge->startAudio(); }));
#include <QString>

#include <exception>
#include <type_traits>
#include <utility>

namespace quillo::app {

// Prints "<prefix> <message>" and shows `message` on screen.
void reportGuardedFailure(const char* prefix, const QString& message);

template <typename F>
bool runGuarded(const char* prefix, F&& body) noexcept
{
    try {
        std::forward<F>(body)();
        return true;
    } catch (const std::exception& e) {
        reportGuardedFailure(prefix, QString::fromUtf8(e.what()));
    } catch (...) {
        reportGuardedFailure(prefix, QStringLiteral("erro desconhecido"));
    }
    return false;
}

// Wraps a callable for connect() or QTimer::singleShot(). The signal's
// arguments are passed on when the callable takes them, else dropped.
template <typename F>
auto guarded(const char* prefix, F body)
{
    return [prefix, body = std::move(body)](auto&&... args) mutable {
        runGuarded(prefix, [&] {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                body(std::forward<decltype(args)>(args)...);
            else
                body();
        });
    };
}

}  // namespace quillo::app
