#pragma once

#include <string>

// A transport address of the media path (host text and port). Empty host:
// not set.
struct MediaAddress {
    std::string host;
    int port = 0;
    bool ipv6 = false;

    bool hasHost() const { return !host.empty(); }
    bool operator==(const MediaAddress &other) const
    {
        return host == other.host && port == other.port && ipv6 == other.ipv6;
    }
    bool operator!=(const MediaAddress &other) const { return !(*this == other); }
    // "host:port", IPv6 hosts in brackets.
    std::string toString() const
    {
        return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    }
};
