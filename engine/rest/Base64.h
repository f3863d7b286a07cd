#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandrel::rest {

// Standard Base64 (RFC 4648 alphabet, "=" padding). Pure functions, any thread.
std::string EncodeBase64(const unsigned char* bytes, size_t length);

// Decoding that stops at "=" or at the first character outside the alphabet;
// a final partial group yields its complete bytes. Incremental, so a text
// that arrives in pieces is decoded as it comes.
class Base64Decoder {
public:
    // Appends the bytes of `text` to `out`.
    void Add(const char* text, size_t length, std::string& out);
    // The bytes of a final partial group.
    void Finish(std::string& out);
    bool Stopped() const { return m_stopped; }

private:
    uint32_t m_group = 0;
    int m_count = 0;
    bool m_stopped = false;
};

std::string DecodeBase64(const std::string& text);

} // namespace tandrel::rest
