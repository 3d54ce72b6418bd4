#pragma once
// A label that cuts its text with an ellipsis where it is too narrow (a plain
// QLabel would cut the letters). One line by default; with more, the words
// wrap and only the last line is cut. text() keeps the whole text, which is
// also its tool tip.
#include <QLabel>

namespace quillo::app {

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text);
    void setMaximumLines(int lines);
    int maximumLines() const { return m_lines; }
    // The lines it draws at `width`.
    QStringList shownLines(int width) const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_lines = 1;
};

}  // namespace quillo::app
