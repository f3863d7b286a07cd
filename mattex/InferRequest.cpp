/*
 * Feeds images to a shared dnn network and keeps its results by name. The calls go in the order
 * setBlob, infer, getBlob: the first stores a converted blob, the second gives the stored blobs to
 * the network and replaces the earlier outputs, the third looks one up.
 */
#include "InferRequest.h"

#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace mattex {

InferRequest::InferRequest(std::shared_ptr<cv::dnn::Net> net, std::map<std::string, std::vector<int>> inputShapes,
                           std::vector<std::string> outputNames)
    : m_net(std::move(net)), m_inputShapes(std::move(inputShapes)), m_outputNames(std::move(outputNames))
{
}

void InferRequest::setBlob(const std::string &inputName, const cv::Mat &image)
{
    const auto shape = m_inputShapes.find(inputName);
    if (shape == m_inputShapes.end())
        throw std::runtime_error("Failed to find input with name: '" + inputName + "'");
    // One byte per channel and no gap between rows: a BGR image 256 wide needs a step of 768
    // bytes, so a region cut from a wider image fails.
    const bool dense = image.dims == 2 && image.elemSize() == static_cast<size_t>(image.channels()) &&
                       image.step[0] == static_cast<size_t>(image.cols) * image.channels();
    if (!dense || image.type() != CV_8UC3)
        throw std::runtime_error("Doesn't support conversion from not dense cv::Mat");
    // ExecutableNetwork lets only shapes of four dimensions through, so indexes 2 and 3 exist.
    const int height = shape->second[2];
    const int width = shape->second[3];
    cv::Mat fitted = image;
    if (image.rows != height || image.cols != width)
        cv::resize(image, fitted, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    m_inputs[inputName] = cv::dnn::blobFromImage(fitted);
}

void InferRequest::infer()
{
    for (const auto &input : m_inputs)
        m_net->setInput(input.second, input.first);
    std::vector<cv::Mat> results;
    m_net->forward(results, m_outputNames);
    // Cleared only after forward has returned: if it throws, the outputs of the run before stay.
    m_outputs.clear();
    for (size_t i = 0; i < results.size() && i < m_outputNames.size(); ++i)
        m_outputs[m_outputNames[i]] = results[i].isContinuous() ? results[i] : results[i].clone();
}

// The reference points into m_outputs and holds only until the next infer clears that map.
const cv::Mat &InferRequest::getBlob(const std::string &outputName) const
{
    const auto it = m_outputs.find(outputName);
    if (it == m_outputs.end())
        throw std::runtime_error("Failed to find output with name: '" + outputName + "'");
    return it->second;
}

}  // namespace mattex
