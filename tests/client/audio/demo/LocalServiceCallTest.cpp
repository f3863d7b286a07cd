// The local service as the run command starts it, with the program's SIP
// wrapper on our sound card (asked for through the environment, as on a
// machine without sound devices): the VOIP answer names the service's own
// bridge, the call connects over TLS with the service's CA, the bridge echoes
// the microphone back to the speaker, and hang-up ends it.
#include "BridgeLoudness.h"
#include "ConferenceService.h"
#include "WrapperTestSupport.h"

#include <curl/curl.h>
#include <json/json.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char **environ;

using kc::testing::waitUntil;

namespace {

namespace fs = std::filesystem;

size_t collect(char *data, size_t size, size_t count, void *out)
{
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

// A request with Basic credentials verified against `caFile`; the parsed JSON answer.
Json::Value call(const std::string &url, const std::string &caFile, const std::string &userPwd, const char *postBody)
{
    std::string body;
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_USERPWD, userPwd.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody);
    }
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    Json::Value json;
    std::istringstream in(body);
    Json::parseFromStream(Json::CharReaderBuilder(), in, &json, nullptr);
    return json;
}

class LocalService {
public:
    explicit LocalService(const fs::path &home) : m_home(home) {}
    ~LocalService()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    bool start(const std::string &email, const std::string &password)
    {
        std::vector<std::string> args = {KC_LOCAL_SERVICE, "--state-dir", (m_home / "state").string(),
                                         "--config-out", (m_home / "config.xml").string(), "--ca-out", ca(),
                                         "--email", email, "--password", password,
                                         "--ready-file", (m_home / "ready").string()};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        return waitUntil([&] { return fs::exists(m_home / "ready"); }, 20000);
    }
    std::string ca() const { return (m_home / "ca.pem").string(); }
    std::string restUrl() const
    {
        std::ifstream in(m_home / "config.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::smatch match;
        const std::string xml = text.str();
        return std::regex_search(xml, match, std::regex("<WebConferenceURL>([^<]*)</WebConferenceURL>"))
                   ? match[1].str()
                   : std::string();
    }

private:
    fs::path m_home;
    pid_t m_pid = 0;
};

} // namespace

TEST(LocalServiceAudio, VoipAnswerLeadsToAConnectedEchoedCall)
{
    QTemporaryDir home;
    LocalService service(fs::path(home.path().toStdString()));
    const std::string email = "demo@kelmora.example", password = "Local-Demo-7";
    ASSERT_TRUE(service.start(email, password));
    const std::string rest = service.restUrl();
    const std::string credentials = email + ":" + kc::testing::ConferenceService::passwordHash(email, password);

    const Json::Value account = call(rest + "/api/account/detail", service.ca(), credentials, nullptr);
    const std::string sessionId = account["MeetingCodes"]["SessionID"].asString();
    ASSERT_FALSE(sessionId.empty()) << account.toStyledString();
    const Json::Value voip =
        call(rest + "/api/conference/" + sessionId + "/voip//detail", service.ca(), credentials, "{}");
    ASSERT_TRUE(voip["IsVOIPEnabled"].asBool()) << voip.toStyledString();
    const std::string server = voip["VOIPServerTandrel"].asString();
    ASSERT_EQ(0u, server.rfind("127.0.0.1:", 0)) << server;
    // The header key is the run's own, not a built-in one.
    EXPECT_EQ(16u, voip["VOIPSecretKey"].asString().size());

    // The program trusts the service's CA only; our sound card stands in for
    // the missing hardware.
    QTemporaryDir resources;
    resourceFolderWithCa(resources, service.ca());
    AudioLog log;
    SignalRecord record;
    PjsipWrapper *wrapper = PjsipWrapper::getInstance();
    record.connectTo(wrapper);
    wrapper->VOIPServerTandrel = server;
    wrapper->VOIPCallID = voip["VOIPCallID"].asString();
    wrapper->VOIPPassword = voip["VOIPPassword"].asString();
    wrapper->VOIPSecretKey = voip["VOIPSecretKey"].asString();
    wrapper->AttendeePin = voip["AttendeePin"].asString();
    wrapper->SessionID = sessionId;
    wrapper->ConferenceCode = account["MeetingCodes"]["ConferenceCode"].asString();
    wrapper->audioApplicationInit();
    ASSERT_TRUE(record.waitFor("init ok"));
    ASSERT_TRUE(SyntheticSoundCard::configured());
    EXPECT_EQ(2u, SyntheticSoundCard::devices().size());

    // The user is in the meeting before his computer audio dials in.
    call(rest + "/api/meeting/" + sessionId + "/start", service.ca(), credentials, "{}");
    const std::string join = "{\"SessionID\":\"" + sessionId + "\",\"EmailAddress\":\"" + email +
                             "\",\"FirstName\":\"Demo\"}";
    call(rest + "/api/meeting/participant/add", service.ca(), credentials, join.c_str());

    wrapper->audioCallStart();
    ASSERT_TRUE(record.waitFor("connected"));
    // The service lists the call as the user's "ConferenceHost" leg with the
    // pin it dialled in with, the one his own participant carries: the chat
    // list shows the two as one person.
    Json::Value details;
    EXPECT_TRUE(waitUntil([&] {
        details = call(rest + "/api/meeting/" + sessionId + "/detail", service.ca(), credentials, nullptr);
        return details["ConferenceParticipants"].size() == 1;
    }, 10000)) << details.toStyledString();
    const int pin = std::stoi(voip["AttendeePin"].asString());
    ASSERT_EQ(details["MeetingParticipants"].size(), 1u);
    EXPECT_EQ(details["MeetingParticipants"][0]["AttendeePin"].asInt(), pin);
    EXPECT_EQ(details["ConferenceParticipants"][0]["AttendeePin"].asInt(), pin);
    EXPECT_EQ(details["ConferenceParticipants"][0]["Role"].asString(), "ConferenceHost");
    // The bridge sends the microphone's talker back: the speaker plays it.
    ASSERT_TRUE(waitUntil([] {
        int rate = 0;
        const auto played = SyntheticSoundCard::played("Synthetic Speaker", &rate);
        return rate > 0 && recentLoudness(played, size_t(rate)) > 300;
    }, 10000));

    wrapper->endAudioCall();
    EXPECT_TRUE(record.waitFor("disconnected"));
    EXPECT_FALSE(record.has("failed"));
    destroyWrapper(wrapper);
}
