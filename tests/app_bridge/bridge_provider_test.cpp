// The shared provider: when the engine lives and dies, and the debug capture.
#include "fake_engine_fixture.h"

#include "engine_bridge/engine_bridge_provider.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <functional>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;
using ::testing::ElementsAre;

namespace {

// Runs the pending events once. In these tests the provider's end-of-turn work, such as dropping
// an engine that no one is watching, happens here.
void endTurn()
{
    QCoreApplication::processEvents();
}

// No timer fires on its own during a test: the polls are driven by hand.
EngineBridgeProviderOptions manualOptions(FakeEngineLibrary& fake, const QString& temporary,
                                          QPointer<DryWetCaptureWatch>* watch = nullptr)
{
    // The api factory hands out the fake's EngineApi, and a one-hour poll interval keeps the
    // capture timer from firing on its own. The optional callback stores the watch in a QPointer,
    // which becomes null when the watch object is destroyed.
    EngineBridgeProviderOptions options;
    options.api = [api = fake.api] { return api; };
    options.temporaryFolder = temporary;
    options.capturePollMs = 3600 * 1000;
    if (watch != nullptr) options.onCaptureWatch = [watch](DryWetCaptureWatch& w) { *watch = &w; };
    return options;
}

struct LifetimeCase {
    const char* name;
    std::function<void(EngineBridgeProvider&)> screens;
    Calls expected;
};

void PrintTo(const LifetimeCase& c, std::ostream* os) { *os << c.name; }

class ProviderLifetime : public ::testing::TestWithParam<LifetimeCase> {};

}  // namespace

// Only creation, destruction and preparation calls are kept, so polling and other traffic from the
// provider cannot affect the expected lists.
TEST_P(ProviderLifetime, CreatesAndDestroysTheEngineAsScreensComeAndGo)
{
    FakeEngineLibrary fake;
    QTemporaryDir temporary;
    auto provider = makeEngineBridgeProvider(manualOptions(fake, temporary.path()));
    GetParam().screens(*provider);
    Calls lifecycle;
    for (const auto& call : fake.calls())
        if (call == "quillo_engine_create()" || call == "quillo_engine_destroy()" ||
            call.rfind("quillo_engine_prepare", 0) == 0)
            lifecycle.push_back(call);
    EXPECT_EQ(lifecycle, GetParam().expected);
    provider->dispose();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ProviderLifetime,
    ::testing::Values(
        LifetimeCase{"TabSwitchBetweenTwoScreensThatUseIt",
                     [](EngineBridgeProvider& p) {
                         auto live = p.watch();
                         live->prepare();
                         // Releasing the lease and taking a new one before the turn ends keeps the
                         // same engine. The second screen therefore finds it already prepared, and
                         // no destroy or second create is recorded.
                         live.release();
                         auto studio = p.watch();  // built in the same turn
                         endTurn();
                         EXPECT_TRUE(studio->isPrepared());
                     },
                     {"quillo_engine_create()", "quillo_engine_prepare(48000,256,2)"}},
        LifetimeCase{"ScreenWithoutItDisposesAndTheNextGetsANewUnpreparedEngine",
                     [](EngineBridgeProvider& p) {
                         auto live = p.watch();
                         live->prepare();
                         auto old = live.value();
                         // Here the turn ends with no lease held, so the engine is destroyed, and
                         // the next watch creates a fresh engine that has not been prepared.
                         live.release();  // to the credits screen
                         endTurn();
                         EXPECT_TRUE(old->isDisposed());
                         auto again = p.watch();
                         EXPECT_FALSE(again->isPrepared());
                         EXPECT_NE(again.get(), old.get());
                     },
                     {"quillo_engine_create()", "quillo_engine_prepare(48000,256,2)", "quillo_engine_destroy()",
                      "quillo_engine_create()"}},
        LifetimeCase{"AReadWithoutAWatcherLastsOneTurn",
                     [](EngineBridgeProvider& p) {
                         // read() returns the engine without holding it. peek shows that the
                         // engine still exists until the turn ends, and after that it is
                         // destroyed.
                         p.read()->prepare();
                         EXPECT_NE(p.peek(), nullptr);
                         endTurn();
                         EXPECT_EQ(p.peek(), nullptr);
                     },
                     {"quillo_engine_create()", "quillo_engine_prepare(48000,256,2)", "quillo_engine_destroy()"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The scripted null handle makes watch() throw QuilloEngineStateError. After fake.reset clears the
// script, the next watch creates an engine again, so the failure is not remembered.
TEST(EngineBridgeProvider, AFailedCreationReachesTheReaderAndTheNextReaderTriesAgain)
{
    FakeEngineLibrary fake;
    QTemporaryDir temporary;
    auto provider = makeEngineBridgeProvider(manualOptions(fake, temporary.path()));
    fake.script("create_null", "1");
    EXPECT_THROW(provider->watch(), QuilloEngineStateError);
    fake.reset();
    auto lease = provider->watch();
    EXPECT_FALSE(lease->isDisposed());
    provider->dispose();
}

TEST(EngineBridgeProvider, WritesTheDebugCaptureOnceWhenItCompletes)
{
    FakeEngineLibrary fake;
    QTemporaryDir temporary;
    QPointer<DryWetCaptureWatch> watch;
    auto provider = makeEngineBridgeProvider(manualOptions(fake, temporary.path(), &watch));
    // The fake reports completion from the third check on. Each manual poll makes one check, and
    // the completing poll writes the dry and wet files once, after which the watch is inactive.
    fake.script("capture_complete_at", "3");
    auto lease = provider->watch();
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->isActive());
    for (int tick = 0; tick < 3; ++tick) watch->poll();

    // The capture folder is the temporary folder plus quillo-debug- and the user id, with fixed
    // dry and wet file names inside it.
    const std::string folder = temporary.path().toStdString() + "/quillo-debug-" + std::to_string(::getuid());
    const std::string write = "quillo_engine_write_dry_wet_capture(\"" + folder + "/quillo_debug_dry.wav\",\"" +
                              folder + "/quillo_debug_wet.wav\")";
    EXPECT_THAT(fake.calls(),
                ElementsAre("quillo_engine_create()", "quillo_engine_is_dry_wet_capture_complete()",
                            "quillo_engine_is_dry_wet_capture_complete()",
                            "quillo_engine_is_dry_wet_capture_complete()", write));
    EXPECT_FALSE(watch->isActive());
    EXPECT_EQ(QFile::permissions(QString::fromStdString(folder)) & 0x0077, 0);  // no access for group or others
    provider->dispose();
}

TEST(EngineBridgeProvider, DisposedBeforeTheCaptureCompletesWritesNothingAndStopsPolling)
{
    FakeEngineLibrary fake;
    QTemporaryDir temporary;
    QPointer<DryWetCaptureWatch> watch;
    auto provider = makeEngineBridgeProvider(manualOptions(fake, temporary.path(), &watch));
    auto lease = provider->watch();
    // One poll checks an incomplete capture. Releasing the lease and ending the turn then destroys
    // the engine and the watch together, so no write call follows.
    watch->poll();
    lease.release();
    endTurn();
    EXPECT_TRUE(watch.isNull());  // its timer went with it
    EXPECT_THAT(fake.calls(), ElementsAre("quillo_engine_create()", "quillo_engine_is_dry_wet_capture_complete()",
                                          "quillo_engine_destroy()"));
}
