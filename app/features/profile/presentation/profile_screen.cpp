/*
 * Builds the Perfil tab as one scrolling column and keeps it in step with the profile providers.
 * The constructor leases the name, photo, check-up, backup, next-show and preset providers. It
 * builds the shows, backup and tones controllers that the card widgets draw, and wires them to
 * actions that push pages, open sheets or call the navigate source. redrawHeader, redrawSetup and
 * redrawLinks rewrite or rebuild their part of the page. Name, photo and check-up changes redraw
 * the header only, a locale change redraws all three, and the device names are read once, on the
 * first event-loop turn after construction.
 */
#include "features/profile/presentation/profile_screen.h"

#include "design_system/clear_layout.h"
#include "design_system/plain_label.h"
#include "design_system/bottom_sheet.h"
#include "design_system/quillo_brand_mark.h"
#include "design_system/quillo_dialogs.h"
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/profile/application/state/profile_providers.h"
#include "features/profile/presentation/backup_section.h"
#include "features/profile/presentation/backup_section_controller.h"
#include "features/profile/presentation/checkup_screen.h"
#include "features/profile/presentation/profile_shows_controller.h"
#include "features/profile/presentation/profile_shows_views.h"
#include "features/profile/presentation/profile_tones.h"
#include "features/profile/presentation/schedule_show_dialog.h"
#include "features/profile/presentation/show_songs_sheet.h"
#include "features/rig/audio_device_manager.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/event_guard.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillo::app {

QString profileInitial(const QString& name)
{
    const QString trimmed = name.trimmed();
    // left(1) takes one UTF-16 unit of the trimmed text, so "  ana" gives "A" and a name of only
    // spaces gives "?".
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
}

std::pair<QString, QColor> profileStatusPill(const QuilloCheckupReportModel& model, const QuilloStrings& t)
{
    using State = QuilloCheckupReportModel::State;
    // Failure is tested before the report, so a failed run shows the problem text whatever
    // report() still holds.
    if (model.state() == State::failed) return {t.statusProblem, quilloCheckupStatusColor(QuilloCheckupStatus::error)};
    // Not failed and no report yet: the loading ellipsis in translucent white, the state the pill
    // starts in.
    if (!model.report()) return {QStringLiteral("…"), QColor(255, 255, 255, 150)};
    const QuilloCheckupStatus overall = model.report()->overall();
    // For example an overall warning gives statusAttention drawn in the warning colour; only ok
    // falls through to statusAppReady.
    const QString text = overall == QuilloCheckupStatus::error     ? t.statusProblem
                         : overall == QuilloCheckupStatus::warning ? t.statusAttention
                                                                   : t.statusAppReady;
    return {text, quilloCheckupStatusColor(overall)};
}

// The pick row is always present; openPhotoOptions picks each row's icon and action by comparing
// its text with the "Remover foto" literal, so the two places must spell it the same.
QStringList profilePhotoOptions(bool hasPhoto)
{
    QStringList rows{QStringLiteral("Escolher foto ou logo")};
    if (hasPhoto) rows << QStringLiteral("Remover foto");
    return rows;
}

std::pair<std::optional<QString>, std::optional<QString>> savedDeviceNames(QuilloEngineBridge& bridge,
                                                                           const QuilloAudioDeviceManager& devices)
{
    // Any exception from devicesInUse is logged and swallowed, and the result is then two empty
    // optionals, which the setup card shows as not detected, the same as no saved device.
    try {
        const QuilloDevicesInUse inUse = devices.devicesInUse(bridge);
        return {inUse.input, inUse.output};
    } catch (const std::exception& e) {
        qWarning().noquote() << "QUILLO PERFIL: dispositivos ilegíveis:" << e.what();
    }
    return {};
}

namespace {

// The accent used for the Configure button's text and border.
const QString kAccent = QStringLiteral("#FF6A2B");

// Returns the styled frame and hands its new vertical layout back through body; the stylesheet
// rule names the frame's object name, so it does not restyle the widgets placed inside.
QWidget* card(QWidget* parent, QVBoxLayout** body, const QString& name)
{
    auto* frame = new QWidget(parent);
    frame->setObjectName(name);
    // A plain QWidget paints its stylesheet background only with this attribute set.
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("QWidget#%1 { background: #161A22; border: 1px solid #262C38; border-radius: 12px; }").arg(name));
    *body = new QVBoxLayout(frame);
    (*body)->setContentsMargins(16, 14, 16, 14);
    (*body)->setSpacing(6);
    return frame;
}

// The avatar: the photo cut to a circle, or the initial on a tinted circle, with a camera badge.
QPixmap avatarPixmap(const std::optional<QString>& photo, const QString& initial)
{
    // The pixmap is drawn at twice the 56-pixel size with the painter scaled by two, so all
    // coordinates below are in 56-unit space while the pixels stay sharp on the scaled label.
    const int size = 56, scale = 2;
    QPixmap pixmap(size * scale, size * scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    const QRectF circle(0, 0, size, size);
    QImage image;
    // No path or a file that fails to load leaves the image null, and the tinted initial is drawn
    // instead.
    if (photo) image.load(*photo);
    if (!image.isNull()) {
        QPainterPath clip;
        clip.addEllipse(circle);
        p.setClipPath(clip);
        // Expanding fills the whole square and the source rect takes its centre: a 300×200 image
        // becomes 168×112, and the rect starts at ((168−112)/2, 0) = (28, 0), 112 wide.
        const QImage covered = image.scaled(size * scale, size * scale, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(circle, covered,
                    QRectF((covered.width() - size * scale) / 2.0, (covered.height() - size * scale) / 2.0, size * scale, size * scale));
        // Clipping is turned off so the badge at the corner is not cut by the circle.
        p.setClipping(false);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 106, 43, 40));
        p.drawEllipse(circle);
        QFont font = p.font();
        font.setPixelSize(24);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0xFF6A2B));
        p.drawText(circle, Qt::AlignCenter, initial);
    }
    // The camera badge.
    const QRectF badge(size - 20, size - 20, 20, 20);
    p.setPen(QPen(QColor(0x0B0D12), 2));
    p.setBrush(QColor(0x2A3140));
    p.drawEllipse(badge);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The camera is a white rounded body, a small top bump, then a lens dot drawn in the badge
    // colour over the body.
    p.drawRoundedRect(QRectF(badge.x() + 5, badge.y() + 7, 10, 7), 1.5, 1.5);
    p.drawRect(QRectF(badge.x() + 8, badge.y() + 5.5, 4, 2));
    p.setBrush(QColor(0x2A3140));
    p.drawEllipse(QPointF(badge.center().x(), badge.y() + 10.5), 2, 2);
    return pixmap;
}

// A page pushed over the tab shell closes through its own back control.
template <typename Page>
void pushClosable(const ProfileScreenSources& sources, Page* page)
{
    // The page is the connection's context, so the connection ends with the page; deleteLater
    // defers destruction until the emitting call has returned.
    QObject::connect(page, &Page::closeRequested, page, [page] {
        page->hide();
        page->deleteLater();
    });
    sources.pushPage(page);
}

}  // namespace

// Members are destroyed in reverse order, so tones goes before backup and shows, which it holds by
// raw pointer, and each controller goes before the leases whose values it was given.
struct ProfileScreen::Parts {
    ProfileScreenSources sources;
    SharedProvider<QuilloMusicianNameNotifier>::Lease name;
    SharedProvider<QuilloMusicianPhotoNotifier>::Lease photo;
    SharedProvider<QuilloCheckupReportModel>::Lease checkup;
    SharedProvider<QuilloBackupStatus>::Lease backupStatus;
    SharedProvider<LiveValue<std::optional<Show>>>::Lease nextShow;
    std::unique_ptr<ProfileShowsController> shows;
    std::unique_ptr<BackupSectionController> backup;
    SharedProvider<QuilloMyPresetsSorted>::Lease presets;
    std::shared_ptr<QuilloFavoritesNotifier> favorites;
    std::unique_ptr<ProfileTonesController> tones;

    QLabel* avatar = nullptr;
    QPushButton* nameButton = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* role = nullptr;
    QLabel* pill = nullptr;
    QWidget* setup = nullptr;
    QVBoxLayout* setupBody = nullptr;
    // Set once by the deferred lookup; a pair of two empty names means the lookup ran and found
    // nothing.
    std::optional<std::pair<std::optional<QString>, std::optional<QString>>> devices;  // none while loading
    QWidget* links = nullptr;
    QVBoxLayout* linksBody = nullptr;
};

// sources is moved into Parts first and then read only through m; providers and locale are
// dereferenced at once, so both must be non-null.
ProfileScreen::ProfileScreen(ProfileScreenSources sources, QWidget* parent) : QWidget(parent), m(std::make_unique<Parts>())
{
    m->sources = std::move(sources);
    ProfileProviders& providers = *m->sources.providers;
    QuilloLocaleNotifier& locale = *m->sources.locale;
    m->name = providers.musicianNameProvider.watch();
    m->photo = providers.musicianPhotoProvider.watch();
    m->checkup = providers.checkupReportProvider.watch();
    m->backupStatus = providers.backupStatusProvider.watch();
    m->nextShow = providers.nextShowProvider.watch();
    m->presets = providers.myPresetsSortedProvider.watch();
    m->favorites = providers.favoritePresetsProvider.read();

    setObjectName(QStringLiteral("profileScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#profileScreen { background: #0B0D12; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Only the scroll area sits in the outer layout; widgetResizable makes the body follow the
    // viewport's width.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("profileBody"));
    body->setStyleSheet(QStringLiteral("QWidget#profileBody { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(14);
    scroll->setWidget(body);
    outer->addWidget(scroll);

    // 1. The header.
    auto* header = new QWidget(body);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    m->avatar = new QLabel(header);
    m->avatar->setFixedSize(56, 56);
    m->avatar->setScaledContents(true);
    m->avatar->setCursor(Qt::PointingHandCursor);
    auto* avatarButton = new QPushButton(header);
    avatarButton->setFixedSize(56, 56);
    avatarButton->setFlat(true);
    avatarButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    // The label and the flat transparent button share this 56×56 stack with no layout, both at its
    // origin; the button, reparented last, lies above the label and takes the taps.
    auto* avatarStack = new QWidget(header);
    avatarStack->setFixedSize(56, 56);
    m->avatar->setParent(avatarStack);
    avatarButton->setParent(avatarStack);
    connect(avatarButton, &QPushButton::clicked, this, guarded("QUILLO PERFIL:", [this] { openPhotoOptions(); }));
    headerRow->addWidget(avatarStack, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m->nameButton = new QPushButton(header);
    m->nameButton->setFlat(true);
    m->nameButton->setCursor(Qt::PointingHandCursor);
    m->nameButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; text-align: left; padding: 0; }"));
    // The name label and pencil mark sit in the button's own layout, so the whole row is one tap
    // target while the button's own text stays empty.
    auto* nameRow = new QHBoxLayout(m->nameButton);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    m->nameLabel = plainLabel(QString(), QStringLiteral("color: white; font-size: 20px; font-weight: 800;"), m->nameButton);
    nameRow->addWidget(m->nameLabel);
    nameRow->addWidget(plainLabel(QStringLiteral("✎"), QStringLiteral("color: #8A93A6; font-size: 14px;"), m->nameButton));
    nameRow->addStretch(1);
    m->nameButton->setMinimumHeight(28);
    connect(m->nameButton, &QPushButton::clicked, this, guarded("QUILLO PERFIL:", [this] { openNameDialog(); }));
    texts->addWidget(m->nameButton);
    m->role = plainLabel(QString(), QStringLiteral("color: #8A93A6; font-size: 13px;"), header);
    texts->addWidget(m->role);
    m->pill = new QLabel(header);
    // Plain text, so a status string is never read as markup.
    m->pill->setTextFormat(Qt::PlainText);
    texts->addWidget(m->pill, 0, Qt::AlignLeft);
    headerRow->addLayout(texts, 1);
    headerRow->addWidget(new QuilloBrandMark(26, header), 0, Qt::AlignTop);
    column->addWidget(header);

    // 2. The setup summary, its names looked up once.
    m->setup = card(body, &m->setupBody, QStringLiteral("setupStatusCard"));
    column->addWidget(m->setup);
    // Deferred to the next event-loop turn, so the page first draws "…" in the device rows; with
    // no bridge source or a null bridge both names stay empty, which still ends the loading state.
    QTimer::singleShot(0, this, guarded("QUILLO PERFIL:", [this] {
                           std::pair<std::optional<QString>, std::optional<QString>> names;
                           if (auto bridge = m->sources.bridge ? m->sources.bridge() : nullptr) {
                               QuilloAudioDeviceManager devices(m->sources.providers->preferences());
                               names = savedDeviceNames(*bridge, devices);
                           }
                           m->devices = names;
                           redrawSetup();
                       }));

    // 4 and 6. The next show and the set lists.
    SongLibraryProviders& library = providers.songLibrary();
    ProfileShowsSources showSources;
    showSources.shows = library.showsProvider.read();
    showSources.nextShow = m->nextShow.value();
    showSources.setlists = library.setlistRepositoryProvider.read();
    showSources.checkup = m->checkup.get();
    // A QPointer is captured, so a model destroyed before the controller gives no report instead
    // of a dangling read.
    showSources.checkupReport = [model = QPointer<QuilloCheckupReportModel>(m->checkup.get())] {
        return model ? model->report() : std::nullopt;
    };
    showSources.locale = &locale;
    m->shows = std::make_unique<ProfileShowsController>(std::move(showSources));
    ProfileShowsActions actions;
    // Each tap builds a new check-up page on the same model; pushClosable deletes it when it asks
    // to close.
    actions.openCheckup = [this] {
        pushClosable(m->sources, new CheckupScreen(*m->checkup, *m->sources.locale, m->sources.navigate));
    };
    // The show repository is read when the dialog opens; the save callback writes the new date,
    // and the last callback gives the shows controller a fresh next-show watch through
    // restartNextShow.
    actions.scheduleDate = [this] {
        auto shows = m->sources.providers->songLibrary().showRepositoryProvider.read();
        showScheduleShowDialog(
            this, m->shows->currentShows(), m->shows->strings(), QDateTime::currentDateTime(),
            [shows](std::int64_t id, const QDateTime& when) { return shows->updateScheduledAt(id, when); },
            [this, shows] {
                m->shows->restartNextShow(std::make_shared<LiveValue<std::optional<Show>>>(shows->watchNextShow()));
            });
    };
    actions.openShow = [this](const Show& show) { showShowSongsSheet(window(), show.scheduledAt, show.id, show.name); };
    // actions is copied here, before openAllSetlists is assigned, so the list page receives an
    // empty openAllSetlists.
    actions.openAllSetlists = [this, actions] {
        pushClosable(m->sources, new AllSetlistsScreen(*m->shows, actions));
    };
    // The backup card's logic, shared by the quick backup card.
    BackupSectionSources backup;
    backup.service = providers.backupServiceProvider.read();
    // Both lambdas hold providers by reference, so the object sources.providers points at must
    // outlive the backup controller.
    backup.targets = [&providers] { return providers.backupTargets(); };
    backup.status = m->backupStatus.value();
    backup.locale = &locale;
    backup.afterRestore = [&providers] { providers.invalidateAfterRestore(); };
    m->backup = std::make_unique<BackupSectionController>(std::move(backup));

    // 3. Quick access.
    ProfileTonesSources toneSources;
    toneSources.shows = m->shows.get();
    toneSources.presets = m->presets.value();
    toneSources.favorites = m->favorites;
    toneSources.backup = m->backup.get();
    toneSources.locale = &locale;
    m->tones = std::make_unique<ProfileTonesController>(std::move(toneSources));
    ProfileTonesActions tonesActions;
    tonesActions.openNextShow = [this] {
        if (const auto next = m->shows->nextShow()) showShowSongsSheet(window(), next->scheduledAt, next->id, next->name);
    };
    tonesActions.openPreset = [this](const QuilloUserPreset& preset) {
        if (m->sources.openPreset) m->sources.openPreset(preset);
    };
    tonesActions.openAllTones = [this] {
        if (m->sources.openAllTones) m->sources.openAllTones();
    };
    column->addWidget(new QuickAccessGrid(*m->tones, tonesActions, body));

    column->addWidget(new NextShowCard(*m->shows, actions, body));

    // 5. My tones: the favourite and recent chips.
    column->addWidget(new MyTonesSection(*m->tones, tonesActions, body));

    column->addWidget(new SetlistsSection(*m->shows, actions, body));

    // 7. The backup card.
    column->addWidget(new BackupSection(*m->backup, {}, body));

    // 8. The settings links.
    auto* linksTitle = plainLabel(QString(), QStringLiteral("color: #8A93A6; font-weight: 800; font-size: 12px; letter-spacing: 1px;"), body);
    // The object name lets redrawLinks find this title again to retext it on a locale change.
    linksTitle->setObjectName(QStringLiteral("settingsLinksTitle"));
    column->addWidget(linksTitle);
    m->links = card(body, &m->linksBody, QStringLiteral("settingsLinkList"));
    m->linksBody->setSpacing(0);
    column->addWidget(m->links);
    column->addStretch(1);

    auto redrawAll = [this] {
        redrawHeader();
        redrawSetup();
        redrawLinks();
    };
    // Name, photo and check-up changes touch only the header; the setup card is redrawn by the
    // deferred lookup and on a locale change.
    connect(m->name.get(), &QuilloMusicianNameNotifier::changed, this, [this] { redrawHeader(); });
    connect(m->photo.get(), &QuilloMusicianPhotoNotifier::changed, this, [this] { redrawHeader(); });
    connect(m->checkup.get(), &QuilloCheckupReportModel::changed, this, [this] { redrawHeader(); });
    connect(&locale, &QuilloLocaleNotifier::localeChanged, this, redrawAll);
    // The first draw runs before the device lookup, so the setup rows start as "…".
    redrawAll();
}

// Defined here, where Parts is complete, as unique_ptr needs to delete it.
ProfileScreen::~ProfileScreen() = default;

void ProfileScreen::redrawHeader()
{
    const QuilloStrings& t = m->sources.locale->strings();
    const QString name = m->name->name();
    m->nameLabel->setText(name);
    m->avatar->setPixmap(avatarPixmap(m->photo->path(), profileInitial(name)));
    // The letter is also stored as the label's "initial" property, readable when a photo replaces
    // it on screen.
    m->avatar->setProperty("initial", profileInitial(name));
    m->role->setText(t.guitaristRole);
    const auto [text, color] = profileStatusPill(*m->checkup, t);
    m->pill->setText(QStringLiteral("●  ") + text);
    // One colour feeds the text, a translucent fill (alpha 36) and the border (alpha 110); a
    // colour of rgb(255,106,43) gives the background rgba(255,106,43,36).
    m->pill->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,36); border: 1px solid rgba(%2,%3,%4,110);"
                                          " border-radius: 10px; padding: 2px 10px; font-size: 11px; font-weight: 800;")
                               .arg(color.name(QColor::HexArgb))
                               .arg(color.red())
                               .arg(color.green())
                               .arg(color.blue()));
}

void ProfileScreen::redrawSetup()
{
    const QuilloStrings& t = m->sources.locale->strings();
    // The card is emptied and rebuilt on each call, so the Configure button and its connection are
    // made anew each time.
    clearLayout(m->setupBody);
    QWidget* frame = m->setup;
    m->setupBody->addWidget(plainLabel(t.mySetup, QStringLiteral("color: #8A93A6; font-weight: 800; font-size: 12px; letter-spacing: 1px;"), frame));
    // Before the lookup both device rows show "…"; after it, a missing name shows notDetected.
    auto deviceText = [&](const std::optional<QString>& name) {
        if (!m->devices) return QStringLiteral("…");
        return name ? *name : t.notDetected;
    };
    const std::pair<QString, QString> rows[] = {
        {t.interfaceLabel, deviceText(m->devices ? m->devices->first : std::nullopt)},
        {t.sampleRate, QStringLiteral("48000 Hz")},
        {t.buffer, QStringLiteral("256 samples")},
        {t.output, deviceText(m->devices ? m->devices->second : std::nullopt)},
    };
    for (const auto& [label, value] : rows) {
        auto* row = new QHBoxLayout;
        row->addWidget(plainLabel(label, QStringLiteral("color: #8A93A6; font-size: 13px;"), frame));
        auto* shown = plainLabel(value, QStringLiteral("color: white; font-size: 13px; font-weight: 600;"), frame);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(shown, 1);
        m->setupBody->addLayout(row);
    }
    auto* configure = new QPushButton(t.configure, frame);
    configure->setMinimumHeight(38);
    configure->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 700; background: transparent;"
                                            " border: 1px solid %1; border-radius: 8px; }").arg(kAccent));
    connect(configure, &QPushButton::clicked, this,
            guarded("QUILLO PERFIL:", [this] { m->sources.navigate(QStringLiteral("/settings")); }));
    m->setupBody->addSpacing(6);
    m->setupBody->addWidget(configure);
}

void ProfileScreen::redrawLinks()
{
    const QuilloStrings& t = m->sources.locale->strings();
    // The title is found by the object name set in the constructor, then the rows are rebuilt from
    // scratch.
    findChild<QLabel*>(QStringLiteral("settingsLinksTitle"))->setText(t.settingsTitle);
    clearLayout(m->linksBody);
    const struct {
        QString label;
        QString route;  // empty: not yet offered
    } rows[] = {
        {t.audioItem, QStringLiteral("/settings")}, {t.languageItem, QStringLiteral("/settings")}, {t.midiItem, {}},
        {t.appearanceItem, {}}, {t.liveBehaviorItem, {}}, {t.updatesItem, {}}, {t.aboutItem, QStringLiteral("/credits")},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // An empty route makes the row disabled, greyed, with the comingSoon text in place of the
        // arrow and no click connection.
        const bool enabled = !rows[i].route.isEmpty();
        auto* row = new QPushButton(m->links);
        row->setObjectName(QStringLiteral("settingsLink"));
        // tapLink matches rows by this property, not by the label's text.
        row->setProperty("label", rows[i].label);
        row->setEnabled(enabled);
        row->setFlat(true);
        row->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        row->setMinimumHeight(44);
        // The last row has no divider line; with seven rows only i = 6 is last.
        const bool last = i + 1 == std::size(rows);
        row->setStyleSheet(QStringLiteral("QPushButton#settingsLink { background: transparent; border: none; %1 }")
                               .arg(last ? QString() : QStringLiteral("border-bottom: 1px solid #232936;")));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(2, 0, 2, 0);
        line->addWidget(plainLabel(rows[i].label, enabled ? QStringLiteral("color: white; font-size: 14px;")
                                                          : QStringLiteral("color: #5C6475; font-size: 14px;"), row), 1);
        line->addWidget(enabled ? plainLabel(QStringLiteral("›"), QStringLiteral("color: #8A93A6; font-size: 18px;"), row)
                                : plainLabel(t.comingSoon, QStringLiteral("color: #5C6475; font-size: 11px; font-style: italic;"), row));
        if (enabled)
            connect(row, &QPushButton::clicked, this,
                    guarded("QUILLO PERFIL:", [this, route = rows[i].route] { m->sources.navigate(route); }));
        m->linksBody->addWidget(row);
    }
}

void ProfileScreen::openNameDialog()
{
    const QuilloStrings& t = m->sources.locale->strings();
    QuilloTextDialog dialog({t.editName, t.yourName, m->name->name(), t.save, t.cancel, QString()}, this);
    // Enter in the field does nothing special.
    dialog.confirmButton()->setAutoDefault(false);
    dialog.confirmButton()->setDefault(false);
    dialog.cancelButton()->setAutoDefault(false);
    // A cancelled dialog leaves the name as it was.
    if (dialog.exec() != QDialog::Accepted) return;
    const QString typed = dialog.field()->text();
    // The typed text is copied and set on the next event-loop turn, after this method has returned
    // and the modal dialog has been destroyed.
    QTimer::singleShot(0, this, guarded("QUILLO PERFIL:", [this, typed] { m->name->setName(typed); }));
}

void ProfileScreen::openPhotoOptions()
{
    // The options are built into a parentless content widget that BottomSheet::open receives.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 16);
    const bool hasPhoto = m->photo->path().has_value();
    for (const QString& option : profilePhotoOptions(hasPhoto)) {
        auto* row = new QPushButton((option == QStringLiteral("Remover foto") ? QStringLiteral("🗑  ") : QStringLiteral("🖼  ")) + option, content);
        row->setObjectName(QStringLiteral("photoOption"));
        row->setProperty("option", option);
        row->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; text-align: left; padding: 12px 4px; font-size: 14px; }"));
        column->addWidget(row);
        connect(row, &QPushButton::clicked, this, guarded("QUILLO PERFIL:", [this, option, content] {
                    // Removal needs no picker; otherwise a missing picker or a cancelled pick does
                    // nothing, and a setPhoto failure is shown in the snack bar.
                    auto action = [this, option] {
                        if (option == QStringLiteral("Remover foto")) {
                            m->photo->removePhoto();
                            return;
                        }
                        const auto picked = m->sources.pickImage ? m->sources.pickImage() : std::nullopt;
                        if (!picked) return;
                        try {
                            m->photo->setPhoto(*picked);
                        } catch (const std::exception& e) {
                            SnackBar::shared().show(QStringLiteral("Não foi possível salvar a foto: ") + QString::fromUtf8(e.what()));
                        }
                    };
                    // Walks up from the content to the enclosing BottomSheet and hands the action
                    // to closeThen; with no sheet among the ancestors the action runs at once.
                    for (QWidget* w = content->parentWidget(); w; w = w->parentWidget())
                        if (auto* sheet = qobject_cast<BottomSheet*>(w)) {
                            sheet->closeThen(action);
                            return;
                        }
                    action();
                }));
    }
    BottomSheet::open(window(), content);
}

QStringList ProfileScreen::visibleTexts() const
{
    QStringList texts;
    // Only widgets visible relative to this screen count; buttons whose text lives in inner
    // labels, such as the name button and the link rows, add nothing themselves and are listed
    // through those labels.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (!child->isVisibleTo(this)) continue;
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) texts << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(child); button && !button->text().isEmpty()) texts << button->text();
    }
    return texts;
}

QLabel* ProfileScreen::nameLabel() const { return m->nameLabel; }
QLabel* ProfileScreen::avatarLabel() const { return m->avatar; }
QLabel* ProfileScreen::pillLabel() const { return m->pill; }
QWidget* ProfileScreen::setupCard() const { return m->setup; }

void ProfileScreen::tapLink(const QString& text)
{
    // Matches the "label" property; clicking a disabled row does nothing, so coming-soon links
    // cannot navigate.
    for (auto* row : m->links->findChildren<QPushButton*>(QStringLiteral("settingsLink")))
        if (row->property("label").toString() == text) row->click();
}

}  // namespace quillo::app
