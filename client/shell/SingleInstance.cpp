#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// An argument list is a few launch URLs long; anything larger is not ours.
constexpr qint64 kMaxMessageBytes = 64 * 1024;

bool sameUser(const QLocalSocket *socket)
{
    struct ucred peer {};
    socklen_t length = sizeof(peer);
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == getuid();
}

QByteArray encode(const QStringList &arguments)
{
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << arguments;
    return message;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    // No socket options: with them Qt binds in a temporary folder and renames
    // the socket into place, which silently replaces a running program's
    // socket. A plain bind fails on an existing name instead; who may talk to
    // the socket is checked on each connection's peer credentials.
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName()
{
    const QString name = QStringLiteral("KelmoraConference-%1").arg(getuid());
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(name);
    return name;
}

bool SingleInstance::handToRunningInstance(const QStringList &arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName(), QIODevice::ReadWrite);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encode(arguments));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running program answers once it has taken the message.
    const bool taken = socket.waitForReadyRead(timeoutMs) && socket.read(1) == "1";
    socket.disconnectFromServer();
    return taken;
}

bool SingleInstance::listen()
{
    if (m_server->listen(serverName()))
        return true;
    // Left behind by a program that did not end cleanly: nobody answers on it.
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalSocket probe;
        probe.connectToServer(serverName());
        if (probe.waitForConnected(500))
            return false;
        QLocalServer::removeServer(serverName());
        if (m_server->listen(serverName()))
            return true;
    }
    qWarning().noquote() << "Single instance socket not available: " + m_server->errorString();
    return false;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket)) {
            qWarning() << "Single instance: connection from another user refused";
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    // The whole list or nothing yet: a short read waits for more bytes.
    QDataStream stream(socket);
    stream.setVersion(QDataStream::Qt_5_15);
    stream.startTransaction();
    QStringList arguments;
    stream >> arguments;
    if (!stream.commitTransaction())
        return;
    socket->write("1");
    socket->flush();
    qInfo().noquote() << QStringLiteral("Another start of KelmoraConference handed over %1 arguments")
                             .arg(arguments.size());
    // The URL (or path) of the other start as a launch URL delivered now;
    // without one the event still tells the user the program runs already.
    const QString url = arguments.value(1);
    QCoreApplication::postEvent(QCoreApplication::instance(),
                                url.contains(QLatin1String("://")) ? new QFileOpenEvent(QUrl(url))
                                                                    : new QFileOpenEvent(url));
}

// Built here rather than in the folder's moc collection, which an incremental
// build made before this file existed does not rescan.
#include "moc_SingleInstance.cpp"
