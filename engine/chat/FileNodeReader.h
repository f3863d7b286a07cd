#pragma once

#include "rest/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tandrel::chat {

// Reads a shared file's node ({"File": {...}}) as its bytes arrive: a small
// incremental JSON tokenizer that decodes the Base64 text of every data part
// ("File" / <database key> / "Base64FileData<N>") on the fly, so a download
// needs neither the whole reply text nor a second pass over it. The JSON
// structure (nesting, strings, escapes) is checked throughout; other values
// are skipped; the file name is kept.
// Parts are put together in ascending order of their database keys (the
// order in which they were written).
class FileNodeReader {
public:
    // False once the input is not well-formed JSON; the rest is ignored.
    bool feed(const char* data, size_t length);
    // True when exactly one complete JSON value was read.
    bool complete() const { return m_ok && m_done; }
    bool hasFile() const { return m_sawFile; }
    const std::string& fileName() const { return m_fileName; }
    // The decoded parts, in key order.
    const std::map<std::string, std::string>& parts() const { return m_parts; }

    // Writes the parts through to `out` while they arrive (so the file is on
    // its way to the disk with the transfer). Parts that come out of key
    // order make `outOfOrder` true: the caller then rewrites `out` from parts().
    void setOutput(FILE* out) { m_out = out; }
    bool outOfOrder() const { return m_outOfOrder; }
    bool writeFailed() const { return m_writeFailed; }
    // Back to the start (a repeated request), the output emptied.
    void reset();

private:
    enum class Expect { Value, KeyOrEnd, Key, Colon, CommaOrEnd };
    struct Frame {
        bool object;
        std::string key;
    };
    void startValue();
    void endValue();
    void stringChar(char c);
    void decodeRun(const char* text, size_t length);
    void endString();
    bool dataPart() const;

    bool m_ok = true;
    bool m_done = false;
    bool m_sawFile = false;
    Expect m_expect = Expect::Value;
    std::vector<Frame> m_stack;
    // Inside a string: escape state and where its characters go.
    bool m_inString = false, m_escape = false, m_stringIsKey = false;
    int m_unicodeDigits = 0;
    std::string m_text; // key or short value text
    // A literal or number being skipped.
    bool m_inScalar = false;
    // The data part being decoded.
    std::string* m_part = nullptr;
    rest::Base64Decoder m_decoder; // decoding stops at "=" or at a character outside the alphabet
    std::string m_fileName;
    std::map<std::string, std::string> m_parts;
    void writeThrough(bool all);
    FILE* m_out = nullptr;
    bool m_streamPart = false;
    size_t m_partWritten = 0;
    std::string m_lastKey;
    bool m_outOfOrder = false;
    bool m_writeFailed = false;
};

} // namespace tandrel::chat
