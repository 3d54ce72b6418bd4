// The stand-in separation server's cost for one 4-minute stereo track at 48 kHz:
// wall time from request to reply (manual time) and the server process's peak
// resident memory (counter "peak_MiB", from wait4's rusage). Goal: under 60 s
// and 1 GiB.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// QUILLO_SOURCE_DIR must be defined at compile time as the source tree root; the interpreter and
// script paths are built from it.
const std::string kSource = QUILLO_SOURCE_DIR;

// Writes 240 seconds of 48 kHz stereo float WAV one second at a time, with block holding 48000
// interleaved frames. Both channels share a 220 Hz plus 55 Hz part, only the left adds a 550 Hz
// tone, and each channel gets its own Gaussian noise, seeded with 3 so the file is the same every
// run.
std::string writeFourMinutes(const std::filesystem::path& folder)
{
    const std::string path = (folder / "four_minutes.wav").string();
    constexpr int rate = 48000;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    // With a null handle, sf_strerror reports the error from the failed open.
    if (!out) throw std::runtime_error(sf_strerror(nullptr));
    std::mt19937 noise(3);
    std::normal_distribution<float> gauss(0.f, 0.05f);
    std::vector<float> block(2 * rate);
    for (int second = 0; second < 240; ++second) {
        for (int n = 0; n < rate; ++n) {
            const double t = second + double(n) / rate;
            const double centre = 0.2 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                                  0.2 * std::sin(2 * std::numbers::pi * 55.0 * t);
            block[2 * n] = float(centre + 0.1 * std::sin(2 * std::numbers::pi * 550.0 * t)) + gauss(noise);
            block[2 * n + 1] = float(centre) + gauss(noise);
        }
        sf_writef_float(out, block.data(), rate);
    }
    sf_close(out);
    return path;
}

void StandInServerFourMinutes(benchmark::State& state)
{
    const std::string interpreter = kSource + "/tools/spleeter_env/venv/bin/python3";
    const std::string script = kSource + "/tools/spleeter_bridge/server.py";
    if (!std::filesystem::exists(interpreter)) {
        state.SkipWithError("tools/spleeter_env/venv is missing: run scripts/setup");
        return;
    }
    // The process id in the folder name keeps concurrent runs apart.
    const auto folder = std::filesystem::temp_directory_path() / ("quillo-separation-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string input = writeFourMinutes(folder);
    double peakMiB = 0;
    for (auto _ : state) {
        int toServer[2], fromServer[2];
        if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0) throw std::runtime_error("pipe");
        // The child maps the pipes onto its standard input and output and execs the server; if
        // exec fails, it exits with 127.
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(toServer[0], 0);
            ::dup2(fromServer[1], 1);
            ::close(toServer[1]);
            ::close(fromServer[0]);
            ::execl(interpreter.c_str(), interpreter.c_str(), script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toServer[0]);
        ::close(fromServer[1]);
        FILE* in = ::fdopen(fromServer[0], "r");
        FILE* out = ::fdopen(toServer[1], "w");
        char line[4096];
        // Waits for a line starting with READY before starting the clock, so the server's start-up
        // stays outside the measured time.
        if (!std::fgets(line, sizeof line, in) || std::string(line).rfind("READY", 0) != 0)
            throw std::runtime_error("no READY");
        const auto begin = std::chrono::steady_clock::now();
        std::fprintf(out, "{\"input\":\"%s\",\"output_dir\":\"%s\"}\n", input.c_str(), (folder / "stems").c_str());
        // Without this flush, the request could sit in the stdio buffer while the fgets below
        // blocks waiting for the reply.
        std::fflush(out);
        if (!std::fgets(line, sizeof line, in)) throw std::runtime_error("no reply");
        const auto end = std::chrono::steady_clock::now();
        // The reply counts as success only if it contains the exact text "ok": true, with the
        // space; otherwise the reply itself is thrown.
        if (std::string(line).find("\"ok\": true") == std::string::npos) throw std::runtime_error(line);
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        // Asks the server to stop; closing both streams then ends the pipes before wait4 reaps the
        // child and collects its usage.
        std::fputs("__shutdown__\n", out);
        std::fclose(out);
        std::fclose(in);
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        peakMiB = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
    }
    // With a single iteration, this counter holds the peak from that one run.
    state.counters["peak_MiB"] = peakMiB;
    std::filesystem::remove_all(folder);
}
BENCHMARK(StandInServerFourMinutes)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
