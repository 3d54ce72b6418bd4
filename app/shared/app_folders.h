#pragma once
// The known folders of the application. They follow HOME and the XDG_*
// variables, so tests point them at a temporary folder. The application and
// organisation names must be set on the QCoreApplication first: they decide
// where <application support> is.
#include <QString>

namespace quillo::app {

class AppFolders {
public:
    // <application support>: ~/.local/share/QUILLO/QUILLO Tamiro by default; created when missing.
    static QString applicationSupport();
    // <Documents>: the user's documents folder (xdg-user-dirs, else ~/Documents); not created here.
    static QString documents();
    // The system temporary folder.
    static QString temporary();
    // The folder of the running program, where data/, nam/ and the engine library sit.
    static QString programFolder();
};

}  // namespace quillo::app
