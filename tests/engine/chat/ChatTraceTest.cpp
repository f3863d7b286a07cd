// The verbose trace's header dump: layout and masked secrets.

#include "chat/ChatCurlHandler.h"

#include <gtest/gtest.h>

using tandrel::chat::MaskTraceSecrets;
using tandrel::chat::TraceHeaderDump;

TEST(ChatTrace, SecretsAreMasked)
{
    // Only the secret is replaced; the text around it must survive. An auth value ends at "&", a
    // space or a quote, and "oauth=" does not count as "auth=". An authorization header is masked
    // to the end of its line whatever its case, but not when the name is only part of a longer
    // one. In publish paths both keys and the message are masked while the channel stays readable.
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"GET /m/S/M.json?print=silent&auth=tok123 HTTP/1.1", "GET /m/S/M.json?print=silent&auth=**** HTTP/1.1"},
        {"GET /m.json?auth=tok123&x=1 HTTP/1.1", "GET /m.json?auth=****&x=1 HTTP/1.1"},
        {"Issue another request to this URL: 'https://h/f.json?auth=tok'", "Issue another request to this URL: 'https://h/f.json?auth=****'"},
        {"GET /m.json?oauth=keep HTTP/1.1", "GET /m.json?oauth=keep HTTP/1.1"},
        {"Authorization: Bearer abc\r\nHost: h\r\n", "Authorization: ****\r\nHost: h\r\n"},
        {"Host: h\r\nproxy-authorization: Basic cHJveHk=\r\n", "Host: h\r\nproxy-authorization: ****\r\n"},
        {"X-Authorization-Note: keep\r\n", "X-Authorization-Note: keep\r\n"},
        {"GET /publish/pub-c/sub-c/0/meetings_S_M_Chat/0/%7B%22Message%22%3A%22hi%22%7D?auth=t HTTP/1.1",
         "GET /publish/****/****/0/meetings_S_M_Chat/0/****?auth=**** HTTP/1.1"},
        {"GET /subscribe/sub-c/meetings_S_M_Chat/0/1700 HTTP/1.1", "GET /subscribe/****/meetings_S_M_Chat/0/1700 HTTP/1.1"},
        {"GET /v2/history/sub-key/sub-c/channel/c?count=25 HTTP/1.1",
         "GET /v2/history/sub-key/****/channel/c?count=25 HTTP/1.1"},
        {"GET /publish/pub-c HTTP/1.1", "GET /publish/**** HTTP/1.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskTraceSecrets(c.text), c.masked) << c.text;
}

TEST(ChatTrace, HeaderDumpLayout)
{
    const std::string block = "GET /a?auth=secret HTTP/1.1\r\nHost: h\x01\r\n"
                              "X-Long: " + std::string(70, 'x') + "\r\n\r\n";
    const std::string dump = TraceHeaderDump("CURL-> Send header", block.data(), block.size());
    char head[64];
    // The header line counts the bytes of the block as passed in, before masking, while the
    // offsets below count masked text.
    snprintf(head, sizeof head, ", %10.10ld bytes (0x%8.8lx)", static_cast<long>(block.size()),
             static_cast<long>(block.size()));
    // Masking shortens the first line from 27 to 25 characters; with its line end that is 27, so
    // "Host" starts at 001b. That line takes 10 bytes, which gives 0025. A row holds 64
    // characters: "X-Long: " and 56 x, then the other 14 at 0065. The control byte 0x01 prints as
    // a dot.
    const std::string expected = std::string("CURL-> Send header") + head +
                                 "\n0000: GET /a?auth=**** HTTP/1.1"
                                 "\n001b: Host: h."
                                 "\n0025: X-Long: " + std::string(56, 'x') +
                                 "\n0065: " + std::string(14, 'x');
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(dump.find("secret"), std::string::npos);
}
