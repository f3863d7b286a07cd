#pragma once

#include "OnnxModelInfo.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mattex {

// A model as read from its file, before it is compiled for a device: the
// declared input shapes (which reshape may change) and outputs. Inputs are
// fed as 8-bit BGR images and outputs read as 32-bit floats; InferRequest does
// the conversions, so there is no per-input precision or layout to configure.
class InferenceNetwork {
public:
    using Shape = OnnxModelInfo::Shape;

    // Throws std::runtime_error when the file cannot be read or parsed.
    explicit InferenceNetwork(std::string modelPath);

    const std::string &modelPath() const { return m_modelPath; }
    // Input name to shape (batch, channels, height, width), ordered by name.
    const std::map<std::string, Shape> &getInputShapes() const { return m_inputs; }
    void reshape(const std::map<std::string, Shape> &shapes) { m_inputs = shapes; }
    const std::vector<std::pair<std::string, Shape>> &getOutputsInfo() const { return m_outputs; }

private:
    std::string m_modelPath;
    std::map<std::string, Shape> m_inputs;
    std::vector<std::pair<std::string, Shape>> m_outputs;
};

}  // namespace mattex
