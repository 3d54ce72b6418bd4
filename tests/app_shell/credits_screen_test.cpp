// The credits: reached at "/credits", back to the profile whatever came before,
// every card selectable, no engine held, and every library the program folder
// links credited.
#include "core/app_router.h"
#include "core/app_routes.h"
#include "core/app_shell.h"
#include "engine_bridge/engine_bridge_provider.h"
#include "features/settings/credits_screen.h"
#include "qt/screen_grab.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

// Flattens every section's credits into one list of titles, in section order, so later checks can
// ask whether a given title is credited anywhere.
QStringList creditedTitles()
{
    QStringList titles;
    for (const CreditSection& section : creditSections())
        for (const Credit& credit : section.credits) titles << credit.title;
    return titles;
}

TEST(Credits, TheBackArrowLeadsToTheProfileWhateverCameBefore)
{
    // Starting from the credits page itself checks that going to it a second time still succeeds
    // and that the back arrow then leads to the profile as well.
    for (const QString& before : {kLiveRoute, kStudioRoute, kSettingsRoute, kCreditsRoute}) {
        SCOPED_TRACE(before.toStdString());
        // A new router, route table and shell are built on each pass, so the depth checked at the
        // end counts only this pass's navigation.
        AppRouter router;
        installAppRoutes(router);
        AppShell shell(router);
        router.go(before);
        ASSERT_TRUE(router.go(kCreditsRoute));
        // `qobject_cast` yields null when the shown screen is not a `CreditsScreen`, which the
        // next assertion turns into a failure instead of a crash.
        auto* credits = qobject_cast<CreditsScreen*>(router.screen());
        ASSERT_NE(credits, nullptr);
        // No screen of the credits holds the engine.
        EXPECT_EQ(quilloEngineBridgeProvider().watcherCount(), 0);
        credits->backButton()->click();
        EXPECT_EQ(router.location(), kProfileRoute);
        EXPECT_EQ(router.depth(), 1);  // the route replaced, nothing left under it
    }
}

TEST(Credits, EveryTextIsSelectableAndEveryCardReadsInFourLines)
{
    // Built with an empty argument and no router, since only its labels and its rendering are
    // examined.
    CreditsScreen screen({});
    int cards = 0;
    for (QLabel* label : screen.findChildren<QLabel*>()) {
        // Empty labels and the page heading are left out; every other label, body text and card
        // line alike, must be selectable by mouse.
        if (label->text().isEmpty()) continue;
        if (label->text() == QStringLiteral("CRÉDITOS")) continue;
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << label->text().toStdString();
        // A card is recognised by its licence line, so the count must equal the number of credits
        // in all sections together.
        if (label->text().contains(QStringLiteral("Licença: "))) ++cards;
    }
    size_t credits = 0;
    for (const CreditSection& section : creditSections()) credits += section.credits.size();
    EXPECT_EQ(cards, int(credits));

    // The first credit of the last section is expected to be Qt; its card is four lines: category,
    // quoted title with author, link, and licence.
    const Credit qt = creditSections().back().credits.front();
    EXPECT_EQ(creditCardText(qt), QStringLiteral("Interface\n\"Qt 6\" — The Qt Company e colaboradores\n"
                                                 "https://www.qt.io\nLicença: LGPL-3.0"));
    QStringList headings;
    for (const CreditSection& section : creditSections()) headings << section.heading;
    EXPECT_EQ(headings, (QStringList{QStringLiteral("AMPLIFICADORES (NAM)"), QStringLiteral("GABINETES (IR)"),
                                     QStringLiteral("SOFTWARE")}));
    // Our own models and cabinets name the scripts that make them.
    EXPECT_EQ(creditSections()[0].credits[0].link, QStringLiteral("tools/train_builtin_models.py"));
    EXPECT_EQ(creditSections()[1].credits[0].link, QStringLiteral("tools/make_cabinet_irs.py"));
    // Every licence named on a card has its address in the footer.
    const QString footer = creditsFooter().join(QLatin1Char('\n'));
    // Only credits linking to an http address are checked; either the licence name followed by ":
    // " or the GCC exception line in the footer satisfies the check.
    for (const CreditSection& section : creditSections())
        for (const Credit& credit : section.credits)
            if (credit.link.startsWith(QStringLiteral("http")))
                EXPECT_TRUE(footer.contains(credit.license + QStringLiteral(": ")) ||
                            footer.contains(QStringLiteral("GCC Runtime Library Exception: ")))
                    << credit.license.toStdString();
    // Renders the page at 900×1500 and only requires that a non-empty image came out.
    EXPECT_FALSE(quillo::test::grabPng(screen, QStringLiteral("credits"), QSize(900, 1500)).isEmpty());
}

// The libraries each binary of the program folder needs (readelf -d), mapped to
// the credit that covers them; one the credits miss fails here.
TEST(Credits, EveryLibraryTheProgramFolderLinksIsCredited)
{
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    // Without readelf the needed libraries cannot be listed, so the test is skipped rather than
    // failed.
    if (readelf.isEmpty()) GTEST_SKIP() << "readelf not installed";
    // Soname prefixes matched with `startsWith` in array order, the first match winning; a
    // trailing dot ends the prefix at the library name, so "libz." cannot take a name such as
    // libzstd. A null title means the library is the project's own and needs no credit.
    const struct {
        const char* soname;
        const char* title;
    } covered[] = {
        {"libQt6", "Qt 6"},
        {"libasound.", "ALSA library (libasound)"},
        {"libcrypto.", "OpenSSL (libcrypto)"},
        {"libxcb", "libxcb"},
        {"libz.", "zlib"},
        {"libsqlite3.", "SQLite"},
        {"libsndfile.", "libsndfile"},
        {"libsamplerate.", "libsamplerate"},
        {"libc.", "GNU C Library"},
        {"libm.", "GNU C Library"},
        {"ld-linux", "GNU C Library"},
        {"libstdc++.", "GCC runtime (libstdc++, libgcc)"},
        {"libgcc_s.", "GCC runtime (libstdc++, libgcc)"},
        {"libquillo_", nullptr},  // our own
    };
    const QStringList titles = creditedTitles();
    // Libraries compiled into the binaries never appear as NEEDED entries, so their credits are
    // checked by title alone.
    for (const char* compiledIn : {"Eigen", "JSON for Modern C++", "DejaVu Fonts"})
        EXPECT_TRUE(titles.contains(QString::fromLatin1(compiledIn))) << compiledIn;

    const QDir folder(QStringLiteral(QUILLO_PROGRAM_DIR));
    int binaries = 0;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files)) {
        QFile f(file.filePath());
        // Files that cannot be opened or lack the four-byte ELF magic, such as scripts or data,
        // are skipped and not counted.
        if (!f.open(QIODevice::ReadOnly) || f.read(4) != QByteArray("\x7f" "ELF")) continue;
        ++binaries;
        QProcess p;
        p.start(readelf, {QStringLiteral("-d"), file.filePath()});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Captures the bracketed name on each NEEDED line of the dynamic section, e.g. "(NEEDED)
        // Shared library: [libz.so.1]" gives libz.so.1, which matches the "libz." entry.
        static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
        for (auto it = needed.globalMatch(out); it.hasNext();) {
            const QString soname = it.next().captured(1);
            const auto* entry = std::find_if(std::begin(covered), std::end(covered), [&](const auto& c) {
                return soname.startsWith(QString::fromLatin1(c.soname));
            });
            // `ASSERT` stops at the first soname missing from the table, naming both the binary
            // and the library.
            ASSERT_NE(entry, std::end(covered)) << file.fileName().toStdString() << " needs " << soname.toStdString()
                                                << ": credit it";
            if (entry->title)
                EXPECT_TRUE(titles.contains(QString::fromUtf8(entry->title))) << soname.toStdString();
        }
    }
    // Guards against a wrong folder or an empty build, where the loop would check nothing and
    // pass.
    EXPECT_GE(binaries, 2);  // the program and the engine at least
}

// The project's own licence: the MIT text at the root, named by the page
// itself and on the cards of what the project made.
TEST(Credits, TheProjectsOwnLicenceIsMitWithItsTextAtTheRoot)
{
    // `QUILLO_SOURCE_DIR` comes from the build, so the licence file is read from the source tree,
    // not the install folder.
    QFile license(QStringLiteral(QUILLO_SOURCE_DIR "/LICENSE"));
    ASSERT_TRUE(license.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(license.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("MIT License\n"))) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Copyright (c) 2026 The QUILLO Tamiro developers")));
    EXPECT_TRUE(text.contains(QStringLiteral("Permission is hereby granted, free of charge")));

    EXPECT_TRUE(creditsIntro().join(QLatin1Char('\n')).contains(QStringLiteral("licença MIT")));
    for (const CreditSection& section : creditSections())
        for (const Credit& credit : section.credits) {
            // Only credits whose author is the project's own name must carry an MIT licence;
            // third-party credits keep theirs.
            if (credit.author != QStringLiteral("QUILLO Tamiro")) continue;
            EXPECT_TRUE(credit.license.startsWith(QStringLiteral("MIT"))) << credit.label.toStdString();
        }
    EXPECT_TRUE(creditsFooter().join(QLatin1Char('\n')).contains(QStringLiteral("MIT: https://")));
}

}  // namespace
