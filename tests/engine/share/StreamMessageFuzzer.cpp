// Feeds arbitrary text to the stream message reader and the two payload
// decoders, which read what other participants upload: nothing may crash,
// and whatever decodes must decode the same again once re-encoded.

#include "share/StreamMessageFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tandrel::share;
    const std::string text(reinterpret_cast<const char*>(data), size);
    StreamMessage message;
    ReadStreamMessage(text, message);

    std::string bytes;
    if (DecodeBase64Url(text, bytes)) {
        const std::string again = EncodeBase64Url(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::string twice;
        if (!DecodeBase64Url(again, twice) || twice != bytes)
            std::abort();
    }
    if (DecodeBase85(text, bytes)) {
        const std::string again = EncodeBase85(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::string twice;
        if (!DecodeBase85(again, twice) || twice != bytes)
            std::abort();
    }
    return 0;
}
