// Which host a new driver gets: the test hook, the virtual host on request, and
// never the virtual host by accident.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "host_test_support.h"
#include "platform/audio_host_factory.h"

namespace quillo::test {
namespace {

using dsp::platform::createAudioHost;
using dsp::platform::DeviceSnapshot;
using dsp::platform::ScopedAudioHostFactory;

// Sets or clears one environment variable for a scope.
class ScopedEnv {
public:
    // m_name keeps the caller's pointer, not a copy, so the string passed in must outlive the
    // object; string literals do.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied into a std::string because a later setenv may overwrite the
        // storage that getenv returned.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv()
    {
        // Restoring the prior value, or unsetting when there was none, keeps one test's setting
        // from reaching the next.
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Both an unset variable and another value ("alsa") must give a non-virtual host; only the value
// "virtual" yields a VirtualAudioHost.
TEST(AudioHostFactory, VirtualHostOnlyWhenAskedFor)
{
    {
        ScopedEnv env("QUILLO_AUDIO_HOST", nullptr);
        auto host = createAudioHost();
        EXPECT_EQ(dynamic_cast<VirtualAudioHost*>(host.get()), nullptr);
    }
    {
        ScopedEnv env("QUILLO_AUDIO_HOST", "alsa");
        auto host = createAudioHost();
        EXPECT_EQ(dynamic_cast<VirtualAudioHost*>(host.get()), nullptr);
    }
    ScopedEnv env("QUILLO_AUDIO_HOST", "virtual");
    auto host = createAudioHost();
    ASSERT_NE(dynamic_cast<VirtualAudioHost*>(host.get()), nullptr);
    DeviceSnapshot snapshot;
    ASSERT_EQ(host->enumerateDevices(snapshot), Status::Ok);
    ASSERT_NE(snapshot.defaultEndpoint(Direction::Capture), nullptr);
    ASSERT_NE(snapshot.defaultEndpoint(Direction::Render), nullptr);
    // The virtual host's default capture and render endpoints are the same device id.
    EXPECT_EQ(snapshot.defaultEndpoint(Direction::Capture)->id, snapshot.defaultEndpoint(Direction::Render)->id);
}

TEST(AudioHostFactory, TheVirtualHostKeepsItsOwnClockOnlyWhenAskedFor)
{
    using Mode = dsp::platform::VirtualClock::Mode;
    ScopedEnv host("QUILLO_AUDIO_HOST", "virtual");
    // Each entry pairs a QUILLO_VIRTUAL_CLOCK value with the expected mode. Only "own" gives
    // OwnClock; unset and "stepped" both stay RealTime.
    for (const auto& [value, mode] : {std::pair<const char*, Mode>{nullptr, Mode::RealTime},
                                      {"own", Mode::OwnClock}, {"stepped", Mode::RealTime}}) {
        SCOPED_TRACE(value ? value : "(unset)");
        ScopedEnv clock("QUILLO_VIRTUAL_CLOCK", value);
        auto made = createAudioHost();
        auto* virtualHost = dynamic_cast<VirtualAudioHost*>(made.get());
        ASSERT_NE(virtualHost, nullptr);
        EXPECT_EQ(virtualHost->virtualClock().mode(), mode);
    }
}

TEST(AudioHostFactory, TestHookWinsUntilRemoved)
{
    ScopedEnv env("QUILLO_AUDIO_HOST", nullptr);
    auto mine = std::make_shared<VirtualAudioHost>(dsp::platform::Scenario{});
    {
        // While the hook is in scope, every call returns the very same shared_ptr. After it is
        // destroyed, the factory builds a different host again.
        ScopedAudioHostFactory hook([&] { return mine; });
        EXPECT_EQ(createAudioHost(), mine);
        EXPECT_EQ(createAudioHost(), mine);
    }
    EXPECT_NE(createAudioHost(), mine);
}

}  // namespace
}  // namespace quillo::test
