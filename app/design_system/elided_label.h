#pragma once
// A one-line label that cuts its text with an ellipsis where it is too narrow
// (a plain QLabel would cut the letters). text() keeps the whole text, which
// is also its tool tip.
#include <QLabel>
#include <QPainter>

namespace quillo::app {

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text)
    {
        setText(text);
        setToolTip(text);
        update();
    }
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

}  // namespace quillo::app
