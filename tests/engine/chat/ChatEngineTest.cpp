// The chat engine end to end: libtandrel.so loaded by name, two participants
// in two processes in one meeting, against the realtime-database double over
// HTTPS, on its Firebase and its PubNub face.

#include "ChatEngine.h"
#include "PeerProcess.h"
#include "RealtimeDb.h"

#include <gtest/gtest.h>
#include <json/reader.h>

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

bool isOk(int status) { return status == 200 || status == 204; }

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

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string tempDir()
{
    const char* home = getenv("HOME");
    return home ? home : "/tmp";
}

class ChatEngineTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.loaded()) << engine.missing;
        ASSERT_GT(db.start(), 0);
        db.setFirebaseTokens({kToken, kFileToken});
        db.setPubNubKeys(kPubKey, kSubKey);
        db.setPubNubKeys("pub-c-events", "sub-c-events");
        db.setPubNubKeys("pub-c-move", "sub-c-move");
        self = Participant{GetParam(), db.baseUrl(), db.caFile(), "11", "Ann Lee"};
    }
    bool firebase() const { return std::string(GetParam()) == "FireBase"; }
    std::vector<std::string> peerArguments(const std::string& id) const
    {
        return {GetParam(), db.baseUrl(), db.caFile(), id};
    }
    void start()
    {
        config = chatConfig(self, inbox);
        proxy = proxySetting(self);
        engine.Init(&config, &proxy);
    }

    ChatEngine engine;
    RealtimeDb db;
    Participant self;
    ChatInbox inbox;
    ChatConfig config;
    ChatProxySetting proxy;
};

TEST_P(ChatEngineTest, TwoParticipantsChatShareFilesAndSeePresence)
{
    PeerProcess peer(KC_TEST_BIN_DIR "/chat_peer", peerArguments("22"));
    ASSERT_TRUE(peer.started());
    auto has = [&](const std::string& kind, size_t count) {
        return [kind, count](const std::vector<std::string>& lines) { return linesOf(lines, kind).size() >= count; };
    };
    ASSERT_FALSE(linesOf(peer.readLines(has("ready", 1)), "ready").empty());

    start();
    ChatAPIResponse* online = engine.SetPresenceStatus("Online", engine.CurrentTimestamp(), "");
    ASSERT_NE(online, nullptr);
    EXPECT_TRUE(isOk(online->httpCode));
    EXPECT_EQ(online->responseKind, CHAT_STATUS_MESSAGE_SENT);
    HistoryStatusList* statuses = engine.GetStatusHistory();
    ASSERT_NE(statuses, nullptr);
    EXPECT_EQ(statuses->response.responseKind, CHAT_STATUS_UPDATE_SUCCESS);
    ASSERT_EQ(statuses->statuses.count("22"), 1u);
    EXPECT_EQ(statuses->statuses.at("22").Status, "Online");
    ASSERT_NE(engine.GetLimitedPublicMessageHistory(25), nullptr);

    // A's presence reaches B's status callback.
    auto statusLines = [&](const std::string& id, const std::string& word) {
        return [id, word](const std::vector<std::string>& lines) {
            for (const auto& v : linesOf(lines, "status"))
                if (v["id"] == id && v["status"] == word)
                    return true;
            return false;
        };
    };
    ASSERT_TRUE(statusLines("11", "Online")(peer.readLines(statusLines("11", "Online"))));

    // On PubNub the subscriber hears only what comes after its first reply.
    std::this_thread::sleep_for(milliseconds(300));
    const std::list<std::string> all{"All"};
    std::vector<std::string> sent;
    for (int i = 0; i < 5; ++i) {
        const std::string text = "public " + std::to_string(i) + " / with spaces & \"quotes\"";
        const int64_t ts = engine.CurrentTimestamp() + i;
        ChatAPIResponse* r = engine.SendMessage(text, all, ts);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(isOk(r->httpCode)) << r->httpCode;
        EXPECT_EQ(r->responseKind, CHAT_MESSAGE_SENT);
        EXPECT_EQ(r->callerValue, ts);
        sent.push_back(text);
    }
    ChatAPIResponse* priv = engine.SendMessage("for 22 only", {"22", "33"}, engine.CurrentTimestamp() + 10);
    EXPECT_TRUE(isOk(priv->httpCode));
    sent.push_back("for 22 only");

    const auto messages = linesOf(peer.readLines(has("message", sent.size())), "message");
    ASSERT_EQ(messages.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(messages[i]["text"].asString(), sent[i]);
        EXPECT_EQ(messages[i]["id"].asString(), "11");
        EXPECT_EQ(messages[i]["name"].asString(), "Ann Lee");
        EXPECT_EQ(messages[i]["type"].asString(), "Text");
        EXPECT_EQ(messages[i]["private"].asBool(), i == sent.size() - 1);
    }
    // The recipients text splits at ";" and keeps the blank after it.
    EXPECT_EQ(messages.back()["recipients"].asString(), "22; 33");

    // Files: one larger than one 10,000,000-character part, one empty.
    const std::string dir = tempDir();
    std::string big(7600000, '\0');
    std::mt19937 random(15);
    for (char& c : big)
        c = static_cast<char>(random());
    writeFile(dir + "/big.bin", big);
    writeFile(dir + "/empty.txt", "");
    engine.FileShare("f-big", dir + "/big.bin", all, engine.CurrentTimestamp());
    engine.FileShare("f-empty", dir + "/empty.txt", all, engine.CurrentTimestamp());
    ASSERT_TRUE(inbox.waitFor(
        [&] {
            int done = 0;
            for (const auto& f : inbox.files)
                done += f.statusKind == FILE_STATUS_UPLOADED;
            return done == 2;
        },
        std::chrono::seconds(60)));
    for (const auto& f : inbox.files)
        if (f.statusKind == FILE_STATUS_UPLOADED)
            EXPECT_TRUE(isOk(f.statusValue)) << f.fileId << " " << f.statusValue;
    EXPECT_GE(db.value("/files/meetings/S-15/9001/FileShare/f-big/File").size(), 5u); // 3 description keys + 2 parts

    const auto announced = linesOf(peer.readLines(has("message", sent.size() + 2), milliseconds(20000)), "message");
    ASSERT_EQ(announced.size(), sent.size() + 2);
    for (size_t i = sent.size(); i < announced.size(); ++i) {
        const Json::Value& a = announced[i];
        EXPECT_EQ(a["type"].asString(), "File");
        EXPECT_EQ(a["text"].asString(), "File Shared");
        const std::string id = a["fileId"].asString();
        EXPECT_EQ(a["fileSize"].asInt64(), id == "f-big" ? static_cast<int64_t>(big.size()) : 0);
        EXPECT_EQ(a["url"].asString(), db.baseUrl() + "/files/meetings/S-15/9001/FileShare/" + id + "/File.json");
        ASSERT_TRUE(peer.send("download " + id + " " + a["fileSize"].asString() + " " + a["url"].asString() + " " +
                              dir + "/got-" + id));
    }
    auto downloaded = [](size_t count) {
        return [count](const std::vector<std::string>& lines) {
            size_t n = 0;
            for (const auto& v : linesOf(lines, "file"))
                n += v["statusKind"].asInt() == FILE_STATUS_DOWNLOADED;
            return n >= count;
        };
    };
    peer.readLines(downloaded(2), milliseconds(60000));
    EXPECT_EQ(readFile(dir + "/got-f-big"), big);
    EXPECT_EQ(readFile(dir + "/got-f-empty"), "");

    // An address from outside the file store is refused before any request.
    db.clearRequests();
    const std::string foreign = db.baseUrl() + "/other/meetings/S-15/9001/FileShare/f-big/File.json";
    ASSERT_TRUE(peer.send("download f-x 10 " + foreign + " " + dir + "/got-x"));
    ASSERT_TRUE(peer.send("download f-y 10 https://127.0.0.2:1/files/x/File.json " + dir + "/got-y"));
    const auto fileLines = linesOf(peer.readLines(downloaded(4), milliseconds(20000)), "file");
    int refused = 0;
    for (const auto& v : fileLines)
        if ((v["fileId"] == "f-x" || v["fileId"] == "f-y") && v["statusKind"].asInt() == FILE_STATUS_DOWNLOADED)
            refused += v["value"].asInt() == 0;
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(db.requestCount("/other"), 0);

    // Unshare: only what this client uploaded.
    ChatAPIResponse* never = engine.FileUnShare("f-unknown", "x", all, 123);
    EXPECT_EQ(never->httpCode, 0);
    EXPECT_EQ(never->responseKind, CHAT_FILE_DELETE_FAILED);
    EXPECT_EQ(db.requestCount("/files/meetings/S-15/9001/FileShare/f-unknown", "DELETE"), 0);
    ChatAPIResponse* unshared = engine.FileUnShare("f-big", "big.bin", all, engine.CurrentTimestamp());
    EXPECT_TRUE(isOk(unshared->httpCode));
    EXPECT_EQ(unshared->responseKind, CHAT_FILE_DELETE_SUCCESS);
    EXPECT_EQ(unshared->message, "f-big");
    EXPECT_TRUE(db.value("/files/meetings/S-15/9001/FileShare/f-big").isNull());
    const auto afterUnshare = linesOf(peer.readLines(has("message", sent.size() + 3)), "message");
    ASSERT_EQ(afterUnshare.size(), sent.size() + 3);
    EXPECT_EQ(afterUnshare.back()["text"].asString(), "File UnShared");

    // Leaving: "Offline" reaches B, the statistics are handed over once.
    engine.UnInit();
    ASSERT_EQ(inbox.stats.size(), 1u);
    const MeetingStatistics& stats = inbox.stats[0];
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
    EXPECT_EQ(linesOf(end, "message").size(), sent.size() + 3);
    EXPECT_EQ(peer.exitStatus(milliseconds(10000)), 0);
}

INSTANTIATE_TEST_SUITE_P(Faces, ChatEngineTest, ::testing::Values("FireBase", "PubNub"));

} // namespace
