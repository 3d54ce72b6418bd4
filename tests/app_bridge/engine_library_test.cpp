// Loading and binding the engine library, and the bridge's life cycle.
#include "fake_engine_fixture.h"

#include "engine_bridge/engine_exports.h"
#include "shared/app_folders.h"

#include <QDir>

#include <gmock/gmock.h>

#include <cstdio>
#include <regex>
#include <set>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Sets or unsets one environment variable for its lifetime. On destruction it restores the
// previous value, or removes the variable if it had none.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// Every engine function a library exports, as the dynamic linker sees them.
std::set<std::string> exportedNames(const std::string& library)
{
    std::set<std::string> names;
    FILE* nm = popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
    if (nm == nullptr) return names;
    const std::regex line(R"(^[0-9a-f]+ T (quillo_[a-z0-9_]+)$)");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, nm) != nullptr) {
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::smatch m;
        if (std::regex_match(text, m, line)) names.insert(m[1]);
    }
    pclose(nm);
    return names;
}

}  // namespace

// An unset or empty variable falls back to libquillo_engine.so beside the program; any other value
// is used as the whole path.
TEST(EngineLibraryPath, FollowsTheVariableUnlessItIsEmpty)
{
    const QString besideProgram = QDir(AppFolders::programFolder()).filePath("libquillo_engine.so");
    struct Case {
        const char* value;
        QString expected;
    };
    for (const Case& c : {Case{nullptr, besideProgram}, Case{"", besideProgram},
                          Case{"/opt/rig/libquillo_engine.so", "/opt/rig/libquillo_engine.so"}}) {
        ScopedEnvironment env("QUILLO_ENGINE_DLL_PATH", c.value);
        EXPECT_EQ(engineLibraryPath(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST(EngineLibrary, TheVariableSelectsTheLibraryTheBridgeRuns)
{
    FakeEngineLibrary fake;
    ScopedEnvironment env("QUILLO_ENGINE_DLL_PATH", QUILLO_FAKE_ENGINE_PATH);
    // The fake library's path arrives only through the variable, and the recorded calls show that
    // the bridge ran that library.
    auto bridge = QuilloEngineBridge::create(EngineApi::open(engineLibraryPath()));
    bridge->prepare();
    EXPECT_THAT(fake.calls(), ElementsAre("quillo_engine_create()", "quillo_engine_prepare(48000,256,2)"));
    bridge->dispose();
}

TEST(EngineLibrary, AMissingLibraryIsACatchableErrorWithTheLoadersText)
{
    // open does not fail for a missing file. The error surfaces at create as an EngineLibraryError
    // whose text contains the path.
    const auto api = EngineApi::open("/nonexistent/folder/libquillo_engine.so");
    try {
        QuilloEngineBridge::create(api);
        FAIL() << "no error";
    } catch (const EngineLibraryError& e) {
        EXPECT_THAT(e.what(), HasSubstr("/nonexistent/folder/libquillo_engine.so"));
    }
}

TEST(EngineLibrary, ANullHandleIsAStateErrorAndNoBridge)
{
    FakeEngineLibrary fake;
    fake.script("create_null", "1");
    try {
        QuilloEngineBridge::create(fake.api);
        FAIL() << "no error";
    } catch (const QuilloEngineStateError& e) {
        EXPECT_STREQ(e.what(), "Falha ao criar o Core DSP nativo (handle nulo).");
    }
    // Only the creation call is recorded: with a null handle no destroy follows and no bridge is
    // returned.
    EXPECT_THAT(fake.calls(), ElementsAre("quillo_engine_create()"));
}

TEST(EngineLibrary, BindsExactlyTheUsedExportsAndEachResolvesInTheRealLibrary)
{
    // These are exports of the real library that the bridge never binds. Together with the bound
    // names, they must match the library's exported set exactly.
    const std::set<std::string> neverBound = {
        "quillo_engine_audio_diag_snapshot",   "quillo_engine_get_output_channel_count",
        "quillo_engine_latency_snapshot",      "quillo_engine_process",
        "quillo_engine_set_force_default_render_device", "quillo_engine_set_nam_model_dir",
        "quillo_engine_set_preferred_windows_audio_device_name", "quillo_tone_probe_free",
        "quillo_tone_probe_nam_utf8"};
    std::set<std::string> bound;
    std::set<std::string> optional;
    for (const auto& e : kEngineExports) {
        bound.insert(std::string(e.name));
        if (e.optional) optional.insert(std::string(e.name));
    }
    // Equality with kEngineExportCount shows that no name is listed twice, and 67 pins the current
    // count. Exactly five names may be absent from a library.
    EXPECT_EQ(bound.size(), kEngineExportCount) << "a name is bound twice";
    EXPECT_EQ(bound.size(), 67u);
    EXPECT_EQ(optional, (std::set<std::string>{"quillo_engine_load_cabinet_ir_utf8", "quillo_engine_select_nam_file",
                                                "quillo_engine_nam_user_model_failed",
                                                "quillo_engine_get_audio_connection_count",
                                                "quillo_engine_get_audio_stall_ms"}));

    std::set<std::string> all = bound;
    all.insert(neverBound.begin(), neverBound.end());
    EXPECT_EQ(all, exportedNames(QUILLO_REAL_ENGINE_PATH));
    // The fake must export the same names as the real library, so every call the bridge binds can
    // be recorded.
    EXPECT_EQ(exportedNames(QUILLO_FAKE_ENGINE_PATH), exportedNames(QUILLO_REAL_ENGINE_PATH));

    void* real = dlopen(QUILLO_REAL_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(real, nullptr) << dlerror();
    // Each bound name, optional ones included, must resolve with dlsym in the real library.
    for (const auto& name : bound) EXPECT_NE(dlsym(real, name.c_str()), nullptr) << name;
    dlclose(real);
}

TEST(EngineLibrary, LooksEachExportUpAtItsFirstUseOnlyAndAMissingOneFailsThatOperation)
{
    FakeEngineLibrary fake;
    void* library = dlopen(QUILLO_FAKE_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    std::vector<std::string> lookups;
    // The lookup function records every name it is asked for and withholds
    // quillo_engine_stop_audio.
    auto api = std::make_shared<EngineApi>([&](const char* name) -> void* {
        lookups.emplace_back(name);
        return std::string(name) == "quillo_engine_stop_audio" ? nullptr : dlsym(library, name);
    });
    auto bridge = QuilloEngineBridge::create(api);
    // Creating the bridge looks up only quillo_engine_create; every other export waits for its
    // first use.
    EXPECT_THAT(lookups, ElementsAre("quillo_engine_create"));

    bridge->prepare();
    // The second prepare adds no lookup, so a resolved export is kept. The missing export throws
    // EngineLibraryError only from its own operation, and startAudio afterwards still resolves and
    // runs.
    bridge->prepare();
    EXPECT_THROW(bridge->stopAudio(), EngineLibraryError);
    bridge->startAudio();  // the rest still works
    EXPECT_THAT(lookups, ElementsAre("quillo_engine_create", "quillo_engine_prepare", "quillo_engine_stop_audio",
                                     "quillo_engine_start_audio"));
    bridge->dispose();
    dlclose(library);
}

TEST(EngineLibrary, ALibraryWithoutTheOptionalExportsStillMakesAWorkingBridge)
{
    // With the optional exports absent, selectNamFile and namUserModelFailed report false, the
    // UTF-8 cabinet loader falls back to quillo_engine_load_cabinet_ir, and both audio counters
    // read 0.
    FakeEngineLibrary fake(QUILLO_FAKE_ENGINE_MINIMAL_PATH);
    auto bridge = fake.bridge();
    EXPECT_FALSE(bridge->selectNamFile("/models/a.nam", true));
    EXPECT_FALSE(bridge->namUserModelFailed());
    EXPECT_TRUE(bridge->loadCabinetIrUtf8("/irs/cab.wav"));
    EXPECT_EQ(bridge->audioConnectionCount(), 0);  // no count: nothing to warn about
    EXPECT_EQ(bridge->audioStallMs(), 0);           // no reading: never shown as down
    bridge->prepare();
    EXPECT_THAT(fake.callsSinceClear(),
                ElementsAre("quillo_engine_load_cabinet_ir(\"/irs/cab.wav\")", "quillo_engine_prepare(48000,256,2)"));
    bridge->dispose();
}

TEST(EngineBridgeLifeCycle, DisposeDestroysOnceAndEveryLaterHandleUseIsRefusedBeforeTheEngine)
{
    FakeEngineLibrary fake;
    fake.script("log_path", "/logs/audio.log");
    auto bridge = fake.bridge();
    bridge->prepare();
    bridge->setNodeState(QuilloNodeId::delay, QuilloNodeState::bypass);
    EXPECT_TRUE(bridge->isPrepared());

    // Calling dispose twice destroys the engine once, as the final check counts.
    bridge->dispose();
    bridge->dispose();
    EXPECT_FALSE(bridge->isPrepared());
    EXPECT_TRUE(bridge->isDisposed());
    fake.clearCalls();

    // Each of these operations needs the handle and must throw the disposed-state error. The empty
    // call list afterwards shows that none of them reaches the engine, toneMatchCaptureRead(0, 0)
    // included.
    const std::vector<std::function<void()>> handleOperations = {
        [&] { bridge->prepare(); },
        [&] { bridge->enqueueParameter(QuilloNodeId::eq, 0, 1.0); },
        [&] { bridge->setChainOrder(std::vector<int32_t>{9, 8}); },
        [&] { bridge->listCaptureDevices(); },
        [&] { bridge->isDryWetCaptureComplete(); },
        [&] { bridge->toneMatchCaptureRead(0, 0); },
        [&] { bridge->setGuitar(1, true, 2, 3.0, 4.0); },
    };
    for (const auto& operation : handleOperations) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const QuilloEngineStateError& e) {
            EXPECT_STREQ(e.what(), "QuilloEngineBridge já foi descartado (dispose()).");
        }
    }
    EXPECT_TRUE(fake.callsSinceClear().empty());

    // What needs no handle still works.
    EXPECT_EQ(bridge->lastNodeState(QuilloNodeId::delay), QuilloNodeState::bypass);
    // The remembered node state, the sentinel text and the log path still answer after dispose.
    EXPECT_EQ(bridge->windowsDefaultDeviceSentinel(), "__QUILLO_WINDOWS_DEFAULT__");
    EXPECT_EQ(bridge->diagnosticLogPath(), "/logs/audio.log");
    EXPECT_THAT(fake.calls(), ::testing::Contains("quillo_engine_destroy()").Times(1));
}
