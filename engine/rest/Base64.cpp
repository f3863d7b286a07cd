/*
 * Encodes bytes in one pass and decodes text that may come in pieces. Between calls of Add the
 * decoder keeps up to three sextets in m_group and m_count, and Finish must follow the last Add to
 * turn them into bytes. Once stopped, a decoder ignores further text, and Finish doesn't lift
 * that.
 */
#include "rest/Base64.h"

#include <array>

namespace tandrel::rest {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each character to its six-bit value, or to -1 outside the alphabet, which includes "=".
const std::array<int8_t, 256>& sextets()
{
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t;
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
        return t;
    }();
    return table;
}

} // namespace

std::string EncodeBase64(const unsigned char* bytes, size_t length)
{
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < length; i += 3) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes remain and are padded with zero bits: "M" becomes "TQ==" and "Ma" becomes
    // "TWE=".
    if (i < length) {
        const bool two = i + 1 < length;
        const uint32_t v = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

void Base64Decoder::Add(const char* text, size_t length, std::string& out)
{
    const auto& table = sextets();
    size_t k = 0;
    auto one = [&](unsigned char c) {
        const int v = table[c];
        if (v < 0) {
            m_stopped = true;
            return;
        }
        m_group = (m_group << 6) | static_cast<uint32_t>(v);
        if (++m_count == 4) {
            const char bytes[3] = {static_cast<char>(m_group >> 16), static_cast<char>(m_group >> 8),
                                   static_cast<char>(m_group)};
            out.append(bytes, 3);
            m_group = 0;
            m_count = 0;
        }
    };
    // Closes the group an earlier call left open, so the bulk loop starts on a group boundary:
    // "TW" and then "Fu" give "Man".
    while (k < length && m_count != 0 && !m_stopped)
        one(static_cast<unsigned char>(text[k++]));
    if (m_stopped)
        return;
    // Whole groups at once: the bulk of a long text.
    const size_t groups = (length - k) / 4;
    const size_t old = out.size();
    // Sized for all the groups up front so the loop can write through a pointer; cut back below to
    // what was decoded.
    out.resize(old + groups * 3);
    char* at = &out[0] + old;
    size_t done = 0;
    for (; done < groups; ++done, k += 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(text + k);
        const int a = table[p[0]], b = table[p[1]], c = table[p[2]], d = table[p[3]];
        // A single -1 makes the combined value negative, so one test covers four characters.
        if ((a | b | c | d) < 0)
            break;
        const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        at[0] = static_cast<char>(v >> 16);
        at[1] = static_cast<char>(v >> 8);
        at[2] = static_cast<char>(v);
        at += 3;
    }
    out.resize(old + done * 3);
    // Takes the last characters, or the group that broke the loop, one by one, so that valid
    // sextets before a "=" still count.
    while (k < length && !m_stopped)
        one(static_cast<unsigned char>(text[k++]));
}

void Base64Decoder::Finish(std::string& out)
{
    // Two sextets are 12 bits, one byte and 4 spare bits; three are 18 bits, two bytes and 2
    // spare. A lone sextet holds no whole byte and is dropped.
    if (m_count == 2) {
        out += static_cast<char>(m_group >> 4);
    } else if (m_count == 3) {
        out += static_cast<char>(m_group >> 10);
        out += static_cast<char>(m_group >> 2);
    }
    m_group = 0;
    m_count = 0;
}

std::string DecodeBase64(const std::string& text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    Base64Decoder decoder;
    decoder.Add(text.data(), text.size(), out);
    decoder.Finish(out);
    return out;
}

} // namespace tandrel::rest
