/*
 * Shows the controller's import session as an overlay: it dims the whole panel and centres a card
 * whose content is rebuilt whenever the session's phase changes. The analyzing and committing
 * phases show a header and a progress bar, preview shows count chips, a list of candidate rows and
 * a footer of tick boxes and buttons, and done shows the result lines. Each controller change
 * calls redraw, which either rebuilds the card or updates the widgets in place. User actions call
 * the controller first and then refreshPreview. ToneImportRow shows one candidate and never sets
 * its own tick; the panel passes the session's state in through setState.
 */
#include "features/tone_library/presentation/panels/tone_import_panel.h"

#include "design_system/quillo_icons.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"
#include "features/tone_library/presentation/tone_ui.h"
#include "shared/event_guard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// The tag passed to guarded with every slot of this panel.
constexpr const char* kArea = "QUILLO LIBRARY:";
// Upper bounds only: cardGeometry shrinks the card to leave 16 px on each side of a smaller panel.
constexpr int kCardWidth = 940;
constexpr int kCardHeight = 720;

// A tick box plain on a dark stage: an outlined square, filled in the accent when ticked.
const QString kTickStyle = QStringLiteral(
    "QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid #8C93A3; border-radius: 4px; background: transparent; }"
    "QCheckBox::indicator:checked { border-color: #FF6A2B; background: #FF6A2B; image: none; }"
    "QCheckBox::indicator:disabled { border-color: #3A4150; background: #1F232C; }");

// Grey falls out of the switch to the neutral colour, the same as any value not listed.
QColor toneOf(ToneChipTone tone)
{
    switch (tone) {
    case ToneChipTone::green: return tone_colors::green();
    case ToneChipTone::amber: return tone_colors::amber();
    case ToneChipTone::red: return tone_colors::red();
    case ToneChipTone::grey: break;
    }
    return tone_colors::neutral();
}

ToneIcon iconOf(ToneChipTone tone)
{
    switch (tone) {
    case ToneChipTone::green: return ToneIcon::tickCircle;
    case ToneChipTone::amber: return ToneIcon::warningTriangle;
    case ToneChipTone::red: return ToneIcon::exclamationCircle;
    case ToneChipTone::grey: break;
    }
    return ToneIcon::info;
}

// A count in a rounded frame of its colour.
QWidget* countChip(const ToneCountChip& chip, QWidget* parent)
{
    // The icon and the text share the tone's colour. The object name "chipText" is how chipTexts
    // finds the counts again.
    const QColor color = toneOf(chip.tone);
    QFrame* frame = toneChipFrame(color, parent);
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(8, 3, 10, 3);
    line->setSpacing(6);
    line->addWidget(toneIconLabel(iconOf(chip.tone), color, 16, frame));
    auto* text = toneLabel(chip.text, 13, 600, color, frame);
    text->setObjectName(QStringLiteral("chipText"));
    line->addWidget(text);
    return frame;
}

// The main button is filled, with a greyed disabled look for when refreshPreview disables it. Any
// other button is outlined.
QPushButton* button(const QString& text, bool main, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    if (main)
        b->setStyleSheet(QStringLiteral(
            "QPushButton { color: #0B0D12; background: #FF6A2B; border: none; border-radius: 8px; padding: 8px 18px;"
            " font-weight: 700; font-size: 15px; }"
            "QPushButton:disabled { color: #6B7384; background: #262B36; }"));
    else
        b->setStyleSheet(QStringLiteral(
            "QPushButton { color: #E8ECF2; background: transparent; border: 1px solid #5A6272; border-radius: 8px;"
            " padding: 8px 16px; font-size: 15px; }"));
    return b;
}

QCheckBox* checkBox(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setCursor(Qt::PointingHandCursor);
    // The shared indicator rules are appended to the text style, so every box built here gets the
    // same tick square.
    box->setStyleSheet(QStringLiteral("QCheckBox { color: #E8ECF2; font-size: 14px; spacing: 10px; }") + kTickStyle);
    return box;
}

// An unknown kind, or anything not listed, gets the plain file icon.
ToneIcon kindIcon(ToneFileKind kind)
{
    switch (kind) {
    case ToneFileKind::nam: return ToneIcon::ampChip;
    case ToneFileKind::impulseResponse: return ToneIcon::speaker;
    case ToneFileKind::unknown: break;
    }
    return ToneIcon::file;
}

}  // namespace

// ---- panel

ToneImportPanel::ToneImportPanel(ToneLibraryController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller)
{
    // No layout places the card. resizeEvent sets its geometry, and each phase's content goes into
    // m_cardColumn.
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("importCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(QStringLiteral("QWidget#importCard { background: #141821; border: 1px solid #2A3140; border-radius: 16px; }"));
    m_cardColumn = new QVBoxLayout(m_card);
    m_cardColumn->setContentsMargins(24, 22, 24, 20);
    // Every controller change goes through redraw. The call at the end of the constructor shows
    // the session as it already is.
    connect(&controller, &ToneLibraryController::changed, this, guarded(kArea, [this] { redraw(); }));
    redraw();
}

const ToneImportSession* ToneImportPanel::session() const
{
    return m_controller ? m_controller->importSession() : nullptr;
}

QRect ToneImportPanel::cardGeometry() const
{
    // For example, an 800 x 600 panel gives w = min(940, 768) = 768 and h = min(720, 568) = 568 at
    // (16, 16). A 1200 x 900 panel gives 940 x 720 at (130, 90). The max with 0 keeps both sizes
    // non-negative below 32 px.
    const int w = std::min(kCardWidth, std::max(0, width() - 32));
    const int h = std::min(kCardHeight, std::max(0, height() - 32));
    return {(width() - w) / 2, (height() - h) / 2, w, h};
}

void ToneImportPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 153));  // black at 60 %
}

void ToneImportPanel::resizeEvent(QResizeEvent*)
{
    // The card is placed first because placeFooter measures its new width. The pill rule then goes
    // to the rows already built; rows built later get it in makeRow.
    m_card->setGeometry(cardGeometry());
    placeFooter();
    if (m_list)
        for (const auto& [i, row] : m_list->alive()) static_cast<ToneImportRow*>(row)->setPillBeside(width() >= kPillBeside);
}

// Expansion is kept only in this panel, by candidate index, and not in the session. refreshPreview
// rebuilds the detail of the rows that are built.
void ToneImportPanel::toggleExpanded(int index)
{
    if (m_expanded.contains(index))
        m_expanded.remove(index);
    else
        m_expanded.insert(index);
    refreshPreview();
}

QStringList ToneImportPanel::chipTexts() const
{
    QStringList out;
    if (!m_chipRow) return out;
    // Reads the counts back from the labels named "chipText", in the order findChildren returns
    // them.
    for (QLabel* label : m_chipRow->findChildren<QLabel*>(QStringLiteral("chipText"))) out << label->text();
    return out;
}

QStringList ToneImportPanel::resultLines() const
{
    QStringList out;
    for (QLabel* l : m_resultLines) out << l->text();
    return out;
}

ToneImportRow* ToneImportPanel::row(int index) const
{
    return m_list ? m_list->row(index) : nullptr;
}

// Counts only the rows the list has built so far, which can be fewer than the candidates.
int ToneImportPanel::builtRows() const
{
    return m_list ? m_list->aliveRows() : 0;
}

void ToneImportPanel::redraw()
{
    const ToneImportSession* s = session();
    if (!s) return;  // the page drops the panel when the import closes
    // A new phase needs a different card, so everything is rebuilt. The same phase only updates
    // the widgets it already has.
    if (m_shownPhase != s->phase) {
        buildView();
        return;
    }
    switch (s->phase) {
    case ToneImportPhase::analyzing:
    case ToneImportPhase::committing:
        m_subtitle->setText(ToneImportView::progressSubtitle(*s));
        // With a total of 0 the range becomes 0..0, which Qt shows as a busy bar.
        m_progress->setMaximum(s->total > 0 ? s->total : 0);
        m_progress->setValue(s->total > 0 ? s->done : 0);
        break;
    case ToneImportPhase::preview: refreshPreview(); break;
    // The result view has no live values, so it is only built once.
    case ToneImportPhase::done: break;
    }
}

void ToneImportPanel::buildView()
{
    const ToneImportSession* s = session();
    // Deleting the old content destroys every widget of the previous phase. Each pointer is
    // cleared so refreshPreview, placeFooter and the accessors never touch a deleted widget.
    delete m_content;
    m_title = m_subtitle = nullptr;
    m_progress = nullptr;
    m_chipRow = nullptr;
    m_all = m_incompatible = nullptr;
    m_cancel = m_main = nullptr;
    m_footer = nullptr;
    m_list = nullptr;
    m_resultLines.clear();
    m_content = new QWidget(m_card);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_cardColumn->addWidget(m_content);
    // Stored before the view is built, so the next redraw compares against this phase.
    m_shownPhase = s->phase;
    switch (s->phase) {
    case ToneImportPhase::analyzing:
        header(ToneIcon::libraryAdd, QStringLiteral("Analisando arquivos"), ToneImportView::progressSubtitle(*s));
        progressView(QStringLiteral("Cada IR é lido por inteiro. Cada NAM é testado no motor real, num processo separado "
                                    "(cerca de 2 s cada). Nada é copiado ainda."));
        break;
    case ToneImportPhase::committing:
        header(ToneIcon::libraryAdd, QStringLiteral("Adicionando à biblioteca"), ToneImportView::progressSubtitle(*s));
        progressView(QStringLiteral("Copiando e conferindo byte a byte. Seus arquivos originais não são alterados."));
        break;
    case ToneImportPhase::preview: previewView(); break;
    case ToneImportPhase::done: resultView(); break;
    }
    // m_footer exists only in the preview, so this chooses its direction for the current card
    // width and does nothing otherwise.
    placeFooter();
    // Added to a card that may already be visible, so it has to be shown explicitly.
    m_content->show();
}

void ToneImportPanel::header(ToneIcon icon, const QString& title, const QString& subtitle)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(14);
    line->addWidget(toneIconLabel(icon, tone_colors::accent(), 32, m_content), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = toneLabel(title, 22, 700, tone_colors::text(), m_content);
    m_subtitle = toneLabel(subtitle, 14, 400, tone_colors::neutral(), m_content);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    line->addLayout(texts, 1);
    // The content's layout is the QVBoxLayout made in buildView.
    static_cast<QVBoxLayout*>(m_content->layout())->addLayout(line);
}

void ToneImportPanel::chips(const std::vector<ToneCountChip>& list)
{
    // Kept so chipTexts can read the counts back.
    m_chipRow = new QWidget(m_content);
    auto* line = new QHBoxLayout(m_chipRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (const ToneCountChip& chip : list) line->addWidget(countChip(chip, m_chipRow));
    line->addStretch(1);
    m_content->layout()->addWidget(m_chipRow);
}

void ToneImportPanel::progressView(const QString& note)
{
    // Called only from buildView, which redraw reaches only when a session exists.
    const ToneImportSession& s = *session();
    m_progress = new QProgressBar(m_content);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { background: #262B36; border: none; border-radius: 4px; }"
                                             "QProgressBar::chunk { background: #FF6A2B; border-radius: 4px; }"));
    m_progress->setRange(0, s.total > 0 ? s.total : 0);  // 0..0: indeterminate
    m_progress->setValue(s.total > 0 ? s.done : 0);
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    column->addSpacing(8);
    column->addWidget(m_progress);
    auto* text = toneLabel(note, 14, 400, tone_colors::neutral(), m_content);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addStretch(1);
}

void ToneImportPanel::previewView()
{
    const ToneImportSession& s = *session();
    header(ToneIcon::libraryAdd, QStringLiteral("Escolha o que entra na biblioteca"), ToneImportView::previewSubtitle(s));
    // The counts feed the chips here and also decide later whether the incompatible box is shown.
    const ToneImportCounts counts = ToneImportView::counts(s.candidates);
    chips(ToneImportView::previewChips(counts));
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    // With no candidates there is no list, so row() returns null and builtRows() returns 0.
    if (s.candidates.empty()) {
        auto* empty = toneLabel(QStringLiteral("Nenhum arquivo .nam ou .wav encontrado."), 15, 400, tone_colors::neutral(), m_content);
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty, 1);
    } else {
        // The list receives only the candidate count and a factory. makeRow builds each row it
        // asks for.
        m_list = new ToneImportList(static_cast<int>(s.candidates.size()),
                                    [this](int i, QWidget* parent) { return makeRow(i, parent); }, m_content);
        // One sheet on the viewport styles the tick of every row inside it.
        m_list->viewport()->setStyleSheet(kTickStyle);
        column->addWidget(m_list, 1);
    }

    auto* footer = new QWidget(m_content);
    // A QBoxLayout and not a QHBoxLayout, so placeFooter can turn it into a column on narrow
    // cards.
    m_footer = new QBoxLayout(QBoxLayout::LeftToRight, footer);
    m_footer->setContentsMargins(0, 4, 0, 0);
    m_footer->setSpacing(10);
    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(6);
    m_all = checkBox(QStringLiteral("Marcar todos os que podem entrar"), footer);
    m_incompatible = checkBox(QStringLiteral("Guardar também os incompatíveis (ficam na biblioteca, sem uso no som)"), footer);
    boxes->addWidget(m_all);
    boxes->addWidget(m_incompatible);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = button(QStringLiteral("Cancelar"), false, footer);
    // Left without text here. refreshPreview sets its label and whether it is enabled from the
    // session.
    m_main = button(QString(), true, footer);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_main);
    m_footer->addLayout(boxes);
    m_footer->addStretch(1);
    m_footer->addLayout(buttons);
    column->addWidget(footer);

    connect(m_all, &QCheckBox::clicked, this, guarded(kArea, [this] {
                // When every selectable candidate is ticked, this clears them all; otherwise it
                // ticks them all. refreshPreview then syncs the boxes and rows at once.
                if (const ToneImportSession* s = session()) m_controller->setAllCandidates(!ToneImportView::allTicked(*s));
                refreshPreview();
            }));
    connect(m_incompatible, &QCheckBox::clicked, this, guarded(kArea, [this] {
                // Flips the session's choice to also keep incompatible files, then syncs the
                // footer.
                if (const ToneImportSession* s = session()) m_controller->setIncludeIncompatible(!s->includeIncompatible);
                refreshPreview();
            }));
    connect(m_cancel, &QPushButton::clicked, this, guarded(kArea, [this] {
                // Closing the import ends the session. The page then drops this panel.
                if (m_controller) m_controller->closeImport();
            }));
    connect(m_main, &QPushButton::clicked, this, guarded(kArea, [this] {
                if (m_controller) m_controller->commitImport();
            }));
    // Gives the new footer and rows their first state from the session.
    refreshPreview();
}

ToneImportRow* ToneImportPanel::makeRow(int i, QWidget* parent)
{
    const ToneImportSession& s = *session();
    // A QPointer copy becomes null if the controller is destroyed, so the lookup the row keeps can
    // check it before use.
    QPointer<ToneLibraryController> controller = m_controller;
    // Maps a library item id to its display name. It yields nullopt when there is no library or no
    // item with that id.
    const ToneItemNameLookup nameOf = [controller](const QString& id) -> std::optional<QString> {
        const ToneLibraryAccess* library = controller ? controller->library() : nullptr;
        if (!library) return std::nullopt;
        const auto item = library->itemById(id);
        return item ? std::optional<QString>(item->displayName) : std::nullopt;
    };
    // The file names and the library's names, measured once per preview and per library change.
    QStringList fileNames;
    for (const ToneImportCandidate& c : s.candidates) fileNames.append(ToneImportView::fileName(c.sourcePath));
    // The file names are gathered for every row, but distinctWords runs again only when they
    // differ from the cached list. m_fileWords stays indexed like the candidates.
    if (fileNames != m_fileNames) {
        m_fileWords = distinctWords(fileNames, kListNeighbours);
        m_fileNames = fileNames;
    }
    QStringList libraryNames;
    if (const ToneLibraryAccess* library = controller ? controller->library() : nullptr)
        if (const auto items = library->items())
            for (const ToneLibraryItem& item : *items) libraryNames.append(item.displayName);
    // QList::value gives an empty span list for an index the cache lacks.
    auto* row = new ToneImportRow(s.candidates[static_cast<std::size_t>(i)], nameOf, m_fileWords.value(i), libraryNames,
                                  parent);
    // Each new row takes the current width rule, which resizeEvent only applies to rows already
    // built.
    row->setPillBeside(width() >= kPillBeside);
    row->setState(s.selected.contains(i), s.selectable(i), m_expanded.contains(i));
    connect(row, &ToneImportRow::tickClicked, this, guarded(kArea, [this, i] {
                // The controller decides the new tick. refreshPreview then shows it on the row.
                if (m_controller) m_controller->toggleCandidate(i);
                refreshPreview();
            }));
    connect(row, &ToneImportRow::tapped, this, guarded(kArea, [this, i] { toggleExpanded(i); }));
    return row;
}

void ToneImportPanel::refreshPreview()
{
    const ToneImportSession* s = session();
    // Does nothing outside the preview. It also does nothing before previewView has built the
    // footer, since m_main is still null then.
    if (!s || s->phase != ToneImportPhase::preview || !m_main) return;
    const bool anySelectable = ToneImportView::anySelectable(*s);
    // Select-all is hidden when nothing can be selected. The incompatible box appears only when at
    // least one candidate is incompatible.
    m_all->setVisible(anySelectable);
    m_all->setChecked(ToneImportView::allTicked(*s));
    m_incompatible->setVisible(ToneImportView::counts(s->candidates).incompatible > 0);
    m_incompatible->setChecked(s->includeIncompatible);
    m_main->setText(ToneImportView::addLabel(*s));
    m_main->setEnabled(ToneImportView::addEnabled(*s));
    if (m_list) {
        // Only built rows are updated here; the others take their state when makeRow builds them.
        // remeasure follows because an expanded or collapsed detail changes a row's height.
        for (const auto& [i, row] : m_list->alive()) static_cast<ToneImportRow*>(row)->setState(s->selected.contains(i), s->selectable(i), m_expanded.contains(i));
        m_list->remeasure();
    }
}

void ToneImportPanel::resultView()
{
    const ToneImportSession& s = *session();
    // A failed import shows its error text as the subtitle.
    if (s.error)
        header(ToneIcon::libraryAdd, QStringLiteral("A importação não terminou"), *s.error);
    else
        header(ToneIcon::libraryAdd, QStringLiteral("Importação concluída"), QStringLiteral("Seus arquivos originais não foram alterados."));
    // A stopped import shows no lines, even for files that entered before the stop.
    static const std::vector<ToneImportOutcome> none;
    // The static empty vector keeps the reference valid after the branch.
    const std::vector<ToneImportOutcome>& outcomes = s.error ? none : s.outcomes;
    chips(ToneImportView::resultChips(outcomes));

    auto* scroll = new QScrollArea(m_content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Created without a parent; setWidget hands it to the scroll area, which then owns it.
    auto* lines = new QWidget;
    auto* lineColumn = new QVBoxLayout(lines);
    lineColumn->setContentsMargins(0, 0, 8, 0);
    lineColumn->setSpacing(8);
    for (const ToneImportOutcome& o : outcomes) {
        const bool ok = o.status == ToneImportStatus::imported;
        // Imported files are green with a tick. Duplicates are neutral and every other status is
        // red, both with the info icon. Only imported lines keep the plain text colour for the
        // message.
        const QColor color = ok ? tone_colors::green()
                             : o.status == ToneImportStatus::duplicate ? tone_colors::neutral()
                                                                       : tone_colors::red();
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(toneIconLabel(ok ? ToneIcon::tickCircle : ToneIcon::info, color, 18, lines), 0, Qt::AlignTop);
        auto* text = toneLabel(ToneImportView::fileName(o.sourcePath) + QStringLiteral(": ") + o.message, 14, 400,
                               ok ? tone_colors::text() : color, lines);
        text->setWordWrap(true);
        // A long word must not widen the card; the height still follows the wrapped lines.
        QSizePolicy wraps(QSizePolicy::Ignored, QSizePolicy::Preferred);
        wraps.setHeightForWidth(true);
        text->setSizePolicy(wraps);
        line->addWidget(text, 1);
        lineColumn->addLayout(line);
        // Kept so resultLines can return the shown texts.
        m_resultLines << text;
    }
    lineColumn->addStretch(1);
    scroll->setWidget(lines);
    m_content->layout()->addWidget(scroll);
    // The list takes all spare height, which holds the Concluir button at the bottom of the card.
    static_cast<QVBoxLayout*>(m_content->layout())->setStretchFactor(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    // m_main now means the button that closes the result. m_footer stays null, so placeFooter
    // skips this view.
    m_main = button(QStringLiteral("Concluir"), true, m_content);
    footer->addWidget(m_main);
    static_cast<QVBoxLayout*>(m_content->layout())->addLayout(footer);
    connect(m_main, &QPushButton::clicked, this, guarded(kArea, [this] {
                if (m_controller) m_controller->closeImport();
            }));
}

bool ToneImportPanel::footerOnOneLine() const
{
    return m_footer && m_footer->direction() == QBoxLayout::LeftToRight;
}

void ToneImportPanel::placeFooter()
{
    if (!m_footer) return;
    // The width comes from the card minus its 24 + 24 side margins. An 800 px panel gives a 768 px
    // card and 720 here, which is compared with kFooterOneLine.
    const int footerWidth = cardGeometry().width() - 48;
    m_footer->setDirection(footerWidth >= kFooterOneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// ---- candidate row

ToneImportRow::ToneImportRow(const ToneImportCandidate& candidate, const ToneItemNameLookup& nameOf,
                             const QList<TextSpan>& nameWords, const QStringList& libraryNames, QWidget* parent)
    : QWidget(parent), m_candidate(candidate)
{
    setCursor(Qt::PointingHandCursor);
    // The row paints only a rounded rectangle, so what lies behind must show in its corners.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(12, 10, 12, 10);
    m_outer->setSpacing(8);
    m_line = new QHBoxLayout;
    m_line->setSpacing(12);
    m_tick = new QCheckBox(this);  // styled by the list, once for every row
    m_tick->setCursor(Qt::PointingHandCursor);
    connect(m_tick, &QCheckBox::clicked, this, [this] {
        // QCheckBox has already flipped itself when clicked fires, so it is set back to the row's
        // state. The real value arrives later through setState.
        m_tick->setChecked(m_ticked);  // the import decides
        emit tickClicked();
    });
    m_line->addWidget(m_tick, 0, Qt::AlignTop);
    m_line->addWidget(toneIconLabel(kindIcon(candidate.analysis.kind), tone_colors::neutral(), 22, this), 0, Qt::AlignTop);
    m_textColumn = new QVBoxLayout;
    m_textColumn->setSpacing(2);
    // Each label as high as the lines it shows at the row's width: the list measures the row by them.
    m_name = toneElidedLabel(ToneImportView::fileName(candidate.sourcePath), 15, 700, tone_colors::text(), this);
    // Spans of the name that an elided cut keeps. They come from the words that set this file name
    // apart from its neighbours in the list.
    m_name->setKeptSpans(nameWords);
    m_second = toneElidedLabel(ToneImportView::secondLine(candidate.analysis), 13, 400, tone_colors::neutral(), this, 2,
                               Qt::ElideRight);
    m_textColumn->addWidget(m_name);
    m_textColumn->addWidget(m_second);
    if (const auto mark = ToneImportView::markLine(candidate, nameOf)) {
        m_mark = toneElidedLabel(*mark, 13, 600, tone_colors::amber(), this, 1, Qt::ElideRight);
        // A quoted item name: a cut keeps the words before it, the words that tell it from the library's
        // other names, and the closing quote.
        if (const int quote = int(mark->indexOf(QLatin1Char('"'))); quote >= 0 && mark->endsWith(QLatin1Char('"'))) {
            const QString name = mark->mid(quote + 1, mark->size() - quote - 2);
            QList<TextSpan> keep{{0, quote + 1}};
            keep += shiftedSpans(distinctWordsOf(name, libraryNames), quote + 1);
            keep.append({int(mark->size()) - 1, int(mark->size())});
            m_mark->setKeptSpans(keep);
        }
        // The card's style sheet would otherwise give it the plain text colour.
        m_mark->setStyleSheet(QStringLiteral("color: %1;").arg(tone_colors::amber().name()));
        m_textColumn->addWidget(m_mark);
    }
    // The compact pill is used, since it sits beside the texts or below them.
    m_pill = new ToneStatusPill(candidate.analysis.compatibility(), true, this);
    m_line->addLayout(m_textColumn, 1);
    m_line->addWidget(m_pill, 0, Qt::AlignTop);
    // Empty here. setState gives it the up or down chevron.
    m_chevron = new QLabel(this);
    m_chevron->setFixedSize(20, 20);
    m_line->addWidget(m_chevron, 0, Qt::AlignTop);
    m_outer->addLayout(m_line);
}

void ToneImportRow::setPillBeside(bool beside)
{
    // Returns early when nothing changes, so resizes don't keep moving the pill.
    if (beside == m_pillBeside) return;
    m_pillBeside = beside;
    if (beside) {
        // Beside means in the top line just before the chevron. Otherwise the pill sits under the
        // texts, aligned left. In both cases it stays a child of the row.
        m_textColumn->removeWidget(m_pill);
        m_line->insertWidget(m_line->indexOf(m_chevron), m_pill, 0, Qt::AlignTop);
    } else {
        m_line->removeWidget(m_pill);
        m_textColumn->addWidget(m_pill, 0, Qt::AlignLeft);
    }
}

void ToneImportRow::setState(bool ticked, bool selectable, bool expanded)
{
    // Only the tick changes how paintEvent draws the frame, so other changes skip the repaint.
    const bool repaint = ticked != m_ticked;
    m_ticked = ticked;
    m_tick->setChecked(ticked);
    m_tick->setEnabled(selectable);
    m_chevron->setPixmap(quilloIcon(expanded ? QuilloIcon::chevronUp : QuilloIcon::chevronDown, tone_colors::neutral(), 20).pixmap(20, 20));
    // The detail is rebuilt when the expansion changes, and also when it is expanded but has no
    // detail yet. It is built from the row's own m_candidate.
    if (expanded != m_expanded || (expanded && !m_detail)) {
        m_expanded = expanded;
        // Deleting a null detail does nothing, so a row that was never expanded passes through
        // safely.
        delete m_detail;
        m_detail = nullptr;
        if (expanded) {
            m_detail = new QWidget(this);
            auto* column = new QVBoxLayout(m_detail);
            column->setContentsMargins(34, 0, 0, 0);
            column->setSpacing(6);
            auto* tech = toneLabel(ToneUi::techLine(m_candidate.analysis), 13, 400, tone_colors::text(), m_detail);
            tech->setWordWrap(true);
            column->addWidget(tech);
            for (const ToneFinding& f : m_candidate.analysis.findings) column->addWidget(new ToneFindingTile(f, m_detail));
            auto* path = toneLabel(m_candidate.sourcePath, 12, 400, tone_colors::neutral(), m_detail);
            path->setWordWrap(true);
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(path);
            m_outer->addWidget(m_detail);
            m_detail->show();  // counted at once when the list measures the row
        }
    }
    if (repaint) update();
}

void ToneImportRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release that ends inside the row counts as a tap. Dragging out of the row
    // before releasing cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

void ToneImportRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A ticked row gets an accent border 1.5 wide and a lighter fill. The 0.75 inset keeps even
    // the thicker stroke inside the widget.
    const QColor border = m_ticked ? tone_colors::accent() : QColor(0x2A, 0x31, 0x40);
    p.setPen(QPen(border, m_ticked ? 1.5 : 1.0));
    p.setBrush(m_ticked ? QColor(0x22, 0x26, 0x31) : QColor(0x1A, 0x1E, 0x28));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
}

}  // namespace quillo::app
