#pragma once

#include "KelmoraConferenceOperations.h"

#include <QDate>
#include <QObject>
#include <QString>

class Utilities;

// The upload result in signals (queued connections and signal spies).
Q_DECLARE_METATYPE(ServerResponse *)

namespace Support {

// The support program's facade, a small class named like the main program's
// session controller: it opens the program's log file through the engine
// log, owns the operation layer, relays the account and upload requests and
// turns their results into the three signals the crash-report window reads,
// runs the proxy-login dialog when a request meets HTTP 407 and hands changed
// proxy settings to the engine. GUI thread; created by the first
// getInstance() and never destroyed.
class KelmoraConference : public QObject {
    Q_OBJECT

public:
    // Severity given to the engine log at construction (2, INFO).
    static int logLevel;
    // Full path of the program's log file; empty until construction.
    static QString logFileName;

    static KelmoraConference *getInstance();

    // "KelmoraConferenceSupport_<month>_<day>_<year>.log", no leading zeros.
    static QString supportLogFileName(const QDate &day);

    // Exactly one of sig_getAccountDetailsCompleted or sig_loginError follows.
    void getAccountDetails(const QString &userName, const QString &password);
    // sig_crashLogSent follows, with the service's answer or a not-sent record.
    void uploadCrashLog(const QString &zipFilePath, const QString &description);

    bool hasRequestsInFlight() const { return operations->hasRequestsInFlight(); }
    KelmoraConferenceOperations *operationLayer() const { return operations; }

signals:
    void sig_getAccountDetailsCompleted();
    // The record stays valid until the next request.
    void sig_crashLogSent(pServerResponse pResponse);
    void sig_loginError(QString error);

public slots:
    void OnComplete_GetAccountDetails(Support::pConferenceInfo pInfo);
    void OnComplete_UploadCrashLog(pServerResponse response);
    void on_ProxyChanged();
    void on_NetworkChanged(bool status);
    // Runs the proxy-login dialog modally; a request task waits meanwhile.
    void on_ProxyError();
    void OnLoginFailed(QString errorString);

private:
    KelmoraConference();

    KelmoraConferenceOperations *operations;
    Utilities *utilities;
};

} // namespace Support
