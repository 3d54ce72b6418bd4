// GoogleTest with one QCoreApplication: the song library's results and live
// lists arrive through its event loop. Started with --writer, the program is
// instead the child that the crash tests kill in the middle of its writes.
#include "song_library_writer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QUILLO"));
    QCoreApplication::setApplicationName(QStringLiteral("QUILLO Tamiro"));
    if (argc == 4 && std::strcmp(argv[1], "--writer") == 0)
        return quillo::app::test::runWriter(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
