/*
 * Takes a model's declared inputs and outputs from its file on construction, before any device is
 * involved.
 */
#include "InferenceNetwork.h"

namespace mattex {

InferenceNetwork::InferenceNetwork(std::string modelPath) : m_modelPath(std::move(modelPath))
{
    OnnxModelInfo info = OnnxModelInfo::read(m_modelPath);
    m_inputs = std::move(info.inputs);
    m_outputs = std::move(info.outputs);
}

}  // namespace mattex
