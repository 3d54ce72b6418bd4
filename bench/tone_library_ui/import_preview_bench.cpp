// The import panel's preview of 5000 candidates, on the UI thread, offscreen:
//  - BM_ImportPreview_Show: from starting the import (the library answers at
//    once) until the panel has built and painted the preview view;
//  - BM_ImportPreview_Scroll: paging through the whole list from top to
//    bottom, each page scrolled and painted; only the rows in sight are
//    widgets. Reports the mean and the worst page.
#include "library_bench_rig.h"

#include "features/tone_library/presentation/panels/tone_import_panel.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace quillo::app;
using namespace quillo::app::test;

namespace {

// Candidates shown in the preview.
constexpr int kCandidates = 5000;

// Every third candidate is a model verified by the engine; the others are IRs checked for
// structure. Every 10th carries a limitation and every 17th a blocking finding; every 23rd is
// marked a duplicate. So i = 0 has all three and i = 170 both findings. The hash is i zero-padded
// to 64 characters, so each is distinct.
std::vector<ToneImportCandidate> candidates()
{
    std::vector<ToneImportCandidate> out;
    out.reserve(kCandidates);
    for (int i = 0; i < kCandidates; ++i) {
        ToneImportCandidate c;
        const bool nam = i % 3 == 0;
        // Paths fall into folders of 100 candidates each.
        c.sourcePath = QStringLiteral("/home/ana/Downloads/pacote %1/%2 %3.%4")
                           .arg(i / 100)
                           .arg(nam ? QStringLiteral("Amp Crunch") : QStringLiteral("Gabinete 2x12"))
                           .arg(i)
                           .arg(nam ? QStringLiteral("nam") : QStringLiteral("wav"));
        c.analysis.kind = nam ? ToneFileKind::nam : ToneFileKind::impulseResponse;
        c.analysis.sha256 = QString::number(i).rightJustified(64, QLatin1Char('0'));
        c.analysis.verification = nam ? ToneVerificationLevel::engine : ToneVerificationLevel::structure;
        if (nam) c.analysis.nam = NamTechnicalInfo{};
        if (i % 10 == 0)
            c.analysis.findings.push_back({QStringLiteral("ir_too_long"), ToneFindingSeverity::limitation,
                                           QStringLiteral("O IR é mais longo que 170 ms; o final é cortado."), {}});
        if (i % 17 == 0)
            c.analysis.findings.push_back({QStringLiteral("ir_silent"), ToneFindingSeverity::blocking,
                                           QStringLiteral("O arquivo está em silêncio. Não é um IR utilizável."), {}});
        if (i % 23 == 0) c.duplicateOf = QString(64, QLatin1Char('f'));
        out.push_back(std::move(c));
    }
    return out;
}

std::shared_ptr<FakeLibrary> previewingLibrary()
{
    auto library = std::make_shared<FakeLibrary>();
    library->previewResult = candidates();
    return library;
}

// The panel sits in a zero-margin column inside an 1100 x 820 page shown offscreen. Events are
// drained so the first measurement holds no initial layout.
struct Rig : quillo::bench::LibraryBenchRig {
    std::unique_ptr<QWidget> page;
    ToneImportPanel* panel = nullptr;

    Rig() : LibraryBenchRig(previewingLibrary())
    {
        page = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(page.get());
        column->setContentsMargins(0, 0, 0, 0);
        panel = new ToneImportPanel(*controller, page.get());
        column->addWidget(panel);
        page->resize(1100, 820);
        page->show();
        drainEvents();
    }

    // Starts the import against the fake library and waits for it, then paints synchronously and
    // drains what painting posted.
    void showPreview()
    {
        settle(controller->startImport({QStringLiteral("/home/ana/Downloads")}));
        page->repaint();
        drainEvents();
    }
};

// One rig built at first use and shared by both benchmarks, so each iteration closes the import it
// opened.
Rig& rig()
{
    static Rig r;
    return r;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ImportPreview_Show(benchmark::State& state)
{
    Rig& r = rig();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        r.showPreview();
        state.SetIterationTime(msSince(start) / 1000.0);
        if (r.panel->builtRows() == 0) state.SkipWithError("the preview shows no rows");
        // The import is closed and drained so the next iteration builds the preview from nothing.
        r.controller->closeImport();
        drainEvents();
    }
    state.counters["candidates"] = kCandidates;
}
BENCHMARK(BM_ImportPreview_Show)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ImportPreview_Scroll(benchmark::State& state)
{
    Rig& r = rig();
    double worst = 0.0, total = 0.0;
    int pages = 0;
    for (auto _ : state) {
        // Showing the preview is off the clock; only the paging is timed.
        state.PauseTiming();
        r.showPreview();
        QScrollBar* bar = r.panel->list()->verticalScrollBar();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // One page step per pass until the bar reaches its maximum. The last step may move less
        // than a page.
        while (bar->value() < bar->maximum()) {
            const auto page = std::chrono::steady_clock::now();
            bar->setValue(bar->value() + bar->pageStep());
            r.page->repaint();
            QCoreApplication::processEvents();
            // As the application's event loop does: the rows gone out of sight are deleted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // A page's time covers the scroll, the repaint, the event pass and the deletion of
            // rows gone out of sight.
            const double ms = msSince(page);
            worst = std::max(worst, ms);
            total += ms;
            ++pages;
        }
        state.SetIterationTime(msSince(start) / 1000.0);
        state.PauseTiming();
        r.controller->closeImport();
        drainEvents();
        state.ResumeTiming();
    }
    // Averaged over iterations, this is the page count of one full pass.
    state.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgIterations);
    state.counters["msPerPage"] = pages > 0 ? total / pages : 0.0;
    state.counters["worstPageMs"] = worst;
}
BENCHMARK(BM_ImportPreview_Scroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
