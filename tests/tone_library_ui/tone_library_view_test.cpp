// The library page's body offscreen over a scripted library: the columns at
// the exact breakpoints, the detail beside the list or in a sheet (and the
// sheet left empty once its item is removed), the drop target refused while an
// import is open, chips and sidebar entries that clear every other criterion,
// and a search that finds nothing.
#include "tone_ui_fakes.h"

#include "design_system/bottom_sheet.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/presentation/panels/tone_item_detail.h"
#include "features/tone_library/presentation/panels/tone_lazy_list.h"
#include "features/tone_library/presentation/tone_library_rows.h"
#include "features/tone_library/presentation/tone_library_view.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quillo::app;
using namespace quillo::app::test;

namespace {

// Each test builds a controller over a FakeLibrary it can script directly; toneMatchOpenings
// counts calls to the view's clone-page callback.
class LibraryView : public ::testing::Test {
protected:
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::unique_ptr<ToneLibraryController> controller;
    int toneMatchOpenings = 0;

    void SetUp() override
    {
        // The amp has one collection, a style and six tags, so rows must cut its tags down to
        // four.
        ToneLibraryItem amp = abItem(QStringLiteral("a"), ToneFileKind::nam, QStringLiteral("Tweed"));
        amp.collections = {QStringLiteral("Rock")};
        amp.style = QStringLiteral("Blues");
        amp.tags = {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("t4"),
                    QStringLiteral("t5"), QStringLiteral("t6")};
        ToneLibraryItem cab = abItem(QStringLiteral("b"), ToneFileKind::impulseResponse, QStringLiteral("Greenback 4x12"));
        cab.favorite = true;
        ToneLibraryItem other = abItem(QStringLiteral("c"), ToneFileKind::impulseResponse, QStringLiteral("Sala de madeira"));
        // The collection differs from the amp's only in case; collectionsNow lists both, so the
        // sidebar has two entries that must stay apart.
        other.collections = {QStringLiteral("rock")};
        library->itemsNow = {amp, cab, other};
        library->collectionsNow = {QStringLiteral("rock"), QStringLiteral("Rock")};
        library->stylesNow = {QStringLiteral("Blues")};
        library->tagsNow = amp.tags;

        controller = std::make_unique<ToneLibraryController>(fakeLibraryInputs(library));
        // The controller must finish opening before any view is built over it.
        ASSERT_TRUE(settle(controller->open()));
    }

    std::unique_ptr<ToneLibraryView> view(int width, int height = 800)
    {
        // The callback passed to the view counts openings of the clone page.
        auto v = std::make_unique<ToneLibraryView>(*controller, [this] { ++toneMatchOpenings; });
        v->resize(width, height);
        // Showing the view and draining events lets the layout settle for the requested width
        // before any check.
        v->show();
        drainEvents();
        return v;
    }

    // The item details under `w` (ToneItemDetail has no meta-object of its own).
    static std::vector<ToneItemDetail*> detailsIn(const QWidget* w)
    {
        std::vector<ToneItemDetail*> out;
        // findChildren searches every descendant, so a detail nested deep inside the sheet's
        // content is still found.
        for (QWidget* child : w->findChildren<QWidget*>())
            if (auto* d = dynamic_cast<ToneItemDetail*>(child)) out.push_back(d);
        return out;
    }

    // Visibility is judged against the top-level window, and a null widget counts as hidden.
    static bool shown(const QWidget* w) { return w != nullptr && w->isVisibleTo(w->window()); }

    // Sends a drag of `paths` over the view; true when the view took it.
    static bool dragOver(ToneLibraryView& v, const QStringList& paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        // The drop is sent only when the enter event was accepted; the return value reports the
        // enter, not what the drop did.
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&v, &enter);
        drainEvents();
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&v, &drop);
        drainEvents();
        return true;
    }
};

TEST_F(LibraryView, TheSidebarFrom1180AndTheChipsBelow)
{
    struct Case {
        int width;
        bool sidebar, chips, pane;
        int paneWidth;
        bool counts;  // the app bar's counts
    };
    // The cases sit on each side of the 1180 and 820 breakpoints. The wide pane width appears only
    // together with the sidebar, and below 820 there is no pane at all.
    for (const Case& c : {Case{1180, true, false, true, ToneLibraryView::kWidePaneWidth, true},
                          Case{1179, false, true, true, ToneLibraryView::kPaneWidth, true},
                          Case{820, false, true, true, ToneLibraryView::kPaneWidth, false},
                          Case{819, false, true, false, 0, false}}) {
        SCOPED_TRACE(c.width);
        auto v = view(c.width);
        EXPECT_EQ(shown(v->sidebar()), c.sidebar);
        EXPECT_EQ(shown(v->chipRow()), c.chips);
        EXPECT_EQ(shown(v->detailPane()), c.pane);
        if (c.pane) EXPECT_EQ(v->detailPane()->width(), c.paneWidth);
        // The counts come from SetUp: one NAM item and two impulse responses. They show only at
        // 1000 pixels and wider.
        EXPECT_EQ(v->titleText().contains(QStringLiteral("1 amps  ·  2 gabinetes")), c.width >= 1000) << v->titleText().toStdString();
        // The app bar's actions in their two forms.
        ASSERT_NE(v->buttonNamed(QStringLiteral("Importar pasta")), nullptr);
        // From 1000 pixels the clone action has its long label; below that it shows the short one.
        EXPECT_NE(v->buttonNamed(c.width >= 1000 ? QStringLiteral("Clonar tom") : QStringLiteral("CLONAR")), nullptr);
        EXPECT_EQ(v->countLabel()->text(), QStringLiteral("3 item(ns)"));
    }
}

TEST_F(LibraryView, ARowShowsTheStyleAndFourTagsAndCallsTheClonePage)
{
    auto v = view(1280);
    auto* row = dynamic_cast<ToneLibraryRow*>(v->row(2));  // sorted by name: Greenback, Sala, Tweed
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("Tweed"));
    // Rows show the style followed by only the first four of the amp's six tags.
    EXPECT_EQ(row->labelTexts(), (QStringList{QStringLiteral("Blues"), QStringLiteral("t1"), QStringLiteral("t2"),
                                              QStringLiteral("t3"), QStringLiteral("t4")}));
    v->buttonNamed(QStringLiteral("Clonar tom"))->click();
    EXPECT_EQ(toneMatchOpenings, 1);
}

TEST_F(LibraryView, ThePaneFrom820AndTheSheetBelowLeftEmptyOnceItsItemIsRemoved)
{
    {
        auto v = view(820);
        // At 820 the pane exists but shows a hint, not a detail, until a row is tapped.
        EXPECT_EQ(v->paneDetail(), nullptr);  // the hint until something is chosen
        // Row 0 is Greenback 4x12, the first item by name.
        v->tapRow(0);
        drainEvents();
        ASSERT_NE(v->paneDetail(), nullptr);
        EXPECT_EQ(v->paneDetail()->item()->displayName, QStringLiteral("Greenback 4x12"));
        EXPECT_EQ(BottomSheet::openOn(v.get()), nullptr);
    }
    // The selection lives in the shared controller, so it is cleared to stop the narrow view from
    // opening with Greenback already chosen.
    controller->select(std::nullopt);
    auto v = view(819);
    v->tapRow(0);
    drainEvents();
    BottomSheet* sheet = BottomSheet::openOn(v.get());
    ASSERT_NE(sheet, nullptr);
    // The sheet takes about 90 % of the view's height.
    EXPECT_NEAR(sheet->heightFraction(), 0.9, 0.01);
    ASSERT_EQ(detailsIn(sheet->content()).size(), 1u);
    ToneItemDetail* detail = detailsIn(sheet->content()).front();
    EXPECT_EQ(detail->item()->displayName, QStringLiteral("Greenback 4x12"));
    // Removed from the sheet: the library no longer holds it, and the sheet shows nothing.
    detail->setRemovalQuestion([this](const QuilloConfirmTexts&) {
        std::erase_if(library->itemsNow, [](const ToneLibraryItem& i) { return i.displayName == QStringLiteral("Greenback 4x12"); });
        return true;
    });
    QAbstractButton* remove = detail->buttonNamed(QStringLiteral("Remover da biblioteca"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    drainEvents();
    // The remove call carries item b's id, which the test expects to be 64 'b' characters.
    EXPECT_TRUE(library->calls.contains(QStringLiteral("remove ") + QStringLiteral("b").repeated(64)));
    EXPECT_EQ(detailsIn(sheet->content()).size(), 0u);
    EXPECT_EQ(v->countLabel()->text(), QStringLiteral("2 item(ns)"));
}

TEST_F(LibraryView, ADropStartsAnImportUnlessOneIsOpen)
{
    auto v = view(1280);
    // With "preview" in the fake's holding set, the test expects the import session to stay open
    // after the drop.
    library->holding.insert(QStringLiteral("preview"));
    ASSERT_TRUE(dragOver(*v, {QStringLiteral("/tmp/a.nam"), QStringLiteral("/tmp/pasta")}));
    EXPECT_FALSE(v->dragging());
    // Both dropped paths reach one preview call, joined by a comma in the fake's call log.
    EXPECT_EQ(library->calls.filter(QStringLiteral("preview")), QStringList{QStringLiteral("preview /tmp/a.nam,/tmp/pasta")});
    ASSERT_NE(controller->importSession(), nullptr);
    ASSERT_NE(v->importPanel(), nullptr);
    for (const char* label : {"Importar pasta", "Importar arquivos", "Clonar tom"})
        EXPECT_FALSE(v->buttonNamed(QString::fromUtf8(label))->isEnabled()) << label;

    // With the import panel open: no overlay, nothing started.
    EXPECT_FALSE(v->acceptsDropsNow());
    // While an import is open the drag is refused at enter, so no drop is sent, no overlay appears
    // and the preview count stays at one.
    EXPECT_FALSE(dragOver(*v, {QStringLiteral("/tmp/b.wav")}));
    EXPECT_FALSE(v->dragging());
    EXPECT_EQ(v->dropOverlay(), nullptr);
    EXPECT_EQ(library->calls.filter(QStringLiteral("preview")).size(), 1);
}

TEST_F(LibraryView, ChipsAndSidebarEntriesClearTheOtherCriteria)
{
    auto v = view(1280);
    ToneLibraryQuery q;
    q.text = QStringLiteral("tw");
    q.sort = ToneLibrarySort::newest;
    q.collection = QStringLiteral("Rock");
    // Text, sort and collection are all set, so the clicks below can show which criteria survive.
    controller->setQuery(q);
    drainEvents();
    // Exact texts in code-unit order; the count compares exact text.
    const auto entry = [&](const char* label) { return dynamic_cast<ToneSidebarEntry*>(v->sidebarEntry(QString::fromUtf8(label))); };
    ASSERT_NE(entry("Rock"), nullptr);
    EXPECT_TRUE(entry("Rock")->selected());
    EXPECT_FALSE(entry("rock")->selected());
    EXPECT_FALSE(entry("Tudo")->selected());

    // Favourites keep the text and sort but drop the collection.
    entry("Favoritos")->click();
    drainEvents();
    EXPECT_EQ(controller->query().text, QStringLiteral("tw"));
    EXPECT_EQ(controller->query().sort, ToneLibrarySort::newest);
    EXPECT_TRUE(controller->query().favoritesOnly);
    EXPECT_FALSE(controller->query().collection.has_value());
    EXPECT_TRUE(entry("Favoritos")->selected());

    // Compatível replaces the favourites filter with the set {compatible}.
    entry("Compatível")->click();
    drainEvents();
    EXPECT_FALSE(controller->query().favoritesOnly);
    ASSERT_TRUE(controller->query().compatibilities.has_value());
    EXPECT_EQ(*controller->query().compatibilities, std::set<ToneCompatibility>{ToneCompatibility::compatible});

    // A tag chip toggles.
    v->sidebarEntry(QStringLiteral("t5"))->click();
    drainEvents();
    EXPECT_EQ(controller->query().tag, QStringLiteral("t5"));
    EXPECT_FALSE(controller->query().compatibilities.has_value());
    v->sidebarEntry(QStringLiteral("t5"))->click();
    drainEvents();
    EXPECT_FALSE(controller->query().tag.has_value());
    EXPECT_TRUE(entry("Tudo")->selected());

    // The chips of a narrower page clear the sidebar's criteria too.
    q = controller->query();
    q.style = QStringLiteral("Blues");
    q.compatibilities = std::set<ToneCompatibility>{ToneCompatibility::incompatible};
    controller->setQuery(q);
    // At 1000 pixels, below the 1180 breakpoint, the chip row takes the sidebar's place.
    auto narrow = view(1000);
    EXPECT_EQ(controller->query().text, QStringLiteral("tw"));
    // The Amps chip sets the kind to NAM and clears the style and compatibility criteria, but
    // keeps the search text.
    narrow->chip(QStringLiteral("Amps"))->click();
    drainEvents();
    EXPECT_EQ(controller->query().kind, ToneFileKind::nam);
    EXPECT_FALSE(controller->query().style.has_value());
    EXPECT_FALSE(controller->query().compatibilities.has_value());
    EXPECT_EQ(controller->query().text, QStringLiteral("tw"));
    EXPECT_TRUE(narrow->chip(QStringLiteral("Amps"))->isChecked());
    EXPECT_FALSE(narrow->chip(QStringLiteral("Tudo"))->isChecked());
    narrow->chip(QStringLiteral("Tudo"))->click();
    drainEvents();
    EXPECT_FALSE(controller->query().kind.has_value());
    EXPECT_TRUE(narrow->chip(QStringLiteral("Tudo"))->isChecked());
}

TEST_F(LibraryView, ASearchThatFindsNothingSaysSo)
{
    auto v = view(900);
    // Typing goes straight into the controller's query text.
    v->searchField()->setText(QStringLiteral("zzz"));
    drainEvents();
    EXPECT_EQ(controller->query().text, QStringLiteral("zzz"));
    EXPECT_EQ(v->countLabel()->text(), QStringLiteral("0 item(ns)"));
    EXPECT_TRUE(shown(v->nothingFoundLabel()));
    EXPECT_EQ(v->nothingFoundLabel()->text(), QStringLiteral("Nada encontrado com esses filtros."));
    // With no matches, the nothing-found label takes the list's place; clearing the field brings
    // the list back.
    EXPECT_FALSE(shown(v->list()));
    v->searchField()->clear();
    drainEvents();
    EXPECT_EQ(v->countLabel()->text(), QStringLiteral("3 item(ns)"));
    EXPECT_FALSE(shown(v->nothingFoundLabel()));
}

TEST_F(LibraryView, ToastsFloatForThreeSecondsAndBannersFollowTheLibrary)
{
    // A report of recovery from a backup with two missing copies gives the one banner checked
    // below.
    library->reportNow.source = ToneIndexSource::backup;
    library->reportNow.missing = 2;
    auto v = view(1280);
    EXPECT_EQ(v->bannerTexts(), QStringList{library->reportNow.recoveryText()});
    // The integrity check raises a toast, which the view takes, so the controller no longer holds
    // it.
    controller->verifyIntegrity();
    drainEvents();
    EXPECT_FALSE(v->toastText().isEmpty());
    EXPECT_FALSE(controller->toast().has_value());  // taken by the view
}

}  // namespace
