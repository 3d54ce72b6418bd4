#include "design_system/wrapped_label.h"

#include <QResizeEvent>

#include <algorithm>
#include <climits>

namespace quillo::app {

namespace {

constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = std::max(1, width - m.left() - m.right());
    const int lines = fontMetrics().boundingRect(QRect(0, 0, inner, INT_MAX), kFlags, text()).height();
    return std::max(lines, fontMetrics().height()) + m.top() + m.bottom();
}

QSize WrappedLabel::minimumSizeHint() const
{
    // As narrow as ten average letters; as tall as the lines at the width it has.
    const int narrow = fontMetrics().averageCharWidth() * 10;
    return {narrow, heightForWidth(width() > 0 ? width() : sizeHint().width())};
}

QSize WrappedLabel::sizeHint() const
{
    const int wide = QLabel::sizeHint().width();
    return {wide, heightForWidth(width() > 0 ? std::min(width(), wide) : wide)};
}

void WrappedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Another width may take another number of lines: the layout asks again.
    if (heightForWidth(event->size().width()) != heightForWidth(event->oldSize().width())) updateGeometry();
}

}  // namespace quillo::app
