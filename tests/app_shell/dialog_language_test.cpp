// The program's dialogs as a player meets them: the window behind a dialog is
// dimmed while it is shown, and Qt's own dialog texts are in Portuguese.
#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Only a visible direct child with that object name counts, so a backdrop that is hidden but not
// yet deleted already reads as gone.
QWidget* backdropOf(const QWidget& window)
{
    for (auto* child : window.findChildren<QWidget*>(QStringLiteral("quilloDialogBackdrop"), Qt::FindDirectChildrenOnly))
        if (child->isVisible()) return child;
    return nullptr;
}

TEST(Dialogs, TheWindowBehindADialogIsDimmedWhileItIsShown)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto* dialog = new QDialog(&window);
    dialog->open();
    // Events are processed before looking, so whatever opening the dialog queued has taken effect.
    QCoreApplication::processEvents();
    QWidget* veil = backdropOf(window);
    ASSERT_NE(veil, nullptr);
    EXPECT_EQ(veil->geometry(), window.rect());
    const QImage shot = window.grab().toImage();
    // Samples the centre of the 800×600 window, which the dialog's backdrop covers.
    EXPECT_LT(shot.pixelColor(400, 300).lightness(), window.palette().color(QPalette::Window).lightness())
        << "darker than the page";
    window.resize(900, 650);
    QCoreApplication::processEvents();
    EXPECT_EQ(veil->geometry(), window.rect()) << "it follows the window";

    dialog->accept();
    // Deferred deletions are run so that a backdrop removed with `deleteLater` is really gone
    // before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(backdropOf(window), nullptr);
    delete dialog;
}

TEST(Dialogs, QtsOwnTextsAreInPortuguese)
{
    // These only pass when Qt's Portuguese translations are loaded in the test process; otherwise
    // `translate` returns the English source text.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Procurar em:"));
}

}  // namespace
