// The event-stream receiver fed block by block, as libcurl hands them over.

#include "chat/ChatStreamReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tandrel::chat;

namespace {

// Collects what the receivers report, for the tests to check afterwards. The callbacks are static
// and take a void pointer, so each one casts `self` back to Seen. The stream fixtures below put
// the address of their own Seen in the context's userData, which makes that cast valid.
struct Seen {
    std::vector<std::vector<std::string>> batches; // message texts per callback
    // One entry per status callback, so the size counts the reports and each entry holds just what
    // that report carried.
    std::vector<std::map<std::string, ParticipantPresenceStatus>> statusReports;
    std::map<std::string, ParticipantPresenceStatus> lastStatusMap;
    std::vector<int64_t> events;

    static void onMessages(void* self, ChatEventRecord* record)
    {
        auto* seen = static_cast<Seen*>(self);
        std::vector<std::string> texts;
        for (const ReceivedMessage& m : record->messages)
            texts.push_back(m.Message);
        // One entry per callback, even when the record holds several messages. This lets a test
        // tell one delivery of three messages from three deliveries of one.
        seen->batches.push_back(texts);
        seen->lastStatusMap = record->statuses;
        EXPECT_EQ(record->response.responseKind, CHAT_MESSAGE_RECEPTION_SUCCESS);
    }
    static void onStatuses(void* self, ChatEventRecord* record)
    {
        static_cast<Seen*>(self)->statusReports.push_back(record->statuses);
        // Checked inside the callback, so it holds for each status report made during a test: a
        // report never carries messages as well.
        EXPECT_TRUE(record->messages.empty());
    }
    static void onEvent(void* self, RemoteCtrlEvents event) { static_cast<Seen*>(self)->events.push_back(event.EventTimeStamp); }
};

// The text is pasted into the JSON unescaped, so a caller must pass text that is already valid
// inside a JSON string. The time stamp goes in as a number, the participant ID as a string.
std::string message(const std::string& text, long long ts, const std::string& type = "Text", const std::string& id = "5")
{
    return R"({"ChatMessage":{"Message":")" + text + R"(","MessageType":")" + type + R"(","ParticipantID":")" + id +
           R"(","TimeStamp":)" + std::to_string(ts) + "}}";
}

// Builds one complete server-sent event; the blank line at the end is what completes it. With path
// "/-a" the data is a single record, with "/" it is an object of records keyed by node name.
std::string put(const std::string& path, const std::string& data)
{
    return "event: put\ndata: {\"path\":\"" + path + "\",\"data\":" + data + "}\n\n";
}

// Ties a receiver context to a Seen. The context holds the raw address of the `seen` member, so a
// copy of this struct would still report into the original.
struct ChatStream {
    ChatStreamContext context;
    Seen seen;
    // Passing false turns message mode off for the presence test. Both callbacks are set in either
    // mode, so a report through the wrong one would show up in Seen.
    explicit ChatStream(bool messages = true)
    {
        context.messageMode = messages;
        context.messageCallback = Seen::onMessages;
        context.statusCallback = Seen::onStatuses;
        context.userData = &seen;
    }
    size_t feed(const std::string& block)
    {
        // The write callback takes a mutable char pointer, hence the copy. It is called as libcurl
        // calls it, with an element size of 1 and the byte count second, and its return value is
        // the number of bytes accepted.
        std::string copy = block;
        return WriteMemoryCallback_v2(&copy[0], 1, copy.size(), &context);
    }
};

TEST(ChatStreamReceiver, SplitEventIsDeliveredOnceWhenComplete)
{
    ChatStream stream;
    const std::string event = put("/-a", message("one", 1));
    // The cut falls inside the message text, so the first block has neither complete JSON nor the
    // closing blank line.
    const size_t cut = event.find("one");
    // The whole block must be reported as accepted although nothing was delivered yet, because
    // libcurl aborts a transfer when the count differs from the block size.
    EXPECT_EQ(stream.feed(event.substr(0, cut)), cut);
    EXPECT_TRUE(stream.seen.batches.empty());
    stream.feed(event.substr(cut));
    ASSERT_EQ(stream.seen.batches.size(), 1u);
    EXPECT_EQ(stream.seen.batches[0], std::vector<std::string>{"one"});
    // A finished event must leave the buffer, or the next block would deliver it a second time.
    EXPECT_TRUE(stream.context.buffer.empty());
}

TEST(ChatStreamReceiver, SeveralEventsInOneBlockAllInOrder)
{
    ChatStream stream;
    // Five events in one block, two of them keep-alives with null data. Skipping a keep-alive must
    // not end the walk through the block, so three callbacks are expected.
    stream.feed("event: keep-alive\ndata: null\n\n" + put("/-a", message("one", 1)) +
                "event: keep-alive\ndata: null\n\n" + put("/-b", message("two", 2)) + put("/-c", message("three", 3)));
    ASSERT_EQ(stream.seen.batches.size(), 3u);
    EXPECT_EQ(stream.seen.batches[0][0], "one");
    EXPECT_EQ(stream.seen.batches[1][0], "two");
    EXPECT_EQ(stream.seen.batches[2][0], "three");
    EXPECT_EQ(stream.context.lastTimeStamp, 3);
}

TEST(ChatStreamReceiver, EventPutInsideAMessageText)
{
    ChatStream stream;
    // The doubled backslash leaves a JSON escape in the block, so the raw text has no line break
    // there and only the decoded message has one. Splitting the block wherever "event: put" occurs
    // would cut the first message in two.
    stream.feed(put("/-a", message("say event: put\\ndata: {} please", 1)) + put("/-b", message("after", 2)));
    ASSERT_EQ(stream.seen.batches.size(), 2u);
    EXPECT_EQ(stream.seen.batches[0][0], "say event: put\ndata: {} please");
    EXPECT_EQ(stream.seen.batches[1][0], "after");
}

TEST(ChatStreamReceiver, ReconnectionDropsWhatWasDelivered)
{
    ChatStream stream;
    // The state after a lost connection: messages up to stamp 20 were delivered, and the next put
    // sends the node again with old messages in it.
    stream.context.lastTimeStamp = 20;
    stream.context.reconnected = true;
    const std::string node = "{\"-a\":" + message("old", 10) + ",\"-b\":" + message("last seen", 20) + ",\"-c\":" +
                             message("new", 30) + "}";
    stream.feed(put("/", node));
    ASSERT_EQ(stream.seen.batches.size(), 1u);
    // Stamps 10 and 20 are dropped and 30 stays, so a stamp equal to the last one counts as
    // delivered.
    EXPECT_EQ(stream.seen.batches[0], std::vector<std::string>{"new"});
    EXPECT_EQ(stream.context.lastTimeStamp, 30);

    // None of the resent messages was delivered before: all are.
    ChatStream fresh;
    fresh.context.lastTimeStamp = 5;
    fresh.context.reconnected = true;
    fresh.feed(put("/", node));
    ASSERT_EQ(fresh.seen.batches.size(), 1u);
    EXPECT_EQ(fresh.seen.batches[0].size(), 3u);
}

TEST(ChatStreamReceiver, ControlEventFirstIsNotHandedOverButMarksOnline)
{
    ChatStream stream;
    // The control event comes first in the put, and that holds back the whole batch: "x" behind it
    // is not delivered either. Its sender, participant 9, is still entered as online.
    stream.feed(put("/", "{\"-a\":" + message("ctl", 1, "ControlEvent", "9") + ",\"-b\":" + message("x", 2) + "}"));
    EXPECT_TRUE(stream.seen.batches.empty());
    EXPECT_EQ(stream.context.streamPresenceMap["9"].Status, "Online");
    // Here a child path carries an object of records instead of a single one. It is delivered as
    // the first batch, which makes the put below batch 1.
    stream.feed(put("/-c", "{\"-z\":" + message("y", 3) + "}"));
    stream.feed(put("/", "{\"-d\":" + message("y2", 4) + ",\"-e\":" + message("ctl2", 5, "ControlEvent") + "}"));
    ASSERT_EQ(stream.seen.batches.size(), 2u);
    EXPECT_EQ(stream.seen.batches[1].size(), 2u); // a control message later in a batch goes along
}

TEST(ChatStreamReceiver, PresenceReportsOnlyChanges)
{
    ChatStream stream(false);
    auto status = [](const std::string& id, const std::string& word, long long ts) {
        return R"({"Status":{"ParticipantID":")" + id + R"(","Status":")" + word + R"(","TimeStamp":)" +
               std::to_string(ts) + "}}";
    };
    // Four puts give three reports. The second repeats Online for participant 1 with a newer time
    // stamp, and a new stamp alone is no change.
    stream.feed(put("/", "{\"-a\":" + status("1", "Online", 1) + "}"));
    stream.feed(put("/-b", status("1", "Online", 2)));
    stream.feed(put("/-c", status("2", "Online", 3)));
    stream.feed(put("/-d", status("1", "Offline", 4)));
    ASSERT_EQ(stream.seen.statusReports.size(), 3u);
    // The report for participant 2 holds that participant only, not the whole presence map.
    EXPECT_EQ(stream.seen.statusReports[1].size(), 1u);
    EXPECT_EQ(stream.seen.statusReports[1].count("2"), 1u);
    EXPECT_EQ(stream.seen.statusReports[2].at("1").Status, "Offline");
}

TEST(ChatStreamReceiver, StopEndsTheTransferAfterTheBlock)
{
    ChatStream stream;
    stream.context.stopRequested = true;
    // The block that arrives with the stop request is still processed and its message delivered.
    // Returning 0 instead of the block size then makes libcurl end the transfer.
    EXPECT_EQ(stream.feed(put("/-a", message("last", 1))), 0u);
    EXPECT_EQ(stream.seen.batches.size(), 1u);
}

TEST(ChatStreamReceiver, NullAndMalformedPutsDeliverNothing)
{
    ChatStream stream;
    // The first put has null data and the second breaks off after its "path" key. Neither may keep
    // the valid put behind them in the same block from being delivered.
    stream.feed("event: put\ndata: null\n\nevent: put\ndata: {\"path\":\n\n" + put("/-a", message("ok", 1)));
    ASSERT_EQ(stream.seen.batches.size(), 1u);
    EXPECT_EQ(stream.seen.batches[0][0], "ok");
}

// The remote control counterpart of ChatStream. The context points at both `seen` and `allowed`;
// the atomic member already makes the struct impossible to copy, so those addresses stay right.
struct RemoteStream {
    RemoteCtrlStreamContext context;
    Seen seen;
    std::atomic<bool> allowed{true};
    RemoteStream()
    {
        context.eventCallback = Seen::onEvent;
        context.userData = &seen;
        // The receiver gets the address and not the value, so a test can close the gate after
        // construction.
        context.deliveryAllowed = &allowed;
    }
    void feed(const std::string& block)
    {
        std::string copy = block;
        WriteMemoryCallbackRemoteCtrl(&copy[0], 1, copy.size(), &context);
    }
};

std::string event(long long ts)
{
    return R"({"RemoteEvent":{"EventName":"click","EventSource":"Mouse","EventTimeStamp":)" + std::to_string(ts) +
           R"(,"MouseX":1,"MouseY":2}})";
}

TEST(RemoteStreamReceiver, DropsWhatWasDeliveredBeforeTheSubscription)
{
    RemoteStream stream;
    stream.context.lastEventTimeStamp = 6;
    stream.context.firstDataAfterSubscribe = true;
    // With 6 as the last delivered stamp, 5 and 6 are dropped and 7 passes, the same rule as for
    // messages after a reconnection.
    stream.feed(put("/", "{\"-a\":" + event(5) + ",\"-b\":" + event(6) + ",\"-c\":" + event(7) + "}"));
    EXPECT_EQ(stream.seen.events, std::vector<int64_t>{7});
    stream.feed(put("/-d", event(8)));
    EXPECT_EQ(stream.seen.events, (std::vector<int64_t>{7, 8}));
}

TEST(RemoteStreamReceiver, NothingIsDeliveredWhileTheReceiverIsNotInitialised)
{
    RemoteStream stream;
    stream.allowed = false;
    stream.feed(put("/-a", event(1)));
    EXPECT_TRUE(stream.seen.events.empty());
}

TEST(RemoteStreamReceiver, PubNubRepliesAreOnlyCollected)
{
    RemoteStream stream;
    // This reply is a bare JSON array without event or data lines. The receiver keeps the bytes in
    // its buffer and calls nothing.
    stream.feed("[[" + event(1) + "],\"5\"]");
    EXPECT_TRUE(stream.seen.events.empty());
    EXPECT_FALSE(stream.context.buffer.empty());
}

} // namespace
