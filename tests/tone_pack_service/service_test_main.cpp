// GoogleTest with one QCoreApplication (the library hands results back through
// Qt futures), HOME in a temporary folder so no test reaches the user's own
// data, and a fixed time zone for the record's local times.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QUILLO"));
    QCoreApplication::setApplicationName(QStringLiteral("QUILLO Tamiro"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
