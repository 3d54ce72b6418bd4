// One keystroke in the library page's search field with 2000 items, on the UI
// thread, offscreen at 1280 x 800 (sidebar, list and detail pane): from the
// key event until the page has searched, redrawn its sidebar, count and rows
// in sight, and painted. The text grows letter by letter and shrinks back, so
// every keystroke changes what is found.
#include "library_bench_rig.h"

#include "features/tone_library/presentation/tone_library_view.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace quillo::app;
using namespace quillo::app::test;

namespace {

// Items in the seeded library.
constexpr int kItems = 2000;

// Ids are i in hex padded to 8 characters, and every third item is a model. Names cycle through
// six with the index appended. Each item gets tags i % 6 and (i / 7) % 6, e.g. i = 8 is "Tweed
// 1x12 8" tagged palco and limpo. Every 5th item has a style, every 11th a collection and every
// 13th is a favorite.
std::vector<ToneLibraryItem> items()
{
    const QStringList names{QStringLiteral("Greenback 4x12"), QStringLiteral("Plexi crunch"), QStringLiteral("Tweed 1x12"),
                            QStringLiteral("Sala de madeira"), QStringLiteral("Dumble limpo"), QStringLiteral("Blackface 2x12")};
    const QStringList tags{QStringLiteral("crunch"), QStringLiteral("limpo"), QStringLiteral("palco"), QStringLiteral("ensaio"),
                           QStringLiteral("gravação"), QStringLiteral("britânico")};
    std::vector<ToneLibraryItem> out;
    out.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        const bool nam = i % 3 == 0;
        ToneLibraryItem item = abItem(QString::number(i, 16).rightJustified(8, QLatin1Char('0')),
                                      nam ? ToneFileKind::nam : ToneFileKind::impulseResponse,
                                      names.at(i % names.size()) + QStringLiteral(" %1").arg(i));
        item.tags = {tags.at(i % tags.size()), tags.at((i / 7) % tags.size())};
        if (i % 5 == 0) item.style = QStringLiteral("Rock");
        if (i % 11 == 0) item.collections = {QStringLiteral("Show de sábado")};
        item.favorite = i % 13 == 0;
        out.push_back(std::move(item));
    }
    return out;
}

// The tag, style and collection lists hold the same values the items use.
std::shared_ptr<FakeLibrary> seededLibrary()
{
    auto library = std::make_shared<FakeLibrary>();
    library->itemsNow = items();
    library->snapshotOnce = true;
    library->tagsNow = {QStringLiteral("britânico"), QStringLiteral("crunch"), QStringLiteral("ensaio"),
                        QStringLiteral("gravação"), QStringLiteral("limpo"), QStringLiteral("palco")};
    library->stylesNow = {QStringLiteral("Rock")};
    library->collectionsNow = {QStringLiteral("Show de sábado")};
    return library;
}

struct SearchRig : quillo::bench::LibraryBenchRig {
    std::unique_ptr<ToneLibraryView> view;

    // Item 1 is selected before the view exists, so the detail pane starts filled in.
    SearchRig() : LibraryBenchRig(seededLibrary(), /*probeAvailable=*/true)
    {
        controller->select(library->itemsNow.at(1).id);
        view = std::make_unique<ToneLibraryView>(*controller, [] {});
        view->resize(1280, 800);
        view->show();
        drainEvents();
    }

    // Press and release go straight to the search field. A synchronous repaint and one event pass
    // follow, and all of it falls inside the caller's timed span.
    void key(int code, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view->searchField(), &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view->searchField(), &release);
        view->repaint();
        QCoreApplication::processEvents();
    }
};

SearchRig& rig()
{
    static SearchRig r;
    return r;
}

void BM_LibrarySearch_Keystroke(benchmark::State& state)
{
    SearchRig& r = rig();
    // 7 letters typed and 7 erased make a 14-keystroke cycle. 140 iterations are 10 cycles, ending
    // with typed at 0.
    const QString word = QStringLiteral("green 4");
    int typed = 0;
    bool growing = true;
    double worst = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A typed letter goes with key code 0 and the letter as text; shrinking sends Backspace.
        if (growing) r.key(0, word.mid(typed, 1));
        else r.key(Qt::Key_Backspace, {});
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ms / 1000.0);
        worst = std::max(worst, ms);
        typed += growing ? 1 : -1;
        if (typed == word.size()) growing = false;
        if (typed == 0) growing = true;
        // Off the clock, as the application's event loop does: the rows gone are deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // After the last cycle the field's length must equal typed, which is 0.
    if (r.view->searchField()->text().size() != typed) state.SkipWithError("the keystrokes did not reach the field");
    state.counters["items"] = kItems;
    state.counters["worstMs"] = worst;
}
BENCHMARK(BM_LibrarySearch_Keystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(140);

}  // namespace
