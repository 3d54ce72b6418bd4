#pragma once
// A screen that is not built yet: its name and what it will hold.
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace quillo::app {

class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    PlaceholderScreen(const QString& title, const QString& description, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    // A raised button under the description, for the links the screen will have.
    QPushButton* addLink(const QString& text);

private:
    QString m_title;
    QVBoxLayout* m_layout = nullptr;
};

}  // namespace quillo::app
