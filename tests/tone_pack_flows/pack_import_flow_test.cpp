// The import flow and the list of imported packs, offscreen, with the dialogs
// answered by the test over the program's own (temporary) library and
// presets: the preview's lines, import, result, undo and its notice; the
// error notices; a page left while the import runs; the port closed on every
// path.
#include "pack_flow_support.h"

#include "qt/wait_until.h"

#include "features/tone_pack/infrastructure/quillo_zip.h"

#include <QLabel>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quillo::app::test {
namespace {

// Watches one file for being opened; counts the opens reported so far.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS), 0);
    }
    ~OpenWatch() { ::close(m_fd); }
    int events() const
    {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++count;
        return count;
    }

private:
    int m_fd;
};

using ImportFlow = PackFlowTest;

// The first run answers undo at the result dialog, so the import must leave no trace: no preset,
// no record and a 5-second notice. The library must also open again, which shows the flow closed
// its port on the undo path. The second run answers ok and checks what a kept import leaves
// behind.
TEST_F(ImportFlow, PreviewImportResultAndUndoThenTheLibraryOpensAgain)
{
    PackSpec spec;
    // The creator's name carries markup so that the checks can show the preview treats it as text.
    // Each QLabel must use Qt::PlainText, and the preview line must show the tags literally.
    spec.creator = QStringLiteral("Ana <b>Palco</b>");
    // writeFile returns the path it wrote, and openAnswer is what the scripted open dialog hands
    // back when the flow asks for a file.
    dialogs.openAnswer = writeFile(files.filePath(QStringLiteral("ana.quillo")), makePack(spec));
    dialogs.onPreview = [](QuilloPackPreviewDialog& d) {
        EXPECT_EQ(d.originalVolumeButton(), nullptr);  // made on this platform: nothing to restore
        for (QLabel* label : d.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
        grabPng(d, QStringLiteral("pack_import_preview"), QSize(480, d.height()));
    };
    dialogs.onResult = [](QuilloPackResultDialog& d) {
        grabPng(d, QStringLiteral("pack_import_result"), QSize(440, d.height()));
    };
    dialogs.resultAnswer = QuilloResultAnswer::undo;
    int changed = 0;

    // With std::nullopt as the path, the flow takes the file from the open dialog's answer. The
    // callback is counted to see how often the flow reports a change.
    EXPECT_TRUE(quilloImportPackFlow(page.get(), std::nullopt, [&] { ++changed; }));

    EXPECT_EQ(dialogs.previewLines,
              (QStringList{QStringLiteral("Importar \"Sons da Ana\""),
                           QStringLiteral("De Ana <b>Palco</b> · feito no Windows · QUILLO 2.4.0"),
                           QStringLiteral("• Pente Limpo"), QStringLiteral("Volume igual ao do criador."),
                           QStringLiteral("Entram na sua Biblioteca: Pente (testados neste aparelho antes de usar)."),
                           QStringLiteral("Crédito: Gravado por Ana"),
                           QStringLiteral("Nada que você já tem é substituído. O som que está tocando não muda.")}));
    EXPECT_EQ(dialogs.resultLines,
              (QStringList{QStringLiteral("Som importado"), QStringLiteral("• Pente Limpo"),
                           QStringLiteral("Para tocar: LIVE > EDIT > MY PRESETS (ícone de pasta) e escolha o nome acima."),
                           QStringLiteral("Também aparece em Perfil > Meus Timbres > Ver todos.")}));
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Importação desfeita. Nada mudou nos seus presets."));
    EXPECT_EQ(SnackBar::shared().currentDurationMs(), 5000);
    // The change callback runs exactly once over an import that is then undone.
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(userPresets().isEmpty());
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(libraryOpensAgain());

    // Again, kept this time: the preset and its record are there.
    dialogs.resultAnswer = QuilloResultAnswer::ok;
    // This time the path is passed directly, so the open dialog is not asked and no change
    // callback is given.
    EXPECT_TRUE(quilloImportPackFlow(page.get(), dialogs.openAnswer));
    ASSERT_EQ(userPresets().size(), 1);
    EXPECT_EQ(userPresets().front().name, QStringLiteral("Pente Limpo"));
    // The saved cabinet points into the library by digest: "lib:" followed by the SHA-256 of the
    // pack's IR WAV bytes, the same key the library files it under.
    EXPECT_EQ(userPresets().front().values.cabinetIrId,
              QStringLiteral("lib:") + quilloPackSha256(irWav(spec)));
    ASSERT_EQ(records().size(), 1u);
    // The record ties the import to exactly the one preset it created, which is what a later undo
    // from the list removes.
    EXPECT_EQ(records().front().presetIds, QStringList{userPresets().front().id});
    EXPECT_TRUE(libraryOpensAgain());
}

// A pack made on another platform whose base factory level differs from ours. The preview must
// offer the original-volume button, and choosing it keeps the pack's own level.
TEST_F(ImportFlow, APackFromAnotherPlatformCanKeepItsOwnVolume)
{
    PackSpec spec;
    spec.platform = QuilloPackPlatform::android;
    spec.presetLevelDb = 5.0;
    spec.baseFactoryLevelDb = 2.0;  // the creator's "clean" sat 2 dB up: ours differs, so the plan moves the level
    const QString path = writeFile(files.filePath(QStringLiteral("android.quillo")), makePack(spec));
    bool offered = false;
    // The button's presence is recorded during the preview, because the dialog is gone once the
    // flow returns.
    dialogs.onPreview = [&](QuilloPackPreviewDialog& d) { offered = d.originalVolumeButton() != nullptr; };
    dialogs.previewAnswer = QuilloPreviewAnswer::importOriginalVolume;

    EXPECT_TRUE(quilloImportPackFlow(page.get(), path));
    EXPECT_TRUE(offered);
    EXPECT_TRUE(dialogs.previewLines.contains(QStringLiteral("De Ana · feito no Android · QUILLO 2.4.0")));
    ASSERT_EQ(userPresets().size(), 1);
    // With the original volume chosen, the saved level is the pack's 5.0 dB unchanged.
    EXPECT_DOUBLE_EQ(userPresets().front().values.presetLevelMatchingDb, 5.0);
}

// Each broken or refused file must end in its own notice, never reach the preview, and leave the
// library free to open. The watch adds a check that the oversized file is refused without being
// opened.
TEST_F(ImportFlow, EveryFailureEndsInItsNoticeWithTheLibraryClosed)
{
    const QByteArray pack = makePack({});
    // A manifest whose format version is a text: a type error, not a refusal worded for the guitarist.
    std::vector<QuilloZipEntry> entries = quilloZipDecode(pack);
    for (QuilloZipEntry& entry : entries) {
        if (entry.name != QStringLiteral("manifest.json")) continue;
        // ordered_json keeps the manifest's key order, so the re-dumped manifest differs from the
        // original only in the one field changed.
        auto manifest = nlohmann::ordered_json::parse(entry.bytes.toStdString());
        manifest["formatVersion"] = "um";
        entry.bytes = QByteArray::fromStdString(manifest.dump(1));
    }
    const QString typeError = writeFile(files.filePath(QStringLiteral("tipo.quillo")), quilloZipEncode(entries));
    QByteArray damagedBytes = pack;
    damagedBytes.chop(200);  // the end record gone
    QString codecMessage;
    try {
        // The damaged case expects whatever message the decoder itself throws, so the flow must
        // pass the codec's wording through unchanged.
        quilloPackDecode(damagedBytes);
    } catch (const QuilloPackMessageError& e) {
        codecMessage = e.message();
    }
    // Guards the damaged case: if decoding the cut bytes did not throw, its predicate would only
    // ever match an empty notice.
    ASSERT_FALSE(codecMessage.isEmpty());
    const QString damaged = writeFile(files.filePath(QStringLiteral("cortado.quillo")), damagedBytes);
    // 300 MiB that take no disk: refused by its size before a byte is read.
    const QString huge = files.filePath(QStringLiteral("enorme.quillo"));
    {
        // The file is closed when this scope ends, before the watch is set up, so the test's own
        // write does not count as an open.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(300LL * 1024 * 1024));
    }
    const QString good = writeFile(files.filePath(QStringLiteral("bom.quillo")), pack);

    // One failing input: a label for the failure messages, the file to import, and a predicate
    // over the notice the flow shows.
    struct Case {
        const char* what;
        QString path;
        std::function<bool(const QString&)> expected;
    };
    // The prefix "Não foi possível ler o arquivo: " is 32 characters. The type-error case requires
    // more than 33, so at least two characters of detail must follow. A missing file only needs
    // the prefix.
    const std::vector<Case> cases{
        {"damaged pack", damaged, [&](const QString& n) { return n == codecMessage; }},
        {"too large", huge, [](const QString& n) { return n == QStringLiteral("Arquivo grande demais para um pacote QUILLO."); }},
        {"type error", typeError,
         [](const QString& n) { return n.startsWith(QStringLiteral("Não foi possível ler o arquivo: ")) && n.size() > 33; }},
        {"missing file", files.filePath(QStringLiteral("nada.quillo")),
         [](const QString& n) { return n.startsWith(QStringLiteral("Não foi possível ler o arquivo: ")); }},
    };
    // The watch reports opens and reads (IN_OPEN | IN_ACCESS), so any touch of the huge file by
    // the flow shows up in the count.
    OpenWatch hugeOpened(huge);
    for (const Case& c : cases) {
        // Clearing the notice first makes each case read the notice it caused, not the one left by
        // the case before.
        SnackBar::shared().dismiss();
        EXPECT_FALSE(quilloImportPackFlow(page.get(), c.path)) << c.what;
        EXPECT_TRUE(c.expected(SnackBar::shared().current())) << c.what << ": " << SnackBar::shared().current().toStdString();
        // The preview count accumulates over all cases, so staying at zero means no failing file
        // got as far as the preview.
        EXPECT_EQ(dialogs.previews, 0) << c.what;
    }
    EXPECT_EQ(hugeOpened.events(), 0);  // refused by its size, never opened
    {
        // Opening the file here proves the watch does report opens, so the zero count above is not
        // just a dead watch.
        QFile probe(huge);  // the watch does see an open
        ASSERT_TRUE(probe.open(QIODevice::ReadOnly));
    }
    EXPECT_GT(hugeOpened.events(), 0);

    // A library open elsewhere.
    {
        // Holding the library through the pack's own open step makes the flow's open fail with the
        // busy notice. close() releases it so the later steps can open it.
        auto held = quilloPackOpenStep();
        EXPECT_FALSE(quilloImportPackFlow(page.get(), good));
        EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Feche a Biblioteca de Timbres e tente de novo."));
        held->close();
    }
    // Cancelled at the open dialog and at the preview: nothing changes.
    dialogs.openAnswer.reset();
    // With no open answer the flow sees a cancelled open dialog and returns false without a
    // preview.
    EXPECT_FALSE(quilloImportPackFlow(page.get()));
    dialogs.previewAnswer = QuilloPreviewAnswer::cancel;
    EXPECT_FALSE(quilloImportPackFlow(page.get(), good));
    // Only the preview-cancel run reached the preview, so the count moves from zero to exactly
    // one.
    EXPECT_EQ(dialogs.previews, 1);
    EXPECT_TRUE(userPresets().isEmpty());
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(libraryOpensAgain());
}

// The page is destroyed while the import is in progress. The flow must still finish the import and
// write a complete record, but show no result dialog.
TEST_F(ImportFlow, APageLeftWhileTheImportRunsKeepsTheRecord)
{
    const QString path = writeFile(files.filePath(QStringLiteral("ana.quillo")), makePack({}));
    // The page goes while the import runs on its worker.
    dialogs.onPreview = [this](QuilloPackPreviewDialog&) {
        // The reset is queued on the event loop, so it runs after the preview callback returns,
        // while the flow is still working, not while the dialog is on the stack.
        QTimer::singleShot(0, [this] { page.reset(); });
    };

    EXPECT_TRUE(quilloImportPackFlow(page.get(), path));
    // A null page proves the queued reset really ran before the flow returned.
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(dialogs.results, 0);  // nobody to show the result to
    ASSERT_EQ(userPresets().size(), 1);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records().front().presetIds, QStringList{userPresets().front().id});
    // The default pack carries one new resource, and the record still lists it although the page
    // is gone.
    EXPECT_EQ(records().front().newResources.size(), 1);
    EXPECT_TRUE(libraryOpensAgain());
}

TEST_F(ImportFlow, TheListOfImportedPacksUndoesOneAndForgetsIt)
{
    PackSpec first;
    PackSpec second;
    second.packId = QStringLiteral("pack-bia");
    second.title = QStringLiteral("Sons da Bia");
    second.presetName = QStringLiteral("Sala Bia");
    // Different IR samples give the second pack a different digest, so the two imports add two
    // distinct library files.
    second.ir = {0.4, 0.2};
    ASSERT_TRUE(quilloImportPackFlow(page.get(), writeFile(files.filePath(QStringLiteral("a.quillo")), makePack(first))));
    ASSERT_TRUE(quilloImportPackFlow(page.get(), writeFile(files.filePath(QStringLiteral("b.quillo")), makePack(second))));

    QStringList before, after;
    dialogs.onImportedList = [&](QuilloImportedPacksDialog& d) {
        before = d.rowTitles();
        grabPng(d, QStringLiteral("pack_imported_list"), QSize(440, 420));
        // Each imported pack has its own undo button, and the first one belongs to the newest row.
        ASSERT_EQ(d.undoButtons().size(), 2);
        d.undoButtons().front()->click();  // the newest: Bia's
        after = d.rowTitles();
    };
    EXPECT_TRUE(quilloShowImportedPacks(page.get()));
    // Rows are listed newest first.
    EXPECT_EQ(before, (QStringList{QStringLiteral("Sons da Bia"), QStringLiteral("Sons da Ana")}));
    EXPECT_EQ(after, QStringList{QStringLiteral("Sons da Ana")});
    // Only the older pack's preset is left after undoing the newer one.
    ASSERT_EQ(userPresets().size(), 1);
    EXPECT_EQ(userPresets().front().name, QStringLiteral("Pente Limpo"));

    // Undo refused while the library is held elsewhere: the row stays, no notice.
    {
        // While the library is held elsewhere, undo from the list is refused. The row stays, no
        // notice is shown, and the dialog call returns false.
        auto held = quilloPackOpenStep();
        SnackBar::shared().dismiss();
        dialogs.onImportedList = [&](QuilloImportedPacksDialog& d) {
            d.undoButtons().front()->click();
            after = d.rowTitles();
        };
        EXPECT_FALSE(quilloShowImportedPacks(page.get()));
        EXPECT_EQ(after, QStringList{QStringLiteral("Sons da Ana")});
        EXPECT_TRUE(SnackBar::shared().current().isEmpty());
        held->close();
    }
    dialogs.onImportedList = [&](QuilloImportedPacksDialog& d) {
        d.undoButtons().front()->click();
        // With no rows left, the dialog shows its placeholder line instead of titles, so lines()
        // is read rather than rowTitles().
        after = d.lines();
    };
    EXPECT_TRUE(quilloShowImportedPacks(page.get()));
    EXPECT_EQ(after, QStringList{QStringLiteral("Nenhum som importado ainda.")});
    EXPECT_TRUE(userPresets().isEmpty());
}

}  // namespace
}  // namespace quillo::app::test
