#pragma once

// Reads the viewer's JSON messages: PubNub subscribe, history and time
// replies, Firebase event data and server-time answers. Packet members fill
// one record, which is handed on when its completing member ("SW") is read;
// cursor records likewise. Every value is type-checked before use: a member
// of the wrong JSON type, or a number outside its field's range, is ignored.
//
// Used on its fetcher's thread only.

#include "tandrel/ScreenViewer.h"
#include "viewer/StatisticsSlot.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tandrel::viewer {

// One stream packet as read from a message.
struct VPXPacket {
    int32_t FrameNo = 0;
    int32_t ImageHeight = 0;
    int32_t ImageWidth = 0;
    int64_t PacketEnqTimestamp = 0;
    int64_t PacketGenTimestamp = 0;
    int64_t receiveTime = 0; // set when the parser queues it
    int32_t PacketInFrame = 0;
    int32_t PacketNo = 0;
    int32_t PacketSeq = 0;
    std::string Payload;
    std::string PayloadEncapsulationFormat;
    std::string PayloadFormat;
    int32_t PayloadSize = 0;
    int32_t PayloadType = 0;
    int32_t ScreenHeight = 0;
    int32_t ScreenWidth = 0;
    std::string SessionID;
    std::string ParticipantID;
    std::string MediaShareID;
    int32_t Channels = 0;
    int32_t SamplingFreq = 0;
    std::string Codec;
    std::string MCU;
};

struct PacketInfo {
    int64_t subscribeTimeToken = 0;
    VPXPacket packet;
    MousePayload cursor{};
};

// What one parse delivers to and counts into.
struct ReaderTargets {
    std::function<void(const PacketInfo&)> onPacket;
    std::function<void(const MousePayload&)> onCursor;
    bool cursorMode = false;
    StatisticsSlot<VPXPacketStatsData> stream;
    StatisticsSlot<MouseStatsData> cursor;
};

class ViewerJsonParser {
public:
    static constexpr char kFireBase[] = "FireBase";

    // `mediaShareId` filters packets: empty or "0" accepts every share.
    explicit ViewerJsonParser(std::string mediaShareId);

    // True when the text was a JSON document that was walked (or a Firebase
    // server time); false for no text, "null", "[]", "[[],0,0]" and text that
    // does not parse. Handlers run inside the call.
    bool jsonParser(const std::string& text, const std::string& serverType, const ReaderTargets& targets);

    // The Firebase server-value placeholder for the current server time.
    static Json::Value createTimestampJson();

    const VPXPacket& packet() const { return m_record.packet; }
    int64_t subscribeTimeToken() const { return m_record.subscribeTimeToken; }
    int64_t pubNubTimeToken() const { return m_pubNubTimeToken; }
    int64_t fireBaseTime() const { return m_fireBaseTime; }
    bool delivered() const { return m_delivered; }

private:
    void walkJsonTree(const Json::Value& object);
    void walkMember(const std::string& name, const Json::Value& value);
    void parsePacketRecord(const std::string& name, const Json::Value& value);
    void parseCursorRecord(const std::string& name, const Json::Value& value);
    void completePacket(const Json::Value& value);
    void clearPacket();

    const std::string m_mediaShareId;
    const int64_t m_creationTime;
    PacketInfo m_record;
    int32_t m_lastCursorSequence = -1;
    int64_t m_pubNubTimeToken = 0;
    int64_t m_fireBaseTime = 0;
    bool m_delivered = false;
    const ReaderTargets* m_targets = nullptr; // during a parse
    VPXPacketStatsData m_streamStats{};
    MouseStatsData m_cursorStats{};
};

} // namespace tandrel::viewer
