// Blocking REST round trip through the engine against a bare libcurl request
// with the same options, both over loopback HTTPS on a kept-alive connection.

#include "ConferenceService.h"
#include "TestCertificates.h"
#include "tandrel/Log.h"
#include "tandrel/Rest.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Lets both sides open their connection and finish the TLS handshake before times are kept.
constexpr int kWarmUp = 20;
constexpr int kRounds = 300;

// Holds microseconds for the two sides, but plain numbers when measurePair passes its ratios
// through the same summary.
struct Figures {
    double median, p90, mean;
};

double timed(const std::function<bool()>& roundTrip)
{
    const auto start = std::chrono::steady_clock::now();
    // A failed request may return early and look fast, so a single failure ends the whole
    // benchmark with status 1 instead of entering the figures.
    if (!roundTrip()) {
        fprintf(stderr, "request failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Needs at least one value. For 300 rounds the median is at index 150 and the 90th percentile at
// index 270 of the sorted times.
Figures summary(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    return {us[us.size() / 2], us[us.size() * 9 / 10], sum / us.size()};
}

// Runs the two in turn, round by round (the order alternating), so that a
// drift of the machine's speed weighs on both alike; also returns the median
// of the per-round ratios a/b.
double measurePair(const std::function<bool()>& a, const std::function<bool()>& b, Figures& figuresA,
                   Figures& figuresB)
{
    for (int i = 0; i < kWarmUp; ++i) {
        timed(a);
        timed(b);
    }
    std::vector<double> usA, usB, ratios;
    for (int i = 0; i < kRounds; ++i) {
        double ta, tb;
        // Each side goes first in 150 of the 300 rounds, so neither gains from running second.
        if (i % 2 == 0) {
            ta = timed(a);
            tb = timed(b);
        } else {
            tb = timed(b);
            ta = timed(a);
        }
        usA.push_back(ta);
        usB.push_back(tb);
        // Divides two neighbouring times, so a slow spell that hits both largely cancels: 240 over
        // 200 and 480 over 400 both give 1.2.
        ratios.push_back(ta / tb);
    }
    figuresA = summary(usA);
    figuresB = summary(usB);
    return summary(ratios).median;
}

// Grows the string by the size received but fills it with spaces, since only the status is checked
// later. It must report the full size, or libcurl aborts the transfer.
size_t discard(char*, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(size * count, ' ');
    return size * count;
}

} // namespace

int main()
{
    kc::testing::ConferenceService service;
    if (!service.start())
        return 1;
    kc::testing::AccountData account;
    account.email = "bench@example.test";
    account.password = "bench";
    service.addAccount(account);
    // The same hash goes to the engine and to the bare request as the password, so both sign in to
    // the account alike.
    const std::string hash = kc::testing::ConferenceService::passwordHash(account.email, account.password);
    const std::string ca = kc::testing::TestCertificates::instance().caFile();

    // The engine log as the program runs it: started, at INFO, into a file.
    const std::string logFile =
        (std::filesystem::temp_directory_path() / ("bench-engine-rest-" + std::to_string(getpid()) + ".log")).string();
    ScreenShareLoggingStart(2, logFile.c_str());

    RestAPIConfig config;
    config.serverURL = service.baseUrl();
    config.sslCertificate = ca;
    // One handle serves all rounds, as does the single curl handle below, so that both sides can
    // reuse a connection.
    RestHandle handle = GetRestHandle(config);
    CURL* easy = curl_easy_init();
    const std::string url = service.baseUrl() + "/api/account/detail";
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    headers = curl_slist_append(headers, "Connection: Keep-Alive");
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // With Basic chosen outright, libcurl sends the credentials with the first request instead of
    // waiting for the server to ask for them.
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(easy, CURLOPT_USERNAME, account.email.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, hash.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tandrel/1.1");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Sets the lowest version allowed; a newer one can still be agreed on.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_1);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 15L);
    // Turns a reply of 400 or above into a failed transfer, which then ends the run through timed.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    Figures engine{}, bare{};
    const double pairRatio = measurePair(
        [&] {
            // A missing result or any status but 200 counts as failure, the same rule the bare
            // request follows.
            ConferenceInfo* info = GetAccountDetails(handle, account.email, hash, "", {});
            return info && info->Response.HttpResponseCode == 200;
        },
        [&] {
            // The string would otherwise grow with every request and make later rounds do
            // different work.
            body.clear();
            long code = 0;
            return curl_easy_perform(easy) == CURLE_OK &&
                   curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 200;
        },
        engine, bare);
    // The list had to stay valid until the last request, as libcurl keeps only a pointer to it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    ReleaseRestHandle(handle);
    // Logging stops after the engine handle is released and before the file is removed, so nothing
    // is still writing to it.
    ScreenShareLoggingStop();
    std::filesystem::remove(logFile);
    service.stop();

    printf("GET /api/account/detail over loopback HTTPS, %d interleaved rounds (microseconds), engine log at INFO\n",
           kRounds);
    printf("%-26s median %8.1f  p90 %8.1f  mean %8.1f\n", "engine, blocking export", engine.median, engine.p90,
           engine.mean);
    printf("%-26s median %8.1f  p90 %8.1f  mean %8.1f\n", "bare libcurl, kept alive", bare.median, bare.p90,
           bare.mean);
    // The target is printed for the reader only; a slower engine still exits with 0.
    printf("median ratio engine/bare: %.2f, median of per-round ratios: %.2f (target at most 1.30)\n",
           engine.median / bare.median, pairRatio);
    return 0;
}
