// Parameter messages to the nodes and to the engine's own controls.
#include "quillo_engine_handle.h"

namespace quillo::dsp {

namespace {
// Node ids from 12 on address chain slots 10 to 14.
int32_t slotForNodeId(int32_t node) noexcept
{
    if (node >= 0 && node <= 9) return node;
    if (node >= 12 && node <= 16) return node - 2;
    return -1;
}
}  // namespace

void QuilloEngineHandle::applyParameter(const ParamChange& change) noexcept
{
    const int32_t slot = slotForNodeId(change.node);
    if (slot < 0) return;  // global controls and the morph: not wired yet
    if (BypassableNode* node = m_chain.node(slot)) node->inner().setParameter(change.param, change.value);
}

void QuilloEngineHandle::stepMorph(int32_t) noexcept {}

}  // namespace quillo::dsp
