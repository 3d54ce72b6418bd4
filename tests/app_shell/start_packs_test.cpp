// The command line: options are never packs ("--help" and "--version"
// answered, any other refused, Qt's own left for Qt before it has taken them);
// of the packs, the first one as an absolute path, file: addresses as paths,
// the rest counted.
#include "command_line.h"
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
        {{}, std::nullopt, 0},
        {{"/tmp/Meu Som.quillo"}, QStringLiteral("/tmp/Meu Som.quillo"), 0},
        {{"sons/solo.quillo"}, here + QStringLiteral("/sons/solo.quillo"), 0},
        {{"file:///tmp/Meu%20Som%C3%A9.quillo"}, QStringLiteral("/tmp/Meu Somé.quillo"), 0},
        {{"", "/a.quillo", "/b.quillo", "/c.quillo"}, QStringLiteral("/a.quillo"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const StartPacks packs = startPacks(c.arguments);
        EXPECT_EQ(packs.first, c.first);
        EXPECT_EQ(packs.left, c.left);
    }
    EXPECT_EQ(leftPacksLine(1), QStringLiteral("QUILLO Tamiro: só o primeiro arquivo é aberto; 1 outro ficou de fora."));
}

TEST(CommandLine, OptionsAreAnsweredOrRefusedAndNeverTakenForPacks)
{
    using Ask = CommandLine::Ask;
    const struct {
        QStringList arguments;
        bool qtOptionsLeft;
        Ask ask;
        QString option;
        QStringList packs;
    } cases[] = {
        {{"--version"}, true, Ask::version, {}, {}},
        {{"--help"}, false, Ask::help, {}, {}},
        {{"--bogus", "--help"}, true, Ask::help, {}, {}},
        {{"--bogus"}, true, Ask::unknownOption, "--bogus", {}},
        {{"-v", "som.quillo"}, false, Ask::unknownOption, "-v", {"som.quillo"}},
        {{"-"}, false, Ask::unknownOption, "-", {}},
        // Qt's own options, with or without their value after "=", before Qt has taken them.
        {{"-platform", "offscreen", "--style=Fusion", "-reverse", "som.quillo"}, true, Ask::run, {}, {"som.quillo"}},
        {{"-platform", "offscreen"}, false, Ask::unknownOption, "-platform", {"offscreen"}},
        {{"./-x.quillo"}, false, Ask::run, {}, {"./-x.quillo"}},
        {{"--", "-x.quillo", "--version"}, false, Ask::run, {}, {"-x.quillo", "--version"}},
        {{"file:///tmp/a.quillo", "/b.quillo"}, false, Ask::run, {}, {"file:///tmp/a.quillo", "/b.quillo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = readCommandLine(QStringList{QStringLiteral("quillo_tamiro")} + c.arguments, c.qtOptionsLeft);
        EXPECT_EQ(line.ask, c.ask);
        EXPECT_EQ(line.option, c.option);
        EXPECT_EQ(line.packs, c.packs);
    }
}

}  // namespace
}  // namespace quillo::host
