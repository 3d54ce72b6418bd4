// The fast (exclusive) mode on the virtual host: when it is skipped, which
// periods it tries, how its self-test judges a device, and how its loop keeps
// the queue, measures latency and gives up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>

#include "driver_test_support.h"

namespace quillo::test {
namespace {

using dsp::platform::Hns;
using dsp::platform::SampleFormat;
using dsp::platform::ShareMode;
using dsp::platform::usbInterface;

constexpr double kToneHz = 440.0;
constexpr float kToneAmplitude = 0.5f;

// Sets an environment variable for the scope, then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_previous = old;
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_previous) ::setenv(m_name, m_previous->c_str(), 1);
        else ::unsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

std::vector<std::string> sheetFields(const std::string& sheet)
{
    std::vector<std::string> out;
    std::stringstream in(sheet);
    for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
    return out;
}

// One 2-in/2-out interface (container "U", minimum period 3 ms, default 10 ms,
// exclusive 24-in-32 and 16-bit at 48 kHz) with a tone on input 2.
Scenario fastInterface()
{
    Scenario s;
    s.add(usbWithInput2(VirtualSignal::sine(kToneHz, kToneAmplitude)));
    s.recordFramesLimit = 48000 * 12;
    return s;
}

// A rig with the fast mode chosen, its clock held by the test.
struct FastRig : VirtualRig {
    explicit FastRig(Scenario scenario, int32_t backend = 2) : VirtualRig(std::move(scenario))
    {
        driver->setAudioBackend(backend, "", 0);
        host->hold();
    }
};

// The "periodo=X.XXms" of every period the attempt gave up on, in order.
std::vector<std::string> refusedPeriods(const DriverLogCapture& log)
{
    std::vector<std::string> out;
    static const std::regex period("periodo=([0-9.]+)ms nao serviu");
    for (const std::string& line : log.matching("nao serviu")) {
        std::smatch m;
        if (std::regex_search(line, m, period)) out.push_back(m[1]);
    }
    return out;
}

struct Stats {
    uint64_t renderEvents = 0, inputPackets = 0, underruns = 0, overflows = 0, drained = 0;
    int targetFrames = 0;
    double latencyMin = 0, latencyMean = 0, latencyMax = 0;
    int latencySamples = 0;
};

std::optional<Stats> parseStats(const std::string& line)
{
    static const std::regex format(
        R"(EXCLUSIVE_STATS eventosSaida=(\d+) pacotesEntrada=(\d+) faltas\(estalo\)=(\d+) excessos=(\d+) )"
        R"(enxugos=(\d+) fila min/max=-?\d+/-?\d+ fr sobraAposSaida min/max=-?\d+/-?\d+ fr filaAlvo=(\d+) fr )"
        R"(\([0-9.]+ms\) \| LATENCIA pelo relogio do driver \(entrada->saida, sem AD/DA\): )"
        R"(min=(-?[0-9.]+) media=(-?[0-9.]+) max=(-?[0-9.]+) ms \((\d+) amostras\))");
    std::smatch m;
    if (!std::regex_match(line, m, format)) return std::nullopt;
    Stats s;
    s.renderEvents = std::stoull(m[1]);
    s.inputPackets = std::stoull(m[2]);
    s.underruns = std::stoull(m[3]);
    s.overflows = std::stoull(m[4]);
    s.drained = std::stoull(m[5]);
    s.targetFrames = std::stoi(m[6]);
    s.latencyMin = std::stod(m[7]);
    s.latencyMean = std::stod(m[8]);
    s.latencyMax = std::stod(m[9]);
    s.latencySamples = std::stoi(m[10]);
    return s;
}

// The first statistics line of the run, after enough device time for it.
Stats firstStats(FastRig& rig, const DriverLogCapture& log)
{
    EXPECT_TRUE(runUntil(*rig.host, [&] { return log.count("EXCLUSIVE_STATS") > 0; }, 100ms, 15s));
    const auto lines = log.matching("EXCLUSIVE_STATS");
    if (lines.empty()) return {};
    const std::optional<Stats> stats = parseStats(lines.front());
    EXPECT_TRUE(stats.has_value()) << lines.front();
    return stats.value_or(Stats{});
}

double rms(const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return x.size() > from ? std::sqrt(sum / static_cast<double>(x.size() - from)) : 0.0;
}

// ---------------------------------------------------------------------------
struct SkipCase {
    const char* name;
    std::string expectedLine;
    int backend = 2;
    const char* modeVariable = nullptr;
    void (*shape)(Scenario&) = nullptr;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class ExclusiveSkip : public ::testing::TestWithParam<SkipCase> {};

// Each reason is logged once, in its own words, and the streams open shared.
TEST_P(ExclusiveSkip, LogsItsReasonAndOpensShared)
{
    const SkipCase& c = GetParam();
    const ScopedEnvironment mode("QUILLO_WASAPI_MODE", c.modeVariable);
    Scenario s = fastInterface();
    if (c.shape) c.shape(s);
    FastRig rig(std::move(s), c.backend);
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());

    const auto attempt = log.matching("AUDIO_MODE");
    ASSERT_EQ(attempt.size(), 1u);
    EXPECT_EQ(attempt[0], c.expectedLine);
    EXPECT_EQ(log.count("conectado: backend=ALSA_SHARED"), 1u);
    EXPECT_EQ(log.count("EXCLUSIVE_VERIFY"), 0u);
    const auto sheet = sheetFields(rig.driver->deviceSheet());
    ASSERT_EQ(sheet.size(), 9u);
    EXPECT_EQ(sheet[4], "COMPARTILHADO");
    // The diagnosis of both sides comes first, whatever the backend.
    const auto lines = log.lines();
    const auto at = [&](std::string_view part) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) == 0; }) -
               lines.begin();
    };
    EXPECT_LT(at("DIAG_EXCLUSIVE[CAPTURE]"), at("DIAG_EXCLUSIVE[RENDER]"));
    EXPECT_LT(at("DIAG_EXCLUSIVE[RENDER]"), at("AUDIO_MODE"));
}

INSTANTIATE_TEST_SUITE_P(Reasons, ExclusiveSkip, ::testing::Values(
    SkipCase{"SharedForcedByTheEnvironment", "AUDIO_MODE exclusivo pulado: QUILLO_WASAPI_MODE=shared", 2, "SHARED"},
    SkipCase{"StableBackend",
             "AUDIO_MODE exclusivo pulado: modo Estavel (padrao; o Rapido se escolhe no Stage Pro)", 0},
    SkipCase{"CuvavePedalOnTheInput",
             "AUDIO_MODE exclusivo pulado: CUVAVE na entrada (saida fica em outro aparelho)", 2, nullptr,
             [](Scenario& s) {
                 s.devices[0].defaultCapture = false;
                 s.add(usbInterface("Pedal", "CUVAVE Pedal", 2, 0).vendor(0x301A).asDefault());
             }},
    SkipCase{"InputAndOutputOnTwoInterfaces",
             "AUDIO_MODE exclusivo pulado: entrada e saida nao sao o mesmo aparelho (containerId diferente)", 2,
             nullptr,
             [](Scenario& s) {
                 s.devices[0].defaultRender = false;
                 s.add(dsp::platform::outputDevice("Phones", "USB Headset").asDefault());
             }},
    SkipCase{"NoContainerId",
             "AUDIO_MODE exclusivo pulado: entrada e saida nao sao o mesmo aparelho (containerId indisponivel)", 2,
             nullptr, [](Scenario& s) { s.devices[0].containerId.clear(); }},
    SkipCase{"NoIntegerFormat",
             "AUDIO_MODE exclusivo indisponivel: nenhum formato inteiro aceito nos dois lados", 2, nullptr,
             [](Scenario& s) { s.devices[0].render->exclusiveFormats.clear(); }},
    // On Linux a card held by the sound server answers "device in use".
    SkipCase{"CardHeldBySoundServer",
             "AUDIO_MODE exclusivo indisponivel: nenhum formato inteiro aceito nos dois lados", 2, nullptr,
             [](Scenario& s) {
                 s.fail(Call::IsFormatSupported).inMode(ShareMode::Exclusive).with(Status::DeviceInUse);
             }},
    SkipCase{"MinimumPeriodAboveTenMs",
             "AUDIO_MODE exclusivo pulado: periodo minimo do driver 12.00ms (sem ganho)", 2, nullptr,
             [](Scenario& s) {
                 s.devices[0].capture->minimumPeriod = 120000;
                 s.devices[0].capture->defaultPeriod = 120000;
             }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExclusiveFormatSearch, TriesTheEngineRateBeforeTheDeviceRate)
{
    Scenario s = fastInterface();
    s.devices[0].capture->mixRate = 44100;
    s.devices[0].render->mixRate = 44100;
    s.devices[0].capture->exclusiveFormats = {{44100, SampleFormat::Int16}};
    s.devices[0].render->exclusiveFormats = {{44100, SampleFormat::Int16}};
    FastRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(log.matching("EXCLUSIVE_FORMAT"),
              (std::vector<std::string>{
                  "EXCLUSIVE_FORMAT PCM24(3 bytes) 48000Hz captura=0x88890008 saida=0x88890008",
                  "EXCLUSIVE_FORMAT PCM24-em-32 48000Hz captura=0x88890008 saida=0x88890008",
                  "EXCLUSIVE_FORMAT PCM32 48000Hz captura=0x88890008 saida=0x88890008",
                  "EXCLUSIVE_FORMAT PCM16 48000Hz captura=0x88890008 saida=0x88890008",
                  "EXCLUSIVE_FORMAT PCM24(3 bytes) 44100Hz captura=0x88890008 saida=0x88890008",
                  "EXCLUSIVE_FORMAT PCM24-em-32 44100Hz captura=0x88890008 saida=0x88890008",
                  "EXCLUSIVE_FORMAT PCM32 44100Hz captura=0x88890008 saida=0x88890008",
                  "EXCLUSIVE_FORMAT PCM16 44100Hz captura=0x00000000 saida=0x00000000"}));
    EXPECT_EQ(log.count("AUDIO_MODE mode=ALSA_EXCLUSIVE formato=PCM16 sr=44100 periodoPedido=3.00ms"), 1u);
    EXPECT_EQ(rig.driver->activeConfig().sampleRate, 44100.0);
}

// ---------------------------------------------------------------------------
struct PeriodCase {
    const char* name;
    const char* periodVariable;
    Hns minimum;
    Hns defaultPeriod;
    bool periodsReadable;
    std::vector<std::string> tried;
};

void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.name; }

class ExclusivePeriods : public ::testing::TestWithParam<PeriodCase> {};

// Every period is refused by the render side, so the log lists each candidate
// the attempt tried, in order, before it falls back to shared.
TEST_P(ExclusivePeriods, TriesTheCandidatesInOrderThenFallsBackToShared)
{
    const PeriodCase& c = GetParam();
    const ScopedEnvironment period("QUILLO_EXCLUSIVE_PERIOD_MS", c.periodVariable);
    Scenario s = fastInterface();
    for (auto* side : {&*s.devices[0].capture, &*s.devices[0].render}) {
        side->minimumPeriod = c.minimum;
        side->defaultPeriod = c.defaultPeriod;
    }
    if (!c.periodsReadable) s.fail(Call::DevicePeriods);
    s.fail(Call::Initialize).inMode(ShareMode::Exclusive).on(Direction::Render).with(Status::InvalidPeriod);
    FastRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(refusedPeriods(log), c.tried);
    for (const std::string& line : log.matching("nao serviu"))
        EXPECT_NE(line.find("nao serviu (saida) hr=0x88890020"), std::string::npos) << line;
    EXPECT_EQ(log.count("AUDIO_MODE exclusivo indisponivel em todos os periodos: voltando ao compartilhado"), 1u);
    EXPECT_EQ(log.count("conectado: backend=ALSA_SHARED"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Candidates, ExclusivePeriods, ::testing::Values(
    PeriodCase{"NoneAsked", nullptr, 30000, 100000, true, {"3.00", "5.00", "10.00"}},
    PeriodCase{"AskedBelowTheFloorIsRaisedToIt", "2", 30000, 100000, true, {"3.00", "5.00", "10.00"}},
    PeriodCase{"AskedAboveTenMsIsIgnored", "12", 30000, 100000, true, {"3.00", "5.00", "10.00"}},
    PeriodCase{"AskedWithinRangeComesFirst", "7", 30000, 100000, true, {"7.00", "3.00", "5.00", "10.00"}},
    PeriodCase{"AskedInFractionsOfAMillisecond", "4.5", 30000, 100000, true, {"4.50", "3.00", "5.00", "10.00"}},
    PeriodCase{"UnreadableDevicePeriods", nullptr, 30000, 100000, false, {"3.00", "5.00"}},
    PeriodCase{"DefaultAboveTenMsIsLeftOut", nullptr, 20000, 200000, true, {"3.00", "5.00"}},
    PeriodCase{"FloorBetweenCandidates", nullptr, 40000, 60000, true, {"4.00", "5.00", "6.00"}}),
    [](const auto& info) { return std::string(info.param.name); });

// After a device that went silent, the re-open starts with the period that
// passed its self-test last time.
TEST(ExclusivePeriods, ReopenTriesTheLastGoodPeriodFirst)
{
    Scenario s = fastInterface();
    s.fail(Call::Initialize).inMode(ShareMode::Exclusive).on(Direction::Render).forDuration(30000);
    s.at(2s).stall(kUsbId);
    s.at(2300ms).resume(kUsbId);
    FastRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(runUntil(*rig.host, [&] { return log.count("AUDIO_MODE mode=ALSA_EXCLUSIVE") == 2; }));
    EXPECT_EQ(log.count("EXCLUSIVE: 200ms sem evento do dispositivo, provavel desconexao"), 1u);
    EXPECT_EQ(refusedPeriods(log), (std::vector<std::string>{"3.00"}));  // the first open only
    const auto opened = log.matching("AUDIO_MODE mode=ALSA_EXCLUSIVE");
    for (const std::string& line : opened) EXPECT_NE(line.find("periodoPedido=5.00ms"), std::string::npos) << line;
    EXPECT_EQ(log.count("EXCLUSIVE_VERIFY"), 2u);  // 3 ms refused before its test; 5 ms tested at each open
}

// ---------------------------------------------------------------------------
// A render side that asks for audio every 10 ms whatever period it was given:
// each self-test fails, the hint names the rhythm, and the sheet of the
// shared open that follows shows it.
TEST(ExclusiveSelfTest, SlowRenderRhythmIsRefusedWithAHint)
{
    Scenario s = fastInterface();
    s.devices[0].render->eventInterval = 100000;
    s.devices[0].render->defaultPeriod = 50000;
    s.devices[0].capture->defaultPeriod = 50000;
    FastRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());

    const auto verdicts = log.matching("EXCLUSIVE_VERIFY buffer");
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0], "EXCLUSIVE_VERIFY buffer saida=144 entrada=144 fr | em 300ms: saida=4320 entrada=14400 fr "
                           "(esperado 14400) perdasEntrada=0 => RECUSADO");
    EXPECT_NE(verdicts[1].find("buffer saida=240 entrada=240 fr"), std::string::npos);
    EXPECT_NE(verdicts[1].find("=> RECUSADO"), std::string::npos);
    const auto hints = log.matching("EXCLUSIVE_VERIFY DICA:");
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0].rfind("EXCLUSIVE_VERIFY DICA: a saida pediu audio a cada ~10.0 ms (pedido 3.0 ms), ~480 "
                             "amostras: e o ritmo do driver da interface",
                             0),
              0u);
    EXPECT_NE(hints[1].find("~10.0 ms (pedido 5.0 ms)"), std::string::npos);
    EXPECT_EQ(refusedPeriods(log), (std::vector<std::string>{"3.00", "5.00"}));
    EXPECT_EQ(log.count("nao serviu (ritmo real) hr=0x80004005"), 2u);
    const auto sheet = sheetFields(rig.driver->deviceSheet());
    ASSERT_EQ(sheet.size(), 9u);
    EXPECT_EQ(sheet[4], "COMPARTILHADO");
    EXPECT_EQ(sheet[7], "10.0");
}

TEST(ExclusiveSelfTest, CaptureLossDuringTheTestRefusesThePeriod)
{
    Scenario s = fastInterface();
    s.at(200ms).captureOverrun(kUsbId);
    FastRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    const auto verdicts = log.matching("EXCLUSIVE_VERIFY buffer");
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_NE(verdicts[0].find("perdasEntrada=1 => RECUSADO"), std::string::npos) << verdicts[0];
    EXPECT_NE(verdicts[1].find("perdasEntrada=0 => OK"), std::string::npos) << verdicts[1];
    EXPECT_EQ(log.count("EXCLUSIVE_VERIFY DICA"), 0u);
    EXPECT_EQ(log.count("AUDIO_MODE mode=ALSA_EXCLUSIVE formato=PCM24-em-32 sr=48000 periodoPedido=5.00ms"), 1u);
}

// An xrun on the fast mode's capture, after it opened, is an ALSA xrun in the
// log; no line of the run names a Windows facility.
TEST(ExclusiveLoop, CaptureOverrunIsLoggedAsAnAlsaXrunAndNoLineNamesWindows)
{
    Scenario s = fastInterface();
    s.at(2s).captureOverrun(kUsbId);
    FastRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(runUntil(*rig.host, [&] { return log.count("XRUN_REAL") == 1; }));
    EXPECT_EQ(log.matching("XRUN_REAL"),
              (std::vector<std::string>{"XRUN_REAL captura (exclusivo): xrun ALSA (overrun, -EPIPE)"}));
    EXPECT_EQ(log.count("conectado: backend=ALSA_EXCLUSIVE"), 1u);
    EXPECT_EQ(log.windowsWords(), std::vector<std::string>{});
}

// A period the device can't take is corrected once, to the size it proposes,
// on a new client; the streams then run at that period and carry the input.
TEST(ExclusiveOpen, UnalignedPeriodIsRecreatedAtTheProposedSize)
{
    Scenario s = fastInterface();
    s.devices[0].capture->alignFrames = 128;
    s.devices[0].render->alignFrames = 128;
    FastRig rig(std::move(s));
    PacketLoopGuard guard(*rig.driver);
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(log.count("AUDIO_MODE mode=ALSA_EXCLUSIVE formato=PCM24-em-32 sr=48000 periodoPedido=3.00ms "
                        "periodoSaida=5.33ms periodoEntrada=5.33ms"),
              1u);
    // Inventory and diagnosis probes (4), the two clients, and the two that replaced them.
    EXPECT_EQ(rig.host->activations(), 8);
    EXPECT_EQ(log.count("conectado: backend=ALSA_EXCLUSIVE sr=48000 canais=2 formato=pcm(32bit) bufferFrames=256"),
              1u);
    const auto latency = log.matching("LATENCY_CONFIG mode=ALSA_EXCLUSIVE");
    ASSERT_EQ(latency.size(), 1u);
    EXPECT_NE(latency[0].find("formato=32bit(valid 24) sr=48000 captureBufferFrames=256(5.33ms) "
                              "renderBufferFrames=256(5.33ms) streamLatency entrada=5.33ms saida=5.33ms "
                              "blocoMotor=256 estimativaIdaVolta=18.0ms"),
              std::string::npos)
        << latency[0];
    EXPECT_EQ(sheetFields(rig.driver->deviceSheet())[4], "EXCLUSIVO");
    EXPECT_NEAR(rig.driver->latencyInfo().outputLatencyMs, 5.33, 0.01);

    rig.host->runFor(2s);
    rig.driver->stop();
    EXPECT_EQ(guard.loopsEntered(), 1);
    EXPECT_EQ(guard.allocations(), 0);
    const auto left = rig.host->recorded(kUsbId, 0);
    ASSERT_GT(left.size(), 48000u);
    EXPECT_NEAR(rms(left, left.size() - 24000), kToneAmplitude / std::sqrt(2.0), 1e-3);
    EXPECT_EQ(left, rig.host->recorded(kUsbId, 1));
}

// ---------------------------------------------------------------------------
struct LatencyRun {
    Stats stats;
    int64_t allocations = -1;
};

LatencyRun runSteady(Hns inputLatency)
{
    Scenario s = fastInterface();
    s.devices[0].capture->inputLatency = inputLatency;
    FastRig rig(std::move(s));
    PacketLoopGuard guard(*rig.driver);
    DriverLogCapture log;
    EXPECT_TRUE(rig.start());
    LatencyRun run;
    run.stats = firstStats(rig, log);
    rig.driver->stop();
    run.allocations = guard.allocations();
    EXPECT_EQ(guard.loopsEntered(), 1);
    return run;
}

// Equal clocks: no underrun, no overflow, no growth, and a latency that moves
// by exactly the converter delay the capture timestamps carry.
TEST(ExclusiveLoop, LatencyFromTheDeviceClockFollowsTheInputDelay)
{
    const LatencyRun plain = runSteady(0);
    const LatencyRun delayed = runSteady(70000);  // 7 ms
    for (const LatencyRun* run : {&plain, &delayed}) {
        EXPECT_EQ(run->allocations, 0);
        EXPECT_EQ(run->stats.underruns, 0u);
        EXPECT_EQ(run->stats.overflows, 0u);
        EXPECT_EQ(run->stats.drained, 0u);
        EXPECT_EQ(run->stats.targetFrames, 0);
        EXPECT_NEAR(static_cast<double>(run->stats.renderEvents), 10000.0 / 3.0, 5.0);
        EXPECT_NEAR(static_cast<double>(run->stats.inputPackets), 10000.0 / 3.0, 5.0);
        EXPECT_NEAR(run->stats.latencySamples, 100, 2);
        EXPECT_EQ(run->stats.latencyMin, run->stats.latencyMax);
    }
    // A frame waits out its capture period, then the render period it is
    // written in, counted from the one period of silence the stream began with.
    EXPECT_NEAR(plain.stats.latencyMean, 6.0, 0.05);
    EXPECT_NEAR(delayed.stats.latencyMean - plain.stats.latencyMean, 7.0, 0.05);
}

struct UnderrunCase {
    const char* name;
    std::chrono::milliseconds gap;
    int expectedTarget;
};

void PrintTo(const UnderrunCase& c, std::ostream* os) { *os << c.name; }

class ExclusiveUnderruns : public ::testing::TestWithParam<UnderrunCase> {};

// Without the wait for input, each lost capture period is one underrun. Two
// of them less than 5 s apart raise the target queue by half a period, which
// is then kept filled with silence.
TEST_P(ExclusiveUnderruns, TwoCloseUnderrunsRaiseTheTarget)
{
    const UnderrunCase& c = GetParam();
    const ScopedEnvironment wait("QUILLO_EXCLUSIVE_WAIT_MS", "0");
    Scenario s = fastInterface();
    s.at(2s).captureOverrun(kUsbId);
    s.at(2s + c.gap).captureOverrun(kUsbId);
    FastRig rig(std::move(s));
    PacketLoopGuard guard(*rig.driver);
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    const Stats stats = firstStats(rig, log);
    rig.driver->stop();
    EXPECT_EQ(stats.underruns, 2u);
    EXPECT_EQ(stats.targetFrames, c.expectedTarget);
    EXPECT_EQ(log.count("XRUN_REAL captura (exclusivo)"), 2u);
    EXPECT_EQ(guard.allocations(), 0);
    // After the second underrun every take leaves the target queued.
    const std::string postTake = "sobraAposSaida min/max=0/" + std::to_string(c.expectedTarget) + " fr";
    EXPECT_NE(log.matching("EXCLUSIVE_STATS")[0].find(postTake), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Gaps, ExclusiveUnderruns, ::testing::Values(
    UnderrunCase{"FourSecondsApart", 4s, 72},
    UnderrunCase{"SixSecondsApart", 6s, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct WaitCase {
    const char* name;
    const char* value;
    bool underruns;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class ExclusiveInputWait : public ::testing::TestWithParam<WaitCase> {};

// One capture period lost. The virtual device signals render and capture at
// the same instant and the render event is served first, so the period that
// follows the loss is short unless the loop waits for the input due now.
TEST_P(ExclusiveInputWait, BudgetDecidesWhetherAShortPeriodWaitsForInput)
{
    const WaitCase& c = GetParam();
    const ScopedEnvironment wait("QUILLO_EXCLUSIVE_WAIT_MS", c.value);
    Scenario s = fastInterface();
    s.at(2s).captureOverrun(kUsbId);
    FastRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    const Stats stats = firstStats(rig, log);
    EXPECT_EQ(stats.underruns, c.underruns ? 1u : 0u);
    EXPECT_EQ(stats.targetFrames, 0);
}

INSTANTIATE_TEST_SUITE_P(Values, ExclusiveInputWait, ::testing::Values(
    WaitCase{"Unset", nullptr, false},
    WaitCase{"Zero", "0", true},
    WaitCase{"Three", "3", false},
    WaitCase{"SevenMeansDefault", "7", false},
    WaitCase{"NegativeMeansDefault", "-1", false},
    WaitCase{"NotANumberReadsAsZero", "abc", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Capture 20 % faster than render: two bad 2-s windows in a row end the fast
// mode for the rest of the run.
TEST(ExclusiveHealth, ComputerThatCanNotKeepUpFallsBackToSharedForTheSession)
{
    Scenario s = fastInterface();
    s.devices[0].capture->clockFactor = 1.2;
    FastRig rig(std::move(s));
    PacketLoopGuard guard(*rig.driver);
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(runUntil(*rig.host, [&] { return log.count("conectado: backend=ALSA_SHARED") == 1; }, 100ms, 10s));
    const auto gaveUp = log.matching("EXCLUSIVE: o computador nao acompanha o modo Rapido");
    ASSERT_EQ(gaveUp.size(), 1u);
    static const std::regex window(R"(em 2 s: saida=(\d+) entrada=(\d+) excessos=(\d+)\); indo para o Estavel )"
                                   R"(\(compartilhado\) nesta sessao)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(gaveUp[0], m, window)) << gaveUp[0];
    EXPECT_NEAR(std::stod(m[2]) / std::stod(m[1]), 1.2, 0.01);
    EXPECT_EQ(log.count("AUDIO_MODE exclusivo pulado: desligado nesta sessao apos 1 quedas"), 1u);
    EXPECT_EQ(log.count("AUDIO_MODE mode=ALSA_EXCLUSIVE"), 1u);
    EXPECT_EQ(sheetFields(rig.driver->deviceSheet())[4], "COMPARTILHADO");
    rig.driver->stop();
    EXPECT_EQ(guard.allocations(), 0);

    // A new start may try again.
    DriverLogCapture again;
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(again.count("AUDIO_MODE mode=ALSA_EXCLUSIVE"), 1u);
}

TEST(ExclusiveHealth, OneBadWindowFollowedByAGoodOneChangesNothing)
{
    Scenario s = fastInterface();
    s.devices[0].capture->clockFactor = 1.2;
    s.at(2600ms).clockFactor(kUsbId, 1.0, Direction::Capture);
    FastRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    rig.host->runFor(8s);
    EXPECT_EQ(log.count("nao acompanha"), 0u);
    EXPECT_EQ(log.count("conectado:"), 1u);
    EXPECT_EQ(sheetFields(rig.driver->deviceSheet())[4], "EXCLUSIVO");
}

// Three capture losses within 2 s restart the fast mode; the third restart
// since the start turns it off for the session.
TEST(ExclusiveDrops, RepeatedCaptureLossesRestartThenTurnTheFastModeOff)
{
    Scenario s = fastInterface();
    for (const auto first : {1000ms, 3000ms, 5000ms})
        for (int k = 0; k < 3; ++k) s.at(first + k * 100ms).captureOverrun(kUsbId);
    FastRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(runUntil(*rig.host, [&] { return log.count("conectado: backend=ALSA_SHARED") == 1; }, 100ms, 10s));
    EXPECT_EQ(log.count("EXCLUSIVE: 3 perdas na entrada em menos de 2 s (encaixe ruim com o driver), reiniciando o "
                        "exclusivo"),
              3u);
    EXPECT_EQ(log.count("AUDIO_MODE mode=ALSA_EXCLUSIVE"), 3u);
    EXPECT_EQ(log.matching("AUDIO_MODE exclusivo caiu"),
              (std::vector<std::string>{"AUDIO_MODE exclusivo caiu 3 vezes: desligado nesta sessao, proxima conexao em "
                                        "compartilhado"}));
    EXPECT_EQ(log.count("AUDIO_MODE exclusivo pulado: desligado nesta sessao apos 3 quedas"), 1u);
}

// The fast loop runs freely on the audio thread while the control thread
// reads what the application reads, then stops it; again and again.
TEST(ExclusiveConcurrency, ReadersAndStopWhileTheFastLoopRunsAreClean)
{
    Scenario s = fastInterface();
    s.recordFramesLimit = 4096;
    VirtualRig rig(std::move(s));
    rig.driver->setAudioBackend(2, "", 0);
    float levels[4];
    float peaks[8];
    float clips[8];
    for (int i = 0; i < 20; ++i) {
        DriverLogCapture log;
        ASSERT_TRUE(rig.start(128));
        for (int k = 0; k < 50; ++k) {
            rig.driver->takeInputLevels(levels, 4);
            rig.driver->readStageMeters(peaks, clips, 8);
            rig.driver->deviceSheet();
            rig.driver->latencyInfo();
            rig.driver->activeConfig();
        }
        rig.driver->stop();
        EXPECT_FALSE(rig.driver->isRunning());
        EXPECT_EQ(log.count("AUDIO_MODE mode=ALSA_EXCLUSIVE"), 1u);
    }
    EXPECT_EQ(rig.host->liveStreams(), 0);
}

}  // namespace
}  // namespace quillo::test
