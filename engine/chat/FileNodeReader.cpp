#include "chat/FileNodeReader.h"

#include <cctype>
#include <cstring>

#include <unistd.h>

namespace tandrel::chat {
namespace {

// Decoded bytes go to the output in pieces of this size.
constexpr size_t kWriteThrough = 256 * 1024;

bool isScalarChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.'; }

} // namespace

void FileNodeReader::reset()
{
    FILE* out = m_out;
    *this = FileNodeReader();
    m_out = out;
    if (out) {
        fflush(out);
        if (ftruncate(fileno(out), 0) != 0)
            m_writeFailed = true;
        rewind(out);
    }
}

void FileNodeReader::writeThrough(bool all)
{
    if (!m_streamPart || !m_part)
        return;
    const size_t pending = m_part->size() - m_partWritten;
    if (pending == 0 || (!all && pending < kWriteThrough))
        return;
    if (fwrite(m_part->data() + m_partWritten, 1, pending, m_out) != pending)
        m_writeFailed = true;
    m_partWritten = m_part->size();
}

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
    if (m_stack.empty()) {
        m_done = true;
        m_expect = Expect::Value;
        return;
    }
    m_expect = Expect::CommaOrEnd;
}

void FileNodeReader::stringChar(char c)
{
    if (m_part) {
        m_decoder.Add(&c, 1, *m_part);
        return;
    }
    // Keys and short values are kept; a long text that is not a part is only checked.
    if (m_text.size() < 4096)
        m_text += c;
}

void FileNodeReader::endString()
{
    if (m_part) {
        m_decoder.Finish(*m_part);
        writeThrough(true);
        m_part = nullptr;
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
    m_decoder.Add(text, length, *m_part);
    writeThrough(false);
}

bool FileNodeReader::feed(const char* data, size_t length)
{
    for (size_t i = 0; i < length && m_ok; ++i) {
        const char c = data[i];
        if (m_inString) {
            if (m_unicodeDigits > 0) {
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
            } else if (m_part && !m_decoder.Stopped()) {
                // The bulk of a part: decode a run of plain characters at once.
                size_t end = i;
                while (end < length && data[end] != '"' && data[end] != '\\' &&
                       static_cast<unsigned char>(data[end]) >= 0x20)
                    ++end;
                decodeRun(data + i, end - i);
                i = end - 1;
            } else {
                stringChar(c);
            }
            continue;
        }
        if (m_inScalar) {
            if (isScalarChar(c))
                continue;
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
                    m_streamPart = m_out && !m_outOfOrder && (m_lastKey.empty() || key > m_lastKey);
                    if (m_out && !m_streamPart)
                        m_outOfOrder = true;
                    m_lastKey = key;
                    m_part = &m_parts[key];
                    m_part->clear();
                    m_partWritten = 0;
                    m_decoder = rest::Base64Decoder();
                }
            } else if (isScalarChar(c)) {
                m_inScalar = true;
            } else {
                m_ok = false;
            }
            break;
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
