#pragma once
// The A/B bar along the bottom of the library page while a comparison runs:
// the two sides to tap, the B picker, the blind test, the level note and the
// way out. It keeps no state of its own and redraws on every change of the
// comparison. With the keyboard: Space alternates A and B, A plays A, B plays B.
#include "features/tone_library/application/tone_ab_session.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace quillo::app {

class QuilloSwitch;

// One side of the comparison: its letter, title, status and level trim.
class ToneAbSideButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 92;

    struct Look {
        QString letter;
        QString title;
        QString status;
        QString trim;  // empty: no trim line
        bool playing = false;
        bool busy = false;
    };

    explicit ToneAbSideButton(QWidget* parent = nullptr);
    void setLook(Look look);
    const Look& look() const { return m_look; }
    QSize sizeHint() const override { return {260, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    Look m_look;
    int m_spinnerTimer = 0;
    int m_spinnerAngle = 0;
};

class ToneAbPanel : public QWidget {
    Q_OBJECT
public:
    ToneAbPanel(ToneAbSession& comparison, std::function<void()> onClose, QWidget* parent = nullptr);

    ToneAbSideButton* sideButton(ToneAbSide side) const { return side == ToneAbSide::a ? m_sideA : m_sideB; }
    QLabel* titleLabel() const { return m_title; }
    QuilloSwitch* blindSwitch() const { return m_blind; }
    QPushButton* revealButton() const { return m_reveal; }
    QPushButton* exitButton() const { return m_exit; }
    QComboBox* picker() const { return m_picker; }
    QLabel* noCandidatesLabel() const { return m_noCandidates; }
    QLabel* levelNoteLabel() const { return m_levelNote; }
    QLabel* errorLabel() const { return m_error; }

    // The texts of a side's button as the comparison stands.
    static ToneAbSideButton::Look lookOf(const ToneAbSession& comparison, ToneAbSide side);
    // "Ajuste de nível +3,0 dB".
    static QString trimText(double trimDb);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();

    QPointer<ToneAbSession> m_comparison;
    std::function<void()> m_onClose;
    QLabel* m_title;
    QuilloSwitch* m_blind;
    QPushButton* m_reveal;
    QPushButton* m_exit;
    ToneAbSideButton* m_sideA;
    ToneAbSideButton* m_sideB;
    QComboBox* m_picker;
    QLabel* m_noCandidates;
    QLabel* m_levelIcon;
    QLabel* m_levelNote;
    QLabel* m_error;
};

}  // namespace quillo::app
