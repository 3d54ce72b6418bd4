// The library page over a real library in the test's own home: a tone clone
// imported through the tone-clone page's callback keeps its level and is not
// imported twice, a library held by another process shows the error page and
// writes nothing, a visit right after the last one opens the library rather
// than the busy page, and the page's grabs a reviewer looks at (empty, seeded
// wide and narrow, after a recovery, without the probe program).
#include "live_test_support.h"
#include "nam_files.h"
#include "qt/screen_grab.h"
#include "signal_files.h"
#include "tone_ui_fakes.h"

#include "design_system/snack_bar.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_engine_probe.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_library/presentation/tone_library_view.h"
#include "features/tone_library_live/tone_library_screen.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"
#include "features/tone_match/presentation/tone_match_screen.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>

#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

using namespace quillo::app;
using namespace quillo::app::test;

namespace {

// A short decaying impulse response at `scale`.
std::vector<float> decay(double scale, int period = 7)
{
    // Fills 2400 samples under an envelope that falls by a factor of e every 300 samples; every
    // `period`-th sample keeps the positive sign and the rest are flipped and scaled by 0.4.
    // Different periods give different bytes, so the four seeded cabinets are four distinct files.
    std::vector<float> ir(2400);
    for (std::size_t n = 0; n < ir.size(); ++n)
        ir[n] = static_cast<float>(scale * std::exp(-static_cast<double>(n) / 300.0) * (n % static_cast<std::size_t>(period) == 0 ? 1.0 : -0.4));
    return ir;
}

double rmsDb(const std::vector<float>& x)
{
    // Returns the mean power in dB; a constant 0.1 signal gives mean 0.01 and so -20 dB.
    double sum = 0.0;
    for (float s : x) sum += double(s) * s;
    // The max with 1 keeps an empty vector from dividing by zero, and the 1e-30 keeps log10 finite
    // for silence, which then reads as -300 dB.
    return 10.0 * std::log10(sum / std::max<std::size_t>(x.size(), 1) + 1e-30);
}

// libsndfile reads a WAV (the first channel).
std::vector<float> readWav(const QString& path)
{
    SF_INFO info{};
    // encodeName turns the path into the local file-system encoding that sf_open expects; callers
    // treat an empty result as a failed read.
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return {};
    // libsndfile returns interleaved frames, so the buffer holds frames × channels floats.
    std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> out;
    // Stepping by the channel count keeps only the first sample of each frame, which is the first
    // channel.
    for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(info.channels)) out.push_back(all[i]);
    return out;
}

// Python's json reads the index back, keys sorted.
QString indexAsPythonSees(const QString& root)
{
    QProcess python;
    // Parses library.json with Python and dumps it again with sorted keys, so two calls compare
    // the index's content regardless of how the library orders or spaces its keys.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import json,sys\n"
                                                       "print(json.dumps(json.load(open(sys.argv[1], encoding='utf-8')), sort_keys=True))\n"),
                  root + QStringLiteral("/library.json")});
    EXPECT_TRUE(python.waitForFinished(30000));
    // A non-zero exit prints Python's stderr, such as a parse error, next to the failure.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput());
}

// Every file and folder under `root` with its size and modification time.
QStringList folderState(const QString& root)
{
    QStringList out;
    // Hidden entries and folders are included and the walk is recursive, so a new lock, temp or
    // backup file anywhere under the root shows up.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Size and millisecond modification time are both recorded, so even a rewrite with the
        // same length changes the line.
        out << QStringLiteral("%1 %2 %3").arg(info.filePath()).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    }
    // Sorting makes the list independent of the directory walk's order, so two snapshots can be
    // compared as text.
    out.sort();
    return out;
}

template <typename F>
bool waitFor(F done, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The final drain flushes work queued by the last slice, and the returned value is checked
    // afterwards, so a condition met during the drain still counts.
    drainEvents();
    return done();
}

// Members are initialised in declaration order, so `home` exists before the preferences path, the
// library root and the downloads folder are built from it.
class LibraryScreen : public ::testing::Test {
protected:
    quillo::test::ScopedHome home;
    PreferencesStore preferences{home.path() + QStringLiteral("/preferences.json")};
    AssetBundle assets{QString::fromUtf8(QUILLO_PROGRAM_DIR) + QStringLiteral("/data")};
    // Read after `home` is set up; SetUp asserts that it lies under the test's home, so no test
    // opens a library outside it.
    QString root = ToneLibraryLocation::defaultRoot();
    QString downloads = home.path() + QStringLiteral("/downloads");
    QString probe;
    // Pages handed to pushPage are kept here rather than shown; the fixture owns them and deletes
    // them in TearDown.
    std::vector<QWidget*> pushed;

    void SetUp() override
    {
        quillo::test::useBundledFont();
        ASSERT_TRUE(QDir().mkpath(downloads));
        ASSERT_TRUE(root.startsWith(home.path()));
        // The engine test as the real probe reports it.
        probe = home.path() + QStringLiteral("/probe.sh");
        QFile f(probe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "echo '{\"probeVersion\":\"tone-probe-3\",\"loaded\":true,\"loadMs\":41.6,\"recommendedOutputDb\":-1.5,"
                "\"cpu\":{\"us64\":0.5,\"realtimePercent\":3.2},"
                "\"pluck\":{\"peakDbfs\":-6.0,\"rmsDbfs\":-20.0,\"acRmsDbfs\":-20.0,\"nonFinite\":0},"
                "\"silence\":{\"peakDbfs\":-120.0,\"nonFinite\":0},"
                "\"tone196\":{\"inharmonicDb\":-52.0,\"nonFinite\":0}}'\n");
        f.close();
        QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // Resets process-wide state that a screen may leave behind: the shared snack bar, the IR
        // source's root resolver and NAM cache, and the current cabinet id. Without this, one test
        // could see another's leftovers.
        SnackBar::shared().dismiss();
        ToneLibraryIrSource::setRootResolver({});
        ToneLibraryIrSource::replaceNamCache({});
        QuilloCabinetIrManager::currentId.reset();
        for (QWidget* page : pushed) delete page;
    }

    ToneLibraryScreenOptions options(bool withProbe = true)
    {
        ToneLibraryScreenOptions o;
        // No engine bridge is handed out, and the program bridge is not watched.
        o.engineOf = [] { return std::shared_ptr<QuilloEngineBridge>(); };
        o.watchProgramBridge = false;
        // The path is copied into a local so the intelligence factory captures a value rather than
        // the fixture.
        const QString program = probe;
        o.intelligence = [program, withProbe] {
            // Without the probe, intelligence is built from nullopt; the banner test relies on
            // this case.
            return withProbe ? ToneIntelligence(ToneEngineProbe(program)) : ToneIntelligence(std::nullopt);
        };
        o.irManager = std::make_shared<QuilloCabinetIrManager>(preferences, assets);
        // Records each pushed page so tests can reach it with pushed.front().
        o.pushPage = [this](QWidget* page) { pushed.push_back(page); };
        o.reveal = [](const QString&) {};
        return o;
    }

    std::unique_ptr<ToneLibraryScreen> openScreen(bool withProbe = true)
    {
        auto screen = std::make_unique<ToneLibraryScreen>(options(withProbe));
        // The screen reports loading() while it opens; waiting here lets every test start from a
        // settled library or a settled error. A timeout is reported, but the screen is still
        // returned.
        EXPECT_TRUE(waitFor([&] { return !screen->controller().loading(); }));
        return screen;
    }

    QString wav(const QString& name, const std::vector<float>& samples)
    {
        // Written under `downloads`, the folder that SetUp creates.
        const QString path = downloads + QLatin1Char('/') + name;
        writeFloatWav(path, samples);
        return path;
    }

    // A library with a few cabinets and amps, organised, as a guitarist's after some weeks.
    void seed()
    {
        QStringList files;
        // Each cabinet gets its own period, so no two of them share bytes; the names are the ones
        // idOf looks up below.
        const std::pair<const char*, int> irs[] = {{"Greenback 4x12 SM57", 7}, {"Sala de madeira", 5}, {"Tweed 1x12 R121", 3},
                                                   {"Blackface 2x12", 11}};
        for (const auto& [name, period] : irs) files << wav(QString::fromUtf8(name) + QStringLiteral(".wav"), decay(0.5, period));
        for (const char* name : {"Plexi crunch", "Dumble limpo"}) {
            // The metadata name matches the file name, which is the display name idOf searches
            // for.
            NamJson j = namLstm(1, 3);
            j["metadata"] = {{"name", name}, {"modeled_by", "Ana Lima"}, {"gear_make", "Marshall"}};
            const QString path = downloads + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".nam");
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(namBytes(j));
            files << path;
        }
        auto library = ToneLibrary::open(root, toneLibraryServices(ToneIntelligence(ToneEngineProbe(probe))));
        // The preview's result is fed straight into commit; both result() calls block until their
        // work ends.
        const auto outcomes = library->commit(library->preview(files).result()).result();
        // Any outcome other than imported stops the seeding and prints the library's message.
        for (const ToneImportOutcome& o : outcomes) ASSERT_EQ(o.status, ToneImportStatus::imported) << o.message.toStdString();
        // Finds an item's id by display name, or returns an empty string when no item has that
        // name.
        const auto idOf = [&](const char* name) {
            for (const ToneLibraryItem& i : *library->items())
                if (i.displayName == QString::fromUtf8(name)) return i.id;
            return QString();
        };
        library->setFavorite(idOf("Greenback 4x12 SM57"), true).waitForFinished();
        library->setStyle(idOf("Plexi crunch"), QStringLiteral("Rock")).waitForFinished();
        library->setTags(idOf("Plexi crunch"), {QStringLiteral("crunch"), QStringLiteral("britânico"), QStringLiteral("anos 70"),
                                                QStringLiteral("palco"), QStringLiteral("ensaio"), QStringLiteral("gravação")})
            .waitForFinished();
        library->addToCollection(idOf("Greenback 4x12 SM57"), QStringLiteral("Show de sábado")).waitForFinished();
        library->addToCollection(idOf("Dumble limpo"), QStringLiteral("Show de sábado")).waitForFinished();
        // The close is waited for, so a screen opened after seed() can open the same root.
        library->close().waitForFinished();
    }
};

TEST_F(LibraryScreen, ACloneEntersOnceSelectedAndKeepsItsLevel)
{
    auto screen = openScreen();
    ASSERT_NE(screen->controller().library(), nullptr) << screen->controller().openError().value_or(QString()).toStdString();
    // Opening the clone page goes through pushPage, so exactly one page is recorded.
    screen->openToneMatch();
    ASSERT_EQ(pushed.size(), 1u);
    auto* page = qobject_cast<ToneMatchScreen*>(pushed.front());
    ASSERT_NE(page, nullptr);

    // The clone as the tone-clone page writes it: mono float with the keep-level chunk, well below the usual level.
    const QString clone = downloads + QStringLiteral("/quillo_clonar_tom_1.wav");
    const std::vector<float> samples = decay(0.05);
    ToneMatchWav::writeFloatMono(clone, samples, true);
    // importClone() yields the callback the clone page uses; its future resolves to the library id
    // of the imported item.
    QFuture<QString> first = page->importClone()(clone);
    ASSERT_TRUE(settle(first, 60000));
    const QString id = first.result();
    ASSERT_EQ(id.size(), 64);
    EXPECT_EQ(screen->controller().selectedId(), id);
    // The converted copy is stored under convertidos and named by the id.
    const std::vector<float> copy = readWav(root + QStringLiteral("/convertidos/") + id + QStringLiteral(".wav"));
    ASSERT_FALSE(copy.empty());
    // Only the first samples.size() samples are compared, because the stored copy may be longer.
    // Agreement within 0.1 dB shows the clone's level was kept rather than normalised.
    EXPECT_NEAR(rmsDb(std::vector<float>(copy.begin(), copy.begin() + static_cast<long>(samples.size()))), rmsDb(samples), 0.1);

    // The same bytes again: the same item, the index untouched.
    const QString before = indexAsPythonSees(root);
    QFile index(root + QStringLiteral("/library.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray bytes = index.readAll();
    index.close();
    // The selection is cleared first, so the selectedId check afterwards shows that the repeated
    // import selected the item again.
    screen->controller().select(std::nullopt);
    QFuture<QString> again = page->importClone()(clone);
    ASSERT_TRUE(settle(again, 60000));
    EXPECT_EQ(again.result(), id);
    EXPECT_EQ(screen->controller().selectedId(), id);
    EXPECT_EQ(indexAsPythonSees(root), before);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(), bytes);
    index.close();

    // Closed: the page is told so.
    ASSERT_TRUE(settle(screen->controller().close()));
    QFuture<QString> closed = page->importClone()(clone);
    ASSERT_TRUE(settle(closed));
    // Once the library is closed, result() is expected to rethrow the import's failure; reaching
    // ADD_FAILURE means the import succeeded anyway.
    try {
        closed.waitForFinished();
        (void)closed.result();
        ADD_FAILURE() << "no failure";
    } catch (const ToneLibraryException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Biblioteca fechada."));
    }
}

TEST_F(LibraryScreen, TheClonePagesReferenceFileComesBackOnTheNextVisit)
{
    auto screen = openScreen();
    ASSERT_NE(screen->controller().library(), nullptr);
    // Six seconds of the reference, as the guitarist picks it on the clone page.
    const QString reference = downloads + QStringLiteral("/referencia.wav");
    // Six seconds at 48000 samples per second is 288000 samples of a 0.2-amplitude sine that
    // advances 0.05 rad per sample.
    std::vector<float> take(6 * 48000);
    for (std::size_t n = 0; n < take.size(); ++n) take[n] = 0.2f * static_cast<float>(std::sin(0.05 * static_cast<double>(n)));
    ToneMatchWav::writeFloatMono(reference, take);

    screen->openToneMatch();
    ASSERT_EQ(pushed.size(), 1u);
    auto* first = qobject_cast<ToneMatchScreen*>(pushed.front());
    ASSERT_NE(first, nullptr);
    first->controller().loadRefFile(reference);
    ASSERT_EQ(first->controller().refFilePath(), reference);
    // Back to the library (where "Ouvir agora" is), and into the clone page again.
    pushed.clear();
    delete first;
    screen->openToneMatch();
    ASSERT_EQ(pushed.size(), 1u);
    auto* second = qobject_cast<ToneMatchScreen*>(pushed.front());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->controller().refFilePath(), reference);
    ASSERT_TRUE(second->controller().refAudio().has_value());
    // The reloaded audio must match the original length, 288000 samples.
    EXPECT_EQ(second->controller().refAudio()->samples.size(), take.size());
}

TEST_F(LibraryScreen, ALibraryHeldByAnotherProcessShowsTheErrorPageAndWritesNothing)
{
    // The root must exist before Python can create library.lock in it.
    ASSERT_TRUE(QDir().mkpath(root));
    QProcess holder;
    // Takes an exclusive, non-blocking flock on library.lock, prints "held" and then blocks
    // reading stdin, so the lock lasts until stdin is closed.
    holder.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import fcntl,sys\n"
                                                       "f = open(sys.argv[1], 'a')\n"
                                                       "fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                                                       "print('held', flush=True)\n"
                                                       "sys.stdin.read()\n"),
                  root + QStringLiteral("/library.lock")});
    // Waiting for "held" ensures the lock is taken before the screen tries to open the library.
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), QByteArray("held"));
    // Snapshot taken before the screen exists; the screen lives in the block below, so anything it
    // writes on close is caught too.
    const QStringList before = folderState(root);
    {
        auto screen = openScreen();
        EXPECT_EQ(screen->controller().library(), nullptr);
        screen->resize(1280, 800);
        screen->show();
        drainEvents();
        const QWidget* error = screen->view().errorPage();
        ASSERT_NE(error, nullptr);
        QStringList texts;
        for (const QLabel* l : error->findChildren<QLabel*>()) texts << l->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("A biblioteca de timbres já está aberta em outra janela da QUILLO.")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Feche a outra janela e abra esta tela de novo.")));
        // No import action appears while the error page is shown.
        EXPECT_EQ(screen->view().buttonNamed(QStringLiteral("Importar arquivos")), nullptr);
        EXPECT_FALSE(quillo::test::grabPng(*screen, QStringLiteral("library_page_busy"), QSize(1280, 800)).isEmpty());
    }
    // Flushes work queued by the destroyed screen before the folder is compared again.
    drainEvents();
    // Joining the lists into one string makes a mismatch print both full listings.
    EXPECT_EQ(folderState(root).join(QLatin1Char('\n')).toStdString(), before.join(QLatin1Char('\n')).toStdString());

    // Closing stdin ends sys.stdin.read(), so Python exits and the lock is released.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    auto screen = openScreen();
    // The same root now opens, which shows the earlier failure came only from the held lock.
    EXPECT_NE(screen->controller().library(), nullptr) << screen->controller().openError().value_or(QString()).toStdString();
}

TEST_F(LibraryScreen, GrabsEmptyAndSeeded)
{
    {
        auto screen = openScreen();
        // A fresh home gives an empty library: the empty state is shown and there are no banners.
        EXPECT_NE(screen->view().emptyState(), nullptr);
        EXPECT_TRUE(screen->view().bannerTexts().isEmpty());
        EXPECT_FALSE(quillo::test::grabPng(*screen, QStringLiteral("library_page_empty"), QSize(1280, 800)).isEmpty());
    }
    // The first screen is gone by now, so seed() can open the same root.
    seed();
    {
        auto screen = openScreen();
        ToneLibraryController& c = screen->controller();
        // Six items: the four seeded cabinets and the two seeded NAM files.
        ASSERT_EQ(c.allItems()->size(), 6u);
        // Selecting Plexi crunch fills the detail pane in the wide grab; that item carries the
        // style and six tags.
        for (const ToneLibraryItem& i : *c.allItems())
            if (i.displayName == QStringLiteral("Plexi crunch")) c.select(i.id);
        EXPECT_FALSE(quillo::test::grabPng(*screen, QStringLiteral("library_page_wide"), QSize(1280, 800)).isEmpty());
        EXPECT_NE(screen->view().sidebar(), nullptr);
        EXPECT_NE(screen->view().paneDetail(), nullptr);
        // The A/B bar docked along the bottom, over the list, the full width.
        for (const ToneLibraryItem& i : *c.allItems())
            if (i.displayName == QStringLiteral("Greenback 4x12 SM57")) c.openCompare(i);
        ASSERT_NE(c.compareSession(), nullptr);
        EXPECT_FALSE(quillo::test::grabPng(*screen, QStringLiteral("library_page_compare"), QSize(1280, 800)).isEmpty());
        const QWidget* bar = screen->view().abPanel();
        ASSERT_NE(bar, nullptr);
        // The bar spans the full 1280 width, and its bottom edge maps to y=800, the screen's
        // bottom.
        EXPECT_EQ(bar->width(), 1280);
        EXPECT_EQ(bar->mapTo(screen.get(), QPoint(0, bar->height())).y(), 800);
        ASSERT_TRUE(settle(c.closeCompare()));
        EXPECT_EQ(screen->view().abPanel(), nullptr);
        // At 760 pixels wide the page is below both the sidebar and the pane breakpoints, so the
        // checks after the grab expect neither.
        EXPECT_FALSE(quillo::test::grabPng(*screen, QStringLiteral("library_page_narrow"), QSize(760, 900)).isEmpty());
        EXPECT_EQ(screen->view().sidebar(), nullptr) << screen->view().width();
        EXPECT_EQ(screen->view().detailPane(), nullptr) << screen->view().width();
    }
}

// Each visit opens the library right after the last one left it, its close
// still queued behind that visit's work on a loaded machine: the page shows
// the library with its banners, not the busy page.
TEST_F(LibraryScreen, AMissingOriginalIsReportedOnTheNextVisit)
{
    {
        // The screen without the probe reports that NAM files get only a structural check, and it
        // opens an empty library.
        auto screen = openScreen(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->view().bannerTexts().isEmpty(); }, 10000));
        EXPECT_EQ(screen->view().bannerTexts(),
                  QStringList{QStringLiteral("O teste no motor não está disponível nesta instalação: dos NAM, só a estrutura do "
                                             "arquivo será conferida.")})
            << screen->controller().openError().value_or(QString()).toStdString();
        EXPECT_FALSE(quillo::test::grabPng(*screen, QStringLiteral("library_page_no_probe"), QSize(1280, 800)).isEmpty());
    }
    // The no-probe screen was destroyed at the end of its block, so seed() can open the root.
    seed();
    QString missingId;
    {
        auto screen = openScreen();
        for (const ToneLibraryItem& i : *screen->controller().allItems())
            if (i.displayName == QStringLiteral("Blackface 2x12")) missingId = i.id;
    }
    // A stored original deleted by hand: the next visit says what it found.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/originais/") + missingId + QStringLiteral(".wav")));
    auto screen = openScreen();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->view().bannerTexts().isEmpty(); }, 10000));
    // The banner reports one missing copy: the Blackface original deleted above.
    EXPECT_EQ(screen->view().bannerTexts(),
              QStringList{QStringLiteral("Ao abrir: 1 cópia(s) não foram encontradas (itens marcados).")})
        << screen->controller().openError().value_or(QString()).toStdString();
    EXPECT_FALSE(quillo::test::grabPng(*screen, QStringLiteral("library_page_recovery"), QSize(1280, 800)).isEmpty());
}

}  // namespace
