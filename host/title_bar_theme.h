#pragma once
// The window's title bar follows the desktop's dark or light preference, as far
// as the desktop lets a program choose: the preference is read from the desktop
// portal's "color-scheme" setting and followed while the program runs; on X11
// the window then carries _GTK_THEME_VARIANT, which GNOME-family window managers
// honour. Elsewhere nothing changes. The program's own widgets are always dark.
#include <QObject>
#include <QPointer>
#include <QDBusVariant>

#include <optional>

class QWidget;

namespace quillo::host {

// The portal's color-scheme value: 1 prefers dark; 0 (no preference) and 2
// (prefers light) give light; no value leaves the title bar as it is.
std::optional<bool> titleBarDarkFor(std::optional<unsigned> colorScheme);

class TitleBarTheme : public QObject {
    Q_OBJECT
public:
    explicit TitleBarTheme(QWidget* window);

    // Reads the preference and applies it; does nothing when it cannot be read.
    void apply();

private Q_SLOTS:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void applyDark(bool dark);

    QPointer<QWidget> m_window;
};

}  // namespace quillo::host
