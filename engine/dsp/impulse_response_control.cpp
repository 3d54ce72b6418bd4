/*
 * Carries out the control-thread selections of cabinet and body impulse responses: each finds its
 * node in the prepared chain through chainNode, reads the file with the WAV loader at the sample
 * rate of that prepare, and hands the shared response to the node. A failure at any step returns
 * false before the node is touched, so the node keeps the response it had.
 */
#include "impulse_response_control.h"

#include <cstdio>
#include <filesystem>

#include "impulse_response.h"
#include "nodes/acoustic_ir_node.h"
#include "nodes/cabinet_ir_node.h"
#include "quillo_engine_handle.h"

namespace quillo::dsp {

namespace {
// Null when the chain is not built, the slot is empty or its wrapped node is not a Node.
template <typename Node>
Node* chainNode(QuilloEngineHandle& handle, int32_t slot)
{
    if (!handle.chainBuilt()) return nullptr;
    BypassableNode* wrapper = handle.chain().node(slot);
    return wrapper != nullptr ? dynamic_cast<Node*>(&wrapper->inner()) : nullptr;
}
}  // namespace

bool loadCabinetImpulseResponse(QuilloEngineHandle& handle, const char* path)
{
    if (path == nullptr) return false;
    if (!handle.chainBuilt()) {
        std::fputs("QUILLO CAB: no IR loaded - BYPASS (engine ainda nao foi preparado)\n", stderr);
        return false;
    }
    // Read before the node lookup, so a refused file reports through the loader's own line; unlike
    // the body response, a cabinet response is not normalised.
    auto response = nodes::loadImpulseResponseWav(std::filesystem::path(path), path, handle.spec().sampleRate);
    if (!response) return false;
    auto* cabinet = chainNode<nodes::CabinetIrNode>(handle, kSlotCabinet);
    if (cabinet == nullptr) {
        std::fputs("QUILLO CAB: no IR loaded - BYPASS (no Cabinet nao encontrado no grafo)\n", stderr);
        return false;
    }
    cabinet->setImpulseResponse(std::move(response));
    return true;
}

bool loadAcousticImpulseResponse(QuilloEngineHandle& handle, const char* utf8Path)
{
    auto* body = chainNode<nodes::AcousticIrNode>(handle, kSlotAcousticIr);
    // The path is looked at first: clearing works on a never-prepared engine too,
    // where there is nothing to clear.
    if (utf8Path == nullptr || *utf8Path == '\0') {
        if (body != nullptr) body->setAcousticImpulseResponse(nullptr);
        return true;
    }
    if (body == nullptr) return false;
    auto response =
        nodes::loadImpulseResponseWav(std::filesystem::path(utf8Path), utf8Path, handle.spec().sampleRate);
    if (!response) return false;
    nodes::normaliseToUnitEnergy(*response);
    body->setAcousticImpulseResponse(std::move(response));
    return true;
}

}  // namespace quillo::dsp
