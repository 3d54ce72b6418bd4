#pragma once
// Test helper: `.nam` model documents of any architecture and size, right or
// deliberately wrong, as JSON to edit before writing.
#include <nlohmann/json.hpp>

#include <QByteArray>

#include <string>

namespace quillo::app::test {

using NamJson = nlohmann::ordered_json;

// LSTM weights: Σ over layers (4H(in + H) + 6H) + H + 1.
inline long lstmWeightCount(int layers, int hidden, int input = 1)
{
    long n = 0;
    for (int i = 0; i < layers; ++i) n += 4L * hidden * ((i == 0 ? input : hidden) + hidden) + 6L * hidden;
    return n + hidden + 1;
}

inline NamJson namLstm(int layers, int hidden, long extraWeights = 0, const char* version = "0.5.4")
{
    NamJson j;
    j["version"] = version;
    j["architecture"] = "LSTM";
    j["config"] = {{"num_layers", layers}, {"hidden_size", hidden}};
    NamJson weights = NamJson::array();
    const long count = lstmWeightCount(layers, hidden) + extraWeights;
    for (long i = 0; i < count; ++i) weights.push_back(((i * 37) % 19 - 9) / 100.0);
    j["weights"] = weights;
    j["sample_rate"] = 48000;
    j["metadata"] = {{"loudness", -20.5}, {"gear_type", "amp"}};
    return j;
}

// A WaveNet with every key an old file needs; its weights are not checked by the analyzer.
inline NamJson namWaveNet(const char* version = "0.5.4", int layerArrays = 2)
{
    NamJson j;
    j["version"] = version;
    j["architecture"] = "WaveNet";
    NamJson layers = NamJson::array();
    for (int i = 0; i < layerArrays; ++i)
        layers.push_back({{"input_size", 1}, {"condition_size", 1}, {"head_size", i == 0 ? 8 : 1},
                          {"channels", i == 0 ? 16 : 8}, {"kernel_size", 3}, {"dilations", {1, 2, 4}},
                          {"activation", "Tanh"}, {"gated", false}, {"head_bias", i + 1 == layerArrays}});
    j["config"] = {{"layers", layers}, {"head_scale", 0.02}};
    j["weights"] = {0.1, -0.2, 0.3, 0.25};
    j["sample_rate"] = 48000;
    j["metadata"] = {{"loudness", -18.0}, {"gear_type", "amp"}};
    return j;
}

inline NamJson namContainer(std::initializer_list<NamJson> models, const char* version = "0.7.0")
{
    NamJson j;
    j["version"] = version;
    j["architecture"] = "SlimmableContainer";
    NamJson submodels = NamJson::array();
    double level = 0.5;
    for (const NamJson& m : models) {
        submodels.push_back({{"max_value", level}, {"model", m}});
        level += 0.5;
    }
    j["config"] = {{"submodels", submodels}};
    j["weights"] = NamJson::array();
    j["metadata"] = {{"loudness", -26.38}};
    return j;
}

inline QByteArray namBytes(const NamJson& j)
{
    const std::string text = j.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A small LSTM whose head is scaled: twice the head gives exactly twice the output.
inline NamJson scaledLstm(double headScale)
{
    NamJson j = namLstm(1, 1);
    j["config"]["input_size"] = 1;
    // One cell that passes the input through a soft tanh (input gate open,
    // forget gate shut, output gate open), silent at rest; the head scales it.
    j["weights"] = {0.0, 0.0, 0.0, 0.0, 1.5, 0.0, 0.0, 0.0, 8.0, -8.0, 0.0, 8.0, 0.0, 0.0, 0.5 * headScale, 0.0};
    return j;
}

}  // namespace quillo::app::test
