/*
 * Reads the arguments into a CommandLine in a single pass. Plain arguments, and everything after
 * "--", become packs; --help or --version ends the pass at once. Qt's own options are skipped
 * while they are still present, and the first other option is kept as unknown.
 * answerWithoutRunning then prints the matching text and gives an exit code, or nothing when the
 * program should run.
 */
#include "command_line.h"

#include <cstdio>

namespace quillo::host {
namespace {

// The options Qt's application object takes itself (one or two dashes); the
// ones before the second group are followed by a value.
const QStringList kQtOptionsWithValue = {
    QStringLiteral("platform"),   QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),     QStringLiteral("qwindowgeometry"),    QStringLiteral("geometry"),
    QStringLiteral("qwindowicon"), QStringLiteral("qwindowtitle"),      QStringLiteral("title"),
    QStringLiteral("display"),    QStringLiteral("name"),               QStringLiteral("session"),
    QStringLiteral("style"),      QStringLiteral("stylesheet"),         QStringLiteral("visual"),
};
const QStringList kQtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability"),
};

// The option's name without its dashes and any "=value".
QString optionName(const QString& argument)
{
    // Example: "--style=fusion" gives "style" and "-platform" gives "platform"; with no '=',
    // indexOf returns -1 and left keeps the whole name.
    QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
    return name.left(name.indexOf(QLatin1Char('=')));
}

}  // namespace

CommandLine readCommandLine(const QStringList& arguments, bool qtOptionsLeft)
{
    CommandLine line;
    bool optionsEnded = false;
    // Starts at 1 to skip the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" starts with '-', so it is read as an option, not a pack.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-'))) {
            line.packs << argument;
            continue;
        }
        if (argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("--version")) {
            // Returns at once, so collected packs and any earlier unknown option are dropped.
            line.ask = argument == QStringLiteral("--help") ? CommandLine::Ask::help : CommandLine::Ask::version;
            line.option.clear();
            return line;
        }
        if (qtOptionsLeft) {
            const QString name = optionName(argument);
            // qmljsdebugger is skipped on its own, whether or not a value is attached with '='.
            if (kQtFlags.contains(name) || name == QStringLiteral("qmljsdebugger")) continue;
            if (kQtOptionsWithValue.contains(name)) {
                // Example: "-style fusion" skips both arguments, while "-style=fusion" skips one;
                // as the last argument, the increment moves i past the end and the loop stops.
                if (!argument.contains(QLatin1Char('='))) ++i;  // its value
                continue;
            }
        }
        // The first unknown option is the one named; a later --help or --version still wins.
        if (line.ask == CommandLine::Ask::run) {
            line.ask = CommandLine::Ask::unknownOption;
            line.option = argument;
        }
    }
    return line;
}

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

std::optional<int> answerWithoutRunning(const CommandLine& line)
{
    switch (line.ask) {
    case CommandLine::Ask::run:
        return std::nullopt;
    case CommandLine::Ask::help:
        // Help and version go to standard output with exit code 0.
        std::printf("%s\n", usageLine().toLocal8Bit().constData());
        return 0;
    case CommandLine::Ask::version:
        std::printf("%s\n", versionLine().toLocal8Bit().constData());
        return 0;
    case CommandLine::Ask::unknownOption:
        // The refused option and the usage go to standard error, with exit code 2.
        std::fprintf(stderr, "QUILLO Tamiro: opção desconhecida: %s\n%s\n", line.option.toLocal8Bit().constData(),
                     usageLine().toLocal8Bit().constData());
        return 2;
    }
    // Reached only for an Ask value outside the enum.
    return std::nullopt;
}

// QUILLO_VERSION is joined to the literal at compile time, so it has to be a string literal.
QString versionLine() { return QStringLiteral("QUILLO Tamiro " QUILLO_VERSION); }

QString usageLine()
{
    return QStringLiteral("Uso: quillo_tamiro [--help | --version] [ARQUIVO.quillo]");
}

}  // namespace quillo::host
