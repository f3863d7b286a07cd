// How message text is escaped and how addresses become anchors, including
// what a hostile peer may send.

#include "ChatText.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

const char kOwn[] = " style=color:#FFF;text-decoration:underline;";
const char kReceived[] = " style=color:#564F82;text-decoration:underline;";

QString anchor(const QString &href, const QString &text, const char *style = kReceived)
{
    return "<a href='" + href + "'" + style + ">" + text + "</a>";
}

} // namespace

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) { *out << text.toStdString(); }
QT_END_NAMESPACE

TEST(ChatText, EscapesMarkupBreaksAndTabs)
{
    EXPECT_EQ(ChatText::escapeMessage("a<b\t>c"), "a&lt;b&nbsp;&nbsp;&nbsp;&nbsp;&gt;c");
    EXPECT_EQ(ChatText::escapeMessage("1\n\r2"), "1<br>2");
    EXPECT_EQ(ChatText::escapeMessage("1\r\n2"), "1<br><br>2");
    EXPECT_EQ(ChatText::escapeMessage("&amp;"), "&amp;");
}

TEST(ChatText, AddressForms)
{
    struct Case {
        const char *text;
        QString expected;
    };
    const Case cases[] = {
        {"see http://example.com/a?b now", "see " + anchor("http://example.com/a?b", "http://example.com/a?b") + " now"},
        {"HTTPS://host:8080/x", anchor("HTTPS://host:8080/x", "HTTPS://host:8080/x")},
        {"www.example.com:8080/p", anchor("http://www.example.com:8080/p", "www.example.com:8080/p")},
        {"www.example.com", anchor("http://www.example.com", "www.example.com")},
        // The scheme form is tried first; the www address then stays text.
        {"http://a.com www.b.com", anchor("http://a.com", "http://a.com") + " www.b.com"},
        {"ends at<br>break http://x.org<br>", "ends at<br>break " + anchor("http://x.org", "http://x.org") + "<br>"},
        {"no address here", "no address here"},
        {"http://", "http://"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChatText::convertLinks(c.text, false), c.expected) << c.text;
    EXPECT_EQ(ChatText::convertLinks("http://own.net", true), anchor("http://own.net", "http://own.net", kOwn));
}

TEST(ChatText, HostileMessagesStayInsideTheirAnchor)
{
    struct Case {
        const char *sent;
        QString shown;
    };
    const Case cases[] = {
        // A quote cannot close the href; the visible text is what was written.
        {"http://x.com/'onmouseover='alert(1)",
         anchor("http://x.com/&#39;onmouseover=&#39;alert(1)", "http://x.com/'onmouseover='alert(1)")},
        {"http://x.com/\"a&b", anchor("http://x.com/&quot;a&amp;b", "http://x.com/\"a&b")},
        // No tag survives escaping: no image is fetched, no script runs.
        {"<img src='http://evil/p.png'>",
         "&lt;img src='" + anchor("http://evil/p.png&#39;&amp;gt;", "http://evil/p.png'&gt;")},
        {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
    };
    for (const Case &c : cases) {
        const QString shown = ChatText::convertLinks(ChatText::escapeMessage(c.sent), false);
        EXPECT_EQ(shown, c.shown) << c.sent;
        EXPECT_FALSE(shown.contains("<img")) << c.sent;
        EXPECT_FALSE(shown.contains("<script")) << c.sent;
    }
}

TEST(ChatText, LongTokensAreScannedWithoutFreezing)
{
    const int n = 10240;
    const QString tokens[] = {
        "http://" + QString(n - 7, 'a'),
        QString("www.").repeated(n / 4),
        QString("www.:").repeated(n / 5) + "1",
        "http://" + QString("a.").repeated((n - 7) / 2),
        QString("http://").repeated(n / 7),
    };
    for (const QString &token : tokens) {
        QElapsedTimer timer;
        timer.start();
        const QString shown = ChatText::convertLinks(token, false);
        // A backtracking scan of 10 K characters takes far longer than this;
        // the bound leaves room for the sanitizer build on a loaded machine.
        EXPECT_LT(timer.elapsed(), 10000) << token.left(20).toStdString();
        EXPECT_TRUE(shown.contains(token.left(4)));
    }
}

TEST(ChatText, OnlyWebAndFtpLinksOpen)
{
    for (const char *url : {"http://a", "HTTPS://a", "ftp://a", "ftps://a"})
        EXPECT_TRUE(ChatText::isOpenableLink(url)) << url;
    for (const char *url : {"tcp://a:1", "file:///etc/passwd", "javascript:alert(1)", "x"})
        EXPECT_FALSE(ChatText::isOpenableLink(url)) << url;
}
