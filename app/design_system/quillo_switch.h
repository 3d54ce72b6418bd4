#pragma once
// An on/off switch drawn as a track with a round thumb, and the row that
// carries one with a title and a subtitle (tapping anywhere on the row flips
// it). Both report the user's flip through clicked(bool); setChecked from code
// says nothing, so a view can redraw from its state without loops.
#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;

namespace quillo::app {

class QuilloSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuilloSwitch(QColor accent, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_accent;
};

class QuilloSwitchTile : public QWidget {
    Q_OBJECT
public:
    QuilloSwitchTile(const QString& title, const QString& subtitle, QColor accent, QWidget* parent = nullptr);

    QuilloSwitch* switchButton() const { return m_switch; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    void setChecked(bool checked);
    bool isChecked() const;

signals:
    void clicked(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QuilloSwitch* m_switch;
    QLabel* m_title;
    QLabel* m_subtitle;
};

}  // namespace quillo::app
