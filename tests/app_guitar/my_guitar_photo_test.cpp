// The own guitar photo kept in a temporary Documents folder: the newest saved
// photo is shown, a pick replaces every saved photo with one copy, and a pick
// that fails leaves the current photo on disk and on screen.
#include "features/live_screen/guitar/guitar_art.h"
#include "features/rig/my_guitar_photo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

// Points the photo store at a temporary Documents folder, with a clock and a file dialog that each
// test controls through now and chosen.
class PhotoStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder sits two levels inside the temporary directory and is not created here, so a
        // test can check that a pick with no choice never makes it.
        folder = documents.filePath(QStringLiteral("QUILLO Tamiro/Meu violao"));
        // The lambdas capture this, so each call reads the current now and chosen; a test changes
        // them between picks without resetting again.
        QuilloMyGuitarPhoto::resetForTests(folder, [this] { return now; }, [this]() -> std::optional<QString> { return chosen; });
    }
    // Empty callbacks leave the store holding no lambda that points at this fixture once it is
    // destroyed.
    void TearDown() override { QuilloMyGuitarPhoto::resetForTests(folder, {}, {}); }

    // A small real picture at `path`, modified `age` seconds ago.
    static void writeImage(const QString& path, const char* format = "PNG", int age = 0)
    {
        QDir().mkpath(QFileInfo(path).path());
        QImage image(32, 16, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        // A failed ASSERT here returns only from this helper, not from the test that called it.
        ASSERT_TRUE(image.save(path, format));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Pushing the modification time back by age seconds gives the saved photos distinct ages,
        // e.g. 100 and 10 seconds below.
        f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
    }
    QStringList filesInFolder() const
    {
        // Hidden files are listed too, so a leftover .nova_foto.tmp would show in the comparisons;
        // sorting by name keeps the expected lists in a fixed order.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

public:
    QTemporaryDir documents;
    QString folder;
    // Every pick in these tests uses this stamp, so a copy of Foto.JPG is named
    // minha_guitarra_1765000000123.jpg.
    qint64 now = 1'765'000'000'123;
    // An empty value plays a dialog that was closed with no file chosen.
    std::optional<QString> chosen;
};

}  // namespace

TEST(MyGuitarPhotoName, KeepsTheExtensionInLowerCase)
{
    // Only the chosen file's own extension is kept, in lower case. The dot in the folder name
    // /x.d/ and a name like .hidden give no extension.
    EXPECT_EQ(MyGuitarPhotoStore::photoName(QStringLiteral("/x/Foto.JPG"), 42), QStringLiteral("minha_guitarra_42.jpg"));
    EXPECT_EQ(MyGuitarPhotoStore::photoName(QStringLiteral("/x/foto"), 42), QStringLiteral("minha_guitarra_42"));
    EXPECT_EQ(MyGuitarPhotoStore::photoName(QStringLiteral("/x/a.b.Png"), 7), QStringLiteral("minha_guitarra_7.png"));
    EXPECT_EQ(MyGuitarPhotoStore::photoName(QStringLiteral("/x.d/.hidden"), 7), QStringLiteral("minha_guitarra_7"));
    EXPECT_TRUE(MyGuitarPhotoStore::defaultFolder().endsWith(QStringLiteral("/QUILLO Tamiro/Meu violao")));
}

TEST_F(PhotoStoreTest, TheNewestSavedPhotoIsShownAndTheNextPickReplacesThemAll)
{
    writeImage(folder + QStringLiteral("/minha_guitarra_1.png"), "PNG", 100);
    writeImage(folder + QStringLiteral("/minha_guitarra_2.jpg"), "JPG", 10);
    // Although it is the newest file, it lacks the minha_guitarra_ prefix, so it is neither shown
    // nor deleted by the pick.
    writeImage(folder + QStringLiteral("/outra_foto.png"), "PNG", 0);  // not a saved photo
    QSignalSpy changed(&QuilloMyGuitarPhoto::instance(), &QuilloMyGuitarPhoto::fileChanged);
    QuilloMyGuitarPhoto::ensureLoaded();
    EXPECT_EQ(QuilloMyGuitarPhoto::file(), folder + QStringLiteral("/minha_guitarra_2.jpg"));
    EXPECT_EQ(changed.size(), 1);
    // The second call neither scans the folder again nor emits fileChanged.
    QuilloMyGuitarPhoto::ensureLoaded();  // once per run
    EXPECT_EQ(changed.size(), 1);

    const QString source = documents.filePath(QStringLiteral("Foto.JPG"));
    // The source is 5000 seconds old, yet its copy is named from the clock and becomes the photo
    // in use.
    writeImage(source, "JPG", 5000);  // an old file still becomes the newest photo
    chosen = source;
    EXPECT_TRUE(QuilloMyGuitarPhoto::pick());
    // Both earlier saved photos are gone, and the other file is untouched.
    EXPECT_EQ(filesInFolder(), (QStringList{QStringLiteral("minha_guitarra_1765000000123.jpg"), QStringLiteral("outra_foto.png")}));
    EXPECT_EQ(QuilloMyGuitarPhoto::file(), folder + QStringLiteral("/minha_guitarra_1765000000123.jpg"));
    QFile copy(*QuilloMyGuitarPhoto::file()), original(source);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // The copy must match the source byte for byte, so the JPG is not re-encoded.
    EXPECT_EQ(copy.readAll(), original.readAll());
    // savedPhotos lists the newest photo first.
    EXPECT_EQ(MyGuitarPhotoStore(folder).savedPhotos().front(), *QuilloMyGuitarPhoto::file());
}

// Both picks use the same now, so they share a stamp. The second still gets a path different from
// the first, keeps the stamp as its prefix, and is the only file left.
TEST_F(PhotoStoreTest, TwoPicksInTheSameMillisecondKeepOnlyTheSecond)
{
    const QString a = documents.filePath(QStringLiteral("a.png")), b = documents.filePath(QStringLiteral("b.png"));
    writeImage(a);
    writeImage(b);
    chosen = a;
    ASSERT_TRUE(QuilloMyGuitarPhoto::pick());
    const QString first = *QuilloMyGuitarPhoto::file();
    chosen = b;
    ASSERT_TRUE(QuilloMyGuitarPhoto::pick());
    EXPECT_NE(*QuilloMyGuitarPhoto::file(), first);
    EXPECT_EQ(filesInFolder(), QStringList{QFileInfo(*QuilloMyGuitarPhoto::file()).fileName()});
    EXPECT_TRUE(QFileInfo(*QuilloMyGuitarPhoto::file()).fileName().startsWith(QStringLiteral("minha_guitarra_1765000000123")));
}

// name labels the case in SCOPED_TRACE; fault spoils the source or the folder after the file is
// written and before the pick.
struct FailedPick {
    const char* name;
    std::function<void(PhotoStoreTest&, const QString& source)> fault;
};

// Whatever goes wrong, the photo in use stays on disk and on screen.
TEST_F(PhotoStoreTest, AFailedPickKeepsTheCurrentPhoto)
{
    const QString current = folder + QStringLiteral("/minha_guitarra_1.png");
    writeImage(current);
    QuilloMyGuitarPhoto::ensureLoaded();
    ASSERT_EQ(QuilloMyGuitarPhoto::file(), current);

    const FailedPick cases[] = {
        {"the source vanished after the dialog", [](PhotoStoreTest&, const QString& source) { QFile::remove(source); }},
        {"the source is not an image",
         [](PhotoStoreTest&, const QString& source) {
             QFile f(source);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("not a picture at all");
         }},
        {"the copy cannot be written",
         [](PhotoStoreTest& t, const QString&) { ASSERT_TRUE(QDir(t.folder).mkdir(QStringLiteral(".nova_foto.tmp"))); }},
    };
    for (const FailedPick& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes the same source path again, which restores a file that the previous
        // case removed or overwrote.
        const QString source = documents.filePath(QStringLiteral("nova.png"));
        writeImage(source);
        c.fault(*this, source);
        chosen = source;
        // Each of these failures throws MyGuitarPhotoError rather than making pick return false.
        EXPECT_THROW(QuilloMyGuitarPhoto::pick(), MyGuitarPhotoError);
        EXPECT_EQ(QuilloMyGuitarPhoto::file(), current);
        EXPECT_TRUE(QFileInfo::exists(current));
        // No partial copy is left among the saved photos.
        EXPECT_EQ(MyGuitarPhotoStore(folder).savedPhotos(), QStringList{current});
        // This undoes the third case's blocking directory; in the other cases the call finds
        // nothing to remove.
        QDir(folder).rmdir(QStringLiteral(".nova_foto.tmp"));
    }
    // A file that is not an image says so.
    const QString text = documents.filePath(QStringLiteral("notas.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    chosen = text;
    try {
        QuilloMyGuitarPhoto::pick();
        ADD_FAILURE() << "no error";
    } catch (const MyGuitarPhotoError& e) {
        // The message is in Portuguese and says the chosen file is not an image.
        EXPECT_STREQ(e.what(), "o arquivo escolhido não é uma imagem");
    }
}

TEST_F(PhotoStoreTest, NoChoiceChangesNothingAndResetRemovesEveryPhoto)
{
    chosen = std::nullopt;
    EXPECT_FALSE(QuilloMyGuitarPhoto::pick());
    // A pick with no choice does not even create the folder.
    EXPECT_FALSE(QFileInfo::exists(folder));

    // Reset without a folder only forgets the photo.
    QuilloMyGuitarPhoto::reset();
    EXPECT_EQ(QuilloMyGuitarPhoto::file(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder));

    writeImage(folder + QStringLiteral("/minha_guitarra_1.png"), "PNG", 20);
    writeImage(folder + QStringLiteral("/minha_guitarra_2.png"), "PNG", 10);
    // The name lacks the minha_guitarra_ prefix, so reset leaves this file in place.
    writeImage(folder + QStringLiteral("/leia-me.png"));
    QuilloMyGuitarPhoto::ensureLoaded();
    ASSERT_TRUE(QuilloMyGuitarPhoto::file().has_value());
    QuilloMyGuitarPhoto::reset();
    EXPECT_EQ(QuilloMyGuitarPhoto::file(), std::nullopt);
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("leia-me.png")});
}

TEST_F(PhotoStoreTest, AnUnreadablePhotoShowsTheDefaultPictureAndStays)
{
    const QString broken = folder + QStringLiteral("/minha_guitarra_9.png");
    QDir().mkpath(folder);
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The PNG signature followed by junk, so the file cannot be decoded.
        f.write("\x89PNG but cut short");
    }
    // ownPhoto loads the folder on first use. An undecodable photo yields no picture, while file()
    // keeps its path and the file stays on disk.
    EXPECT_EQ(QuilloGuitarArt::ownPhoto(), std::nullopt);  // loads the folder on first use
    EXPECT_EQ(QuilloMyGuitarPhoto::file(), broken);
    EXPECT_TRUE(QFileInfo::exists(broken));
    // A new path is read anew.
    const QString good = documents.filePath(QStringLiteral("boa.png"));
    writeImage(good);
    chosen = good;
    ASSERT_TRUE(QuilloMyGuitarPhoto::pick());
    ASSERT_TRUE(QuilloGuitarArt::ownPhoto().has_value());
    // The 32 x 16 size is the one writeImage draws, so this is the new picture and not a cached
    // result.
    EXPECT_EQ(QuilloGuitarArt::ownPhoto()->size(), QSize(32, 16));
}
