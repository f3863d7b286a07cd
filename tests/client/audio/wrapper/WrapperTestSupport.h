/*
 * Records what the wrapper tests observe and sets up what a wrapper needs around it. AudioLog
 * collects log lines from whichever thread writes them, under a lock, while SignalRecord collects
 * the wrapper's signals on the test's own thread through queued connections. A test therefore sees
 * a new signal only while it lets events run, as waitFor does. The free functions install a CA
 * file before a wrapper is set up and delete the wrapper at the end.
 */
#pragma once

#include "ConferenceBridge.h"
#include "MeetingInterface.h"
#include "PjsipWrapper.h"
#include "SyntheticSoundCard.h"
#include "TestCertificates.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

// Every log line the program writes, recorded thread-safely in place of the
// engine's log writer.
class AudioLog {
public:
    // The hook belongs to the whole program, so only one AudioLog should exist at a time:
    // destroying one removes the hook for another as well.
    AudioLog() { MeetingInterface::setScreenShareLog(&record); }
    ~AudioLog() { MeetingInterface::setScreenShareLog(nullptr); }
    static std::vector<std::string> lines()
    {
        // Returns a copy made under the lock, so that callers can go through the lines while other
        // threads go on logging.
        std::lock_guard<std::mutex> lock(mutex());
        return store();
    }
    static bool containsText(const std::string &part)
    {
        for (const std::string &line : lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        store().clear();
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &store()
    {
        static std::vector<std::string> s;
        return s;
    }
    static void record(int, const char *, const char *, int, const char *text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        store().push_back(text ? text : "");
    }
};

// The wrapper's signals in the order they arrived on the test's thread.
struct SignalRecord : QObject {
    std::vector<std::string> names;
    std::vector<int> failures;
    std::vector<bool> hangups;

    void connectTo(PjsipWrapper *w)
    {
        // The slots then run on the thread of this object, wherever the wrapper emits, so the
        // vectors need no lock.
        const auto queued = Qt::QueuedConnection;
        connect(w, &PjsipWrapper::sig_initStatus, this,
                [this](bool ok) { names.push_back(ok ? "init ok" : "init failed"); }, queued);
        connect(w, &PjsipWrapper::sig_callConnecting, this,
                [this] { names.push_back("connecting"); }, queued);
        connect(w, &PjsipWrapper::sig_callConnected, this,
                [this] { names.push_back("connected"); }, queued);
        connect(w, &PjsipWrapper::sig_callDisConnected, this,
                [this] { names.push_back("disconnected"); }, queued);
        connect(w, &PjsipWrapper::sig_callFailed, this,
                [this](VOIPCALL::eAudioCallFailedErrorCode code) {
                    names.push_back("failed");
                    failures.push_back(code);
                },
                queued);
        connect(w, &PjsipWrapper::sig_callHangup, this,
                [this](bool ok) {
                    names.push_back("hangup");
                    hangups.push_back(ok);
                },
                queued);
        connect(w, &PjsipWrapper::sig_playbackComplete, this,
                [this] { names.push_back("playback complete"); }, queued);
        connect(w, &PjsipWrapper::sig_uninitComplete, this,
                [this] { names.push_back("uninit"); }, queued);
    }
    bool has(const std::string &name) const
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    int count(const std::string &name) const
    {
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
    bool waitFor(const std::string &name, int ms = 15000)
    {
        // Returns at once if the name is already recorded, even from an earlier call.
        return kc::testing::waitUntil([&] { return has(name); }, ms);
    }
};

// A resource folder whose "cacert.pem" is the given CA, for the wrapper's
// TLS verification.
inline QString resourceFolderWithCa(QTemporaryDir &dir, const std::string &caFile)
{
    const QString target = dir.path() + "/cacert.pem";
    // QFile::copy does not overwrite an existing file. Without the removal, a second call on the
    // same folder would leave the old CA in place.
    QFile::remove(target);
    QFile::copy(QString::fromStdString(caFile), target);
    qputenv("KC_RESOURCE_DIR", dir.path().toUtf8());
    return dir.path();
}

// Destroys the wrapper and lets its deferred deletion run.
inline void destroyWrapper(PjsipWrapper *wrapper)
{
    // The pointer is dead once this function returns. The deferred deletion is sent explicitly,
    // because processEvents alone does not run it outside an event loop.
    wrapper->audioApplicationDestroy();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
