#pragma once
// A value that is delivered again and again on the UI thread: the song
// library's live lists and what is derived from them. Before the first
// delivery it is loading; a delivery brings a value or an error; `changed`
// fires once per delivery. Copies share one state; the state lives while a
// copy exists.
#include <QCoreApplication>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillo::app {

class LiveSignal : public QObject {
    Q_OBJECT
signals:
    void changed();
};

template <typename T>
class LiveValue {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        int deliveries = 0;
        LiveSignal signal;
        std::vector<std::shared_ptr<void>> keepAlive;  // sources, worker queries
    };

public:
    LiveValue() : m_state(std::make_shared<State>()) {}

    // A value delivered once, at once (for example: no show active, an empty list).
    static LiveValue constant(T value)
    {
        LiveValue live;
        live.deliver(std::move(value));
        return live;
    }

    // Delivers map(value) for each delivery of `source`, and its errors as they are.
    template <typename U>
    static LiveValue derived(LiveValue<U> source, std::function<T(const U&)> map)
    {
        LiveValue live;
        std::weak_ptr<State> weak = live.m_state;
        auto forward = [weak, source, map = std::move(map)] {
            auto state = weak.lock();
            if (!state) return;
            LiveValue target(state);
            if (source.error()) target.fail(source.error());
            else if (source.value()) target.deliver(map(*source.value()));
        };
        QObject::connect(source.notifier(), &LiveSignal::changed, &live.m_state->signal, forward);
        live.m_state->keepAlive.push_back(source.m_state);
        if (source.deliveries() > 0) forward();
        return live;
    }

    bool isLoading() const { return m_state->deliveries == 0; }
    const std::optional<T>& value() const { return m_state->value; }
    std::exception_ptr error() const { return m_state->error; }
    int deliveries() const { return m_state->deliveries; }
    LiveSignal* notifier() const { return &m_state->signal; }

    // UI thread.
    void deliver(T value)
    {
        m_state->value = std::move(value);
        m_state->error = nullptr;
        ++m_state->deliveries;
        emit m_state->signal.changed();
    }
    void fail(std::exception_ptr error)
    {
        m_state->error = std::move(error);
        ++m_state->deliveries;
        emit m_state->signal.changed();
    }

    void keepAlive(std::shared_ptr<void> owner) { m_state->keepAlive.push_back(std::move(owner)); }

    // Something another thread can hold to deliver to this value later, on the
    // UI thread, without keeping it alive.
    std::function<void(std::optional<T>, std::exception_ptr)> poster() const
    {
        std::weak_ptr<State> weak = m_state;
        return [weak](std::optional<T> value, std::exception_ptr error) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, value = std::move(value), error]() mutable {
                    auto state = weak.lock();
                    if (!state) return;
                    LiveValue target(state);
                    if (error) target.fail(error);
                    else target.deliver(std::move(*value));
                },
                Qt::QueuedConnection);
        };
    }

private:
    template <typename>
    friend class LiveValue;
    explicit LiveValue(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

}  // namespace quillo::app
