/*
 * Builds the neural amplifier's model slots and ties them to the amplifier node. For a built-in
 * model it searches the configured model folder, then the program folder, then the development
 * tree. For a user model it takes the file as given. Either way it loads the model through a
 * creator function, sets the slot's filters and output gain, and logs the outcome to stderr. A
 * process-wide model directory, guarded by a mutex, feeds the path search. reloadNamModelIfPending
 * runs only for a prepared node with a pending request: it frees retired models, loads a slot,
 * then hands it to the node through adoptLoadedModel followed by publish.
 */
#include "amp_model_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include "nodes/nam_amplifier_node.h"

namespace quillo::dsp {

namespace {

// The development tree's model folder, the last place a built-in file is looked for.
std::string developmentModelPath(const char* fileName)
{
    // __FILE__ is this source file's path at build time. Three parent_path steps climb from the
    // file past dsp and engine to the tree root, so this path exists only where the source tree is
    // present.
    const std::filesystem::path source(__FILE__);  // <tree>/engine/dsp/amp_model_loader.cpp
    return (source.parent_path().parent_path().parent_path() / "assets" / "nam" / fileName).string();
}

std::mutex& directoryMutex()
{
    // Function-local statics are created on first use. The mutex and the string are always used
    // together by setNamModelDirectory and namModelDirectory.
    static std::mutex mutex;
    return mutex;
}

std::string& directoryValue()
{
    static std::string value;
    return value;
}

bool somethingExistsAt(const std::filesystem::path& candidate)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling symlink still counts as present. It is
    // then chosen and fails at load rather than falling through. The error_code form does not
    // throw, and on error exists reports false.
    return std::filesystem::exists(std::filesystem::symlink_status(candidate, error));
}

std::string fileNameOf(std::string_view rowPath)
{
    // Both separators are accepted, so a row path written with either gives its file name:
    // "a\\b/lstm.nam" gives "lstm.nam". A path without a separator is kept whole.
    const size_t cut = rowPath.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? rowPath : rowPath.substr(cut + 1));
}

// Creates, prewarms once and reports nothing; kit exceptions pass through.
void createModel(NamModelSlot& slot, ModelCreator create, const std::filesystem::path& path)
{
    // The model is created without prewarm and prewarmed here once. This happens only when a model
    // came back, so a null result is never dereferenced.
    slot.model = create(slot.settings, path, /*prewarm=*/false);
    slot.loaded = slot.model != nullptr;
    if (slot.loaded) slot.model->prewarm();
}

std::unique_ptr<NamModelSlot> newSlot(const ProcessSpec& spec)
{
    auto slot = std::make_unique<NamModelSlot>();
    // The output buffer holds one block of zeros; a negative maxBlockSize is clamped to an empty
    // buffer.
    slot->output.assign(static_cast<size_t>(std::max(0, spec.maxBlockSize)), 0.0f);
    slot->setSampleRate(static_cast<float>(spec.sampleRate));
    // The kit settings take the rate truncated to an integer, so 44100.0 gives 44100.
    slot->settings.sampleRate = static_cast<int32_t>(spec.sampleRate);
    slot->settings.maxBlockSize = spec.maxBlockSize;
    return slot;
}

}  // namespace

std::unique_ptr<modelkit::NeuralModel> createKitModel(const ModelLoadSettings& settings,
                                                      const std::filesystem::path& path, bool prewarm)
{
    // The default creator. The loaders take a ModelCreator parameter, so another creator can be
    // supplied instead.
    return modelkit::createFromFile(settings, path, prewarm);
}

std::span<const BuiltinNamModel> builtinNamModels()
{
    // Built once on the first call and kept for the life of the program, so the returned span
    // never dangles. The first row is the fallback for unknown ids.
    static const std::vector<BuiltinNamModel> rows = {
        {0, "QUILLO LSTM (padrão)", developmentModelPath("lstm.nam"), 0, false, 0, 0, 0.7f, 0, 0, 0},
        {17, "QUILLO 57 CLEAN", developmentModelPath("QUILLO 57 CLEAN.nam"), 0, false, 0, 0, 0.7f, 0, 0, 0},
        {18, "QUILLO 57 DRIVE", developmentModelPath("QUILLO 57 DRIVE.nam"), 0, false, 0, 0, 0.7f, 0, 0, 0},
    };
    return rows;
}

const BuiltinNamModel* findBuiltinNamModel(int32_t id) noexcept
{
    for (const BuiltinNamModel& row : builtinNamModels())
        if (row.id == id) return &row;
    return nullptr;
}

void setNamModelDirectory(std::string directory)
{
    // Locked so that a setter on one thread and namModelDirectory on another never touch the
    // string at the same time.
    const std::lock_guard lock(directoryMutex());
    directoryValue() = std::move(directory);
}

std::string namModelDirectory()
{
    const std::lock_guard lock(directoryMutex());
    // Returns a copy taken under the lock, so the caller never holds a reference to the shared
    // string.
    return directoryValue();
}

std::filesystem::path programFolder()
{
    // The engine is a shared library: its own file sits in the program folder.
    Dl_info info{};
    // dladdr on a function of this library names the file that contains it. Only an absolute name
    // is used, because a relative one would depend on the working directory.
    if (dladdr(reinterpret_cast<const void*>(&programFolder), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/')
        return std::filesystem::path(info.dli_fname).parent_path();
    // Linked into a program (or the loader gave a relative name): the program's own file.
    std::error_code error;
    // On failure this returns an empty path, which resolveBuiltinNamModelPath treats as having no
    // program folder.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

std::string resolveBuiltinNamModelPath(std::string_view rowPath, const std::filesystem::path& modelDirectory,
                                       const std::filesystem::path& programDirectory)
{
    // Search order: modelDirectory/name, then programDirectory/nam/name, then the row path
    // unchanged. Example: with a model directory "/models" that holds lstm.nam, the row for
    // lstm.nam resolves to "/models/lstm.nam".
    const std::string fileName = fileNameOf(rowPath);
    if (!modelDirectory.empty()) {
        const std::filesystem::path candidate = modelDirectory / fileName;
        if (somethingExistsAt(candidate)) return candidate.string();
    }
    if (!programDirectory.empty()) {
        const std::filesystem::path candidate = programDirectory / "nam" / fileName;
        if (somethingExistsAt(candidate)) return candidate.string();
    }
    // This last choice is not checked; a missing file shows up later as a load failure.
    return std::string(rowPath);
}

std::string resolveBuiltinNamModelPath(std::string_view rowPath)
{
    return resolveBuiltinNamModelPath(rowPath, std::filesystem::path(namModelDirectory()), programFolder());
}

std::unique_ptr<NamModelSlot> loadBuiltinNamModel(int32_t id, const ProcessSpec& spec, ModelCreator create)
{
    auto slot = newSlot(spec);
    const BuiltinNamModel* row = findBuiltinNamModel(id);
    // An unknown id falls back to the first row. modelId records the row actually used, so a
    // request for id 5 gives a slot with id 0.
    if (row == nullptr) row = &builtinNamModels()[0];
    slot->modelId = row->id;

    // Each filter is switched on only when its frequency is positive; the peak and the shelf also
    // need a nonzero gain.
    slot->peakOn = row->peakHz > 0.0f && row->peakGainDb != 0.0f;
    slot->highShelfOn = row->highShelfHz > 0.0f && row->highShelfGainDb != 0.0f;
    slot->lowPassOn = row->lowPassHz > 0.0f;
    if (slot->lowPassOn) {
        // Two low-pass sections are designed with identical settings.
        BiquadDesign::make(slot->lowPassA, BiquadDesign::kLowPass, row->lowPassHz, 0.707, 0.0);
        BiquadDesign::make(slot->lowPassB, BiquadDesign::kLowPass, row->lowPassHz, 0.707, 0.0);
    }
    if (slot->peakOn) BiquadDesign::make(slot->peak, BiquadDesign::kPeaking, row->peakHz, row->peakQ, row->peakGainDb);
    if (slot->highShelfOn)
        BiquadDesign::make(slot->highShelf, BiquadDesign::kHighShelf, row->highShelfHz, 0.707, row->highShelfGainDb);

    const std::string path = resolveBuiltinNamModelPath(row->filePath);
    try {
        // Exceptions from the creator or from prewarm leave the slot unloaded; the slot is still
        // returned and logged.
        createModel(*slot, create, path);
    } catch (...) {
        // An unreadable built-in file is treated as a missing one.
        slot->model.reset();
        slot->loaded = false;
    }
    std::fprintf(stderr, "[QUILLO_NAM] stage=NAMAmplifier init loaded=%s modelo=%s (%s) sr=%.0f maxBlockSize=%d\n",
                 slot->loaded ? "true" : "false", row->displayName, path.c_str(), spec.sampleRate, spec.maxBlockSize);

    if (slot->loaded) {
        if (slot->model->isScalable()) {
            // Light-quality rows run scalable models at half scale and all other rows at full
            // scale.
            const float scale = row->lightQuality ? 0.5f : 1.0f;
            slot->model->setScale(scale);
            std::fprintf(stderr, "[QUILLO_NAM] stage=NAMAmplifier qualidade modelo=%s quality=%s scale=%.2f\n",
                         row->displayName, row->lightQuality ? "LEVE" : "COMPLETO", static_cast<double>(scale));
        } else {
            std::fprintf(stderr,
                         "[QUILLO_NAM] stage=NAMAmplifier qualidade modelo=%s quality scaling nao aplicavel "
                         "(comportamento atual)\n",
                         row->displayName);
        }
    }

    // The gain is 10^(dB/20) times the compensation factor, and 0 dB of compensation contributes
    // 1. A recommendation of -6 dB gives about 0.501, and an unloaded slot gets a gain of exactly
    // 1.
    slot->recommendedOutputDb = slot->loaded ? slot->model->getRecommendedOutputDbAdjustment() : 0.0f;
    constexpr float kCabinetCompensationDb = 0.0f;
    slot->outputGain =
        std::pow(10.0f, slot->recommendedOutputDb / 20.0f) * std::pow(10.0f, kCabinetCompensationDb / 20.0f);
    std::fprintf(stderr,
                 "[QUILLO_NAM] stage=NAMAmplifier calibracao modelo=%s recommendedOutputDb=%.4f "
                 "cabinetCompensationDb=%.2f(%s) makeupLinearTotal=%.4f\n",
                 row->displayName, static_cast<double>(slot->recommendedOutputDb),
                 static_cast<double>(kCabinetCompensationDb),
                 row->bypassesCabinet != 0 ? "cabinet bypassado" : "cabinet ativo",
                 static_cast<double>(slot->outputGain));
    return slot;
}

std::unique_ptr<NamModelSlot> loadUserNamModel(const std::string& path, bool bypassesCabinet,
                                               const ProcessSpec& spec, ModelCreator create)
{
    auto slot = newSlot(spec);
    slot->modelId = NamModelSlot::kUserModelId;
    slot->isUserFile = true;
    slot->path = path;
    slot->bypassesCabinet = bypassesCabinet;

    try {
        createModel(*slot, create, path);
        // User models always play at full quality.
        if (slot->loaded && slot->model->isScalable()) slot->model->setScale(1.0f);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[QUILLO_NAM] biblioteca: erro ao carregar (%s)\n", e.what());
        slot->model.reset();
        slot->loaded = false;
    } catch (...) {
        std::fprintf(stderr, "[QUILLO_NAM] biblioteca: erro desconhecido ao carregar\n");
        slot->model.reset();
        slot->loaded = false;
    }

    slot->recommendedOutputDb = slot->loaded ? slot->model->getRecommendedOutputDbAdjustment() : 0.0f;
    // Unlike built-in slots, the gain has no cabinet compensation factor.
    slot->outputGain = std::pow(10.0f, slot->recommendedOutputDb / 20.0f);
    std::fprintf(stderr, "[QUILLO_NAM] stage=NAMAmplifier biblioteca loaded=%s recommendedOutputDb=%.4f gabinete=%s\n",
                 slot->loaded ? "true" : "false", static_cast<double>(slot->recommendedOutputDb),
                 bypassesCabinet ? "incluso" : "precisa de IR");
    return slot;
}

bool reloadNamModelIfPending(nodes::NamAmplifierNode& node)
{
    // Returns false without touching anything while the node is unprepared or has nothing pending.
    if (!node.prepared() || !node.reloadPending()) return false;
    // Retired models are freed on this calling thread before the new load starts.
    node.freeRetiredModels();

    std::unique_ptr<NamModelSlot> slot;
    // A non-empty requested path takes precedence over the requested built-in id.
    if (!node.requestedPath().empty()) {
        slot = loadUserNamModel(node.requestedPath(), node.requestedBypassesCabinet(), node.spec(),
                                node.modelCreator());
        if (!slot->loaded) {
            // Not retried until the file is selected again; the current model keeps playing.
            node.setFailedPath(node.requestedPath());
            return false;
        }
    } else {
        // A built-in load is adopted and published even when its model failed to load.
        slot = loadBuiltinNamModel(node.requestedBuiltinId(), node.spec(), node.modelCreator());
    }
    // Adoption reads the slot before publish takes ownership of it, so these two calls must stay
    // in this order.
    node.adoptLoadedModel(*slot);
    node.publish(std::move(slot));
    return true;
}

}  // namespace quillo::dsp
