#include "features/tone_match/presentation/tone_match_pieces.h"

#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillo::app {

class ToneMatchLevelMeter::Bar : public QWidget {
public:
    Bar(double peak, QWidget* parent) : QWidget(parent), m_peak(peak) { setFixedHeight(10); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x22, 0x28, 0x32));
        p.drawRoundedRect(rect(), 4, 4);
        const double fill = fillOf(m_peak);
        if (fill <= 0) return;
        p.setBrush(colorOf(m_peak));
        p.drawRoundedRect(QRectF(0, 0, width() * fill, height()), 4, 4);
    }

private:
    double m_peak;
};

ToneMatchLevelMeter::ToneMatchLevelMeter(const QString& label, double peak, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    auto* name = toneLabel(label, 13, 500, tone_colors::neutral(), this);
    name->setFixedWidth(90);
    row->addWidget(name);
    row->addWidget(new Bar(peak, this), 1);
    auto* value = toneLabel(textOf(peak), 12, 600, tone_colors::text(), this);
    value->setMinimumWidth(90);
    row->addWidget(value);
}

double ToneMatchLevelMeter::dbOf(double peak)
{
    return peak > 0 ? 20.0 * std::log10(peak) : -100.0;
}

double ToneMatchLevelMeter::fillOf(double peak)
{
    return std::clamp((dbOf(peak) + 60.0) / 60.0, 0.0, 1.0);
}

QColor ToneMatchLevelMeter::colorOf(double peak)
{
    const double db = dbOf(peak);
    if (db > -1.0) return tone_colors::red();
    if (db > -12.0) return tone_colors::green();
    return QColor(0x6B, 0x74, 0x82);
}

QString ToneMatchLevelMeter::textOf(double peak)
{
    const double db = dbOf(peak);
    if (db <= -99.0) return QStringLiteral("  sem sinal");
    return QStringLiteral("  ") + QString::number(std::lround(db)) + QStringLiteral(" dBFS");
}

ToneMatchNote::ToneMatchNote(ToneMatchNoteKind kind, const QString& text, QWidget* parent)
    : QWidget(parent), m_kind(kind)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    const ToneIcon icon = kind == ToneMatchNoteKind::error     ? ToneIcon::exclamationCircle
                          : kind == ToneMatchNoteKind::warning ? ToneIcon::warningTriangle
                          : kind == ToneMatchNoteKind::success ? ToneIcon::tickCircle
                                                               : ToneIcon::info;
    row->addWidget(toneIconLabel(icon, colorOf(kind), 18, this), 0, Qt::AlignTop);
    m_text = toneLabel(text, 13, 500, kind == ToneMatchNoteKind::hint ? tone_colors::neutral() : tone_colors::text(), this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
}

QColor ToneMatchNote::colorOf(ToneMatchNoteKind kind)
{
    switch (kind) {
    case ToneMatchNoteKind::error: return tone_colors::red();
    case ToneMatchNoteKind::warning: return tone_colors::amber();
    case ToneMatchNoteKind::success: return tone_colors::green();
    case ToneMatchNoteKind::hint: break;
    }
    return tone_colors::neutral();
}

void ToneMatchNote::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colorOf(m_kind);
    p.setPen(QPen(tone_colors::withOpacity(c, 0.55), 1));
    p.setBrush(tone_colors::withOpacity(c, 0.10));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QAbstractButton* toneMatchChip(const QString& text, bool selected, bool enabled, QWidget* parent)
{
    auto* chip = new QPushButton(text, parent);
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setEnabled(enabled);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral(
        "QPushButton { color: #C9D1DC; background: #161B23; border: 1px solid #2A323E; border-radius: 14px;"
        " padding: 5px 14px; font-size: 13px; font-weight: 600; }"
        "QPushButton:checked { color: #0B0E13; background: #FF6A2B; border-color: #FF6A2B; }"
        "QPushButton:disabled { color: #56606E; border-color: #20262F; }"
        "QPushButton:checked:disabled { color: #2A1A10; background: #8A4A2E; border-color: #8A4A2E; }"));
    return chip;
}

QAbstractButton* toneMatchButton(const QString& text, bool primary, bool enabled, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setEnabled(enabled);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    button->setStyleSheet(
        primary ? QStringLiteral("QPushButton { color: #0B0E13; background: #FF6A2B; border: none; border-radius: 8px;"
                                 " font-size: 14px; font-weight: 800; padding: 0 16px; }"
                                 "QPushButton:disabled { color: #3A2A22; background: #5A3624; }")
                : QStringLiteral("QPushButton { color: #E8ECF2; background: #1B212B; border: 1px solid #323B48;"
                                 " border-radius: 8px; font-size: 14px; font-weight: 700; padding: 0 16px; }"
                                 "QPushButton:disabled { color: #56606E; border-color: #222831; }"));
    return button;
}

QLabel* toneMatchText(const QString& text, QWidget* parent, const QColor& color)
{
    auto* label = toneLabel(text, 13, 400, color, parent);
    label->setWordWrap(true);
    return label;
}

ToneMatchColumns::ToneMatchColumns(bool wide, QWidget* parent) : QWidget(parent), m_wide(wide)
{
    const auto scrolled = [this](QVBoxLayout*& column) {
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        auto* body = new QWidget(scroll);
        body->setObjectName(QStringLiteral("toneMatchColumnBody"));
        body->setStyleSheet(QStringLiteral("QWidget#toneMatchColumnBody { background: transparent; }"));
        column = new QVBoxLayout(body);
        column->setContentsMargins(20, 16, 20, 24);
        column->setSpacing(10);
        scroll->setWidget(body);
        m_scrolls.append(scroll);
        return scroll;
    };
    if (wide) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* setup = scrolled(m_setup);
        setup->setFixedWidth(kSetupWidth);
        row->addWidget(setup);
        auto* divider = new QFrame(this);
        divider->setFixedWidth(1);
        divider->setStyleSheet(QStringLiteral("background: #232A35;"));
        row->addWidget(divider);
        row->addWidget(scrolled(m_result), 1);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout* list = nullptr;
        column->addWidget(scrolled(list));
        // Both columns in one list: the setup part, then the result part.
        auto* setupBox = new QWidget;
        auto* resultBox = new QWidget;
        m_setup = new QVBoxLayout(setupBox);
        m_result = new QVBoxLayout(resultBox);
        for (auto* l : {m_setup, m_result}) {
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(10);
        }
        list->addWidget(setupBox);
        list->addSpacing(14);
        list->addWidget(resultBox);
        list->addStretch(1);
    }
}

QList<int> ToneMatchColumns::scrollPositions() const
{
    QList<int> positions;
    for (auto* scroll : m_scrolls) positions.append(scroll->verticalScrollBar()->value());
    return positions;
}

void ToneMatchColumns::setScrollPositions(const QList<int>& positions)
{
    for (int i = 0; i < m_scrolls.size() && i < positions.size(); ++i)
        m_scrolls[i]->verticalScrollBar()->setValue(positions[i]);
}

}  // namespace quillo::app
