/*
 * Shows one library item as a scrolling page of sections and turns each button and field into a
 * controller call. setItem and the controller's changed signal both lead to rebuild. rebuild
 * builds a signature of everything drawn besides the typed text and, only when the signature or
 * the item differs, throws the page away and builds it anew through build and its section helpers,
 * carrying focus and caret across. Typed name, style, notes and new labels live in members, so a
 * rebuild keeps them. Each item's scroll position is kept in a shared store and restored as the
 * new page's range grows, and m_restoring blocks saving and focus-out commits meanwhile.
 */
#include "features/tone_library/presentation/panels/tone_item_detail.h"

#include "design_system/elided_label.h"
#include "design_system/flow_layout.h"
#include "design_system/quillo_icons.h"
#include "features/tone_library/application/tone_future.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"
#include "features/tone_library/presentation/panels/tone_item_detail_view.h"
#include "features/tone_library/presentation/tone_ui.h"
#include "shared/event_guard.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// The area name passed to guarded and runGuarded with every handler in this file.
constexpr const char* kArea = "QUILLO LIBRARY:";

// Set on the page itself, so every line edit and plain text edit built inside it takes this look
// without its own style sheet.
const QString kFieldStyle = QStringLiteral(
    "QLineEdit, QPlainTextEdit { color: #E8ECF2; background: #1A1E28; border: 1px solid #2A3140; border-radius: 8px;"
    " padding: 6px 8px; font-size: 14px; }"
    "QLineEdit:focus, QPlainTextEdit:focus { border-color: #FF6A2B; }");

// A fixed 36 by 36 round button showing only an icon. The tooltip doubles as the accessible name,
// and buttonNamed can find such a button by that tooltip.
QPushButton* iconButton(ToneIcon icon, const QColor& color, const QString& tooltip, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setIcon(QIcon(toneIconPixmap(icon, color, 22)));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setFixedSize(36, 36);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 18px; }"
                                    "QPushButton:hover { background: #262B36; }"));
    return b;
}

// With framed, the border is 1px in the text colour; otherwise there is no border. %1 is the
// colour name and %2 the border rule, and both also drive the disabled look.
QPushButton* textButton(const QString& text, const QColor& color, QWidget* parent, bool framed = false)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: %2; border-radius: 8px;"
                                    " padding: 6px 12px; font-size: 14px; font-weight: 600; }"
                                    "QPushButton:disabled { color: #6B7384; border-color: #3A4150; }")
                         .arg(color.name(), framed ? QStringLiteral("1px solid ") + color.name() : QStringLiteral("none")));
    return b;
}

QPushButton* mainButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { color: #0B0D12; background: #FF6A2B; border: none; border-radius: 8px; padding: 8px 16px;"
        " font-size: 15px; font-weight: 700; }"
        "QPushButton:disabled { color: #8C93A3; background: #262B36; }"));
    return b;
}

// The icon is optional; without it the chip holds only its text, with the same margins.
QWidget* chip(const QString& text, const QColor& color, std::optional<ToneIcon> icon, QWidget* parent)
{
    QFrame* frame = toneChipFrame(color, parent);
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(10, 4, 12, 4);
    line->setSpacing(6);
    if (icon) line->addWidget(toneIconLabel(*icon, color, 16, frame));
    line->addWidget(toneLabel(text, 13, 600, color, frame));
    return frame;
}

// The object name scopes the rule to this frame alone, so child widgets do not inherit the border.
// HexArgb keeps the alpha of translucent colours such as the withOpacity ones used for the use
// box.
QWidget* box(QWidget* parent, const QColor& border, const QColor& fill)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("box"));
    frame->setStyleSheet(QStringLiteral("QFrame#box { border: 1px solid %1; border-radius: 12px; background: %2; }")
                             .arg(border.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    return frame;
}

QLabel* wrappedLabel(const QString& text, int size, int weight, const QColor& color, QWidget* parent)
{
    auto* l = toneLabel(text, size, weight, color, parent);
    l->setWordWrap(true);
    // A long word must not widen the column; the height still follows the wrapped lines.
    QSizePolicy wraps(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    l->setSizePolicy(wraps);
    return l;
}

// A path shown whole and selectable, broken anywhere: a long folder or file
// name must not widen the column.
class PathText : public QTextEdit {
public:
    // Starts one line tall plus 2; resizeEvent grows the height once the real width is known.
    PathText(const QString& path, QWidget* parent) : QTextEdit(parent)
    {
        setPlainText(path);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setWordWrapMode(QTextOption::WrapAnywhere);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: #E8ECF2; font-size: 12px; border: none; }"));
        document()->setDocumentMargin(0);
        setFixedHeight(fontMetrics().lineSpacing() + 2);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        // The document's width is set to the viewport width so its height reflects wrapping at the
        // width actually given. For example, a path that wraps into three lines gets three lines'
        // height plus 2.
        document()->setTextWidth(viewport()->width());
        const int h = static_cast<int>(std::ceil(document()->size().height())) + 2;
        // The height is set only when it differs, so the resize that setFixedHeight itself causes
        // does not set it again.
        if (h != height()) setFixedHeight(h);
    }
};

}  // namespace

// m_ask defaults to the shared confirm dialog; removeButton asks only through m_ask.
ToneItemDetail::ToneItemDetail(ToneLibraryController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_ask([this](const QuilloConfirmTexts& texts) { return askConfirm(this, texts); })
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    column->addWidget(m_scroll);
    // Every scroll move is stored under the item's key, except while a restore runs. This keeps
    // the restore's intermediate values, on a page still growing, from overwriting the remembered
    // position.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_restoring && m_item) m_positions->insert(positionKey(), value);
    });
    // The page's content grows after it is set: the remembered position waits for its range.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { restorePosition(); });
    // Any library change re-reads the item through follow, which redraws only when the signature
    // or item differs.
    connect(&controller, &ToneLibraryController::changed, this, guarded(kArea, [this] { follow(); }));
}

ToneItemDetail::~ToneItemDetail() = default;

// An empty key when no item is shown; the scroll handler stores nothing in that case.
QString ToneItemDetail::positionKey() const
{
    return m_item ? QStringLiteral("detail-") + m_item->id : QString();
}

// Switching to another id resets the drafts and the name editing, and clears m_shownSignature so
// the next rebuild cannot be skipped. Setting the same id again keeps what the user has typed.
void ToneItemDetail::setItem(const ToneLibraryItem& item)
{
    if (!m_item || m_item->id != item.id) {
        m_editingName = false;
        m_name = item.displayName;
        m_style = item.style.value_or(QString());
        m_notes = item.notes.value_or(QString());
        m_newTag.clear();
        m_newCollection.clear();
        m_shownSignature.clear();
    }
    m_item = item;
    rebuild();
}

// The item as the library now holds it, drawn again only when something shown changed.
void ToneItemDetail::follow()
{
    // Does nothing before an item is set or once the controller is gone.
    if (!m_item || !m_controller) return;
    const ToneLibraryAccess* library = m_controller->library();
    const auto now = library ? library->itemById(m_item->id) : std::nullopt;
    if (!now) return;  // removed: the page chooses what comes next
    m_item = *now;
    rebuild();
}

// Called from setItem, follow and the name editing handlers; requires m_item to be set.
void ToneItemDetail::rebuild()
{
    const ToneLibraryItem& item = *m_item;
    const ToneLibraryAccess* library = m_controller ? m_controller->library() : nullptr;
    // Everything the drawing depends on besides the typed text.
    QStringList signature{item.id,
                          QString::number(m_controller && m_controller->busyIds().contains(item.id)),
                          QString::number(m_controller && m_controller->compareSession()),
                          QString::number(m_controller ? m_controller->abCandidateCount(item) : 0),
                          library ? library->allTags().join(QChar(1)) : QString(),
                          library ? library->allCollections().join(QChar(1)) : QString(),
                          QString::number(QFileInfo::exists(item.sourcePath)),
                          QString::number(m_editingName)};
    // Fields are joined with one separator character and each tag or collection list with another,
    // so the whole drawing state becomes one comparable string.
    const QString sig = signature.join(QChar(2));
    // Redraws are skipped only when a page exists and both the signature and the item are
    // unchanged; the first call always builds.
    if (m_page && sig == m_shownSignature && m_shownItem == item) return;
    m_shownItem = item;
    // Keep the focus and caret of a field being typed in.
    QString focused;
    int caret = 0;
    // Focus is carried over only when it sits inside the old page. It is found again by object
    // name, which is why each field is given one.
    if (QWidget* f = QApplication::focusWidget(); f && m_page && m_page->isAncestorOf(f)) {
        focused = f->objectName();
        if (auto* line = qobject_cast<QLineEdit*>(f)) caret = line->cursorPosition();
        if (auto* text = qobject_cast<QPlainTextEdit*>(f)) caret = text->textCursor().position();
    }
    m_shownSignature = sig;
    // While m_restoring is set, scroll changes are not stored and the event filter commits nothing
    // on focus-out. Tearing the page down and setting the new one therefore cannot save a stray
    // position or field value.
    m_restoring = true;
    delete m_page;
    // These pointers went with the deleted page; the section builders set them again for the new
    // one.
    m_nameField = m_tagField = m_collectionField = m_styleField = nullptr;
    m_notesField = nullptr;
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("detailPage"));
    m_page->setAttribute(Qt::WA_StyledBackground);
    m_page->setStyleSheet(QStringLiteral("QWidget#detailPage { background: transparent; }") + kFieldStyle);
    auto* column = new QVBoxLayout(m_page);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(10);
    build(column);
    column->addStretch(1);
    m_scroll->setWidget(m_page);
    if (!focused.isEmpty())
        if (auto* f = m_page->findChild<QWidget*>(focused)) {
            f->setFocus();
            if (auto* line = qobject_cast<QLineEdit*>(f)) line->setCursorPosition(caret);
            if (auto* text = qobject_cast<QPlainTextEdit*>(f)) {
                QTextCursor c = text->textCursor();
                // The caret is clamped to the text length before it is placed in the notes field.
                c.setPosition(std::min<int>(caret, static_cast<int>(text->toPlainText().size())));
                text->setTextCursor(c);
            }
        }
    // A position is read from the store for this item, falling back to 0, so a first visit opens
    // at the top.
    m_restoreTarget = m_positions->value(positionKey(), 0);
    QPointer<ToneItemDetail> self(this);
    // First try after the event loop has laid out the new page; rangeChanged retries as more
    // content arrives. self guards against the widget being gone by then.
    QTimer::singleShot(0, this, [self] {
        if (self) self->restorePosition();
    });
    // A page shorter than the remembered position takes what it can.
    QTimer::singleShot(kRestoreWaitMs, this, [self] {
        // Past kRestoreWaitMs the restore is given up and saving resumes from wherever the bar
        // reached.
        if (self && self->m_restoring) {
            self->m_restoring = false;
            self->m_restoreTarget = -1;
        }
    });
}

void ToneItemDetail::setPositionStore(std::shared_ptr<QHash<QString, int>> positions)
{
    // A null store is ignored, and the current one is kept.
    if (positions) m_positions = std::move(positions);
}

void ToneItemDetail::restorePosition()
{
    // Runs from rebuild's timer and from every rangeChanged, but acts only while a restore is
    // pending.
    if (!m_restoring || m_restoreTarget < 0) return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    bar->setValue(std::min(m_restoreTarget, bar->maximum()));
    // With a target of 800 and a maximum of 500, the bar goes to 500 and waits. A later range of
    // 800 or more reaches the target and ends the restore.
    if (bar->value() != m_restoreTarget) return;  // more content still to come
    m_restoreTarget = -1;
    m_restoring = false;
}

// The order of these calls is the order of the sections on the page; technical and author add
// nothing when they return null.
void ToneItemDetail::build(QVBoxLayout* column)
{
    const ToneLibraryItem& item = *m_item;
    column->addWidget(topLine());
    column->addWidget(nameLine());
    // The original file name is shown only when the display name differs from it, as after a
    // rename.
    if (item.displayName != item.originalFileName)
        column->addWidget(wrappedLabel(QStringLiteral("Arquivo: ") + item.originalFileName, 13, 400, tone_colors::neutral(), m_page));
    column->addWidget(statusChips());
    column->addWidget(useBox());
    // The view decides whether the compare button shows, its label, its tooltip and whether it is
    // enabled; a disabled button gets a grey icon to match its grey text.
    const ToneCompareButton compare = ToneItemDetailView::compareButton(
        ToneLibraryController::abUsable(item), m_controller ? m_controller->abCandidateCount(item) : 0,
        m_controller && m_controller->compareSession());
    if (compare.shown) {
        auto* b = textButton(compare.label, tone_colors::accent(), m_page, true);
        b->setIcon(QIcon(toneIconPixmap(ToneIcon::compare, compare.enabled ? tone_colors::accent() : QColor(0x6B, 0x73, 0x84), 20)));
        b->setEnabled(compare.enabled);
        b->setToolTip(compare.tooltip);
        connect(b, &QPushButton::clicked, this, guarded(kArea, [this] {
                    if (m_controller && m_item) m_controller->openCompare(*m_item);
                }));
        column->addWidget(b, 0, Qt::AlignLeft);
    }
    column->addWidget(report());
    if (QWidget* t = technical()) column->addWidget(t);
    if (QWidget* a = author()) column->addWidget(a);
    column->addWidget(organise());
    column->addWidget(whereItIs());
    column->addWidget(removeButton(), 0, Qt::AlignLeft);
}

QWidget* ToneItemDetail::topLine()
{
    const ToneLibraryItem& item = *m_item;
    auto* w = new QWidget(m_page);
    auto* line = new QHBoxLayout(w);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new ToneKindBadge(item.kind, w), 0, Qt::AlignVCenter);
    line->addStretch(1);
    auto* star = iconButton(item.favorite ? ToneIcon::starFilled : ToneIcon::starOutline,
                            item.favorite ? tone_colors::amber() : tone_colors::neutral(),
                            item.favorite ? QStringLiteral("Tirar dos favoritos") : QStringLiteral("Favoritar"), w);
    // The click sends the opposite of the shown state; the page redraws through changed once the
    // library holds the new value.
    connect(star, &QPushButton::clicked, this, guarded(kArea, [this] {
                if (m_controller && m_item) m_controller->setFavorite(m_item->id, !m_item->favorite);
            }));
    line->addWidget(star);
    return w;
}

QWidget* ToneItemDetail::nameLine()
{
    auto* w = new QWidget(m_page);
    auto* line = new QHBoxLayout(w);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // Read mode shows the name and a pencil; edit mode shows a field with save and cancel.
    if (!m_editingName) {
        auto* name = toneElidedLabel(m_item->displayName, 24, 700, tone_colors::text(), w);
        name->setObjectName(QStringLiteral("detailName"));
        line->addWidget(name, 1);
        auto* pencil = iconButton(ToneIcon::pencil, tone_colors::neutral(), QStringLiteral("Renomear"), w);
        connect(pencil, &QPushButton::clicked, this, guarded(kArea, [this] {
                    // The draft is reset to the current name, so text left from an earlier
                    // cancelled edit does not reappear.
                    m_name = m_item->displayName;
                    m_editingName = true;
                    // m_editingName is part of the signature, so this rebuild builds the field;
                    // focus is set afterwards because m_nameField points at the new field only
                    // then.
                    rebuild();
                    if (m_nameField) m_nameField->setFocus();
                }));
        line->addWidget(pencil, 0, Qt::AlignTop);
        return w;
    }
    m_nameField = new QLineEdit(m_name, w);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setPlaceholderText(QStringLiteral("Nome na biblioteca"));
    m_nameField->setMaxLength(kNameMax);
    // textEdited fires only on user input, so the field filled at build time does not rewrite the
    // draft.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& t) { m_name = t; });
    connect(m_nameField, &QLineEdit::returnPressed, this, guarded(kArea, [this] { saveName(); }));
    line->addWidget(m_nameField, 1);
    auto* save = iconButton(ToneIcon::tickCircle, tone_colors::green(), QStringLiteral("Salvar"), w);
    connect(save, &QPushButton::clicked, this, guarded(kArea, [this] { saveName(); }));
    auto* cancel = iconButton(ToneIcon::close, tone_colors::neutral(), QStringLiteral("Cancelar"), w);
    connect(cancel, &QPushButton::clicked, this, guarded(kArea, [this] {
                m_editingName = false;
                rebuild();
            }));
    line->addWidget(save);
    line->addWidget(cancel);
    return w;
}

void ToneItemDetail::saveName()
{
    if (!m_controller || !m_item) return;
    const QString id = m_item->id;
    QPointer<ToneItemDetail> self(this);
    // The callback acts only if the widget still exists, still shows the same id and the future
    // was not cancelled. A result that tests true is taken as a refusal and leaves edit mode open.
    whenFinished(m_controller->rename(id, m_name), this, [self, id](QFuture<ToneLibraryController::Message> done) {
        // On a refusal the field stays open; the controller shows why.
        if (!self || !self->m_item || self->m_item->id != id || done.isCanceled() || done.result()) return;
        self->m_editingName = false;
        self->rebuild();
    });
}

QWidget* ToneItemDetail::statusChips()
{
    const ToneLibraryItem& item = *m_item;
    auto* w = new QWidget(m_page);
    auto* flow = new FlowLayout(w, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(new ToneStatusPill(item.analysis.compatibility(), false, w));
    const ToneVerificationLevel level = item.analysis.verification;
    // Engine-level verification is green and gets the science icon, structure-level is grey-blue,
    // and any other level is red.
    const QColor levelColor = level == ToneVerificationLevel::engine ? tone_colors::green()
                              : level == ToneVerificationLevel::structure ? tone_colors::greyBlue()
                                                                          : tone_colors::red();
    flow->addWidget(chip(ToneItemDetailView::verificationChip(level), levelColor,
                         level == ToneVerificationLevel::engine ? std::optional(ToneIcon::science) : std::nullopt, w));
    // A file status chip appears only when the file is not ok.
    if (item.fileStatus != ToneItemFileStatus::ok)
        flow->addWidget(chip(ToneItemDetailView::fileStatusChip(item.fileStatus), tone_colors::red(), ToneIcon::exclamationCircle, w));
    return w;
}

QWidget* ToneItemDetail::useBox()
{
    const ToneUseBox use = ToneItemDetailView::useBox(*m_item);
    auto* frame = box(m_page, use.usable ? tone_colors::withOpacity(tone_colors::accent(), 0.8) : QColor(0x2A, 0x31, 0x40),
                      use.usable ? tone_colors::withOpacity(tone_colors::accent(), 0.08) : QColor(0x16, 0x1A, 0x22));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    // The first line is larger and bold: text colour when the item is usable, amber when it is
    // not. Every later line is small and neutral.
    for (int i = 0; i < use.lines.size(); ++i) {
        const bool first = i == 0;
        column->addWidget(wrappedLabel(use.lines[i], first ? 15 : 13, first ? 700 : 400,
                                       first && use.usable ? tone_colors::text() : first ? tone_colors::amber() : tone_colors::neutral(),
                                       frame));
    }
    // The play button appears only when the view gives it a label. Whether it loads an IR or a NAM
    // is fixed at build time and captured in the handler.
    if (!use.button.isEmpty()) {
        auto* play = mainButton(use.button, frame);
        play->setIcon(QIcon(toneIconPixmap(ToneIcon::headphones, QColor(0x0B, 0x0D, 0x12), 20)));
        const bool ir = use.isIr;
        connect(play, &QPushButton::clicked, this, guarded(kArea, [this, ir] {
                    if (!m_controller || !m_item) return;
                    if (ir)
                        m_controller->useIrNow(*m_item);
                    else
                        m_controller->useNamNow(*m_item);
                }));
        column->addSpacing(6);
        column->addWidget(play, 0, Qt::AlignLeft);
    }
    return frame;
}

QWidget* ToneItemDetail::report()
{
    const ToneLibraryItem& item = *m_item;
    auto* w = new QWidget(m_page);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QWidget* trailing;
    // While the item is being analysed, an indeterminate bar (range 0 to 0) replaces the reanalyse
    // button. busyIds is in the signature, so the end of the analysis redraws the page.
    if (m_controller && m_controller->busyIds().contains(item.id)) {
        auto* busy = new QProgressBar(w);
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(80, 6);
        busy->setAccessibleName(QStringLiteral("Analisando"));
        trailing = busy;
    } else {
        auto* again = textButton(QStringLiteral("Analisar de novo"), tone_colors::accent(), w);
        connect(again, &QPushButton::clicked, this, guarded(kArea, [this] {
                    if (m_controller && m_item) m_controller->reanalyze(m_item->id);
                }));
        trailing = again;
    }
    column->addWidget(new ToneSectionTitle(QStringLiteral("RELATÓRIO DE COMPATIBILIDADE"), trailing, w));
    const auto groups = ToneItemDetailView::reportGroups(item.analysis.findings);
    // With no finding groups, the section says there are no warnings; pending checks still follow.
    if (groups.empty()) column->addWidget(toneLabel(QStringLiteral("Nenhum aviso."), 14, 400, tone_colors::neutral(), w));
    for (const ToneFindingGroup& group : groups) {
        column->addWidget(toneLabel(group.heading, 14, 700, tone_colors::text(), w));
        for (const ToneFinding& f : group.findings) column->addWidget(new ToneFindingTile(f, w));
    }
    // Each pending check gets a headphones icon beside its wrapped text, after all findings.
    for (const QString& check : item.analysis.pendingChecks) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(toneIconLabel(ToneIcon::headphones, tone_colors::greyBlue(), 18, w), 0, Qt::AlignTop);
        line->addWidget(wrappedLabel(check, 13, 400, tone_colors::text(), w), 1);
        column->addLayout(line);
    }
    return w;
}

QWidget* ToneItemDetail::technical()
{
    const ToneTechnicalData data = ToneItemDetailView::technicalData(m_item->analysis);
    // With no technical data at all, the section is left out.
    if (data.empty()) return nullptr;
    auto* w = new QWidget(m_page);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ToneSectionTitle(QStringLiteral("DADOS TÉCNICOS"), nullptr, w));
    // IR lines come first, then NAM lines; engine measurements follow under their own heading.
    for (const auto* lines : {&data.ir, &data.nam})
        for (const ToneDetailLine& l : *lines) column->addWidget(new ToneKeyValue(l.label, l.value, w));
    if (data.probe) {
        column->addSpacing(8);
        column->addWidget(toneLabel(QStringLiteral("Medido no motor (neste computador)"), 14, 700, tone_colors::text(), w));
        for (const ToneDetailLine& l : *data.probe) column->addWidget(new ToneKeyValue(l.label, l.value, w));
    }
    return w;
}

QWidget* ToneItemDetail::author()
{
    const auto lines = ToneItemDetailView::authorData(m_item->analysis);
    // nullopt leaves the section out, while an empty list shows the section with a note that the
    // file has no author data.
    if (!lines) return nullptr;
    auto* w = new QWidget(m_page);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ToneSectionTitle(QStringLiteral("DADOS DO ARQUIVO (INFORMADOS PELO AUTOR)"), nullptr, w));
    if (lines->empty())
        column->addWidget(toneLabel(QStringLiteral("O arquivo não traz informações do autor."), 14, 400, tone_colors::neutral(), w));
    for (const ToneDetailLine& l : *lines) column->addWidget(new ToneKeyValue(l.label, l.value, w));
    return w;
}

QWidget* ToneItemDetail::organise()
{
    auto* w = new QWidget(m_page);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new ToneSectionTitle(QStringLiteral("ORGANIZAR"), nullptr, w));
    column->addWidget(labelEditor(true));
    column->addWidget(labelEditor(false));
    // Style is committed on Return always, and on focus-out only when the trimmed text differs
    // from the stored value.
    m_styleField = new QLineEdit(m_style, w);
    m_styleField->setObjectName(QStringLiteral("styleField"));
    m_styleField->setPlaceholderText(QStringLiteral("Estilo (ex.: Worship, Rock, Blues)"));
    connect(m_styleField, &QLineEdit::textEdited, this, [this](const QString& t) { m_style = t; });
    connect(m_styleField, &QLineEdit::returnPressed, this, guarded(kArea, [this] { commitStyle(true); }));
    m_styleField->installEventFilter(this);
    column->addWidget(m_styleField);
    m_notesField = new QPlainTextEdit(w);
    m_notesField->setObjectName(QStringLiteral("notesField"));
    m_notesField->setPlainText(m_notes);
    m_notesField->setPlaceholderText(QStringLiteral("Notas (ex.: fica ótimo com a Strat no captador do meio)"));
    // The notes field is 2 to 5 lines tall; the extra 18 leaves room for the padding and border.
    const int line = m_notesField->fontMetrics().lineSpacing();
    m_notesField->setMinimumHeight(2 * line + 18);
    m_notesField->setMaximumHeight(5 * line + 18);
    // The text is set before this connection, so building the field does not write m_notes.
    connect(m_notesField, &QPlainTextEdit::textChanged, this, [this] {
        if (m_notesField) m_notes = m_notesField->toPlainText();
    });
    m_notesField->installEventFilter(this);
    column->addWidget(m_notesField);
    return w;
}

bool ToneItemDetail::eventFilter(QObject* watched, QEvent* event)
{
    // Commits happen only when a watched field loses focus outside a rebuild.
    if (event->type() == QEvent::FocusOut && !m_restoring) {
        runGuarded(kArea, [&] {
            if (watched == m_styleField) commitStyle(false);
            if (watched == m_notesField) commitNotes();
        });
    }
    // The event is never consumed; the base class still handles it.
    return QWidget::eventFilter(watched, event);
}

void ToneItemDetail::commitStyle(bool always)
{
    if (!m_controller || !m_item) return;
    // A missing stored style counts as empty. The comparison uses the trimmed draft, but the draft
    // is sent untrimmed.
    if (!always && m_style.trimmed() == m_item->style.value_or(QString())) return;
    m_controller->setStyle(m_item->id, m_style);
}

void ToneItemDetail::commitNotes()
{
    if (!m_controller || !m_item) return;
    // Notes have no Return commit; they are saved only on focus-out, and only when the trimmed
    // text differs from the stored value.
    if (m_notes.trimmed() == m_item->notes.value_or(QString())) return;
    m_controller->setNotes(m_item->id, m_notes);
}

QWidget* ToneItemDetail::labelEditor(bool tags)
{
    const ToneLibraryItem& item = *m_item;
    const ToneLibraryAccess* library = m_controller ? m_controller->library() : nullptr;
    const QStringList& carried = tags ? item.tags : item.collections;
    const QStringList all = library ? (tags ? library->allTags() : library->allCollections()) : QStringList();
    auto* w = new QWidget(m_page);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    column->addWidget(toneLabel(tags ? QStringLiteral("Tags") : QStringLiteral("Coleções"), 14, 700, tone_colors::text(), w));
    auto* chips = new QWidget(w);
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // Each carried label becomes a chip whose click removes it from this item.
    for (const QString& label : carried) {
        auto* b = textButton(label + QStringLiteral("  ✕"), tone_colors::text(), chips, true);
        b->setToolTip(QStringLiteral("Tirar"));
        connect(b, &QPushButton::clicked, this, guarded(kArea, [this, tags, label] {
                    if (!m_controller || !m_item) return;
                    if (tags)
                        m_controller->removeTag(m_item->id, label);
                    else
                        m_controller->removeFromCollection(m_item->id, label);
                }));
        flow->addWidget(b);
    }
    // Each suggested label becomes a chip whose click adds it to this item.
    for (const QString& label : ToneItemDetailView::suggestions(all, carried)) {
        auto* b = textButton(QStringLiteral("+ ") + label, tone_colors::neutral(), chips, true);
        connect(b, &QPushButton::clicked, this, guarded(kArea, [this, tags, label] {
                    if (!m_controller || !m_item) return;
                    if (tags)
                        m_controller->addTag(m_item->id, label);
                    else
                        m_controller->addToCollection(m_item->id, label);
                }));
        flow->addWidget(b);
    }
    // The chip row is left out when it holds no chips.
    if (!carried.isEmpty() || flow->count() > 0) column->addWidget(chips);
    auto* line = new QHBoxLayout;
    auto* field = new QLineEdit(tags ? m_newTag : m_newCollection, w);
    field->setObjectName(tags ? QStringLiteral("tagField") : QStringLiteral("collectionField"));
    field->setPlaceholderText(tags ? QStringLiteral("Nova tag (ex.: Solo, Limpo)")
                                   : QStringLiteral("Adicionar a uma coleção (ex.: Show de domingo)"));
    // Each kind keeps its draft in its own member, so a rebuild between keystrokes keeps it.
    connect(field, &QLineEdit::textEdited, this, [this, tags](const QString& t) { (tags ? m_newTag : m_newCollection) = t; });
    connect(field, &QLineEdit::returnPressed, this, guarded(kArea, [this, tags] { addLabel(tags); }));
    auto* plus = iconButton(ToneIcon::compare, tone_colors::accent(), QStringLiteral("Adicionar"), w);
    plus->setIcon(quilloIcon(QuilloIcon::plus, tone_colors::accent(), 22));
    connect(plus, &QPushButton::clicked, this, guarded(kArea, [this, tags] { addLabel(tags); }));
    line->addWidget(field, 1);
    line->addWidget(plus);
    column->addLayout(line);
    (tags ? m_tagField : m_collectionField) = field;
    return w;
}

void ToneItemDetail::addLabel(bool tags)
{
    QString& text = tags ? m_newTag : m_newCollection;
    // Text that is empty or only whitespace is ignored.
    if (!m_controller || !m_item || text.trimmed().isEmpty()) return;
    const QString label = text;  // as typed; the library normalises it
    // The draft and field are cleared before the controller call, so any redraw the change causes
    // shows an empty field.
    text.clear();
    if (QLineEdit* field = tags ? m_tagField : m_collectionField) field->clear();
    if (tags)
        m_controller->addTag(m_item->id, label);
    else
        m_controller->addToCollection(m_item->id, label);
}

QWidget* ToneItemDetail::whereItIs()
{
    const ToneLibraryItem& item = *m_item;
    const ToneLibraryAccess* library = m_controller ? m_controller->library() : nullptr;
    auto* w = new QWidget(m_page);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new ToneSectionTitle(QStringLiteral("ONDE ESTÁ"), nullptr, w));
    // Builds one framed box with a title, the path, a note, and optionally a button that reveals
    // the path in its folder.
    const auto pathBox = [&](const QString& title, const QString& path, const QString& note, bool folder) {
        auto* frame = box(w, QColor(0x2A, 0x31, 0x40), QColor(0x16, 0x1A, 0x22));
        auto* line = new QHBoxLayout(frame);
        line->setContentsMargins(12, 10, 8, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(toneLabel(title, 13, 700, tone_colors::text(), frame));
        texts->addWidget(new PathText(path, frame));
        texts->addWidget(wrappedLabel(note, 12, 400, tone_colors::neutral(), frame));
        line->addLayout(texts, 1);
        if (folder) {
            auto* reveal = iconButton(ToneIcon::folder, tone_colors::neutral(), QStringLiteral("Mostrar na pasta"), frame);
            connect(reveal, &QPushButton::clicked, this, guarded(kArea, [this, path] {
                        if (m_controller) m_controller->reveal(path);
                    }));
            line->addWidget(reveal, 0, Qt::AlignVCenter);
        }
        column->addWidget(frame);
    };
    // The original is offered for reveal only when a path is recorded and a file still exists
    // there.
    const bool sourceThere = !item.sourcePath.isEmpty() && QFileInfo::exists(item.sourcePath);
    pathBox(QStringLiteral("Arquivo original (seu)"), item.sourcePath.isEmpty() ? QStringLiteral("não registrado") : item.sourcePath,
            sourceThere ? QStringLiteral("Nunca é alterado pela QUILLO.")
                        : QStringLiteral("Não está mais neste lugar. A biblioteca usa a cópia abaixo."),
            sourceThere);
    // The library copy can be revealed unless its file is missing, and only when a library is
    // available.
    pathBox(QStringLiteral("Cópia na biblioteca"), library ? library->storedPath(item) : QString(),
            ToneItemDetailView::copyNote(item.fileStatus), item.fileStatus != ToneItemFileStatus::missing && library);
    column->addWidget(new ToneKeyValue(QStringLiteral("Importado em"), ToneUi::date(item.importedAt), w));
    column->addWidget(new ToneKeyValue(QStringLiteral("Tamanho"), ToneUi::size(item.sizeBytes), w));
    // The id is shown shortened by the view.
    column->addWidget(new ToneKeyValue(QStringLiteral("SHA-256"), ToneItemDetailView::shortId(item.id), w));
    return w;
}

QWidget* ToneItemDetail::removeButton()
{
    auto* b = textButton(QStringLiteral("Remover da biblioteca"), tone_colors::red(), m_page);
    b->setIcon(QIcon(toneIconPixmap(ToneIcon::bin, tone_colors::red(), 20)));
    connect(b, &QPushButton::clicked, this, guarded(kArea, [this] {
                if (!m_controller || !m_item) return;
                const QString id = m_item->id;
                // Read before asking, since the item may change while the dialog is open.
                const QuilloConfirmTexts texts{
                    QStringLiteral("Remover \"") + m_item->displayName + QStringLiteral("\"?"),
                    QStringLiteral("Ele sai da biblioteca. A cópia vai para a pasta \"removidos\" (dá para recuperar) e o seu "
                                   "arquivo original não é tocado."),
                    QStringLiteral("Remover"), QStringLiteral("Cancelar"), true};
                // The widget and its controller are checked after m_ask returns, because either
                // may be gone by then.
                QPointer<ToneItemDetail> self(this);
                const bool yes = m_ask(texts);
                if (yes && self && self->m_controller) self->m_controller->remove(id);
            }));
    return b;
}

// Lists every non-empty label text and then every non-empty button text on the current page;
// returns an empty list before a page exists.
QStringList ToneItemDetail::texts() const
{
    QStringList out;
    if (!m_page) return out;
    for (QLabel* l : m_page->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out << l->text();
    for (QPushButton* b : m_page->findChildren<QPushButton*>())
        if (!b->text().isEmpty()) out << b->text();
    return out;
}

// Matches a button's text or its tooltip, so icon-only buttons can be found by their tooltip; the
// first match wins.
QPushButton* ToneItemDetail::buttonNamed(const QString& textOrTooltip) const
{
    if (!m_page) return nullptr;
    for (QPushButton* b : m_page->findChildren<QPushButton*>())
        if (b->text() == textOrTooltip || b->toolTip() == textOrTooltip) return b;
    return nullptr;
}

}  // namespace quillo::app
