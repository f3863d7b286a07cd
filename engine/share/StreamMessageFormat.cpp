/*
 * Turns stream messages into wire text and back, with two codecs that carry binary payloads inside
 * JSON strings. Inbound, the text overload of ReadStreamMessage parses and passes the value to the
 * other overload, which checks the required keys, picks up the optional ones and decodes the
 * payload according to its format. Decoders and readers assign the caller's object only once the
 * result is complete, so a failed call leaves it as it was. The reverse tables and writer settings
 * are built on first use and only read afterwards.
 */
#include "share/StreamMessageFormat.h"

#include <json/reader.h>
#include <json/writer.h>

#include <array>
#include <memory>

namespace tandrel::share {

namespace {

constexpr char kBase64UrlAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kBase85Alphabet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~";

// Reverse tables: -1 marks a character outside the alphabet.
template <size_t N>
std::array<int8_t, 256> reverseTable(const char (&alphabet)[N])
{
    std::array<int8_t, 256> table;
    table.fill(-1);
    // N counts the literal's terminating zero, so the loop stops one short; otherwise a zero byte
    // would pass as a digit. The cast to uint8_t keeps the index from going negative where char is
    // signed.
    for (size_t i = 0; i + 1 < N; ++i)
        table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

const Json::StreamWriterBuilder& compactWriter()
{
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return b;
    }();
    return builder;
}

} // namespace

std::string EncodeBase64Url(const uint8_t* data, size_t length)
{
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kBase64UrlAlphabet[(n >> 18) & 63];
        out += kBase64UrlAlphabet[(n >> 12) & 63];
        out += kBase64UrlAlphabet[(n >> 6) & 63];
        out += kBase64UrlAlphabet[n & 63];
    }
    // The tail is filled up with zero bits and only digits that hold data are written: the single
    // byte 0x4D gives digits 19 and 16, "TQ".
    size_t rest = length - i;
    if (rest == 1) {
        uint32_t n = uint32_t(data[i]) << 16;
        out += kBase64UrlAlphabet[(n >> 18) & 63];
        out += kBase64UrlAlphabet[(n >> 12) & 63];
    } else if (rest == 2) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kBase64UrlAlphabet[(n >> 18) & 63];
        out += kBase64UrlAlphabet[(n >> 12) & 63];
        out += kBase64UrlAlphabet[(n >> 6) & 63];
    }
    return out;
}

bool DecodeBase64Url(const std::string& text, std::string& bytes)
{
    static const auto table = reverseTable(kBase64UrlAlphabet);
    size_t length = text.size();
    while (length > 0 && text[length - 1] == '=')
        --length;
    // A lone last character carries 6 bits, too few for a byte.
    if (length % 4 == 1)
        return false;
    std::string out;
    out.reserve(length / 4 * 3 + 2);
    uint32_t accumulator = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i) {
        int8_t v = table[static_cast<uint8_t>(text[i])];
        if (v < 0)
            return false;
        // A byte is taken as soon as 8 bits wait. For "TQ" the accumulator is 19 * 64 + 16 = 1232
        // after 12 bits; shifted right by 4 it gives 77 (0x4D), and the 4 filler bits are left
        // over. Bits pushed out at the top have already been used.
        accumulator = (accumulator << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((accumulator >> bits) & 0xff);
        }
    }
    bytes = std::move(out);
    return true;
}

std::string EncodeBase85(const uint8_t* data, size_t length)
{
    std::string out;
    out.reserve((length + 3) / 4 * 5);
    for (size_t i = 0; i < length; i += 4) {
        size_t k = length - i < 4 ? length - i : 4;
        uint32_t n = 0;
        // Missing bytes of a short group count as zero, so the data sits at the top of n.
        for (size_t j = 0; j < 4; ++j)
            n = (n << 8) | (j < k ? data[i + j] : 0);
        char group[5];
        // The remainder yields the lowest digit first, so the group is filled from its end.
        for (int d = 4; d >= 0; --d) {
            group[d] = kBase85Alphabet[n % 85];
            n /= 85;
        }
        // A short final group keeps k + 1 of its 5 digits.
        out.append(group, k + 1);
    }
    return out;
}

bool DecodeBase85(const std::string& text, std::string& bytes)
{
    static const auto table = reverseTable(kBase85Alphabet);
    std::string out;
    out.reserve(text.size() / 5 * 4 + 3);
    for (size_t i = 0; i < text.size(); i += 5) {
        size_t digits = text.size() - i < 5 ? text.size() - i : 5;
        // A group of k bytes is written as k + 1 characters, so one character alone holds no byte.
        if (digits == 1)
            return false;
        // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold; the wider type lets the
        // range check below see this.
        uint64_t n = 0;
        for (size_t j = 0; j < 5; ++j) {
            // The dropped digits of a short group are restored as the highest
            // digit, which rounds the truncated value back up to its bytes.
            int v = 84;
            if (j < digits) {
                v = table[static_cast<uint8_t>(text[i + j])];
                if (v < 0)
                    return false;
            }
            n = n * 85 + uint64_t(v);
        }
        if (n > 0xffffffffULL)
            return false;
        // For "VPaz" the encoder had n = 0x61626300 and dropped the last digit, 39. With 84 in its
        // place n is 0x6162632D, whose top three bytes are still "abc".
        for (size_t j = 0; j < digits - 1; ++j)
            out += static_cast<char>((n >> (24 - 8 * j)) & 0xff);
    }
    bytes = std::move(out);
    return true;
}

std::string StreamMessageText(const Json::Value& message)
{
    std::string text = Json::writeString(compactWriter(), message);
    // A line feed inside a string value is written as an escape, so this raw one can mark the end
    // of the message.
    text += '\n';
    return text;
}

namespace {

// This reader and the three below leave the field alone when the key is missing (it reads as null)
// or the value has the wrong type or range: 3000000000 fails here but passes readUInt.
bool readInt(const Json::Value& object, const char* key, int32_t& field)
{
    const Json::Value& v = object[key];
    if (!v.isInt())
        return false;
    field = v.asInt();
    return true;
}

bool readInt64(const Json::Value& object, const char* key, int64_t& field)
{
    const Json::Value& v = object[key];
    if (!v.isInt64())
        return false;
    field = v.asInt64();
    return true;
}

bool readUInt(const Json::Value& object, const char* key, uint32_t& field)
{
    const Json::Value& v = object[key];
    if (!v.isUInt())
        return false;
    field = v.asUInt();
    return true;
}

bool readString(const Json::Value& object, const char* key, std::string& field)
{
    const Json::Value& v = object[key];
    if (!v.isString())
        return false;
    field = v.asString();
    return true;
}

} // namespace

bool ReadStreamMessage(const Json::Value& m, StreamMessage& out)
{
    namespace K = StreamKey;
    // Must come before the key lookups, which are only valid on an object.
    if (!m.isObject())
        return false;
    StreamMessage r;
    if (!readInt(m, K::kSequence, r.sequence) || !readInt(m, K::kPayloadType, r.payloadType)
        || !readString(m, K::kFormat, r.format))
        return false;
    // Results are ignored from here on: an absent or mistyped optional key keeps its default.
    readInt(m, K::kMediaShareId, r.mediaShareId);
    readInt(m, K::kParticipantId, r.participantId);
    readInt64(m, K::kSendTime, r.sendTime);
    readInt64(m, K::kPacketTime, r.packetTime);
    readString(m, K::kEncoding, r.encoding);
    readString(m, K::kCodec, r.codec);
    // A plain & runs both reads, so one key is still stored when the other is missing; && could
    // skip the second.
    r.hasPieces = readUInt(m, K::kPieceIndex, r.pieceIndex) & readUInt(m, K::kPieceCount, r.pieceCount);
    r.hasMcu = readString(m, K::kMcu, r.mcu);
    readUInt(m, K::kPayloadSize, r.payloadSize);
    readUInt(m, K::kFrameNumber, r.frameNumber);
    readInt(m, K::kScreenWidth, r.screenWidth);
    readInt(m, K::kScreenHeight, r.screenHeight);
    readInt(m, K::kImageWidth, r.imageWidth);
    readInt(m, K::kImageHeight, r.imageHeight);
    readInt(m, K::kSampleRate, r.sampleRate);
    readInt(m, K::kChannels, r.channels);

    const Json::Value& payload = m[K::kPayload];
    if (r.format == kFormatWebm) {
        if (payload.isString()) {
            // Any encoding other than "BASE85", an absent one included, is read as base64.
            bool ok = r.encoding == kEncodingBase85 ? DecodeBase85(payload.asString(), r.payload)
                                                    : DecodeBase64Url(payload.asString(), r.payload);
            if (!ok)
                return false;
            r.hasPayload = true;
        } else if (!payload.isNull()) {
            // A missing or null payload is accepted with hasPayload false; a number, object or
            // other non-string is refused.
            return false;
        }
    } else if (r.format == kFormatJson) {
        if (payload.isObject() || payload.isArray()) {
            // The payload is written out again from the parsed value, so its spacing may differ
            // from the received text.
            r.payload = Json::writeString(compactWriter(), payload);
            r.hasPayload = true;
        }
    } else if (payload.isString()) {
        r.payload = payload.asString();
        r.hasPayload = true;
    }
    out = std::move(r);
    return true;
}

bool ReadStreamMessage(const std::string& text, StreamMessage& out)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // The final line feed of a wire message is white space to the parser and needs no trimming.
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        return false;
    return ReadStreamMessage(value, out);
}

} // namespace tandrel::share
