#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mattex {

class ExecutableNetwork;
class InferenceNetwork;

// The inference engine's entry point, over OpenCV's dnn module: which devices
// there are, reading a model and compiling it for a device.
class InferenceCore {
public:
    // "CPU" always; "GPU" when OpenCL offers a GPU device.
    std::vector<std::string> getAvailableDevices() const;
    std::shared_ptr<InferenceNetwork> readNetwork(const std::string &modelPath) const;
    std::shared_ptr<ExecutableNetwork> loadNetwork(const InferenceNetwork &network, const std::string &device) const;
};

// The device a remover runs on: "GPU" when a device is named exactly that
// (unless cpuOnly), else "CPU". Throws std::runtime_error("HARDWARE NOT
// SUPPORTED") for an empty list.
std::string chooseDevice(const std::vector<std::string> &devices, bool cpuOnly);

}  // namespace mattex
