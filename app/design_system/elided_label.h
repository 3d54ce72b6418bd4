#pragma once
// A label that cuts its text with an ellipsis where it is too narrow (a plain
// QLabel would cut the letters). One line by default; with more, the words
// wrap and only the last line is cut. text() keeps the whole text, which is
// also its tool tip. The cut may sit in the middle, so that names that share a
// long beginning still read apart; and the label may take only the height of
// the lines it shows at its width (height for width). In a list, a one-line
// label may be told which words set its name apart from the others' (see
// distinct_names.h): a cut then keeps those words.
#include "design_system/distinct_names.h"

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
    // One line only: a cut keeps these spans of the text (with the first word and the end as room allows).
    void setKeptSpans(const QList<TextSpan>& spans);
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
    bool m_keeping = false;
    QList<TextSpan> m_kept;
    // The last cut made, by width, text and font (a paint and a measure ask for the same).
    mutable int m_cutWidth = -1;
    mutable QString m_cutText;
    mutable QString m_cutFont;
    mutable QString m_cut;
};

}  // namespace quillo::app
