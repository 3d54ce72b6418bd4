#pragma once
// The small display elements the library screens share (and the tone-match
// and effect-match pages): a compatibility pill, a kind badge, a section
// title, a label and value line, a finding tile and a banner. They show what
// they are given and have no operations. Texts from files are shown as plain
// text.
#include "features/tone_library/domain/tone_records.h"
#include "features/tone_library/presentation/panels/tone_icons.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;

namespace quillo::app {
class ElidedLabel;
}

namespace quillo::app {

// A plain-text label in the given pixel size, weight and colour.
QLabel* toneLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent);
// The same in `lines` lines at most, cut in the middle by default (names that share a long beginning
// still read apart), the whole text as its tool tip, as wide as its place allows and as high as the
// lines it shows.
ElidedLabel* toneElidedLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent,
                             int lines = 1, Qt::TextElideMode mode = Qt::ElideMiddle);
// A fixed-size label holding one icon.
QLabel* toneIconLabel(ToneIcon icon, const QColor& color, int size, QWidget* parent);
// The rounded frame of a chip, its border and fill tinted by `color` (object
// name "chip"); the caller lays out what it holds.
QFrame* toneChipFrame(const QColor& color, QWidget* parent);
// Up to `lines` lines of `text` within `width`, the last cut with an ellipsis.
QStringList toneWrappedLines(const QString& text, const QFont& font, int width, int lines);

// A capsule with an icon and one line, in the colour of the verdict.
class ToneStatusPill : public QWidget {
public:
    explicit ToneStatusPill(ToneCompatibility compatibility, bool compact = false, QWidget* parent = nullptr);
    static QString textOf(ToneCompatibility compatibility);
    static QColor colorOf(ToneCompatibility compatibility);
    static ToneIcon iconOf(ToneCompatibility compatibility);
    QString text() const { return textOf(m_compatibility); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    ToneCompatibility m_compatibility;
    bool m_compact;
};

// A small dark chip naming the kind of file.
class ToneKindBadge : public QWidget {
public:
    explicit ToneKindBadge(ToneFileKind kind, QWidget* parent = nullptr);
    static QString textOf(ToneFileKind kind);
    QString text() const { return textOf(m_kind); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    ToneFileKind m_kind;
};

// A heading in small bold spaced grey type, with an optional element at the right.
class ToneSectionTitle : public QWidget {
public:
    explicit ToneSectionTitle(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }

private:
    QLabel* m_title;
};

// A label in a fixed column and a value that can be selected and copied.
class ToneKeyValue : public QWidget {
public:
    static constexpr int kLabelWidth = 150;
    ToneKeyValue(const QString& label, const QString& value, QWidget* parent = nullptr);
    QLabel* labelLabel() const { return m_label; }
    QLabel* valueLabel() const { return m_value; }

private:
    QLabel* m_label;
    QLabel* m_value;
};

// One finding: an icon by severity, the message and what to do about it.
class ToneFindingTile : public QWidget {
public:
    explicit ToneFindingTile(const ToneFinding& finding, QWidget* parent = nullptr);
    static ToneIcon iconOf(ToneFindingSeverity severity);
    static QColor colorOf(ToneFindingSeverity severity);
    QLabel* messageLabel() const { return m_message; }
    QLabel* guidanceLabel() const { return m_guidance; }  // null without guidance

private:
    QLabel* m_message;
    QLabel* m_guidance = nullptr;
};

// A framed notice line in one colour.
class ToneBanner : public QWidget {
public:
    ToneBanner(ToneIcon icon, const QColor& color, const QString& text, QWidget* parent = nullptr);
    QLabel* textLabel() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QLabel* m_text;
};

}  // namespace quillo::app
