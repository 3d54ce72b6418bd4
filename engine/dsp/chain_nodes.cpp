// The node class of every chain slot. One line per slot.
#include <memory>

#include "audio_chain.h"
#include "nodes/acoustic_ir_node.h"
#include "nodes/acoustic_preamp_node.h"
#include "nodes/cabinet_ir_node.h"
#include "nodes/chorus_node.h"
#include "nodes/compressor_node.h"
#include "nodes/delay_node.h"
#include "nodes/eq_node.h"
#include "nodes/input_gain_node.h"
#include "nodes/nam_amplifier_node.h"
#include "nodes/noise_gate_node.h"
#include "nodes/phaser_node.h"
#include "nodes/quillo_drive_engine.h"
#include "nodes/rack80_live_node.h"
#include "nodes/reverb_node.h"
#include "nodes/wah_node.h"

namespace quillo::dsp {

// Builds a new node for one chain slot, owned by the caller; nothing is prepared here. The result
// depends only on the slot constant, so two calls with the same slot give two independent nodes of
// the same class.
std::unique_ptr<IAudioNode> makeChainNode(int32_t slot)
{
    // Each case names exactly one class per slot constant, so a new slot needs its own case here
    // or it falls to the default and gets no node.
    switch (slot) {
    case kSlotInputGain: return std::make_unique<nodes::InputGainNode>();
    case kSlotNoiseGate: return std::make_unique<nodes::NoiseGateNode>();
    case kSlotCompressor: return std::make_unique<nodes::CompressorNode>();
    // The drive slot is filled by QuilloDriveEngine, the class that engine_prepare later looks for
    // with dynamic_cast when it passes the drive model on.
    case kSlotDrive: return std::make_unique<nodes::QuilloDriveEngine>();
    case kSlotAmplifier: return std::make_unique<nodes::NamAmplifierNode>();
    case kSlotCabinet: return std::make_unique<nodes::CabinetIrNode>();
    case kSlotEq: return std::make_unique<nodes::EqNode>();
    case kSlotDelay: return std::make_unique<nodes::DelayNode>();
    case kSlotChorus: return std::make_unique<nodes::ChorusNode>();
    case kSlotReverb: return std::make_unique<nodes::ReverbNode>();
    case kSlotRack: return std::make_unique<nodes::Rack80LiveNode>();
    case kSlotWah: return std::make_unique<nodes::WahNode>();
    case kSlotPhaser: return std::make_unique<nodes::PhaserNode>();
    case kSlotAcousticPreamp: return std::make_unique<nodes::AcousticPreampNode>();
    case kSlotAcousticIr: return std::make_unique<nodes::AcousticIrNode>();
    // Any number outside the listed slot constants, negative ones included, yields nullptr, so a
    // caller must check the result before wrapping or using it.
    default: return nullptr;
    }
}

}  // namespace quillo::dsp
