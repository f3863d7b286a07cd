// The REST frame through the loaded library, against the conference-service
// double over real HTTPS.

#include "ConferenceService.h"
#include "EngineLibrary.h"
#include "TestCertificates.h"
#include "TestProxy.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using kc::testing::ConferenceService;
using kc::testing::ScriptedAnswer;
using kc::testing::TestCertificates;

namespace {

const char kEmail[] = "ada@example.test";
const char kPassword[] = "correct horse";

// Builds the expected Authorization value inside the test, so the engine's own encoder is not
// checked against itself. Three bytes form a 24-bit number that is split into four 6-bit table
// indexes. For "Ma" the number is 0x4D6100, the indexes are 19, 22 and 4, and the result is
// "TWE=".
std::string base64(const std::string& in)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // The test is written as i + 2 < size because size - 2 would wrap around for inputs shorter
    // than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The casts matter for bytes from 0x80 up: a signed char would be sign-extended and set
        // bits belonging to its neighbours.
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {table[v >> 18 & 63], table[v >> 12 & 63], table[v >> 6 & 63], table[v & 63]};
    }
    // One byte left over yields two characters and two '='; two bytes left over yield three
    // characters and one '='. An input whose length is a multiple of three takes neither branch.
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {table[v >> 18 & 63], table[v >> 12 & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {table[v >> 18 & 63], table[v >> 12 & 63], table[v >> 6 & 63], '='};
    }
    return out;
}

// Collects completions from the worker thread.
struct Completions {
    // Guards results and threads, which the worker fills while the test thread waits. Entries with
    // the same index in both vectors belong to the same completion.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<void*> results;
    std::vector<std::string> threads;
    std::vector<int> order;

    // Static, so that its address fits the plain function pointer in CallbackInfo_s; the object
    // itself travels as the first argument. It has to outlive every request posted with it.
    static void onRecord(void* self, void* result)
    {
        auto* c = static_cast<Completions*>(self);
        char name[32] = {};
        // Asks for the name of the thread running the callback, which is how a test learns who
        // delivered the result.
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard<std::mutex> guard(c->mutex);
        c->results.push_back(result);
        c->threads.push_back(name);
        // Notifying with the mutex still held keeps a waiter from leaving waitFor, and letting a
        // Completions on its stack die, while notify_all is still using it.
        c->changed.notify_all();
    }
    // The predicate is checked before sleeping, so completions that came in earlier count too, and
    // a spurious wake-up does not end the wait. Returns false if count is not reached within 20
    // seconds.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return results.size() >= count; });
    }
};

// Gives each test a loaded engine, its own log file and a running service double with one account.
// Tests create their own handles from config and release them before TearDown.
class RestFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes Google Test skip the test body, so no test calls through an
        // unresolved pointer.
        ASSERT_TRUE(engine.loaded()) << dlerror() << " missing: " << engine.missing;
        // The process id and the test name keep tests that run in parallel from sharing a log,
        // which would spoil the line counts.
        logFile = std::filesystem::temp_directory_path() /
                  ("rest-frame-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        // A file left by an earlier run with the same process id would add lines to the counts.
        std::filesystem::remove(logFile);
        engine.LoggingStart(0, logFile.c_str());
        ASSERT_TRUE(service.start());
        kc::testing::AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        // The returned copy carries the session id and host code that the tests later compare with
        // answers and search for in the log.
        stored = service.addAccount(account);
        config.serverURL = service.baseUrl();
        // The engine verifies the server certificate, so it has to be given the CA that the
        // double's certificate comes from.
        config.sslCertificate = TestCertificates::instance().caFile();
        // Sign-in passes this hash as the password; the plain password is used only to set up the
        // account and compute the hash.
        hash = ConferenceService::passwordHash(kEmail, kPassword);
    }
    void TearDown() override
    {
        service.stop();
        engine.LoggingStop();
        std::filesystem::remove(logFile);
    }

    std::string logText()
    {
        // The file is opened afresh on each call, so the text holds what has been logged up to
        // now, even while logging is still on.
        std::ifstream in(logFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // The search resumes one character after each match, so overlapping matches would be
        // counted as well.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The empty callback selects the blocking form: the call returns when the answer is in, with a
    // pointer to the handle's record and not a fresh copy. A later call on the same handle
    // overwrites what the pointer shows.
    ConferenceInfo* signIn(RestHandle handle)
    {
        return engine.GetAccountDetails(handle, kEmail, hash, "", {});
    }

    EngineLibrary engine;
    ConferenceService service;
    kc::testing::AccountData stored;
    RestAPIConfig config;
    std::string hash;
    std::filesystem::path logFile;
};

TEST_F(RestFrameTest, BlockingAccountDetailsOverHttps)
{
    RestHandle handle = engine.GetRestHandle(config);
    ASSERT_NE(handle, nullptr);
    ConferenceInfo* info = signIn(handle);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Response.HttpResponseCode, 200u);
    EXPECT_EQ(info->Response.StatusCode, 1);
    EXPECT_EQ(info->Email, kEmail);
    EXPECT_EQ(info->SessionID, stored.sessionId);

    auto request = service.waitForRequest("GET", "/api/account/detail", std::chrono::seconds(5));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("User-Agent"), "Tandrel/1.1");
    // The user part is the e-mail address and the password part is the hash, joined by a colon and
    // encoded as Basic credentials.
    EXPECT_EQ(request->header("Authorization"), "Basic " + base64(std::string(kEmail) + ":" + hash));
    EXPECT_EQ(request->header("Connection"), "Keep-Alive");
    EXPECT_FALSE(request->hasHeader("Expect"));

    // The same slot answers again at the same address.
    EXPECT_EQ(signIn(handle), info);
    engine.DisplayStats(handle, info);
    engine.ReleaseRestHandle(handle);

    const std::string log = logText();
    EXPECT_NE(log.find("Function [GetAccountDetails] Thread ID : "), std::string::npos);
    EXPECT_NE(log.find("Function [GetAccountDetails] Execution Duration :"), std::string::npos);
    EXPECT_NE(log.find("serverPath: " + service.baseUrl() + "/api/account/detail"), std::string::npos);
    EXPECT_NE(log.find("==================== Rest_APIs_Stats ===================="), std::string::npos);
    // Labels are padded to 32 characters. " HostCode" has 9 with its leading space, so 23 spaces
    // follow before the colon, and the value itself is masked.
    EXPECT_NE(log.find(" HostCode" + std::string(32 - 9, ' ') + ": ****"), std::string::npos);
    // The absence checks mean something only because the checks above have shown that the log
    // holds the call and the statistics dump.
    EXPECT_EQ(log.find(hash), std::string::npos) << "the password hash reached the log";
    EXPECT_EQ(log.find(stored.hostCode), std::string::npos) << "the host code reached the log";
}

TEST_F(RestFrameTest, CredentialsRules)
{
    RestHandle handle = engine.GetRestHandle(config);
    // Nothing stored yet: no Authorization at all.
    ServerResponse* response = engine.StartConferenceMeeting(handle, stored.sessionId, nullptr, {});
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->HttpResponseCode, 401u);
    // Waiting on the service gives access to the request as it arrived, headers included, and not
    // just to the engine's view of the answer.
    auto anonymous = service.waitForRequest("POST", "/api/meeting/.*/start", std::chrono::seconds(5));
    ASSERT_TRUE(anonymous);
    EXPECT_FALSE(anonymous->hasHeader("Authorization"));

    // A bearer token alone.
    service.addBearerToken("tok-1", kEmail);
    // With e-mail and password empty and a token given, the token alone decides the header.
    ConferenceInfo* info = engine.GetAccountDetails(handle, "", "", "tok-1", {});
    EXPECT_EQ(info->Response.HttpResponseCode, 200u);
    auto bearer = service.waitForRequest("GET", "/api/account/detail", std::chrono::seconds(5));
    ASSERT_TRUE(bearer);
    EXPECT_EQ(bearer->header("Authorization"), "Bearer tok-1");

    // Wrong password: 401 and the slot keeps the status of its last answer.
    info = engine.GetAccountDetails(handle, kEmail, "wrong", "", {});
    // The HTTP status and the status from the body are separate fields. After this 401 only
    // HttpResponseCode changes, while StatusCode and Email still show the earlier success, so a
    // caller has to look at the HTTP code first.
    EXPECT_EQ(info->Response.HttpResponseCode, 401u);
    EXPECT_EQ(info->Response.StatusCode, 1);
    EXPECT_EQ(info->Email, kEmail);
    engine.ReleaseRestHandle(handle);
}

// The blocking wait ends when the task signals, not at the next 100 ms tick.
TEST_F(RestFrameTest, BlockingResultArrivesWithoutAFixedDelay)
{
    RestHandle handle = engine.GetRestHandle(config);
    signIn(handle); // connection and TLS session set up
    // Starts at the largest duration so that the first measurement always replaces it.
    auto fastest = std::chrono::steady_clock::duration::max();
    // The fastest of five runs is used, so a pause on a busy machine does not fail the test as
    // long as one run is undisturbed.
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        signIn(handle);
        fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
    }
    // A wait that ended only at the 100 ms tick could not come in under 80 ms, while a signalled
    // one on a warm connection needs far less.
    EXPECT_LT(fastest, std::chrono::milliseconds(80));
    engine.ReleaseRestHandle(handle);
}

TEST_F(RestFrameTest, CallbackFormCompletesOnTheWorkerInPostingOrder)
{
    RestHandle handle = engine.GetRestHandle(config);
    ConferenceInfo* blocking = signIn(handle);
    Completions done;
    CallbackInfo_s callback{&done, &Completions::onRecord};
    // In the callback form null is the normal return value, not an error; the record arrives
    // through onRecord.
    EXPECT_EQ(engine.GetAccountDetails(handle, kEmail, hash, "", callback), nullptr);
    EXPECT_EQ(engine.GetAccountDetails(handle, kEmail, hash, "", callback), nullptr);
    ASSERT_TRUE(done.waitFor(2));
    // Both posted requests have reported by now, so no other thread writes to the vectors during
    // these unlocked reads. The callback receives the same record address that the blocking form
    // returned.
    EXPECT_EQ(done.results[0], blocking);
    // Linux keeps at most 15 characters of a thread name, so the 17-character name is seen as
    // "RESTAPIImplThre".
    EXPECT_EQ(done.threads[0], std::string("RESTAPIImplThread").substr(0, 15));

    // Releasing with requests queued lets all of them complete first.
    for (int i = 0; i < 3; ++i)
        engine.GetAccountDetails(handle, kEmail, hash, "", callback);
    engine.ReleaseRestHandle(handle);
    // Two earlier completions plus the three queued ones. No waitFor is needed, because the
    // release returns only after the queue has been worked off.
    EXPECT_EQ(done.results.size(), 5u);
}

// Walks a handle between ready and in a meeting. An end is refused with null while the handle is
// ready, so the later null checks serve as a probe for the current state.
TEST_F(RestFrameTest, MeetingStateMachine)
{
    RestHandle handle = engine.GetRestHandle(config);
    signIn(handle);
    EXPECT_EQ(engine.EndConferenceMeeting(handle, stored.sessionId, {}), nullptr);
    EXPECT_NE(logText().find("Invalid State [0]"), std::string::npos);

    service.script("POST", "/api/meeting/.*/start", ScriptedAnswer{401, {}, {}, {}, {}, {}, 1});
    // A start that fails with 401 must not move the state, which the refused end on the next line
    // confirms.
    EXPECT_EQ(engine.StartConferenceMeeting(handle, stored.sessionId, nullptr, {})->HttpResponseCode, 401u);
    EXPECT_EQ(engine.EndConferenceMeeting(handle, stored.sessionId, {}), nullptr); // still ready

    System_Info system{"Mac OS 10.12", "1920x1080", "10.0.127", {}, ""};
    // An earlier start request already matches the same pattern. Passing this count to
    // waitForRequest skips it and picks the one sent next.
    const size_t before = service.requestCount();
    ServerResponse* start = engine.StartConferenceMeeting(handle, stored.sessionId, &system, {});
    EXPECT_EQ(start->HttpResponseCode, 200u);
    auto wire = service.waitForRequest("POST", "/api/meeting/.*/start", std::chrono::seconds(5), before);
    ASSERT_TRUE(wire);
    // Only the version and the operating system are sent at the start; the display resolution in
    // the same struct stays out of the body. The trailing newline is part of the styled text.
    EXPECT_EQ(wire->body, "{\n   \"AppVersion\" : \"10.0.127\",\n   \"OperatingSystem\" : \"Mac OS 10.12\"\n}\n");
    EXPECT_EQ(wire->header("Content-Type"), "application/json");
    EXPECT_EQ(wire->header("Accept"), "application/json");
    EXPECT_FALSE(wire->hasHeader("Expect"));

    // An end answered with StatusCode 0 leaves the meeting state; a real one ends it.
    ScriptedAnswer refused;
    // The HTTP exchange itself succeeds here, so the handle must go by the StatusCode in the body
    // to decide whether the meeting is over.
    refused.statusCode = 0;
    refused.times = 1;
    service.script("GET", "/api/meeting/.*/end", refused);
    EXPECT_EQ(engine.EndConferenceMeeting(handle, stored.sessionId, {})->StatusCode, 0);
    // Puts the double's meeting back to not ended, so that the next end can be answered as a real
    // one.
    service.updateMeeting(stored.sessionId, [](kc::testing::MeetingData& m) { m.ended = false; });
    ServerResponse* end = engine.EndConferenceMeeting(handle, stored.sessionId, {});
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->StatusCode, 1);
    // The successful end returned the handle to ready, so one more end is refused.
    EXPECT_EQ(engine.EndConferenceMeeting(handle, stored.sessionId, {}), nullptr);

    // Callback form: the internal completion moves the state, then calls back.
    Completions done;
    EXPECT_EQ(engine.StartConferenceMeeting(handle, stored.sessionId, &system, {&done, &Completions::onRecord}),
              nullptr);
    ASSERT_TRUE(done.waitFor(1));
    // This works without a further wait because the state is moved before the user's callback
    // runs. In the other order, an end issued right after waitFor could still find the handle
    // ready.
    EXPECT_NE(engine.EndConferenceMeeting(handle, stored.sessionId, {}), nullptr);
    engine.ReleaseRestHandle(handle);
}

// Covers two kinds of refusal: a pointer the library never handed out, and a handle that has
// already been released. Both return null, but they leave different traces in the log.
TEST_F(RestFrameTest, RefusedHandles)
{
    int notAHandle = 0;
    EXPECT_EQ(engine.GetAccountDetails(&notAHandle, kEmail, hash, "", {}), nullptr);
    std::string log = logText();
    EXPECT_EQ(count(log, "Invalid Handle [0x"), 1u);
    // An unknown pointer is turned down before the entry line is written, so the log has the
    // refusal but no function lines.
    EXPECT_EQ(count(log, "Function [GetAccountDetails]"), 0u);

    RestHandle handle = engine.GetRestHandle(config);
    engine.ReleaseRestHandle(handle);
    EXPECT_EQ(engine.GetAccountDetails(handle, kEmail, hash, "", {}), nullptr);
    engine.ReleaseRestHandle(handle); // refused, not a crash
    log = logText();
    // For a released handle the refusal lies between the entry and duration lines. Searching from
    // the last entry keeps the refusal logged for the unknown pointer out of the comparison.
    const size_t entry = log.rfind("Function [GetAccountDetails] Thread ID");
    const size_t refusal = log.find("Invalid Handle", entry);
    const size_t duration = log.find("Function [GetAccountDetails] Execution Duration", entry);
    ASSERT_NE(entry, std::string::npos);
    // A missing refusal fails here too, since npos is the largest size_t and cannot be below
    // duration. A missing duration would pass this line, which is why it is checked on its own.
    EXPECT_LT(refusal, duration);
    EXPECT_NE(duration, std::string::npos);
}

// A proxy change does not wait for the blocking request that holds the handle.
TEST_F(RestFrameTest, ProxyChangeRunsWhileABlockingRequestWaits)
{
    RestHandle handle = engine.GetRestHandle(config);
    ScriptedAnswer slow;
    slow.delay = std::chrono::milliseconds(1500);
    slow.times = 1;
    service.script("GET", "/api/account/detail", slow);
    std::thread request([&] { signIn(handle); });
    // Once the service has seen the request, the blocking call is certain to hold the handle.
    // Without this wait the proxy change might run first and prove nothing.
    ASSERT_TRUE(service.waitForRequest("GET", "/api/account/detail", std::chrono::seconds(5)));
    const auto start = std::chrono::steady_clock::now();
    engine.ChangeProxySettings(handle, ProxySetting());
    // The answer is held back for 1500 ms, so a change that waited for the request would take well
    // over this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // The request has to finish before the release, and the thread must be joined before its
    // captured locals go away.
    request.join();
    engine.ReleaseRestHandle(handle);
}

TEST_F(RestFrameTest, ChannelHandlesReleaseWithoutAListenLoop)
{
    RestHandle ctrl = engine.GetCtrlIntrpRestHandle(config, CtrlIntrpConfig());
    RestHandle keyFrame = engine.GetKeyFrameRequestRestHandle(config, KeyFrameRequestConfig());
    ASSERT_NE(ctrl, nullptr);
    // A channel handle also takes the ordinary account calls, without its listen loop ever having
    // been started.
    EXPECT_EQ(signIn(ctrl)->Response.HttpResponseCode, 200u);
    engine.ChangeProxySettings(keyFrame, ProxySetting());
    engine.ChangeAuthToken(keyFrame, AuthTokenSetting{{"a", "b", "c", "d"}});
    engine.ReleaseRestHandle(ctrl);
    engine.ReleaseRestHandle(keyFrame);
    // Refusals are logged with the word "Invalid", so a count of zero shows that every call on
    // both handles was accepted.
    EXPECT_EQ(count(logText(), "Invalid"), 0u);
}

// Proxy and token changes take no handle lock, so they may run while another
// thread releases the handle: they are refused once it is released, never
// reach the deleted object (ThreadSanitizer watches the teardown).
// Calls racing the release either act on the live handle or are refused;
// every call made after the release returned is refused and changes nothing.
TEST_F(RestFrameTest, LockFreeChangesRacingTheRelease)
{
    // Plain ints are enough: only the changer thread writes them, and the main thread reads them
    // after join. They add up over all rounds.
    int callsAfterRelease = 0, refusedAfterRelease = 0;
    for (int round = 0; round < 5; ++round) {
        RestHandle ctrl = engine.GetCtrlIntrpRestHandle(config, CtrlIntrpConfig());
        ASSERT_NE(ctrl, nullptr);
        std::atomic<bool> go{false}, released{false}, done{false};
        std::thread changer([&] {
            // Spins instead of sleeping, so the calls start as close as possible to the moment go
            // is set.
            while (!go) {
            }
            while (!done) {
                // Sampled before the calls. A pass during which the release finishes still counts
                // as live, so only calls begun after the release returned are held to the strict
                // rule.
                const bool after = released;
                engine.ChangeAuthToken(ctrl, AuthTokenSetting{{"a", "b", "c", "d"}});
                engine.ChangeProxySettings(ctrl, ProxySetting());
                CommChannelStatistics stats{};
                // A marker that no live answer gives. If it is still there after the call, the
                // struct was left untouched.
                stats.CommChannel_Net_Total_Connections = -1;
                engine.GetCommChannelStatistics(ctrl, &stats);
                const int sent = engine.SendCtrlIntrptMessage(ctrl, "m", "T", "r", {});
                if (after) {
                    ++callsAfterRelease;
                    // Adds 1 only if the statistics were left alone and the send returned 0; a
                    // pass in which just one of them was refused makes the totals differ.
                    refusedAfterRelease += stats.CommChannel_Net_Total_Connections == -1 && sent == 0;
                } else {
                    // Live: the counters were copied (2 connections), or refused as a whole.
                    EXPECT_TRUE(stats.CommChannel_Net_Total_Connections == 2 ||
                                stats.CommChannel_Net_Total_Connections == -1);
                }
            }
        });
        go = true;
        // The short sleeps on both sides of the release give the changer time on the live handle
        // and on the released one.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine.ReleaseRestHandle(ctrl);
        released = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        done = true;
        // The thread uses this round's handle and atomics by reference, so it has to end before
        // they go out of scope.
        changer.join();
    }
    // Without this check the comparison below would hold as 0 == 0 if no call ever ran after a
    // release.
    EXPECT_GT(callsAfterRelease, 0);
    EXPECT_EQ(refusedAfterRelease, callsAfterRelease);
    // Each refused call says so: four exports per round of calls.
    EXPECT_GE(count(logText(), "Invalid Handle"), 4u * callsAfterRelease);
}

// Broken or unreadable answers never pass for a success, and the earlier
// answer's members stay.
TEST_F(RestFrameTest, FaultyAnswersAreFailures)
{
    RestHandle handle = engine.GetRestHandle(config);
    // A good answer first, so that there are members to keep and a StatusCode of 1 that a faulty
    // answer could wrongly leave standing.
    ASSERT_EQ(signIn(handle)->Response.StatusCode, 1);
    const ScriptedAnswer::Fault faults[] = {ScriptedAnswer::Fault::DropAfterHeaders,
                                            ScriptedAnswer::Fault::TruncatedBody,
                                            ScriptedAnswer::Fault::MalformedBody,
                                            ScriptedAnswer::Fault::EmptyBody};
    for (ScriptedAnswer::Fault fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        ScriptedAnswer answer;
        answer.fault = fault;
        // The fault applies to one request only, so the sign-in after the loop gets a normal
        // answer again.
        answer.times = 1;
        service.script("GET", "/api/account/detail", answer);
        ConferenceInfo* info = signIn(handle);
        // Unlike after a readable 401, the old StatusCode of 1 must not survive here, although
        // Email and SessionID do.
        EXPECT_NE(info->Response.StatusCode, 1);
        EXPECT_EQ(info->Email, kEmail);
        EXPECT_EQ(info->SessionID, stored.sessionId);
    }
    // The handle recovers by itself, even after connections that were cut off in the middle of an
    // answer.
    EXPECT_EQ(signIn(handle)->Response.StatusCode, 1);
    engine.ReleaseRestHandle(handle);
}

TEST_F(RestFrameTest, PathIdentifiersAreEscaped)
{
    RestHandle handle = engine.GetRestHandle(config);
    signIn(handle);
    const size_t before = service.requestCount();
    // Unescaped, the slash would add a path segment and the question mark would start a query, so
    // the request would reach another resource.
    engine.StartConferenceMeeting(handle, "a/b c?", nullptr, {});
    engine.StartConferenceMeeting(handle, stored.sessionId, nullptr, {});
    auto requests = service.requests();
    // Both calls block, so their two requests are recorded in this order right behind the earlier
    // ones, and before serves as the index of the first.
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_NE(requests[before].target.find("/api/meeting/a%2Fb%20c%3F/start"), std::string::npos);
    EXPECT_NE(requests[before + 1].target.find("/api/meeting/" + stored.sessionId + "/start"), std::string::npos);
    engine.ReleaseRestHandle(handle);
}

TEST_F(RestFrameTest, CertificateVerification)
{
    const auto otherDir = std::filesystem::temp_directory_path() / ("rest-other-ca-" + std::to_string(getpid()));
    // A second, unrelated CA in a directory of its own, so the service's certificate cannot be
    // verified against it.
    const TestCertificates other = TestCertificates::generate(otherDir.string());
    RestAPIConfig wrong = config;
    wrong.sslCertificate = other.caFile();
    RestHandle handle = engine.GetRestHandle(wrong);
    // The TLS handshake fails before any HTTP answer exists, so the code is 0. The call still
    // returns the record, not null.
    EXPECT_EQ(signIn(handle)->Response.HttpResponseCode, 0u);
    engine.ReleaseRestHandle(handle);
    std::filesystem::remove_all(otherDir);

    // The same service with the right CA answers 200, which shows that the certificate alone
    // caused the failure above.
    handle = engine.GetRestHandle(config);
    EXPECT_EQ(signIn(handle)->Response.HttpResponseCode, 200u);
    engine.ReleaseRestHandle(handle);
}

TEST_F(RestFrameTest, ProxyCredentialsAfter407)
{
    kc::testing::TestProxyOptions options;
    options.user = "puser";
    options.password = "ppass";
    kc::testing::TestProxy proxy(options);
    ASSERT_GT(proxy.start(), 0);

    struct Case {
        const char* password;
        // A proxy that turns the credentials down is reported as 407 in HttpResponseCode, the same
        // field that carries the server's own status.
        uint32_t status;
    } cases[] = {{"wrong", 407u}, {"ppass", 200u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // A new handle for each case, so that no connection or credentials from the case before
        // are reused.
        RestHandle handle = engine.GetRestHandle(config);
        engine.ChangeProxySettings(handle, ProxySetting{"127.0.0.1:" + std::to_string(proxy.port()), "puser",
                                                        c.password, true});
        EXPECT_EQ(signIn(handle)->Response.HttpResponseCode, c.status);
        if (c.status == 200u) { // later requests send the credentials at once
            EXPECT_EQ(signIn(handle)->Response.HttpResponseCode, 200u);
        }
        engine.ReleaseRestHandle(handle);
    }
    // Each case needs at least one attempt with credentials, the wrong ones included.
    EXPECT_GE(proxy.authAttempts(), 2);
    proxy.stop();
}

} // namespace
