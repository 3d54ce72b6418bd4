#pragma once
// A label of plain text whose words wrap onto as many lines as its width
// needs, drawn from the top. Its height is always that of its lines at its
// width, measured with its own font: the minimum height follows the width, so
// a layout that does not ask for height for width (a page stack, a column
// squeezed by a small window) still cannot cut a line or centre the text out
// of its box.
#include <QLabel>

namespace quillo::app {

class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace quillo::app
