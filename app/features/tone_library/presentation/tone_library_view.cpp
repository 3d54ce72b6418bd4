/*
 * Shows the tone library page: an app bar, a body that is either loading, an error or the content,
 * and overlays for comparing, importing, dropping files and short messages. Every changed signal
 * from the controller and every resize runs redraw(). redraw() rebuilds the app bar, swaps the
 * body only when its kind changes, and refreshes the content. The content's frame (an empty state,
 * or a list area with an optional sidebar, chips row and detail pane chosen by width) is rebuilt
 * only when the presence of items or the width breakpoint changes; the sidebar, chips, list and
 * pane are refilled on every pass. Query, selection and sessions are read from the controller and
 * written back through setQuery, select, setFavorite and startImport. List rows come lazily from
 * ToneLazyList through makeRow, which indexes the m_visible snapshot.
 */
#include "features/tone_library/presentation/tone_library_view.h"

#include "design_system/clear_layout.h"
#include "design_system/bottom_sheet.h"
#include "design_system/elided_label.h"
#include "design_system/flow_layout.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/presentation/panels/tone_ab_panel.h"
#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"
#include "features/tone_library/presentation/panels/tone_icons.h"
#include "features/tone_library/presentation/panels/tone_import_panel.h"
#include "features/tone_library/presentation/panels/tone_item_detail.h"
#include "features/tone_library/presentation/panels/tone_lazy_list.h"
#include "features/tone_library/presentation/tone_library_rows.h"
#include "shared/event_guard.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::app {
namespace {

// The area tag passed with every guarded slot and runGuarded call in this view.
constexpr const char* kArea = "QUILLO LIBRARY:";

// kOutlined and kFilled style the text buttons of the wide app bar and the empty state; the
// disabled look shows while an import runs.
const QString kOutlined = QStringLiteral(
    "QPushButton { color: #E8ECF2; background: transparent; border: 1px solid #3A4150; border-radius: 8px;"
    " padding: 7px 14px; font-size: 13px; font-weight: 600; }"
    "QPushButton:hover { border-color: #FF6A2B; }"
    "QPushButton:disabled { color: #5A6170; border-color: #262B35; }");
const QString kFilled = QStringLiteral(
    "QPushButton { color: #0B0D12; background: #FF6A2B; border: none; border-radius: 8px;"
    " padding: 8px 16px; font-size: 13px; font-weight: 700; }"
    "QPushButton:disabled { color: #5A6170; background: #262B35; }");
const QString kIconButton = QStringLiteral(
    "QToolButton { background: transparent; border: none; border-radius: 8px; padding: 6px; color: #E8ECF2;"
    " font-size: 13px; font-weight: 700; }"
    "QToolButton:hover { background: rgba(255,255,255,0.06); }"
    "QToolButton::menu-indicator { image: none; width: 0; }");
const QString kFilledIcon = QStringLiteral(
    "QToolButton { background: #FF6A2B; border: none; border-radius: 8px; padding: 6px; }"
    "QToolButton:disabled { background: #262B35; }");
// The checked state of a chip marks the filter currently applied by the query.
const QString kChip = QStringLiteral(
    "QPushButton { color: #C4CAD4; background: #161A22; border: 1px solid #2A303B; border-radius: 14px;"
    " padding: 5px 14px; font-size: 13px; }"
    "QPushButton:checked { color: #FF6A2B; background: rgba(255,106,43,0.14); border-color: #FF6A2B; }");
const QString kMenu = QStringLiteral(
    "QMenu { background: #161A22; color: #E8ECF2; border: 1px solid #2A303B; padding: 4px; font-size: 13px; }"
    "QMenu::item { padding: 7px 18px 7px 28px; border-radius: 4px; }"
    "QMenu::item:selected { background: rgba(255,106,43,0.18); }");

// NoFocus keeps a click on these buttons from taking keyboard focus away from the search field.
QPushButton* textButton(const QString& text, const QString& style, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QToolButton* iconButton(ToneIcon icon, const QColor& color, const QString& tooltip, const QString& style, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(QIcon(toneIconPixmap(icon, color, 22)));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A column at most `maxWidth` wide in the middle of `parent`, vertically centred;
// wrapped texts in it get the column's width (and the height for it).
QVBoxLayout* centredColumn(QWidget* parent, int maxWidth)
{
    // The stretches above and below centre the box vertically.
    auto* outer = new QVBoxLayout(parent);
    outer->addStretch(1);
    auto* line = new QHBoxLayout;
    auto* box = new QWidget(parent);
    box->setMaximumWidth(maxWidth);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    line->addStretch(0);
    line->addWidget(box, 1);
    line->addStretch(0);
    outer->addLayout(line);
    outer->addStretch(1);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(14);
    // Callers reach the box through column->parentWidget() and parent their widgets to it.
    return column;
}

// A value outside the enum gives an empty label on the sort button.
QString sortShortName(ToneLibrarySort sort)
{
    switch (sort) {
    case ToneLibrarySort::name: return QStringLiteral("Nome");
    case ToneLibrarySort::newest: return QStringLiteral("Recentes");
    case ToneLibrarySort::compatibility: return QStringLiteral("Compatibilidade");
    }
    return {};
}

// The query with only the text and the order kept.
ToneLibraryQuery bare(const ToneLibraryQuery& q)
{
    // Each sidebar entry and chip builds its next query from this, so choosing one filter drops
    // every other filter while the search text and the order stay.
    ToneLibraryQuery out;
    out.text = q.text;
    out.sort = q.sort;
    return out;
}

bool noCriteria(const ToneLibraryQuery& q)
{
    // "Tudo" counts as chosen only when no filter is set; the text and the order are ignored here.
    return !q.kind && !q.favoritesOnly && !q.compatibilities && !q.tag && !q.collection && !q.style;
}

bool onlyCompatibility(const ToneLibraryQuery& q, ToneCompatibility c)
{
    // True only for a set holding exactly c: a set of two compatibilities marks no entry as
    // chosen.
    return q.compatibilities && q.compatibilities->size() == 1 && *q.compatibilities->begin() == c;
}

// "Solte para analisar": a frame over the whole content that lets every pointer event through.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        column->addStretch(1);
        column->addWidget(toneIconLabel(ToneIcon::download, tone_colors::accent(), 48, this), 0, Qt::AlignHCenter);
        auto* title = toneLabel(QStringLiteral("Solte para analisar"), 22, 700, tone_colors::text(), this);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto* note = toneLabel(QStringLiteral("Arquivos .nam e .wav, ou pastas. Nada entra sem você confirmar."), 14, 400,
                               tone_colors::neutral(), this);
        note->setAlignment(Qt::AlignCenter);
        column->addWidget(note);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An alpha of 220 out of 255 leaves the list faintly visible under the frame, which is
        // inset 12 pixels from the body.
        p.setBrush(QColor(11, 13, 18, 220));
        QPen pen(tone_colors::accent(), 2.0, Qt::DashLine);
        p.setPen(pen);
        p.drawRoundedRect(QRectF(rect()).adjusted(12, 12, -12, -12), 16, 16);
    }
};

// The item's detail in the sheet of a narrow window: the item as the library
// holds it now, or nothing once it is gone.
class DetailSheetContent : public QWidget {
public:
    // The height is fixed from the sheet's size. The position store is the same shared hash the
    // pane's detail uses.
    DetailSheetContent(ToneLibraryController& controller, QString id, int height,
                       std::shared_ptr<QHash<QString, int>> positions, QWidget* parent = nullptr)
        : QWidget(parent), m_controller(&controller), m_id(std::move(id)), m_positions(std::move(positions))
    {
        setFixedHeight(height);
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(16, 0, 16, 16);
        // Following every change keeps the sheet in step with edits made elsewhere and empties it
        // once the item is removed.
        connect(&controller, &ToneLibraryController::changed, this, guarded(kArea, [this] { follow(); }));
        follow();
    }
    ToneItemDetail* detail() const { return m_detail; }

private:
    void follow()
    {
        // The controller is held through a QPointer: when it is gone, the library is null and the
        // detail is removed as if the item had been deleted.
        const ToneLibraryAccess* library = m_controller ? m_controller->library() : nullptr;
        const auto item = library ? library->itemById(m_id) : std::nullopt;
        // Once the item is gone, the detail is deleted and the sheet is left empty rather than
        // showing stale data.
        if (!item) {
            if (m_detail) {
                m_detail->hide();
                m_detail->deleteLater();
                m_detail = nullptr;
            }
            return;
        }
        // The detail widget is created once and then updated in place by setItem on each later
        // change.
        if (!m_detail) {
            m_detail = new ToneItemDetail(*m_controller, this);
            m_detail->setPositionStore(m_positions);
            m_column->addWidget(m_detail);
        }
        m_detail->setItem(*item);
    }

    QPointer<ToneLibraryController> m_controller;
    QString m_id;
    std::shared_ptr<QHash<QString, int>> m_positions;
    QVBoxLayout* m_column;
    ToneItemDetail* m_detail = nullptr;
};

}  // namespace

// The file and folder pickers are stored as callables that importFiles and importFolder call; a
// cancelled dialog returns nothing, and then no import starts.
ToneLibraryView::ToneLibraryView(ToneLibraryController& controller, std::function<void()> onOpenToneMatch, QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_onOpenToneMatch(std::move(onOpenToneMatch))
{
    setObjectName(QStringLiteral("toneLibraryView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#toneLibraryView { background: #0B0D12; }"));
    setAcceptDrops(true);
    m_chooseFiles = [this] {
        return QFileDialog::getOpenFileNames(window(), QStringLiteral("Escolha modelos NAM e IR"), QString(),
                                             QStringLiteral("NAM e IR (*.nam *.wav)"));
    };
    m_chooseFolder = [this] {
        return QFileDialog::getExistingDirectory(window(), QStringLiteral("Escolha uma pasta com NAM e IR"));
    };

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_appBar = new QWidget(this);
    m_appBar->setObjectName(QStringLiteral("toneLibraryBar"));
    m_appBar->setAttribute(Qt::WA_StyledBackground);
    m_appBar->setStyleSheet(QStringLiteral("QWidget#toneLibraryBar { background: #10141B; }"));
    m_appBarRow = new QHBoxLayout(m_appBar);
    m_appBarRow->setContentsMargins(8, 8, 12, 8);
    m_appBarRow->setSpacing(8);
    // The page's width chooses what the bar and the body hold: what they hold
    // at one width must never keep the window from getting narrower.
    m_appBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_column->addWidget(m_appBar);

    m_toast = new QLabel(this);
    m_toast->setTextFormat(Qt::PlainText);
    m_toast->setWordWrap(true);
    m_toast->setAlignment(Qt::AlignCenter);
    m_toast->setStyleSheet(QStringLiteral("QLabel { background: #242A35; color: #F5F6F8; border-radius: 8px;"
                                          " padding: 12px 16px; font-size: 14px; }"));
    // The toast stays hidden until showToast; the single-shot timer hides it again after kToastMs.
    m_toast->hide();
    m_toastTimer.setSingleShot(true);
    connect(&m_toastTimer, &QTimer::timeout, m_toast, &QLabel::hide);

    // The connection uses this view as the context, so it ends when the view is destroyed.
    connect(&controller, &ToneLibraryController::changed, this, guarded(kArea, [this] { onChanged(); }));
    // The first draw happens here, before any changed signal arrives.
    redraw();
}

ToneLibraryView::~ToneLibraryView()
{
    // Cuts every connection from the controller, if it still exists, so no changed signal reaches
    // a view that is partly destroyed.
    if (m_controller) disconnect(m_controller, nullptr, this, nullptr);
}

// ---- messages and redraws

void ToneLibraryView::onChanged()
{
    if (!m_controller) return;
    // The message is taken and cleared at the controller before being shown, so later changed
    // signals do not show it again.
    if (const auto toast = m_controller->toast()) {
        const QString text = *toast;
        m_controller->clearToast();
        showToast(text);
    }
    redraw();
}

void ToneLibraryView::showToast(const QString& text)
{
    // Hiding first lets a new message replace one on screen; restarting the timer gives it the
    // full display time.
    m_toast->hide();
    m_toast->setText(text);
    // The width is at most kToastWidth and at least 120, and otherwise the view's width minus 32:
    // a 300-pixel view gives min(kToastWidth, 268).
    m_toast->setFixedWidth(std::min(kToastWidth, std::max(120, width() - 32)));
    m_toast->adjustSize();
    // Centred horizontally, 32 pixels above the bottom edge, after adjustSize has given the
    // wrapped text its height.
    m_toast->move((width() - m_toast->width()) / 2, height() - m_toast->height() - 32);
    m_toast->show();
    m_toast->raise();
    m_toastTimer.start(kToastMs);
}

QString ToneLibraryView::toastText() const
{
    // Gives an empty string while no toast is on screen.
    return m_toast->isVisible() ? m_toast->text() : QString();
}

void ToneLibraryView::redraw()
{
    if (!m_controller) return;
    const ToneLibraryController& c = *m_controller;
    buildAppBar();
    // Loading takes precedence over an open error, and an error over content.
    const Body body = c.loading() ? Body::loading : c.openError() ? Body::error : Body::content;
    // The body is swapped only when its kind changes, so the list, its scroll position and the
    // search field survive ordinary changes.
    if (body != m_body) buildBody(body);
    if (body == Body::content) buildContent();
    placeOverlays();
}

void ToneLibraryView::buildAppBar()
{
    // The bar is emptied and rebuilt on every redraw, so its form follows the current width and
    // the import state.
    clearLayout(m_appBarRow);
    const ToneLibraryController& c = *m_controller;
    const bool wide = width() >= kWideBarFrom;
    auto* back = iconButton(ToneIcon::back, tone_colors::text(), QStringLiteral("Voltar"), kIconButton, m_appBar);
    connect(back, &QToolButton::clicked, this, &ToneLibraryView::backRequested);
    m_back = back;
    m_appBarRow->addWidget(back);
    const QString title = QStringLiteral("BIBLIOTECA DE TIMBRES");
    // The counts appear only in the wide bar with a library open. Items of unknown kind count
    // toward neither number.
    if (c.library() && wide) {
        int nams = 0, irs = 0;
        for (const ToneLibraryItem& i : *c.allItems()) {
            nams += i.kind == ToneFileKind::nam ? 1 : 0;
            irs += i.kind == ToneFileKind::impulseResponse ? 1 : 0;
        }
        m_title = toneLabel(title, 18, 800, tone_colors::text(), m_appBar);
        m_appBarRow->addWidget(m_title);
        auto* counts = toneLabel(QString::number(nams) + QStringLiteral(" amps  ·  ") + QString::number(irs) +
                                     QStringLiteral(" gabinetes"),
                                 13, 400, tone_colors::neutral(), m_appBar);
        counts->setObjectName(QStringLiteral("libraryCounts"));
        m_appBarRow->addSpacing(8);
        m_appBarRow->addWidget(counts);
    } else {
        m_title = toneLabel(title, 18, 800, tone_colors::text(), m_appBar);
        m_appBarRow->addWidget(m_title);
    }
    m_appBarRow->addStretch(1);
    // Without a library (while loading or on an error), the bar holds only back and the title.
    if (!c.library()) return;

    const bool importing = c.importSession() != nullptr;
    QAbstractButton* folder = nullptr;
    QAbstractButton* files = nullptr;
    QAbstractButton* clone = nullptr;
    if (wide) {
        folder = textButton(QStringLiteral("Importar pasta"), kOutlined, m_appBar);
        files = textButton(QStringLiteral("Importar arquivos"), kFilled, m_appBar);
        clone = textButton(QStringLiteral("Clonar tom"), kOutlined, m_appBar);
    } else {
        folder = iconButton(ToneIcon::folder, tone_colors::text(), QStringLiteral("Importar pasta"), kIconButton, m_appBar);
        files = iconButton(ToneIcon::libraryAdd, QColor(0xFF0B0D12u), QStringLiteral("Importar arquivos"), kFilledIcon, m_appBar);
        auto* text = new QToolButton(m_appBar);
        text->setText(QStringLiteral("CLONAR"));
        text->setStyleSheet(kIconButton + QStringLiteral("QToolButton { color: #FF6A2B; }"));
        text->setFocusPolicy(Qt::NoFocus);
        clone = text;
    }
    // All three buttons are disabled while an import session exists, so a second import cannot
    // start from the bar.
    for (QAbstractButton* b : {folder, files, clone}) {
        b->setEnabled(!importing);
        m_appBarRow->addWidget(b);
    }
    connect(folder, &QAbstractButton::clicked, this, guarded(kArea, [this] { importFolder(); }));
    connect(files, &QAbstractButton::clicked, this, guarded(kArea, [this] { importFiles(); }));
    connect(clone, &QAbstractButton::clicked, this, guarded(kArea, [this] {
                if (m_onOpenToneMatch) m_onOpenToneMatch();
            }));

    auto* more = iconButton(ToneIcon::moreVertical, tone_colors::text(), QStringLiteral("Mais opções"), kIconButton, m_appBar);
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    menu->setStyleSheet(kMenu);
    // The menu actions capture the controller through a QPointer, so an action fired after the
    // controller is destroyed does nothing.
    QPointer<ToneLibraryController> controller = m_controller;
    menu->addAction(QStringLiteral("Abrir a pasta da biblioteca"), this, guarded(kArea, [controller] {
                        if (controller && controller->library()) controller->reveal(controller->library()->rootPath());
                    }));
    menu->addAction(QStringLiteral("Conferir todos os arquivos guardados"), this, guarded(kArea, [controller] {
                        if (controller) controller->verifyIntegrity();
                    }));
    more->setMenu(menu);
    m_appBarRow->addWidget(more);
}

QString ToneLibraryView::titleText() const
{
    // The counts are appended only when their label is visible, with two spaces between them and
    // the title.
    QString out = m_title ? m_title->text() : QString();
    if (const auto* counts = m_appBar->findChild<QLabel*>(QStringLiteral("libraryCounts")); counts && counts->isVisible())
        out += QStringLiteral("  ") + counts->text();
    return out;
}

void ToneLibraryView::buildBody(Body body)
{
    m_body = body;
    // deleteLater leaves the old body alive until the event loop runs, so every pointer into it is
    // nulled just below, before anything can read it.
    if (m_bodyWidget) {
        m_column->removeWidget(m_bodyWidget);
        m_bodyWidget->hide();
        m_bodyWidget->deleteLater();
    }
    m_errorPage = m_content = m_banners = m_empty = m_listArea = m_sidebar = m_chips = m_pane = nullptr;
    m_paneDetail = nullptr;
    m_search = nullptr;
    m_sort = nullptr;
    m_count = m_nothing = nullptr;
    m_list = nullptr;
    m_dropOverlay = nullptr;
    // Resetting m_layout, together with the null m_empty and m_listArea, makes the next
    // buildContent rebuild the content frame.
    m_layout.reset();
    m_bodyWidget = new QWidget(this);
    // An ignored horizontal policy keeps the body from holding the window wider than it is.
    m_bodyWidget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(m_bodyWidget);
    column->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_bodyWidget, 1);
    switch (body) {
    case Body::loading: {
        auto* spinner = new QProgressBar(m_bodyWidget);
        // A range of 0 to 0 turns the QProgressBar into a busy indicator with no value.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(160, 4);
        spinner->setStyleSheet(QStringLiteral("QProgressBar { background: #1F232C; border: none; border-radius: 2px; }"
                                              "QProgressBar::chunk { background: #FF6A2B; border-radius: 2px; }"));
        column->addWidget(spinner, 0, Qt::AlignCenter);
        break;
    }
    case Body::error: {
        m_errorPage = new QWidget(m_bodyWidget);
        QVBoxLayout* page = centredColumn(m_errorPage, 620);
        QWidget* box = page->parentWidget();
        page->addWidget(toneIconLabel(ToneIcon::lock, tone_colors::amber(), 48, box), 0, Qt::AlignHCenter);
        // Shows the controller's open error, or an empty line if there is none.
        auto* text = toneLabel(m_controller->openError().value_or(QString()), 17, 600, tone_colors::text(), box);
        text->setObjectName(QStringLiteral("openError"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        page->addWidget(text);
        auto* hint = toneLabel(QStringLiteral("Feche a outra janela e abra esta tela de novo."), 14, 400,
                               tone_colors::neutral(), box);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        page->addWidget(hint);
        column->addWidget(m_errorPage);
        break;
    }
    case Body::content: {
        m_content = new QWidget(m_bodyWidget);
        // Holds the banners first; buildContent later adds the empty state or the list area below
        // them.
        m_mainColumn = new QVBoxLayout(m_content);
        m_mainColumn->setContentsMargins(0, 0, 0, 0);
        m_mainColumn->setSpacing(0);
        m_banners = new QWidget(m_content);
        auto* banners = new QVBoxLayout(m_banners);
        banners->setContentsMargins(16, 0, 16, 0);
        banners->setSpacing(8);
        m_mainColumn->addWidget(m_banners);
        column->addWidget(m_content);
        break;
    }
    }
}

ToneLibraryView::Layout ToneLibraryView::layoutFor(int width) const
{
    // Checked from the widest breakpoint down, so the first threshold the width reaches decides
    // the layout.
    if (width >= kSidebarFrom) return Layout::wide;
    if (width >= kPaneFrom) return Layout::medium;
    return Layout::narrow;
}

void ToneLibraryView::buildContent()
{
    const ToneLibraryController& c = *m_controller;
    fillBanners();
    const auto all = c.allItems();
    const bool hasItems = all && !all->empty();
    const Layout layout = layoutFor(width());
    // The frame is rebuilt when items appear or vanish, when neither frame exists yet (a fresh
    // body), or when the breakpoint layout changes while there are items. A width change with no
    // items keeps the empty state.
    const bool rebuild = hasItems != m_hadItems || (!m_empty && !m_listArea) || (hasItems && layout != m_layout);
    if (rebuild) {
        if (m_empty) {
            m_empty->hide();
            m_empty->deleteLater();
            m_empty = nullptr;
        }
        if (m_listArea) {
            m_listArea->hide();
            m_listArea->deleteLater();
            m_listArea = nullptr;
        }
        // These widgets lived inside the deleted frame, so their pointers are cleared before the
        // new frame is built.
        m_sidebar = m_chips = m_pane = nullptr;
        m_paneDetail = nullptr;
        m_search = nullptr;
        m_count = m_nothing = nullptr;
        m_list = nullptr;
        m_hadItems = hasItems;
        if (!hasItems) {
            m_layout.reset();
            m_empty = new QWidget(m_content);
            QVBoxLayout* column = centredColumn(m_empty, 620);
            QWidget* box = column->parentWidget();
            column->addWidget(toneIconLabel(ToneIcon::download, tone_colors::accent(), 56, box), 0, Qt::AlignHCenter);
            auto* title = toneLabel(QStringLiteral("Traga seus timbres para a QUILLO"), 22, 700, tone_colors::text(), box);
            title->setAlignment(Qt::AlignCenter);
            title->setWordWrap(true);
            column->addWidget(title);
            auto* text = toneLabel(QStringLiteral("Arraste para esta janela arquivos .nam (amps) e .wav (IR de gabinete), ou "
                                                  "uma pasta inteira. Cada arquivo é analisado antes de entrar, e os seus "
                                                  "originais nunca são alterados. Funciona sem internet."),
                                   14, 400, tone_colors::neutral(), box);
            text->setAlignment(Qt::AlignCenter);
            text->setWordWrap(true);
            column->addWidget(text);
            auto* buttons = new QHBoxLayout;
            buttons->addStretch(1);
            auto* files = textButton(QStringLiteral("Importar arquivos"), kFilled, box);
            auto* folder = textButton(QStringLiteral("Importar pasta"), kOutlined, box);
            connect(files, &QPushButton::clicked, this, guarded(kArea, [this] { importFiles(); }));
            connect(folder, &QPushButton::clicked, this, guarded(kArea, [this] { importFolder(); }));
            buttons->addWidget(files);
            buttons->addWidget(folder);
            buttons->addStretch(1);
            column->addLayout(buttons);
            m_mainColumn->addWidget(m_empty, 1);
        } else {
            m_layout = layout;
            m_listArea = new QWidget(m_content);
            auto* row = new QHBoxLayout(m_listArea);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            // The sidebar exists only in the wide layout. fillSidebar refills its inner column,
            // and the chips row stands in for it in the other layouts.
            if (layout == Layout::wide) {
                auto* scroll = new QScrollArea(m_listArea);
                scroll->setObjectName(QStringLiteral("librarySidebar"));
                scroll->setFixedWidth(kSidebarWidth);
                scroll->setWidgetResizable(true);
                scroll->setFrameShape(QFrame::NoFrame);
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                scroll->setStyleSheet(QStringLiteral("QScrollArea { background: #0E1117; border-right: 1px solid #1C212B; }"));
                auto* inner = new QWidget;
                inner->setObjectName(QStringLiteral("sidebarInner"));
                inner->setStyleSheet(QStringLiteral("QWidget#sidebarInner { background: #0E1117; }"));
                new QVBoxLayout(inner);
                scroll->setWidget(inner);
                m_sidebar = scroll;
                row->addWidget(scroll);
            }
            auto* listColumn = new QWidget(m_listArea);
            auto* list = new QVBoxLayout(listColumn);
            list->setContentsMargins(16, 12, 16, 0);
            list->setSpacing(10);
            auto* searchRow = new QHBoxLayout;
            m_search = new QLineEdit(listColumn);
            m_search->setPlaceholderText(QStringLiteral("Buscar por nome, tag, estilo, autor ou equipamento"));
            m_search->setClearButtonEnabled(true);
            m_search->addAction(QIcon(toneIconPixmap(ToneIcon::search, tone_colors::neutral(), 18)), QLineEdit::LeadingPosition);
            m_search->setStyleSheet(QStringLiteral("QLineEdit { background: #161A22; color: #E8ECF2; border: 1px solid #2A303B;"
                                                   " border-radius: 8px; padding: 8px 10px; font-size: 14px; }"
                                                   "QLineEdit:focus { border-color: #FF6A2B; }"));
            // The field starts from the query. Each keystroke then writes the text into the
            // controller's query, which leads to the list being refilled.
            m_search->setText(c.query().text);
            connect(m_search, &QLineEdit::textChanged, this, guarded(kArea, [this](const QString& text) {
                        if (!m_controller) return;
                        ToneLibraryQuery q = m_controller->query();
                        q.text = text;
                        m_controller->setQuery(q);
                    }));
            searchRow->addWidget(m_search, 1);
            m_sort = new QToolButton(listColumn);
            m_sort->setToolTip(QStringLiteral("Ordenar"));
            m_sort->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            m_sort->setIcon(QIcon(toneIconPixmap(ToneIcon::sort, tone_colors::text(), 18)));
            m_sort->setPopupMode(QToolButton::InstantPopup);
            m_sort->setStyleSheet(kIconButton + QStringLiteral("QToolButton { font-weight: 600; padding: 6px 10px; }"));
            m_sort->setFocusPolicy(Qt::NoFocus);
            auto* menu = new QMenu(m_sort);
            menu->setStyleSheet(kMenu);
            const std::pair<ToneLibrarySort, QString> sorts[] = {{ToneLibrarySort::name, QStringLiteral("Nome (A-Z)")},
                                                                  {ToneLibrarySort::newest, QStringLiteral("Mais recentes")},
                                                                  {ToneLibrarySort::compatibility, QStringLiteral("Compatibilidade")}};
            for (const auto& [sort, label] : sorts) {
                // The init-capture copies this action's sort into the lambda, so each action sets
                // its own order.
                QAction* action = menu->addAction(label, this, guarded(kArea, [this, sort = sort] {
                                                      if (!m_controller) return;
                                                      ToneLibraryQuery q = m_controller->query();
                                                      q.sort = sort;
                                                      m_controller->setQuery(q);
                                                  }));
                action->setCheckable(true);
                // The sort is stored as an int in the action's data so that fillChips can check
                // the action matching the current order.
                action->setData(static_cast<int>(sort));
            }
            m_sort->setMenu(menu);
            searchRow->addWidget(m_sort);
            list->addLayout(searchRow);
            // In the medium and narrow layouts, a 40-pixel row of chips replaces the sidebar and
            // scrolls sideways when it does not fit.
            if (layout != Layout::wide) {
                auto* scroll = new QScrollArea(listColumn);
                scroll->setObjectName(QStringLiteral("libraryChips"));
                scroll->setFrameShape(QFrame::NoFrame);
                scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                scroll->setWidgetResizable(true);
                scroll->setFixedHeight(40);
                scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
                auto* inner = new QWidget;
                inner->setStyleSheet(QStringLiteral("background: transparent;"));
                auto* chips = new QHBoxLayout(inner);
                chips->setContentsMargins(0, 0, 0, 0);
                chips->setSpacing(8);
                scroll->setWidget(inner);
                m_chips = scroll;
                list->addWidget(scroll);
            }
            m_count = toneLabel(QString(), 12, 600, tone_colors::neutral(), listColumn);
            list->addWidget(m_count);
            // The list starts with no rows; fillList resets it with the count. makeRow indexes
            // m_visible, so the list must be reset whenever m_visible changes.
            m_list = new ToneLazyList(0, [this](int i, QWidget* parent) { return makeRow(i, parent); }, listColumn);
            m_list->viewport()->setAutoFillBackground(false);
            m_list->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
            list->addWidget(m_list, 1);
            // Shown in place of the list when the filters leave no item; fillList toggles the two.
            m_nothing = toneLabel(QStringLiteral("Nada encontrado com esses filtros."), 15, 400, tone_colors::neutral(), listColumn);
            m_nothing->setAlignment(Qt::AlignCenter);
            list->addWidget(m_nothing, 1);
            row->addWidget(listColumn, 1);
            // The detail pane exists in the medium and wide layouts only; in the narrow one,
            // tapRow opens a bottom sheet instead.
            if (layout != Layout::narrow) {
                m_pane = new QWidget(m_listArea);
                m_pane->setObjectName(QStringLiteral("detailPane"));
                m_pane->setAttribute(Qt::WA_StyledBackground);
                m_pane->setStyleSheet(QStringLiteral("QWidget#detailPane { background: #0E1117; border-left: 1px solid #1C212B; }"));
                m_pane->setFixedWidth(layout == Layout::wide ? kWidePaneWidth : kPaneWidth);
                auto* pane = new QVBoxLayout(m_pane);
                pane->setContentsMargins(0, 4, 0, 0);
                row->addWidget(m_pane);
            }
            m_mainColumn->addWidget(m_listArea, 1);
        }
    }
    // The empty state has nothing to refill.
    if (!hasItems) return;
    fillSidebar();
    fillChips();
    fillList();
    fillPane();
}

void ToneLibraryView::fillBanners()
{
    // The banners are rebuilt on each pass. The top margin is 12 only when at least one banner
    // shows, so an empty banner area takes no height.
    auto* column = static_cast<QVBoxLayout*>(m_banners->layout());
    clearLayout(column);
    const ToneLibraryController& c = *m_controller;
    bool any = false;
    if (!c.probeAvailable()) {
        column->addWidget(new ToneBanner(ToneIcon::science, tone_colors::amber(),
                                         QStringLiteral("O teste no motor não está disponível nesta instalação: dos NAM, só a "
                                                        "estrutura do arquivo será conferida."),
                                         m_banners));
        any = true;
    }
    if (c.library()) {
        const ToneLibraryOpenReport report = c.library()->openReport();
        // A recovery banner appears only when the library's open report says it has something new.
        if (report.hasNews()) {
            column->addWidget(new ToneBanner(ToneIcon::healing, tone_colors::teal(), report.recoveryText(), m_banners));
            any = true;
        }
    }
    column->setContentsMargins(16, any ? 12 : 0, 16, 0);
}

QStringList ToneLibraryView::bannerTexts() const
{
    QStringList out;
    if (!m_banners) return out;
    for (const QWidget* w : m_banners->findChildren<QWidget*>())
        if (const auto* banner = dynamic_cast<const ToneBanner*>(w); banner && banner->isVisibleTo(m_banners))
            out << banner->textLabel()->text();
    return out;
}

void ToneLibraryView::fillSidebar()
{
    // Only the wide layout has a sidebar. Each entry carries the full query it sets when clicked,
    // derived from bare(q).
    if (!m_sidebar) return;
    auto* inner = static_cast<QScrollArea*>(m_sidebar)->widget();
    auto* column = static_cast<QVBoxLayout*>(inner->layout());
    clearLayout(column);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(2);
    ToneLibraryController& c = *m_controller;
    const ToneLibraryQuery q = c.query();
    const auto items = c.allItems();
    const auto section = [&](const QString& title) {
        auto* label = toneLabel(title, 11, 700, tone_colors::neutral(), inner);
        // The first heading gets no top margin; later headings get 14 pixels to separate the
        // sections.
        label->setContentsMargins(8, column->count() ? 14 : 0, 0, 4);
        column->addWidget(label);
    };
    const auto entry = [&](const QString& label, std::optional<int> count, bool selected, std::optional<QColor> dot,
                           std::optional<ToneIcon> icon, ToneLibraryQuery next) {
        auto* e = new ToneSidebarEntry(label, count, selected, dot, icon, inner);
        connect(e, &QAbstractButton::clicked, this, guarded(kArea, [this, next] {
                    if (m_controller) m_controller->setQuery(next);
                }));
        column->addWidget(e);
    };
    const auto count = [&](const std::function<bool(const ToneLibraryItem&)>& test) {
        // Counts run over all items, not over the filtered ones, so a number does not change when
        // a filter is chosen. items is non-null here because buildContent fills only when items
        // exist.
        return static_cast<int>(std::count_if(items->begin(), items->end(), test));
    };
    const ToneLibraryQuery base = bare(q);

    section(QStringLiteral("BIBLIOTECA"));
    entry(QStringLiteral("Tudo"), static_cast<int>(items->size()), noCriteria(q), std::nullopt, ToneIcon::equalizer, base);
    {
        ToneLibraryQuery next = base;
        next.kind = ToneFileKind::nam;
        entry(QStringLiteral("Amps (NAM)"), count([](const ToneLibraryItem& i) { return i.kind == ToneFileKind::nam; }),
              q.kind == ToneFileKind::nam, std::nullopt, ToneIcon::ampChip, next);
        // next is reused: the kind is overwritten, then next is reset to base before the
        // favourites entry so that it carries no kind.
        next.kind = ToneFileKind::impulseResponse;
        entry(QStringLiteral("Gabinetes (IR)"),
              count([](const ToneLibraryItem& i) { return i.kind == ToneFileKind::impulseResponse; }),
              q.kind == ToneFileKind::impulseResponse, std::nullopt, ToneIcon::speaker, next);
        next = base;
        next.favoritesOnly = true;
        entry(QStringLiteral("Favoritos"), count([](const ToneLibraryItem& i) { return i.favorite; }), q.favoritesOnly,
              std::nullopt, ToneIcon::starOutline, next);
    }
    section(QStringLiteral("COMPATIBILIDADE"));
    for (const ToneCompatibility comp : {ToneCompatibility::compatible, ToneCompatibility::compatibleWithLimits,
                                         ToneCompatibility::notVerified, ToneCompatibility::incompatible}) {
        ToneLibraryQuery next = base;
        // Each compatibility entry filters by that single value.
        next.compatibilities = std::set<ToneCompatibility>{comp};
        entry(ToneStatusPill::textOf(comp),
              count([comp](const ToneLibraryItem& i) { return i.analysis.compatibility() == comp; }),
              onlyCompatibility(q, comp), ToneStatusPill::colorOf(comp), std::nullopt, next);
    }
    const auto sorted = [](QStringList list) {
        // Compares plain UTF-16 code units, so upper case sorts before lower case and accented
        // letters come last: "Zeta" precedes "alpha".
        std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a < b; });  // code units
        return list;
    };
    if (const QStringList collections = sorted(c.library()->allCollections()); !collections.isEmpty()) {
        section(QStringLiteral("COLEÇÕES"));
        for (const QString& name : collections) {
            ToneLibraryQuery next = base;
            next.collection = name;
            // The lambda holds name by reference; this is sound because count runs it at once,
            // inside this iteration.
            entry(name, count([&name](const ToneLibraryItem& i) { return i.collections.contains(name); }),
                  q.collection == name, std::nullopt, ToneIcon::folder, next);
        }
    }
    if (const QStringList styles = sorted(c.library()->allStyles()); !styles.isEmpty()) {
        section(QStringLiteral("ESTILOS"));
        for (const QString& name : styles) {
            ToneLibraryQuery next = base;
            next.style = name;
            entry(name, count([&name](const ToneLibraryItem& i) { return i.style == name; }), q.style == name,
                  tone_colors::accent(), std::nullopt, next);
        }
    }
    if (const QStringList tags = sorted(c.library()->allTags()); !tags.isEmpty()) {
        section(QStringLiteral("TAGS"));
        auto* cloud = new QWidget(inner);
        auto* flow = new FlowLayout(cloud, 6, 6);
        flow->setContentsMargins(6, 0, 0, 0);
        for (const QString& tag : tags) {
            auto* chip = textButton(tag, kChip, cloud);
            chip->setCheckable(true);
            // A tag chip toggles: clicking the chosen tag sends a query without a tag, and
            // clicking any other tag selects that tag alone.
            const bool on = q.tag == tag;
            chip->setChecked(on);
            ToneLibraryQuery next = base;
            if (!on) next.tag = tag;
            connect(chip, &QPushButton::clicked, this, guarded(kArea, [this, next] {
                        if (m_controller) m_controller->setQuery(next);
                    }));
            flow->addWidget(chip);
        }
        column->addWidget(cloud);
    }
    column->addStretch(1);
}

void ToneLibraryView::fillChips()
{
    if (m_sort) {
        // The sort button exists in every list layout, so its text and the check in its menu are
        // updated before the check for the chips row.
        const ToneLibrarySort sort = m_controller->query().sort;
        m_sort->setText(sortShortName(sort));
        for (QAction* a : m_sort->menu()->actions()) a->setChecked(a->data().toInt() == static_cast<int>(sort));
    }
    if (!m_chips) return;
    auto* inner = static_cast<QScrollArea*>(m_chips)->widget();
    auto* row = static_cast<QHBoxLayout*>(inner->layout());
    clearLayout(row);
    const ToneLibraryQuery q = m_controller->query();
    const ToneLibraryQuery base = bare(q);
    ToneLibraryQuery amps = base, cabinets = base, favourites = base;
    amps.kind = ToneFileKind::nam;
    cabinets.kind = ToneFileKind::impulseResponse;
    favourites.favoritesOnly = true;
    // "Tudo" is on when no kind and no favourites filter is set, even if the wide sidebar had left
    // a compatibility, tag or style in the query.
    const std::tuple<QString, bool, ToneLibraryQuery> chips[] = {
        {QStringLiteral("Tudo"), !q.kind && !q.favoritesOnly, base},
        {QStringLiteral("Amps"), q.kind == ToneFileKind::nam, amps},
        {QStringLiteral("Gabinetes"), q.kind == ToneFileKind::impulseResponse, cabinets},
        {QStringLiteral("Favoritos"), q.favoritesOnly, favourites},
    };
    for (const auto& [label, on, next] : chips) {
        auto* chip = textButton(label, kChip, inner);
        chip->setCheckable(true);
        chip->setChecked(on);
        connect(chip, &QPushButton::clicked, this, guarded(kArea, [this, next = next] {
                    if (m_controller) m_controller->setQuery(next);
                }));
        row->addWidget(chip);
    }
    row->addStretch(1);
}

void ToneLibraryView::fillList()
{
    // A snapshot of the filtered items; rows and taps index into it until the next fill.
    m_visible = m_controller->visibleItems();
    QStringList names;
    names.reserve(qsizetype(m_visible.size()));
    for (const ToneLibraryItem& item : m_visible) names.append(item.displayName);
    // Every redraw calls fillList, so the word spans for the names are recomputed only when the
    // list of names actually changes.
    if (names != m_visibleNames) {
        m_nameWords = distinctWords(names, kListNeighbours);
        m_visibleNames = names;
    }
    m_count->setText(QString::number(m_visible.size()) + QStringLiteral(" item(ns)"));
    // The blocker keeps the sync from firing textChanged and writing the query again. The field is
    // touched only when it differs, so typing keeps its cursor.
    if (m_search && m_search->text() != m_controller->query().text) {
        const QSignalBlocker quiet(m_search);
        m_search->setText(m_controller->query().text);
    }
    m_list->setVisible(!m_visible.empty());
    m_nothing->setVisible(m_visible.empty());
    // Reset builds every visible row anew, so the selection, favourites and labels of the
    // refreshed items show, and heights are measured again.
    m_list->reset(static_cast<int>(m_visible.size()));
}

QWidget* ToneLibraryView::makeRow(int index, QWidget* parent)
{
    const ToneLibraryItem& item = m_visible.at(static_cast<std::size_t>(index));
    // The selection is read when the row is built; since the list is reset on every redraw, a new
    // selection reaches the rows through that reset.
    const bool selected = m_controller && m_controller->selectedId() == item.id;
    auto* row = new ToneLibraryRow(item, selected, width() >= kPillBesideFrom, parent);
    // The spans come from the same names as m_visible, so each index normally has its entry; the
    // check skips rows without one.
    if (index < m_nameWords.size()) static_cast<ElidedLabel*>(row->nameLabel())->setKeptSpans(m_nameWords.at(index));
    const QString id = item.id;
    const bool favourite = item.favorite;
    // The index is captured rather than the id: tapRow reads m_visible when tapped and ignores an
    // index that is no longer in range.
    connect(row, &ToneLibraryRow::tapped, this, guarded(kArea, [this, index] { tapRow(index); }));
    // Captures the favourite state as it was when the row was built, and asks for the opposite.
    connect(row, &ToneLibraryRow::starClicked, this, guarded(kArea, [this, id, favourite] {
                if (m_controller) m_controller->setFavorite(id, !favourite);
            }));
    return row;
}

QWidget* ToneLibraryView::row(int index) const
{
    return m_list ? m_list->row(index) : nullptr;
}

void ToneLibraryView::tapRow(int index)
{
    if (!m_controller || index < 0 || index >= static_cast<int>(m_visible.size())) return;
    const QString id = m_visible.at(static_cast<std::size_t>(index)).id;
    m_controller->select(id);
    // Below kPaneFrom there is no pane, so the detail opens in a bottom sheet as well as being
    // selected.
    if (width() < kPaneFrom) openSheet(id);
}

void ToneLibraryView::openSheet(const QString& id)
{
    BottomSheetOptions options;
    options.initialFraction = 0.9;
    options.maxFraction = 0.9;
    // The content takes 90% of the view minus the sheet's handle and 8 pixels: a 700-pixel view
    // gives 630 - kHandleHeight - 8, and never less than 200.
    const int height = static_cast<int>(this->height() * 0.9) - BottomSheet::kHandleHeight - 8;
    BottomSheet::open(this, new DetailSheetContent(*m_controller, id, std::max(200, height), m_detailPositions), options);
}

void ToneLibraryView::fillPane()
{
    if (!m_pane) return;
    auto* column = static_cast<QVBoxLayout*>(m_pane->layout());
    const auto selected = m_controller->selected();
    // When the same item is still shown, the existing detail is updated in place, keeping its own
    // state; any other selection rebuilds the pane.
    if (selected && m_paneDetail && m_paneDetail->item() && m_paneDetail->item()->id == selected->id) {
        m_paneDetail->setItem(*selected);
        return;
    }
    clearLayout(column);
    m_paneDetail = nullptr;
    // The 24-pixel side margins are only for the hint shown when nothing is selected.
    column->setContentsMargins(selected ? 0 : 24, 4, selected ? 0 : 24, 0);
    if (!selected) {
        column->addStretch(1);
        column->addWidget(toneIconLabel(ToneIcon::touch, tone_colors::neutral(), 40, m_pane), 0, Qt::AlignHCenter);
        auto* hint = toneLabel(QStringLiteral("Escolha um item para ver o relatório, os dados técnicos e organizar."), 14, 400,
                               tone_colors::neutral(), m_pane);
        hint->setObjectName(QStringLiteral("paneHint"));
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
        column->addStretch(2);
        return;
    }
    m_paneDetail = new ToneItemDetail(*m_controller, m_pane);
    m_paneDetail->setPositionStore(m_detailPositions);
    m_paneDetail->setItem(*selected);
    column->addWidget(m_paneDetail);
}

// ---- overlays

QWidget* ToneLibraryView::importPanel() const { return m_importPanel; }
QWidget* ToneLibraryView::abPanel() const { return m_abPanel; }

void ToneLibraryView::placeOverlays()
{
    const ToneLibraryController& c = *m_controller;
    // Overlays exist only over a content body; in loading or error, the panels below are removed.
    const bool content = m_body == Body::content && m_bodyWidget;
    ToneAbSession* compare = content ? c.compareSession() : nullptr;
    // The panel stores the session it shows in a dynamic property. When the controller has no
    // compare session, or has a different one, the old panel is deleted and a new one is made.
    if (m_abPanel && (!compare || m_abPanel->property("session").value<QObject*>() != compare)) {
        m_abPanel->hide();
        m_abPanel->deleteLater();
        m_abPanel = nullptr;
    }
    if (compare && !m_abPanel) {
        QPointer<ToneLibraryController> controller = m_controller;
        // The close callback holds the controller through a QPointer and does nothing once the
        // controller is gone.
        m_abPanel = new ToneAbPanel(*compare, [controller] {
            if (controller) controller->closeCompare();
        }, m_bodyWidget);
        m_abPanel->setProperty("session", QVariant::fromValue<QObject*>(compare));
        m_abPanel->show();
    }
    const bool importing = content && c.importSession();
    if (m_importPanel && !importing) {
        m_importPanel->hide();
        m_importPanel->deleteLater();
        m_importPanel = nullptr;
    }
    if (importing && !m_importPanel) {
        m_importPanel = new ToneImportPanel(*m_controller, m_bodyWidget);
        m_importPanel->show();
    }
    // An import that starts ends any drag in progress. setDragging calls back into this method,
    // which then removes the drop frame.
    if (importing && m_dragging) setDragging(false);
    if (m_dragging && content && !m_dropOverlay) {
        m_dropOverlay = new DropOverlay(m_bodyWidget);
        m_dropOverlay->show();
    }
    if (!m_dragging && m_dropOverlay) {
        m_dropOverlay->hide();
        m_dropOverlay->deleteLater();
        m_dropOverlay = nullptr;
    }
    if (!m_bodyWidget) return;
    const QRect area = m_bodyWidget->rect();
    if (m_dropOverlay) {
        m_dropOverlay->setGeometry(area);
        m_dropOverlay->raise();
    }
    if (m_abPanel) {
        // The compare panel docks at the bottom at its size-hint height, clamped to the body's
        // height.
        const int h = std::min(area.height(), m_abPanel->sizeHint().height());
        m_abPanel->setGeometry(0, area.height() - h, area.width(), h);
        m_abPanel->raise();
    }
    // The panels are raised in turn (drop frame, compare, import), so the import panel covers the
    // others, and the toast is raised above everything.
    if (m_importPanel) {
        m_importPanel->setGeometry(area);
        m_importPanel->raise();
    }
    if (m_toast->isVisible()) m_toast->raise();
}

void ToneLibraryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every resize redraws, since the breakpoints may have been crossed, and keeps a visible toast
    // centred near the bottom.
    runGuarded(kArea, [this] {
        // The breakpoints of the width choose the columns and the app bar's form.
        redraw();
        if (m_toast->isVisible()) m_toast->move((width() - m_toast->width()) / 2, height() - m_toast->height() - 32);
    });
    // The body gets its size only once the layout has run.
    QTimer::singleShot(0, this, guarded(kArea, [this] {
                           if (m_controller) placeOverlays();
                       }));
}

// ---- drops and imports

bool ToneLibraryView::acceptsDropsNow() const
{
    // Drops are taken only on a content body with no import session running.
    return m_controller && m_body == Body::content && !m_controller->importSession();
}

void ToneLibraryView::setDragging(bool on)
{
    if (m_dragging == on) return;
    m_dragging = on;
    placeOverlays();
}

void ToneLibraryView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags carrying URLs are accepted; any other drag is ignored and shows no frame.
    if (!acceptsDropsNow() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    runGuarded(kArea, [this] { setDragging(true); });
}

void ToneLibraryView::dragMoveEvent(QDragMoveEvent* event)
{
    // Checked again on every move, because an import may start while the drag is in progress.
    if (acceptsDropsNow()) event->acceptProposedAction();
    else event->ignore();
}

void ToneLibraryView::dragLeaveEvent(QDragLeaveEvent*)
{
    runGuarded(kArea, [this] { setDragging(false); });
}

void ToneLibraryView::dropEvent(QDropEvent* event)
{
    runGuarded(kArea, [&] {
        setDragging(false);
        if (!acceptsDropsNow()) return;
        QStringList paths;
        // Only local files are kept. A drop with no local file is accepted but starts no import.
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
        event->acceptProposedAction();
        if (!paths.isEmpty()) m_controller->startImport(paths);
    });
}

void ToneLibraryView::importFiles()
{
    // A cancelled dialog returns an empty list, and nothing starts.
    const QStringList paths = m_chooseFiles ? m_chooseFiles() : QStringList();
    if (!paths.isEmpty() && m_controller) m_controller->startImport(paths);
}

void ToneLibraryView::importFolder()
{
    const QString path = m_chooseFolder ? m_chooseFolder() : QString();
    if (!path.isEmpty() && m_controller) m_controller->startImport({path});
}

// ---- lookups for tests

QAbstractButton* ToneLibraryView::buttonNamed(const QString& textOrTooltip) const
{
    // Matches the text or the tooltip, so the same label finds a text button in the wide bar and
    // an icon button in the narrow one; the first visible match wins.
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        if (b->isVisibleTo(this) && (b->text() == textOrTooltip || b->toolTip() == textOrTooltip)) return b;
    return nullptr;
}

QAbstractButton* ToneLibraryView::sidebarEntry(const QString& label) const
{
    if (!m_sidebar) return nullptr;
    // Searches only the sidebar, which exists only in the wide layout, so this returns null in the
    // other layouts.
    for (QAbstractButton* b : m_sidebar->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(m_sidebar) && b->text() == label) return b;
    return nullptr;
}

QAbstractButton* ToneLibraryView::chip(const QString& label) const
{
    if (!m_chips) return nullptr;
    // Searches only the chips row, which exists only in the medium and narrow layouts.
    for (QAbstractButton* b : m_chips->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(m_chips) && b->text() == label) return b;
    return nullptr;
}

}  // namespace quillo::app
