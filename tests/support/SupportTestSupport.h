#pragma once

#include "QtPrinters.h"
#include "WaitUntil.h"

#include "AlertDialog.h"
#include "ConferenceService.h"
#include "ConfigFileParser.h"
#include "Folders.h"
#include "LogMessageHandler.h"
#include "Proxyscreen.h"
#include "TestCertificates.h"
#include "Utilities.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace support_test {

using kc::testing::waitUntil;

inline constexpr const char *kEmail = "crash.reporter@kelmora.test";
inline constexpr const char *kPassword = "Report-123";

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The user's configuration file: the service URL and the display mode.
inline void writeConfiguration(const std::string &serviceUrl, int displayMode)
{
    writeFile(ConfigFileParser::configFilePath(),
              ("<root>\n    <TandrelSettings>\n        <WebConferenceURL>" + serviceUrl +
               "</WebConferenceURL>\n        <LogFilePath></LogFilePath>\n    </TandrelSettings>\n"
               "    <TandrelSupportSettings>\n        <DisplayCrashDialog>" +
               std::to_string(displayMode) + "</DisplayCrashDialog>\n    </TandrelSupportSettings>\n</root>\n")
                  .c_str());
}

inline QString displayModeSetting()
{
    return ConfigFileParser::getInstance()->getConfigElementsValue("TandrelSupportSettings", "DisplayCrashDialog");
}

// A resource folder whose "cacert.pem" is the test CA (or none), for the program's REST handle.
inline QString resourceFolderWithTestCa(bool withBundle = true)
{
    const QString resources = QDir::homePath() + (withBundle ? "/resources" : "/resources-without-ca");
    QDir().mkpath(resources);
    QFile::remove(resources + "/cacert.pem");
    if (withBundle)
        QFile::copy(QString::fromStdString(kc::testing::TestCertificates::instance().caFile()),
                    resources + "/cacert.pem");
    return resources;
}

// The login the main program saved: the e-mail and the password hash it sends.
inline void saveLogin(const std::string &email, const std::string &password)
{
    Utilities::getInstance()->writeLoginInfoToSetting(
        QString::fromStdString(email),
        QString::fromStdString(kc::testing::ConferenceService::passwordHash(email, password)));
}

// What the main program leaves in the log folder before a crash.
inline void leaveCrashBehind(const QString &logFolder)
{
    writeFile(logFolder + "/" + logFileNameForDate(QDate::currentDate()), "main program log line\n");
    writeFile(logFolder + "/crash_100_42.dmp", "KelmoraConference crash dump\n");
}

// The names inside a zip, as unzip lists them.
inline QStringList zipEntries(const QString &zip)
{
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), zip});
    unzip.waitForFinished(10000);
    QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

inline QStringList expectedZipEntries()
{
    QStringList names{logFileNameForDate(QDate::currentDate()), "KelmoraConferenceConfig.xml",
                      "KelmoraConferenceCrash.dmp"};
    names.sort();
    return names;
}

// Answers the modal dialogs the program opens, from the GUI thread's event
// loop: an alert is recorded and dismissed with its button; the proxy-login
// dialog is given the credentials set here, or cancelled when none are.
class ModalAnswerer : public QObject {
public:
    struct Alert {
        QString title;
        QString description;
    };

    ModalAnswerer()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { answer(); });
        m_poll.start(20);
    }

    QList<Alert> alerts;
    int proxyPrompts = 0;
    // One (user, password) per prompt, in turn; a prompt beyond them is cancelled.
    QList<QPair<QString, QString>> proxyAnswers;
    std::function<void(QWidget *)> beforeAnswer;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (beforeAnswer)
            beforeAnswer(modal);
        if (auto *alert = qobject_cast<AlertDialog *>(modal)) {
            alerts.append({alert->findChild<QLabel *>("alertTitle")->text(),
                           alert->findChild<QLabel *>("description")->text()});
            alert->findChild<QPushButton *>("centerButton")->click();
        } else if (auto *proxy = qobject_cast<Proxyscreen *>(modal)) {
            if (proxyPrompts++ >= proxyAnswers.size()) {
                proxy->findChild<QPushButton *>("cancelButton")->click();
                return;
            }
            proxy->findChild<QLineEdit *>("userNameEdit")->setText(proxyAnswers[proxyPrompts - 1].first);
            proxy->findChild<QLineEdit *>("passwordEdit")->setText(proxyAnswers[proxyPrompts - 1].second);
            proxy->findChild<QPushButton *>("loginButton")->click();
        }
    }

    QTimer m_poll;
};

// Saves a picture of the widget as screenshots/<name>.png in the build folder.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(KC_TEST_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace support_test
