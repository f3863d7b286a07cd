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
// ("File" / <database key> / "Base64FileData<N>") on the fly and writes the
// bytes to `out`, so a download holds neither the reply text nor the file in
// memory. The JSON structure (nesting, strings, escapes) is checked
// throughout; other values are skipped; the file name is kept.
// The file is the parts in ascending order of their database keys (the
// order in which they were written): parts that arrive in that order are the
// file as written; otherwise WriteOrdered puts them in order.
class FileNodeReader {
public:
    explicit FileNodeReader(FILE* out) : m_out(out) {}
    // False once the input is not well-formed JSON; the rest is ignored.
    bool feed(const char* data, size_t length);
    // True when exactly one complete JSON value was read.
    bool complete() const { return m_ok && m_done; }
    bool hasFile() const { return m_sawFile; }
    const std::string& fileName() const { return m_fileName; }
    size_t partCount() const { return m_parts.size(); }
    // Parts came out of key order (or one key twice): `out` holds them as they came.
    bool outOfOrder() const { return m_outOfOrder; }
    bool writeFailed() const { return m_writeFailed; }
    // Copies the parts from `out` into `target` in key order.
    bool WriteOrdered(FILE* target);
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
    // Whether a data part is being decoded.
    bool m_inPart = false;
    rest::Base64Decoder m_decoder; // decoding stops at "=" or at a character outside the alphabet
    struct Span {
        int64_t offset = 0, length = 0;
    };
    void flush(bool all);
    std::string m_fileName;
    std::map<std::string, Span> m_parts;
    FILE* m_out;
    std::string m_chunk; // decoded bytes not yet written
    Span* m_currentSpan = nullptr;
    int64_t m_written = 0;
    std::string m_lastKey;
    bool m_outOfOrder = false;
    bool m_writeFailed = false;
};

} // namespace tandrel::chat
