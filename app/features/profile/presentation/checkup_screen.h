#pragma once
// The check-up page, pushed over the tab shell: "CHECK-UP" with a refresh
// action; a progress indicator until the first report; "PROBLEMA" alone when
// the run failed; else the summary banner, one row per item ("Resolver" on a
// fixable one goes to the settings) and the note line. It draws the report
// model and follows the language.
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace quillo::app {

class QuilloCheckupReportModel;
class QuilloLocaleNotifier;

class CheckupScreen : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(const QString& route)>;

    // `navigate` defaults to the application's router.
    CheckupScreen(QuilloCheckupReportModel& model, QuilloLocaleNotifier& locale, Navigate navigate = {},
                  QWidget* parent = nullptr);

    QToolButton* refreshButton() const { return m_refresh; }
    QToolButton* backButton() const { return m_back; }
    // The texts on screen, top to bottom (tests).
    QStringList visibleTexts() const;

signals:
    void closeRequested();

private:
    void redraw();

    QuilloCheckupReportModel& m_model;
    QuilloLocaleNotifier& m_locale;
    Navigate m_navigate;
    QLabel* m_title;
    QToolButton* m_back;
    QToolButton* m_refresh;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
};

}  // namespace quillo::app
