// The snack bar, the bottom sheet, the dialogs, the bundled font and the icons.
#include "design_system/bottom_sheet.h"
#include "design_system/quillo_dialogs.h"
#include "design_system/quillo_fonts.h"
#include "design_system/quillo_icons.h"
#include "design_system/snack_bar.h"
#include "shared/asset_bundle.h"
#include "qt/screen_grab.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace quillo::app;

namespace {

// A window-sized host for overlays.
std::unique_ptr<QWidget> host(QSize size = {1280, 720})
{
    // Shown, so that overlays placed on it have real visible geometry. The caller owns the host.
    auto h = std::make_unique<QWidget>();
    h->resize(size);
    h->show();
    return h;
}

// Content of a known height.
QWidget* block(int height)
{
    // Returned without a parent; the bottom sheet it is passed to receives it.
    auto* w = new QWidget;
    w->setMinimumHeight(height);
    return w;
}

TEST(SnackBar, ShowsFourSecondsByDefaultAndANewMessageReplacesTheOld)
{
    auto window = host();
    // One shared bar serves every test, so each test ends with `setHost(nullptr)` to leave no host
    // behind.
    SnackBar& bar = SnackBar::shared();
    bar.setHost(window.get());
    bar.show(QStringLiteral("Preset salvo"));
    EXPECT_EQ(bar.current(), QStringLiteral("Preset salvo"));
    // With no duration given, a message lasts 4000 ms.
    EXPECT_EQ(bar.currentDurationMs(), 4000);
    ASSERT_NE(bar.label(), nullptr);
    EXPECT_TRUE(bar.label()->isVisible());

    // A new message replaces the current one at once, text and duration alike.
    bar.show(QStringLiteral("NOISEGATE ligado"), 1500);
    EXPECT_EQ(bar.current(), QStringLiteral("NOISEGATE ligado"));
    EXPECT_EQ(bar.currentDurationMs(), 1500);
    EXPECT_EQ(bar.label()->text(), QStringLiteral("NOISEGATE ligado"));

    bar.show(QStringLiteral("curta"), 20);
    // A 20 ms message expires by itself well within the 2 s wait, and the label is hidden.
    QTRY_VERIFY_WITH_TIMEOUT(bar.current().isEmpty(), 2000);
    EXPECT_FALSE(bar.label()->isVisible());
    bar.setHost(nullptr);
}

// A notice that offers a step: its action button runs it and takes the notice
// away; its close button only takes it away.
TEST(SnackBar, AnActionAndACloseButton)
{
    auto window = host();
    SnackBar& bar = SnackBar::shared();
    bar.setHost(window.get());
    int ran = 0;
    bar.show(QStringLiteral("Som da QUILLO recebido. Toque em VER para importar (o som de agora não muda)."), 60'000,
             SnackAction{QStringLiteral("VER"), [&] { ++ran; }}, true);
    EXPECT_EQ(bar.currentAction(), QStringLiteral("VER"));
    EXPECT_TRUE(bar.currentHasCloseButton());
    QPushButton* action = nullptr;
    // The bar places its buttons among the host's children; the visible button labelled "VER" is
    // the action button.
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("VER") && b->isVisible()) action = b;
    ASSERT_NE(action, nullptr);
    quillo::test::grabPng(*window, QStringLiteral("snack_bar_action"), window->size());
    // Clicking runs the action once and clears the notice.
    action->click();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(bar.current().isEmpty());

    bar.show(QStringLiteral("Outra"), 60'000, SnackAction{QStringLiteral("VER"), [&] { ++ran; }}, true);
    QToolButton* close = nullptr;
    // The only visible tool button on the host is the bar's close button.
    for (QToolButton* b : window->findChildren<QToolButton*>())
        if (b->isVisible()) close = b;
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(bar.current().isEmpty());
    EXPECT_EQ(ran, 1);
    // With no notice showing there is no action to trigger, so `triggerAction` returns false.
    EXPECT_FALSE(bar.triggerAction());

    // A plain message shows neither button.
    bar.show(QStringLiteral("Preset salvo"));
    EXPECT_TRUE(bar.currentAction().isEmpty());
    // The same button widgets are reused and hidden for a message without an action or close
    // button.
    EXPECT_FALSE(action->isVisible());
    EXPECT_FALSE(close->isVisible());
    bar.setHost(nullptr);
}

// Start-up says things (a damaged preset vault) before the window exists.
TEST(SnackBar, AMessageGivenBeforeThereIsAWindowIsShownWhenOneArrives)
{
    SnackBar& bar = SnackBar::shared();
    // With no host the message is kept and shown once a host arrives.
    bar.setHost(nullptr);
    bar.show(QStringLiteral("Cofre ilegível"));
    auto window = host();
    bar.setHost(window.get());
    ASSERT_NE(bar.label(), nullptr);
    EXPECT_TRUE(bar.label()->isVisible());
    EXPECT_EQ(bar.label()->text(), QStringLiteral("Cofre ilegível"));
    bar.setHost(nullptr);

    // Once dismissed, it is not shown later.
    bar.show(QStringLiteral("Antigo"));
    // A message dismissed while there is no host is dropped, so the later host shows nothing.
    bar.dismiss();
    bar.setHost(window.get());
    EXPECT_TRUE(bar.current().isEmpty());
    bar.setHost(nullptr);
}

TEST(BottomSheet, OpensAtItsFractionAndClosesOnATapOutsideOrEscape)
{
    auto window = host();
    BottomSheetOptions options;
    options.initialFraction = 0.6;
    options.minFraction = 0.35;
    options.maxFraction = 0.9;
    // In a 720 px window a 0.6 fraction gives a panel about 432 px tall with its top near y 288.
    BottomSheet* sheet = BottomSheet::open(window.get(), block(100), options);
    QSignalSpy closed(sheet, &BottomSheet::closed);
    EXPECT_NEAR(sheet->heightFraction(), 0.6, 0.01);
    // `bottom()` is inclusive, so a panel flush with the window ends at height - 1.
    EXPECT_EQ(sheet->panel()->geometry().bottom(), window->height() - 1);
    EXPECT_EQ(BottomSheet::openOn(window.get()), sheet);

    // y 500 lies below the panel's top at about 288, so the click lands on the panel.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(640, 500));  // on the panel: stays
    QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(closed.count(), 0);
    // y 200 lies above the panel, on the scrim, so the sheet closes and is no longer open on the
    // window.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(640, 200));  // on the scrim above the panel
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(BottomSheet::openOn(window.get()), nullptr);

    BottomSheet* second = BottomSheet::open(window.get(), block(100), options);
    QSignalSpy closedSecond(second, &BottomSheet::closed);
    // Escape closes a sheet just as a tap outside does.
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_EQ(closedSecond.count(), 1);
}

TEST(BottomSheet, DraggingTheHandleResizesWithinTheLimitsAndBelowTheSmallestCloses)
{
    auto window = host({800, 1000});
    BottomSheetOptions options;
    options.initialFraction = 0.6;
    options.minFraction = 0.35;
    options.maxFraction = 0.9;
    BottomSheet* sheet = BottomSheet::open(window.get(), block(100), options);
    QSignalSpy closed(sheet, &BottomSheet::closed);
    // The handle is the first item of the panel's layout.
    QWidget* handle = sheet->panel()->layout()->itemAt(0)->widget();

    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(400, 10));
    // The 1000 px window gives 600 px at 0.6; 600 px more would mean 1200 px, or 1.2, which is
    // held at the largest fraction, 0.9.
    QTest::mouseMove(handle, QPoint(400, -590));  // 600 px up: wants 1.2, kept at 0.9
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(400, -590));
    EXPECT_NEAR(sheet->heightFraction(), 0.9, 0.01);

    handle = sheet->panel()->layout()->itemAt(0)->widget();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(400, 10));
    // From 900 px, 400 px down leaves 500 px, which is 0.5.
    QTest::mouseMove(handle, QPoint(400, 410));  // 400 px down: 0.5
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(400, 410));
    EXPECT_NEAR(sheet->heightFraction(), 0.5, 0.01);
    EXPECT_EQ(closed.count(), 0);

    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(400, 10));
    // From 500 px, 290 px down leaves 210 px, or 0.21. That is under the smallest fraction, 0.35,
    // so the sheet closes instead of resizing.
    QTest::mouseMove(handle, QPoint(400, 300));  // down to 0.21, under the smallest 0.35
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_EQ(closed.count(), 1);
}

TEST(BottomSheet, WithoutAFractionItTakesTheContentsHeightUpToTheLargest)
{
    auto window = host({800, 1000});
    BottomSheet* small = BottomSheet::open(window.get(), block(300));
    // Without an initial fraction the panel is the content height plus the handle height, here 300
    // + `kHandleHeight`.
    EXPECT_EQ(small->panel()->height(), 300 + BottomSheet::kHandleHeight);
    small->dismiss();

    BottomSheetOptions options;
    options.maxFraction = 0.5;
    BottomSheet* tall = BottomSheet::open(window.get(), block(2000), options);
    // 2000 px of content in a 1000 px window is capped at 0.5 of the height, 500 px.
    EXPECT_EQ(tall->panel()->height(), 500);
    // Lets the layout settle so the scroll area has its scroll range.
    QApplication::processEvents();
    EXPECT_GT(tall->scrollArea()->verticalScrollBar()->maximum(), 0);  // the rest scrolls
}

TEST(BottomSheet, AChoiceRunsItsActionAfterTheSheetHasClosed)
{
    auto window = host();
    BottomSheet* sheet = BottomSheet::open(window.get(), block(100));
    bool closedFirst = false;
    bool ran = false;
    QObject::connect(sheet, &BottomSheet::closed, [&] { closedFirst = !ran; });
    // The action runs before `closeThen` returns, after `closed` has been emitted, and by then no
    // sheet is open on the window.
    sheet->closeThen([&] {
        ran = true;
        EXPECT_EQ(BottomSheet::openOn(window.get()), nullptr);
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(closedFirst);
}

TEST(Dialogs, EnterConfirmsTheTrimmedTextAndCancelGivesNothing)
{
    QuilloTextDialog dialog({QStringLiteral("Salvar preset"), QStringLiteral("Nome do preset"), QString(),
                             QStringLiteral("SALVAR"), QStringLiteral("CANCELAR")});
    dialog.show();
    // The typed text has spaces at both ends and non-ASCII letters; Return confirms it trimmed and
    // with the letters kept.
    dialog.field()->insert(QStringLiteral("  Culto domingo — 2º  "));  // typed text with accents
    QTest::keyClick(dialog.field(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.text(), QStringLiteral("Culto domingo — 2º"));

    QuilloTextDialog cancelled({QStringLiteral("Renomear"), QString(), QStringLiteral("CLEAN PRO"),
                                QStringLiteral("OK"), QStringLiteral("CANCELAR")});
    cancelled.show();
    // The initial text is selected when the dialog opens, so typing replaces it.
    EXPECT_EQ(cancelled.field()->selectedText(), QStringLiteral("CLEAN PRO"));
    QTest::mouseClick(cancelled.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);

    QuilloConfirmDialog confirm({QStringLiteral("Apagar preset?"), QStringLiteral("\"LEAD PRO\" será apagado."),
                                 QStringLiteral("APAGAR"), QStringLiteral("CANCELAR"), true});
    confirm.show();
    // The confirm button is the default, so Return accepts the dialog.
    EXPECT_TRUE(confirm.confirmButton()->isDefault());
    QTest::keyClick(&confirm, Qt::Key_Return);
    EXPECT_EQ(confirm.result(), QDialog::Accepted);
}

TEST(BundledFont, IsRegisteredFromTheProgramFolderWithThePortugueseGlyphs)
{
    // Loads the bundled font; the family checks below depend on it having been registered and made
    // the application font.
    ASSERT_TRUE(quillo::test::useBundledFont());
    EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(QuilloFonts::kFamily)));
    EXPECT_EQ(QApplication::font().family(), QString::fromLatin1(QuilloFonts::kFamily));
    for (bool bold : {false, true}) {
        QFont font(QString::fromLatin1(QuilloFonts::kFamily));
        font.setBold(bold);
        const QFontMetrics metrics(font);
        // Each listed character, accented letters and punctuation alike, must exist in both the
        // regular and the bold face.
        for (QChar c : QStringLiteral("ÃÇÉÓÕÍÚÂÊÔÀãçéóõíúâêôàº·—•¾"))
            EXPECT_TRUE(metrics.inFont(c)) << "missing glyph U+" << std::hex << int(c.unicode()) << " bold " << bold;
    }
    // A bundle without the files leaves the system font and says so.
    EXPECT_TRUE(QuilloFonts::install(AssetBundle(QStringLiteral("/nonexistent/data"))).isEmpty());
}

TEST(Icons, EverySubjectDrawsItsOwnShape)
{
    std::set<QByteArray> seen;
    // The contact sheet has 13 columns of 48 px and 3 rows 52 px apart, room for 39 icons.
    QImage sheet(48 * 13, 52 * 3, QImage::Format_ARGB32);
    sheet.fill(QColor(0xFF0B0D12u));
    int i = 0;
    for (QuilloIcon icon : kAllQuilloIcons) {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        // Each icon is drawn in white on a transparent 48 × 48 box, so inked pixels can be counted
        // by alpha.
        paintQuilloIcon(p, icon, QRectF(0, 0, 48, 48), Qt::white);
        p.end();
        int inked = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) inked += qAlpha(image.pixel(x, y)) > 128;
        // More than 48 pixels above half alpha counts as a visible shape; fewer than 1728, three
        // quarters of the box, means the icon does not just fill its box.
        EXPECT_GT(inked, 48) << "icon " << i << " draws almost nothing";
        EXPECT_LT(inked, 48 * 48 * 3 / 4) << "icon " << i << " fills its box";
        // The raw bytes of each image must differ from every earlier icon's, or two icons look the
        // same.
        EXPECT_TRUE(seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes())).second)
            << "icon " << i << " looks like another";
        QPainter s(&sheet);
        s.drawImage((i % 13) * 48, (i / 13) * 52, image);
        ++i;
    }
    // The sheet of all icons is saved to the screen-grab folder, and saving must succeed.
    EXPECT_TRUE(sheet.save(quillo::test::screenGrabFolder() + QStringLiteral("/icons.png")));
}

}  // namespace
