#pragma once
// A label that cuts its text with an ellipsis where it is too narrow (a plain
// QLabel would cut the letters). One line by default; with more, the words
// wrap and only the last line is cut. text() keeps the whole text, which is
// also its tool tip. The cut may sit in the middle, so that names that share a
// long beginning still read apart; and the label may take only the height of
// the lines it shows at its width (height for width).
#include <QLabel>

namespace quillo::app {

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text);
    void setMaximumLines(int lines);
    int maximumLines() const { return m_lines; }
    // Where the last line is cut (the end by default).
    void setElideMode(Qt::TextElideMode mode);
    // Takes the height of the lines it shows at its width, one at least (off by default: always maximumLines()).
    void setHeightFromText(bool on);
    bool hasHeightForWidth() const override { return m_heightFromText; }
    int heightForWidth(int width) const override;
    // The lines it draws at `width`.
    QStringList shownLines(int width) const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_lines = 1;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    bool m_heightFromText = false;
};

}  // namespace quillo::app
