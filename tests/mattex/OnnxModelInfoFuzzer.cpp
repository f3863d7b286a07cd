// Feeds arbitrary bytes to the ONNX shape reader: it may refuse them with
// std::runtime_error, never crash or read outside them.
#include "OnnxModelInfo.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        mattex::OnnxModelInfo::parse(std::string(reinterpret_cast<const char *>(data), size));
    } catch (const std::runtime_error &) {
    }
    return 0;
}
