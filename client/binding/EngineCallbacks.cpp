/*
 * Turns engine callbacks into signals of the QObject given as user data, emitted by name so that
 * no owner class is needed here. The signal is invoked directly on the engine's thread, and the
 * receivers' own connection types carry it to other threads. The proxy exchange also works
 * backwards: it waits for the receiver and then overwrites the engine's credential fields.
 */
#include "EngineCallbacks.h"

#include "NetworkInterface.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cstring>

namespace {

// A void pointer carries no type, so the user data must be the address of the QObject part itself.
// For a class whose first base is not QObject, convert to QObject * before registering.
QObject *ownerOf(void *userData) { return static_cast<QObject *>(userData); }

// A text of at most `size` bytes that may lack its terminator.
QString textOf(const char *field, int size)
{
    // The search stops at `size`: a full field of 512 bytes without a NUL is read as exactly 512
    // bytes.
    const char *end = static_cast<const char *>(std::memchr(field, '\0', size));
    return QString::fromUtf8(field, end ? int(end - field) : size);
}

// Writes `value` into a field of kFieldSize bytes: at most 511 bytes and a NUL.
void putField(char *field, const QByteArray &value)
{
    // A value of 600 bytes is cut to 511, with the NUL at index 511; an empty one writes just the
    // NUL.
    const int length = std::min<int>(value.size(), ProxyExchange::kFieldSize - 1);
    std::memcpy(field, value.constData(), length);
    field[length] = '\0';
}

void exchange(QObject *owner, const char *signal, char *userName, char *password)
{
    // The receiver is connected blocking-queued: this returns after the prompt.
    QMetaObject::invokeMethod(owner, signal, Qt::DirectConnection,
                              Q_ARG(QString, textOf(userName, ProxyExchange::kFieldSize)),
                              Q_ARG(QString, textOf(password, ProxyExchange::kFieldSize)));
    // Read only after the signal has returned, so that credentials stored during the prompt are
    // the ones handed back.
    const ProxyConfiguration stored = NetworkInterface::getInstance()->getProxyConfiguration();
    putField(userName, stored.userName);
    putField(password, stored.password);
}

} // namespace

void registerEngineMetaTypes()
{
    qRegisterMetaType<CtrlIntrptMessage>("CtrlIntrptMessage");
    qRegisterMetaType<PresenterRoleEvent>("PresenterRoleEvent");
    qRegisterMetaType<ServerResponse>("ServerResponse");
    qRegisterMetaType<IDPResponse>("IDPResponse");
    qRegisterMetaType<ConferenceInfo *>("pConferenceInfo");
}

void ctrlIntrptMessageCallback(void *userData, const CtrlIntrptMessage *message)
{
    if (!userData || !message)
        return;
    // The engine's record lives only during this call.
    const CtrlIntrptMessage copy = *message;
    QMetaObject::invokeMethod(ownerOf(userData), "sig_CtrlIntrptMessageReceived",
                              Qt::DirectConnection, Q_ARG(CtrlIntrptMessage, copy));
}

void presenterRoleEventCallback(void *userData, const PresenterRoleEvent *event)
{
    if (!userData || !event)
        return;
    const PresenterRoleEvent copy = *event;
    QMetaObject::invokeMethod(ownerOf(userData), "sig_PresenterRoleEventReceived",
                              Qt::DirectConnection, Q_ARG(PresenterRoleEvent, copy));
}

void restHTTPErrorCallback(void *userData, int status, char *credentials)
{
    if (!userData)
        return;
    // A 407 without a buffer has nowhere to put an answer, so it is reported below as an ordinary
    // error.
    if (status == 407 && credentials) {
        ProxyExchange::overBuffer(ownerOf(userData), "sig_ProxyRequired", credentials);
        return;
    }
    QMetaObject::invokeMethod(ownerOf(userData), "sig_HTTPErrorReceived", Qt::DirectConnection,
                              Q_ARG(int, status));
}

void ProxyExchange::overBuffer(QObject *owner, const char *signal, char *credentials)
{
    // The user name fills bytes 0 to 511 of the buffer and the password 512 to 1023.
    exchange(owner, signal, credentials, credentials + kPasswordOffset);
}

void ProxyExchange::overRecord(QObject *owner, const char *signal, int kind, char *userName,
                               char *password)
{
    // Kind 1: proxy authentication required; any other kind is not a request.
    if (kind != 1)
        return;
    exchange(owner, signal, userName, password);
}
