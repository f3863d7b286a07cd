/*
 * Decodes a shared file out of its JSON node while the text is still arriving, in blocks cut at
 * any position. `feed` is a state machine over single characters, with a stack of open containers
 * that tells it where in the node it stands; text inside a data part bypasses it in long runs to
 * the Base64 decoder. Decoded bytes collect in m_chunk and are flushed to the output, and each
 * part's offset and length are recorded. Once all input is fed, those spans let `WriteOrdered`
 * rebuild the file if the parts came out of order.
 */
#include "chat/FileNodeReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <unistd.h>

namespace tandrel::chat {
namespace {

// Decoded bytes go to the output in pieces of this size.
constexpr size_t kWriteThrough = 256 * 1024;
// A part's text goes to the decoder in slices of this size; the slice in
// which decoding stops is then checked byte by byte.
constexpr size_t kDecodeSlice = 4096;

// Covers the characters of numbers and of true, false and null. Such values are skipped by these
// characters alone; their spelling is not checked.
bool isScalarChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.'; }

} // namespace

void FileNodeReader::reset()
{
    FILE* out = m_out;
    *this = FileNodeReader(out);
    // Buffered bytes must reach the file before it is cut, or they would be written after the
    // truncation. The rewind then moves the position back to 0, so new output does not start
    // behind a gap. A failure is noted after the assignment above, which would have cleared it.
    fflush(out);
    if (ftruncate(fileno(out), 0) != 0)
        m_writeFailed = true;
    rewind(out);
}

// Writes m_chunk once it reaches the size limit, or whatever it holds if `all` is set. The bytes
// are credited to the current span here, so a span's length is final only after the last flush of
// its part.
void FileNodeReader::flush(bool all)
{
    if (m_chunk.empty() || (!all && m_chunk.size() < kWriteThrough))
        return;
    if (fwrite(m_chunk.data(), 1, m_chunk.size(), m_out) != m_chunk.size())
        m_writeFailed = true;
    m_written += static_cast<int64_t>(m_chunk.size());
    if (m_currentSpan)
        m_currentSpan->length += static_cast<int64_t>(m_chunk.size());
    m_chunk.clear();
}

// The map iterates in ascending key order, which is the file's order. Seeking before each part is
// also what permits reading from a stream that was last written to. If a key came twice, its span
// is that of the later copy.
bool FileNodeReader::WriteOrdered(FILE* target)
{
    if (fflush(m_out) != 0)
        return false;
    std::string buffer(kWriteThrough, '\0');
    for (const auto& [key, span] : m_parts) {
        if (fseeko(m_out, span.offset, SEEK_SET) != 0)
            return false;
        for (int64_t left = span.length; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
            if (fread(&buffer[0], 1, n, m_out) != n || fwrite(buffer.data(), 1, n, target) != n)
                return false;
            left -= static_cast<int64_t>(n);
        }
    }
    return true;
}

// The prefix has 14 characters and at least one more must follow: "Base64FileData1" is a part,
// "Base64FileData" alone is not.
bool FileNodeReader::dataPart() const
{
    return m_stack.size() == 3 && m_stack[0].object && m_stack[0].key == "File" && m_stack[1].object &&
           m_stack[2].object && m_stack[2].key.size() > 14 && m_stack[2].key.compare(0, 14, "Base64FileData") == 0;
}

void FileNodeReader::startValue()
{
    if (m_done)
        m_ok = false;
}

void FileNodeReader::endValue()
{
    // After the outermost value the state goes back to expecting a value, so any further text
    // except white space reaches startValue, which rejects it.
    if (m_stack.empty()) {
        m_done = true;
        m_expect = Expect::Value;
        return;
    }
    m_expect = Expect::CommaOrEnd;
}

void FileNodeReader::stringChar(char c)
{
    if (m_inPart) {
        m_decoder.Add(&c, 1, m_chunk);
        return;
    }
    // Keys and short values are kept; a long text that is not a part is only checked.
    if (m_text.size() < 4096)
        m_text += c;
}

void FileNodeReader::endString()
{
    if (m_inPart) {
        // The decoder's remaining bytes are flushed while m_currentSpan is still set, so they
        // count towards this part. It also leaves m_chunk empty, which the offset of the next part
        // depends on.
        m_decoder.Finish(m_chunk);
        flush(true);
        m_inPart = false;
        m_currentSpan = nullptr;
        endValue();
        return;
    }
    if (m_stringIsKey) {
        m_stack.back().key = m_text;
        m_expect = Expect::Colon;
        return;
    }
    if (m_stack.size() == 2 && m_stack[0].key == "File" && m_stack[1].key == "FileName")
        m_fileName = m_text;
    endValue();
}

void FileNodeReader::decodeRun(const char* text, size_t length)
{
    m_decoder.Add(text, length, m_chunk);
    flush(false);
}

// All parsing state is kept in members, so a block may end inside an escape, a key or a number.
// Once m_ok is false it stays so until reset, and later calls read nothing.
bool FileNodeReader::feed(const char* data, size_t length)
{
    size_t quoteAt = 0;
    bool haveQuote = false;
    for (size_t i = 0; i < length && m_ok; ++i) {
        const char c = data[i];
        if (m_inString) {
            if (m_unicodeDigits > 0) {
                // An escape of four hex digits is checked but not decoded: each one is replaced by
                // a single question mark.
                if (!std::isxdigit(static_cast<unsigned char>(c)))
                    m_ok = false;
                else if (--m_unicodeDigits == 0)
                    stringChar('?');
                continue;
            }
            if (m_escape) {
                m_escape = false;
                static const char plain[] = "\"\\/bfnrt";
                static const char value[] = "\"\\/\b\f\n\r\t";
                if (c == 'u') {
                    m_unicodeDigits = 4;
                } else if (const char* at = std::strchr(plain, c); at && c) {
                    stringChar(value[at - plain]);
                } else {
                    m_ok = false;
                }
                continue;
            }
            if (c == '\\') {
                m_escape = true;
            } else if (c == '"') {
                m_inString = false;
                endString();
            } else if (static_cast<unsigned char>(c) < 0x20) {
                m_ok = false;
            } else if (m_inPart && !m_decoder.Stopped()) {
                // The bulk of a part: runs up to the next quote or escape go
                // to the decoder whole (found by memchr, not byte by byte).
                if (!haveQuote || quoteAt < i) {
                    // The next quote is looked up once and reused until it is passed. A block of
                    // 16384 characters without a quote needs one such search for its four slices,
                    // not a new scan of the remainder for each.
                    const void* q = std::memchr(data + i, '"', length - i);
                    quoteAt = q ? static_cast<size_t>(static_cast<const char*>(q) - data) : length;
                    haveQuote = true;
                }
                const size_t limit = std::min(quoteAt, i + kDecodeSlice);
                const void* e = std::memchr(data + i, '\\', limit - i);
                const size_t end = e ? static_cast<size_t>(static_cast<const char*>(e) - data) : limit;
                decodeRun(data + i, end - i);
                // A stop ("=" padding, or a character outside the alphabet such
                // as a control character): this slice is checked again byte by
                // byte, and the stopped decoder takes nothing more.
                if (!m_decoder.Stopped())
                    i = end;
                // Offsets the loop's increment, so the next turn looks at the quote, backslash or
                // slice start at `end`, or at this same character if decoding stopped. At i = 0
                // the unsigned value wraps round and the increment brings it back to 0.
                --i;
            } else {
                stringChar(c);
            }
            continue;
        }
        if (m_inScalar) {
            if (isScalarChar(c))
                continue;
            // The character that ends a number or literal is not consumed; it goes on to the
            // switch below as punctuation.
            m_inScalar = false;
            endValue();
        }
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        switch (m_expect) {
        case Expect::Value:
            startValue();
            if (c == '{') {
                m_stack.push_back({true, {}});
                m_expect = Expect::KeyOrEnd;
                if (m_stack.size() == 2 && m_stack[0].key == "File")
                    m_sawFile = true;
            } else if (c == '[') {
                m_stack.push_back({false, {}});
                m_expect = Expect::Value;
            } else if (c == ']' && !m_stack.empty() && !m_stack.back().object) {
                m_stack.pop_back(); // an empty array
                endValue();
            } else if (c == '"') {
                m_inString = true;
                m_stringIsKey = false;
                m_text.clear();
                if (dataPart()) {
                    const std::string& key = m_stack[1].key;
                    // Comparing with the previous key is enough: for keys a, c, b the third is
                    // flagged because b is below c. Equality flags a repeated key.
                    if (!m_lastKey.empty() && key <= m_lastKey)
                        m_outOfOrder = true;
                    m_lastKey = key;
                    // References into a std::map stay valid when other keys are inserted, so the
                    // pointer can be kept while the part is decoded.
                    m_currentSpan = &m_parts[key];
                    *m_currentSpan = Span{m_written, 0};
                    m_inPart = true;
                    // Each part is Base64 text of its own, so padding that stopped the decoder in
                    // one part must not affect the next.
                    m_decoder = rest::Base64Decoder();
                }
            } else if (isScalarChar(c)) {
                m_inScalar = true;
            } else {
                m_ok = false;
            }
            break;
        // A closing brace is accepted only directly after the opening one. After a comma the state
        // is Key, so {"a":1,} is rejected.
        case Expect::KeyOrEnd:
        case Expect::Key:
            if (c == '"') {
                m_inString = true;
                m_stringIsKey = true;
                m_text.clear();
            } else if (c == '}' && m_expect == Expect::KeyOrEnd) {
                m_stack.pop_back();
                endValue();
            } else {
                m_ok = false;
            }
            break;
        case Expect::Colon:
            if (c == ':')
                m_expect = Expect::Value;
            else
                m_ok = false;
            break;
        case Expect::CommaOrEnd:
            if (c == ',') {
                // The stack cannot be empty here, since endValue chooses this state only while a
                // container is open.
                m_expect = m_stack.back().object ? Expect::Key : Expect::Value;
            } else if (c == (m_stack.back().object ? '}' : ']')) {
                m_stack.pop_back();
                endValue();
            } else {
                m_ok = false;
            }
            break;
        }
    }
    return m_ok;
}

} // namespace tandrel::chat
