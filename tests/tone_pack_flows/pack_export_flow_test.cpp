// The export flow: a preset with one impulse response of the library, its
// licence left at "Não sei", saved through the save dialog; the file read by
// Info-ZIP's unzip -t; the proposed file names; the credit kept across a
// change of licence.
#include "pack_flow_support.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>

#include <gtest/gtest.h>

namespace quillo::app::test {
namespace {

using ExportFlow = PackFlowTest;

// A user preset whose cabinet is an impulse response of the library.
QuilloUserPreset presetWithLibraryIr(const QString& folder)
{
    const QString wav = writeFile(folder + QStringLiteral("/Sala Grande.wav"), plainWav(decayingIr(1500), 1, 48000, 16));
    auto library = quilloPackOpenStep();
    const QString id = library->importFile(wav);
    library->close();
    QuilloPresetValues values(QStringLiteral("clean"));
    // The preset points at its cabinet IR by "lib:" plus the id the library gave on import, the
    // same form makePack uses with a digest.
    values.cabinetIrId = QStringLiteral("lib:") + id;
    return QuilloUserPresetStore(PreferencesStore::shared()).save(QStringLiteral("Meu Solo"), values);
}

// Runs `unzip -t` on the file and returns stdout and stderr together in output, so a failing
// expectation can print what unzip said.
int unzipTest(const QString& path, QString* output)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
    unzip.waitForFinished(60'000);
    *output = QString::fromUtf8(unzip.readAllStandardOutput() + unzip.readAllStandardError());
    // exitCode only means something after a normal exit, so a crash becomes -1, which never
    // matches the 0 the tests expect.
    return unzip.exitStatus() == QProcess::NormalExit ? unzip.exitCode() : -1;
}

TEST_F(ExportFlow, APresetWithAnIrOfUnknownRightsSavesAPackThatUnzipAccepts)
{
    // Writes a 1500-sample mono 16-bit 48 kHz WAV next to the test's files, imports it through the
    // library port and closes the port, so the flows under test can open the library themselves.
    const QuilloUserPreset preset = presetWithLibraryIr(files.path());
    dialogs.saveAnswer = files.filePath(QStringLiteral("meu som"));
    QStringList rows;
    dialogs.onExport = [&](QuilloPackExportDialog& d) {
        EXPECT_EQ(d.titleField()->text(), QStringLiteral("Meu Solo"));
        EXPECT_EQ(d.licenseBox(0)->currentText(), QStringLiteral("Não sei"));
        EXPECT_EQ(d.shipLabel(0)->text(), QStringLiteral("Vai só pelo nome."));
        grabPng(d, QStringLiteral("pack_export_dialog"), QSize(460, d.height()));
        d.titleField()->setText(QStringLiteral("Solo/Base: Ao vivo?"));
        d.saveButton()->click();
    };

    // Runs the whole export. First comes the export dialog via onExport, then the save dialog via
    // saveAnswer, and then the write and the snack bar message.
    quilloExportPresetFlow(page.get(), preset);

    EXPECT_EQ(dialogs.exports, 1);
    EXPECT_EQ(dialogs.proposedName, QStringLiteral("Solo Base Ao vivo.quillo"));
    const QString saved = files.filePath(QStringLiteral("meu som.quillo"));
    // With the licence left at "Não sei" the IR is not shipped, so the message counts one file
    // sent only as a reference.
    EXPECT_EQ(SnackBar::shared().current(),
              QStringLiteral("Salvo em ") + saved +
                  QStringLiteral(" 1 arquivo(s) foram só como referência (sem direito de enviar)."));
    QString unzipOutput;
    EXPECT_EQ(unzipTest(saved, &unzipOutput), 0) << unzipOutput.toStdString();
    EXPECT_TRUE(unzipOutput.contains(QStringLiteral("manifest.json")));
    EXPECT_FALSE(unzipOutput.contains(QStringLiteral("resources/")));  // the IR went by name only
    // The flow must close its library port on success, or the next open would fail.
    EXPECT_TRUE(libraryOpensAgain());

    // Cancelled at the export dialog or the save dialog: nothing written, library closed.
    QFile::remove(saved);
    // First run: cancelled at the export dialog, so the save dialog is never reached.
    dialogs.onExport = [](QuilloPackExportDialog& d) { d.cancelButton()->click(); };
    quilloExportPresetFlow(page.get(), preset);
    dialogs.onExport = [](QuilloPackExportDialog& d) { d.saveButton()->click(); };
    // Second run: the export dialog saves, but an empty saveAnswer makes savePackFile act as a
    // cancelled save dialog.
    dialogs.saveAnswer.reset();
    quilloExportPresetFlow(page.get(), preset);
    EXPECT_FALSE(QFileInfo::exists(saved));
    EXPECT_TRUE(libraryOpensAgain());
}

TEST_F(ExportFlow, TheCreditTypedUnderCcByIsKeptAfterTheLicenceChanges)
{
    const QuilloUserPreset preset = presetWithLibraryIr(files.path());
    auto library = quilloPackOpenStep();
    // The library is closed before the assertion, so an early return from ASSERT_TRUE leaves no
    // port open.
    const auto file = library->find(quilloPresetResourceShas(preset).front());
    library->close();
    ASSERT_TRUE(file.has_value());

    // The dialog is built directly here; no scripted dialogs take part.
    QuilloPackExportDialog dialog(preset, {*file});
    // Under the default licence there is no credit field; index 2 brings one up.
    EXPECT_EQ(dialog.creditField(0), nullptr);
    dialog.licenseBox(0)->setCurrentIndex(2);  // "Livre com crédito (CC BY)"
    ASSERT_NE(dialog.creditField(0), nullptr);
    EXPECT_EQ(dialog.shipLabel(0)->text(), QStringLiteral("Vai dentro do pacote."));
    dialog.creditField(0)->setText(QStringLiteral("IR de Fulano"));
    // Switching away from CC BY hides nothing from the result: the typed credit still reaches the
    // choice below.
    dialog.licenseBox(0)->setCurrentIndex(0);  // "Feito por mim (captura/IR minha)"
    dialog.creatorField()->setText(QStringLiteral("Bia"));
    dialog.saveButton()->click();
    ASSERT_TRUE(dialog.choice().has_value());
    // Rights are keyed by the file's sha256.
    const QuilloPackRights rights = dialog.choice()->rights.at(file->sha256);
    EXPECT_EQ(rights.license, QuilloPackLicense::own);
    EXPECT_EQ(rights.credit, QStringLiteral("IR de Fulano"));
    EXPECT_EQ(dialog.choice()->creatorName, QStringLiteral("Bia"));
}

// A long impulse response that is mostly silence deflates far past the ratio
// the reader takes as a zip bomb: the pack the program writes must still be
// one it (and quillo_pack_tool check) accepts.
TEST_F(ExportFlow, AMostlySilentIrIsExportedAndImportedBack)
{
    std::vector<double> ir = decayingIr(240);  // 5 ms at 48 kHz
    ir.resize(96'000, 0.0);                     // then zeros up to 2 s
    const QString wav = writeFile(files.filePath(QStringLiteral("Cauda Longa.wav")), plainWav(ir, 1, 48000, 32, true));
    auto library = quilloPackOpenStep();
    const QString id = library->importFile(wav);
    library->close();
    QuilloPresetValues values(QStringLiteral("clean"));
    values.cabinetIrId = QStringLiteral("lib:") + id;
    const QuilloUserPreset preset =
        QuilloUserPresetStore(PreferencesStore::shared()).save(QStringLiteral("Cauda Longa"), values);
    dialogs.saveAnswer = files.filePath(QStringLiteral("cauda"));
    dialogs.onExport = [](QuilloPackExportDialog& d) {
        d.licenseBox(0)->setCurrentIndex(0);  // "Feito por mim": the IR goes inside the pack
        d.saveButton()->click();
    };
    quilloExportPresetFlow(page.get(), preset);
    const QString saved = files.filePath(QStringLiteral("cauda.quillo"));
    // Streaming the snack bar text shows the flow's own message if no file was written.
    ASSERT_TRUE(QFileInfo::exists(saved)) << SnackBar::shared().current().toStdString();
    QString unzipOutput;
    EXPECT_EQ(unzipTest(saved, &unzipOutput), 0) << unzipOutput.toStdString();
    // With "Feito por mim" the IR travels as a resource, unlike the first test.
    EXPECT_TRUE(unzipOutput.contains(QStringLiteral("resources/"))) << unzipOutput.toStdString();

    QProcess tool;
    // QUILLO_PACK_TOOL is a string macro holding the tool's path. A non-zero exit prints the
    // tool's output.
    tool.start(QStringLiteral(QUILLO_PACK_TOOL), {QStringLiteral("check"), saved});
    ASSERT_TRUE(tool.waitForFinished(60'000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();

    // Importing the exported pack back shows the result dialog, and its first line reports the
    // preset as imported.
    dialogs.resultAnswer = QuilloResultAnswer::ok;
    EXPECT_TRUE(quilloImportPackFlow(page.get(), saved));
    EXPECT_EQ(dialogs.resultLines.value(0), QStringLiteral("Som importado")) << SnackBar::shared().current().toStdString();
    // Two presets: the one saved above and the imported copy, whose name gets the " (importado)"
    // suffix.
    ASSERT_EQ(userPresets().size(), 2);
    EXPECT_EQ(userPresets().back().name, QStringLiteral("Cauda Longa (importado)"));
}

TEST(PackFileNames, ProposedAndWrittenNames)
{
    // The title is turned into a file name. Path and reserved characters go, runs of whitespace
    // collapse to one space, and the ends are trimmed. Accents stay. A title left empty, such as
    // "" or only reserved characters, falls back to "Som QUILLO.quillo".
    const std::vector<std::pair<QString, QString>> proposed{
        {QStringLiteral("Solo/Base: Ao vivo?"), QStringLiteral("Solo Base Ao vivo.quillo")},
        {QString(), QStringLiteral("Som QUILLO.quillo")},
        {QStringLiteral("  \\/:*?\"<>|  "), QStringLiteral("Som QUILLO.quillo")},
        {QStringLiteral("Meu   Clean\tDe Palco"), QStringLiteral("Meu Clean De Palco.quillo")},
        {QStringLiteral("Açaí <Violão>"), QStringLiteral("Açaí Violão.quillo")},
    };
    for (const auto& [title, name] : proposed) EXPECT_EQ(quilloPackFileNameFor(title), name) << title.toStdString();

    QTemporaryDir dir;
    // On writing, ".quillo" is appended only when the chosen path does not already end with it in
    // any letter case, so "Meu Som.QUILLO" is kept as it is.
    const std::vector<std::pair<QString, QString>> written{
        {QStringLiteral("meu som"), QStringLiteral("meu som.quillo")},
        {QStringLiteral("Meu Som.QUILLO"), QStringLiteral("Meu Som.QUILLO")},
        {QStringLiteral("x.quillo"), QStringLiteral("x.quillo")},
    };
    for (const auto& [chosen, name] : written) {
        // The writer returns the path it actually wrote, which is the one with the extension.
        EXPECT_EQ(quilloPackWriteDelivery(dir.filePath(chosen), QByteArray("PK")), dir.filePath(name));
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name)));
    }
    // A file already there is replaced.
    EXPECT_EQ(quilloPackWriteDelivery(dir.filePath(QStringLiteral("x")), QByteArray("novo")), dir.filePath(QStringLiteral("x.quillo")));
    // Reading the file back proves the second write to "x.quillo" replaced the "PK" bytes.
    QFile again(dir.filePath(QStringLiteral("x.quillo")));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("novo"));
}

}  // namespace
}  // namespace quillo::app::test
