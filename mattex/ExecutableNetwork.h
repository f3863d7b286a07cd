#pragma once

#include <opencv2/dnn.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mattex {

class InferRequest;
class InferenceNetwork;

// A network compiled for one device ("CPU", or "GPU" for OpenCL).
class ExecutableNetwork {
public:
    // Throws cv::Exception when OpenCV cannot read or set up the model.
    ExecutableNetwork(const InferenceNetwork &network, const std::string &device);

    // Requests share this network: use one of them at a time.
    std::shared_ptr<InferRequest> createInferRequest() const;

private:
    std::shared_ptr<cv::dnn::Net> m_net;
    std::map<std::string, std::vector<int>> m_inputShapes;
    std::vector<std::string> m_outputNames;
};

}  // namespace mattex
