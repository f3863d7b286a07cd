/*
 * Replaces the session controller in tests: each override only notes its call in a public list,
 * counter or flag, which the test reads directly. No override emits a signal, so a dialog waiting
 * for an answer gets one only from the test.
 */
#pragma once

#include "SessionControllerLink.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

// Records what the shell asks of the session controller; a test emits the
// controller's signals itself. onFileDownload, when set, answers downloads.
class FakeSessionControllerLink : public SessionControllerLink {
public:
    void fileDownload(const QString &url, const QString &targetPath) override
    {
        // Recorded before the callback runs, so the callback already finds its own request in the
        // list.
        downloads << qMakePair(url, targetPath);
        if (onFileDownload)
            onFileDownload(url, targetPath);
    }
    void fileDownloadAbort() override { ++aborts; }
    void setUpdateInProgress(bool inProgress) override { updateInProgress = inProgress; }
    void uploadCrashLog(const QString &zipPath, const QString &description) override
    {
        uploads << qMakePair(zipPath, description);
    }
    void on_hotKeyPressed() override { ++homeEscapes; }
    void on_hotKeyForRemotePresenter() override { ++presenterEscapes; }
    void emitHandleLockScreen() override { sessionCalls << QStringLiteral("lock"); }
    void handleUnlockScreen() override { sessionCalls << QStringLiteral("unlock"); }
    void emitHandleSleepMode() override { sessionCalls << QStringLiteral("sleep"); }
    void emitHandleWakeupMode() override { sessionCalls << QStringLiteral("wakeup"); }
    void emitSwitchUser() override { sessionCalls << QStringLiteral("switch"); }
    void emitSwitchUserRecovered() override { sessionCalls << QStringLiteral("switchback"); }

    // Empty by default; the download is then recorded and left unanswered.
    std::function<void(const QString &url, const QString &targetPath)> onFileDownload;
    QList<QPair<QString, QString>> downloads;
    QList<QPair<QString, QString>> uploads;
    // One list for all session events, so that a test can check their order as well as their
    // number.
    QStringList sessionCalls;
    int aborts = 0;
    int homeEscapes = 0;
    int presenterEscapes = 0;
    bool updateInProgress = false;
};
