/*
 * Builds the SONG screen as a view over SongScreenController. The constructor lays out a back bar,
 * a tab bar, the show chip, a stack of two pages (the track list and a setlist note) and a
 * two-mode transport. Every click, edit and slider move is forwarded to the controller through a
 * handler guarded with kPrefix. The controller's changed signal calls refresh, which reads its
 * state back into the widgets. refreshList rebuilds rows only when their content changes, and
 * refreshTransport switches between the preview panel and the reduction panel. The show selector
 * is a child page laid over the whole screen and held through a QPointer.
 */
#include "features/song_engine/song_playback_screen.h"

#include "design_system/elided_label.h"
#include "design_system/quillo_icons.h"
#include "shared/event_guard.h"
#include "shared/future_result.h"
#include "shared/page_close.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quillo::app {
namespace {

// Label passed to every guarded handler in this file, so failures raised by its handlers share one
// tag.
constexpr const char* kPrefix = "QUILLO SONG:";
// Slider resolution: an intensity from 0.0 to 1.0 maps to 0 to 1000, so 0.37 sits at 370 and each
// step is 0.1%.
constexpr int kSliderSteps = 1000;

// Screen-wide style sheet. Object names set below select its rules, and the
// trackRow[selected="true"] rule reads the dynamic property that refreshList sets on each row.
const char* kStyle = R"(
QWidget#songScreen { background: #0B0D12; }
QWidget#songBar { background: #10141B; }
QLabel { color: white; }
QLabel#songTitle { font-weight: 800; font-size: 14px; }
QTabBar::tab { background: transparent; color: #9AA3B2; padding: 10px 22px; font-weight: 700; font-size: 13px;
               border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: #FF6A2B; border-bottom: 2px solid #FF6A2B; }
QPushButton#showChip { color: white; background: #1F242F; border: 1px solid #FF6A2B; border-radius: 14px;
                       padding: 5px 14px; font-weight: 700; }
QLineEdit { color: white; background: #1F242F; border: 1px solid #2A3140; border-radius: 8px; padding: 7px 10px;
            font-size: 13px; }
QWidget#trackRow { background: #151A22; border: 1px solid #1F2530; border-radius: 10px; }
QWidget#trackRow[selected="true"] { background: #2A1A12; border: 1px solid #FF6A2B; }
QLabel#rowTitle { font-weight: 700; font-size: 13px; }
QLabel#rowDetail { color: #9AA3B2; font-size: 12px; }
QLabel#listNote, QLabel#setlistNote { color: #9AA3B2; font-size: 13px; }
QLabel#listError { color: #FF4D4D; font-size: 13px; }
QToolButton { color: white; background: #1F242F; border: 1px solid #2A3140; border-radius: 18px; font-size: 15px;
              min-width: 36px; min-height: 36px; }
QToolButton:disabled { color: #4A5262; border-color: #1F242F; background: #141820; }
QToolButton#loopOn { color: #FF6A2B; border: 1px solid #FF6A2B; }
QWidget#transport { background: #10141B; border-top: 1px solid #1F2530; }
QPushButton#reductionButton { color: #FF6A2B; background: transparent; border: 1px solid #FF6A2B; border-radius: 8px;
                              padding: 8px 14px; font-weight: 800; font-size: 13px; }
QPushButton#reductionButton:disabled { color: #4A5262; border-color: #2A3140; }
QPushButton#backToNormal { color: #2ED6C9; background: transparent; border: none; font-weight: 700; font-size: 13px;
                           padding: 6px; }
QLabel#statusText { font-weight: 700; font-size: 13px; }
QLabel#statusError { color: #FF4D4D; font-size: 12px; }
QLabel#prototypeNotice { color: #FFC53D; background: #2B2108; border: 1px solid #5A4410; border-radius: 8px;
                         padding: 8px; font-size: 12px; }
QLabel#intensityText { font-weight: 800; font-size: 13px; color: #FF6A2B; }
QProgressBar { background: #1F242F; border: none; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: #FF6A2B; }
QSlider::groove:horizontal { height: 4px; background: #2A3140; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #FF6A2B; border-radius: 2px; }
QSlider::handle:horizontal { background: #FF6A2B; width: 16px; margin: -6px 0; border-radius: 8px; }
)";

// Labels are plain text, so track titles and file names are never read as rich-text markup.
QLabel* plainLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Round glyph button. NoFocus keeps a click from taking keyboard focus away from the search field.
QToolButton* roundButton(const QString& glyph, const char* name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(glyph);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A page's top bar: the back arrow (given out through `back`) and the title.
QWidget* backBar(const QString& title, const char* backName, QWidget* parent, QToolButton** back)
{
    // A plain QWidget paints a style sheet background only with WA_StyledBackground, so the
    // songBar background rule needs that attribute.
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("songBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 16, 6);
    *back = new QToolButton(bar);
    (*back)->setObjectName(QLatin1String(backName));
    (*back)->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    (*back)->setIcon(quilloIcon(QuilloIcon::chevronLeft, Qt::white, 24));
    (*back)->setIconSize(QSize(24, 24));
    (*back)->setToolTip(QStringLiteral("Voltar"));
    // The back arrow comes first, and the title's stretch factor of 1 gives it the remaining
    // width.
    row->addWidget(*back);
    row->addWidget(plainLabel(title, "songTitle", bar), 1);
    return bar;
}

// Transport glyphs. refreshTransport swaps the play buttons between kPlay and kPause.
const QString kPlay = QStringLiteral("▶");
const QString kPause = QStringLiteral("❚❚");
const QString kStop = QStringLiteral("■");
const QString kLoop = QStringLiteral("↻");

// Shown only while the loaded song is ready and its separation is flagged as an approximation.
const QString kNotice = QStringLiteral(
    "Protótipo: a redução usa uma aproximação genérica de guitarra (ponte de desenvolvimento), não o modelo definitivo "
    "QUILLO. Vocal, baixo e bateria permanecem sempre audíveis; em 100% a guitarra fica na redução máxima possível deste "
    "mecanismo, não em silêncio total. Qualidade final chega na Fase 2.");

}  // namespace

// The controller is created in the initializer list, so the widgets built below can read its state
// (chip text, search text). An empty chooseFile makes the controller fall back to a file dialog.
SongPlaybackScreen::SongPlaybackScreen(SongScreenController::ChooseFile chooseFile, QWidget* parent)
    : QWidget(parent), m_controller(new SongScreenController(std::move(chooseFile), this))
{
    setObjectName(QStringLiteral("songScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QLatin1String(kStyle));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // backBar returns the arrow through this out-pointer, so it can only be connected after that
    // call.
    QToolButton* back = nullptr;
    column->addWidget(backBar(QStringLiteral("SONG"), "songBack", this, &back));
    // The back arrow only emits closeRequested; the opener decides what closing means.
    connect(back, &QToolButton::clicked, this, guarded(kPrefix, [this] { emit closeRequested(); }));
    setPageCloseControl(this, back);

    // Tab indices must match the page order in m_pages: 0 is the track list and 1 is the setlist,
    // because refresh sets both from controller->tab().
    m_tabs = new QTabBar(this);
    m_tabs->addTab(QStringLiteral("MÚSICAS"));
    m_tabs->addTab(QStringLiteral("SETLIST"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    // A tab click only updates the controller. The stacked page follows when the controller's
    // changed signal reaches refresh.
    connect(m_tabs, &QTabBar::currentChanged, this, guarded(kPrefix, [this](int index) { m_controller->setTab(index); }));
    column->addWidget(m_tabs);

    auto* chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(16, 10, 16, 4);
    // refresh rewrites the chip text on every change, so this first text is only the initial
    // state.
    m_showChip = new QPushButton(m_controller->showChipText(), this);
    m_showChip->setObjectName(QStringLiteral("showChip"));
    m_showChip->setCursor(Qt::PointingHandCursor);
    connect(m_showChip, &QPushButton::clicked, this, guarded(kPrefix, [this] { openShowSelector(); }));
    chipRow->addWidget(m_showChip);
    chipRow->addStretch(1);
    column->addLayout(chipRow);

    // The order of the addWidget calls sets the page indices that the tab indices select.
    m_pages = new QStackedWidget(this);
    // buildMusicasTab parents its tab to m_pages, so m_pages must already exist when it is called.
    m_pages->addWidget(buildMusicasTab());
    auto* setlist = new QWidget(m_pages);
    auto* setlistColumn = new QVBoxLayout(setlist);
    auto* pick = plainLabel(QStringLiteral("Selecione um Show para ver a Setlist"), "setlistNote", setlist);
    pick->setAlignment(Qt::AlignCenter);
    setlistColumn->addWidget(pick, 1);
    m_pages->addWidget(setlist);
    column->addWidget(m_pages, 1);
    column->addWidget(buildTransport());

    // Any controller change redraws the screen. showsRequested is emitted when a track is added
    // with no active show, and it opens the selector.
    connect(m_controller, &SongScreenController::changed, this, [this] { runGuarded(kPrefix, [this] { refresh(); }); });
    connect(m_controller, &SongScreenController::showsRequested, this,
            [this] { runGuarded(kPrefix, [this] { openShowSelector(); }); });
    // Initial sync, so the widgets match the controller before any change signal arrives.
    refresh();
}

QWidget* SongPlaybackScreen::buildMusicasTab()
{
    auto* tab = new QWidget(m_pages);
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    m_search = new QLineEdit(tab);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Buscar música"));
    m_search->setClearButtonEnabled(true);
    // Prefilled from the controller, so a reopened screen shows the text its list is already
    // filtered by.
    m_search->setText(m_controller->searchText());
    // textEdited fires only on user edits, not on the setText in refresh, so syncing from the
    // controller does not echo back into setSearchText.
    connect(m_search, &QLineEdit::textEdited, this,
            guarded(kPrefix, [this](const QString& text) { m_controller->setSearchText(text); }));
    searchRow->addWidget(m_search, 1);
    // Starts with no text and a plus icon. While an import runs, refresh swaps the icon for "…"
    // and disables the button.
    m_importButton = roundButton(QString(), "importButton", tab);
    m_importButton->setIcon(quilloIcon(QuilloIcon::plus, Qt::white, 20));
    m_importButton->setToolTip(QStringLiteral("CARREGAR MÚSICA"));
    connect(m_importButton, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_controller->importMusic(); }));
    searchRow->addWidget(m_importButton);
    column->addLayout(searchRow);

    auto* scroll = new QScrollArea(tab);
    // widgetResizable makes the list host follow the scroll area's width, so rows stretch across
    // it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The host and its layout persist. refreshList empties and refills the layout in place.
    m_listHost = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    scroll->setWidget(m_listHost);
    column->addWidget(scroll, 1);
    return tab;
}

QWidget* SongPlaybackScreen::buildTransport()
{
    auto* transport = new QWidget(this);
    transport->setObjectName(QStringLiteral("transport"));
    transport->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(transport);
    column->setContentsMargins(16, 10, 16, 12);
    column->setSpacing(6);

    // Both panels live in the transport, and refreshTransport shows exactly one of them, chosen by
    // the controller's reduction mode.
    m_normal = new QWidget(transport);
    auto* normal = new QVBoxLayout(m_normal);
    normal->setContentsMargins(0, 0, 0, 0);
    m_trackTitle = new ElidedLabel(m_normal);
    m_trackTitle->setObjectName(QStringLiteral("transportTitle"));
    m_trackTitle->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px;"));
    normal->addWidget(m_trackTitle);
    auto* normalRow = new QHBoxLayout;
    // Preview controls act on the selected track through the controller's preview player.
    m_previewPlay = roundButton(kPlay, "previewPlay", m_normal);
    connect(m_previewPlay, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_controller->toggleNormalPlayback(); }));
    m_previewStop = roundButton(kStop, "previewStop", m_normal);
    connect(m_previewStop, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_controller->stopNormalPlayback(); }));
    // The bundled font has no emoji: the guitar of "🎸" is drawn as the music icon.
    m_reductionButton = new QPushButton(QStringLiteral("GUITAR REDUCTION"), m_normal);
    // The icon colour repeats the orange used by the style sheet's reductionButton rule.
    m_reductionButton->setIcon(quilloIcon(QuilloIcon::musicNote, QColor(0xFF, 0x6A, 0x2B), 18));
    m_reductionButton->setObjectName(QStringLiteral("reductionButton"));
    m_reductionButton->setCursor(Qt::PointingHandCursor);
    // Switches the controller into reduction mode, and starts loading and processing the selected
    // track's file.
    connect(m_reductionButton, &QPushButton::clicked, this,
            guarded(kPrefix, [this] { m_controller->startGuitarReduction(); }));
    normalRow->addWidget(m_previewPlay);
    normalRow->addWidget(m_previewStop);
    normalRow->addStretch(1);
    normalRow->addWidget(m_reductionButton);
    normal->addLayout(normalRow);
    column->addWidget(m_normal);

    m_reduction = new QWidget(transport);
    auto* reduction = new QVBoxLayout(m_reduction);
    reduction->setContentsMargins(0, 0, 0, 0);
    reduction->setSpacing(6);
    m_fileName = new ElidedLabel(m_reduction);
    m_fileName->setObjectName(QStringLiteral("reductionFile"));
    m_fileName->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px;"));
    reduction->addWidget(m_fileName);
    m_status = plainLabel(QString(), "statusText", m_reduction);
    reduction->addWidget(m_status);
    m_progress = new QProgressBar(m_reduction);
    // A 0–0 range turns the bar into an indeterminate busy indicator. It is shown only while
    // decoding or separating.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    reduction->addWidget(m_progress);
    m_error = plainLabel(QString(), "statusError", m_reduction);
    m_error->setWordWrap(true);
    reduction->addWidget(m_error);
    m_notice = plainLabel(kNotice, "prototypeNotice", m_reduction);
    m_notice->setWordWrap(true);
    reduction->addWidget(m_notice);

    // Slider, loop and stem play/stop are grouped so they can be shown together once the song is
    // ready.
    m_stemTransport = new QWidget(m_reduction);
    auto* stems = new QVBoxLayout(m_stemTransport);
    stems->setContentsMargins(0, 4, 0, 0);
    m_intensity = plainLabel(QString(), "intensityText", m_stemTransport);
    stems->addWidget(m_intensity);
    m_slider = new QSlider(Qt::Horizontal, m_stemTransport);
    m_slider->setObjectName(QStringLiteral("intensitySlider"));
    m_slider->setRange(0, kSliderSteps);
    connect(m_slider, &QSlider::valueChanged, this, guarded(kPrefix, [this](int value) {
                // Skips values set while refreshTransport blocks the slider's signals, so syncing
                // from the controller never sends a value back.
                if (m_slider->signalsBlocked()) return;
                // Converts the step to a fraction: 370 becomes 370/1000 = 0.37.
                m_controller->setReductionIntensity(double(value) / kSliderSteps);
            }));
    stems->addWidget(m_slider);
    auto* stemRow = new QHBoxLayout;
    // Starts as "loopOff". refreshTransport renames it to loopOn or loopOff, which switches the
    // style rule that colours it.
    m_loop = roundButton(kLoop, "loopOff", m_stemTransport);
    connect(m_loop, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_controller->toggleLoop(); }));
    m_stemPlay = roundButton(kPlay, "stemPlay", m_stemTransport);
    connect(m_stemPlay, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_controller->toggleReductionPlayback(); }));
    m_stemStop = roundButton(kStop, "stemStop", m_stemTransport);
    connect(m_stemStop, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_controller->stopReduction(); }));
    stemRow->addWidget(m_loop);
    stemRow->addWidget(m_stemPlay);
    stemRow->addWidget(m_stemStop);
    stemRow->addStretch(1);
    stems->addLayout(stemRow);
    reduction->addWidget(m_stemTransport);

    // Leaves reduction mode. The controller then reloads the selected track into the preview
    // player.
    auto* backToNormal = new QPushButton(QStringLiteral("Voltar para reprodução normal"), m_reduction);
    backToNormal->setObjectName(QStringLiteral("backToNormal"));
    backToNormal->setCursor(Qt::PointingHandCursor);
    connect(backToNormal, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->backToNormalPlayback(); }));
    reduction->addWidget(backToNormal, 0, Qt::AlignLeft);
    column->addWidget(m_reduction);
    return transport;
}

void SongPlaybackScreen::refresh()
{
    // Setting the tab bar emits currentChanged, which calls setTab. setTab returns early on an
    // unchanged index, so this round trip ends there.
    if (m_tabs->currentIndex() != m_controller->tab()) m_tabs->setCurrentIndex(m_controller->tab());
    m_pages->setCurrentIndex(m_controller->tab());
    m_showChip->setText(m_controller->showChipText());
    // Rewritten only when it differs, so text the user just typed (already equal to the
    // controller's) keeps its cursor.
    if (m_search->text() != m_controller->searchText()) m_search->setText(m_controller->searchText());
    m_importButton->setEnabled(!m_controller->importing());
    // While importing, the icon is cleared and "…" is shown as text. Afterwards the plus icon
    // returns and the text is emptied.
    m_importButton->setIcon(m_controller->importing() ? QIcon() : quilloIcon(QuilloIcon::plus, Qt::white, 20));
    m_importButton->setText(m_controller->importing() ? QStringLiteral("…") : QString());
    refreshList();
    refreshTransport();
}

void SongPlaybackScreen::refreshList()
{
    // The results carry three states: loading, an error, or a list of tracks. Each branch below
    // handles one of them.
    const auto tracks = m_controller->tracks();
    const auto selected = m_controller->selectedTrack();
    // Builds a signature of what the rows would show: the selected id (-1 when none), then
    // "loading", the error text, or "id|title|artist|duration;" for each track. For example,
    // "sel:5;3|Intro|Band|4:05;". Transport-only changes leave it equal, so the rows are kept.
    QString shown = QStringLiteral("sel:%1;").arg(selected ? selected->id : -1);
    if (tracks.isLoading()) shown += QStringLiteral("loading");
    else if (tracks.error()) shown += QStringLiteral("error:") + failureText(tracks.error());
    else
        for (const auto& t : *tracks.value())
            shown += QStringLiteral("%1|%2|%3|%4;").arg(t.id).arg(t.title, t.artist.value_or(QString()),
                                                           SongScreenController::formatDuration(t.durationSeconds));
    // Rebuilding only on a new signature keeps the rows, and their buttons, alive through slider
    // drags and playback updates.
    if (shown == m_listShown) return;
    m_listShown = shown;

    // Takes every item out, the previous stretch included. A spacer item has no widget, so delete
    // item->widget() deletes null for it, which is harmless.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // While loading, the list is a single busy bar.
    if (tracks.isLoading()) {
        auto* spinner = new QProgressBar(m_listHost);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        m_listLayout->addWidget(spinner);
    } else if (tracks.error()) {
        auto* error = plainLabel(QStringLiteral("Erro: %1").arg(failureText(tracks.error())), "listError", m_listHost);
        error->setWordWrap(true);
        m_listLayout->addWidget(error);
    } else if (tracks.value()->isEmpty()) {
        auto* empty = plainLabel(QStringLiteral("Nenhuma música na biblioteca ainda"), "listNote", m_listHost);
        empty->setAlignment(Qt::AlignCenter);
        m_listLayout->addWidget(empty);
    } else {
        for (const LibraryTrack& track : *tracks.value()) {
            auto* row = new QWidget(m_listHost);
            row->setObjectName(QStringLiteral("trackRow"));
            row->setAttribute(Qt::WA_StyledBackground);
            // Feeds the trackRow[selected="true"] style rule. The row is rebuilt whenever the
            // selection changes, because the selected id is part of the signature.
            row->setProperty("selected", selected && selected->id == track.id);
            row->setProperty("trackId", qlonglong(track.id));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(12, 8, 8, 8);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* title = new ElidedLabel(row);
            title->setObjectName(QStringLiteral("rowTitle"));
            title->setFullText(track.title);
            texts->addWidget(title);
            QStringList detail;
            // The artist is included only when present and not empty, so the detail reads "Band ·
            // 4:05" or just "4:05".
            if (track.artist && !track.artist->isEmpty()) detail << *track.artist;
            detail << SongScreenController::formatDuration(track.durationSeconds);
            texts->addWidget(plainLabel(detail.join(QStringLiteral(" · ")), "rowDetail", row));
            line->addLayout(texts, 1);
            auto* play = roundButton(kPlay, "rowPlay", row);
            // The track is captured by value, so each button keeps its own copy of the row's data.
            connect(play, &QToolButton::clicked, this,
                    guarded(kPrefix, [this, track] { m_controller->selectTrackForPlayback(track); }));
            line->addWidget(play);
            auto* add = roundButton(QString(), "rowAdd", row);
            add->setIcon(quilloIcon(QuilloIcon::plus, Qt::white, 18));
            add->setToolTip(QStringLiteral("Adicionar ao Show"));
            connect(add, &QToolButton::clicked, this,
                    guarded(kPrefix, [this, track] { m_controller->addTrackToActiveShow(track); }));
            line->addWidget(add);
            m_listLayout->addWidget(row);
        }
    }
    // A trailing stretch keeps the rows packed at the top.
    m_listLayout->addStretch(1);
}

void SongPlaybackScreen::refreshTransport()
{
    const bool reduction = m_controller->reductionMode();
    m_normal->setVisible(!reduction);
    m_reduction->setVisible(reduction);
    const auto selected = m_controller->selectedTrack();
    m_trackTitle->setFullText(selected ? selected->title : QString());
    m_trackTitle->setVisible(selected.has_value());
    // Without a selected track, all three preview controls are disabled. The controller methods
    // also return early when nothing is selected.
    for (QWidget* control : {static_cast<QWidget*>(m_previewPlay), static_cast<QWidget*>(m_previewStop),
                             static_cast<QWidget*>(m_reductionButton)})
        control->setEnabled(selected.has_value());
    m_previewPlay->setText(m_controller->previewPlaying() ? kPause : kPlay);

    // Reduction state comes from the playback controller. song is empty until a reduction has been
    // started.
    const SongPlaybackState& state = m_controller->playback();
    const auto& song = state.song;
    for (QWidget* w : {static_cast<QWidget*>(m_fileName), static_cast<QWidget*>(m_status)}) w->setVisible(song.has_value());
    // Panels by status: decoding and separating show the progress bar, failed shows the error, and
    // ready shows the stem transport plus the notice. Waiting shows only the file name and status.
    const bool working = song && (song->status == SongProcessingStatus::decoding ||
                                  song->status == SongProcessingStatus::separating);
    const bool failed = song && song->status == SongProcessingStatus::failed;
    const bool ready = song && song->status == SongProcessingStatus::ready;
    m_progress->setVisible(working);
    m_error->setVisible(failed);
    m_notice->setVisible(ready && song->separationIsApproximation);
    m_stemTransport->setVisible(ready);
    if (song) {
        m_fileName->setFullText(SongScreenController::fileNameOf(song->inputPath));
        m_status->setText(SongScreenController::statusText(song->status));
        // Falls back to a generic message when no error text is set. The label is visible only on
        // failure.
        m_error->setText(song->errorMessage.value_or(QStringLiteral("Erro desconhecido")));
    }
    m_intensity->setText(SongScreenController::intensityText(state.reductionIntensity));
    // Rounds the intensity to the nearest slider step: 0.3755 becomes 375.5, which rounds to 376.
    const int position = int(std::lround(state.reductionIntensity * kSliderSteps));
    // Left alone while the user holds the handle, so it is not pulled from under the pointer.
    // Signals are blocked so setValue does not call setReductionIntensity again.
    if (m_slider->value() != position && !m_slider->isSliderDown()) {
        m_slider->blockSignals(true);
        m_slider->setValue(position);
        m_slider->blockSignals(false);
    }
    // A changed object name alone does not re-apply the style sheet. unpolish and polish make the
    // style match loopOn or loopOff again.
    m_loop->setObjectName(state.isLooping ? QStringLiteral("loopOn") : QStringLiteral("loopOff"));
    m_loop->style()->unpolish(m_loop);
    m_loop->style()->polish(m_loop);
    m_stemPlay->setText(state.isPlaying ? kPause : kPlay);
}

void SongPlaybackScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the overlay covering the whole screen when it is resized.
    if (m_showSelector) m_showSelector->setGeometry(rect());
}

void SongPlaybackScreen::openShowSelector()
{
    // Only one selector at a time. The QPointer becomes null once the page is deleted, so a later
    // call opens a fresh one.
    if (m_showSelector) return;
    // The least form of the show selector: its title and its back arrow.
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("showsPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("QWidget#showsPage { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    QToolButton* back = nullptr;
    column->addWidget(backBar(QStringLiteral("SHOWS"), "showsBack", page, &back));
    // Hides the page at once and deletes it later. Deletion clears m_showSelector through the
    // QPointer.
    connect(back, &QToolButton::clicked, page, [page] {
        page->hide();
        page->deleteLater();
    });
    column->addStretch(1);
    // Covers the whole screen and is raised above its siblings, because it is laid over the page
    // rather than placed in the layout.
    page->setGeometry(rect());
    page->show();
    page->raise();
    m_showSelector = page;
}

}  // namespace quillo::app
