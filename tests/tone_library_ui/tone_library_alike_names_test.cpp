// Names that read alike: 259 community captures whose names share their
// maker, rig and take and differ only in a word or two in the middle (channel,
// microphone) or at the end (gain). At 1280 x 720 no two rows in sight read
// the same as the list scrolls through all of them, though a plain cut in the
// middle makes several read alike; every cut name has its whole name on hover
// (a tool-tip event sent through the window to whatever is under the pointer),
// in the list and in the import preview; and the preview's "Já está na
// biblioteca como" line names its item by the words that tell it from the
// library's other names, with its closing quote.
#include "qt/screen_grab.h"
#include "qt/wait_until.h"
#include "tone_ui_fakes.h"

#include "design_system/distinct_names.h"
#include "design_system/elided_label.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/presentation/panels/tone_import_panel.h"
#include "features/tone_library/presentation/tone_library_rows.h"
#include "features/tone_library/presentation/tone_library_view.h"

#include <QApplication>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quillo::app;
using namespace quillo::app::test;
using quillo::test::waitUntil;

namespace {

const QChar kEllipsis(0x2026);

// Rigs × channels × microphones × gains, named the way capture packs are shared.
QStringList communityNames()
{
    const QStringList rigs{QStringLiteral("Blackface Twin 1966"), QStringLiteral("Tweed Deluxe 5E3"),
                           QStringLiteral("Plexi Super Lead 1968"), QStringLiteral("Bluesbreaker JTM 1965"),
                           QStringLiteral("Top Boost 30 Watt"), QStringLiteral("Overdrive Special 100")};
    const QStringList channels{QStringLiteral("Normal Ch"), QStringLiteral("Vibrato Ch"), QStringLiteral("Bright Ch"),
                               QStringLiteral("Jumped Ch")};
    const QStringList mics{QStringLiteral("SM57 On-Axis"), QStringLiteral("SM57 Off-Axis"), QStringLiteral("R121 On-Axis"),
                           QStringLiteral("R121 Off-Axis")};
    const QStringList gains{QStringLiteral("Gain 3"), QStringLiteral("Gain 5"), QStringLiteral("Gain 7")};
    QStringList names;
    for (const QString& rig : rigs)
        for (const QString& channel : channels)
            for (const QString& mic : mics)
                for (const QString& gain : gains)
                    if (names.size() < 259)
                        names << QStringLiteral("Tamiro Community Captures - ") + rig + QStringLiteral(" - ") + channel +
                                     QStringLiteral(" - ") + mic + QStringLiteral(" - ") + gain;
    return names;
}

// The tool tip a pointer resting on `w` brings up: the event goes, as a pointer's would, to the
// widget under that point and up its parents until one answers.
QString toolTipOver(QWidget* w)
{
    QToolTip::hideText();
    QWidget* window = w->window();
    const QPoint at = w->mapTo(window, w->rect().center());
    QWidget* under = window->childAt(at);
    if (!under) return QStringLiteral("(nothing under the pointer)");
    QHelpEvent event(QEvent::ToolTip, under->mapFrom(window, at), window->mapToGlobal(at));
    QApplication::sendEvent(under, &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

class AlikeNames : public ::testing::Test {
protected:
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::unique_ptr<ToneLibraryController> controller;
    QStringList names = communityNames();

    void SetUp() override
    {
        quillo::test::useBundledFont();
        ASSERT_EQ(names.size(), 259);
        for (int n = 0; n < int(names.size()); ++n)
            library->itemsNow.push_back(abItem(QStringLiteral("c%1").arg(n), ToneFileKind::nam, names[n]));
        controller = std::make_unique<ToneLibraryController>(fakeLibraryInputs(library));
        ASSERT_TRUE(settle(controller->open()));
    }
};

TEST_F(AlikeNames, NoTwoRowsInSightReadTheSameAndEveryCutNameShowsItsWholeNameOnHover)
{
    ToneLibraryView view(*controller, [] {});
    view.resize(1280, 720);
    view.show();
    drainEvents();
    ToneLazyList* list = nullptr;
    for (ToneLazyList* l : view.findChildren<ToneLazyList*>())
        if (l->count() == 259) list = l;
    ASSERT_NE(list, nullptr);

    std::set<int> seen;
    int cut = 0, plainAlike = 0, hovered = 0;
    QScrollBar* bar = list->verticalScrollBar();
    for (int top = 0;; top += list->viewport()->height() / 2) {
        bar->setValue(std::min(top, bar->maximum()));
        drainEvents();
        std::map<QString, int> shown;  // what each row in sight reads
        std::set<QString> plain;        // the same rows cut plainly in the middle
        for (const auto& [index, row] : list->alive()) {
            if (!list->viewport()->rect().intersects(row->geometry())) continue;
            auto* name = static_cast<ElidedLabel*>(static_cast<ToneLibraryRow*>(row)->nameLabel());
            const int width = name->contentsRect().width();
            const QString line = name->shownLines(width).front();
            const auto [other, fresh] = shown.emplace(line, index);
            EXPECT_TRUE(fresh) << "rows " << other->second << " and " << index << " both read \"" << line.toStdString() << "\"";
            if (!plain.insert(name->fontMetrics().elidedText(name->text(), Qt::ElideMiddle, width)).second) ++plainAlike;
            seen.insert(index);
            if (!line.contains(kEllipsis)) continue;
            ++cut;
            EXPECT_TRUE(names.contains(name->text())) << name->text().toStdString();
            EXPECT_LE(name->fontMetrics().horizontalAdvance(line), width) << line.toStdString();
            if (hovered < 12 && list->viewport()->rect().contains(QRect(name->mapTo(list->viewport(), QPoint()), name->size()))) {
                EXPECT_EQ(toolTipOver(name).toStdString(), name->text().toStdString()) << "row " << index;
                ++hovered;
            }
        }
        if (bar->value() >= bar->maximum()) break;
    }
    EXPECT_EQ(seen.size(), 259u);
    EXPECT_GT(cut, 200) << "the names should not fit whole at this width";
    EXPECT_GT(plainAlike, 0) << "the fixture should trap a plain middle cut";
    EXPECT_EQ(hovered, 12);

    bar->setValue(0);
    drainEvents();
    EXPECT_FALSE(quillo::test::grabPng(view, QStringLiteral("library_alike_names"), QSize(1280, 720)).isEmpty());
}

TEST_F(AlikeNames, ThePreviewCutsNamesApartWithTheirToolTipsAndNamesTheItemAlreadyThere)
{
    // Seven files: three copies of library items with alike names, four new ones alike among themselves.
    const std::vector<int> copies{1, 4, 13};
    for (int n : copies) {
        ToneImportCandidate c;
        c.sourcePath = QStringLiteral("/home/ana/Downloads/pack/") + names[n] + QStringLiteral(".nam");
        c.analysis.kind = ToneFileKind::nam;
        c.analysis.verification = ToneVerificationLevel::engine;
        c.duplicateOf = library->itemsNow[size_t(n)].id;
        library->previewResult.push_back(c);
    }
    for (const QString& gain : {QStringLiteral("Gain 9"), QStringLiteral("Gain 10")})
        for (const QString& mic : {QStringLiteral("SM57 On-Axis"), QStringLiteral("SM57 Off-Axis")}) {
            ToneImportCandidate c;
            c.sourcePath = QStringLiteral("/home/ana/Downloads/pack/Tamiro Community Captures - Blackface Twin 1966 - "
                                          "Normal Ch - ") + mic + QStringLiteral(" - ") + gain + QStringLiteral(".nam");
            c.analysis.kind = ToneFileKind::nam;
            c.analysis.verification = ToneVerificationLevel::engine;
            library->previewResult.push_back(c);
        }
    ToneLibraryView view(*controller, [] {});
    view.resize(1280, 720);
    view.show();
    ASSERT_TRUE(settle(controller->startImport({QStringLiteral("/home/ana/Downloads/pack")})));
    ASSERT_TRUE(waitUntil([&] { return view.findChildren<ToneImportRow*>().size() >= 7; }, 10000));
    drainEvents();

    std::set<QString> files, marks;
    for (ToneImportRow* row : view.findChildren<ToneImportRow*>()) {
        if (!row->isVisible()) continue;
        ElidedLabel* name = row->nameLabel();
        const QString line = name->shownLines(name->contentsRect().width()).front();
        EXPECT_TRUE(files.insert(line).second) << "two files read \"" << line.toStdString() << "\"";
        if (line.contains(kEllipsis)) EXPECT_EQ(toolTipOver(name).toStdString(), name->text().toStdString());
        if (ElidedLabel* mark = row->markLabel()) {
            const QString shown = mark->shownLines(mark->contentsRect().width()).front();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Já está na biblioteca como \""))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QLatin1Char('"'))) << shown.toStdString();
            EXPECT_TRUE(marks.insert(shown).second) << "two items read \"" << shown.toStdString() << "\"";
            if (shown.contains(kEllipsis)) EXPECT_EQ(toolTipOver(mark).toStdString(), mark->text().toStdString());
        }
    }
    EXPECT_EQ(files.size(), 7u);
    EXPECT_EQ(marks.size(), 3u);
    EXPECT_FALSE(quillo::test::grabPng(view, QStringLiteral("import_preview_alike_names"), QSize(1280, 720)).isEmpty());
}

// The cut itself, over sets of names the screens meet.
TEST(DistinctNames, ACutKeepsTheWordsThatTellANameFromTheOthers)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    const QFontMetrics metrics(font);
    struct Case {
        QStringList names;
        int width;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("QUILLO PRO — AMERICAN CLEAN"), QStringLiteral("QUILLO PRO — AMERICAN CRUNCH"),
          QStringLiteral("QUILLO PRO — BOUTIQUE LEAD"), QStringLiteral("QUILLO PRO — BRITISH STACK")},
         metrics.horizontalAdvance(QStringLiteral("QUILLO PRO — BO"))},
        {communityNames().mid(0, 40), metrics.horizontalAdvance(QStringLiteral("Tamiro Community Captures - Blackfa"))},
        {{QStringLiteral("Amp Clean"), QStringLiteral("Amp Clean 2"), QStringLiteral("Amp Clean 22")},
         metrics.horizontalAdvance(QStringLiteral("Amp Cl"))},
    };
    for (const Case& c : cases) {
        const QList<QList<TextSpan>> words = distinctWords(c.names);
        std::set<QString> shown;
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            const QString line = elideKeeping(c.names[i], words[i], metrics, c.width);
            EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
            EXPECT_TRUE(shown.insert(line).second) << "\"" << line.toStdString() << "\" twice";
        }
    }
    // Whole when it fits; a single name is cut in the middle.
    EXPECT_EQ(elideKeeping(QStringLiteral("Curto"), {}, metrics, 500), QStringLiteral("Curto"));
    EXPECT_EQ(elideKeeping(QStringLiteral("QUILLO PRO — AMERICAN CLEAN"), distinctWords({QStringLiteral("QUILLO PRO — AMERICAN CLEAN")}).front(),
                           metrics, 80),
              metrics.elidedText(QStringLiteral("QUILLO PRO — AMERICAN CLEAN"), Qt::ElideMiddle, 80));
}

}  // namespace
