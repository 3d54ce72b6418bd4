/*
 * Holds the single dark theme's colours and text styles, and turns them into what applyTo installs
 * on the application: the Fusion style, a QPalette and one style sheet. The sheet picks widgets by
 * object name and by the dynamic properties "raised" and "textRole". The helpers below set those
 * properties, and the sheet's rules then style them. Role names in the sheet and on widgets both
 * come from roleName, and kRoles decides which roles get a rule.
 */
#include "design_system/quillo_theme.h"

#include "design_system/quillo_icons.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

namespace quillo::app {
namespace {

// styleSheet writes one QLabel rule for each role listed here; a role missing from this list gets
// no rule.
constexpr TextRole kRoles[] = {TextRole::displayLarge, TextRole::headlineMedium, TextRole::bodyLarge,
                               TextRole::bodyMedium, TextRole::labelLarge};

// These strings are the property values matched by QLabel[textRole="..."]. A value outside the
// enum falls through to "bodyMedium".
const char* roleName(TextRole role)
{
    switch (role) {
    case TextRole::displayLarge: return "displayLarge";
    case TextRole::headlineMedium: return "headlineMedium";
    case TextRole::bodyLarge: return "bodyLarge";
    case TextRole::bodyMedium: return "bodyMedium";
    case TextRole::labelLarge: return "labelLarge";
    }
    return "bodyMedium";
}

// Opaque colours become #rrggbb. Translucent ones need rgba with the alpha as an integer from 0 to
// 255, so a colour with alpha 41 ends in ", 41)".
QString css(const QColor& c)
{
    if (c.alpha() == 255) return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

const QuilloTheme& QuilloTheme::dark()
{
    // Built once on the first call from the member defaults, then shared by every caller.
    static const QuilloTheme theme;
    return theme;
}

TextStyle QuilloTheme::textStyle(TextRole role) const
{
    // Every role uses this colour except bodyMedium, which also supplies the palette's placeholder
    // colour.
    const QColor strong(0xFFF5F6F8u);
    switch (role) {
    case TextRole::displayLarge: return {32, 700, strong};
    case TextRole::headlineMedium: return {28, 600, strong};
    case TextRole::bodyLarge: return {18, 400, strong};
    case TextRole::bodyMedium: return {14, 400, QColor(0xFF9AA3B2u)};
    case TextRole::labelLarge: return {16, 600, strong};
    }
    return {14, 400, strong};
}

QPalette QuilloTheme::palette() const
{
    // setColor without a group sets every colour group. The three Disabled overrides come last so
    // they are not overwritten.
    QPalette p;
    p.setColor(QPalette::Window, pageBackground);
    p.setColor(QPalette::WindowText, onBackground);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, background);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::ButtonText, onSurface);
    p.setColor(QPalette::BrightText, error);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::ToolTipBase, surface);
    p.setColor(QPalette::ToolTipText, onSurface);
    p.setColor(QPalette::PlaceholderText, textStyle(TextRole::bodyMedium).color);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xFF5C6370u));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xFF5C6370u));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xFF5C6370u));
    return p;
}

QString QuilloTheme::styleSheet() const
{
    // Placeholders %1 to %8 are filled by one multi-argument arg call; %7 (onSurface) appears
    // twice. The pressed shade of a raised button is primary darkened by 115.
    QString sheet = QStringLiteral(
                        "QMainWindow, QWidget#quilloPage { background-color: %1; }\n"
                        "QWidget#quilloNavigationBar { background-color: %2; }\n"
                        "QPushButton[raised=\"true\"] { background-color: %3; color: %4; min-height: 48px;"
                        " border: none; border-radius: 12px; padding: 0 16px; font-size: 16px; font-weight: 600; }\n"
                        "QPushButton[raised=\"true\"]:pressed { background-color: %5; }\n"
                        "QFrame#quilloShortMessage { background-color: %6; border-radius: 8px;"
                        " border: 1px solid #4A5160; }\n"
                        "QFrame#quilloShortMessage QLabel { color: %7; background: transparent; border: none;"
                        " padding: 12px 16px; font-size: 14px; }\n"
                        "QFrame#quilloShortMessage QPushButton { color: %8; background: transparent; border: none;"
                        " padding: 8px 12px; font-size: 14px; font-weight: 700; }\n"
                        "QFrame#quilloShortMessage QToolButton { color: %7; background: transparent; border: none;"
                        " padding: 8px; font-size: 16px; }\n")
                        .arg(css(pageBackground), css(navigationBar), css(raisedButton), css(onRaisedButton),
                             css(primary.darker(115)), css(QColor(0xFF323846u)), css(onSurface), css(primary));
    // The per-role rules are appended after the fixed rules.
    for (TextRole role : kRoles) {
        const TextStyle s = textStyle(role);
        sheet += QStringLiteral("QLabel[textRole=\"%1\"] { font-size: %2px; font-weight: %3; color: %4; }\n")
                     .arg(QString::fromLatin1(roleName(role)))
                     .arg(s.pixelSize)
                     .arg(s.weight)
                     .arg(css(s.color));
    }
    return sheet;
}

void QuilloTheme::applyTo(QApplication& app) const
{
    // If Fusion cannot be created, the current style stays, but the palette and sheet are still
    // applied.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(palette());
    app.setStyleSheet(styleSheet());
}

void setTextRole(QWidget* widget, TextRole role)
{
    widget->setProperty("textRole", QString::fromLatin1(roleName(role)));
    // Style sheet selectors on a property are matched when a widget is polished. Unpolish and
    // polish make an already shown widget pick up its new role. The widget must not be null.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QPushButton* makeRaisedButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Matched by QPushButton[raised="true"] in the sheet. The 48 px minimum is also set in code,
    // so it holds without the sheet.
    button->setProperty("raised", true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(48);
    return button;
}

QToolButton* makeRoundIconButton(QuilloIcon icon, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(quilloIcon(icon, QColor(0xFFF5F6F8u), 20));
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(40, 40);
    b->setFocusPolicy(Qt::NoFocus);
    // A border radius of 20 on a fixed 40 x 40 button draws a circle around the 20 px icon.
    b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #2A3140; border-radius: 20px; background: #1B2029; }"
                                    "QToolButton:pressed { background: #2A3140; }"));
    return b;
}

}  // namespace quillo::app
