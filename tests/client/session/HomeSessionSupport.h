#pragma once

// What the home-window tests with the real controller share: the resource
// folder, a current version file, the remembered sign-in and the release of
// the controller's meeting after each test.

#include "DialogSupport.h"
#include "KelmoraConferenceHomeDialog.h"
#include "SessionFixture.h"
#include "Utilities.h"

#include <QPointer>
#include <QSettings>

namespace session_test {

// The program's version, the resource folder with the test CA (returned, for
// more files), the controller's log record and a short poll.
inline QString prepareHomeResources()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("10.0.127"));
    const QString resources = QDir::homePath() + "/resources";
    QDir().mkpath(resources);
    QFile::remove(resources + "/cacert.pem");
    QFile::copy(QString::fromStdString(TestCertificates::instance().caFile()), resources + "/cacert.pem");
    qputenv("KC_RESOURCE_DIR", resources.toUtf8());
    MeetingInterface::setScreenShareLog(&LogLines::record);
    KelmoraConference::getInstance()->setPollInterval(200);
    return resources;
}

// The start-up version check finds this program current; the configuration
// points the program at the service, with further elements if given.
inline void serveCurrentVersion(ConferenceService &service, const std::string &moreSettings = {})
{
    service.serveFile("/versioninfo.xml",
                      "<versioninfo><mac><version name=\"10.0.127\" mandatory=\"false\"/><updateurl "
                      "name=\"https://127.0.0.1:9/KelmoraConference.pkg\"/></mac></versioninfo>",
                      "text/xml");
    writeConfiguration(service.baseUrl(), "<XMLURL>" + service.origin() + "/versioninfo.xml</XMLURL>" + moreSettings);
}

// A home window that signs in with the remembered account on show, without
// the quick tour or meeting notifications; the caller stores more settings
// and then calls showRemembered.
inline KelmoraConferenceHomeDialog *newRememberedHome()
{
    auto *home = new KelmoraConferenceHomeDialog(nullptr, [] {
        HomeDialogTimings timings;
        timings.startupDelayMs = 50;
        return timings;
    }());
    auto settings = DialogSupport::settings();
    settings->setValue(QStringLiteral("ShowQuickTourOnStart"), false);
    settings->setValue(QStringLiteral("RememberMe"), true);
    settings->setValue(QStringLiteral("MeetingNotification"), 0);
    return home;
}

inline void showRemembered(KelmoraConferenceHomeDialog *home)
{
    Utilities::getInstance()->writeLoginInfoToSetting(QString::fromLatin1(kEmail), passwordHash());
    home->show();
}

// Deletes the window, ends the controller's meeting and its REST handle, and
// stops the service.
inline void releaseHome(QPointer<KelmoraConferenceHomeDialog> &home, ConferenceService *service)
{
    KelmoraConference *controller = KelmoraConference::getInstance();
    delete home.data();
    waitUntil([&] { return !controller->isLoginInProgress(); }, 2000);
    if (controller->isMeetingRunning() || controller->operations()->hasRestHandle()) {
        controller->stopMeetingTimer();
        controller->listenNodeStop();
        waitUntil([&] { return !controller->operations()->hasRestHandle(); }, 5000);
    }
    controller->operations()->releaseRestApiHandle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (service)
        service->stop();
}

} // namespace session_test
