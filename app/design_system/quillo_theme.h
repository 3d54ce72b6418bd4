#pragma once
// The application's one theme: dark, orange primary. Qt's Fusion style with a
// dark palette and one style sheet; widgets take a text role through the
// "textRole" property and raised buttons through "raised".
#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;
class QPushButton;
class QToolButton;
class QWidget;

namespace quillo::app {

enum class TextRole { displayLarge, headlineMedium, bodyLarge, bodyMedium, labelLarge };

struct TextStyle {
    int pixelSize;
    int weight;  // 400 regular, 600 semi-bold, 700 bold
    QColor color;
};

struct QuilloTheme {
    QColor pageBackground{0xFF0B0D12u};
    QColor primary{0xFFFF6A2Bu};
    QColor onPrimary{0xFF000000u};
    QColor secondary{0xFF2ED6C9u};
    QColor onSecondary{0xFF000000u};
    QColor error{0xFFFF4D4Du};
    QColor onError{0xFF000000u};
    QColor surface{0xFF1F242Fu};
    QColor onSurface{0xFFFFFFFFu};
    QColor background{0xFF121212u};
    QColor onBackground{0xFFFFFFFFu};
    QColor navigationBar{0xFF1F242Fu};
    QColor navigationIndicator{QColor(0xFF, 0x6A, 0x2B, 41)};  // primary at 16 % opacity
    QColor raisedButton{0xFFFF6A2Bu};
    QColor onRaisedButton{0xFFFFFFFFu};

    static const QuilloTheme& dark();

    TextStyle textStyle(TextRole role) const;
    QPalette palette() const;
    QString styleSheet() const;
    // Fusion style, palette and style sheet for the whole application.
    void applyTo(QApplication& app) const;
};

// Gives a label or other text widget one of the theme's text roles.
void setTextRole(QWidget* widget, TextRole role);

// An orange raised button: at least the full available width and 48 high.
QPushButton* makeRaisedButton(const QString& text, QWidget* parent = nullptr);

enum class QuilloIcon;
// A round 40 x 40 dark button with a white icon (the sheets' minus and plus).
QToolButton* makeRoundIconButton(QuilloIcon icon, QWidget* parent = nullptr);

}  // namespace quillo::app
