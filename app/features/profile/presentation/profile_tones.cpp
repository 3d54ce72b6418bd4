/*
 * Supplies the profile's quick access grid and "my tones" section from ProfileTonesController. The
 * controller listens to whichever sources it was given (shows, presets, favourites, backup and
 * locale) and re-emits every change as one changed signal. From those sources it derives the four
 * quick cards and the favourite and recent chip lists. Both widgets build their fixed structure
 * once and update it on each change. Card taps go through tapCard, which derives the cards again,
 * so a tap acts on the current state. quilloFactoryPresetLabel turns factory preset ids into the
 * names the built-in banks display.
 */
#include "features/profile/presentation/profile_tones.h"

#include "design_system/clear_layout.h"
#include "design_system/elided_label.h"
#include "design_system/flow_layout.h"
#include "design_system/plain_label.h"
#include "features/presets/factory_presets.h"
#include "features/profile/application/state/profile_notifiers.h"
#include "features/profile/presentation/backup_section_controller.h"
#include "features/profile/presentation/profile_shows_controller.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/event_guard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::app {

// Returns the display name for a factory preset id, or the id unchanged when no bank names it.
// Callers use that equality to detect an unknown id.
QString quilloFactoryPresetLabel(const QString& id)
{
    // The names the built-in bank gives its presets ("… PALCO", "SOLO BOOST", "WORSHIP AMBIENTE").
    static const QHash<QString, QString> labels = [] {
        // The map is built once, on the first call, from the platform's banks. Presets and display
        // names are paired by position, up to the shorter of the two lists. When two banks share
        // an id, insert keeps the later bank's name.
        QHash<QString, QString> byId;
        for (const QuilloFactoryBankContent& bank : factoryBankContentsForPlatform())
            for (std::size_t i = 0; i < bank.presets.size() && i < static_cast<std::size_t>(bank.displayNames.size()); ++i)
                byId.insert(bank.presets[i].id(), bank.displayNames.at(static_cast<qsizetype>(i)));
        return byId;
    }();
    return labels.value(id, id);
}

ProfileTonesController::ProfileTonesController(ProfileTonesSources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources))
{
    // Each source is optional, and a missing one is simply not connected. Any change, including a
    // locale switch, becomes one changed emission, so listeners redraw everything they show.
    auto changedNow = [this] { emit changed(); };
    if (m_sources.shows) connect(m_sources.shows, &ProfileShowsController::changed, this, changedNow);
    if (m_sources.presets) connect(m_sources.presets.get(), &QuilloMyPresetsSorted::changed, this, changedNow);
    if (m_sources.favorites) connect(m_sources.favorites.get(), &QuilloFavoritesNotifier::changed, this, changedNow);
    if (m_sources.backup) connect(m_sources.backup, &BackupSectionController::changed, this, changedNow);
    if (m_sources.locale) connect(m_sources.locale, &QuilloLocaleNotifier::localeChanged, this, changedNow);
}

const QuilloStrings& ProfileTonesController::strings() const
{
    // With no locale notifier, the texts fall back to the Portuguese strings.
    return m_sources.locale ? m_sources.locale->strings() : quilloStringsFor(QuilloLocale::pt);
}

std::optional<QuilloUserPreset> ProfileTonesController::newestPreset() const
{
    // No preset notifier, an error, or an empty list all yield nothing. Otherwise the result is
    // the first preset, in the order the notifier keeps its list.
    if (!m_sources.presets || !m_sources.presets->error().isEmpty() || m_sources.presets->presets().isEmpty())
        return std::nullopt;
    return m_sources.presets->presets().front();
}

QList<QuickCard> ProfileTonesController::quickCards() const
{
    const QuilloStrings& t = strings();
    const QString loading = QStringLiteral("…");
    QList<QuickCard> cards;

    // Cards are appended in a fixed order: set list, preset, favourites, backup. tapCard's switch
    // depends on that index order. Each card starts with its "none" text and not tappable, and the
    // branches below replace those defaults.
    QuickCard setlist{QuilloIcon::songList, t.lastSetlist, t.noneYet, t.open, false};
    // A missing shows source or a loading state shows "…". Only the show state gives the show's
    // name and makes the card tappable. The none and error states keep noneYet.
    if (!m_sources.shows) {
        setlist.value = loading;
    } else if (m_sources.shows->nextState() == ProfileShowsController::NextState::loading) {
        setlist.value = loading;
    } else if (const auto next = m_sources.shows->nextShow();
               next && m_sources.shows->nextState() == ProfileShowsController::NextState::show) {
        setlist.value = next->name;
        setlist.tappable = true;
    }
    cards << setlist;

    QuickCard preset{QuilloIcon::tuningSliders, t.lastPreset, t.noRecentYet, t.open, false};
    // A missing preset source shows "…". An empty or failed list keeps noRecentYet and stays
    // untappable.
    if (!m_sources.presets) {
        preset.value = loading;
    } else if (const auto newest = newestPreset()) {
        preset.value = newest->name;
        preset.tappable = true;
    }
    cards << preset;

    // The favourites card is always tappable. Its value is the number of favourite ids, or noneYet
    // when there are none; for example, 3 ids give "3".
    const qsizetype favourites = m_sources.favorites ? m_sources.favorites->ids().size() : 0;
    cards << QuickCard{QuilloIcon::star, t.favorites, favourites == 0 ? t.noneYet : QString::number(favourites),
                       t.viewFavorites, true};

    // Without a backup controller the card shows "…" and cannot be tapped.
    QuickCard backup{QuilloIcon::cloud, t.backupCardTitle, loading, t.backupNowAction, false};
    if (m_sources.backup) {
        backup.value = m_sources.backup->lastBackupText();
        backup.tappable = true;
    }
    cards << backup;
    return cards;
}

QStringList ProfileTonesController::favoriteChips() const
{
    QStringList chips;
    if (!m_sources.favorites) return chips;
    // A missing preset source leaves an empty list, so unknown ids then show as the raw id.
    const QList<QuilloUserPreset> presets = m_sources.presets ? m_sources.presets->presets() : QList<QuilloUserPreset>{};
    for (const QString& id : m_sources.favorites->ids()) {
        QString text = quilloFactoryPresetLabel(id);
        // The factory name is tried first. Only when it comes back as the id itself is the id
        // looked up among the user presets. An id found in neither place stays as the chip text.
        if (text == id) {
            const auto it = std::find_if(presets.begin(), presets.end(), [&](const QuilloUserPreset& p) { return p.id == id; });
            if (it != presets.end()) text = it->name;
        }
        chips << text;
    }
    return chips;
}

QStringList ProfileTonesController::recentChips() const
{
    QStringList chips;
    if (!m_sources.presets) return chips;
    // Takes the first four presets in list order; with fewer presets there are fewer chips.
    for (const QuilloUserPreset& preset : m_sources.presets->presets()) {
        if (chips.size() == 4) break;
        chips << preset.name;
    }
    return chips;
}

void ProfileTonesController::tapCard(int index, const ProfileTonesActions& actions)
{
    // The cards are derived again at tap time, so a card that stopped being tappable since the
    // last redraw does nothing. An out-of-range index also does nothing.
    const QList<QuickCard> cards = quickCards();
    if (index < 0 || index >= cards.size() || !cards.at(index).tappable) return;
    switch (index) {
    case 0:
        if (actions.openNextShow) actions.openNextShow();
        break;
    case 1:
        if (const auto newest = newestPreset(); newest && actions.openPreset) actions.openPreset(*newest);
        break;
    case 2:
        if (actions.openAllTones) actions.openAllTones();
        break;
    case 3:
        // The backup card starts a backup directly, not through an action callback.
        if (m_sources.backup) m_sources.backup->makeBackup();
        break;
    default:
        break;
    }
}

namespace {

const QString kAccent = QStringLiteral("#FF6A2B");
const QString kHeading = QStringLiteral("color: #8A93A6; font-weight: 800; font-size: 12px; letter-spacing: 1px;");

}  // namespace

// Builds four card frames and buttons once. redraw only changes their texts, icons and enabled
// state, so the widgets and their connections survive every update.
QuickAccessGrid::QuickAccessGrid(ProfileTonesController& controller, ProfileTonesActions actions, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_tap(std::move(actions))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = plainLabel(QString(), kHeading, this);
    heading->setObjectName(QStringLiteral("quickAccessTitle"));
    column->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < 4; ++i) {
        auto* frame = new QWidget(this);
        frame->setObjectName(QStringLiteral("quickCard"));
        frame->setAttribute(Qt::WA_StyledBackground);
        frame->setStyleSheet(QStringLiteral("QWidget#quickCard { background: #161A22; border: 1px solid #262C38; border-radius: 12px; }"));
        frame->setMinimumWidth(120);
        auto* body = new QVBoxLayout(frame);
        body->setContentsMargins(12, 10, 12, 8);
        body->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        auto* icon = new QLabel(frame);
        icon->setObjectName(QStringLiteral("quickIcon"));
        icon->setFixedSize(18, 18);
        top->addWidget(icon);
        auto* title = new ElidedLabel(frame);
        title->setObjectName(QStringLiteral("quickTitle"));
        title->setStyleSheet(QStringLiteral("color: #8A93A6; font-size: 12px;"));
        top->addWidget(title, 1);
        body->addLayout(top);
        auto* value = new ElidedLabel(frame);
        value->setObjectName(QStringLiteral("quickValue"));
        value->setStyleSheet(QStringLiteral("color: white; font-size: 15px; font-weight: 800;"));
        value->setMinimumHeight(22);
        body->addWidget(value);
        auto* action = new QPushButton(frame);
        action->setObjectName(QStringLiteral("quickAction"));
        action->setFlat(true);
        connect(action, &QPushButton::clicked, this,
                guarded("QUILLO PERFIL:", [this, i] { m_controller.tapCard(i, m_tap); }));
        body->addWidget(action, 0, Qt::AlignLeft);
        // Lays the cards out two per row: i = 0..3 goes to (0,0), (0,1), (1,0), (1,1).
        grid->addWidget(frame, i / 2, i % 2);
        m_cards << frame;
        m_actions << action;
    }
    column->addLayout(grid);
    connect(&m_controller, &ProfileTonesController::changed, this, &QuickAccessGrid::redraw);
    redraw();
}

void QuickAccessGrid::redraw()
{
    // Both the heading and the card texts are reset on each change, so a locale switch also
    // relabels the grid.
    findChild<QLabel*>(QStringLiteral("quickAccessTitle"))->setText(m_controller.strings().quickAccess);
    const QList<QuickCard> cards = m_controller.quickCards();
    // Bounded by both lists, so a mismatch in the card count never indexes past m_cards.
    for (int i = 0; i < cards.size() && i < m_cards.size(); ++i) {
        const QuickCard& c = cards.at(i);
        QWidget* frame = m_cards.at(i);
        // The lookups are made per frame, so the repeated object names in each card resolve to
        // that card's own labels.
        frame->findChild<QLabel*>(QStringLiteral("quickIcon"))->setPixmap(quilloIcon(c.icon, QColor(0xFF6A2B), 18).pixmap(18, 18));
        // The cast relies on the child named quickTitle, like the one named quickValue, being the
        // ElidedLabel made in the constructor.
        static_cast<ElidedLabel*>(frame->findChild<QLabel*>(QStringLiteral("quickTitle")))->setFullText(c.title);
        static_cast<ElidedLabel*>(frame->findChild<QLabel*>(QStringLiteral("quickValue")))->setFullText(c.value);
        auto* action = static_cast<QPushButton*>(m_actions.at(i));
        action->setText(c.action);
        // An untappable card's button is disabled and greyed, with the arrow cursor instead of the
        // pointing hand.
        action->setEnabled(c.tappable);
        action->setCursor(c.tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        action->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 700; font-size: 12px; background: transparent;"
                                             " border: none; padding: 4px 0; }")
                                  .arg(c.tappable ? kAccent : QStringLiteral("#4A5160")));
    }
}

// The heading and the "view all" button are made once and found again by object name. Only the
// rows container is emptied and refilled on each redraw.
MyTonesSection::MyTonesSection(ProfileTonesController& controller, ProfileTonesActions actions, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_tap(std::move(actions))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* headingRow = new QHBoxLayout;
    auto* title = plainLabel(QString(), kHeading, this);
    title->setObjectName(QStringLiteral("myTonesTitle"));
    headingRow->addWidget(title, 1);
    auto* viewAll = new QPushButton(this);
    viewAll->setObjectName(QStringLiteral("myTonesViewAll"));
    viewAll->setCursor(Qt::PointingHandCursor);
    viewAll->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 700; background: transparent; border: none; padding: 4px 6px; }").arg(kAccent));
    connect(viewAll, &QPushButton::clicked, this,
            guarded("QUILLO PERFIL:", [this] { if (m_tap.openAllTones) m_tap.openAllTones(); }));
    headingRow->addWidget(viewAll);
    column->addLayout(headingRow);
    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("myTonesRows"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(10);
    column->addWidget(rows);
    connect(&m_controller, &ProfileTonesController::changed, this, &MyTonesSection::redraw);
    redraw();
}

void MyTonesSection::redraw()
{
    const QuilloStrings& t = m_controller.strings();
    findChild<QLabel*>(QStringLiteral("myTonesTitle"))->setText(t.myTones);
    findChild<QPushButton*>(QStringLiteral("myTonesViewAll"))->setText(t.viewAll);
    auto* rows = findChild<QWidget*>(QStringLiteral("myTonesRows"));
    clearLayout(rows->layout());
    // Two blocks, favourites and then recent. Each shows its chips in a flow layout, or its
    // empty-state text when it has no chips.
    const struct {
        QString title;
        QStringList chips;
        QString empty;
    } chipRows[] = {{t.favorites, m_controller.favoriteChips(), t.noFavoritesYet},
                    {t.recent, m_controller.recentChips(), t.noRecentYet}};
    for (const auto& row : chipRows) {
        auto* block = new QWidget(rows);
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(6);
        blockColumn->addWidget(plainLabel(row.title, QStringLiteral("color: white; font-size: 13px; font-weight: 700;"), block));
        if (row.chips.isEmpty()) {
            blockColumn->addWidget(plainLabel(row.empty, QStringLiteral("color: #5C6475; font-size: 13px;"), block));
        } else {
            auto* chips = new QWidget(block);
            // The chips wrap onto new lines as the width shrinks, with 8px gaps between them.
            auto* flow = new FlowLayout(chips, 8, 8);
            flow->setContentsMargins(0, 0, 0, 0);
            for (const QString& text : row.chips) {
                auto* chip = plainLabel(text, QStringLiteral("color: white; font-size: 12px; font-weight: 600; background: #1E2430;"
                                                             " border: 1px solid #2E3546; border-radius: 10px; padding: 3px 12px;"), chips);
                chip->setObjectName(QStringLiteral("toneChip"));
                flow->addWidget(chip);
            }
            blockColumn->addWidget(chips);
        }
        rows->layout()->addWidget(block);
    }
}

}  // namespace quillo::app
