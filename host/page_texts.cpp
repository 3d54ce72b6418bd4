/*
 * Extracts the texts a widget tree shows, for tests. collect walks depth-first from the page,
 * taking each widget's own text through ownText before its children in readingOrder; shownOn
 * gathers the text and widget pairs that pageTexts and widgetShowing read. cutTexts separately
 * measures plain wrapped labels for text that does not fit.
 */
#include "page_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace quillo::host {
namespace {

QString ownText(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        // AutoText counts as rich when Qt::mightBeRichText guesses so; rich text goes through a
        // document fragment so tags are stripped.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text().isEmpty() ? button->accessibleName() : button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget)) return field->text();
    if (const auto* box = qobject_cast<const QComboBox*>(&widget)) return box->currentText();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&widget)) return edit->toPlainText();
    if (const auto* edit = qobject_cast<const QTextEdit*>(&widget)) return edit->toPlainText();
    // A widget that paints its own text names it for screen readers.
    return widget.accessibleName();
}

// A drop-down's own line edit repeats its current entry.
bool readsItsChildren(const QWidget& widget)
{
    // Only drop-downs stop the walk: ownText already took their current entry.
    return !qobject_cast<const QComboBox*>(&widget);
}

// Children shown with `page`, in reading order: rows top to bottom (siblings
// whose heights overlap share a row), each row left to right.
std::vector<const QWidget*> readingOrder(const QWidget& parent, const QWidget& page)
{
    // In stacking order, the top last; a child laid over the whole parent (an
    // editor opened over a screen) hides the ones under it.
    std::vector<const QWidget*> children;
    for (const QObject* object : parent.children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        // Dialogs and other windows parented here, and widgets hidden relative to the page, are
        // skipped; widgets merely scrolled out of view still count.
        if (!child || child->isWindow() || !child->isVisibleTo(&page)) continue;
        // Earlier siblings are cleared; later ones, stacked above the covering child, are still
        // added.
        if (child->geometry().contains(parent.rect())) children.clear();
        children.push_back(child);
    }
    // Stable, so children with equal tops keep their stacking order.
    std::stable_sort(children.begin(), children.end(),
                     [](const QWidget* a, const QWidget* b) { return a->geometry().top() < b->geometry().top(); });
    std::vector<const QWidget*> ordered;
    size_t rowStart = 0;
    int rowBottom = 0;
    // Sorts children[rowStart, end) left to right and appends them.
    const auto closeRow = [&](size_t end) {
        std::stable_sort(children.begin() + long(rowStart), children.begin() + long(end),
                         [](const QWidget* a, const QWidget* b) { return a->geometry().left() < b->geometry().left(); });
        ordered.insert(ordered.end(), children.begin() + long(rowStart), children.begin() + long(end));
        rowStart = end;
    };
    for (size_t i = 0; i < children.size(); ++i) {
        const QRect r = children[i]->geometry();
        // A child starting at or below the row's lowest bottom opens a new row. Tops 0, 10, 40
        // with heights 30, 26, 20: the second (10 < 30) joins and the row's bottom becomes 36; the
        // third (40 >= 36) opens a new row.
        if (i > rowStart && r.top() >= rowBottom) closeRow(i);
        // bottom() is top + height - 1, so the stored bottom is exclusive.
        rowBottom = i == rowStart ? r.bottom() + 1 : std::max(rowBottom, r.bottom() + 1);
    }
    // The last row is never closed by the loop.
    closeRow(children.size());
    return ordered;
}

using Shown = std::vector<std::pair<QString, const QWidget*>>;

void collect(const QWidget& widget, const QWidget& page, Shown& out)
{
    // Whitespace-only texts are left out; a widget's own text precedes its children's.
    const QString text = ownText(widget).trimmed();
    if (!text.isEmpty()) out.emplace_back(text, &widget);
    if (!readsItsChildren(widget)) return;
    for (const QWidget* child : readingOrder(widget, page)) collect(*child, page, out);
}

Shown shownOn(const QWidget& page)
{
    Shown shown;
    collect(page, page, shown);
    return shown;
}

}  // namespace

QStringList pageTexts(const QWidget& page)
{
    QStringList texts;
    for (const auto& [text, widget] : shownOn(page)) texts.append(text);
    return texts;
}

const QWidget* widgetShowing(const QWidget& page, const QString& text)
{
    // Exact match on the trimmed text; the first in reading order wins.
    for (const auto& [shown, widget] : shownOn(page))
        if (shown == text) return widget;
    return nullptr;
}

QStringList cutTexts(const QWidget& page)
{
    QStringList cut;
    for (const QLabel* label : page.findChildren<const QLabel*>()) {
        // Only labels that show, wrap and have text are measured.
        if (!label->isVisibleTo(&page) || !label->wordWrap() || label->text().isEmpty()) continue;
        if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            continue;  // laid out as a document, not measurable line by line here
        const QRect box = label->contentsRect();
        // Height needed when wrapped to the contents width with unbounded height; three lines of
        // 16 px need 48 px, so a 40 px box lists the text as cut.
        const QRect needs = label->fontMetrics().boundingRect(QRect(0, 0, box.width(), INT_MAX), Qt::TextWordWrap,
                                                              label->text());
        if (needs.height() > box.height()) cut << label->text();
    }
    return cut;
}

}  // namespace quillo::host
