// GoogleTest with one QCoreApplication for the whole run (the library service
// hands results back through Qt futures), and HOME and XDG_DATA_HOME in a
// temporary folder so no test reaches the user's own library.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QUILLO"));
    QCoreApplication::setApplicationName(QStringLiteral("QUILLO Tamiro"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
