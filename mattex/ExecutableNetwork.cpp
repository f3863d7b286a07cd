/*
 * Loads an ONNX model into an OpenCV dnn network, fixes the sizes of its inputs and hands out
 * requests that run it. The shapes and output names gathered in the constructor go to the
 * requests, which use them to fit images and to name results.
 */
#include "ExecutableNetwork.h"

#include "InferRequest.h"
#include "InferenceNetwork.h"

#include <stdexcept>

namespace mattex {

ExecutableNetwork::ExecutableNetwork(const InferenceNetwork &network, const std::string &device)
    : m_net(std::make_shared<cv::dnn::Net>(cv::dnn::readNetFromONNX(network.modelPath())))
{
    m_net->setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    m_net->setPreferableTarget(device == "GPU" ? cv::dnn::DNN_TARGET_OPENCL : cv::dnn::DNN_TARGET_CPU);
    for (const auto &input : network.getInputShapes()) {
        if (input.second.size() != 4)
            throw std::runtime_error("Unexpected input shape of '" + input.first + "'");
        std::vector<int> shape;
        for (int64_t d : input.second) {
            // A size that is still -1, because the file left it open, is refused here; the upper
            // limit of 65536 keeps the cast to int lossless.
            if (d <= 0 || d > 1 << 16)
                throw std::runtime_error("Input '" + input.first + "' has no fixed size");
            shape.push_back(static_cast<int>(d));
        }
        m_net->setInputShape(input.first, shape);
        m_inputShapes.emplace(input.first, shape);
    }
    // The order matters: InferRequest::infer matches results to these names by position.
    for (const auto &output : network.getOutputsInfo())
        m_outputNames.push_back(output.first);
}

std::shared_ptr<InferRequest> ExecutableNetwork::createInferRequest() const
{
    return std::make_shared<InferRequest>(m_net, m_inputShapes, m_outputNames);
}

}  // namespace mattex
