#pragma once

#include <string>
#include <vector>

// A small SDP model (RFC 4566) for the offer/answer of one call: what the
// media transports and their keyings read and write. parse() accepts the
// lines this model keeps and skips the others (b=, t=, k= ...); toString()
// writes CRLF-ended lines in the order of RFC 4566.
struct SdpAttribute {
    std::string name;
    std::string value; // empty for a property attribute ("a=rtcp-mux")
};

struct SdpConnection {
    std::string netType = "IN";
    std::string addrType = "IP4";
    std::string address; // empty: no c= line
};

struct SdpMedia {
    std::string type = "audio";
    int port = 0;
    std::string proto = "RTP/AVP";
    std::vector<std::string> formats;
    SdpConnection connection;
    std::vector<SdpAttribute> attributes;

    const SdpAttribute *find(const std::string &name) const;
    int count(const std::string &name) const;
    void add(const std::string &name, const std::string &value = std::string());
    void removeAll(const std::string &name);
    // Refuses the line: port 0 and no attributes.
    void deactivate();
};

struct SdpSession {
    std::string originUser = "-";
    std::string originId = "0";
    std::string originVersion = "0";
    SdpConnection origin{"IN", "IP4", "127.0.0.1"};
    std::string name = "-";
    SdpConnection connection;
    std::vector<SdpAttribute> attributes;
    std::vector<SdpMedia> media;

    const SdpAttribute *find(const std::string &name) const;
    std::string toString() const;
    // False (out unchanged) when v=, o= or an m= line is malformed.
    static bool parse(const std::string &text, SdpSession &out);
};

// The attribute of media line `index`, else of the session; null when neither has it.
const SdpAttribute *sdpFindAttribute(const SdpSession &session, int index, const std::string &name);
// The media-level connection of `index`, else the session's (empty address when none).
const SdpConnection &sdpConnection(const SdpSession &session, int index);
