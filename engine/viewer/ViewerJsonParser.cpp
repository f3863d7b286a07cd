/*
 * Reads one server reply at a time and turns its JSON into screen packets or cursor records.
 * jsonParser counts the bytes, parses the text and walks the tree; each plain member fills a field
 * of m_record, and the ScreenWidth member completes the record and triggers the callback. That
 * relies on the member order, in which the long names of the image, packet and payload fields sort
 * before ScreenWidth. m_record lives on between calls, so a field that a message leaves out keeps
 * its earlier value unless clearPacket has run.
 */
#include "viewer/ViewerJsonParser.h"

#include "share/ServerTime.h"
#include "share/StreamMessageFormat.h"
#include "viewer/ViewerLog.h"

#include <json/reader.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace tandrel::viewer {

using namespace tandrel::base;
namespace K = tandrel::share::StreamKey;
namespace CK = tandrel::share::CursorKey;

namespace {

// Matches a part of the name, not the whole, so in the chains below a name that contains another
// must be tested first.
bool nameHas(const std::string& name, const char* key) { return name.find(key) != std::string::npos; }
bool nameHasEither(const std::string& name, const char* longKey, const char* shortKey)
{
    return nameHas(name, longKey) || nameHas(name, shortKey);
}

// Whole numbers only (a fraction or a text is the wrong type), within range.
bool readInt32(const Json::Value& value, int32_t& out)
{
    // jsoncpp counts 3.0 as integral but not 3.5. On refusal out is left alone, so the field keeps
    // the value it had.
    if (!value.isIntegral() || !value.isInt())
        return false;
    out = value.asInt();
    return true;
}

bool readInt64(const Json::Value& value, int64_t& out)
{
    if (!value.isIntegral() || !value.isInt64())
        return false;
    out = value.asInt64();
    return true;
}

// Texts; the share's writer sends its ids as integers, which read as decimal text.
bool readText(const Json::Value& value, std::string& out)
{
    if (value.isString()) {
        out = value.asString();
        return true;
    }
    if (value.isIntegral()) {
        // Values above the signed 64-bit range are still integral to jsoncpp and need the unsigned
        // reading.
        out = value.isInt64() ? std::to_string(value.asInt64()) : std::to_string(value.asUInt64());
        return true;
    }
    return false;
}

bool acceptsEveryShare(const std::string& id) { return id.empty() || id == "0"; }

} // namespace

ViewerJsonParser::ViewerJsonParser(std::string mediaShareId)
    : m_mediaShareId(std::move(mediaShareId)), m_creationTime(share::CurrentTimeMillis())
{
}

Json::Value ViewerJsonParser::createTimestampJson()
{
    VIEWER_LOG(LOG_TRACE, "%d:%s", __LINE__, __func__);
    Json::Value value(Json::objectValue);
    // Firebase replaces this placeholder with its own clock when the value is written.
    value[".sv"] = "timestamp";
    return value;
}

bool ViewerJsonParser::jsonParser(const std::string& text, const std::string& serverType,
                                  const ReaderTargets& targets)
{
    m_targets = &targets;
    // Publishes on every way out, including the early returns, so bytes counted for an unusable
    // reply are still reported. m_targets points at the caller's argument and is therefore cleared
    // when the call ends.
    struct Done {
        ViewerJsonParser* self;
        ~Done()
        {
            self->m_targets->stream.publish(self->m_streamStats);
            self->m_targets->cursor.publish(self->m_cursorStats);
            self->m_targets = nullptr;
        }
    } done{this};

    if (text.empty()) {
        VIEWER_LOG(LOG_ERROR, " Memory is NULL. Check HTTP <Error> ");
        return false;
    }
    const int64_t now = share::CurrentTimeMillis();
    const int64_t length = int64_t(text.size());
    // Traffic is counted before parsing, so empty and malformed replies are included. Bits per
    // millisecond equal kilobits per second: 125000 bytes in 1000 ms are 1000000 / 1000 = 1000
    // kbps. The rate is an average since the parser was created, and it is skipped while no
    // millisecond has passed.
    if (targets.cursorMode) {
        if (targets.cursor.isSet()) {
            m_cursorStats.mouseNetTotalBytes += length;
            if (now - m_creationTime >= 1)
                m_cursorStats.mouseNetDownloadBitrateKbps =
                    double(m_cursorStats.mouseNetTotalBytes * 8 / (now - m_creationTime));
        }
    } else if (targets.stream.isSet()) {
        if (m_streamStats.screenNetTotalBytes == 0)
            m_streamStats.ScreenStartTimestamp = double(m_creationTime);
        m_streamStats.ScreenEndTimestamp = double(now);
        m_streamStats.screenNetTotalBytes += length;
        if (now > m_creationTime)
            m_streamStats.screenNetDownloadBitrateKbps =
                m_streamStats.screenNetTotalBytes * 8.0 / double(now - m_creationTime);
    }
    // Replies that carry no message give false, as do malformed ones. True means only that the
    // text was parsed, not that it held a packet.
    if (text == "null" || text == "[[],0,0]" || text == "[]")
        return false;

    Json::Value root;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
        VIEWER_LOG(LOG_ERROR, " Failed to parse JSON : \n %s", errors.c_str());
        return false;
    }

    // Replies from other server types are arrays. In [[{...}], "15"] the inner objects are walked
    // as messages and the text at index 1 is the time token; a number at index 0 is taken as a
    // time token as well.
    if (serverType != kFireBase) {
        if (!root.isArray())
            return true;
        for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
            const Json::Value& element = root[i];
            if (element.isObject()) {
                walkJsonTree(element);
            } else if (i == 0 && element.isIntegral() && element.isInt64()) {
                m_pubNubTimeToken = element.asInt64();
            } else if (i == 1 && element.isString()) {
                // The token arrives as text, which strtoll reads as decimal, giving 0 if it does
                // not start with a number. It is also stored in the record, for packets delivered
                // from then on.
                const std::string token = element.asString();
                const int64_t value = std::strtoll(token.c_str(), nullptr, 10);
                m_pubNubTimeToken = value;
                m_record.subscribeTimeToken = value;
            } else if (element.isArray()) {
                for (const Json::Value& message : element) {
                    if (message.isObject())
                        walkJsonTree(message);
                }
            }
        }
        return true;
    }
    if (root.isIntegral() && root.isInt64()) {
        m_fireBaseTime = root.asInt64();
        return true;
    }
    if (root.isObject())
        walkJsonTree(root);
    return true;
}

void ViewerJsonParser::clearPacket()
{
    // The receive time is not part of the JSON fields read here, so it has to survive the reset.
    const int64_t receiveTime = m_record.packet.receiveTime;
    m_record.packet = VPXPacket{};
    m_record.packet.receiveTime = receiveTime;
}

void ViewerJsonParser::walkJsonTree(const Json::Value& object)
{
    // jsoncpp visits members in ascending byte order of their names.
    for (auto it = object.begin(); it != object.end(); ++it)
        walkMember(it.name(), *it);
}

void ViewerJsonParser::walkMember(const std::string& name, const Json::Value& value)
{
    if (value.isNull())
        return;
    if (value.isObject() || value.isArray()) {
        if (value.empty())
            return;
        // Clearing happens before the members are walked, so fields of the previous packet do not
        // show up in one that omits them.
        if (nameHas(name, "cluster") || nameHas(name, "header"))
            clearPacket();
        if (value.isObject()) {
            walkJsonTree(value);
            return;
        }
        // The first null or empty element ends the array: in [{a}, null, {b}] only {a} is walked.
        // Plain values and nested arrays among the elements are passed over.
        for (const Json::Value& element : value) {
            if (element.isNull() || ((element.isObject() || element.isArray()) && element.empty()))
                break;
            if (element.isObject())
                walkJsonTree(element);
        }
        return;
    }
    if (m_targets->cursorMode)
        parseCursorRecord(name, value);
    else
        parsePacketRecord(name, value);
}

void ViewerJsonParser::parsePacketRecord(const std::string& name, const Json::Value& value)
{
    // The order of the tests matters. PayloadSize, PayloadType and the other longer names contain
    // Payload, so the plain Payload test has to follow them or it would take their values. A value
    // of the wrong type changes nothing.
    VPXPacket& p = m_record.packet;
    if (nameHasEither(name, "FrameNo", K::kFrameNumber))
        readInt32(value, p.FrameNo);
    else if (nameHasEither(name, "ImageHeight", K::kImageHeight))
        readInt32(value, p.ImageHeight);
    else if (nameHasEither(name, "ImageWidth", K::kImageWidth))
        readInt32(value, p.ImageWidth);
    else if (nameHasEither(name, "PacketEnqTimestamp", K::kPacketTime))
        readInt64(value, p.PacketEnqTimestamp);
    else if (nameHasEither(name, "PacketGenTimestamp", K::kSendTime))
        readInt64(value, p.PacketGenTimestamp);
    else if (nameHasEither(name, "PacketInFrame", K::kPieceCount))
        readInt32(value, p.PacketInFrame);
    else if (nameHasEither(name, "PacketNo", K::kPieceIndex))
        readInt32(value, p.PacketNo);
    else if (nameHasEither(name, "PacketSeq", K::kSequence))
        readInt32(value, p.PacketSeq);
    else if (nameHasEither(name, "PayloadEncapsulationFormat", K::kEncoding))
        readText(value, p.PayloadEncapsulationFormat);
    else if (nameHasEither(name, "PayloadFormat", K::kFormat))
        readText(value, p.PayloadFormat);
    else if (nameHasEither(name, "PayloadSize", K::kPayloadSize))
        readInt32(value, p.PayloadSize);
    else if (nameHasEither(name, "PayloadType", K::kPayloadType)) {
        // The read has to succeed before the comparison, or a bad value would count the type left
        // from an earlier member again.
        if (readInt32(value, p.PayloadType) && p.PayloadType == share::kPayloadClusterStart
            && m_targets->stream.isSet())
            m_streamStats.screenDecoderTotalKeyFrames += 1;
    } else if (nameHasEither(name, "Payload", K::kPayload))
        value.isString() ? void(p.Payload = value.asString()) : void();
    else if (nameHasEither(name, "ScreenHeight", K::kScreenHeight))
        readInt32(value, p.ScreenHeight);
    else if (nameHasEither(name, "ScreenWidth", K::kScreenWidth))
        completePacket(value);
    else if (nameHasEither(name, "SamplingFreq", K::kSampleRate))
        readInt32(value, p.SamplingFreq);
    else if (nameHasEither(name, "Channels", K::kChannels))
        readInt32(value, p.Channels);
    else if (nameHasEither(name, "Codec", K::kCodec))
        readText(value, p.Codec);
    else if (nameHasEither(name, "MediaShareID", K::kMediaShareId))
        readText(value, p.MediaShareID);
    else if (nameHasEither(name, "SessionID", "SID"))
        readText(value, p.SessionID);
    else if (nameHasEither(name, "ParticipantID", K::kParticipantId))
        readText(value, p.ParticipantID);
    else if (nameHas(name, K::kMcu))
        readText(value, p.MCU);
}

void ViewerJsonParser::completePacket(const Json::Value& value)
{
    VPXPacket& p = m_record.packet;
    // An empty id or "0" on either side matches every share. A parser for "42" drops a packet
    // marked "17" but delivers one marked "42", "0" or not marked at all.
    if (!acceptsEveryShare(m_mediaShareId) && !acceptsEveryShare(p.MediaShareID) && m_mediaShareId != p.MediaShareID)
        return; // another share's packet
    // Without a valid width the packet is neither counted nor delivered.
    if (!readInt32(value, p.ScreenWidth))
        return;
    if (m_targets->stream.isSet())
        m_streamStats.screenNetTotalPackets += 1;
    if (m_targets->onPacket) {
        m_delivered = true;
        m_targets->onPacket(m_record);
    }
}

void ViewerJsonParser::parseCursorRecord(const std::string& name, const Json::Value& value)
{
    MousePayload& c = m_record.cursor;
    if (nameHasEither(name, "ImageHeight", CK::kImageHeight))
        readInt32(value, c.ImageHeight);
    else if (nameHasEither(name, "ImageWidth", CK::kImageWidth))
        readInt32(value, c.ImageWidth);
    else if (nameHasEither(name, "LocationX", CK::kX))
        readInt32(value, c.LocationX);
    else if (nameHasEither(name, "LocationY", CK::kY))
        readInt32(value, c.LocationY);
    else if (nameHasEither(name, "PacketEnqTimestamp", K::kPacketTime)) {
        // The enqueue time stands for one cursor packet in the count, whether or not a ScreenWidth
        // follows.
        if (readInt64(value, c.PacketEnqTimestamp) && m_targets->cursor.isSet())
            m_cursorStats.mouseNetTotalPackets += 1;
    } else if (nameHasEither(name, "ScreenHeight", CK::kScreenHeight))
        readInt32(value, c.ScreenHeight);
    else if (nameHasEither(name, "ScreenWidth", CK::kScreenWidth)) {
        // Delivers the cursor with the fields gathered so far; the long names of the others sort
        // before this one.
        if (readInt32(value, c.ScreenWidth) && m_targets->onCursor)
            m_targets->onCursor(c);
    } else if (nameHasEither(name, "PacketSeq", K::kSequence)) {
        int32_t sequence = 0;
        if (!readInt32(value, sequence))
            return;
        // The gap between neighbouring numbers is the loss: after 10, a 14 adds 14 - 10 - 1 = 3
        // and an 11 adds 0. The value -1 means that no number has been seen yet, so the first one
        // adds nothing.
        if (m_lastCursorSequence != -1 && sequence > m_lastCursorSequence && m_targets->cursor.isSet())
            m_cursorStats.mouseNetTotalPacketsLost += sequence - m_lastCursorSequence - 1;
        // Also taken when the number goes down, so counting goes on from a restarted sequence:
        // after 14, a 5 adds no loss and a following 6 adds none either.
        m_lastCursorSequence = sequence;
    }
}

} // namespace tandrel::viewer
