// The local-service program as the run command starts it: everything listens,
// the written configuration points at the doubles and keeps the shipped keys,
// the demo account signs in over TLS with the written CA, and SIGTERM ends it.
#include "ConferenceService.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string element(const std::string& xml, const std::string& name)
{
    std::smatch match;
    return std::regex_search(xml, match, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? match[1].str()
                                                                                           : std::string();
}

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
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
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
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(ready));

    const std::string xml = readAll(config);
    const std::string rest = element(xml, "WebConferenceURL");
    EXPECT_EQ(rest.rfind("https://127.0.0.1:", 0), 0u) << rest;
    EXPECT_EQ(element(xml, "AddressCheckHost"), "127.0.0.1");
    EXPECT_EQ(element(xml, "ProfileID"), "1");
    EXPECT_EQ(element(xml, "KeyDerivationSalt"), "KelmoraMeetingInfo1");
    EXPECT_EQ(element(xml, "DisplayCrashDialog"), "1");

    std::string body;
    const std::string hash = kc::testing::ConferenceService::passwordHash(email, password);
    EXPECT_EQ(get(rest + "/api/account/detail", ca.string(), email + ":" + hash, body), 200) << body;
    body.clear();
    EXPECT_EQ(get(rest + "/api/account/detail", ca.string(), email + ":" + std::string(32, '0'), body), 401);
    body.clear();
    EXPECT_EQ(get(element(xml, "XMLURL"), ca.string(), "", body), 200);
    EXPECT_NE(body.find("10.0.127"), std::string::npos);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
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
