#pragma once
// The typed configuration of a WaveNet, read and checked from the file's `config`.
#include <array>
#include <string>
#include <vector>

#include "activation.h"
#include "config_reader.h"

namespace quillo::modelkit::detail {

enum class Gating { None, Gated, Blended };

// The positions a FiLM can sit at, in the order their weights are stored.
enum FilmSlot { kConvPre, kConvPost, kMixinPre, kMixinPost, kActivationPre, kActivationPost, kLayer1x1Post,
                kHead1x1Post, kFilmSlots };

struct FilmConfig {
    bool active = false;
    bool shift = true;
    int groups = 1;
};

struct LayerArrayConfig {
    int inputSize = 1;
    int conditionSize = 1;
    int channels = 1;
    int bottleneck = 1;
    std::vector<int> dilations;
    std::vector<int> kernelSizes;        // one per layer
    std::vector<Activation> activations; // one per layer
    std::vector<Activation> secondary;   // one per layer (used by gated/blended layers)
    std::vector<Gating> gating;          // one per layer
    int headOut = 1;
    int headKernel = 1;
    int headDilation = 1;
    bool headBias = false;
    bool layer1x1Active = true;
    int layer1x1Groups = 1;
    bool head1x1Active = false;
    int head1x1Out = 0;
    int head1x1Groups = 1;
    int groupsInput = 1;
    int groupsMixin = 1;
    std::array<FilmConfig, kFilmSlots> films{};
    std::vector<int> allowedChannels;    // empty: not slimmable

    int layers() const noexcept { return static_cast<int>(dilations.size()); }
    // Rows each layer adds to the array's head sum.
    int headInput() const noexcept { return head1x1Active ? head1x1Out : bottleneck; }
};

struct PostHeadConfig {
    bool present = false;
    int channels = 1;
    int outChannels = 1;
    std::vector<int> kernelSizes;
    Activation activation;
};

struct WaveNetConfig {
    int inChannels = 1;
    std::vector<LayerArrayConfig> arrays;
    PostHeadConfig postHead;
    const Json* conditionDsp = nullptr;  // the nested model, owned by the parsed file

    bool slimmable() const noexcept;
};

WaveNetConfig parseWaveNetConfig(const Json& config);

}  // namespace quillo::modelkit::detail
