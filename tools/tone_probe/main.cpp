// quillo_tone_probe --nam <file.nam>: prints the probe's JSON line for one model.
// The exit status only tells a usage error (2) from a run (0); what the probe
// found, failures included, is in the line.
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/tone_probe.h"

int main(int argc, char** argv)
{
    using quillo::analysis::kConsoleToneProbe;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("{\"probeVersion\":\"%s\"}\n", kConsoleToneProbe.version);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--nam") == 0) {
        // The path goes to the kit as the bytes it arrived as.
        const std::string line = quillo::analysis::runToneProbe(argv[2], kConsoleToneProbe);
        std::fwrite(line.data(), 1, line.size(), stdout);
        return 0;
    }
    std::fputs("uso: quillo_tone_probe --nam <arquivo.nam>\n", stderr);
    return 2;
}
