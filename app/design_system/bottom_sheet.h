#pragma once
// A modal sheet that rises from the bottom of a page or window: a dim scrim
// over the host and a dark panel with rounded top corners holding the content.
// Tapping the scrim, pressing Escape or dragging the handle below the smallest
// height closes it; dragging the handle up or down resizes it between the
// limits. Without an initial fraction the panel takes the height its content
// needs (up to the largest fraction) and scrolls beyond it.
//
// A choice made on a sheet that leads somewhere else runs after the sheet has
// gone: closeThen(action).
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace quillo::app {

struct BottomSheetOptions {
    std::optional<double> initialFraction;  // of the host's height; none: the content's height
    double minFraction = 0.25;              // a drag that ends below it closes the sheet
    double maxFraction = 0.92;
    QColor background{0xFF151922u};
    int cornerRadius = 20;
};

class BottomSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHandleHeight = 24;

    // Shows `content` on a new sheet over `host` (which then owns it).
    static BottomSheet* open(QWidget* host, QWidget* content, BottomSheetOptions options = {});
    // The sheet shown over `host` now, if any.
    static BottomSheet* openOn(const QWidget* host);

    QWidget* panel() const { return m_panel; }
    QWidget* content() const { return m_content; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The panel's height as a fraction of the host's.
    double heightFraction() const;
    // Resizes the panel, kept within [0, maxFraction].
    void setHeightFraction(double fraction);
    // Lays the panel out again for the content's current height (content mode).
    void refit();
    // Ends a handle drag at `fraction`: below the smallest height the sheet closes.
    void finishDrag(double fraction);

    void dismiss();
    void closeThen(std::function<void()> action);
    bool isClosing() const { return m_closing; }

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    BottomSheet(QWidget* host, QWidget* content, BottomSheetOptions options);
    void layoutPanel();
    int contentHeightFor(int width) const;

    QPointer<QWidget> m_host;
    BottomSheetOptions m_options;
    QWidget* m_panel = nullptr;
    QWidget* m_handle = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    std::optional<double> m_fraction;  // set once given or dragged
    int m_dragStartY = 0;
    int m_dragStartHeight = 0;
    bool m_dragging = false;
    bool m_closing = false;
};

}  // namespace quillo::app
