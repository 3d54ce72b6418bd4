// The import panel and the item detail offscreen, over a real library in a
// temporary folder (generated impulse responses, tiny models, a fake probe
// program): what the guitarist sees at each step of an import, what enters the
// library as Python's json reads it, a source that vanishes before the commit,
// a removal from the detail, and the grabs a reviewer looks at.
#include "nam_files.h"
#include "qt/screen_grab.h"
#include "tone_ui_fakes.h"
#include "signal_files.h"

#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/infrastructure/tone_engine_probe.h"
#include "features/tone_library/presentation/panels/tone_import_panel.h"
#include "features/tone_library/presentation/panels/tone_item_detail.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace quillo::app;
using namespace quillo::app::test;

namespace {

// A short decaying impulse response.
std::vector<float> decay(double scale)
{
    // 2400 samples on an envelope that falls by a factor of e every 300 samples; every seventh
    // sample is positive at full envelope, the rest -0.4 of it. The scale changes the bytes, so
    // files written with different scales get different digests and enter as distinct items.
    std::vector<float> ir(2400);
    for (std::size_t n = 0; n < ir.size(); ++n)
        ir[n] = static_cast<float>(scale * std::exp(-static_cast<double>(n) / 300.0) * (n % 7 == 0 ? 1.0 : -0.4));
    return ir;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // The ASSERT returns only from this helper, not from the calling test.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString sha256Of(const QString& path)
{
    QFile f(path);
    // An unreadable file yields an empty string rather than a digest.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    // Lowercase hex of the content's SHA-256, the form the tests below compare with the index's
    // ids.
    return QString::fromLatin1(h.result().toHex());
}

// Python's json reads the index; gives its items' ids, one a line.
QStringList indexIds(const QString& root)
{
    QProcess python;
    // The script opens library.json under root as UTF-8 and prints the id of each entry in its
    // items array; a json error makes python exit non-zero, and its stderr goes into the failure
    // message.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import json,sys\n"
                                                       "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                                       "print('\\n'.join(i['id'] for i in d['items']))\n"),
                  root + QStringLiteral("/library.json")});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Empty lines are dropped, so an empty items array gives an empty list.
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void darkPage(QWidget& page)
{
    // The object-name selector paints only the page itself, not the widgets inside it;
    // WA_StyledBackground makes a plain QWidget draw its style-sheet background.
    page.setObjectName(QStringLiteral("page"));
    page.setAttribute(Qt::WA_StyledBackground);
    page.setStyleSheet(QStringLiteral("QWidget#page { background: #0B0D12; }"));
}

// Runs the event loop until `done` holds, with a deadline of seconds.
template <typename F>
bool waitFor(F done, int ms = 30000)
{
    // The deadline ms is in milliseconds, 30000 by default. Each turn processes events for up to 5
    // ms; a final drainEvents runs even on timeout, and done is asked once more, so the answer
    // reflects the state after it.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    drainEvents();
    return done();
}

class ImportAndDetail : public ::testing::Test {
protected:
    // Declared first, so it exists before root and downloads take paths inside it; removing it at
    // the end removes the library too.
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("biblioteca"));
    QString downloads = dir.filePath(QStringLiteral("downloads"));
    QString probe;

    void SetUp() override
    {
        quillo::test::useBundledFont();
        ASSERT_TRUE(QDir().mkpath(downloads));
        // The engine test as the real probe reports it, measured once for every model.
        probe = dir.filePath(QStringLiteral("probe.sh"));
        // The fake probe prints a non-JSON line first, then one JSON object; every model probed
        // gets the same figures, including a pluck RMS of -20 dBFS.
        writeBytes(probe, "#!/bin/sh\necho carregando\n"
                         "echo '{\"probeVersion\":\"tone-probe-3\",\"loaded\":true,\"loadMs\":41.6,\"recommendedOutputDb\":-1.5,"
                         "\"cpu\":{\"us64\":0.5,\"realtimePercent\":3.2},"
                         "\"pluck\":{\"peakDbfs\":-6.0,\"rmsDbfs\":-20.0,\"acRmsDbfs\":-20.0,\"nonFinite\":0},"
                         "\"silence\":{\"peakDbfs\":-120.0,\"nonFinite\":0},"
                         "\"tone196\":{\"inharmonicDb\":-52.0,\"nonFinite\":0}}'\n");
        // This sets the whole permission set to owner read, write and execute, so the script can
        // be started as a program.
        QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ToneLibraryOpener opener()
    {
        // Copying the path keeps the services factory from capturing the fixture; each call of the
        // factory builds fresh services over the same probe.
        const QString program = probe;
        return toneLibraryOpener(root, [program] { return toneLibraryServices(ToneIntelligence(ToneEngineProbe(program))); });
    }

    std::unique_ptr<ToneLibraryController> controller()
    {
        ToneLibraryControllerInputs inputs;
        // A fake A/B engine and apply callbacks that succeed at once keep any real engine out; the
        // library is then given up to 60 s to open.
        inputs.engineAb = std::make_shared<FakeAbEngine>();
        inputs.opener = opener();
        inputs.probeAvailable = true;
        inputs.applyIr = [](const QString&) { return finishedFuture(true); };
        inputs.applyNam = [](const QString&) { return finishedFuture(true); };
        inputs.reveal = [](const QString&) {};
        auto c = std::make_unique<ToneLibraryController>(std::move(inputs));
        // EXPECT rather than ASSERT, since the helper returns a value; a controller that failed to
        // open is still returned.
        EXPECT_TRUE(settle(c->open(), 60000));
        EXPECT_NE(c->library(), nullptr) << c->openError().value_or(QString()).toStdString();
        return c;
    }

    QString wav(const char* name, const std::vector<float>& samples)
    {
        const QString path = downloads + QLatin1Char('/') + QString::fromUtf8(name);
        writeFloatWav(path, samples);
        return path;
    }

    QString model(const char* name)
    {
        // The metadata name differs from the file name, yet the tests find the item as "Tweed", so
        // its display name comes from the file. The loudness of -18.24 shows in the detail as
        // "-18,2 dB", and the author's angle brackets show as written.
        NamJson j = namLstm(1, 3);
        j["metadata"] = {{"name", "Tweed de ensaio"}, {"modeled_by", "Ana <Lima>"}, {"gear_make", "Fender"},
                         {"loudness", -18.24}, {"date", {{"year", 2025}, {"month", 3}, {"day", 9}}}};
        const QString path = downloads + QLatin1Char('/') + QString::fromUtf8(name);
        writeBytes(path, namBytes(j));
        return path;
    }

    static std::optional<ToneLibraryItem> byName(ToneLibraryController& c, const QString& name)
    {
        // Returns a copy of the first item with that display name, or nothing.
        for (const ToneLibraryItem& item : *c.allItems())
            if (item.displayName == name) return item;
        return std::nullopt;
    }
};

struct Overlay {
    QWidget page;
    ToneImportPanel* panel;
    explicit Overlay(ToneLibraryController& controller)
    {
        darkPage(page);
        // The layout belongs to the page and the panel is the page's child; zero margins let the
        // panel fill the page.
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        panel = new ToneImportPanel(controller, &page);
        column->addWidget(panel);
    }
};

}  // namespace

TEST_F(ImportAndDetail, ThreeFilesPreviewedChosenCommittedAndReadBack)
{
    // The library already holds one cabinet.
    const QString kept = wav("Já tenho.wav", decay(0.5));
    {
        // A first controller imports and commits one cabinet, then closes; the second controller
        // below reopens the same root and finds it.
        auto c = controller();
        ASSERT_TRUE(settle(c->startImport({kept}), 60000));
        ASSERT_TRUE(settle(c->commitImport(), 60000));
        c->closeImport();
        settle(c->close());
    }
    const QString amp = model("Tweed.nam");
    // Byte for byte the same as kept, so its digest matches the stored item and the preview marks
    // it as already present.
    const QString copy = downloads + QStringLiteral("/Cópia.wav");
    ASSERT_TRUE(QFile::copy(kept, copy));
    // All zeros, and counted as incompatible in the preview.
    const QString silent = wav("Mudo.wav", std::vector<float>(2400, 0.0f));
    const QStringList sources{amp, copy, silent};
    QStringList hashes;
    // Digests taken before the import, to match the new ids and to show afterwards that no source
    // changed.
    for (const QString& s : sources) hashes << sha256Of(s);

    auto c = controller();
    Overlay overlay(*c);
    overlay.page.resize(1100, 820);
    overlay.page.show();
    ASSERT_TRUE(settle(c->startImport(sources), 60000));
    ToneImportPanel& panel = *overlay.panel;
    ASSERT_EQ(c->importSession()->phase, ToneImportPhase::preview);
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("Escolha o que entra na biblioteca"));
    EXPECT_EQ(panel.subtitleLabel()->text(), QStringLiteral("3 arquivo(s) analisado(s). Nada foi copiado ainda."));
    // One candidate in each category: the model ready, the copy already present, the silent file
    // incompatible.
    EXPECT_EQ(panel.chipTexts(), (QStringList{"1 pronto(s)", "1 já na biblioteca", "1 incompatível(is)"}));
    ASSERT_EQ(panel.builtRows(), 3);
    const auto rowOf = [&](const QString& path) {
        const auto& cs = c->importSession()->candidates;
        // Panel rows follow the candidates' order, so a candidate's index is its row's index.
        for (std::size_t i = 0; i < cs.size(); ++i)
            if (cs[i].sourcePath == path) return panel.row(static_cast<int>(i));
        ADD_FAILURE() << "no row for " << path.toStdString();
        // Falls back to row 0 after reporting the failure, so a row pointer is still returned.
        return panel.row(0);
    };
    ToneImportRow* ampRow = rowOf(amp);
    ToneImportRow* copyRow = rowOf(copy);
    ToneImportRow* silentRow = rowOf(silent);
    EXPECT_EQ(ampRow->nameLabel()->text(), QStringLiteral("Tweed.nam"));
    EXPECT_EQ(ampRow->markLabel(), nullptr);
    EXPECT_TRUE(ampRow->tickBox()->isChecked());
    ASSERT_NE(copyRow->markLabel(), nullptr);
    EXPECT_EQ(copyRow->markLabel()->text(), QStringLiteral("Já está na biblioteca como \"Já tenho\""));
    // Neither the duplicate nor the incompatible row can be ticked yet, so the button counts one.
    EXPECT_FALSE(copyRow->tickBox()->isEnabled());
    EXPECT_FALSE(silentRow->tickBox()->isEnabled());
    EXPECT_FALSE(silentRow->secondLabel()->text().isEmpty());
    EXPECT_EQ(panel.mainButton()->text(), QStringLiteral("Adicionar 1"));
    ASSERT_TRUE(panel.incompatibleBox()->isVisible());
    EXPECT_EQ(panel.incompatibleBox()->text(), QStringLiteral("Guardar também os incompatíveis (ficam na biblioteca, sem uso no som)"));

    // A tap on the silent row opens its detail: every finding and the full path.
    QTest::mouseClick(silentRow, Qt::LeftButton, {}, QPoint(silentRow->width() / 2, 12));
    drainEvents();
    // The click above hit the silent row 12 px below its top at mid width; index 2 assumes the
    // silent file is still the third candidate.
    EXPECT_TRUE(panel.expandedRows().contains(2));
    ASSERT_NE(silentRow->detail(), nullptr);
    EXPECT_FALSE(quillo::test::grabPng(overlay.page, QStringLiteral("library_import_preview"), QSize(1100, 820)).isEmpty());

    // Keep the incompatible one too, then tick it.
    QTest::mouseClick(panel.incompatibleBox(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(c->importSession()->includeIncompatible);
    EXPECT_TRUE(silentRow->tickBox()->isEnabled());
    // Including the incompatible files may already tick the row, so it is clicked only when
    // unticked; a second click would untick it.
    if (!silentRow->tickBox()->isChecked()) QTest::mouseClick(silentRow->tickBox(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(silentRow->tickBox()->isChecked());
    EXPECT_EQ(panel.mainButton()->text(), QStringLiteral("Adicionar 2"));
    QTest::mouseClick(panel.mainButton(), Qt::LeftButton);
    // The commit runs after the click returns, so the phase is polled.
    ASSERT_TRUE(waitFor([&] { return c->importSession() && c->importSession()->phase == ToneImportPhase::done; }));

    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("Importação concluída"));
    EXPECT_EQ(panel.subtitleLabel()->text(), QStringLiteral("Seus arquivos originais não foram alterados."));
    EXPECT_EQ(panel.chipTexts(), QStringList{"2 adicionado(s)"});
    const QStringList lines = panel.resultLines();
    ASSERT_EQ(lines.size(), 2);
    // The two result lines may come in either order.
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("Tweed.nam: ")) || line.startsWith(QStringLiteral("Mudo.wav: "))) << line.toStdString();
    EXPECT_EQ(panel.mainButton()->text(), QStringLiteral("Concluir"));
    EXPECT_FALSE(quillo::test::grabPng(overlay.page, QStringLiteral("library_import_result"), QSize(1100, 820)).isEmpty());

    // The index as another reader sees it: the new ids are the sources' digests, and the sources are as they were.
    const QStringList ids = indexIds(root);
    // Three ids: the two new items plus the cabinet from the first session; the copy adds none,
    // since its digest is that of the existing entry.
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(ids.contains(hashes[0]));  // the model
    EXPECT_TRUE(ids.contains(hashes[2]));  // the silent cabinet, kept without use
    EXPECT_TRUE(ids.contains(hashes[1]));  // the cabinet that was already there
    for (int i = 0; i < sources.size(); ++i) EXPECT_EQ(sha256Of(sources[i]), hashes[i]) << sources[i].toStdString();

    // "Concluir" ends the import session.
    QTest::mouseClick(panel.mainButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(c->importSession(), nullptr);
    settle(c->close());
}

TEST_F(ImportAndDetail, ASourceThatVanishesBeforeTheCommitFailsAloneAndTheRestEnters)
{
    const QString stays = wav("Fica.wav", decay(0.4));
    // A different scale from "Fica", so the two files have different digests.
    const QString goes = wav("Some.wav", decay(0.6));
    auto c = controller();
    Overlay overlay(*c);
    overlay.page.resize(700, 700);
    overlay.page.show();
    ASSERT_TRUE(settle(c->startImport({stays, goes}), 60000));
    EXPECT_EQ(overlay.panel->mainButton()->text(), QStringLiteral("Adicionar 2"));
    // The footer keeps one line down to 560 px of card, the pill beside the text down to a 520 px window.
    EXPECT_TRUE(overlay.panel->footerOnOneLine());
    EXPECT_TRUE(overlay.panel->row(0)->pillBeside());
    // At 519 px, one below the 520 px limit, both the footer and the pill give way; the page goes
    // back to 700 px before the commit.
    overlay.page.resize(519, 700);
    drainEvents();
    EXPECT_FALSE(overlay.panel->footerOnOneLine());
    EXPECT_FALSE(overlay.panel->row(0)->pillBeside());
    overlay.page.resize(700, 700);
    drainEvents();
    // The source disappears after the preview but before the commit, which copies from it.
    ASSERT_TRUE(QFile::remove(goes));
    QTest::mouseClick(overlay.panel->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c->importSession() && c->importSession()->phase == ToneImportPhase::done; }));
    EXPECT_EQ(overlay.panel->chipTexts(), (QStringList{"1 adicionado(s)", "1 falha(s)"}));
    const QStringList lines = overlay.panel->resultLines();
    ASSERT_EQ(lines.size(), 2);
    // Result lines come in no fixed order, so the failed one is found by its file name.
    const QString failed = lines[0].startsWith(QStringLiteral("Some.wav")) ? lines[0] : lines[1];
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Some.wav: Não foi possível copiar ("))) << failed.toStdString();
    EXPECT_TRUE(failed.endsWith(QStringLiteral("O arquivo original não foi alterado."))) << failed.toStdString();
    EXPECT_TRUE(byName(*c, QStringLiteral("Fica")));
    // Only the surviving file reaches the index.
    EXPECT_EQ(indexIds(root).size(), 1);
    // No part file is left behind.
    EXPECT_TRUE(QDir(root + QStringLiteral("/preparo")).entryList(QDir::Files).isEmpty());
    c->closeImport();
    settle(c->close());
}

TEST_F(ImportAndDetail, DetailShowsAModelAndACabinetAndRemovesIntoTheTrash)
{
    const QString amp = model("Tweed.nam");
    const QString cab = wav("Gabinete 2x12.wav", decay(0.5));
    auto c = controller();
    ASSERT_TRUE(settle(c->startImport({amp, cab}), 60000));
    ASSERT_TRUE(settle(c->commitImport(), 60000));
    c->closeImport();
    const auto namItem = byName(*c, QStringLiteral("Tweed"));
    const auto irItem = byName(*c, QStringLiteral("Gabinete 2x12"));
    ASSERT_TRUE(namItem && irItem);
    // The tag is added after namItem was copied, so the detail below reads the item back from the
    // library to show it.
    ASSERT_TRUE(settle(c->addTag(namItem->id, QStringLiteral("Limpo"))));

    QWidget page;
    darkPage(page);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* detail = new ToneItemDetail(*c, &page);
    column->addWidget(detail);
    page.resize(560, 2100);
    page.show();

    detail->setItem(*c->library()->itemById(namItem->id));
    drainEvents();
    QStringList texts = detail->texts();
    for (const char* expected :
         {"Tweed", "Testado no motor real", "Pronto para tocar. No LIVE: Setup > Amplifier > MINHA BIBLIOTECA.",
          "Ouvir agora no amplificador", "Comparar A/B (sem outro item para comparar)", "RELATÓRIO DE COMPATIBILIDADE",
          "Medido no motor (neste computador)", "DADOS DO ARQUIVO (INFORMADOS PELO AUTOR)", "Ana <Lima>", "-18,2 dB",
          "Limpo  ✕", "Nunca é alterado pela QUILLO.", "Cópia íntegra", "Remover da biblioteca"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    // The library's only other item is a cabinet, so the model has nothing to be compared with and
    // the button is disabled.
    EXPECT_FALSE(detail->buttonNamed(QStringLiteral("Comparar A/B (sem outro item para comparar)"))->isEnabled());
    EXPECT_FALSE(quillo::test::grabPng(page, QStringLiteral("library_detail_nam"), QSize(560, 2100)).isEmpty());

    // Spaces only in the tag field add nothing and stay.
    detail->tagField()->setFocus();
    // A tag of spaces only is refused: the library keeps just "Limpo" and the field keeps what was
    // typed.
    QTest::keyClicks(detail->tagField(), QStringLiteral("   "));
    QTest::keyClick(detail->tagField(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(detail->tagField()->text(), QStringLiteral("   "));
    EXPECT_EQ(c->library()->itemById(namItem->id)->tags, QStringList{"Limpo"});

    // Switching to the cabinet while renaming closes the editor; its original is deleted meanwhile.
    QTest::mouseClick(detail->buttonNamed(QStringLiteral("Renomear")), Qt::LeftButton);
    drainEvents();
    ASSERT_TRUE(detail->editingName());
    // The cabinet's source file is removed while the editor is open; its detail then says the
    // original is gone and the library's copy is in use.
    ASSERT_TRUE(QFile::remove(cab));
    detail->setItem(*c->library()->itemById(irItem->id));
    drainEvents();
    EXPECT_FALSE(detail->editingName());
    texts = detail->texts();
    for (const char* expected : {"Gabinete 2x12", "Pronto para tocar. No LIVE: Setup > Gabinete > MINHA BIBLIOTECA.",
                                 "· Mono, float 32 bits, 48 kHz.", "Ouvir agora no gabinete", "DADOS TÉCNICOS",
                                 "Não está mais neste lugar. A biblioteca usa a cópia abaixo.", "+ Limpo"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    // The author's data appear for the model only.
    EXPECT_FALSE(texts.contains(QStringLiteral("DADOS DO ARQUIVO (INFORMADOS PELO AUTOR)")));
    EXPECT_EQ(detail->buttonNamed(QStringLiteral("Mostrar na pasta")) != nullptr, true);  // the library's copy only
    EXPECT_FALSE(quillo::test::grabPng(page, QStringLiteral("library_detail_ir"), QSize(560, 2100)).isEmpty());

    // Removal: "Cancelar" keeps it; "Remover" moves the files to the trash and drops it from the index.
    const QString stored = c->library()->storedPath(*irItem);
    QStringList asked;
    bool answer = false;
    // The confirmation is answered by this hook, which records its four texts; the first tap gets
    // false and cancels.
    detail->setRemovalQuestion([&](const QuilloConfirmTexts& t) {
        asked << t.title << t.message << t.cancel << t.confirm;
        return answer;
    });
    QTest::mouseClick(detail->buttonNamed(QStringLiteral("Remover da biblioteca")), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(asked.value(0), QStringLiteral("Remover \"Gabinete 2x12\"?"));
    EXPECT_EQ(asked.value(1), QStringLiteral("Ele sai da biblioteca. A cópia vai para a pasta \"removidos\" (dá para recuperar) e o "
                                             "seu arquivo original não é tocado."));
    EXPECT_EQ(asked.mid(2), (QStringList{"Cancelar", "Remover"}));
    EXPECT_TRUE(c->library()->itemById(irItem->id));
    answer = true;
    QTest::mouseClick(detail->buttonNamed(QStringLiteral("Remover da biblioteca")), Qt::LeftButton);
    // The removal completes after the click returns, so the item's absence is polled.
    ASSERT_TRUE(waitFor([&] { return !c->library()->itemById(irItem->id); }));
    EXPECT_FALSE(QFile::exists(stored));
    const QStringList trash = QDir(root + QStringLiteral("/removidos")).entryList(QDir::Files);
    // At least two files in the trash carry the item's id in their names.
    EXPECT_GE(trash.filter(irItem->id).size(), 2) << trash.join(QLatin1Char(' ')).toStdString();  // the original and the engine copy
    // Only the model remains in the index.
    EXPECT_EQ(indexIds(root), QStringList{namItem->id});
    settle(c->close());
}

TEST_F(ImportAndDetail, AnalysingViewWhileTheLibraryReadsTheFiles)
{
    auto library = std::make_shared<FakeLibrary>();
    // Holding "preview" keeps the fake library's preview unfinished until release, so the
    // analysing view stays on screen.
    library->holding.insert(QStringLiteral("preview"));
    ToneLibraryControllerInputs inputs;
    inputs.engineAb = std::make_shared<FakeAbEngine>();
    // The opener hands over the fake at once, already finished.
    inputs.opener = [library] { return finishedFuture(std::shared_ptr<ToneLibraryAccess>(library)); };
    ToneLibraryController c(std::move(inputs));
    ASSERT_TRUE(settle(c.open()));
    Overlay overlay(c);
    overlay.page.resize(1100, 820);
    overlay.page.show();
    const auto import = c.startImport({QStringLiteral("/downloads")});
    EXPECT_EQ(overlay.panel->subtitleLabel()->text(), QStringLiteral("Procurando arquivos .nam e .wav…"));
    // A QProgressBar with maximum 0 shows no value, only activity.
    EXPECT_EQ(overlay.panel->progressBar()->maximum(), 0);  // indeterminate
    // The worker is joined before the wait; waitFor then runs the event loop until the session
    // counts 3 done.
    std::thread([&] { library->previewProgress(3, 12); }).join();  // from a worker, as the library reports
    ASSERT_TRUE(waitFor([&] { return c.importSession()->done == 3; }, 10000));
    EXPECT_EQ(overlay.panel->titleLabel()->text(), QStringLiteral("Analisando arquivos"));
    EXPECT_EQ(overlay.panel->subtitleLabel()->text(), QStringLiteral("3 de 12"));
    EXPECT_EQ(overlay.panel->progressBar()->value(), 3);
    EXPECT_EQ(overlay.panel->mainButton(), nullptr);  // no way out while it analyses
    EXPECT_FALSE(quillo::test::grabPng(overlay.page, QStringLiteral("library_import_analyzing"), QSize(1100, 820)).isEmpty());
    // Once released, the fake's preview ends with no candidates: zero files, no select-all box and
    // a disabled button.
    library->release();
    ASSERT_TRUE(settle(import));
    EXPECT_EQ(overlay.panel->subtitleLabel()->text(), QStringLiteral("0 arquivo(s) analisado(s). Nada foi copiado ainda."));
    EXPECT_EQ(overlay.panel->chipTexts(), QStringList{"0 pronto(s)"});
    EXPECT_FALSE(overlay.panel->allBox()->isVisible());
    EXPECT_FALSE(overlay.panel->mainButton()->isEnabled());
}

TEST_F(ImportAndDetail, DetailRenamesInPlaceAndKeepsEachItemsScrollPosition)
{
    const QString a = wav("Primeiro.wav", decay(0.5));
    const QString b = wav("Segundo.wav", decay(0.3));
    auto c = controller();
    ASSERT_TRUE(settle(c->startImport({a, b}), 60000));
    ASSERT_TRUE(settle(c->commitImport(), 60000));
    c->closeImport();
    const auto first = byName(*c, QStringLiteral("Primeiro"));
    const auto second = byName(*c, QStringLiteral("Segundo"));
    ASSERT_TRUE(first && second);

    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* detail = new ToneItemDetail(*c, &page);
    column->addWidget(detail);
    // Only 500 px tall, so the first item's detail scrolls more than 300 px.
    page.resize(560, 500);
    page.show();
    detail->setItem(*first);
    drainEvents();
    QScrollBar* bar = detail->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 300);
    // 300 lies within the range checked above, so the value is not clamped.
    bar->setValue(300);
    detail->setItem(*second);
    drainEvents();
    EXPECT_EQ(bar->value(), 0);  // a new item starts at its top
    // Reading the first item back from the library brings back its saved scroll position.
    detail->setItem(*c->library()->itemById(first->id));
    drainEvents();
    EXPECT_EQ(bar->value(), 300);  // and each comes back where it was left

    // A refused name keeps the field open with what was typed; a good one closes it.
    QTest::mouseClick(detail->buttonNamed(QStringLiteral("Renomear")), Qt::LeftButton);
    drainEvents();
    ASSERT_NE(detail->nameField(), nullptr);
    EXPECT_EQ(detail->nameField()->maxLength(), 120);
    // selectAll makes the typed text replace the current name.
    detail->nameField()->selectAll();
    QTest::keyClicks(detail->nameField(), QStringLiteral("   "));
    QTest::keyClick(detail->nameField(), Qt::Key_Return);
    // A name of spaces only is refused: a toast appears and the editor stays open with the spaces.
    ASSERT_TRUE(waitFor([&] { return c->toast().has_value(); }));
    EXPECT_TRUE(detail->editingName());
    EXPECT_EQ(detail->nameField()->text(), QStringLiteral("   "));
    detail->nameField()->selectAll();
    QTest::keyClicks(detail->nameField(), QStringLiteral("Gabinete da igreja"));
    QTest::mouseClick(detail->buttonNamed(QStringLiteral("Salvar")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !detail->editingName(); }));
    EXPECT_EQ(c->library()->itemById(first->id)->displayName, QStringLiteral("Gabinete da igreja"));
    EXPECT_TRUE(detail->texts().contains(QStringLiteral("Gabinete da igreja")));
    // After the rename, the file line still names the original Primeiro.wav.
    EXPECT_TRUE(detail->texts().contains(QStringLiteral("Arquivo: Primeiro.wav")));
    settle(c->close());
}
