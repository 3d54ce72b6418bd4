#pragma once
// The profile's show views, drawn from ProfileShowsController: the next-show
// card, the set lists section (three shows) and the page of all set lists.
#include "features/song_library/domain/song_library_records.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;
class QLabel;

namespace quillo::app {

class ProfileShowsController;

struct ProfileShowsActions {
    std::function<void()> openCheckup;             // "PREPARAR PARA O SHOW"
    std::function<void()> scheduleDate;            // "Agendar data"
    std::function<void()> openAllSetlists;         // "Ver todos"
    std::function<void(const Show&)> openShow;     // "Abrir": the show songs sheet
};

class NextShowCard : public QWidget {
    Q_OBJECT
public:
    NextShowCard(ProfileShowsController& controller, ProfileShowsActions actions, QWidget* parent = nullptr);
    QStringList visibleTexts() const;
    // The readiness lines' states, in order (tests); empty when not shown.
    QList<bool> readinessShown() const { return m_readiness; }
    void clickButton(const QString& text);

private:
    void redraw();
    ProfileShowsController& m_controller;
    ProfileShowsActions m_actions;
    QVBoxLayout* m_body;
    QList<bool> m_readiness;
};

class SetlistsSection : public QWidget {
    Q_OBJECT
public:
    SetlistsSection(ProfileShowsController& controller, ProfileShowsActions actions, QWidget* parent = nullptr);
    QStringList visibleTexts() const;
    void clickButton(const QString& text, int occurrence = 0);

private:
    void redraw();
    ProfileShowsController& m_controller;
    ProfileShowsActions m_actions;
    QVBoxLayout* m_body;
};

class AllSetlistsScreen : public QWidget {
    Q_OBJECT
public:
    AllSetlistsScreen(ProfileShowsController& controller, ProfileShowsActions actions, QWidget* parent = nullptr);
    QStringList visibleTexts() const;

signals:
    void closeRequested();

private:
    void redraw();
    ProfileShowsController& m_controller;
    ProfileShowsActions m_actions;
    QLabel* m_title;
    QVBoxLayout* m_body;
};

}  // namespace quillo::app
