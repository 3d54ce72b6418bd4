#pragma once
// The small pieces the Stage Pro page is built from: a peak meter, the dB and
// frequency sliders, the beat dots, cards, notes, warnings, label-and-value
// lines and labelled drop-downs. They show what they are given; what the
// numbers read and how a slider maps to a value is in stage_pro_readouts.h.
#include "features/stage_pro/stage_pro_readouts.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QSlider;
class QVBoxLayout;
class QAbstractButton;

namespace quillo::app::stagepro {

inline const QColor kAmber{0xFFFFC53Du};
inline const QColor kGreen{0xFF3DDC84u};
inline const QColor kRed{0xFFFF4D4Du};
inline const QColor kPrimary{0xFFFF6A2Bu};
inline const QColor kSecondary{0xFF2ED6C9u};
inline const QColor kUnlitDot{0xFF1F242Fu};

// One horizontal meter: label, bar (-60..0 dBFS, a white hold marker) and
// readout. `source` is read at every paint; the page calls update() when the
// meters change, so nothing else is laid out again.
class MeterRow : public QWidget {
    Q_OBJECT
public:
    struct Reading {
        double level = 0.0;
        double hold = 0.0;
        bool limiter = false;
    };
    MeterRow(QString label, std::function<Reading()> source, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {360, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    std::function<Reading()> m_source;
};

// One round dot per beat of the bar; the lit one in the primary colour on the
// first beat, else the secondary colour.
class BeatDots : public QWidget {
    Q_OBJECT
public:
    BeatDots(std::function<int()> beats, std::function<std::optional<int>()> lit, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<int()> m_beats;
    std::function<std::optional<int>()> m_lit;
};

// A labelled slider in 0.5 dB steps. edited() reports the user's moves only.
class DbSlider : public QWidget {
    Q_OBJECT
public:
    DbSlider(const QString& label, DbRange range, QWidget* parent = nullptr);
    void setValue(double db);  // shows it, says nothing
    QSlider* slider() const { return m_slider; }
    QString readout() const;

signals:
    void edited(double db);

private:
    DbRange m_range;
    QSlider* m_slider;
    QLabel* m_readout;
};

// A labelled logarithmic frequency slider. edited() reports the user's moves only.
class HzSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000;
    HzSlider(const QString& label, HzRange range, QWidget* parent = nullptr);
    void setValue(double hz);
    QSlider* slider() const { return m_slider; }
    QString readout() const;

signals:
    void edited(double hz);

private:
    HzRange m_range;
    QSlider* m_slider;
    QLabel* m_readout;
    double m_value = 0.0;
};

// A card: a bold title in capitals, an optional widget at the right of the
// title row, the content below, a coloured bar on its left side.
struct Card {
    QWidget* frame = nullptr;
    QVBoxLayout* content = nullptr;
    QLabel* title = nullptr;
};
Card makeCard(const QString& title, std::optional<QColor> side = std::nullopt, QWidget* titleButton = nullptr);

QLabel* makeNote(const QString& text);
QWidget* makeWarning(const QString& text);
// "<label>: <value>", the label grey, the value white.
QWidget* makeKeyValue(const QString& label, const QString& value);
// A small grey label above a drop-down. The combo box's activated(int) is the user's choice.
QWidget* makeDropdown(const QString& label, const QStringList& options, int current, QComboBox** combo);
// A chip that toggles: checked shows it lit.
QAbstractButton* makeChip(const QString& text, bool checked);

}  // namespace quillo::app::stagepro
