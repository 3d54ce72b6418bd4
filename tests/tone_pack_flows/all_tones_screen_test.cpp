// The least all-tones page reached from Perfil: the guitarist's presets
// newest first, each with its export, and the pack import that adds the
// imported preset to the list once it is done.
#include "pack_flow_support.h"

#include "qt/wait_until.h"

#include "features/profile/presentation/all_tones_screen.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace quillo::app::test {
namespace {

using AllTones = PackFlowTest;

TEST_F(AllTones, ListsPresetsNewestFirstAndTheImportAddsTheNewOne)
{
    QuilloUserPresetStore store(PreferencesStore::shared());
    const QuilloUserPreset older = store.save(QStringLiteral("Base <i>Antiga</i>"), QuilloPresetValues(QStringLiteral("clean")));
    const QuilloUserPreset newer = store.save(QStringLiteral("Solo Novo"), QuilloPresetValues(QStringLiteral("lead")));

    AllTonesScreen screen(PreferencesStore::shared());
    screen.resize(720, 520);
    screen.show();
    EXPECT_EQ(screen.rowNames(), (QStringList{QStringLiteral("Solo Novo"), QStringLiteral("Base <i>Antiga</i>")}));
    ASSERT_NE(screen.exportButton(older.id), nullptr);
    EXPECT_EQ(screen.exportButton(newer.id)->toolTip(), QStringLiteral("Exportar som (.quillo)"));
    EXPECT_EQ(screen.importButton()->toolTip(), QStringLiteral("Importar som (.quillo)"));
    EXPECT_EQ(screen.importedButton()->toolTip(), QStringLiteral("Sons importados"));

    dialogs.openAnswer = writeFile(files.filePath(QStringLiteral("ana.quillo")), makePack({}));
    screen.importButton()->click();
    ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.rowNames().size() == 3; }, 10000));
    EXPECT_EQ(screen.rowNames().front(), QStringLiteral("Pente Limpo"));
    grabPng(screen, QStringLiteral("all_tones_page"), QSize(720, 520));

    // Undone from the list of imported packs: the row goes.
    dialogs.onImportedList = [](QuilloImportedPacksDialog& d) { d.undoButtons().front()->click(); };
    screen.importedButton()->click();
    ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.rowNames().size() == 2; }, 10000));
}

}  // namespace
}  // namespace quillo::app::test
