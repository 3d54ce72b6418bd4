/*
 * Runs a private headless X server for a test and drives windows on it. start launches Xvfb, reads
 * the display number it reports and keeps it as m_name. The other calls use that name: xdotool
 * runs the xdotool program against this display, and windowId uses it to find a window by exact
 * title. click and shows build on windowId, while close also finds the window through windowId but
 * sends the close request to the server directly through xcb. The destructor stops the server,
 * trying terminate first and kill after.
 */
#include "x_display.h"

#include "qt/wait_until.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillo::test {

QString XDisplay::start(int width, int height)
{
    // Both programs are checked before anything starts, so a missing tool gives a readable reason
    // instead of a failed launch.
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool) + QStringLiteral(" is not installed (scripts/setup installs it)");
    // -displayfd: the server picks a free display and writes its number when it listens.
    m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_xvfb.waitForStarted(30000)) return QStringLiteral("Xvfb did not start: ") + m_xvfb.errorString();
    QByteArray said;
    const bool answered = waitUntil(
        [&] {
            // Output is gathered across polls because the number may arrive in pieces; the loop
            // also stops once Xvfb exits, so a dead server does not wait out the whole limit.
            said += m_xvfb.readAllStandardOutput();
            return said.contains('\n') || m_xvfb.state() == QProcess::NotRunning;
        },
        60000);
    // A wait that ends without a newline means Xvfb died or never wrote its number, so its
    // standard error becomes the reason.
    if (!answered || !said.contains('\n')) return QStringLiteral("Xvfb did not open a display: ") + m_xvfb.readAllStandardError();
    // Example: Xvfb writes "99\n", which is trimmed to "99", giving the name ":99".
    m_name = QLatin1Char(':') + QString::fromLatin1(said.trimmed());
    return {};
}

XDisplay::~XDisplay()
{
    if (m_xvfb.state() == QProcess::NotRunning) return;
    m_xvfb.terminate();
    // Ten thousand milliseconds for a graceful exit, then kill, so a hung server cannot outlive
    // the test.
    if (!m_xvfb.waitForFinished(10000)) {
        m_xvfb.kill();
        m_xvfb.waitForFinished(10000);
    }
}

QString XDisplay::xdotool(const QStringList& arguments, QString* problem) const
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DISPLAY is overridden in a copy of the environment, so xdotool addresses this server rather
    // than whatever display the test runner inherited.
    env.insert(QStringLiteral("DISPLAY"), m_name);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("xdotool"), arguments);
    // A timeout, a crash and a nonzero exit all count as failure. problem must be non-null and is
    // written only on failure, so callers start with it empty and test it afterwards.
    if (!run.waitForFinished(30000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        *problem = QStringLiteral("xdotool %1 failed: %2").arg(arguments.join(QLatin1Char(' ')),
                                                              QString::fromUtf8(run.readAllStandardError()));
        return {};
    }
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

QString XDisplay::windowId(const QString& title, QString* problem) const
{
    // The title is wrapped in ^ and $ so the pattern matches the whole title, not part of it;
    // characters in title that have meaning in a pattern keep that meaning.
    const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QLatin1Char('^') + title + QLatin1Char('$')},
                                  problem);
    // Empty output with no reported failure still becomes a problem, so callers can rely on
    // problem alone.
    if (found.isEmpty() && problem->isEmpty()) *problem = QStringLiteral("no window titled ") + title;
    // When several windows match, only the first id is used.
    return found.section(QLatin1Char('\n'), 0, 0);
}

bool XDisplay::shows(const QString& title) const
{
    QString problem;
    // Any failure, including xdotool failing to run, reads as not shown.
    return !windowId(title, &problem).isEmpty();
}

QString XDisplay::click(const QString& title, int x, int y) const
{
    QString problem;
    const QString window = windowId(title, &problem);
    if (!problem.isEmpty()) return problem;
    // One xdotool process chains the move, the press, a 0.1 second pause and the release, so the
    // whole gesture is done before this returns; x and y are relative to the window.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
             QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.1"),
             QStringLiteral("mouseup"), QStringLiteral("1")},
            &problem);
    return problem;
}

QString XDisplay::close(const QString& title) const
{
    QString problem;
    const QString window = windowId(title, &problem);
    if (!problem.isEmpty()) return problem;
    const QByteArray display = m_name.toLatin1();
    // The connection is held by a unique_ptr with xcb_disconnect as deleter, so every return below
    // closes it.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(display.constData(), nullptr),
                                                                          &xcb_disconnect);
    // xcb_connect returns a connection object even when it fails, so the error flag is what tells.
    if (xcb_connection_has_error(x.get())) return QStringLiteral("cannot connect to ") + m_name;
    const auto atom = [&](const char* name) -> xcb_atom_t {
        // only_if_exists is 0, so the atom is created if the server does not know the name yet.
        const auto cookie = xcb_intern_atom(x.get(), 0, std::uint16_t(std::strlen(name)), name);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(x.get(), cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // xdotool prints window ids in decimal, which toULong parses.
    event.window = xcb_window_t(window.toULong());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With no propagation and an empty event mask, the event goes to the client that created the
    // window, as a window manager's close request would.
    xcb_send_event(x.get(), 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // xcb buffers requests; the flush sends the event before the connection closes on return.
    xcb_flush(x.get());
    return {};
}

}  // namespace quillo::test
