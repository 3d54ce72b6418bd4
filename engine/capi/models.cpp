// Amplifier and drive model choices, and the cabinet and body impulse responses.
#include "capi_support.h"
#include "dsp/amp_model_loader.h"
#include "dsp/impulse_response_control.h"
#include "dsp/nodes/nam_amplifier_node.h"
#include "dsp/nodes/quillo_drive_engine.h"

using namespace quillo;
using quillo::capi::guarded;
using quillo::capi::handleOf;

namespace {
// The amplifier node once the chain exists; null before, or when the slot holds another node.
dsp::nodes::NamAmplifierNode* amplifierOf(dsp::QuilloEngineHandle& h)
{
    // Before the chain exists there is no node to reach, so the setters below only store their
    // choice in the handle. dynamic_cast yields null when the slot holds some other node.
    if (!h.chainBuilt()) return nullptr;
    dsp::BypassableNode* slot = h.chain().node(dsp::kSlotAmplifier);
    return slot != nullptr ? dynamic_cast<dsp::nodes::NamAmplifierNode*>(&slot->inner()) : nullptr;
}
}  // namespace

extern "C" {

void quillo_engine_select_drive_model(QuilloEngine* engine, int32_t model)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return;
    // Stored whatever happens; applied now only when the chain is built and the slot holds a
    // QuilloDriveEngine.
    h->driveModelIndex = model;  // a chain built later takes it at its first prepare
    dsp::BypassableNode* slot = h->chainBuilt() ? h->chain().node(dsp::kSlotDrive) : nullptr;
    if (auto* drive = slot != nullptr ? dynamic_cast<dsp::nodes::QuilloDriveEngine*>(&slot->inner()) : nullptr)
        drive->selectModel(model);
}

void quillo_engine_select_nam_model(QuilloEngine* engine, int32_t id)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return;
    capi::guardedVoid([&] {
        // Selecting a built-in model clears userModelPath, so the handle records one kind of
        // choice at a time.
        h->builtinModelId = id;
        h->userModelPath.clear();
        if (auto* amp = amplifierOf(*h)) amp->selectBuiltinModel(id);
    });
}

void quillo_engine_select_nam_file(QuilloEngine* engine, const char* utf8Path, bool bypassesCabinet)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr || utf8Path == nullptr) return;
    capi::guardedVoid([&] {
        // The path is copied into the handle first, and the amplifier receives the stored copy.
        h->userModelPath = utf8Path;
        h->userModelBypassesCabinet = bypassesCabinet;
        if (auto* amp = amplifierOf(*h)) amp->setModelFile(h->userModelPath, bypassesCabinet);
    });
}

bool quillo_engine_reload_nam_model_if_pending(QuilloEngine* engine)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    // Returns false when the engine is unprepared, has no amplifier, or has nothing pending. Any
    // load runs on the calling thread.
    if (h == nullptr || !h->prepared) return false;
    return guarded(false, [&] {
        dsp::nodes::NamAmplifierNode* amp = amplifierOf(*h);
        return amp != nullptr && dsp::reloadNamModelIfPending(*amp);
    });
}

bool quillo_engine_nam_user_model_failed(QuilloEngine* engine)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return false;
    return guarded(false, [&] {
        const dsp::nodes::NamAmplifierNode* amp = amplifierOf(*h);
        return amp != nullptr && amp->userModelFailed();
    });
}

bool quillo_engine_current_model_bypasses_cabinet(QuilloEngine* engine)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return false;
    return guarded(false, [&] {
        const dsp::nodes::NamAmplifierNode* amp = amplifierOf(*h);
        return amp != nullptr && amp->bypassesCabinet();
    });
}

void quillo_engine_set_nam_model_dir(QuilloEngine* engine, const char* utf8Dir)
{
    if (handleOf(engine) == nullptr || utf8Dir == nullptr) return;
    // The directory is process-wide: the handle is checked only for null, and the setting affects
    // every engine.
    capi::guardedVoid([&] { dsp::setNamModelDirectory(utf8Dir); });  // process-wide, not per handle
}

bool quillo_engine_load_cabinet_ir(QuilloEngine* engine, const char* path)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr || path == nullptr) return false;
    return guarded(false, [&] { return dsp::loadCabinetImpulseResponse(*h, path); });
}

bool quillo_engine_load_cabinet_ir_utf8(QuilloEngine* engine, const char* utf8Path)
{
    // Forwards the path unchanged.
    return quillo_engine_load_cabinet_ir(engine, utf8Path);  // Linux paths are UTF-8 already
}

bool quillo_engine_load_acoustic_ir_utf8(QuilloEngine* engine, const char* utf8Path)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return false;
    return guarded(false, [&] { return dsp::loadAcousticImpulseResponse(*h, utf8Path); });
}

// Releases strings allocated with malloc by newString; const_cast is needed because callers hold
// const pointers.
void quillo_engine_free_string(const char* text) { std::free(const_cast<char*>(text)); }

}  // extern "C"
