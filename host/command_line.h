#pragma once
// What the program's command line asks for. An argument that begins with "-"
// is an option, never a pack: "--help" and "--version" are answered at once,
// before any display, lock, window or engine; any other option is refused
// with the usage line. Everything else, and everything after "--", names a
// pack (a file literally named "-x.quillo" is given as "./-x.quillo").
//
// Qt takes its own options (-platform, -style …) out of the arguments when the
// application object is made; an option of Qt's given before then is left for
// it, and whatever option is still there afterwards is refused.
#include <QString>
#include <QStringList>

#include <optional>

namespace quillo::host {

struct CommandLine {
    enum class Ask { run, help, version, unknownOption };
    Ask ask = Ask::run;
    QString option;     // the option refused
    QStringList packs;  // the arguments that name packs, in order
};

// `arguments` as main received them (the program's name first). Before Qt
// has taken its options, `qtOptionsLeft` leaves them (and their values) alone.
CommandLine readCommandLine(const QStringList& arguments, bool qtOptionsLeft);

// The arguments of main as texts.
QStringList argumentsOf(int argc, char** argv);

// Answers what needs no window: prints the version or the usage (standard
// output), or the refused option and the usage (standard error), and gives
// the exit code (0, or 2 for an unknown option); nothing when the program runs.
std::optional<int> answerWithoutRunning(const CommandLine& line);

// "QUILLO Tamiro <version>".
QString versionLine();
// One line: the options and the pack the program takes.
QString usageLine();

}  // namespace quillo::host
