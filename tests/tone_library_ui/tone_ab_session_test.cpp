// The A/B comparison over a scripted engine: the level trims and notes, the
// blind draws, what plays on each side, and when the live preset is sent again.
#include "tone_ui_fakes.h"

#include "features/tone_library/application/tone_ab_session.h"

#include <gtest/gtest.h>

#include <deque>

using namespace quillo::app;
using namespace quillo::app::test;

namespace {

// A blind draw that follows a script.
ToneAbCoin scripted(std::deque<bool> draws)
{
    // The draws live in a shared deque, so every copy of the returned coin pops from the same
    // script, taking the front value each call.
    auto left = std::make_shared<std::deque<bool>>(std::move(draws));
    return [left] {
        // Once the script runs out, every further draw answers false.
        if (left->empty()) return false;
        const bool next = left->front();
        left->pop_front();
        return next;
    };
}

// Every item resolves to "/lib/<display name>.nam" whatever its kind, so an item named "A" shows
// in the fake engine's log as "/lib/A.nam"; impulse responses are logged by id instead.
QString stored(const ToneLibraryItem& item) { return QStringLiteral("/lib/") + item.displayName + QStringLiteral(".nam"); }

// The engine is declared before the session, so it is built first; the session is handed that same
// engine, and the tests keep it to read its call log and set its answer, hold and throw switches.
struct Fixture {
    std::shared_ptr<FakeAbEngine> engine = std::make_shared<FakeAbEngine>();
    std::unique_ptr<ToneAbSession> session;

    Fixture(ToneLibraryItem a, std::vector<ToneLibraryItem> candidates, std::deque<bool> draws = {})
        : session(std::make_unique<ToneAbSession>(std::move(a), std::move(candidates), engine, &stored, scripted(std::move(draws))))
    {
    }
};

TEST(ToneAbSession, TrimsMoveEachSideHalfWayAndTheNoteSaysWhy)
{
    // rA and rB are the two models' measured levels, trimA and trimB the expected trims in dB,
    // note the expected level text.
    struct Case {
        std::optional<double> rA, rB;
        double trimA, trimB;
        const char* note;
    };
    // Each side moves by half the measured gap, the louder one down: -20 against -26 is a 6 dB
    // gap, so A gets -3 and B +3. A 0.04 dB gap still trims ±0.02 but the note calls it the same
    // volume, while 0.05 dB is written as 0,1 dB. A missing measurement leaves both trims at zero.
    const std::vector<Case> cases = {
        {-20.0, -26.0, -3.0, 3.0, "Nível igualado: diferença medida de 6,0 dB compensada (metade em cada lado)."},
        {-10.0, -40.0, -12.0, 12.0, "Nível igualado: diferença medida de 30,0 dB compensada (metade em cada lado)."},
        {-18.0, -18.04, -0.02, 0.02, "Nível igualado: os dois já soam no mesmo volume."},
        {-18.0, -18.05, -0.025, 0.025, "Nível igualado: diferença medida de 0,1 dB compensada (metade em cada lado)."},
        {-20.0, std::nullopt, 0.0, 0.0, "Nível não igualado: falta a medida do motor de um dos NAM."},
    };
    for (const Case& k : cases) {
        const auto a = abItem(QStringLiteral("a"), ToneFileKind::nam, QStringLiteral("A"), k.rA);
        const auto b = abItem(QStringLiteral("b"), ToneFileKind::nam, QStringLiteral("B"), k.rB);
        Fixture f(a, {b});
        // Before any B is set, the note asks for one and A carries no trim.
        EXPECT_EQ(f.session->levelNote(), QStringLiteral("Escolha o B para comparar."));
        EXPECT_EQ(f.session->trimOf(a), 0.0);
        settle(f.session->setB(b));
        // Every case measures A, so matching follows whether B has a measurement.
        EXPECT_EQ(f.session->levelMatched(), k.rB.has_value());
        EXPECT_NEAR(f.session->trimOf(a), k.trimA, 1e-9);
        EXPECT_NEAR(f.session->trimOf(b), k.trimB, 1e-9);
        EXPECT_EQ(f.session->levelNote(), QString::fromUtf8(k.note));
    }

    // Impulse responses are matched by their engine copies and never trimmed.
    const auto irA = abItem(QStringLiteral("c"), ToneFileKind::impulseResponse, QStringLiteral("C"));
    // Not const: its converted copy is dropped further down.
    auto irB = abItem(QStringLiteral("d"), ToneFileKind::impulseResponse, QStringLiteral("D"));
    {
        Fixture f(irA, {irB});
        settle(f.session->setB(irB));
        EXPECT_EQ(f.session->levelNote(),
                  QStringLiteral("Nível igualado: os dois IR têm a mesma energia (como os gabinetes de fábrica)."));
        EXPECT_EQ(f.session->trimOf(irB), 0.0);
    }
    // Without B's converted engine copy, the two impulse responses no longer count as matched.
    irB.conversion.reset();
    Fixture f(irA, {irB});
    settle(f.session->setB(irB));
    EXPECT_EQ(f.session->levelNote(), QStringLiteral("Nível não igualado: falta a cópia convertida de um dos IR."));
}

// The fake engine logs each model load as "nam <stored path> cab=<flag> trim=<dB>"; A states it
// includes a cabinet, while B leaves the flag untouched and loads with cab=0.
TEST(ToneAbSession, SidesPlayTheirItemsWithTheirTrimsAndTheCabinetFlagOnlyWhenStated)
{
    auto a = abItem(QStringLiteral("a"), ToneFileKind::nam, QStringLiteral("A"), -20.0);
    a.analysis.nam->includesCabinet = true;
    auto b = abItem(QStringLiteral("b"), ToneFileKind::nam, QStringLiteral("B"), -26.0);
    Fixture f(a, {b});
    // Nothing chosen yet: B has nothing to play; toggle starts with A.
    settle(f.session->play(ToneAbSide::b));
    EXPECT_TRUE(f.engine->calls.isEmpty());
    settle(f.session->toggle());
    // Toggling with nothing playing starts A, untrimmed because no B is chosen yet.
    EXPECT_EQ(f.engine->calls, QStringList{QStringLiteral("nam /lib/A.nam cab=1 trim=0")});
    EXPECT_EQ(f.session->playing(), ToneAbSide::a);

    // Choosing B replays the side that plays, now with its trim.
    settle(f.session->setB(b));
    // The trim of -3 comes from the -20 and -26 measurements, half the 6 dB gap.
    EXPECT_EQ(f.engine->calls.last(), QStringLiteral("nam /lib/A.nam cab=1 trim=-3"));
    settle(f.session->toggle());
    EXPECT_EQ(f.engine->calls.last(), QStringLiteral("nam /lib/B.nam cab=0 trim=3"));
    EXPECT_EQ(f.session->playing(), ToneAbSide::b);

    // A failed load keeps the side that played and says so.
    f.engine->answer = false;
    settle(f.session->play(ToneAbSide::a));
    EXPECT_EQ(f.session->playing(), ToneAbSide::b);
    EXPECT_EQ(f.session->error(), ToneAbSession::loadErrorText());
    EXPECT_FALSE(f.session->busy());
    f.engine->answer = true;
    // A later good load clears the error.
    settle(f.session->play(ToneAbSide::a));
    EXPECT_FALSE(f.session->error().has_value());
}

// The script true, false, true is read in order: the first true swaps at the first setBlind, the
// false unswaps at the repeated setB, and the last true swaps at the second setBlind.
TEST(ToneAbSession, BlindDrawsShuffleTheSidesAndEveryChoiceDrawsAgain)
{
    const auto a = abItem(QStringLiteral("a"), ToneFileKind::impulseResponse, QStringLiteral("A"));
    const auto b = abItem(QStringLiteral("b"), ToneFileKind::impulseResponse, QStringLiteral("B"));
    Fixture f(a, {b}, {true, false, true});
    settle(f.session->setB(b));
    settle(f.session->play(ToneAbSide::a));
    // Impulse responses reach the engine as "ir lib:<id>", here at trim 0.
    EXPECT_EQ(f.engine->calls.last(), QStringLiteral("ir lib:") + a.id + QStringLiteral(" trim=0"));

    // Blind on while A plays: side A plays again, now holding B (first draw).
    settle(f.session->setBlind(true));
    EXPECT_TRUE(f.session->swapped());
    EXPECT_FALSE(f.session->revealed());
    // While swapped, side A holds item b.
    EXPECT_EQ(f.session->itemOf(ToneAbSide::a)->id, b.id);
    EXPECT_EQ(f.engine->calls.last(), QStringLiteral("ir lib:") + b.id + QStringLiteral(" trim=0"));

    // The same B chosen again draws anew (second draw: not swapped).
    settle(f.session->setB(b));
    EXPECT_FALSE(f.session->swapped());
    EXPECT_EQ(f.engine->calls.last(), QStringLiteral("ir lib:") + a.id + QStringLiteral(" trim=0"));
    f.session->reveal();
    EXPECT_TRUE(f.session->revealed());
    // Off and on again: hidden once more under a new draw.
    settle(f.session->setBlind(false));
    // Turning blind off takes no draw: the third scripted true is still there for the next
    // setBlind.
    EXPECT_FALSE(f.session->swapped());
    settle(f.session->setBlind(true));
    EXPECT_TRUE(f.session->swapped());
    EXPECT_FALSE(f.session->revealed());

    // The system's draw comes out both ways.
    const ToneAbCoin coin = toneAbSystemCoin();
    // Over 400 draws a fair coin lands between 120 and 280 heads with near certainty, so the
    // bounds only check that both outcomes occur.
    int heads = 0;
    for (int i = 0; i < 400; ++i) heads += coin() ? 1 : 0;
    EXPECT_GT(heads, 120);
    EXPECT_LT(heads, 280);
}

TEST(ToneAbSession, TapsDuringALoadDoNothingAndANewAssignmentSoundsAtTheNextPlay)
{
    const auto a = abItem(QStringLiteral("a"), ToneFileKind::impulseResponse, QStringLiteral("A"));
    const auto b = abItem(QStringLiteral("b"), ToneFileKind::impulseResponse, QStringLiteral("B"));
    Fixture f(a, {b}, {true});
    settle(f.session->setB(b));
    // hold keeps the fake's load pending until release, so the session stays busy.
    f.engine->hold = true;
    const auto loading = f.session->play(ToneAbSide::a);
    EXPECT_TRUE(f.session->busy());
    settle(f.session->play(ToneAbSide::b));
    settle(f.session->setBlind(true));  // changes the assignment now, replays nothing
    // The tap on B and the blind switch, which takes the one scripted draw, add no engine call
    // while A loads.
    EXPECT_EQ(f.engine->calls.size(), 1);
    f.engine->release();
    ASSERT_TRUE(settle(loading));
    EXPECT_FALSE(f.session->busy());
    // When the held load finishes, side A is what plays, though blind mode has since reassigned
    // it.
    EXPECT_EQ(f.session->playing(), ToneAbSide::a);
}

TEST(ToneAbSession, ThePresetComesBackOnlyAfterSomethingPlayedAndAfterALoadInFlight)
{
    const auto a = abItem(QStringLiteral("a"), ToneFileKind::nam, QStringLiteral("A"), -20.0);
    {
        // Nothing ever played: the engine is left alone.
        Fixture f(a, {});
        ASSERT_TRUE(settle(f.session->close()));
        EXPECT_TRUE(f.engine->calls.isEmpty());
    }
    {
        // Only failed loads: nothing to undo.
        Fixture f(a, {});
        f.engine->answer = false;
        settle(f.session->play(ToneAbSide::a));
        ASSERT_TRUE(settle(f.session->close()));
        EXPECT_FALSE(f.engine->calls.contains(QStringLiteral("restore")));
    }
    {
        Fixture f(a, {});
        settle(f.session->play(ToneAbSide::a));
        ASSERT_TRUE(settle(f.session->close()));
        EXPECT_EQ(f.engine->calls.last(), QStringLiteral("restore"));
        EXPECT_FALSE(f.session->playing().has_value());
    }
    {
        // A load still running when the comparison ends: the restore waits for
        // it, so the compared model cannot land after the preset.
        Fixture f(a, {});
        // The held load keeps the close open; draining events first shows that the close waits on
        // the load, not merely on queued events.
        f.engine->hold = true;
        const auto loading = f.session->play(ToneAbSide::a);
        const auto closing = f.session->close();
        drainEvents();
        EXPECT_FALSE(closing.isFinished());
        EXPECT_FALSE(f.engine->calls.contains(QStringLiteral("restore")));
        f.engine->release();
        ASSERT_TRUE(settle(closing));
        EXPECT_TRUE(loading.isFinished());
        EXPECT_EQ(f.engine->calls.last(), QStringLiteral("restore"));
    }
}

TEST(ToneAbSession, ALoadThatThrowsClearsBusyAndShowsTheLoadError)
{
    const auto a = abItem(QStringLiteral("a"), ToneFileKind::nam, QStringLiteral("A"), -20.0);
    Fixture f(a, {});
    // throwNow makes the load throw at once, and failWith makes its result carry an exception;
    // both paths still settle with busy cleared.
    f.engine->throwNow = true;
    ASSERT_TRUE(settle(f.session->play(ToneAbSide::a)));
    EXPECT_FALSE(f.session->busy());
    EXPECT_EQ(f.session->error(), ToneAbSession::loadErrorText());
    f.engine->throwNow = false;
    f.engine->failWith = std::make_exception_ptr(std::logic_error("ponte descartada"));
    ASSERT_TRUE(settle(f.session->play(ToneAbSide::a)));
    EXPECT_FALSE(f.session->busy());
    // Neither load ever succeeded, so no side counts as playing.
    EXPECT_FALSE(f.session->playing().has_value());
    EXPECT_EQ(f.session->error(), ToneAbSession::loadErrorText());
}

}  // namespace
