#pragma once
// The live screen's bars around the card grid:
//   - LivePresetPanel: the current card (icon, name, initials) and the quick
//     controls: the guitar chip, LIMPO, RACK 80, BOOST, ANTI-MIC, MORPH;
//   - LiveHeader: song pages, MIDI, latency, song boards, the brand mark, the
//     tuner, the output level and the LIVE badge.
// They only draw and report taps; LiveOsScreen wires them to its controller.
#include "features/live_screen/live_audio_watch.h"
#include "features/live_screen/live_screen_controller.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QStringList>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace quillo::app {

class LatencyChip;
class OutputLevelChip;
class QuilloEngineBridge;

// The values the four round buttons show.
QString liveBoostText(const QuilloTamiroPreamp& preamp);    // "+7" (halves away from zero) or "OFF"
QString liveAntiMicText(const QuilloTamiroPreamp& preamp);  // "AUTO" above 0, else "OFF"

// A circle with a small grey label above its value; active: filled with its
// colour at 22 %, a thick frame and the value in the colour.
class LiveRoundButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QRgb kCleanColor = 0xFFFF5A36;
    static constexpr QRgb kQuickColor = 0xFFE8B04A;
    LiveRoundButton(const QString& label, QColor color, QWidget* parent = nullptr);
    void setState(const QString& value, bool active, const QString& tooltip);
    QString label() const { return m_label; }
    QString value() const { return m_value; }
    bool isActive() const { return m_active; }
    QSize sizeHint() const override { return {68, 68}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QColor m_color;
    QString m_value;
    bool m_active = false;
    double m_blend = 0.0;  // 0 inactive .. 1 active
    QVariantAnimation* m_animation;
};

class LivePresetPanel : public QFrame {
    Q_OBJECT
public:
    explicit LivePresetPanel(QWidget* parent = nullptr);
    // Draws the current card and the buttons' states.
    void render(const LiveScreenController& controller);

    QLabel* nameLabel() const { return m_name; }
    // The icon, caption and initials have given way to a two-line name.
    bool isCompact() const { return m_compact; }
    QLabel* initialsLabel() const { return m_initials; }
    LiveRoundButton* cleanButton() const { return m_clean; }
    LiveRoundButton* rackButton() const { return m_rack; }
    LiveRoundButton* boostButton() const { return m_boost; }
    LiveRoundButton* antiMicButton() const { return m_antiMic; }
    // The MORPH button's place.
    QWidget* morphButton() const { return m_morph; }
    void setMorphButton(QWidget* button);
    // The guitar chip's place.
    QWidget* guitarChip() const { return m_guitarChip; }
    void setGuitarChip(QWidget* chip);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitName();

    QColor m_color;
    bool m_compact = false;
    QLabel* m_icon;
    QLabel* m_caption;
    QLabel* m_name;
    QLabel* m_initials;
    QWidget* m_guitarChip;
    QHBoxLayout* m_controls;
    LiveRoundButton* m_clean;
    LiveRoundButton* m_rack;
    LiveRoundButton* m_boost;
    LiveRoundButton* m_antiMic;
    QWidget* m_morph;
};

// The colour of the audio's state: green live, amber dropping, red down or off.
QColor liveAudioColor(LiveAudioNotice::State state);

class LiveHeader : public QWidget {
    Q_OBJECT
public:
    LiveHeader(std::function<QuilloEngineBridge&()> bridge, std::function<double()> outputPeak, QWidget* parent = nullptr);

    QToolButton* songPlaybackButton() const { return m_songPlayback; }
    // "MIDI" in a small frame: green while an input is open.
    QPushButton* midiChip() const { return m_midi; }
    LatencyChip* latencyChip() const { return m_latency; }
    QToolButton* songBoardsButton() const { return m_songBoards; }
    QWidget* brandMark() const { return m_brand; }
    QToolButton* tunerButton() const { return m_tuner; }
    OutputLevelChip* levelChip() const { return m_level; }
    QLabel* liveBadge() const { return m_live; }
    QFrame* liveBadgeFrame() const { return m_badge; }
    // The notice's badge: green while the audio plays, amber while it keeps
    // dropping out, red while it is down or off.
    void setAudioNotice(const LiveAudioNotice& notice);

public slots:
    void setMidiInputs(const QStringList& names);

private:
    QToolButton* m_songPlayback;
    QPushButton* m_midi;
    LatencyChip* m_latency;
    QToolButton* m_songBoards;
    QWidget* m_brand;
    QToolButton* m_tuner;
    OutputLevelChip* m_level;
    QFrame* m_badge;
    QLabel* m_dot;
    QLabel* m_live;
};

}  // namespace quillo::app
