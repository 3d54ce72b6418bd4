// Amplifier and drive model choices, and the cabinet and body impulse responses.
#include "capi_support.h"
#include "dsp/impulse_response_control.h"
#include "dsp/nodes/quillo_drive_engine.h"

using namespace quillo;
using quillo::capi::guarded;
using quillo::capi::handleOf;

extern "C" {

void quillo_engine_select_drive_model(QuilloEngine* engine, int32_t model)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return;
    h->driveModelIndex = model;  // a chain built later takes it at its first prepare
    dsp::BypassableNode* slot = h->chainBuilt() ? h->chain().node(dsp::kSlotDrive) : nullptr;
    if (auto* drive = slot != nullptr ? dynamic_cast<dsp::nodes::QuilloDriveEngine*>(&slot->inner()) : nullptr)
        drive->selectModel(model);
}

void quillo_engine_select_nam_model(QuilloEngine* engine, int32_t id)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return;
    h->builtinModelId = id;
    h->userModelPath.clear();
}

void quillo_engine_select_nam_file(QuilloEngine* engine, const char* utf8Path, bool bypassesCabinet)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr || utf8Path == nullptr) return;
    capi::guardedVoid([&] {
        h->userModelPath = utf8Path;
        h->userModelBypassesCabinet = bypassesCabinet;
    });
}

// The amplifier node is not built yet: nothing can be pending or loaded.
bool quillo_engine_reload_nam_model_if_pending(QuilloEngine*) { return false; }
bool quillo_engine_nam_user_model_failed(QuilloEngine*) { return false; }
bool quillo_engine_current_model_bypasses_cabinet(QuilloEngine*) { return false; }
void quillo_engine_set_nam_model_dir(QuilloEngine*, const char*) {}

bool quillo_engine_load_cabinet_ir(QuilloEngine* engine, const char* path)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr || path == nullptr) return false;
    return guarded(false, [&] { return dsp::loadCabinetImpulseResponse(*h, path); });
}

bool quillo_engine_load_cabinet_ir_utf8(QuilloEngine* engine, const char* utf8Path)
{
    return quillo_engine_load_cabinet_ir(engine, utf8Path);  // Linux paths are UTF-8 already
}

bool quillo_engine_load_acoustic_ir_utf8(QuilloEngine* engine, const char* utf8Path)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return false;
    return guarded(false, [&] { return dsp::loadAcousticImpulseResponse(*h, utf8Path); });
}

void quillo_engine_free_string(const char* text) { std::free(const_cast<char*>(text)); }

}  // extern "C"
