#pragma once
// AFINADOR, the tuner page the live screen pushes from its header. While it is
// open the engine runs in tuner mode (its output muted) and the page polls the
// engine's reading every 60 ms; however the page goes (its back arrow, a tab
// switch, the screen below closing) tuner mode is switched off again, so the
// sound returns as it was.
#include "features/live_screen/tuner/tuner_view_model.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace quillo::app {

class QuilloEngineBridge;

// The cents meter: a track, the green in-tune band (±5 cents), a centre mark
// and the needle in the state colour, which slides and fades.
class TunerCentsMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    explicit TunerCentsMeter(QWidget* parent = nullptr);
    void setReading(double cents, const QColor& color, bool valid);
    // Where the needle is heading (left edge, and opacity).
    double targetLeft() const;
    double targetOpacity() const { return m_valid ? 1.0 : 0.2; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double m_cents = 0.0;
    QColor m_color;
    bool m_valid = false;
    double m_left = -1.0;  // before the first layout: jump to the target
    double m_opacity = 0.2;
    QVariantAnimation* m_slide;
    QVariantAnimation* m_fade;
};

class QuilloTunerScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 60;

    // Switches tuner mode on and starts polling.
    explicit QuilloTunerScreen(std::function<QuilloEngineBridge&()> bridge, QWidget* parent = nullptr);
    // Stops polling and switches tuner mode off, when that was not done yet.
    ~QuilloTunerScreen() override;

    // One poll: reads the engine and redraws (the timer calls it).
    void poll();
    // The end of the page: polling stops, tuner mode goes off. Idempotent.
    void finish();

    const TunerView& view() const { return m_view; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* frequencyLabel() const { return m_frequency; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* mutedBadge() const { return m_badge; }
    QToolButton* backButton() const { return m_back; }
    TunerCentsMeter* meter() const { return m_meter; }
    bool isPolling() const { return m_timer.isActive(); }

signals:
    // The back arrow: the page asks its opener to close it.
    void closeRequested();

private:
    void render();

    std::function<QuilloEngineBridge&()> m_bridge;
    std::optional<QuilloTunerSnapshot> m_reading;
    TunerView m_view;
    QTimer m_timer;
    bool m_finished = false;
    QToolButton* m_back;
    QLabel* m_title;
    QLabel* m_badge;
    QLabel* m_note;
    QLabel* m_frequency;
    QLabel* m_status;
    TunerCentsMeter* m_meter;
};

}  // namespace quillo::app
