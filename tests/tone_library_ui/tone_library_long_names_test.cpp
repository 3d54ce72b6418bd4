// The library page with a real collection's long names: an import preview of
// thirty models whose names share their first 30 characters, each with a
// finding of two lines (every label as high as its text needs, none over
// another, and the names read apart); the list and the detail cut long names
// in the middle; and the detail keeps each item's scroll position while the
// page lives, though each selection brings a new panel.
#include "qt/screen_grab.h"
#include "qt/wait_until.h"
#include "tone_ui_fakes.h"

#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/presentation/panels/tone_import_panel.h"
#include "features/tone_library/presentation/panels/tone_item_detail.h"
#include "features/tone_library/presentation/tone_library_rows.h"
#include "features/tone_library/presentation/tone_library_view.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace quillo::app;
using namespace quillo::app::test;
using quillo::test::waitUntil;

namespace {

// longName(n) appends a 32-character tail to these 30 shared characters, so every name is 62
// characters long and differs from the others only in its last two digits.
const QString kShared = QStringLiteral("George B Ceriatone King Kong C");  // 30 characters every name starts with

// The id abItem gives "id<n>".
QString idOf(int n)
{
    // Only the id of the item abItem builds is kept, so the tests select exactly the ids SetUp
    // gave the two library items.
    return abItem(QStringLiteral("id%1").arg(n), ToneFileKind::nam, QString()).id;
}

QString longName(int n)
{
    // The number is zero-padded to two digits (1 gives "Cap 01", 30 gives "Cap 30"). Cutting at
    // the end would make all thirty names look the same; only a cut in the middle keeps them
    // distinct.
    return kShared + QStringLiteral("hannel 1 Clean Boost SM57 Cap %1").arg(n, 2, 10, QLatin1Char('0'));
}

ToneImportCandidate longCandidate(int n)
{
    // The single limitation finding carries a message long enough to wrap the row's second label
    // to exactly two lines at 1280 pixels, which the first test asserts.
    ToneImportCandidate c;
    c.sourcePath = QStringLiteral("/home/ana/Downloads/captures/") + longName(n) + QStringLiteral(".nam");
    c.analysis.kind = ToneFileKind::nam;
    c.analysis.fileName = longName(n) + QStringLiteral(".nam");
    c.analysis.verification = ToneVerificationLevel::engine;
    ToneFinding finding;
    finding.code = QStringLiteral("nam.rate");
    finding.severity = ToneFindingSeverity::limitation;
    finding.message = QStringLiteral("Capturado a 44,1 kHz: a QUILLO converte para 48 kHz ao tocar, o que muda muito pouco o "
                                     "som mas gasta um pouco mais de processamento em cada bloco de áudio do motor.");
    c.analysis.findings = {finding};
    return c;
}

// SetUp fills the shared FakeLibrary with two long-named items and opens the controller. view()
// binds to that controller, so it is only valid after SetUp. The tests add preview results to the
// same library before importing.
class LongNames : public ::testing::Test {
protected:
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::unique_ptr<ToneLibraryController> controller;

    void SetUp() override
    {
        // A fixed font makes text widths, line wrapping and cuts the same on every machine.
        quillo::test::useBundledFont();
        for (int n : {1, 2}) library->itemsNow.push_back(abItem(QStringLiteral("id%1").arg(n), ToneFileKind::nam, longName(n)));
        controller = std::make_unique<ToneLibraryController>(fakeLibraryInputs(library));
        // settle waits for the open call to finish. A failed ASSERT here stops each test before
        // any view is built.
        ASSERT_TRUE(settle(controller->open()));
    }

    std::unique_ptr<ToneLibraryView> view(QSize size)
    {
        auto v = std::make_unique<ToneLibraryView>(*controller, [] {});
        v->resize(size);
        v->show();
        // Pending layout and show events run here, so widget sizes are final before anything is
        // measured.
        drainEvents();
        return v;
    }
};

// The widgets of class T under `w` (some have no meta-object of their own).
template <typename T>
std::vector<T*> allOf(const QWidget& w)
{
    std::vector<T*> out;
    // dynamic_cast matches by C++ type, including subclasses. This also finds widgets that
    // findChildren<T*> cannot match.
    for (QWidget* child : w.findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(child)) out.push_back(t);
    return out;
}

// Every label in `row` is as high as its text needs at its width, and none covers another.
void expectLabelsFit(QWidget* row, int index)
{
    std::vector<std::pair<QRect, QString>> boxes;
    for (QLabel* label : row->findChildren<QLabel*>()) {
        // Hidden or empty labels take no room and are skipped.
        if (!label->isVisibleTo(row) || label->text().isEmpty()) continue;
        // A wrapping label reports the height it needs at its current width. Other labels fall
        // back to the height of their size hint.
        const int needs = label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needs) << "row " << index << ": \"" << label->text().toStdString() << "\" is cut";
        // The box is mapped into the row's coordinates, so labels in nested layouts are compared
        // in one frame.
        const QRect box(label->mapTo(row, QPoint(0, 0)), label->size());
        EXPECT_TRUE(row->rect().contains(box)) << "row " << index << ": \"" << label->text().toStdString() << "\" runs out";
        // Each label is tested only against the labels already collected, so every pair is checked
        // once.
        for (const auto& [other, text] : boxes)
            EXPECT_FALSE(box.intersects(other))
                << "row " << index << ": \"" << label->text().toStdString() << "\" over \"" << text.toStdString() << "\"";
        boxes.emplace_back(box, label->text());
    }
}

TEST_F(LongNames, ThirtyLongNamedModelsEachWithATwoLineFindingFitTheirRowsAndReadApart)
{
    for (int n = 1; n <= 30; ++n) library->previewResult.push_back(longCandidate(n));
    auto v = view(QSize(1280, 800));
    // The fake answers the preview with previewResult. Rows appear asynchronously, so the wait
    // that follows allows up to 10 seconds.
    ASSERT_TRUE(settle(controller->startImport({QStringLiteral("/home/ana/Downloads/captures")})));
    ASSERT_TRUE(waitUntil([&] { return !v->findChildren<ToneImportRow*>().isEmpty(); }, 10000));
    ASSERT_NE(v->importPanel(), nullptr);
    ASSERT_EQ(allOf<ToneLazyList>(*v->importPanel()).size(), 1u);
    ToneLazyList* list = allOf<ToneLazyList>(*v->importPanel()).front();
    drainEvents();

    // Down the whole list: each row measured at its width, its labels whole.
    std::set<int> checked;
    QScrollBar* bar = list->verticalScrollBar();
    // Each step moves half a viewport, so consecutive positions overlap and no row is skipped. The
    // value is clamped to the maximum, and the loop ends after the step that reaches it.
    for (int top = 0;; top += list->viewport()->height() / 2) {
        bar->setValue(std::min(top, bar->maximum()));
        drainEvents();
        std::vector<QRect> rows;
        // alive() returns only the rows the lazy list has built at this position, keyed by index.
        // checked gathers the indices across all steps, so reaching 30 proves every row was seen.
        for (const auto& [i, row] : list->alive()) {
            auto* r = static_cast<ToneImportRow*>(row);
            // This is an ASSERT, so the test stops at the first row whose finding does not wrap to
            // two lines.
            ASSERT_EQ(r->secondLabel()->shownLines(r->secondLabel()->contentsRect().width()).size(), 2) << "row " << i;
            // The first shown line holds U+2026, the ellipsis, which proves the name was cut.
            EXPECT_TRUE(r->nameLabel()->shownLines(r->nameLabel()->width()).front().contains(QChar(0x2026)));
            expectLabelsFit(r, i);
            // Rows built at the same time must not overlap one another.
            for (const QRect& other : rows) EXPECT_FALSE(r->geometry().intersects(other)) << "row " << i;
            rows.push_back(r->geometry());
            checked.insert(i);
        }
        if (bar->value() >= bar->maximum()) break;
    }
    EXPECT_EQ(checked.size(), 30u);

    // Two names that share their first 30 characters read apart, and the whole name is the tool tip.
    bar->setValue(0);
    drainEvents();
    auto* first = static_cast<ToneImportRow*>(list->row(0));
    auto* second = static_cast<ToneImportRow*>(list->row(1));
    ASSERT_TRUE(first && second);
    const QString a = first->nameLabel()->shownLines(first->nameLabel()->width()).front();
    const QString b = second->nameLabel()->shownLines(second->nameLabel()->width()).front();
    EXPECT_NE(a, b);
    // A cut in the middle keeps both ends of the name: the shared start and the "01.nam" ending
    // that tells the rows apart.
    EXPECT_TRUE(a.startsWith(QStringLiteral("George B"))) << a.toStdString();
    EXPECT_TRUE(a.endsWith(QStringLiteral("01.nam"))) << a.toStdString();
    EXPECT_EQ(first->nameLabel()->toolTip(), longName(1) + QStringLiteral(".nam"));
    // grabPng returns the encoded screenshot. A non-empty result means the page rendered at that
    // size.
    EXPECT_FALSE(quillo::test::grabPng(*v, QStringLiteral("import_preview_long"), QSize(1280, 800)).isEmpty());
}

TEST_F(LongNames, TheListAndTheDetailCutLongNamesInTheMiddle)
{
    auto v = view(QSize(1180, 720));  // the narrowest list beside the sidebar
    // Selecting the second item fills the detail pane that the second half of this test reads.
    controller->select(idOf(2));
    drainEvents();
    std::map<QString, QString> shown;
    for (ToneLibraryRow* row : allOf<ToneLibraryRow>(*v)) {
        auto* name = static_cast<ElidedLabel*>(row->nameLabel());
        const QString line = name->shownLines(name->contentsRect().width()).front();
        EXPECT_TRUE(line.contains(QChar(0x2026))) << line.toStdString();
        // Keying the map by full text means a size of 2 proves both library rows were measured.
        shown[name->text()] = line;
        EXPECT_EQ(name->toolTip(), name->text());
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[longName(1)], shown[longName(2)]);
    EXPECT_TRUE(shown[longName(2)].endsWith(QStringLiteral("Cap 02"))) << shown[longName(2)].toStdString();

    ToneItemDetail* detail = v->paneDetail();
    ASSERT_NE(detail, nullptr);
    auto* name = detail->findChild<ElidedLabel*>(QStringLiteral("detailName"));
    ASSERT_NE(name, nullptr);
    const QString line = name->shownLines(name->contentsRect().width()).front();
    EXPECT_TRUE(line.contains(QChar(0x2026)) && line.endsWith(QStringLiteral("Cap 02"))) << line.toStdString();
    EXPECT_EQ(name->toolTip(), longName(2));
    EXPECT_FALSE(quillo::test::grabPng(*v, QStringLiteral("library_long_names"), QSize(1180, 720)).isEmpty());
}

TEST_F(LongNames, TheDetailKeepsEachItemsScrollPositionWhileThePageLives)
{
    auto v = view(QSize(1280, 480));
    // The scroll bar is looked up again on every call because each selection builds a new detail
    // panel; a pointer kept from before would belong to the old panel.
    const auto bar = [&] { return v->paneDetail()->scrollArea()->verticalScrollBar(); };
    controller->select(idOf(1));
    drainEvents();
    ToneItemDetail* firstPanel = v->paneDetail();
    ASSERT_NE(firstPanel, nullptr);
    // Waiting until the maximum exceeds 200 ensures setValue(200) is not clamped.
    ASSERT_TRUE(waitUntil([&] { return bar()->maximum() > 200; }, 10000));
    bar()->setValue(200);
    drainEvents();

    controller->select(idOf(2));
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return v->paneDetail() && v->paneDetail()->item()->id == idOf(2); }, 10000));
    EXPECT_EQ(bar()->value(), 0);  // a new item starts at its top
    ASSERT_TRUE(waitUntil([&] { return bar()->maximum() > 100; }, 10000));
    bar()->setValue(100);
    drainEvents();

    // Returning to each item must restore its own position (200 for id1, 100 for id2). The view
    // therefore keeps these positions per item id across panels.
    controller->select(idOf(1));
    ASSERT_TRUE(waitUntil([&] { return v->paneDetail() && v->paneDetail()->item()->id == idOf(1); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return bar()->value() == 200; }, 10000)) << bar()->value();
    controller->select(idOf(2));
    EXPECT_TRUE(waitUntil([&] { return v->paneDetail()->item()->id == idOf(2) && bar()->value() == 100; }, 10000))
        << bar()->value();
}

}  // namespace
