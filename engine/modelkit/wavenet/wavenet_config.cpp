/*
 * Turns the parsed JSON `config` into a WaveNetConfig and throws ModelError with a path like
 * config.layers[0].head on any bad value. parseWaveNetConfig reads each layer array through
 * parseArray, then the optional post-stack head, then checks the shapes that must chain between
 * arrays. It also checks the total receptive field and the limits on slimmable arrays. Integer
 * members are read against explicit ranges, and per-layer settings are expanded to one entry per
 * layer.
 */
#include "wavenet/wavenet_config.h"

#include "quillo/modelkit/model.h"

namespace quillo::modelkit::detail {

namespace {

std::vector<int> intList(const Json& value, const std::string& what, int lo, int hi, std::size_t maxLen)
{
    // The list must be a JSON array of 1 to maxLen entries, each an integer in [lo, hi].
    if (!value.is_array() || value.empty() || value.size() > maxLen)
        throw ModelError(what + " is not a list of 1…" + std::to_string(maxLen) + " numbers");
    std::vector<int> out;
    for (std::size_t i = 0; i < value.size(); ++i)
        out.push_back(readInt(value[i], what + "[" + std::to_string(i) + "]", lo, hi));
    return out;
}

// One value for every layer, or a list of exactly one per layer.
template <class T, class F>
std::vector<T> perLayer(const Json& value, int layers, const std::string& what, F&& read)
{
    std::vector<T> out;
    if (value.is_array()) {
        // A list whose length differs from the layer count is rejected rather than padded or cut.
        if (static_cast<int>(value.size()) != layers)
            throw ModelError(what + " has " + std::to_string(value.size()) + " entries for " +
                             std::to_string(layers) + " layers");
        for (int i = 0; i < layers; ++i) out.push_back(read(value[static_cast<std::size_t>(i)], i));
    } else {
        // A single value is read once, as index 0, and copied to every layer.
        const T one = read(value, 0);
        out.assign(static_cast<std::size_t>(layers), one);
    }
    return out;
}

Gating gatingFromName(const Json& v, const std::string& what)
{
    if (!v.is_string()) throw ModelError(what + " is not a gating mode");
    const std::string s = v.get<std::string>();
    if (s == "none") return Gating::None;
    if (s == "gated") return Gating::Gated;
    if (s == "blended") return Gating::Blended;
    throw ModelError("unknown gating mode \"" + s + "\" in " + what);
}

FilmConfig readFilm(const Json& array, const char* key, const std::string& where)
{
    FilmConfig f;
    const auto it = array.find(key);
    // An absent key and false both leave the FiLM inactive with defaults, while true is rejected.
    if (it == array.end()) return f;
    const std::string what = where + "." + key;
    if (it->is_boolean()) {
        if (it->get<bool>()) throw ModelError(what + " must be false or an object");
        return f;
    }
    if (!it->is_object()) throw ModelError(what + " must be false or an object");
    // Inside an object, active defaults to true, shift to true and groups to 1.
    f.active = boolMemberOr(*it, "active", true, what);
    if (!f.active) return f;  // an inactive FiLM's other settings are not read
    f.shift = boolMemberOr(*it, "shift", true, what);
    f.groups = intMemberOr(*it, "groups", 1, what, 1, kMaxChannels);
    return f;
}

LayerArrayConfig parseArray(const Json& a, const std::string& where)
{
    LayerArrayConfig c;
    if (!a.is_object()) throw ModelError(where + " is not an object");
    c.inputSize = intMember(a, "input_size", where, 1, kMaxChannels);
    c.conditionSize = intMember(a, "condition_size", where, 1, kMaxChannels);
    c.channels = intMember(a, "channels", where, 1, kMaxChannels);
    // The bottleneck defaults to the channel count. The dilations list fixes the layer count that
    // every other per-layer list must match.
    c.bottleneck = intMemberOr(a, "bottleneck", c.channels, where, 1, kMaxChannels);
    c.dilations = intList(member(a, "dilations", where), where + ".dilations", 1, kMaxDilation, kMaxLayers);
    const int layers = c.layers();

    const bool oneKernel = has(a, "kernel_size"), manyKernels = has(a, "kernel_sizes");
    // Both keys present or both absent are errors. A single kernel_size is copied to every layer.
    if (oneKernel == manyKernels)
        throw ModelError(where + " needs exactly one of \"kernel_size\" and \"kernel_sizes\"");
    if (oneKernel) {
        c.kernelSizes.assign(static_cast<std::size_t>(layers), intMember(a, "kernel_size", where, 1, kMaxKernel));
    } else {
        c.kernelSizes = intList(a["kernel_sizes"], where + ".kernel_sizes", 1, kMaxKernel, kMaxLayers);
        if (static_cast<int>(c.kernelSizes.size()) != layers)
            throw ModelError(where + ".kernel_sizes has " + std::to_string(c.kernelSizes.size()) + " entries for " +
                             std::to_string(layers) + " layers");
    }

    c.activations = perLayer<Activation>(member(a, "activation", where), layers, where + ".activation",
                                         [&](const Json& v, int i) {
                                             return Activation::fromJson(v, where + ".activation[" + std::to_string(i) + "]");
                                         });

    // gating_mode, single or per layer, takes precedence. Otherwise the boolean gated, default
    // false, sets every layer to Gated or None.
    if (has(a, "gating_mode")) {
        c.gating = perLayer<Gating>(a["gating_mode"], layers, where + ".gating_mode",
                                    [&](const Json& v, int) { return gatingFromName(v, where + ".gating_mode"); });
    } else {
        const bool gated = boolMemberOr(a, "gated", false, where);
        c.gating.assign(static_cast<std::size_t>(layers), gated ? Gating::Gated : Gating::None);
    }

    // Only gated and blended layers use a secondary activation; what a "none" layer
    // carries there (trainers write an empty text) is not read.
    c.secondary.assign(static_cast<std::size_t>(layers), Activation(Activation::Kind::Sigmoid));
    if (has(a, "secondary_activation")) {
        const Json& v = a["secondary_activation"];
        const std::string what = where + ".secondary_activation";
        // A single value is read once for each gated or blended layer. A list's length is checked
        // only when such a layer is reached, and a null entry is rejected there.
        for (int i = 0; i < layers; ++i) {
            const auto layer = static_cast<std::size_t>(i);
            if (c.gating[layer] == Gating::None) continue;
            if (!v.is_array()) {
                c.secondary[layer] = Activation::fromJson(v, what);
                continue;
            }
            if (static_cast<int>(v.size()) != layers)
                throw ModelError(what + " has " + std::to_string(v.size()) + " entries for " + std::to_string(layers) +
                                 " layers");
            const std::string entry = what + "[" + std::to_string(i) + "]";
            if (v[layer].is_null()) throw ModelError(entry + " is null in a gated layer");
            c.secondary[layer] = Activation::fromJson(v[layer], entry);
        }
    }

    // The head object gives kernel, bias and dilation. The head_size form sets only out channels
    // and bias, leaving kernel and dilation at 1.
    if (has(a, "head")) {
        const Json& h = a["head"];
        const std::string hw = where + ".head";
        c.headOut = intMember(h, "out_channels", hw, 1, kMaxChannels);
        c.headKernel = intMember(h, "kernel_size", hw, 1, kMaxKernel);
        c.headBias = boolMember(h, "bias", hw);
        c.headDilation = intMemberOr(h, "head_dilation", 1, hw, 1, kMaxDilation);
    } else if (has(a, "head_size")) {
        c.headOut = intMember(a, "head_size", where, 1, kMaxChannels);
        c.headBias = boolMember(a, "head_bias", where);
    } else {
        throw ModelError(where + " has neither \"head\" nor \"head_size\"");
    }

    if (has(a, "layer1x1")) {
        const Json& l = a["layer1x1"];
        // layer1x1 stays active by default when absent. Its groups are required only when it is
        // active.
        c.layer1x1Active = boolMember(l, "active", where + ".layer1x1");
        if (c.layer1x1Active) c.layer1x1Groups = intMember(l, "groups", where + ".layer1x1", 1, kMaxChannels);
    }
    // An inactive layer1x1 has nothing to map channels to a different bottleneck.
    if (!c.layer1x1Active && c.bottleneck != c.channels)
        throw ModelError(where + ": without layer1x1 the bottleneck must equal the channels");
    if (has(a, "head1x1")) {
        const Json& h = a["head1x1"];
        // head1x1 defaults to inactive. When active, its out channels become the array's head
        // input.
        c.head1x1Active = boolMember(h, "active", where + ".head1x1");
        if (c.head1x1Active) {
            c.head1x1Out = intMember(h, "out_channels", where + ".head1x1", 1, kMaxChannels);
            c.head1x1Groups = intMemberOr(h, "groups", 1, where + ".head1x1", 1, kMaxChannels);
        }
    }
    c.groupsInput = intMemberOr(a, "groups_input", 1, where, 1, kMaxChannels);
    c.groupsMixin = intMemberOr(a, "groups_input_mixin", 1, where, 1, kMaxChannels);

    // These keys are listed in FilmSlot order, so c.films[s] lines up with the weight order of the
    // slots.
    static constexpr const char* kFilmKeys[kFilmSlots] = {
        "conv_pre_film",       "conv_post_film",       "input_mixin_pre_film", "input_mixin_post_film",
        "activation_pre_film", "activation_post_film", "layer1x1_post_film",   "head1x1_post_film"};
    for (int s = 0; s < kFilmSlots; ++s) c.films[static_cast<std::size_t>(s)] = readFilm(a, kFilmKeys[s], where);
    // These two FiLMs modulate a 1x1's output, so each needs its 1x1 active.
    if (c.films[kLayer1x1Post].active && !c.layer1x1Active)
        throw ModelError(where + ": layer1x1_post_film needs an active layer1x1");
    if (c.films[kHead1x1Post].active && !c.head1x1Active)
        throw ModelError(where + ": head1x1_post_film needs an active head1x1");

    if (has(a, "slimmable")) {
        const Json& s = a["slimmable"];
        const std::string sw = where + ".slimmable";
        const Json& method = member(s, "method", sw);
        // slice_channels_uniform is the only method accepted.
        if (!method.is_string() || method.get<std::string>() != "slice_channels_uniform")
            throw ModelError("unknown slimming method " + method.dump() + " in " + sw);
        if (has(s, "kwargs") && has(s["kwargs"], "allowed_channels")) {
            // Allowed sizes must lie in [1, channels] and be strictly ascending, which
            // slimmedChannels relies on so a larger size never picks fewer channels.
            c.allowedChannels = intList(s["kwargs"]["allowed_channels"], sw + ".kwargs.allowed_channels", 1,
                                        c.channels, kMaxChannels);
            for (std::size_t i = 1; i < c.allowedChannels.size(); ++i)
                if (c.allowedChannels[i] <= c.allowedChannels[i - 1])
                    throw ModelError(sw + ".kwargs.allowed_channels is not ascending");
        } else {
            // Without a list every count is allowed; channels 4 gives {1, 2, 3, 4}.
            for (int ch = 1; ch <= c.channels; ++ch) c.allowedChannels.push_back(ch);
        }
    }
    return c;
}

}  // namespace

bool WaveNetConfig::slimmable() const noexcept
{
    // The model is slimmable as soon as any one array has allowed sizes.
    for (const auto& a : arrays)
        if (!a.allowedChannels.empty()) return true;
    return false;
}

WaveNetConfig parseWaveNetConfig(const Json& config)
{
    WaveNetConfig w;
    const std::string where = "config";
    w.inChannels = intMemberOr(config, "in_channels", 1, where, 1, kMaxChannels);
    // head_scale must be present, but its value is not used.
    member(config, "head_scale", where);  // required, but the last weight is the scale used

    const Json& layers = member(config, "layers", where);
    // The model accepts between 1 and 64 layer arrays.
    if (!layers.is_array() || layers.empty() || layers.size() > 64)
        throw ModelError("config.layers is not a list of 1…64 layer arrays");
    for (std::size_t i = 0; i < layers.size(); ++i)
        w.arrays.push_back(parseArray(layers[i], "config.layers[" + std::to_string(i) + "]"));

    if (has(config, "head")) {
        const Json& h = config["head"];
        const std::string hw = "config.head";
        w.postHead.present = true;
        w.postHead.channels = intMember(h, "channels", hw, 1, kMaxChannels);
        w.postHead.outChannels = intMember(h, "out_channels", hw, 1, kMaxChannels);
        w.postHead.kernelSizes = intList(member(h, "kernel_sizes", hw), hw + ".kernel_sizes", 1, kMaxKernel, kMaxLayers);
        w.postHead.activation = Activation::fromJson(member(h, "activation", hw), hw + ".activation");
        // in_channels is optional; when given, it must equal the last array's head size, which is
        // what feeds the post-stack head.
        if (has(h, "in_channels") && intMember(h, "in_channels", hw, 1, kMaxChannels) != w.arrays.back().headOut)
            throw ModelError(hw + ".in_channels differs from the last layer array's head size");
    }
    // conditionDsp points into the Json passed in, so that Json must outlive this config.
    if (has(config, "condition_dsp")) w.conditionDsp = &config["condition_dsp"];

    // Shapes that must chain from one array to the next.
    if (w.arrays.front().inputSize != w.inChannels)
        throw ModelError("config.layers[0].input_size differs from the model's input channels");
    // The receptive field accumulates across all arrays as dilation × (kernel − 1) for each layer
    // and head. Dilations {1, 2, 4} with kernel 3 add 2 + 4 + 8 = 14, and a kernel-1 head adds 0.
    // The limit is checked after each array.
    long long receptive = 0;
    for (std::size_t i = 0; i < w.arrays.size(); ++i) {
        const auto& a = w.arrays[i];
        const std::string aw = "config.layers[" + std::to_string(i) + "]";
        if (a.conditionSize != w.arrays.front().conditionSize)
            throw ModelError(aw + ".condition_size differs from the first layer array's");
        if (i > 0) {
            const auto& prev = w.arrays[i - 1];
            if (a.inputSize != prev.channels)
                throw ModelError(aw + ".input_size differs from the previous array's channels");
            if (a.headInput() != prev.headOut)
                throw ModelError(aw + ": the previous array's head size differs from this array's head input");
        }
        for (int l = 0; l < a.layers(); ++l)
            receptive += static_cast<long long>(a.dilations[static_cast<std::size_t>(l)]) *
                         (a.kernelSizes[static_cast<std::size_t>(l)] - 1);
        receptive += static_cast<long long>(a.headDilation) * (a.headKernel - 1);
        if (receptive > kMaxReceptiveField) throw ModelError("the receptive field is absurdly long");
        // Slimming slices leading rows and columns, so grouped convolutions and a multi-tap head
        // are rejected for slimmable arrays.
        if (!a.allowedChannels.empty() && (a.groupsInput != 1 || a.groupsMixin != 1 || a.layer1x1Groups != 1 ||
                                           a.head1x1Groups != 1 || a.headKernel != 1))
            throw ModelError(aw + ": a slimmable layer array must use groups 1 and head kernel size 1");
    }
    // The post-stack head is built from the full-size config head size, so it is not combined with
    // slimming.
    if (w.slimmable() && w.postHead.present) throw ModelError("a slimmable WaveNet can't have a post-stack head");
    return w;
}

}  // namespace quillo::modelkit::detail
