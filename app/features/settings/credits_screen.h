#pragma once
// CreditsScreen: where the program's sounds and code come from, each work with
// its licence. A fixed page: no data, no engine. The back arrow asks to go to
// the profile (the route does it).
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QToolButton;

namespace quillo::app {

struct Credit {
    QString label;    // what in the program it covers
    QString title;
    QString author;
    QString link;
    QString license;
};

struct CreditSection {
    QString heading;
    std::vector<Credit> credits;
};

// The intro's two paragraphs, the sections in order and the footer's lines.
QStringList creditsIntro();
const std::vector<CreditSection>& creditSections();
QStringList creditsFooter();
// One card's four lines.
QString creditCardText(const Credit& credit);

class CreditsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CreditsScreen(std::function<void()> onBack, QWidget* parent = nullptr);
    QToolButton* backButton() const { return m_back; }

private:
    QToolButton* m_back;
};

}  // namespace quillo::app
