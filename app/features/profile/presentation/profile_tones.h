#pragma once
// The profile's tones and quick entries: the four quick-access cards (next
// show's set list, newest user preset, favourites, one-tap backup) and the
// favourite and recent chips of MEUS TIMBRES. ProfileTonesController holds
// what they show; QuickAccessGrid and MyTonesSection only draw it. UI thread only.
#include "design_system/quillo_icons.h"
#include "features/presets/user_preset.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace quillo::app {

class BackupSectionController;
class ProfileShowsController;
class QuilloFavoritesNotifier;
class QuilloLocaleNotifier;
class QuilloMyPresetsSorted;
struct QuilloStrings;

// The name the profile gives a factory preset; the id itself when it has none.
QString quilloFactoryPresetLabel(const QString& id);

struct QuickCard {
    QuilloIcon icon;
    QString title;
    QString value;   // "…" while its source loads
    QString action;
    bool tappable = false;
};

struct ProfileTonesSources {
    ProfileShowsController* shows = nullptr;
    std::shared_ptr<QuilloMyPresetsSorted> presets;
    std::shared_ptr<QuilloFavoritesNotifier> favorites;
    BackupSectionController* backup = nullptr;
    QuilloLocaleNotifier* locale = nullptr;
};

struct ProfileTonesActions {
    std::function<void()> openNextShow;                            // the next show's songs sheet
    std::function<void(const QuilloUserPreset&)> openPreset;       // the block editor on it
    std::function<void()> openAllTones;
};

class ProfileTonesController : public QObject {
    Q_OBJECT
public:
    explicit ProfileTonesController(ProfileTonesSources sources, QObject* parent = nullptr);

    const QuilloStrings& strings() const;
    // Último Setlist, Último Preset, Favoritos, Backup, in that order.
    QList<QuickCard> quickCards() const;
    // One chip per favourite in the order added: a factory label, else the
    // user preset's name, else the raw id.
    QStringList favoriteChips() const;
    // The names of the four newest user presets.
    QStringList recentChips() const;
    // The newest user preset (nothing when there is none or the list failed).
    std::optional<QuilloUserPreset> newestPreset() const;

    // What a tap on the action of card `index` does (nothing when not tappable).
    void tapCard(int index, const ProfileTonesActions& actions);

signals:
    void changed();

private:
    ProfileTonesSources m_sources;
};

// Heading and the two rows of two cards.
class QuickAccessGrid : public QWidget {
    Q_OBJECT
public:
    QuickAccessGrid(ProfileTonesController& controller, ProfileTonesActions actions, QWidget* parent = nullptr);
    // The action control of each card, in card order (tests).
    QList<QWidget*> cardActions() const { return m_actions; }

private:
    void redraw();
    ProfileTonesController& m_controller;
    ProfileTonesActions m_tap;
    QList<QWidget*> m_cards;
    QList<QWidget*> m_actions;
};

// The heading with "Ver todos", then the favourite and the recent chips.
class MyTonesSection : public QWidget {
    Q_OBJECT
public:
    MyTonesSection(ProfileTonesController& controller, ProfileTonesActions actions, QWidget* parent = nullptr);

private:
    void redraw();
    ProfileTonesController& m_controller;
    ProfileTonesActions m_tap;
};

}  // namespace quillo::app
