// quillo_model_render MODEL.nam IN.wav OUT.wav [--size V] [--block N]
// Runs the first channel of IN through the model at IN's sample rate (a model
// trained at another rate runs there all the same, with the kit's warning line)
// in blocks of N (default 64), after the prewarm, and writes the raw model output
// (no gain) as 32-bit float WAV at that rate. Exit code 0 on success, 2 for a
// model that can't be used, 1 for anything else.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quillo/modelkit/model.h"
#include "wav_file.h"

namespace {
int usage()
{
    std::fprintf(stderr, "usage: quillo_model_render MODEL.nam IN.wav OUT.wav [--size V] [--block N]\n");
    return 1;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) return usage();
    float size = -1.0f;
    int block = 64;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        const char* end = value + std::strlen(value);
        if (arg == "--size") {
            if (std::from_chars(value, end, size).ptr != end || !(size >= 0.0f && size <= 1.0f)) return usage();
        } else if (arg == "--block") {
            if (std::from_chars(value, end, block).ptr != end || block < 1 || block > 65536) return usage();
        } else {
            return usage();
        }
    }

    quillo::tools::MonoWav in;
    try {
        in = quillo::tools::readFirstChannel(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillo_model_render: %s\n", e.what());
        return 1;
    }

    quillo::modelkit::ModelLoadSettings settings;
    settings.sampleRate = in.sampleRate;
    settings.maxBlockSize = block;
    std::unique_ptr<quillo::modelkit::NamModel> model;
    try {
        model = quillo::modelkit::createFromFile(settings, argv[1], /*prewarm=*/false);
        if (!model) {
            std::fprintf(stderr, "quillo_model_render: no .nam model at %s\n", argv[1]);
            return 2;
        }
        // The size is chosen before the prewarm, as the engine does.
        if (size >= 0.0f) model->setScale(size);
        model->prewarm();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillo_model_render: %s\n", e.what());
        return 2;
    }

    try {
        std::vector<float> out(in.samples.size());
        for (std::size_t start = 0; start < in.samples.size(); start += static_cast<std::size_t>(block)) {
            const auto n = static_cast<int32_t>(std::min<std::size_t>(block, in.samples.size() - start));
            model->process(in.samples.data() + start, out.data() + start, n);
        }
        quillo::tools::writeFloatMono(argv[3], in.sampleRate, out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillo_model_render: %s\n", e.what());
        return 1;
    }
    return 0;
}
