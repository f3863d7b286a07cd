// The local-service program as the run command starts it: everything listens,
// the written configuration points at the doubles and keeps the shipped keys,
// the demo account signs in over TLS with the written CA, and SIGTERM ends it.
#include "ConferenceService.h"
#include "tandrel/Rest.h"
#include "tandrel/RestChannels.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <mutex>
#include <thread>

// POSIX leaves this declaration to the program. The child gets the test's whole environment
// through it, HOME included.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A file that can't be opened yields an empty string, so a missing configuration shows up as
// failed comparisons on its elements rather than as an error here.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes the first match only, and only when the element holds plain text:
// `<ProfileID>1</ProfileID>` gives "1", while an absent element or one with children gives "". The
// name goes into the pattern unescaped and entities are not decoded.
std::string element(const std::string& xml, const std::string& name)
{
    std::smatch match;
    return std::regex_search(xml, match, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? match[1].str()
                                                                                           : std::string();
}

// libcurl treats any return value other than the byte count it passed in as a write error and
// aborts the transfer.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// GET with Basic credentials, verifying the peer against `caFile`; returns the HTTP status.
long get(const std::string& url, const std::string& caFile, const std::string& userPwd, std::string& body)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_USERPWD, userPwd.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // Stays 0 when the transfer itself fails, for instance when the peer's certificate does not
    // verify against caFile, so callers can tell that from an HTTP refusal such as 401.
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}

// What the control-interrupt listener of the signed-in user receives.
struct Inbox {
    // Guards both vectors, which the callbacks fill while the test waits on `changed`.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    std::vector<int> statuses;

    // The channel configuration takes plain function pointers plus a context pointer, hence a
    // static function that gets its Inbox back from `self`.
    static void onMessage(void* self, const CtrlIntrptMessage* m)
    {
        auto* inbox = static_cast<Inbox*>(self);
        std::lock_guard<std::mutex> guard(inbox->mutex);
        inbox->messages.push_back(m->Message);
        inbox->changed.notify_all();
    }
    // The test counts any status arriving here as a refusal of the channel.
    static void onStatus(void* self, int status, char*)
    {
        auto* inbox = static_cast<Inbox*>(self);
        std::lock_guard<std::mutex> guard(inbox->mutex);
        inbox->statuses.push_back(status);
        inbox->changed.notify_all();
    }
};

// Signs in through the engine as the program does, then opens the meeting's
// control-interrupt channel with the primary server's token and sees a
// message of a second participant arrive.
void expectSignInAndControlChannel(const std::string& rest, const std::string& ca, const std::string& email,
                                   const std::string& hash)
{
    RestAPIConfig config;
    config.serverURL = rest;
    config.sslCertificate = ca;
    RestHandle handle = GetRestHandle(config);
    ConferenceInfo* info = GetAccountDetails(handle, email, hash, "", {});
    // A failed ASSERT leaves this helper only. The calling test still goes on to its remaining
    // checks and to ending the child process.
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->Response.HttpResponseCode, 200u);
    // What the home window and the invitation show.
    EXPECT_EQ(info->SessionID.size(), 8u) << info->SessionID;
    EXPECT_EQ(info->SessionID.find_first_not_of("0123456789"), std::string::npos) << info->SessionID;
    EXPECT_NE(info->Meeting.ViewerURL.find(info->SessionID), std::string::npos) << info->Meeting.ViewerURL;
    ASSERT_FALSE(info->LGNumbers.empty());
    EXPECT_FALSE(info->LGNumbers[0].CountryName.empty());
    EXPECT_FALSE(info->LGNumbers[0].CityName.empty());

    // If no server is marked primary this stays default-constructed, and the BaseUrl assertion
    // below catches it. With several, the last one wins.
    MeetingServer primary;
    for (const MeetingServer& server : info->MeetingServerList)
        if (server.IsPrimary)
            primary = server;
    ASSERT_FALSE(primary.BaseUrl.empty());
    EXPECT_FALSE(primary.SecurityToken1.empty());
    Inbox inbox;
    // Both participants get the same credentials and the same inbox and differ only in their id,
    // so a status reported for either one ends the wait below.
    const auto channel = [&](const char* id) {
        return CtrlIntrpConfig{"Demo User", id, primary.ServerName, primary.BaseUrl, primary.HeaderKey2,
                               primary.HeaderKey1, primary.SecurityToken1, info->SessionID,
                               std::to_string(info->Meeting.MeetingUID), &inbox, Inbox::onStatus, Inbox::onMessage};
    };
    RestHandle listener = GetCtrlIntrpRestHandle(config, channel("1001"));
    RestHandle sender = GetCtrlIntrpRestHandle(config, channel("1002"));
    ListenInterruptNodeStart(listener);
    // Integer division accepts the whole 2xx range: 200 and 204 both give 2.
    EXPECT_EQ(SendCtrlIntrptMessage(sender, "hello", "MeetingHostRequest", "1001", {}) / 100, 2);
    {
        std::unique_lock<std::mutex> lock(inbox.mutex);
        // Waiting for a status as well as a message lets a refused channel fail at once instead of
        // after the full ten seconds.
        EXPECT_TRUE(inbox.changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return !inbox.messages.empty() || !inbox.statuses.empty();
        }));
        EXPECT_EQ(inbox.messages, std::vector<std::string>{"hello"});
        // The streamed text is evaluated only when the expectation fails, so front() is never
        // called on an empty vector.
        EXPECT_TRUE(inbox.statuses.empty()) << "refused: " << inbox.statuses.front();
    }
    // The configuration holds a pointer to the local inbox, so the listener has to be stopped and
    // the handles released before this function returns.
    ListenInterruptNodeStop(listener, {});
    for (RestHandle h : {listener, sender, handle})
        ReleaseRestHandle(h);
}

TEST(LocalService, StartsWritesItsConfigurationAndStopsOnTerm)
{
    const fs::path home = fs::path(getenv("HOME"));
    const fs::path config = home / "config/KelmoraConferenceConfig.xml";
    const fs::path ca = home / "ca.pem";
    const fs::path ready = home / "ready";
    const std::string email = "demo@kelmora.example";
    const std::string password = "Local-Demo-7";

    std::vector<std::string> args = {KC_LOCAL_SERVICE, "--state-dir", (home / "state").string(),
                                     "--config-out", config.string(), "--ca-out", ca.string(),
                                     "--email", email, "--password", password,
                                     "--ready-file", ready.string()};
    // posix_spawn wants mutable char pointers ending in a null. They point into the strings of
    // `args`, which must therefore stay alive and unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success, and takes argv[0] as a path
    // without searching PATH.
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    // The ready file is the start signal. It is polled every 20 ms for at most 20 seconds, on a
    // clock that wall-time changes don't move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(ready));

    // Read only after the ready file has appeared, since before that the configuration may be
    // absent or half written.
    const std::string xml = readAll(config);
    const std::string rest = element(xml, "WebConferenceURL");
    // rfind with position 0 can match only at the start, which makes this a prefix test; the port
    // after it is free to vary.
    EXPECT_EQ(rest.rfind("https://127.0.0.1:", 0), 0u) << rest;
    EXPECT_EQ(element(xml, "AddressCheckHost"), "127.0.0.1");
    EXPECT_EQ(element(xml, "ProfileID"), "1");
    EXPECT_EQ(element(xml, "KeyDerivationSalt"), "KelmoraMeetingInfo1");
    EXPECT_EQ(element(xml, "DisplayCrashDialog"), "1");

    std::string body;
    // The Basic password is this hash of e-mail and password, not the password as typed.
    const std::string hash = kc::testing::ConferenceService::passwordHash(email, password);
    EXPECT_EQ(get(rest + "/api/account/detail", ca.string(), email + ":" + hash, body), 200) << body;
    body.clear();
    // Expecting 401 rather than just "not 200" shows that the TLS connection worked and that the
    // service itself turned the wrong hash down.
    EXPECT_EQ(get(rest + "/api/account/detail", ca.string(), email + ":" + std::string(32, '0'), body), 401);
    expectSignInAndControlChannel(rest, ca.string(), email, hash);
    // collect appends, so a reused body has to be emptied before each request.
    body.clear();
    EXPECT_EQ(get(element(xml, "XMLURL"), ca.string(), "", body), 200);
    EXPECT_NE(body.find("10.0.127"), std::string::npos);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. The loop polls up to 500 times
    // at 20 ms, about ten seconds.
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "local-service did not end on SIGTERM";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
