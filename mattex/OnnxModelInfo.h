#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mattex {

// The declared inputs and outputs of an ONNX model file, read straight from its
// protobuf encoding: OpenCV's dnn module reads the graph but does not report
// the declared shapes before a forward pass.
struct OnnxModelInfo {
    using Shape = std::vector<int64_t>;  // an unknown dimension is -1
    // Graph inputs that are not initializers, ordered by name.
    std::map<std::string, Shape> inputs;
    // Graph outputs in declared order.
    std::vector<std::pair<std::string, Shape>> outputs;

    // Throws std::runtime_error when the file cannot be read or is not a model.
    static OnnxModelInfo read(const std::string &path);
    static OnnxModelInfo parse(const std::string &bytes);
};

}  // namespace mattex
