// The packs on the command line: the first one as an absolute path, file:
// addresses as paths, the rest counted.
#include "pack_handover.h"

#include <QDir>

#include <gtest/gtest.h>

namespace quillo::host {
namespace {

TEST(StartPacks, TheFirstPathAbsoluteAndTheRestCounted)
{
    const QString here = QDir::currentPath();
    const struct {
        QStringList arguments;
        std::optional<QString> first;
        int left;
    } cases[] = {
        {{"quillo_tamiro"}, std::nullopt, 0},
        {{"quillo_tamiro", "/tmp/Meu Som.quillo"}, QStringLiteral("/tmp/Meu Som.quillo"), 0},
        {{"quillo_tamiro", "sons/solo.quillo"}, here + QStringLiteral("/sons/solo.quillo"), 0},
        {{"quillo_tamiro", "file:///tmp/Meu%20Som%C3%A9.quillo"}, QStringLiteral("/tmp/Meu Somé.quillo"), 0},
        {{"quillo_tamiro", "", "/a.quillo", "/b.quillo", "/c.quillo"}, QStringLiteral("/a.quillo"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const StartPacks packs = startPacks(c.arguments);
        EXPECT_EQ(packs.first, c.first);
        EXPECT_EQ(packs.left, c.left);
    }
    EXPECT_EQ(leftPacksLine(1), QStringLiteral("QUILLO Tamiro: só o primeiro arquivo é aberto; 1 outro ficou de fora."));
}

}  // namespace
}  // namespace quillo::host
