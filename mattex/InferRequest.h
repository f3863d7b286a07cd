#pragma once

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mattex {

// One synchronous inference over a compiled network. Not thread-safe: one
// frame at a time; requests of one ExecutableNetwork share its network.
class InferRequest {
public:
    InferRequest(std::shared_ptr<cv::dnn::Net> net, std::map<std::string, std::vector<int>> inputShapes,
                 std::vector<std::string> outputNames);

    // image: 8-bit BGR, dense. Resized bilinearly to the network input when its
    // size differs. Throws std::runtime_error for a name the network lacks or a
    // non-dense image; the image is converted at once, so it may go after this.
    void setBlob(const std::string &inputName, const cv::Mat &image);
    // Runs the network on the inputs set; OpenCV's errors pass out as cv::Exception.
    void infer();
    // The output of the last infer as a dense FP32 blob; throws
    // std::runtime_error for a name the network lacks or before the first infer.
    const cv::Mat &getBlob(const std::string &outputName) const;

private:
    std::shared_ptr<cv::dnn::Net> m_net;
    std::map<std::string, std::vector<int>> m_inputShapes;
    std::vector<std::string> m_outputNames;
    std::map<std::string, cv::Mat> m_inputs;
    std::map<std::string, cv::Mat> m_outputs;
};

}  // namespace mattex
