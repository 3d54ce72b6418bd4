#pragma once
// The program's one top-level window. It is built hidden with its normal
// geometry (10, 10) 1280 x 720 in logical pixels (Qt applies the screen's
// scale; multiplying here would scale twice) and the page colour already set,
// then shown maximised once the first screen exists.
#include <QMainWindow>

namespace quillo::app {
class QuilloApp;
}

namespace quillo::host {

class TitleBarTheme;

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QRect kNormalGeometry{10, 10, 1280, 720};
    // Declared to the window manager: below it the live screen's bars no
    // longer fit (without a declared minimum, a bare X server squeezes it to 480 px).
    static constexpr QSize kMinimumSize{795, 579};

    explicit HostWindow(app::QuilloApp& app, QWidget* parent = nullptr);

    // Shows the window maximised and makes its title bar follow the desktop.
    void showFirstFrame();

protected:
    void changeEvent(QEvent* event) override;

private:
    app::QuilloApp& m_app;
    TitleBarTheme* m_titleBar = nullptr;
};

}  // namespace quillo::host
