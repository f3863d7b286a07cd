/*
 * Drives the sign-on web dialog against a small HTTP server on loopback, first through a move from
 * one page to the next, then through closing. A second thread answers the requests while the test
 * thread keeps the Qt event loop running inside its waits. The first test reads its result from
 * the default settings store, where the decoded company cookie ends up. Both tests declare the
 * server before the dialog, so the dialog goes first and the server outlives it.
 */
#include <QCloseEvent>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <httplib.h>

#include <thread>

#include "DialogTestSupport.h"
#include "SettingsStores.h"
#include "WebViewInQt.h"
#include "WebViewSSOMac.h"

namespace {
// The sign-on page on loopback: "/" sets the cookies and moves on to "/next".
class LoginPageServer {
public:
    LoginPageServer()
    {
        m_server.Get("/", [](const httplib::Request &, httplib::Response &res) {
            // Setting the same header twice sends two cookies. Their names differ in case alone,
            // so a look-up that ignores case could end with "Wrong"; the expected value "Acme
            // Corp/EU" also needs %20 and %2F decoded.
            res.set_header("Set-Cookie", "CompanyName=Acme%20Corp%2FEU; Path=/");
            res.set_header("Set-Cookie", "companyname=Wrong; Path=/");
            res.set_content("<html><body>Sign in<script>setTimeout(function(){location.href='/next';},50);"
                            "</script></body></html>",
                            "text/html");
        });
        m_server.Get("/next", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><body>Signed in</body></html>", "text/html");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The port is known before the thread starts, so url() can be used as soon as the
        // constructor returns.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LoginPageServer()
    {
        m_server.stop();
        // stop() makes listen_after_bind() return; destroying a std::thread that was not joined
        // would end the process.
        m_thread.join();
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

QString storedCompany()
{
    return SettingsStores::open(SettingsStores::Store::Default)->value(QStringLiteral("SSOCompany")).toString();
}
}  // namespace

TEST(WebView, StoresTheDecodedCompanyCookieOnTheNextNavigation)
{
    // A value left by an earlier run would satisfy the wait below at once.
    SettingsStores::open(SettingsStores::Store::Default)->remove(QStringLiteral("SSOCompany"));
    LoginPageServer server;
    WebViewSSOMac dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Single Sign On"));
    dialog.openUrl(server.url("/"));
    ASSERT_NE(dialog.webView(), nullptr);
    QSignalSpy navigations(dialog.webView(), &WebViewInQt::signalUrlChanged);
    QSignalSpy loaded(dialog.webView(), &WebViewInQt::signalLoadFinish);
    dialog.show();

    EXPECT_TRUE(QTest::qWaitFor([&] { return storedCompany() == QStringLiteral("Acme Corp/EU"); }, 20000))
        << qPrintable(storedCompany());
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.count() >= 2; }, 10000));
    QStringList seen;
    for (const auto &args : navigations)
        seen << args.at(0).toString();
    EXPECT_TRUE(seen.contains(server.url("/next"))) << qPrintable(seen.join(' '));
    saveScreenshot(&dialog, QStringLiteral("WebViewSSOMac"));

    dialog.resize(640, 480);
    // The view follows the window once the resize has been delivered.
    QTest::qWaitFor([&] { return dialog.webView()->size() == QSize(640, 480); }, 5000);
    EXPECT_EQ(dialog.webView()->size(), QSize(640, 480));
}

TEST(WebView, ClosingRemovesThePageButTheWindowWaitsForItsOwner)
{
    LoginPageServer server;
    WebViewSSOMac dialog(nullptr);
    dialog.openUrl(server.url("/next"));
    showAndSave(&dialog, QStringLiteral("WebViewSSOMac_beforeClose"));
    QPointer<WebViewInQt> view = dialog.webView();
    QSignalSpy closed(&dialog, &WebViewSSOMac::sig_webviewMacClosed);
    // The close is refused and the owner is told by the signal instead; the view pointer is
    // cleared at once, but the view itself goes later, from the event loop.
    EXPECT_FALSE(dialog.close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.webView(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, 5000));
}
