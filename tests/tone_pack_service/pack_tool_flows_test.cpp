// quillo_pack_tool's import, export and undo: the flows run in a child process
// on the folders its HOME decides, one JSON line each.
#include "features/presets/preset_stores.h"
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/application/tone_library.h"
#include "shared/instance_lock.h"
#include "shared/preferences_store.h"
#include "wav_bytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillo::app {
namespace {

using Json = nlohmann::json;

// A throwaway home for one run of the tool. support and root are where the tool's data and its
// tone library are expected under that HOME.
struct ToolHome {
    QTemporaryDir dir;
    QString support = dir.filePath(QStringLiteral(".local/share/QUILLO/QUILLO Tamiro"));
    QString root = support + QStringLiteral("/quillo_library");

    struct Run {
        int exitCode;
        Json line;
    };
    Run tool(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        // Without XDG_DATA_HOME the data folder falls back to HOME/.local/share, the path that
        // support is built on.
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        process.setProcessEnvironment(env);
        // The QUILLO_PACK_TOOL macro gives the tool's executable path.
        process.start(QStringLiteral(QUILLO_PACK_TOOL), arguments);
        // Waits at most two minutes.
        process.waitForFinished(120'000);
        const QByteArray out = process.readAllStandardOutput();
        // Every flow, success or refusal, must print exactly one line. stderr is shown only when
        // that check fails.
        EXPECT_EQ(out.count('\n'), 1) << out.toStdString() << process.readAllStandardError().toStdString();
        return {process.exitCode(), Json::parse(out.toStdString())};
    }
    QByteArray preferencesBytes()
    {
        QFile file(support + QStringLiteral("/quillo_preferences.json"));
        // An absent file reads as empty bytes, so a before-and-after comparison still works when
        // nothing was ever saved.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QList<QuilloUserPreset> presets()
    {
        // Reads presets back through the same stores the app uses, from the file the tool wrote.
        PreferencesStore preferences(support + QStringLiteral("/quillo_preferences.json"));
        return QuilloUserPresetStore(preferences).loadAll();
    }
};

TEST(PackToolFlows, ExportImportTwiceAndUndo)
{
    ToolHome creator;
    // The creator's library holds one IR that their preset uses as its cabinet.
    QString digest;
    {
        // The library is opened, fed and closed before the preset is saved and before the tool
        // runs.
        auto library = ToneLibrary::open(creator.root, toneLibraryServices(ToneIntelligence(std::nullopt)));
        const QString source = creator.dir.filePath(QStringLiteral("Sala.wav"));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::plainWav(test::decayingIr(2000, 0.3), 1, 48000, 16));
        file.close();
        auto candidates = library->preview({source}).result();
        auto outcomes = library->commit(candidates).result();
        // The committed IR's id is the digest that the preset references as lib:<digest>.
        ASSERT_TRUE(outcomes.at(0).id);
        digest = *outcomes[0].id;
        library->close().waitForFinished();
    }
    {
        PreferencesStore preferences(creator.support + QStringLiteral("/quillo_preferences.json"));
        QuilloPresetValues values(QStringLiteral("clean"));
        values.cabinetIrId = QStringLiteral("lib:") + digest;
        QuilloUserPresetStore(preferences).save(QStringLiteral("Meu Som"), values);
    }
    const QString out = creator.dir.filePath(QStringLiteral("meu"));
    // The tool appends .quillo to the output path.
    auto exported = creator.tool({u"export"_qs, u"Meu Som"_qs, out, u"--license"_qs, u"CC-BY-4.0"_qs, u"--credit"_qs, u"Bia"_qs});
    ASSERT_EQ(exported.exitCode, 0) << exported.line.dump();
    EXPECT_EQ(exported.line["notes"][0], "Salvo em " + out.toStdString() + ".quillo");
    ASSERT_TRUE(QFile::exists(out + u".quillo"_qs));
    auto missing = creator.tool({u"export"_qs, u"Outro"_qs, out});
    // Exporting a preset that does not exist fails with exit code 1.
    EXPECT_EQ(missing.exitCode, 1);

    ToolHome friendHome;
    const QStringList pack{u"import"_qs, out + u".quillo"_qs};
    auto first = friendHome.tool(pack);
    ASSERT_EQ(first.exitCode, 0) << first.line.dump();
    // A first import keeps the preset's name and reports the same-platform level text, with no
    // notes.
    EXPECT_EQ(first.line, (Json{{"ok", true}, {"presets", {"Meu Som"}}, {"levels", {"Volume igual ao do criador."}},
                                {"notes", Json::array()}}));
    // The same pack imported again gets a suffixed name.
    auto second = friendHome.tool({u"import"_qs, out + u".quillo"_qs, u"--original-volume"_qs});
    EXPECT_EQ(second.line["presets"], Json({"Meu Som (importado)"}));
    ASSERT_EQ(friendHome.presets().size(), 2);
    // The imported preset still points at the same digest, so the IR arrived in the friend's
    // library under that id.
    EXPECT_EQ(friendHome.presets()[0].cabinetIrId, QStringLiteral("lib:") + digest);

    // The program running on the same home (its per-user lock held): import and undo refuse, nothing changes.
    {
        // Holding the instance lock stands for the running program. Both import and undo must
        // refuse and leave the preferences file unchanged byte for byte.
        const auto program = InstanceLock::acquire(friendHome.support);
        ASSERT_TRUE(program);
        const QByteArray before = friendHome.preferencesBytes();
        for (const QStringList& arguments : {pack, QStringList{u"undo"_qs}}) {
            auto refused = friendHome.tool(arguments);
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.line["message"],
                      "O QUILLO Tamiro está aberto: feche-o antes de usar a ferramenta. Nada foi alterado.");
        }
        EXPECT_EQ(friendHome.preferencesBytes(), before);
    }

    // The library held open elsewhere: the flow's message.
    {
        // An open library on that root makes the import fail with its own message.
        auto held = ToneLibrary::open(friendHome.root, toneLibraryServices(ToneIntelligence(std::nullopt)));
        auto busy = friendHome.tool(pack);
        EXPECT_EQ(busy.exitCode, 1);
        EXPECT_EQ(busy.line["message"], "Feche a Biblioteca de Timbres e tente de novo.");
        held->close().waitForFinished();
    }

    // Each undo removes one imported preset: two imports, then two undos.
    for (int presetsLeft : {1, 0}) {
        auto undo = friendHome.tool({u"undo"_qs});
        EXPECT_EQ(undo.exitCode, 0) << undo.line.dump();
        EXPECT_EQ(friendHome.presets().size(), presetsLeft);
    }
    auto nothing = friendHome.tool({u"undo"_qs});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(nothing.line["message"], "Nenhum som importado ainda.");
    // After everything is undone, the library's originais folder holds no files.
    EXPECT_TRUE(QDir(friendHome.root + u"/originais"_qs).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace quillo::app
