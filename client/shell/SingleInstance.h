#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running program per user on Linux (the desktop has no single-instance
// rule of its own). The first start listens on a local socket whose name
// holds the user id; a later start of the same user hands its arguments to
// it and ends. The running program turns them into a launch URL delivered
// after launch (a file-open event), which the launch event filter answers.
//
// GUI thread only. Connections are accepted only from processes of the same
// user (checked on the socket's peer credentials).
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket name for this user: "KelmoraConference-<uid>", inside
    // $XDG_RUNTIME_DIR when that is set (a folder only the user can enter).
    static QString serverName();

    // Hands arguments to a running program of this user; true when one
    // took them (this start should then end).
    static bool handToRunningInstance(const QStringList &arguments, int timeoutMs = 2000);

    // Starts listening; false when the socket cannot be made (the program
    // then runs on without the rule).
    bool listen();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QLocalServer *m_server;
};
