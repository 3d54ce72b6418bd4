// Developer tool: runs a WAV file through the engine offline, using only the
// engine's public interface. Writes the engine's output as a 32-bit float WAV at
// the input's rate. Exit code 0 on success, 2 on bad arguments or files.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quillo_engine.h"

namespace {
// Frames per process call, also passed to prepare as the largest block; the render loop never
// sends more.
constexpr int32_t kBlock = 128;
// Chain slots that a successful --nam, --cab or --body load switches on (state 0).
constexpr int32_t kSlotAmplifier = 4, kSlotCabinet = 5, kSlotBody = 14;

// Parameters each node id takes (ids 0 to 16; id 5, the cabinet, has none).
constexpr int kParameterCount[17] = {1, 3, 6, 11, 7, 0, 3, 6, 5, 7, 9, 11, 5, 14, 11, 28, 1};

const char* const kUsage =
    "usage: quillo_engine_render IN.wav OUT.wav [options]\n"
    "  --nam PATH                 load an amplifier model (.nam) and switch the amplifier (slot 4) on\n"
    "  --cab PATH                 load a cabinet impulse response (WAV) and switch the cabinet (slot 5) on\n"
    "  --body PATH                load an acoustic body response (WAV) and switch it (slot 14) on\n"
    "  --state SLOT,STATE         STATE 0 on, 1 muted, 2 bypassed, for chain slot SLOT (0-14)\n"
    "  --param NODE,PARAM,VALUE   send a parameter to node id NODE (0-16)\n"
    "Node ids and chain slots are the same from 0 to 9 (3 drive, 4 amplifier, 5 cabinet,\n"
    "6 equaliser, 7 delay, 8 chorus, 9 reverb). Id 10 is the engine's global controls and\n"
    "11 the morph; ids 12-16 are slots 10-14: 12 rack (slot 10), 13 wah (slot 11),\n"
    "14 phaser (slot 12), 15 acoustic preamp (slot 13), 16 acoustic body (slot 14).\n"
    "Loads come first, then the states, then the parameters, in the order given.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// Prefixes the tool's name to the message on stderr and returns 2, so callers can return it
// directly.
int refuse(const std::string& message)
{
    std::fprintf(stderr, "quillo_engine_render: %s\n", message.c_str());
    return 2;
}

// Creates the engine on construction and destroys it in the destructor, so every return from main
// after construction releases it; main still checks for a null engine.
struct EngineOwner {
    QuilloEngine* engine = quillo_engine_create();
    ~EngineOwner() { quillo_engine_destroy(engine); }
};

// Closes the file only if one is open; main sets file to nullptr after an explicit sf_close so it
// is not closed twice.
struct SoundFile {
    SNDFILE* file = nullptr;
    ~SoundFile()
    {
        if (file != nullptr) sf_close(file);
    }
};

struct Param {
    int node, param;
    float value;
};
struct State {
    int slot, state;
};
// Empty paths mean no load was asked for; states and parameters keep command-line order, and a
// repeated load option keeps its last path.
struct Options {
    std::vector<Param> params;
    std::vector<State> states;
    std::string nam, cab, body;
};

// Whole text read as "a,b" or "a,b,c"; false for anything else.
bool parseState(const char* text, State& s)
{
    int used = 0;
    // %n stores how many characters were read without counting toward the return value, so the end
    // check refuses trailing text such as "3,1x".
    return std::sscanf(text, "%d,%d%n", &s.slot, &s.state, &used) == 2 && text[used] == '\0';
}
bool parseParam(const char* text, Param& p)
{
    int used = 0;
    return std::sscanf(text, "%d,%d,%f%n", &p.node, &p.param, &p.value, &used) == 3 && text[used] == '\0';
}

// Empty when the options are sound, else the message to print.
std::string readOptions(int argc, char** argv, Options& o)
{
    // Options start after IN and OUT; every option takes exactly one value, so a last option
    // without one is refused.
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return option + " needs a value";
        const char* value = argv[++i];
        if (option == "--nam") {
            o.nam = value;
        } else if (option == "--cab") {
            o.cab = value;
        } else if (option == "--body") {
            o.body = value;
        } else if (option == "--state") {
            State s{};
            if (!parseState(value, s)) return std::string("--state ") + value + ": expected SLOT,STATE";
            if (s.slot < 0 || s.slot > 14) return std::string("--state ") + value + ": no chain slot " + std::to_string(s.slot) + " (0-14)";
            if (s.state < 0 || s.state > 2) return std::string("--state ") + value + ": no state " + std::to_string(s.state) + " (0 on, 1 muted, 2 bypassed)";
            o.states.push_back(s);
        } else if (option == "--param") {
            Param p{};
            if (!parseParam(value, p)) return std::string("--param ") + value + ": expected NODE,PARAM,VALUE";
            if (p.node < 0 || p.node > 16) return std::string("--param ") + value + ": no node id " + std::to_string(p.node) + " (0-16)";
            // Parameter indices run from 0 to the node's count minus one: node 5 has none, so any
            // --param 5,… is refused, and node 0 accepts only parameter 0.
            if (p.param < 0 || p.param >= kParameterCount[p.node])
                return std::string("--param ") + value + ": node " + std::to_string(p.node) + " has " +
                       (kParameterCount[p.node] == 0 ? std::string("no parameters")
                                                     : "parameters 0-" + std::to_string(kParameterCount[p.node] - 1));
            // sscanf's %f accepts inf and nan, which this check refuses.
            if (!std::isfinite(p.value)) return std::string("--param ") + value + ": the value is not a finite number";
            o.params.push_back(p);
        } else {
            return "unknown option " + option;
        }
    }
    return {};
}

// Loads what the options name into a prepared engine; empty on success.
std::string load(QuilloEngine* engine, const Options& o)
{
    if (!o.nam.empty()) {
        quillo_engine_select_nam_file(engine, o.nam.c_str(), false);
        // The model counts as loaded only when the reload returns true and the engine does not
        // flag the user model as failed; only then is slot 4 switched on.
        if (!quillo_engine_reload_nam_model_if_pending(engine) || quillo_engine_nam_user_model_failed(engine))
            return "--nam " + o.nam + ": not a usable amplifier model";
        quillo_engine_set_node_state(engine, kSlotAmplifier, 0);
    }
    if (!o.cab.empty()) {
        if (!quillo_engine_load_cabinet_ir_utf8(engine, o.cab.c_str()))
            return "--cab " + o.cab + ": not a usable impulse response";
        quillo_engine_set_node_state(engine, kSlotCabinet, 0);
    }
    if (!o.body.empty()) {
        if (!quillo_engine_load_acoustic_ir_utf8(engine, o.body.c_str()))
            return "--body " + o.body + ": not a usable impulse response";
        quillo_engine_set_node_state(engine, kSlotBody, 0);
    }
    return {};
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    Options options;
    // A bad option prints its message and then the usage text; both paths exit with 2.
    if (const std::string problem = readOptions(argc, argv, options); !problem.empty()) {
        refuse(problem);
        return usage();
    }

    SF_INFO inInfo{};
    SoundFile in;
    in.file = sf_open(argv[1], SFM_READ, &inInfo);
    if (in.file == nullptr) return refuse(std::string(argv[1]) + ": " + sf_strerror(nullptr));
    const int channels = inInfo.channels;
    // Sized for the frame count in the header; only the got frames actually read are rendered and
    // written.
    std::vector<float> interleaved(static_cast<size_t>(inInfo.frames) * channels);
    const sf_count_t got = sf_readf_float(in.file, interleaved.data(), inInfo.frames);

    // The output is opened before anything is rendered, so a path that can't be
    // written fails at once.
    const int engineChannels = channels >= 2 ? 2 : 1;
    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = engineChannels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SoundFile out;
    out.file = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (out.file == nullptr) return refuse(std::string(argv[2]) + ": " + sf_strerror(nullptr));

    EngineOwner owner;
    if (owner.engine == nullptr) return refuse("the engine could not be created");
    // Prepared before load, which expects a prepared engine, and with at most two channels, so a
    // third or later input channel is dropped.
    quillo_engine_prepare(owner.engine, inInfo.samplerate, kBlock, engineChannels);
    if (const std::string problem = load(owner.engine, options); !problem.empty()) {
        sf_close(out.file);  // nothing is rendered: no empty file is left behind
        out.file = nullptr;
        std::remove(argv[2]);
        return refuse(problem);
    }
    // States, then parameters, each in command-line order, come after the loads, so an explicit
    // --state for slot 4, 5 or 14 overrides the state a load set.
    for (const State& s : options.states) quillo_engine_set_node_state(owner.engine, s.slot, s.state);
    for (const Param& p : options.params) quillo_engine_enqueue_parameter(owner.engine, p.node, p.param, p.value);
    // A re-prepare lets every node stand at its new state and parameters with no fade or glide.
    float silence[2][kBlock] = {};
    float* silent[2] = {silence[0], silence[1]};
    // One silent block goes through process between queuing the settings and the re-prepare.
    quillo_engine_process(owner.engine, silent, engineChannels, kBlock);
    quillo_engine_prepare(owner.engine, inInfo.samplerate, kBlock, engineChannels);

    std::vector<std::vector<float>> planar(engineChannels, std::vector<float>(kBlock));
    std::vector<float> output(static_cast<size_t>(got) * engineChannels);
    // The last block carries the remainder: 300 frames go as 128, 128 and 44.
    for (sf_count_t start = 0; start < got; start += kBlock) {
        const int n = static_cast<int>(std::min<sf_count_t>(kBlock, got - start));
        float* pointers[2];
        for (int ch = 0; ch < engineChannels; ++ch) {
            // Deinterleaves channel ch of each input frame; mono input uses only channel 0, and
            // input with more than two channels uses only the first two.
            for (int i = 0; i < n; ++i) planar[ch][i] = interleaved[(start + i) * channels + ch];
            pointers[ch] = planar[ch].data();
        }
        // The engine's output is read back from the same planar buffers and interleaved into
        // output.
        quillo_engine_process(owner.engine, pointers, engineChannels, n);
        for (int ch = 0; ch < engineChannels; ++ch)
            for (int i = 0; i < n; ++i) output[(start + i) * engineChannels + ch] = planar[ch][i];
    }

    const sf_count_t written = sf_writef_float(out.file, output.data(), got);
    const bool closed = sf_close(out.file) == 0;
    out.file = nullptr;
    // A short write or a failed close both count as a write failure and exit with 2.
    if (written != got || !closed) return refuse(std::string(argv[2]) + ": write failed");
    return 0;
}
