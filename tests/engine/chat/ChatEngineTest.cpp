// The chat engine end to end: libtandrel.so loaded by name, two participants
// in two processes in one meeting, against the realtime-database double over
// HTTPS, on its Firebase and its PubNub face.

#include "ChatEngine.h"
#include "PeerProcess.h"
#include "RealtimeDb.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

// The double's HTTP server library is not built with ThreadSanitizer (as in
// the channel tests); nothing of the engine is left out.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace kc::chat;
using kc::testing::PeerProcess;
using kc::testing::RealtimeDb;
using std::chrono::milliseconds;

namespace {

// 204 counts as success beside 200, because the services may answer a write without a body. Status
// 0, which the engine reports when no HTTP answer came, is a failure here.
bool isOk(int status) { return status == 200 || status == 204; }

// Keeps the lines that parse as JSON and carry the wanted "kind", in the order the peer printed
// them. Other output of the peer process is skipped, so stray log lines do not upset the counts.
std::vector<Json::Value> linesOf(const std::vector<std::string>& lines, const std::string& kind)
{
    std::vector<Json::Value> values;
    for (const auto& line : lines) {
        Json::Value v;
        std::istringstream in(line);
        if (Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr) && v["kind"] == kind)
            values.push_back(v);
    }
    return values;
}

// Binary mode keeps the bytes as they are, which the comparison of downloaded files depends on. A
// file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before the
// engine is told to read it. Earlier content is replaced.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string tempDir()
{
    const char* home = getenv("HOME");
    return home ? home : "/tmp";
}

// Each test runs once per service name, which GetParam() gives. The fixture holds one participant,
// id 11, and the database double; tests that need a second participant start the chat_peer process
// against the same double. Callbacks of the engine land in the inbox, which is shared with the
// engine's threads and guarded by its mutex.
class ChatEngineTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body but not TearDown. The started flag is still
        // false then, so no chat is stopped that never began.
        ASSERT_TRUE(engine.loaded()) << engine.missing;
        ASSERT_GT(db.start(), 0);
        // "events-token" and "move-token", like the two extra key pairs below, belong to the
        // remote-control test, whose keys and mouse moves travel apart from the chat.
        db.setFirebaseTokens({kToken, kFileToken, "move-token", "events-token"});
        db.setPubNubKeys(kPubKey, kSubKey);
        db.setPubNubKeys("pub-c-events", "sub-c-events");
        db.setPubNubKeys("pub-c-move", "sub-c-move");
        // Must follow db.start(): the address and the CA file handed to the participant are those
        // of the running double.
        self = Participant{GetParam(), db.baseUrl(), db.caFile(), "11", "Ann Lee", ""};
    }
    bool firebase() const { return std::string(GetParam()) == "FireBase"; }
    // The peer gets the same service, address and CA file as this process, and differs by its id
    // alone.
    std::vector<std::string> peerArguments(const std::string& id) const
    {
        return {GetParam(), db.baseUrl(), db.caFile(), id};
    }
    // The settings are built from self at this moment, so a test has to change self before it
    // calls start().
    void start()
    {
        config = chatConfig(self, inbox);
        proxy = proxySetting(self);
        engine.Init(&config, &proxy);
        started = true;
    }
    // Clearing the flag keeps TearDown from ending the chat a second time when a test stops it
    // itself to look at the statistics.
    void stop()
    {
        engine.UnInit();
        started = false;
    }
    void TearDown() override
    {
        // A test that ended early leaves no chat for the next one.
        if (started)
            stop();
    }
    // PubNub subscribers hear only what is published after their first
    // reply: waits until a long poll of each channel carries a time token.
    void waitForLongPolls(const std::vector<std::string>& channels)
    {
        // A Firebase stream opens with the present content of its node, so a message stored before
        // the subscription is not lost and there is nothing to wait for.
        if (firebase())
            return;
        for (const std::string& channel : channels) {
            // The last path segment is the time token. A first subscribe ends in "/0/0" and does
            // not count; the next one, for example "/0/1500", shows that the first reply has been
            // received.
            const std::string prefix = "/subscribe/" + std::string(kSubKey) + "/" + channel + "/0/";
            EXPECT_TRUE(db.waitForRequest(
                [&](const kc::testing::RecordedRequest& r) {
                    // The size check comes before the comparison because an empty token also
                    // differs from "0" and would pass for a real one.
                    return r.path.rfind(prefix, 0) == 0 && r.path.size() > prefix.size() && r.path.substr(prefix.size()) != "0";
                },
                milliseconds(10000)))
                << channel;
        }
    }

    // Declared first and so destroyed last, after the inbox and the settings that were handed to
    // it.
    ChatEngine engine;
    RealtimeDb db;
    Participant self;
    ChatInbox inbox;
    // The settings are members, not locals of start(), because Init receives their addresses; here
    // they outlast the chat.
    ChatConfig config;
    ChatProxySetting proxy;
    bool started = false;
};

// Walks one meeting from start to end: presence, public and private text, file sharing, refused
// downloads, unsharing and leaving. The steps build on each other, since the peer's message count
// grows from 6 to 8 to 9 and the final statistics add up everything sent before.
TEST_P(ChatEngineTest, TwoParticipantsChatShareFilesAndSeePresence)
{
    PeerProcess peer(KC_TEST_BIN_DIR "/chat_peer", peerArguments("22"));
    ASSERT_TRUE(peer.started());
    // Makes a condition for readLines. The inner lambda copies kind and count because it is used
    // after this call has returned.
    auto has = [&](const std::string& kind, size_t count) {
        return [kind, count](const std::vector<std::string>& lines) { return linesOf(lines, kind).size() >= count; };
    };
    ASSERT_FALSE(linesOf(peer.readLines(has("ready", 1)), "ready").empty());

    // The peer's three subscriptions: presence, public chat and its own private channel. All must
    // be listening before this side sends anything, or the PubNub face would miss the first
    // messages.
    waitForLongPolls({"meetings_S-15_9001_ChatSession_Presence", "meetings_S-15_9001_ChatSession_PublicChat",
                      "meetings_S-15_9001_ChatSession_PrivateChats_22-PrivateChat"});
    start();
    ChatAPIResponse* online = engine.SetPresenceStatus("Online", engine.CurrentTimestamp(), "");
    ASSERT_NE(online, nullptr);
    EXPECT_TRUE(isOk(online->httpCode));
    EXPECT_EQ(online->responseKind, CHAT_STATUS_MESSAGE_SENT);
    // The peer's "Online" is expected here without another wait, so it has to be stored by the
    // time the peer prints "ready".
    HistoryStatusList* statuses = engine.GetStatusHistory();
    ASSERT_NE(statuses, nullptr);
    EXPECT_EQ(statuses->response.responseKind, CHAT_STATUS_UPDATE_SUCCESS);
    ASSERT_EQ(statuses->statuses.count("22"), 1u);
    EXPECT_EQ(statuses->statuses.at("22").Status, "Online");
    ASSERT_NE(engine.GetLimitedPublicMessageHistory(25), nullptr);

    // A's presence reaches B's status callback.
    auto statusLines = [&](const std::string& id, const std::string& word) {
        // Looks for one id with one status word among all status lines, because the peer may
        // report other participants or earlier words as well.
        return [id, word](const std::vector<std::string>& lines) {
            for (const auto& v : linesOf(lines, "status"))
                if (v["id"] == id && v["status"] == word)
                    return true;
            return false;
        };
    };
    // The condition is used twice: first to decide how long to read, then to judge the lines that
    // came back, as a wait can also end without a match.
    ASSERT_TRUE(statusLines("11", "Online")(peer.readLines(statusLines("11", "Online"))));

    const std::list<std::string> all{"All"};
    std::vector<std::string> sent;
    for (int i = 0; i < 5; ++i) {
        // The quotes need escaping in JSON, and the blanks, the slash and the ampersand in a URL.
        // The peer must get the text back unchanged whichever way the message travels.
        const std::string text = "public " + std::to_string(i) + " / with spaces & \"quotes\"";
        // Adding i keeps the five time stamps rising even if the clock gives the same value twice.
        // The stamp comes back as callerValue, which ties a result to its call.
        const int64_t ts = engine.CurrentTimestamp() + i;
        ChatAPIResponse* r = engine.SendMessage(text, all, ts);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(isOk(r->httpCode)) << r->httpCode;
        EXPECT_EQ(r->responseKind, CHAT_MESSAGE_SENT);
        EXPECT_EQ(r->callerValue, ts);
        sent.push_back(text);
    }
    // Two recipients mean two copies, one for each private channel. The peer, as 22, sees one of
    // them, while the statistics at the end count both.
    ChatAPIResponse* priv = engine.SendMessage("for 22 only", {"22", "33"}, engine.CurrentTimestamp() + 10);
    EXPECT_TRUE(isOk(priv->httpCode));
    sent.push_back("for 22 only");

    // In order within each channel (the public and the private one are two
    // subscriptions, so their messages may interleave).
    const auto messages = linesOf(peer.readLines(has("message", sent.size())), "message");
    // Six messages: five public ones and the peer's single private copy.
    ASSERT_EQ(messages.size(), sent.size());
    std::vector<std::string> publicTexts;
    Json::Value privateMessage;
    for (const auto& m : messages) {
        EXPECT_EQ(m["id"].asString(), "11");
        EXPECT_EQ(m["name"].asString(), "Ann Lee");
        EXPECT_EQ(m["type"].asString(), "Text");
        if (m["private"].asBool())
            privateMessage = m;
        else
            publicTexts.push_back(m["text"].asString());
    }
    // The private text was pushed last, so leaving off the final element gives the public texts in
    // sending order.
    EXPECT_EQ(publicTexts, std::vector<std::string>(sent.begin(), sent.end() - 1));
    // privateMessage stays null if no line was marked private; this check stops the test before
    // its fields are read.
    ASSERT_TRUE(privateMessage.isObject());
    EXPECT_EQ(privateMessage["text"].asString(), sent.back());
    // The recipients text splits at ";" and keeps the blank after it.
    EXPECT_EQ(privateMessage["recipients"].asString(), "22; 33");

    // Files: one larger than one 10,000,000-character part, one empty.
    const std::string dir = tempDir();
    // At four characters for three bytes, as in Base64, 7,600,000 bytes become 10,133,336
    // characters. That is just over one part of 10,000,000, so the upload has to be split in two.
    std::string big(7600000, '\0');
    // The fixed seed gives the same content on each run. Random bytes include zeros and values
    // that are not text, so any handling of the file as a string would show in the comparison.
    std::mt19937 random(15);
    for (char& c : big)
        c = static_cast<char>(random());
    writeFile(dir + "/big.bin", big);
    writeFile(dir + "/empty.txt", "");
    // Uploads run in the background and report through the file callback, which is why their
    // outcome is read from the inbox and not from a return value.
    engine.FileShare("f-big", dir + "/big.bin", all, engine.CurrentTimestamp());
    engine.FileShare("f-empty", dir + "/empty.txt", all, engine.CurrentTimestamp());
    // waitFor runs the condition with the inbox locked, so the lambda reads the files without
    // taking the mutex. Entries of other kinds, such as progress, add 0 to the sum.
    ASSERT_TRUE(inbox.waitFor(
        [&] {
            int done = 0;
            for (const auto& f : inbox.files)
                done += f.statusKind == FILE_STATUS_UPLOADED;
            return done == 2;
        },
        std::chrono::seconds(60)));
    {
        // The wait has released the mutex, so it is taken again to walk the list while callbacks
        // could still add to it.
        std::lock_guard<std::mutex> guard(inbox.mutex);
        for (const auto& f : inbox.files) {
            if (f.statusKind == FILE_STATUS_UPLOADED) {
                EXPECT_TRUE(isOk(f.statusValue)) << f.fileId << " " << f.statusValue;
            }
        }
    }
    // There is no branch on the service here: shared files lie in the same store on both faces,
    // and only the messages announcing them travel differently.
    EXPECT_GE(db.value("/files/meetings/S-15/9001/FileShare/f-big/File").size(), 5u); // 3 description keys + 2 parts

    const auto announced = linesOf(peer.readLines(has("message", sent.size() + 2), milliseconds(20000)), "message");
    ASSERT_EQ(announced.size(), sent.size() + 2);
    // The first six messages were checked above. The two uploads may finish in either order, so
    // each announcement is matched by its file id and not by its position.
    for (size_t i = sent.size(); i < announced.size(); ++i) {
        const Json::Value& a = announced[i];
        EXPECT_EQ(a["type"].asString(), "File");
        EXPECT_EQ(a["text"].asString(), "File Shared");
        const std::string id = a["fileId"].asString();
        // The announced size is that of the file itself, 7,600,000 or 0, not the longer encoded
        // form in the store.
        EXPECT_EQ(a["fileSize"].asInt64(), id == "f-big" ? static_cast<int64_t>(big.size()) : 0);
        EXPECT_EQ(a["url"].asString(), db.baseUrl() + "/files/meetings/S-15/9001/FileShare/" + id + "/File.json");
        // The peer downloads from the announced address and size, as a receiving participant
        // would, and writes to a name of its own so that the source file is not touched.
        ASSERT_TRUE(peer.send("download " + id + " " + a["fileSize"].asString() + " " + a["url"].asString() + " " +
                              dir + "/got-" + id));
    }
    // Counts final reports only. The count runs over all of the peer's output so far, so later
    // waits have to include the downloads already done.
    auto downloaded = [](size_t count) {
        return [count](const std::vector<std::string>& lines) {
            size_t n = 0;
            for (const auto& v : linesOf(lines, "file"))
                n += v["statusKind"].asInt() == FILE_STATUS_DOWNLOADED;
            return n >= count;
        };
    };
    peer.readLines(downloaded(2), milliseconds(60000));
    // The comparison covers the joining of the parts too: a lost, doubled or swapped part would
    // change the bytes.
    EXPECT_EQ(readFile(dir + "/got-f-big"), big);
    EXPECT_EQ(readFile(dir + "/got-f-empty"), "");

    // An address from outside the file store is refused before any request.
    db.clearRequests();
    // This address has the right server but a path outside "/files"; the one for f-y below has a
    // "/files" path but another host and port. Each half of the check is thus tried alone.
    const std::string foreign = db.baseUrl() + "/other/meetings/S-15/9001/FileShare/f-big/File.json";
    ASSERT_TRUE(peer.send("download f-x 10 " + foreign + " " + dir + "/got-x"));
    ASSERT_TRUE(peer.send("download f-y 10 https://127.0.0.2:1/files/x/File.json " + dir + "/got-y"));
    // Four, because the two successful downloads are counted again. A refused download also ends
    // with FILE_STATUS_DOWNLOADED, and its value 0 in place of an HTTP status tells it apart.
    const auto fileLines = linesOf(peer.readLines(downloaded(4), milliseconds(20000)), "file");
    int refused = 0;
    for (const auto& v : fileLines)
        if ((v["fileId"] == "f-x" || v["fileId"] == "f-y") && v["statusKind"].asInt() == FILE_STATUS_DOWNLOADED)
            refused += v["value"].asInt() == 0;
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(db.requestCount("/other"), 0);

    // Unshare: only what this client uploaded.
    ChatAPIResponse* never = engine.FileUnShare("f-unknown", "x", all, 123);
    // Code 0 means that no request was made: the engine turns down a file id it did not upload.
    // The count of DELETE requests below confirms it.
    EXPECT_EQ(never->httpCode, 0);
    EXPECT_EQ(never->responseKind, CHAT_FILE_DELETE_FAILED);
    EXPECT_EQ(db.requestCount("/files/meetings/S-15/9001/FileShare/f-unknown", "DELETE"), 0);
    ChatAPIResponse* unshared = engine.FileUnShare("f-big", "big.bin", all, engine.CurrentTimestamp());
    EXPECT_TRUE(isOk(unshared->httpCode));
    EXPECT_EQ(unshared->responseKind, CHAT_FILE_DELETE_SUCCESS);
    EXPECT_EQ(unshared->message, "f-big");
    // The whole node must be gone, with the description keys as well as both parts.
    EXPECT_TRUE(db.value("/files/meetings/S-15/9001/FileShare/f-big").isNull());
    const auto afterUnshare = linesOf(peer.readLines(has("message", sent.size() + 3)), "message");
    // Unsharing is announced as one more chat message, which makes nine for the peer.
    ASSERT_EQ(afterUnshare.size(), sent.size() + 3);
    EXPECT_EQ(afterUnshare.back()["text"].asString(), "File UnShared");

    // Leaving: "Offline" reaches B, the statistics are handed over once.
    stop();
    // The statistics arrive while the engine is being stopped, so they can be read only after
    // stop(). A second entry would mean that they were handed over twice.
    ASSERT_EQ(inbox.stats.size(), 1u);
    const MeetingStatistics& stats = inbox.stats[0];
    // The "Online" set at the beginning and the "Offline" that the engine sends by itself on
    // leaving.
    EXPECT_EQ(stats.Presence_Total_Messages, 2u);
    EXPECT_EQ(stats.Chat_Total_Messages, 5u + 2u + 2u + 1u); // texts, private copies, announcements, unshare
    EXPECT_EQ(stats.File_Total_Shares, 2u);
    EXPECT_EQ(stats.File_Total_Unshares, 1u);
    EXPECT_EQ(stats.File_Max_File_Size, static_cast<double>(big.size()));
    EXPECT_EQ(stats.Chat_Net_Total_Connections, 3u);
    ASSERT_TRUE(statusLines("11", "Offline")(peer.readLines(statusLines("11", "Offline"))));

    // Each message reached B exactly once.
    peer.send("quit");
    const auto end = peer.readLines(has("done", 1));
    // Counted over the complete output after the peer has finished, so a duplicate that arrived
    // late would still be seen.
    EXPECT_EQ(linesOf(end, "message").size(), sent.size() + 3);
    EXPECT_EQ(peer.exitStatus(milliseconds(10000)), 0);
}

// Builds a record in the form the engine reads from the store, wrapped in a "ChatMessage" object.
// A private record is addressed to 11, the participant of this fixture.
Json::Value chatMessage(const std::string& id, const std::string& text, int64_t ts, bool isPrivate = false)
{
    Json::Value m;
    m["ParticipantID"] = id;
    m["ParticipantName"] = "P " + id;
    m["Message"] = text;
    m["MessageType"] = "Text";
    m["Recipients"] = isPrivate ? "11" : "All";
    m["IsPrivate"] = isPrivate;
    // The cast selects the 64-bit constructor of Json::Value, whatever type int64_t stands for on
    // the platform.
    m["TimeStamp"] = Json::Int64(ts);
    Json::Value holder;
    holder["ChatMessage"] = m;
    return holder;
}

Json::Value presence(const std::string& id, const std::string& word, int64_t ts)
{
    Json::Value s;
    s["ParticipantID"] = id;
    s["ParticipantName"] = "P " + id;
    s["Status"] = word;
    s["TimeStamp"] = Json::Int64(ts);
    s["RecipientParticipantID"] = "";
    Json::Value holder;
    holder["Status"] = s;
    return holder;
}

std::vector<std::string> texts(const std::list<ReceivedMessage>& messages)
{
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.Message);
    return out;
}

// The end is left out: range("m", 35, 60) gives m35 to m59, which is 25 texts.
std::vector<std::string> range(const char* prefix, int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i < to; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

// Fills the store before the engine starts, then checks paging, merging and the last status of
// each participant. Both services must give the same results from the same records.
TEST_P(ChatEngineTest, HistoriesOfPreparedNodes)
{
    const std::string chat = "/meetings/S-15/9001/ChatSession/";
    const std::string channel = "meetings_S-15_9001_ChatSession_";
    // Firebase gets the records as one node in a single write, PubNub as separate messages
    // published in turn. The records keep their order either way.
    auto store = [&](const std::string& name, const std::vector<Json::Value>& records) {
        if (firebase()) {
            Json::Value node;
            for (size_t i = 0; i < records.size(); ++i) {
                char key[32];
                // Firebase orders such keys as text. The leading zeros keep "-k002" before
                // "-k010", so key order is also the order of the records.
                snprintf(key, sizeof key, "-k%03zu", i);
                node[key] = records[i];
            }
            db.setValue(chat + name, node);
        } else {
            std::string pubnubName = name;
            // A channel name takes underscores where the node path has slashes:
            // "PrivateChats/11-PrivateChat" ends up as "PrivateChats_11-PrivateChat" behind the
            // channel prefix.
            std::replace(pubnubName.begin(), pubnubName.end(), '/', '_');
            for (const auto& r : records)
                db.publish(channel + pubnubName, r);
        }
    };
    std::vector<Json::Value> publicRecords, privateRecords;
    for (int i = 0; i < 60; ++i)
        publicRecords.push_back(chatMessage("2", "m" + std::to_string(i), 1000 + i));
    store("PublicChat", publicRecords);
    // The newest private message shares its time stamp with a public one.
    for (int i = 0; i < 3; ++i)
        privateRecords.push_back(chatMessage("2", "p" + std::to_string(i), i == 2 ? 1059 : 1020 + i, true));
    // The time stamps are 1020, 1021 and 1059, so the first and last each equal that of a public
    // message, m20 and m59.
    store("PrivateChats/11-PrivateChat", privateRecords);
    // Participant 1 has two records, and the later one must win: two entries in the result, with
    // "Offline" for 1.
    store("Presence", {presence("1", "Online", 1), presence("2", "Online", 2), presence("1", "Offline", 3)});

    start();
    HistoryStatusList* statuses = engine.GetStatusHistory();
    ASSERT_NE(statuses, nullptr);
    ASSERT_EQ(statuses->statuses.size(), 2u);
    EXPECT_EQ(statuses->statuses.at("1").Status, "Offline");
    EXPECT_EQ(statuses->statuses.at("2").Status, "Online");

    // Pages of 25, newest first, each in time order; then nothing.
    const std::vector<std::vector<std::string>> pages{range("m", 35, 60), range("m", 10, 35), range("m", 0, 10), {}};
    for (const auto& expected : pages) {
        HistoryMessageList* page = engine.GetLimitedPublicMessageHistory(25);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(texts(page->messages), expected);
        EXPECT_EQ(page->response.responseKind, CHAT_MESSAGE_RECEPTION_SUCCESS);
        EXPECT_EQ(page->response.httpCode, 200);
    }
    HistoryMessageList* own = engine.GetPrivateMessageHistory();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(texts(own->messages), (std::vector<std::string>{"p0", "p1", "p2"}));

    HistoryMessageList* full = engine.GetMessageHistory();
    ASSERT_NE(full, nullptr);
    // 60 public and 3 private messages. The pages fetched before do not shorten this history.
    ASSERT_EQ(full->messages.size(), 63u);
    std::vector<std::string> merged = texts(full->messages);
    // m20 and p0 both carry 1020, and the public one goes first, at 20 and 21. With p0 and p1
    // placed before it, m59 moves from 59 to 61.
    EXPECT_EQ(merged[20], "m20");
    EXPECT_EQ(merged[21], "p0");
    EXPECT_EQ(merged[61], "m59"); // public first on equal time stamps
    EXPECT_EQ(merged[62], "p2");
}

TEST_P(ChatEngineTest, EmptyNodesGiveEmptyHistories)
{
    start();
    // Each body is served on both faces: "null" is Firebase's answer for an empty node and
    // "[[],0,0]" an empty PubNub history. All of them must give an empty list and no error.
    for (const char* body : {"null", "[]", "[[],0,0]"}) {
        // Removes the fault of the previous round, so that the new body is the one that answers.
        db.clearFaults();
        kc::testing::RealtimeDbFault fault;
        fault.method = "GET";
        fault.pathPrefix = firebase() ? "/meetings/S-15/9001/ChatSession" : "/v2/history";
        fault.status = 200;
        fault.body = body;
        db.addFault(fault);
        HistoryMessageList* own = engine.GetPrivateMessageHistory();
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(own->messages.empty()) << body;
        EXPECT_EQ(own->response.responseKind, CHAT_MESSAGE_RECEPTION_SUCCESS) << body;
        HistoryStatusList* statuses = engine.GetStatusHistory();
        EXPECT_TRUE(statuses->statuses.empty()) << body;
        HistoryMessageList* full = engine.GetMessageHistory();
        EXPECT_TRUE(full->messages.empty()) << body;
    }
    db.clearFaults();
}

// This process sends and the peer is the presenter. Keys and clicks must all arrive in order,
// while mouse moves may be thinned out as long as the last position gets through.
TEST_P(ChatEngineTest, RemoteControlEventsReachThePresenterInOrder)
{
    PeerProcess peer(KC_TEST_BIN_DIR "/chat_peer", peerArguments("22"));
    ASSERT_TRUE(peer.started());
    auto has = [&](const std::string& kind, size_t count) {
        return [kind, count](const std::vector<std::string>& lines) { return linesOf(lines, kind).size() >= count; };
    };
    ASSERT_FALSE(linesOf(peer.readLines(has("ready", 1)), "ready").empty());

    // The last argument chooses the side: false sends events, true receives them.
    RemoteCtrlConfig sender = remoteConfig(self, inbox, false);
    const ChatProxySetting noProxy;
    engine.RemoteInit(&sender, &noProxy, false);
    auto event = [](int32_t source, int32_t name, int32_t x, int32_t y, const char* key, int64_t ts) {
        RemoteCtrlEvents e;
        e.EventSource = source;
        e.EventName = name;
        e.MouseX = x;
        e.MouseY = y;
        // Copies at most one byte less than the field holds, which leaves its last byte for the
        // terminator.
        std::strncpy(e.KeyScanCode, key, sizeof e.KeyScanCode - 1);
        e.EventTimeStamp = ts;
        return e;
    };
    // Sent before the presenter listens: never injected.
    ChatAPIResponse* early = engine.RemoteSendKeyMouse(event(0, 7, -1, -1, "KeyZ", 50));
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(isOk(early->httpCode));

    ASSERT_TRUE(peer.send("remote-init"));
    peer.readLines(has("remote-ready", 1));
    // Both receivers are connected once the double holds their requests.
    ASSERT_TRUE(db.waitForRequest(
        [&](const kc::testing::RecordedRequest& r) {
            return r.path.find(firebase() ? "MouseMoveEvents.json" : "/subscribe/sub-c-move") != std::string::npos;
        },
        milliseconds(5000)));
    // The request awaited above is that of the mouse-move receiver. The pause gives the receiver
    // of the other events time to connect as well.
    std::this_thread::sleep_for(milliseconds(500));

    const std::vector<RemoteCtrlEvents> sent{event(0, 7, -1, -1, "KeyA", 100), event(1, 4, 10, 20, "", 101),
                                             event(1, 3, 10, 20, "", 102), event(1, 0, 10, 20, "", 103),
                                             event(0, 8, -1, -1, "KeyA", 104)};
    for (const auto& e : sent) {
        ChatAPIResponse* r = engine.RemoteSendKeyMouse(e);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(isOk(r->httpCode));
        EXPECT_EQ(r->responseKind, REMOTE_CTRL_EVENT_SENT);
        EXPECT_EQ(r->callerValue, e.EventTimeStamp);
    }
    for (int i = 0; i < 5; ++i) {
        // A mouse move returns no result even when it is accepted, unlike the key events above.
        // The moves are sent 60 ms apart.
        EXPECT_EQ(engine.RemoteSendMouseMove(event(1, 6, 100 + i, 200 + i, "", 200 + i)), nullptr);
        std::this_thread::sleep_for(milliseconds(60));
    }
    // Waits for one time stamp instead of a number of events, because it is not fixed how many
    // moves arrive.
    auto gotMove = [](int64_t ts) {
        return [ts](const std::vector<std::string>& lines) {
            for (const auto& v : linesOf(lines, "event"))
                if (v["ts"].asInt64() == ts)
                    return true;
            return false;
        };
    };
    const auto lines = peer.readLines(gotMove(204));
    std::vector<int64_t> keys, moves;
    // Moves, sent with name 6, come through a receiver of their own and may mix with the other
    // events, so order is checked within each group.
    for (const auto& v : linesOf(lines, "event")) {
        (v["name"].asInt() == 6 ? moves : keys).push_back(v["ts"].asInt64());
        if (v["ts"].asInt64() == 100) {
            EXPECT_EQ(v["key"].asString(), "KeyA");
            EXPECT_EQ(v["source"].asInt(), 0);
        }
        if (v["ts"].asInt64() == 101) {
            EXPECT_EQ(v["x"].asInt(), 10);
            EXPECT_EQ(v["y"].asInt(), 20);
        }
    }
    // The exact list also shows that the early event with stamp 50 was not replayed when the
    // presenter connected.
    EXPECT_EQ(keys, (std::vector<int64_t>{100, 101, 102, 103, 104}));
    ASSERT_FALSE(moves.empty());
    // Positions in between may be missing, but the pointer has to end where the sender left it.
    EXPECT_EQ(moves.back(), 204);
    EXPECT_TRUE(std::is_sorted(moves.begin(), moves.end()));

    // After the presenter's side ends, nothing more is delivered.
    ASSERT_TRUE(peer.send("remote-uninit"));
    // send() does not wait for the command to be carried out, so the peer gets 300 ms to stop
    // listening. The 700 ms after the next event leave time for a delivery that should not happen.
    std::this_thread::sleep_for(milliseconds(300));
    engine.RemoteSendKeyMouse(event(0, 7, -1, -1, "KeyQ", 300));
    std::this_thread::sleep_for(milliseconds(700));
    engine.RemoteUnInit(false);
    ASSERT_EQ(inbox.remoteStats.size(), 0u); // the sending side has no statistics callback
    peer.send("quit");
    const auto end = peer.readLines(has("done", 1));
    for (const auto& v : linesOf(end, "event"))
        EXPECT_TRUE(v["ts"].asInt64() != 300 && v["ts"].asInt64() != 50) << v["ts"].asInt64();
}

INSTANTIATE_TEST_SUITE_P(Faces, ChatEngineTest, ::testing::Values("FireBase", "PubNub"));

} // namespace
