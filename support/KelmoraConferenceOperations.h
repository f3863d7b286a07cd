#pragma once

#include "MeetingInterface.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>

class ConfigFileParser;

namespace Support {

class KelmoraConference;
using pConferenceInfo = ConferenceInfo *;

// The support program's operation layer: builds the REST handle's
// configuration, starts the account and crash-log requests through its one
// MeetingInterface and turns their results into signals for the receiver
// (the facade): the account answer becomes success or an error text, the
// upload answer is passed on as it came. GUI thread only; never destroyed
// while requests run.
class KelmoraConferenceOperations : public QObject {
    Q_OBJECT

public:
    // Connects the result signals to the receiver's OnLoginFailed(QString),
    // OnComplete_GetAccountDetails(pConferenceInfo) and
    // OnComplete_UploadCrashLog(pServerResponse), and the binder's
    // sig_ProxyRequired() to its on_ProxyError(), blocking-queued.
    explicit KelmoraConferenceOperations(KelmoraConference *receiver);

    // The REST handle: service URL "WebConferenceURL", the proxy of the
    // monitor, the bundle's "cacert.pem". A missing CA file is passed as it
    // is, so every request fails instead of trusting another store.
    void Init();
    void ScreenShareLoggingStart(eLogSeverity severity, const QString &logFile);
    // Hands the monitor's current proxy to the engine.
    void changeProxySettings();

    void getAccountDetails(const QString &userName, const QString &password);
    // A zip file that is missing or empty is never sent: the upload then
    // completes at once as failed (HTTP 0).
    void uploadCrashLog(const QString &zipFilePath, const QString &description);

    // A request started and its completion not yet delivered.
    bool hasRequestsInFlight() const { return !pending.isEmpty(); }

    // The error text for an account answer, empty on success (HTTP 200 with
    // service status 1). A null answer (no engine, no handle) is a failure.
    static QString accountError(const ConferenceInfo *answer);

    const RestAPIConfig &restConfiguration() const { return configuration; }

signals:
    void sig_AccountDetailFailed(QString error);
    void sig_AccountDetailReceived(Support::pConferenceInfo info);
    void sig_UploadCrashLog(pServerResponse response);

private slots:
    void OnComplete_GetAccountDetails();
    void OnComplete_UploadCrashLog();

private:
    template <class R>
    R takeResult();

    KelmoraConference *receiver;
    MeetingInterface *meeting;
    ConfigFileParser *parser;
    RestAPIConfig configuration;
    // The watchers whose completion has not run yet; each completion reads
    // its own watcher and deletes it. The records are the REST handle's, so
    // requests that overlap may read the later answer; the window makes one
    // request at a time.
    QList<QFutureWatcherBase *> pending;
    // What a failed upload that reached no service reports.
    ServerResponse notSent;
};

} // namespace Support
