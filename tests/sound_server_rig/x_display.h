#pragma once
// An X server of the test's own (Xvfb, no window manager) and a hand on it:
// clicks through xdotool, and the close a window manager's close button asks for.
#include <QProcess>
#include <QString>

namespace quillo::test {

class XDisplay {
public:
    // Starts Xvfb with one screen of `width` x `height` and waits until it
    // answers. Returns an empty text, or why it could not.
    QString start(int width, int height);
    ~XDisplay();
    // ":<n>", for DISPLAY.
    QString name() const { return m_name; }
    // A left click at (x, y) of the window titled exactly `title`, as a hand
    // makes it: the pointer moved there, the button down, about 100 ms, up.
    // Returns once the button is up: an empty text, or why it could not.
    QString click(const QString& title, int x, int y) const;
    // Whether a window titled exactly `title` is mapped (on the screen), as the
    // X server sees it: the program's own thread need not answer.
    bool shows(const QString& title) const;
    // Asks the window titled `title` to close, as a window manager's close
    // button does (WM_DELETE_WINDOW). Returns an empty text, or why it could not.
    QString close(const QString& title) const;

private:
    QString windowId(const QString& title, QString* problem) const;
    QString xdotool(const QStringList& arguments, QString* problem) const;

    QProcess m_xvfb;
    QString m_name;
};

}  // namespace quillo::test
