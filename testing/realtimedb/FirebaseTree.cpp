/*
 * Keeps a JSON tree addressed by path segments and answers ordered, range-limited queries over one
 * node's children. Written values pass through normalize(), which resolves timestamps and drops
 * nulls and empty containers, so the stored tree holds neither arrays nor empty objects. Reads
 * hand out copies, and forOutput() turns index-keyed objects back into arrays for clients. A query
 * is first filled by parse(); apply() then filters with inRange(), sorts, and cuts to the limit.
 * integerKey() serves both the array test and the ordering of keys.
 */
#include "FirebaseTree.h"

#include <json/reader.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>

namespace kc::testing {
namespace {

// The characters are in ascending ASCII order, so comparing two push keys byte by byte gives the
// same result as comparing the numbers they encode. Reordering them would break the order of keys.
const char kPushChars[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

std::optional<long long> integerKey(const std::string& key)
{
    // Eleven characters fit the longest 32-bit value, "-2147483648", and keep stoll below from
    // overflowing.
    if (key.empty() || key.size() > 11)
        return std::nullopt;
    size_t i = key[0] == '-' ? 1 : 0;
    // A lone "-" or a leading zero disqualifies: "7" is an integer key while "07" stays a plain
    // string, so the two remain distinct.
    if (i == key.size() || (key[i] == '0' && key.size() > i + 1))
        return std::nullopt;
    for (size_t j = i; j < key.size(); ++j)
        if (key[j] < '0' || key[j] > '9')
            return std::nullopt;
    const long long n = std::stoll(key);
    if (n < INT_MIN || n > INT_MAX)
        return std::nullopt;
    return n;
}

// Keys that are 32-bit integers come first, in numeric order, then the rest
// in byte order.
int compareKeys(const std::string& a, const std::string& b)
{
    const auto ia = integerKey(a), ib = integerKey(b);
    if (ia && ib)
        return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
    if (ia || ib)
        return ia ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Ranks put mixed types in order; false and true get separate ranks, so compareValues() needs no
// case for booleans.
int typeRank(const Json::Value& v)
{
    if (v.isNull())
        return 0;
    if (v.isBool())
        return v.asBool() ? 2 : 1;
    if (v.isNumeric())
        return 3;
    if (v.isString())
        return 4;
    return 5;
}

// null < false < true < numbers < strings < objects.
int compareValues(const Json::Value& a, const Json::Value& b)
{
    const int ra = typeRank(a), rb = typeRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 3)
        return a.asDouble() < b.asDouble() ? -1 : (a.asDouble() > b.asDouble() ? 1 : 0);
    if (ra == 4)
        return a.asString() < b.asString() ? -1 : (a.asString() > b.asString() ? 1 : 0);
    return 0;
}

bool isServerTimestamp(const Json::Value& v)
{
    return v.isObject() && v.size() == 1 && v.isMember(".sv") && v[".sv"] == "timestamp";
}

// Resolves server values and reshapes a written value into stored form.
Json::Value normalize(const Json::Value& v, int64_t nowMs)
{
    if (isServerTimestamp(v))
        return Json::Value(Json::Int64(nowMs));
    if (!v.isObject() && !v.isArray())
        return v;
    // A child that comes out null is left out, and a container left empty becomes null itself, so
    // emptiness travels upwards: {"a":{"b":null}} ends as null, which put() treats as a removal.
    // Array positions become keys, so [5,null,7] is stored as {"0":5,"2":7}.
    Json::Value out(Json::objectValue);
    if (v.isArray()) {
        for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
            Json::Value child = normalize(v[i], nowMs);
            if (!child.isNull())
                out[std::to_string(i)] = child;
        }
    } else {
        for (const auto& name : v.getMemberNames()) {
            Json::Value child = normalize(v[name], nowMs);
            if (!child.isNull())
                out[name] = child;
        }
    }
    return out.empty() ? Json::Value() : out;
}

} // namespace

std::optional<Json::Value> parseJsonText(const std::string& text)
{
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true; // "{}x" is not a value
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        return std::nullopt;
    return value;
}

FirebaseTree::Path FirebaseTree::parsePath(const std::string& urlPath)
{
    std::string p = urlPath;
    const std::string suffix = ".json";
    if (p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
        p.resize(p.size() - suffix.size());
    Path path;
    size_t start = 0;
    // Empty pieces are skipped: in "/a//b" the slash sits right at start for offsets 0 and 3, so
    // just "a" and "b" are added. After the last segment start passes the end and the loop stops.
    while (start <= p.size()) {
        const size_t slash = std::min(p.find('/', start), p.size());
        if (slash > start)
            path.push_back(p.substr(start, slash - start));
        start = slash + 1;
    }
    return path;
}

std::string FirebaseTree::joinPath(const Path& path)
{
    std::string out;
    for (const auto& segment : path)
        out += "/" + segment;
    return out.empty() ? "/" : out;
}

Json::Value FirebaseTree::get(const Path& path) const
{
    // Walks by pointer and copies just the final node. A missing segment, or one that runs into a
    // plain value, gives null, the same as an absent value.
    const Json::Value* node = &m_root;
    for (const auto& segment : path) {
        if (!node->isObject() || !node->isMember(segment))
            return Json::Value();
        node = &(*node)[segment];
    }
    return *node;
}

Json::Value FirebaseTree::put(const Path& path, const Json::Value& value, int64_t nowMs)
{
    Json::Value stored = normalize(value, nowMs);
    // Writing null means deleting, and it goes through removeAt() so that parents left empty
    // vanish too.
    if (stored.isNull()) {
        removeAt(path);
        return stored;
    }
    Json::Value* node = &m_root;
    for (const auto& segment : path) {
        // A plain value in the way is replaced: writing /a/b while /a is 5 turns /a into an
        // object, and the 5 is lost.
        if (!node->isObject())
            *node = Json::Value(Json::objectValue);
        node = &(*node)[segment];
    }
    *node = stored;
    return stored;
}

void FirebaseTree::removeAt(const Path& path)
{
    if (path.empty()) {
        m_root = Json::Value();
        return;
    }
    // parents[i] holds path[i]; every parent left empty goes too.
    std::vector<Json::Value*> parents;
    Json::Value* node = &m_root;
    for (const auto& segment : path) {
        if (!node->isObject() || !node->isMember(segment))
            return;
        parents.push_back(node);
        node = &(*node)[segment];
    }
    // Goes from the deepest parent up, since removing a member destroys the nodes below it, which
    // later steps must not touch. Deleting /a/b/c where c is the sole child removes c, then b, and
    // then a unless a has other children.
    for (size_t i = parents.size(); i-- > 0;) {
        parents[i]->removeMember(path[i]);
        if (!parents[i]->empty())
            break;
    }
    if (m_root.isObject() && m_root.empty())
        m_root = Json::Value();
}

// children must be an object. A name may itself be a path: {"x/y":1} changes just y below x and
// leaves its siblings. The result keeps the names as given, with null for children that were
// removed.
Json::Value FirebaseTree::patch(const Path& path, const Json::Value& children, int64_t nowMs)
{
    Json::Value written(Json::objectValue);
    for (const auto& name : children.getMemberNames()) {
        Path childPath = path;
        for (const auto& segment : parsePath(name))
            childPath.push_back(segment);
        written[name] = put(childPath, children[name], nowMs);
    }
    return written;
}

std::string FirebaseTree::pushKey(int64_t nowMs)
{
    static thread_local std::mt19937 random{std::random_device{}()};
    const bool sameMs = nowMs <= m_lastPushMs;
    if (!sameMs) {
        m_lastPushMs = nowMs;
        for (int& r : m_lastRandom)
            r = static_cast<int>(random() % 64);
    } else {
        // Same (or an earlier) millisecond: count up so keys stay in order.
        int i = 11;
        // Adds one in base 64 with carry: digits ending in 5, 63 become 6, 0.
        for (; i >= 0 && m_lastRandom[i] == 63; --i)
            m_lastRandom[i] = 0;
        if (i >= 0)
            ++m_lastRandom[i];
    }
    char key[21];
    int64_t t = m_lastPushMs;
    // Writes the time in base 64 from the last digit to the first. A time of 65 gives "------00",
    // as 65 is 1 * 64 + 1 and index 1 is '0'.
    for (int i = 7; i >= 0; --i) {
        key[i] = kPushChars[t % 64];
        t /= 64;
    }
    for (int i = 0; i < 12; ++i)
        key[8 + i] = kPushChars[m_lastRandom[i]];
    key[20] = '\0';
    return key;
}

// Converts children first, working on a copy. With keys 0, 1 and 3, 3 * 2 exceeds 4, so the result
// is an array with null at position 2; with keys 0 and 3, 2 * 2 does not exceed 4 and it stays an
// object.
Json::Value FirebaseTree::forOutput(const Json::Value& value)
{
    if (!value.isObject())
        return value;
    long long maxIndex = -1;
    bool allIndices = true;
    Json::Value out(Json::objectValue);
    for (const auto& name : value.getMemberNames()) {
        out[name] = forOutput(value[name]);
        const auto index = integerKey(name);
        if (!index || *index < 0)
            allIndices = false;
        else
            maxIndex = std::max(maxIndex, *index);
    }
    // The database shows an object as an array when its keys are indices and
    // more than half of 0..max are present.
    if (!allIndices || maxIndex < 0 || static_cast<long long>(value.size()) * 2 <= maxIndex + 1)
        return out;
    Json::Value array(Json::arrayValue);
    for (long long i = 0; i <= maxIndex; ++i)
        array[Json::ArrayIndex(i)] = out.get(std::to_string(i), Json::Value());
    return array;
}

// Members are filled while the texts are checked, so an error return can leave the query half set.
// Callers have to test the returned text before using it; an empty one means success.
std::string FirebaseQuery::parse(const std::string& orderByText, const std::string& startAtText,
                                 const std::string& endAtText, const std::string& equalToText,
                                 const std::string& firstText, const std::string& lastText)
{
    const bool anyOther = !startAtText.empty() || !endAtText.empty() || !equalToText.empty()
        || !firstText.empty() || !lastText.empty();
    if (orderByText.empty())
        return anyOther ? "orderBy must be defined when other query parameters are defined" : "";
    const auto order = parseJsonText(orderByText);
    if (!order || !order->isString())
        return "orderBy must be a valid JSON encoded path";
    orderBy = order->asString();
    struct Bound { const std::string& text; std::optional<Json::Value>& slot; const char* name; };
    for (Bound b : {Bound{startAtText, startAt, "startAt"}, Bound{endAtText, endAt, "endAt"},
                    Bound{equalToText, equalTo, "equalTo"}}) {
        if (b.text.empty())
            continue;
        b.slot = parseJsonText(b.text);
        // Ranges compare plain values, so objects and arrays are refused as bounds. Null is
        // allowed: with a child path as orderBy, equalTo=null picks the children that lack that
        // value.
        if (!b.slot || b.slot->isObject() || b.slot->isArray())
            return std::string(b.name) + " must be a valid JSON value";
    }
    struct Limit { const std::string& text; int& slot; const char* name; };
    for (Limit l : {Limit{firstText, limitToFirst, "limitToFirst"}, Limit{lastText, limitToLast, "limitToLast"}}) {
        if (l.text.empty())
            continue;
        const auto n = parseJsonText(l.text);
        if (!n || !n->isIntegral() || n->asInt64() <= 0 || n->asInt64() > INT_MAX)
            return std::string(l.name) + " must be a positive integer";
        l.slot = n->asInt();
    }
    if (limitToFirst > 0 && limitToLast > 0)
        return "Only one of limitToFirst and limitToLast may be specified";
    return "";
}

Json::Value FirebaseQuery::sortValue(const std::string& key, const Json::Value& child) const
{
    if (orderBy == "$key")
        return Json::Value(key);
    if (orderBy == "$value")
        return child;
    if (orderBy == "$priority")
        return child.isObject() ? child.get(".priority", Json::Value()) : Json::Value();
    const Json::Value* node = &child;
    for (const auto& segment : FirebaseTree::parsePath(orderBy)) {
        // A missing value counts as null, which ranks lowest, so such children come first in the
        // order.
        if (!node->isObject() || !node->isMember(segment))
            return Json::Value();
        node = &(*node)[segment];
    }
    return *node;
}

// Both bounds are inclusive, and equalTo is tested in addition to them when given.
bool FirebaseQuery::inRange(const std::string& key, const Json::Value& child) const
{
    if (!active())
        return true;
    const Json::Value v = sortValue(key, child);
    auto cmp = [&](const Json::Value& bound) {
        if (orderBy == "$key")
            return compareKeys(key, bound.isString() ? bound.asString() : bound.toStyledString());
        return compareValues(v, bound);
    };
    if (startAt && cmp(*startAt) < 0)
        return false;
    if (endAt && cmp(*endAt) > 0)
        return false;
    return !equalTo || cmp(*equalTo) == 0;
}

Json::Value FirebaseQuery::apply(const Json::Value& node) const
{
    if (!active() || !node.isObject())
        return node;
    std::vector<std::string> keys;
    for (const auto& name : node.getMemberNames())
        if (inRange(name, node[name]))
            keys.push_back(name);
    std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
        const int c = compareValues(sortValue(a, node[a]), sortValue(b, node[b]));
        return c != 0 ? c < 0 : compareKeys(a, b) < 0;
    });
    // Limits apply after filtering and sorting. With five matches, limitToLast 2 gives begin 3 and
    // end 5.
    size_t begin = 0, end = keys.size();
    if (limitToFirst > 0)
        end = std::min(end, size_t(limitToFirst));
    if (limitToLast > 0 && end > size_t(limitToLast))
        begin = end - size_t(limitToLast);
    // The result is an object keyed by name, so the sort decides which children are kept but its
    // order does not survive in the output.
    Json::Value out(Json::objectValue);
    for (size_t i = begin; i < end; ++i)
        out[keys[i]] = node[keys[i]];
    return out.empty() ? Json::Value() : out;
}

} // namespace kc::testing
