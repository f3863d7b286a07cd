#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kc::testing {

// Strict JSON text to value (trailing text refused); nullopt when malformed.
std::optional<Json::Value> parseJsonText(const std::string& text);

// The JSON tree of the Firebase face, with the database's own rules:
// no empty objects or null children are kept, arrays are stored as objects
// keyed "0", "1", ... and read back as arrays when most indices are present,
// and {".sv":"timestamp"} becomes the server time in ms when written.
// Offers path reads and writes (put, patch, remove), the push-key generator
// and ordered queries. Not thread-safe: the owner holds its lock.
class FirebaseTree {
public:
    using Path = std::vector<std::string>;

    // "/a/b/c.json" or "/a/b" -> {"a","b","c"}; ".json" and empty segments dropped.
    static Path parsePath(const std::string& urlPath);
    static std::string joinPath(const Path& path);

    Json::Value get(const Path& path) const;
    // Returns the stored value (server values resolved) at path.
    Json::Value put(const Path& path, const Json::Value& value, int64_t nowMs);
    Json::Value patch(const Path& path, const Json::Value& children, int64_t nowMs);

    // A 20-character key that sorts after every key made before it: 8
    // characters of the time in ms, then 12 random ones incremented within
    // one ms.
    std::string pushKey(int64_t nowMs);

    // Value as a client reads it (array-like objects shown as arrays).
    static Json::Value forOutput(const Json::Value& value);

private:
    void removeAt(const Path& path);

    Json::Value m_root;
    int64_t m_lastPushMs = -1;
    int m_lastRandom[12] = {};
};

// An ordered query of the REST interface. parse() returns an error text
// (Firebase's) when the parameters are malformed.
struct FirebaseQuery {
    std::string orderBy; // "$key", "$value", "$priority" or a child path; empty: no query
    std::optional<Json::Value> startAt, endAt, equalTo;
    int limitToFirst = -1;
    int limitToLast = -1;

    bool active() const { return !orderBy.empty(); }
    // Parameters as given in the URL (each JSON-encoded text).
    std::string parse(const std::string& orderByText, const std::string& startAtText,
                      const std::string& endAtText, const std::string& equalToText,
                      const std::string& firstText, const std::string& lastText);
    // The children of node that pass, as an object.
    Json::Value apply(const Json::Value& node) const;
    // Whether one child passes the range part of the query (limits aside).
    bool inRange(const std::string& key, const Json::Value& child) const;

private:
    Json::Value sortValue(const std::string& key, const Json::Value& child) const;
};

} // namespace kc::testing
