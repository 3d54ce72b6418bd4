/*
 * Reads the desktop portal's color-scheme setting over the session D-Bus, turns it into dark or
 * light, and on X11 writes that choice onto the window as the _GTK_THEME_VARIANT property.
 * TitleBarTheme subscribes to the portal's SettingChanged signal when it is built. apply() does a
 * one-time read with a bounded blocking call, and onSettingChanged handles later changes. Both
 * paths pass the value through titleBarDarkFor and then applyDark, and a value that cannot be read
 * leaves the window as it is. Without the xcb build option, or under another platform at run time,
 * applyDark does nothing.
 */
#include "title_bar_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusArgument>
#include <QGuiApplication>
#include <QVariant>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#if defined(QUILLO_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
// Defined only when the build option and Qt's own xcb support are both present; applyDark's X11
// branch depends on it.
#define QUILLO_TITLE_BAR_X11 1
#endif

namespace quillo::host {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
constexpr int kPortalTimeoutMs = 500;  // a missing portal must not hold up the first frame

// The portal wraps the value in one or two variants.
std::optional<unsigned> unwrapScheme(QVariant value)
{
    // Each pass peels one wrapper, either a QDBusVariant held directly or a QDBusArgument
    // demarshalled into one, and the loop stops at the first plain value. The three-pass cap keeps
    // unexpected nesting from looping.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
            continue;
        }
        // A value taken from a reply or signal can still be marshalled; streaming it into a
        // QDBusVariant yields the inner variant.
        if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
            continue;
        }
        break;
    }
    // A value that does not convert to an unsigned gives nullopt, so a malformed setting leaves
    // the title bar untouched.
    bool ok = false;
    const unsigned scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return scheme;
}

std::optional<unsigned> readPortalColorScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is no portal to ask, so this returns before any blocking call.
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    // An error reply, or a timeout after kPortalTimeoutMs, arrives as a non-reply type, and both
    // give nullopt.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return unwrapScheme(reply.arguments().constFirst());
}

}  // namespace

std::optional<bool> titleBarDarkFor(std::optional<unsigned> colorScheme)
{
    // Example: 1 gives true; 0, 2 or any other number gives false; nullopt stays nullopt, so
    // callers skip applying.
    if (!colorScheme) return std::nullopt;
    return *colorScheme == 1;
}

// Parenting to the window ties this object's lifetime to it. The QPointer turns null if the window
// is deleted first.
TitleBarTheme::TitleBarTheme(QWidget* window) : QObject(window), m_window(window)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no bus, changes are not followed, but apply() still tries its own read and returns
    // early.
    if (bus.isConnected()) {
        // QtDBus connects by signature only.
        bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    }
}

void TitleBarTheme::apply()
{
    if (const auto dark = titleBarDarkFor(readPortalColorScheme())) applyDark(*dark);
}

void TitleBarTheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // SettingChanged fires for every portal setting; only appearance/color-scheme is acted on.
    if (group != kAppearance || key != kColorScheme) return;
    if (const auto dark = titleBarDarkFor(unwrapScheme(value.variant()))) applyDark(*dark);
}

void TitleBarTheme::applyDark(bool dark)
{
#ifdef QUILLO_TITLE_BAR_X11
    // A build with xcb can still run under Wayland or another platform, so the platform is checked
    // at run time.
    if (!m_window || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    // Interns an atom synchronously, creating it if absent, and frees the reply. Gives
    // XCB_ATOM_NONE when the server returns no reply.
    auto atom = [connection](const char* name) -> xcb_atom_t {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        if (!reply) return XCB_ATOM_NONE;
        const xcb_atom_t result = reply->atom;
        free(reply);
        return result;
    };
    const xcb_atom_t variant = atom("_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    const QByteArray value = dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    // Replaces any earlier value; format 8 with the byte length of "dark" (4) or "light" (5),
    // without a terminating NUL.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(m_window->winId()), variant, utf8, 8,
                        static_cast<uint32_t>(value.size()), value.constData());
    // Flushes so the property reaches the server now instead of waiting for later traffic.
    xcb_flush(connection);
#else
    Q_UNUSED(dark);
#endif
}

}  // namespace quillo::host
