// The chat and remote-control exports: process-wide objects, state words,
// the interface lock, trace lines, and tasks posted to the objects' threads.

#include "tandrel/Chat.h"

#include "base/Time.h"
#include "base/WaitableEvent.h"
#include "chat/ChatAPI.h"
#include "chat/ChatLog.h"
#include "chat/RemoteCtrl.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

namespace tandrel::chat {
namespace {

using namespace tandrel::base;

// Backs the exported chat and remote-control functions with one set of reference-counted objects
// kept in a single static state. An export opens a trace object, which may also take the interface
// lock, checks its state word, takes a reference to its object, and then calls it directly, posts
// a task, or posts and waits for the result. The first history read after ChatInit starts the
// matching subscription loops on objects of their own. Changes of proxy or token skip the
// interface lock, work on a snapshot of references, and restart the running loops. Tear-down moves
// the references out of the state, ends the loops, and then stops the threads.
struct InterfaceState {
    // -1 before the first init, 0 while in use, 1 during tear-down and 2 after it. Only 0 lets the
    // exports that use the objects go ahead.
    std::atomic<int> chatWord{-1}, senderWord{-1}, receiverWord{-1};
    std::mutex interfaceLock;
    // The objects; replaced under objectsMutex so an export without the
    // interface lock can take its own reference.
    std::mutex objectsMutex;
    // mainChat serves the requests. Each of the others carries one long-running subscription loop,
    // which would otherwise hold up the requests queued on the same thread.
    scoped_refptr<ChatAPI> mainChat, publicChat, privateChat, presenceChat;
    // Set by the first history read that needs the loops and cleared by ChatUnInit, so the loops
    // are posted once per init.
    std::atomic<bool> chatSubscriptionsStarted{false}, presenceSubscriptionStarted{false};
    scoped_refptr<RemoteCtrl> keyMouseSender;
    // Ten senders, so that a mouse move can go out while earlier ones are still being sent.
    std::array<scoped_refptr<RemoteCtrl>, 10> mouseMoveSenders;
    scoped_refptr<RemoteCtrl> eventsReceiver, mouseMoveReceiver;
    std::atomic<bool> receiversCreated{false};
    // Received events are handed over only while this holds.
    std::atomic<bool> receiving{false};
    // Kept after init because tear-down still needs the statistics callback and its user data.
    RemoteCtrlConfig senderConfig, receiverConfig;

    ~InterfaceState()
    {
        // The destructor body runs before the members are destroyed, so the pool is released ahead
        // of the other objects.
        for (int i = 9; i >= 0; --i)
            mouseMoveSenders[i].reset();
    }
};

InterfaceState& state()
{
    // Destroyed when the library is unloaded, releasing what is still held.
    static InterfaceState s;
    return s;
}

// Must be the first local of an export. Locals are destroyed in reverse order, so the interface
// lock is then held until the other locals, object references included, are gone. The lock is a
// plain std::mutex: an export that holds it must not call another one that takes it.
class FunctionChatTrace {
public:
    FunctionChatTrace(const char* name, int level, bool locked) : m_name(name), m_level(level), m_locked(locked)
    {
        if (m_locked)
            state().interfaceLock.lock();
        if (LogIsOn(m_level))
            LogPrintf(m_level, __FILE__, "FunctionChatTrace", __LINE__, "Function [%s] Thread ID : %.0f", m_name,
                      static_cast<double>(syscall(SYS_gettid)));
        // Taken after the lock, so the time spent waiting for other exports is not part of the
        // duration.
        m_start = Time::Now();
    }
    ~FunctionChatTrace()
    {
        if (m_locked)
            state().interfaceLock.unlock();
        const int64_t end = Time::Now();
        // Rounds up to whole milliseconds by integer division: a difference of 1 or 1000 gives 1,
        // and 1001 gives 2.
        if (LogIsOn(m_level))
            LogPrintf(m_level, __FILE__, "~FunctionChatTrace", __LINE__,
                      "Function [%s] Execution Duration :%6.2f ms", m_name,
                      static_cast<double>((end - m_start + 999) / 1000));
    }

private:
    const char* m_name;
    int m_level;
    bool m_locked;
    int64_t m_start = 0;
};

bool allowed(const std::atomic<int>& word, const char* name)
{
    const int value = word.load();
    if (value == 0)
        return true;
    LogPrintf(LOG_ERROR, __FILE__, name, __LINE__, "Invalid State [%d]", value);
    return false;
}

// Accepts every state but "in use", so an init can follow a finished tear-down, while a second
// init on live objects is refused and logged.
bool initAllowed(const std::atomic<int>& word, const char* name)
{
    const int value = word.load();
    if (value == -1 || value == 1 || value == 2)
        return true;
    LogPrintf(LOG_ERROR, __FILE__, name, __LINE__, "Invalid State [%d]", value);
    return false;
}

// References to the objects as they stand, for the exports that take no
// interface lock: a tear-down beside them cannot free what they use.
struct Snapshot {
    // Any of these can be null: ChatInit publishes the main object before the other three, and a
    // tear-down empties them all. Users of a snapshot have to test each one.
    scoped_refptr<ChatAPI> main, publicChat, privateChat, presenceChat;
    scoped_refptr<RemoteCtrl> events, moves;
    std::vector<scoped_refptr<ChatAPI>> chats() const { return {main, publicChat, privateChat, presenceChat}; }
};

Snapshot snapshot()
{
    InterfaceState& s = state();
    std::lock_guard<std::mutex> guard(s.objectsMutex);
    // All six are copied under one hold of the mutex, so a tear-down that swaps them out cannot
    // fall in the middle of the copy.
    return {s.mainChat, s.publicChat, s.privateChat, s.presenceChat, s.eventsReceiver, s.mouseMoveReceiver};
}

scoped_refptr<ChatAPI> mainChat()
{
    std::lock_guard<std::mutex> guard(state().objectsMutex);
    return state().mainChat;
}

// The blocking form: the task runs on the object's thread, writes the result
// and signals; the caller waits in slices of at most 100 ms, so it returns
// the moment the task is done.
template <class Result, class Object>
Result blockingCall(Object& object, std::function<Result()> work)
{
    WaitableEvent done;
    Result result{};
    // The task uses `work`, `result` and `done` by reference. That holds because this function
    // does not return before the signal. It must not be called from the object's own thread, which
    // would then wait for a task that only it can run. If the task is refused, the caller gets an
    // empty result, a null pointer for the exports here.
    if (!object.PostTask([&] {
            result = work();
            done.Signal();
        }))
        return Result{};
    // There is no overall time limit; a slice that runs out just starts the next one.
    while (!done.TimedWait(std::chrono::milliseconds(100))) {
    }
    return result;
}

// Waits without an overall limit, so a stop must have been requested before and the loop must not
// have ended already.
void waitStop(WaitableEvent& event)
{
    while (!event.TimedWait(std::chrono::milliseconds(100))) {
    }
}

// Ends the loop, then the thread, then drops the reference. `loopEnded` is a member of the
// subscriber itself, so it must not be touched after the reset.
void stopSubscriber(scoped_refptr<ChatAPI>& subscriber, std::atomic<bool>& loopEnded)
{
    if (!subscriber)
        return;
    // A loop that has already ended is not waited for.
    if (!loopEnded) {
        subscriber->RequestStop(true);
        waitStop(subscriber->stopEvent());
    }
    subscriber->Stop();
    subscriber.reset();
}

// A subscription counts as running from its posting on, so a stop that
// comes before the task has started still waits for it (and ends it).
template <class Object>
void postSubscription(const scoped_refptr<Object>& object, std::atomic<bool>& loopEnded, std::function<void()> task)
{
    // Cleared before posting; done afterwards, it could overwrite the end reported by a task that
    // finished at once.
    loopEnded = false;
    // A refused task will never report its end, so the flag is put back and a later stop does not
    // wait for it.
    if (!object->PostTask(std::move(task)))
        loopEnded = true;
}

void startChatSubscriptions(InterfaceState& s)
{
    // The exchange tests and sets in one step, so only the first caller after an init goes on.
    if (s.chatSubscriptionsStarted.exchange(true))
        return;
    // Read without objectsMutex: the callers hold the interface lock, which keeps out ChatInit and
    // ChatUnInit, the two places that replace these references.
    scoped_refptr<ChatAPI> main = s.mainChat;
    scoped_refptr<ChatAPI> publicChat = s.publicChat, privateChat = s.privateChat;
    publicChat->Start();
    // The task holds its own references to both objects, so they live at least as long as the loop
    // runs.
    postSubscription(publicChat, publicChat->publicLoopEnded,
                     [publicChat, main] { publicChat->GetRecentPublicChatMessage_v2(main, false); });
    privateChat->Start();
    postSubscription(privateChat, privateChat->privateLoopEnded,
                     [privateChat, main] { privateChat->GetRecentPrivateChatMessage_v2(main, false); });
}

// Stops a running subscription task and posts it again.
template <class Object, class Post>
void restart(const scoped_refptr<Object>& object, std::atomic<bool>& loopEnded, const std::function<void()>& stop,
             Post post)
{
    if (!object)
        return;
    if (!loopEnded) {
        stop();
        waitStop(object->stopEvent());
    }
    // The flag is read again after the wait: a new loop is posted only if the old one has reported
    // its end, so two loops do not overlap on one object.
    if (loopEnded)
        post();
}

// Sums the counters and weights bitrate and delay by message count, so that a sender with little
// traffic does not distort the result. Parts with 3 messages at 10 kbps and 1 message at 50 kbps
// give (30 + 50) / 4 = 20 kbps.
RemoteCtrlStatistics merge(const std::vector<RemoteCtrlStatistics>& parts)
{
    RemoteCtrlStatistics merged;
    double rate = 0, delay = 0;
    for (const RemoteCtrlStatistics& p : parts) {
        merged.totalMessages += p.totalMessages;
        merged.failedMessages += p.failedMessages;
        merged.totalConnections += p.totalConnections;
        merged.totalBytes += p.totalBytes;
        rate += p.uploadBitrateKbps * p.totalMessages;
        delay += p.transportDelayMilliSec * p.totalMessages;
    }
    // Without messages the averages keep their initial values, and nothing is divided by zero.
    if (merged.totalMessages > 0) {
        merged.avgPacketSizeBytes = static_cast<double>(merged.totalBytes / merged.totalMessages);
        merged.uploadBitrateKbps = rate / merged.totalMessages;
        merged.transportDelayMilliSec = delay / merged.totalMessages;
    }
    return merged;
}

} // namespace
} // namespace tandrel::chat

using namespace tandrel::chat;
using tandrel::base::scoped_refptr;
using tandrel::base::MakeRefCounted;

void ChatInit(const ChatConfig* config, const ChatProxySetting* proxy)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, true);
    InterfaceState& s = state();
    // A null config or proxy leaves the state word as it was, so a later init is still accepted.
    if (!initAllowed(s.chatWord, __func__) || !config || !proxy)
        return;
    auto main = MakeRefCounted<ChatAPI>(*config, *proxy);
    {
        std::lock_guard<std::mutex> guard(s.objectsMutex);
        s.mainChat = main;
    }
    // The thread must run before StartChat is posted to it. The server time offset is set up here
    // on the caller's thread, ahead of that task.
    main->Start();
    main->InitServerTimeOffset();
    main->PostTask([main] { main->StartChat(); });
    std::lock_guard<std::mutex> guard(s.objectsMutex);
    // Only created here. Their threads start with the first history read that needs them.
    s.publicChat = MakeRefCounted<ChatAPI>(*config, *proxy);
    s.privateChat = MakeRefCounted<ChatAPI>(*config, *proxy);
    s.presenceChat = MakeRefCounted<ChatAPI>(*config, *proxy);
    // Set last, so exports that take no interface lock are refused until all four objects exist.
    s.chatWord = 0;
}

void ChatUnInit()
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, true);
    InterfaceState& s = state();
    if (!allowed(s.chatWord, __func__))
        return;
    // Set before anything is taken apart, so exports that do not wait for the interface lock are
    // turned away from here on.
    s.chatWord = 1;
    scoped_refptr<ChatAPI> publicChat, privateChat, presenceChat, main;
    {
        // The mutex covers only the swaps. The waits below can be long and must not block an
        // export that takes a snapshot.
        std::lock_guard<std::mutex> guard(s.objectsMutex);
        publicChat.swap(s.publicChat);
        privateChat.swap(s.privateChat);
        presenceChat.swap(s.presenceChat);
        main.swap(s.mainChat);
    }
    // Without a started subscription there is no thread to stop; the references are simply dropped
    // on return.
    if (s.chatSubscriptionsStarted) {
        stopSubscriber(publicChat, publicChat->publicLoopEnded);
        stopSubscriber(privateChat, privateChat->privateLoopEnded);
        s.chatSubscriptionsStarted = false;
    }
    if (s.presenceSubscriptionStarted) {
        stopSubscriber(presenceChat, presenceChat->presenceLoopEnded);
        s.presenceSubscriptionStarted = false;
    }
    // StopChat runs on the object's own thread, and the thread is stopped only after its stop
    // event has come.
    main->PostTask([main] { main->StopChat(); });
    waitStop(main->stopEvent());
    main->Stop();
    main.reset();
    s.chatWord = 2;
}

// Takes no interface lock, so new settings get through even while a blocking export holds it. The
// settings are changed first and the loops restarted afterwards, so the new loops begin with the
// new values.
void ChatChangeProxySettings(const ChatProxySetting* proxy)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, false);
    InterfaceState& s = state();
    if (!allowed(s.chatWord, __func__) || !proxy)
        return;
    const Snapshot objects = snapshot();
    for (auto& chat : objects.chats())
        if (chat)
            chat->ChangeProxySettings(*proxy);
    if (objects.events)
        objects.events->ChangeProxySettings(*proxy);
    if (objects.moves)
        objects.moves->ChangeProxySettings(*proxy);
    ChatReconnectCallbacks();
}

void ChatChangeAuthTokenSetting(const ChatAuthTokenSetting* tokens)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, false);
    InterfaceState& s = state();
    if (!allowed(s.chatWord, __func__) || !tokens)
        return;
    const Snapshot objects = snapshot();
    for (auto& chat : objects.chats())
        if (chat)
            chat->ChangeAuthTokenSetting(*tokens);
    if (objects.events) {
        // The events receiver gets the remote-control token in the chatToken field. The change is
        // made on a copy, as the caller's struct is const and is passed unchanged to the other
        // objects.
        ChatAuthTokenSetting copy = *tokens;
        copy.chatToken = tokens->remoteCtrlToken;
        objects.events->ChangeAuthTokenSetting(copy);
    }
    if (objects.moves)
        objects.moves->ChangeAuthTokenSetting(*tokens);
    ChatReconnectCallbacks();
}

// Ends and reposts each running loop in turn and waits for each to stop, so the call can block for
// some time. It does not look at chatWord; the started flags and the null tests decide what is
// restarted. Both exports that call it hold no interface lock either.
void ChatReconnectCallbacks()
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, false);
    InterfaceState& s = state();
    const Snapshot objects = snapshot();
    const scoped_refptr<ChatAPI>&main = objects.main, &publicChat = objects.publicChat,
                                &privateChat = objects.privateChat, &presenceChat = objects.presenceChat;
    const scoped_refptr<RemoteCtrl>&events = objects.events, &moves = objects.moves;
    if (s.chatSubscriptionsStarted && main) {
        if (publicChat)
            restart(publicChat, publicChat->publicLoopEnded, [&] { publicChat->RequestStop(true); }, [&] {
                // The outer lambdas run inside restart() and may refer to the snapshot. The posted
                // task outlives it and therefore captures the references by copy.
                postSubscription(publicChat, publicChat->publicLoopEnded,
                                 [publicChat, main] { publicChat->GetRecentPublicChatMessage_v2(main, false); });
            });
        if (privateChat)
            restart(privateChat, privateChat->privateLoopEnded, [&] { privateChat->RequestStop(true); }, [&] {
                postSubscription(privateChat, privateChat->privateLoopEnded,
                                 [privateChat, main] { privateChat->GetRecentPrivateChatMessage_v2(main, true); });
            });
    }
    if (s.presenceSubscriptionStarted && main && presenceChat)
        restart(presenceChat, presenceChat->presenceLoopEnded, [&] { presenceChat->RequestStop(true); }, [&] {
            postSubscription(presenceChat, presenceChat->presenceLoopEnded,
                             [presenceChat, main] { presenceChat->GetPresenceStatus_v2(main, true); });
        });
    // The receivers have their own state word, so they are restarted even when the chat side is
    // not in use.
    if (s.receiverWord == 0) {
        if (events)
            restart(events, events->eventsLoopEnded, [&] { events->StopRemoteEvents(false); }, [&] {
                postSubscription(events, events->eventsLoopEnded, [events] { events->GetRemoteEvents(); });
            });
        if (moves)
            restart(moves, moves->mouseMoveLoopEnded, [&] { moves->StopRemoteEvents(false); }, [&] {
                postSubscription(moves, moves->mouseMoveLoopEnded, [moves] { moves->GetRemoteEventsMouseMove(); });
            });
    }
}

ChatAPIResponse* ChatSetPresenceStatus(const std::string& status, int64_t timeStamp,
                                       const std::string& recipientParticipantID)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, true);
    if (!allowed(state().chatWord, __func__))
        return nullptr;
    scoped_refptr<ChatAPI> main = mainChat();
    // The arguments can be captured by reference because the call blocks until the task is done.
    // Null comes back when the state is wrong or the task is refused.
    return blockingCall<ChatAPIResponse*>(
        *main, [&] { return main->SetPresenceStatus(status, timeStamp, recipientParticipantID); });
}

ChatAPIResponse* ChatSendMessage(const std::string& message, const std::list<std::string>& recipients,
                                 int64_t timeStamp)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, true);
    if (!allowed(state().chatWord, __func__))
        return nullptr;
    scoped_refptr<ChatAPI> main = mainChat();
    return blockingCall<ChatAPIResponse*>(*main, [&] { return main->SendChatMessage(message, recipients, timeStamp); });
}

// The result belongs to the main object and is overwritten by its next full read. The
// subscriptions start after the read, once the latest time stamps have been noted, and whatever
// status the read had.
HistoryMessageList* ChatGetMessageHistory()
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, true);
    InterfaceState& s = state();
    if (!allowed(s.chatWord, __func__))
        return nullptr;
    scoped_refptr<ChatAPI> main = mainChat();
    HistoryMessageList* result = blockingCall<HistoryMessageList*>(*main, [&] { return main->GetChatMessageHistory(); });
    startChatSubscriptions(s);
    return result;
}

// Each further call returns an older page. It shares the started flag with ChatGetMessageHistory,
// so whichever is called first starts the two loops.
HistoryMessageList* ChatGetLimitedPublicMessageHistory(int count)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, true);
    InterfaceState& s = state();
    if (!allowed(s.chatWord, __func__))
        return nullptr;
    scoped_refptr<ChatAPI> main = mainChat();
    HistoryMessageList* result =
        blockingCall<HistoryMessageList*>(*main, [&] { return main->GetLimitedPublicMessageHistory(count); });
    startChatSubscriptions(s);
    return result;
}

// Starts no subscription. How far the read reaches depends on the newest private message noted by
// an earlier history call.
HistoryMessageList* ChatGetPrivateMessageHistory()
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, true);
    if (!allowed(state().chatWord, __func__))
        return nullptr;
    scoped_refptr<ChatAPI> main = mainChat();
    return blockingCall<HistoryMessageList*>(*main, [&] { return main->GetPrivateMessageHistory(); });
}

HistoryStatusList* ChatGetStatusHistory()
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, true);
    InterfaceState& s = state();
    if (!allowed(s.chatWord, __func__))
        return nullptr;
    scoped_refptr<ChatAPI> main = mainChat();
    HistoryStatusList* result = blockingCall<HistoryStatusList*>(*main, [&] { return main->GetChatStatusHistory(); });
    // Presence has a flag of its own, so its loop starts here, independent of the message loops.
    if (!s.presenceSubscriptionStarted.exchange(true)) {
        scoped_refptr<ChatAPI> presence = s.presenceChat;
        presence->Start();
        postSubscription(presence, presence->presenceLoopEnded,
                         [presence, main] { presence->GetPresenceStatus_v2(main, false); });
    }
    return result;
}

void ChatFileShare(const std::string& fileId, const std::string& filePath, const std::list<std::string>& recipients,
                   int64_t timeStamp)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, true);
    if (!allowed(state().chatWord, __func__))
        return;
    scoped_refptr<ChatAPI> main = mainChat();
    // Returns without waiting for the transfer. The arguments are captured by copy, since the
    // caller's strings and list may be gone when the task runs.
    main->PostTask([main, fileId, filePath, recipients, timeStamp] {
        main->ShareFile(fileId, filePath, recipients, timeStamp);
    });
}

void ChatFileShareAbort(const std::string& fileId)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, true);
    if (!allowed(state().chatWord, __func__))
        return;
    scoped_refptr<ChatAPI> main = mainChat();
    main->PostTask([main, fileId] { main->FileShareAbort(fileId); });
}

void ChatFileDownloadAbort(const std::string& fileId)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, true);
    if (!allowed(state().chatWord, __func__))
        return;
    scoped_refptr<ChatAPI> main = mainChat();
    main->PostTask([main, fileId] { main->FileDownloadAbort(fileId); });
}

void ChatFileDownload(const std::string& fileId, int64_t fileSize, const std::string& address,
                      const std::string& destinationPath)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, true);
    if (!allowed(state().chatWord, __func__))
        return;
    scoped_refptr<ChatAPI> main = mainChat();
    // Copies again, for a task that can outlive this call.
    main->PostTask([main, fileId, fileSize, address, destinationPath] {
        main->FileDownload(fileId, fileSize, address, destinationPath);
    });
}

ChatAPIResponse* ChatFileUnShare(const std::string& fileId, const std::string& fileName,
                                 const std::list<std::string>& recipients, int64_t timeStamp)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, true);
    if (!allowed(state().chatWord, __func__))
        return nullptr;
    scoped_refptr<ChatAPI> main = mainChat();
    return blockingCall<ChatAPIResponse*>(*main,
                                          [&] { return main->FileUnShare(fileId, fileName, recipients, timeStamp); });
}

// Takes no interface lock, so it does not wait behind a blocking export. A tear-down may come
// between the state check and the reference, hence the null test; -1 stands for "no time
// available".
int64_t ChatCurrentTimestamp()
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, false);
    if (!allowed(state().chatWord, __func__))
        return -1;
    scoped_refptr<ChatAPI> main = mainChat();
    return main ? main->CurrentTimestamp() : -1;
}

TimestampResult* ChatTimestampToDate(int64_t timeStamp)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, true);
    if (!allowed(state().chatWord, __func__))
        return nullptr;
    // Runs on the caller's thread, not on the object's. The interface lock and the state check
    // ensure that the main object is there.
    return mainChat()->TimestampToDate(timeStamp);
}

void RemoteCtrlInit(const RemoteCtrlConfig* config, const ChatProxySetting* proxy, bool receive)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, true);
    InterfaceState& s = state();
    std::atomic<int>& word = receive ? s.receiverWord : s.senderWord;
    if (!initAllowed(word, __func__) || !config || !proxy)
        return;
    // Objects built from this copy carry the events keys and token in the mouse-move fields as
    // well; the mouse-move objects get the config as the caller gave it.
    RemoteCtrlConfig eventsConfig = *config;
    eventsConfig.mouseMovePubKey = config->eventsPubKey;
    eventsConfig.mouseMoveSubKey = config->eventsSubKey;
    eventsConfig.mouseMoveAuthToken = config->eventsAuthToken;
    if (receive) {
        s.receiverConfig = *config;
        s.receiversCreated = true;
        // Set before the receivers exist, so the first event they get is not held back. They keep
        // a pointer to this flag, which lives in the static state and so outlasts them.
        s.receiving = true;
        auto events = MakeRefCounted<RemoteCtrl>(eventsConfig, *proxy, true, &s.receiving);
        auto moves = MakeRefCounted<RemoteCtrl>(*config, *proxy, true, &s.receiving);
        {
            std::lock_guard<std::mutex> guard(s.objectsMutex);
            s.eventsReceiver = events;
            s.mouseMoveReceiver = moves;
        }
        events->Start();
        postSubscription(events, events->eventsLoopEnded, [events] { events->GetRemoteEvents(); });
        moves->Start();
        postSubscription(moves, moves->mouseMoveLoopEnded, [moves] { moves->GetRemoteEventsMouseMove(); });
    } else {
        s.senderConfig = *config;
        std::lock_guard<std::mutex> guard(s.objectsMutex);
        s.keyMouseSender = MakeRefCounted<RemoteCtrl>(eventsConfig, *proxy, false);
        s.keyMouseSender->Start();
        for (auto& member : s.mouseMoveSenders) {
            member = MakeRefCounted<RemoteCtrl>(*config, *proxy, false);
            member->Start();
        }
    }
    // Set only when all objects are in place; the exports check it before they touch them.
    word = 0;
}

void RemoteCtrlUnInit(bool receive)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_INFO, true);
    InterfaceState& s = state();
    std::atomic<int>& word = receive ? s.receiverWord : s.senderWord;
    if (!allowed(word, __func__))
        return;
    // Refuses further sends, and a reconnect that starts from now on no longer restarts the
    // receivers.
    word = 1;
    if (receive) {
        // Nothing received from here on reaches the program.
        s.receiving = false;
        if (s.receiversCreated) {
            scoped_refptr<RemoteCtrl> events, moves;
            {
                std::lock_guard<std::mutex> guard(s.objectsMutex);
                events.swap(s.eventsReceiver);
                moves.swap(s.mouseMoveReceiver);
            }
            for (RemoteCtrl* receiver : {events.get(), moves.get()}) {
                receiver->StopRemoteEvents(false);
                // Each receiver was given only one of the two loops; testing both flags lets the
                // same code serve either. The wait is skipped if the loop has already ended.
                const bool running = !receiver->eventsLoopEnded || !receiver->mouseMoveLoopEnded;
                if (running)
                    waitStop(receiver->stopEvent());
            }
            // Taken after the loops have ended, so the counters are final, and before the objects
            // are released.
            const RemoteCtrlStatistics merged = merge({events->statistics(), moves->statistics()});
            // Runs while the interface lock is held, so the callback must not call an export that
            // takes that lock.
            if (s.receiverConfig.statsCallback)
                s.receiverConfig.statsCallback(s.receiverConfig.userData, merged);
            events->Stop();
            events.reset();
            moves->Stop();
            moves.reset();
            s.receiversCreated = false;
        }
    } else {
        scoped_refptr<RemoteCtrl> sender;
        std::array<scoped_refptr<RemoteCtrl>, 10> pool;
        {
            std::lock_guard<std::mutex> guard(s.objectsMutex);
            sender.swap(s.keyMouseSender);
            pool.swap(s.mouseMoveSenders);
        }
        // Eleven parts are merged into one report: the key and mouse press sender and the ten pool
        // members.
        std::vector<RemoteCtrlStatistics> parts{sender->statistics()};
        for (auto& member : pool)
            parts.push_back(member->statistics());
        const RemoteCtrlStatistics merged = merge(parts);
        if (s.senderConfig.statsCallback)
            s.senderConfig.statsCallback(s.senderConfig.userData, merged);
        sender->Stop();
        sender.reset();
        for (auto& member : pool) {
            member->Stop();
            member.reset();
        }
    }
    word = 2;
}

// Waits for the result under the interface lock, so press events go out one at a time, in the
// order of the calls.
ChatAPIResponse* RemoteCtrlSendKeyMousePressEvent(RemoteCtrlEvents event)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, true);
    InterfaceState& s = state();
    if (!allowed(s.senderWord, __func__))
        return nullptr;
    scoped_refptr<RemoteCtrl> sender;
    {
        std::lock_guard<std::mutex> guard(s.objectsMutex);
        sender = s.keyMouseSender;
    }
    return blockingCall<ChatAPIResponse*>(*sender, [&] { return sender->SendKeyMousePressEvent(event); });
}

// Takes no interface lock, so moves do not queue behind a blocking press event. The copied
// references keep the senders alive if a tear-down runs at the same time.
ChatAPIResponse* RemoteCtrlSendMouseMoveEvent(RemoteCtrlEvents event)
{
    FunctionChatTrace trace(__func__, tandrel::base::LOG_DEBUG, false);
    InterfaceState& s = state();
    if (!allowed(s.senderWord, __func__))
        return nullptr;
    std::array<scoped_refptr<RemoteCtrl>, 10> pool;
    {
        std::lock_guard<std::mutex> guard(s.objectsMutex);
        pool = s.mouseMoveSenders;
    }
    for (auto& member : pool) {
        // The first free member takes the event. If all ten are busy, the move is dropped rather
        // than queued.
        if (!member || member->busy)
            continue;
        member->PostTask([member, event] {
            member->busy = true;
            member->SendMouseMoveEvent(event);
            member->busy = false;
        });
        break;
    }
    // Null in every case, whether the move was posted, dropped or refused; the caller cannot tell
    // these apart.
    return nullptr;
}
