/*
 * Lists the devices OpenCV's dnn module can run on, picks one and builds the network objects. A
 * model goes through readNetwork, which takes its declared shapes, and then loadNetwork, which
 * sets it up for a device name such as chooseDevice returns.
 */
#include "InferenceCore.h"

#include "ExecutableNetwork.h"
#include "InferenceNetwork.h"

#include <opencv2/core/ocl.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <stdexcept>

namespace mattex {

std::vector<std::string> InferenceCore::getAvailableDevices() const
{
    std::vector<std::string> devices;
    // OpenCV may also list a half-precision OpenCL target; it matches neither branch, so it does
    // not add a second "GPU".
    for (cv::dnn::Target target : cv::dnn::getAvailableTargets(cv::dnn::DNN_BACKEND_OPENCV)) {
        if (target == cv::dnn::DNN_TARGET_CPU)
            devices.emplace_back("CPU");
        // OpenCL on a CPU is no faster than the CPU path, so only a real GPU counts.
        else if (target == cv::dnn::DNN_TARGET_OPENCL && cv::ocl::useOpenCL() &&
                 (cv::ocl::Device::getDefault().type() & cv::ocl::Device::TYPE_GPU))
            devices.emplace_back("GPU");
    }
    return devices;
}

std::shared_ptr<InferenceNetwork> InferenceCore::readNetwork(const std::string &modelPath) const
{
    return std::make_shared<InferenceNetwork>(modelPath);
}

std::shared_ptr<ExecutableNetwork> InferenceCore::loadNetwork(const InferenceNetwork &network,
                                                              const std::string &device) const
{
    return std::make_shared<ExecutableNetwork>(network, device);
}

// The empty check comes first, so cpuOnly cannot hide a machine without devices. Otherwise "CPU"
// is the fallback even when the list does not name it.
std::string chooseDevice(const std::vector<std::string> &devices, bool cpuOnly)
{
    if (devices.empty())
        throw std::runtime_error("HARDWARE NOT SUPPORTED");
    if (cpuOnly)
        return "CPU";
    return std::find(devices.begin(), devices.end(), "GPU") != devices.end() ? "GPU" : "CPU";
}

}  // namespace mattex
