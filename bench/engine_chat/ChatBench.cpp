// Chat message latency and file-share time through the engine, each beside a
// bare libcurl path doing the same over loopback HTTPS against the
// realtime-database double (Firebase face), in one run.
//
// Latency: from ChatSendMessage to the live callback of the engine's own
// public subscription (the road of a message to every other participant:
// POST, the database, the event stream, the receiver), against a bare POST
// and a bare event-stream reader of the same node. The two alternate message
// by message, so a drift of the machine weighs on both alike.
// File share: upload (description PUT and chunked data POSTs) and download
// of a 50 MB file, against bare requests carrying the same bodies.

#include "RealtimeDb.h"
#include "base/Logging.h"
#include "chat/ChatCurlHandler.h"
#include "chat/ChatJsonParser.h"
#include "tandrel/Chat.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessages = 500;
// These first pairs are sent and awaited like the rest but not recorded, so opening connections
// does not weigh on the figures.
constexpr int kWarmUp = 20;
constexpr size_t kFileBytes = 50 * 1000 * 1000;
// Rounds of the file share, each engine then bare; their ratios' median is the figure.
constexpr int kFileRounds = 5;

// Registered with the database in main and given to the engine's configuration; the bare requests
// carry it in their auth parameter.
const char kToken[] = "bench-token";
// S and M are the session and meeting IDs set in main. They must agree, or the bare reader and the
// engine would follow different nodes.
const std::string kPublicNode = "/meetings/S/M/ChatSession/PublicChat";

// Where callbacks hand over to the measuring thread. Both lists are guarded by the mutex and never
// emptied, so an entry that arrived before the wait began is still found, and each text or file ID
// must be used only once per run.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
    std::vector<FileShareStatus> files;
    void add(const std::string& text)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            seen.push_back(text);
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        changed.notify_all();
    }
    // Searches everything seen so far at each wake-up and returns false if the text has not come
    // by the timeout.
    bool waitFor(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout,
                                [&] { return std::find(seen.begin(), seen.end(), text) != seen.end(); });
    }
};

// The engine and the bare reader follow the same node, so each side can meet the other's messages;
// the prefixes engine- and bare- keep the waits apart.
Arrivals g_engine, g_bare;

void onMessages(void*, ChatEventRecord* record)
{
    // One record may carry several messages, and each must be marked or its sender would wait for
    // the full timeout.
    for (const auto& m : record->messages)
        g_engine.add(m.Message);
}

void onFile(void*, FileShareStatus* status)
{
    // Progress reports are dropped because waitFile looks only for finished steps, and they would
    // lengthen the list it searches.
    if (status->statusKind == FILE_STATUS_PROGRESS)
        return;
    {
        std::lock_guard<std::mutex> guard(g_engine.mutex);
        g_engine.files.push_back(*status);
    }
    g_engine.changed.notify_all();
}

size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    // libcurl takes any other return value as a write error and aborts the transfer.
    return size * count;
}

// A bare event-stream reader: marks every "bare-N" text as it arrives.
size_t bareStream(char* data, size_t size, size_t count, void* target)
{
    auto* buffer = static_cast<std::string*>(target);
    // The buffer outlives the call because a text may be split between two deliveries. If one ends
    // in "bare-1 and the next begins with 7", the first finds no closing quote and stops, and the
    // second completes bare-17.
    buffer->append(data, size * count);
    size_t at;
    while ((at = buffer->find("\"bare-")) != std::string::npos) {
        const size_t start = at + 1, end = buffer->find('"', start);
        if (end == std::string::npos)
            break;
        g_bare.add(buffer->substr(start, end - start));
        // Erases up to the closing quote but not the quote itself. What remains cannot match the
        // same text again, so the search moves on.
        buffer->erase(0, end);
    }
    return size * count;
}

CURL* bareHandle(const std::string& caFile)
{
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals, which do not mix well with the several threads running
    // here.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    return easy;
}

struct Figures {
    double median, p99;
};

// Needs at least one value. For 500 messages the indexes are 250 and 495; for the five file rounds
// they are 2, the true middle, and 4, the largest.
Figures summary(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Built with the engine's own JSON code, so the bare request carries a body of the same form and
// the comparison is about transport.
std::string messageBody(const std::string& text)
{
    ReceivedMessage m;
    m.ParticipantName = "Bench";
    m.ParticipantID = "1";
    m.Message = text;
    m.MessageType = "Text";
    m.Recipients = {"All"};
    m.TimeStamp = tandrel::chat::CurrentTimeMillis();
    return tandrel::chat::ChatJsonParser::StyledText(tandrel::chat::ChatJsonParser::createMessageJson(m));
}

// A reader thread holds the bare event stream open while this thread sends one engine and one bare
// message in turn, waiting for each to arrive before sending the next. No two messages are
// therefore under way at once.
void latency(const kc::testing::RealtimeDb& db)
{
    const std::string base = db.baseUrl();
    // The bare reader follows the same node as the engine's subscription.
    std::atomic<bool> stopBare{false};
    std::thread reader([&] {
        CURL* easy = bareHandle(db.caFile());
        std::string buffer;
        curl_slist* headers = curl_slist_append(nullptr, "Accept: text/event-stream");
        // The engine's own query: ordered by time stamp, without echoes of writes.
        const std::string url = base + kPublicNode +
                                ".json?orderBy=%22ChatMessage%2FTimeStamp%22&print=silent&auth=" + kToken;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, bareStream);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &buffer);
        // Without this libcurl never calls the progress function, and the reader could not be
        // stopped: the event stream has no end of its own.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        // A nonzero return aborts the transfer. libcurl also calls this while the stream is idle,
        // about once a second, so stopping may take that long. The plus sign turns the lambda into
        // the plain function pointer the option needs.
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION,
                         +[](void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                             return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
                         });
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &stopBare);
        curl_easy_perform(easy);
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
    });
    // One handle serves all bare posts, so the connection stays open between messages.
    CURL* poster = bareHandle(db.caFile());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // Removes the Expect header, which could otherwise make libcurl hold back a larger body until
    // the server answers.
    headers = curl_slist_append(headers, "Expect:");
    const std::string postUrl = base + kPublicNode + ".json?print=silent&auth=" + kToken;
    std::string ignored;
    auto barePost = [&](const std::string& text) {
        const std::string body = messageBody(text);
        curl_easy_setopt(poster, CURLOPT_URL, postUrl.c_str());
        curl_easy_setopt(poster, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps only the pointer, so body has to live until the transfer returns. Building
        // it falls within the measured time.
        curl_easy_setopt(poster, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(poster, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(poster, CURLOPT_WRITEDATA, &ignored);
        curl_easy_perform(poster);
    };
    // Gives the bare reader time to connect before the first message goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::vector<double> engineMs, bareMs, ratios;
    // Counts from -20 to 499, and adding the warm-up gives the texts the numbers 0 to 519, each
    // used once.
    for (int i = -kWarmUp; i < kMessages; ++i) {
        const std::string engineText = "engine-" + std::to_string(i + kWarmUp);
        const std::string bareText = "bare-" + std::to_string(i + kWarmUp);
        double e = 0, b = 0;
        auto runEngine = [&] {
            const auto start = Clock::now();
            // The clock covers the call, the post and the way back to the message callback. A lost
            // message is reported, but its ten-second wait still enters the figures.
            ChatSendMessage(engineText, {"All"}, ChatCurrentTimestamp());
            if (!g_engine.waitFor(engineText))
                std::fprintf(stderr, "engine message %s lost\n", engineText.c_str());
            e = since(start);
        };
        auto runBare = [&] {
            const auto start = Clock::now();
            barePost(bareText);
            if (!g_bare.waitFor(bareText))
                std::fprintf(stderr, "bare message %s lost\n", bareText.c_str());
            b = since(start);
        };
        // For negative odd numbers the remainder is -1, which also counts as true, so the order
        // alternates through the warm-up as well. Of the 500 measured pairs each side goes first
        // in 250.
        if (i % 2) {
            runEngine();
            runBare();
        } else {
            runBare();
            runEngine();
        }
        if (i >= 0) {
            engineMs.push_back(e);
            bareMs.push_back(b);
            // The two times of a pair lie close together, so a slow moment of the machine largely
            // cancels out in their ratio.
            ratios.push_back(e / b);
        }
    }
    // The reader uses stopBare and db, both of which must outlive it, so it is joined before this
    // function returns.
    stopBare = true;
    reader.join();
    curl_slist_free_all(headers);
    curl_easy_cleanup(poster);
    const Figures fe = summary(engineMs), fb = summary(bareMs), fr = summary(ratios);
    std::printf("message latency over %d messages (ms): engine median %.3f p99 %.3f | bare median %.3f p99 %.3f\n",
                kMessages, fe.median, fe.p99, fb.median, fb.p99);
    std::printf("  median ratio engine/bare %.2f, median of per-message ratios %.2f (target <= 1.3)\n",
                fe.median / fb.median, fr.median);
}

bool waitFile(int32_t kind, const std::string& id)
{
    std::unique_lock<std::mutex> lock(g_engine.mutex);
    return g_engine.changed.wait_for(lock, std::chrono::seconds(300), [&] {
        // Results of earlier rounds stay in the list, so both the kind and the ID must match. A
        // status of another kind, such as an error, does not end the wait, which then runs to its
        // 300 seconds.
        for (const auto& f : g_engine.files)
            if (f.statusKind == kind && f.fileId == id)
                return true;
        return false;
    });
}

// Each round times an engine upload, an engine download, a bare upload and two bare downloads, and
// keeps the ratios of that round. The last engine download is compared with the source at the end.
void fileShare(const kc::testing::RealtimeDb& db, const std::string& dir)
{
    std::string bytes(kFileBytes, '\0');
    // The fixed seed gives the same content in every run.
    std::mt19937 random(50);
    for (char& c : bytes)
        c = static_cast<char>(random());
    const std::string path = dir + "/bench-50mb.bin";
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before the engine opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    // The part after the base address repeats the engine's file share address and the S and M of
    // its configuration.
    const std::string fileNode = db.baseUrl() + "/files/meetings/S/M/FileShare/";

    double engineUp = 0, engineDown = 0, bareUp = 0, bareDown = 0;
    std::vector<double> upRatios, downRatios, freshRatios;
    for (int round = 0; round < kFileRounds; ++round) {
        // A new ID for each round keeps waitFile from accepting the status of an earlier one.
        const std::string id = "bench-" + std::to_string(round);
        auto start = Clock::now();
        ChatFileShare(id, path, {"All"}, ChatCurrentTimestamp());
        waitFile(FILE_STATUS_UPLOADED, id);
        engineUp = since(start);
        start = Clock::now();
        ChatFileDownload(id, static_cast<int64_t>(bytes.size()), fileNode + id + "/File.json", dir + "/got-" + id);
        waitFile(FILE_STATUS_DOWNLOADED, id);
        engineDown = since(start);

        // Bare: the same description and the same data bodies, then the node.
        const std::string bareId = "bare-" + std::to_string(round);
        CURL* easy = bareHandle(db.caFile());
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        headers = curl_slist_append(headers, "Expect:");
        std::string reply;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
        start = Clock::now();
        const std::string description = "{\"File\":{\"FileName\":\"bench-50mb.bin\",\"Base64FileSize\":" +
                                        std::to_string(4 * bytes.size() / 3) + ",\"FileExtension\":\".bin\"}}";
        std::string url = fileNode + bareId + ".json?print=silent&auth=" + kToken;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // The body is sent the way a POST sends it, under the verb PUT, so the description is
        // stored at the node named in the address.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, description.c_str());
        curl_easy_perform(easy);
        // Returns to plain POST: the database adds each posted part under a key of its own, where
        // a PUT would replace the part before it.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
        url = fileNode + bareId + "/File.json?print=silent&auth=" + kToken;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // A multiple of three bytes encodes without padding, so only the last part can end in
        // padding. The 50,000,000 bytes make seven parts: six full ones and one of 5,000,000.
        const size_t perPart = 7500000; // 10,000,000 Base64 characters
        for (size_t offset = 0, n = 0; offset < bytes.size(); offset += perPart, ++n) {
            const size_t length = std::min(perPart, bytes.size() - offset);
            const std::string body =
                "{\"Base64FileData" + std::to_string(n) + "\": \"" +
                tandrel::chat::Base64ChunkEncode(reinterpret_cast<const unsigned char*>(bytes.data() + offset), length) +
                "\"}";
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
            // Set for each part because the last is shorter; it also spares libcurl measuring the
            // long string.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_perform(easy);
        }
        // Includes encoding the parts to Base64, work that the engine's upload has to do as well.
        bareUp = since(start);
        // A bare download writes what it receives into a file, as the engine
        // does: once on the upload's open connection, once on a new one (the
        // engine's transfer object always opens its own).
        auto download = [&](CURL* handle) {
            const auto begin = Clock::now();
            // The bare download stores the reply as it comes, still JSON and Base64, so the ratio
            // also shows what the engine spends on decoding.
            FILE* out = fopen((dir + "/bare-download").c_str(), "wb");
            const std::string node = fileNode + bareId + ".json?auth=" + kToken;
            curl_easy_setopt(handle, CURLOPT_URL, node.c_str());
            // Takes the handle back from POST to GET, which the reused upload handle needs.
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            // Restores libcurl's default writer, which expects the FILE pointer set on the next
            // line. For the upload handle this also replaces collect, which would take that
            // pointer for a string.
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, nullptr);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, out);
            curl_easy_perform(handle);
            // Closed before the time is read, so writing out the last buffered bytes is counted.
            fclose(out);
            return since(begin);
        };
        bareDown = download(easy);
        CURL* fresh = bareHandle(db.caFile());
        curl_easy_setopt(fresh, CURLOPT_HTTPHEADER, headers);
        const double freshDown = download(fresh);
        curl_easy_cleanup(fresh);
        // libcurl does not copy the header list, so it is freed only after both handles have made
        // their last request.
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
        std::printf("file share round %d (50 MB, ms): engine upload %.0f download %.0f | bare upload %.0f download %.0f"
                    " (new connection %.0f) | ratios %.2f %.2f (%.2f) (target <= 1.3)\n",
                    round, engineUp, engineDown, bareUp, bareDown, freshDown, engineUp / bareUp, engineDown / bareDown,
                    engineDown / freshDown);
        upRatios.push_back(engineUp / bareUp);
        downRatios.push_back(engineDown / bareDown);
        freshRatios.push_back(engineDown / freshDown);
        // The last round's file stays for the comparison below; the others go at once to save disk
        // space.
        if (round + 1 < kFileRounds)
            std::remove((dir + "/got-" + id).c_str());
    }
    std::printf("  file share median ratios over %d rounds: upload %.2f download %.2f, against a bare download on a"
                " new connection %.2f (target <= 1.3)\n",
                kFileRounds, summary(upRatios).median, summary(downRatios).median, summary(freshRatios).median);
    const std::string last = dir + "/got-bench-" + std::to_string(kFileRounds - 1);
    std::ifstream in(last, std::ios::binary);
    // A download that never finished leaves a missing or short file and prints DIFFERS; the exit
    // status does not depend on it.
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("  downloaded file %s\n", got == bytes ? "identical" : "DIFFERS");
    std::remove(last.c_str());
}

} // namespace

// "--files" runs the file share only.
int main(int argc, char** argv)
{
    const bool filesOnly = argc > 1 && std::string(argv[1]) == "--files";
    tandrel::base::LoggingStart(5, "/dev/null", "bench", "%d", "%s");
    // Called before the database and the engine start, because older libcurl versions do not allow
    // this while other threads run.
    curl_global_init(CURL_GLOBAL_ALL);
    kc::testing::RealtimeDb db;
    if (db.start() <= 0)
        return 1;
    db.setFirebaseTokens({kToken});
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a string literal.
    char dirTemplate[] = "/tmp/chat-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);

    ChatConfig config;
    config.participantName = "Bench";
    config.participantID = "1";
    config.sessionID = "S";
    config.meetingID = "M";
    config.serverType = "FireBase";
    config.serverBaseURL = db.baseUrl();
    config.firebaseAuthKey = kToken;
    config.fileShareAuthKey = kToken;
    config.fileShareBaseURL = db.baseUrl() + "/files";
    config.sslCertificate = db.caFile();
    config.fileBandwidthLimit = 4096;
    // 1 << 30 is 1,073,741,824 bytes, far more than the 50,000,000 of the test file.
    config.fileBWTriggerSize = 1 << 30; // no cap
    config.messageCallback = onMessages;
    config.fileStatusCallback = onFile;
    ChatProxySetting proxy;
    ChatInit(&config, &proxy);
    ChatGetLimitedPublicMessageHistory(25);
    if (!filesOnly)
        latency(db);
    fileShare(db, dir);
    ChatUnInit();
    // rmdir removes only an empty directory, so the files made by fileShare go first.
    std::remove((dir + "/bench-50mb.bin").c_str());
    std::remove((dir + "/bare-download").c_str());
    rmdir(dir.c_str());
    return 0;
}
