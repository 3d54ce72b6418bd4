// The texts the program's test snapshot reports for the page shown.
#include "page_texts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using quillo::host::pageTexts;

namespace {

// A header whose widgets are made right to left, a scrolled list taller than
// its view, a form row, a hidden label and a window of its own.
TEST(PageTexts, ReadsEveryShownTextInReadingOrderScrolledOutPartsIncluded)
{
    QWidget page;
    page.resize(400, 300);
    auto* column = new QVBoxLayout(&page);

    auto* header = new QWidget(&page);
    auto* headerRow = new QHBoxLayout(header);
    auto* right = new QPushButton(QStringLiteral("SAIR"), header);
    auto* middle = new QLabel(QStringLiteral("<b>Meio</b> &amp; fim"), header);
    auto* left = new QLabel(QStringLiteral("Título"), header);
    headerRow->addWidget(left);
    headerRow->addWidget(middle);
    headerRow->addWidget(right);
    auto* hidden = new QLabel(QStringLiteral("escondido"), header);
    headerRow->addWidget(hidden);
    hidden->hide();
    column->addWidget(header);

    auto* scroll = new QScrollArea(&page);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    for (int i = 1; i <= 30; ++i) rows->addWidget(new QLabel(QStringLiteral("linha %1").arg(i), list));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    column->addWidget(scroll);

    auto* form = new QWidget(&page);
    auto* grid = new QGridLayout(form);
    auto* box = new QComboBox(form);
    box->addItems({QStringLiteral("Entrada 1"), QStringLiteral("Entrada 2")});
    box->setCurrentIndex(1);
    box->setEditable(true);
    grid->addWidget(box, 0, 1);
    auto* field = new QLineEdit(QStringLiteral("ana"), form);
    grid->addWidget(field, 0, 0);
    grid->addWidget(new QLineEdit(form), 0, 2);  // empty: nothing to read
    column->addWidget(form);

    auto* window = new QLabel(QStringLiteral("outra janela"), &page, Qt::Window);
    window->show();
    page.show();

    QStringList expected{QStringLiteral("Título"), QStringLiteral("Meio & fim"), QStringLiteral("SAIR")};
    for (int i = 1; i <= 30; ++i) expected << QStringLiteral("linha %1").arg(i);
    expected << QStringLiteral("ana") << QStringLiteral("Entrada 2");
    EXPECT_EQ(pageTexts(page), expected);
    ASSERT_LT(scroll->viewport()->height(), list->height());  // the last rows were out of view
}

// An editor opened over a screen, as a child laid over all of it, hides the
// screen's texts; a smaller one leaves them.
TEST(PageTexts, AChildCoveringThePageHidesWhatIsUnderIt)
{
    QWidget page;
    page.resize(300, 200);
    new QLabel(QStringLiteral("embaixo"), &page);
    auto* cover = new QWidget(&page);
    cover->setGeometry(page.rect());
    new QLabel(QStringLiteral("editor"), cover);
    page.show();
    EXPECT_EQ(pageTexts(page), QStringList{QStringLiteral("editor")});

    cover->setGeometry(0, 100, 300, 100);
    EXPECT_EQ(pageTexts(page), (QStringList{QStringLiteral("embaixo"), QStringLiteral("editor")}));
}

}  // namespace
