/*
 * Turns chat engine callbacks into signals of the object passed as user data, looked up by name at
 * run time. A null owner or null record ends the callback without a signal.
 */
#include "ChatCallbacks.h"

#include "ChatInterface.h"
#include "EngineCallbacks.h"

#include <QMetaObject>
#include <QObject>

namespace {

QObject *ownerOf(void *userData) { return static_cast<QObject *>(userData); }

template <class Arg>
void emitOn(void *userData, const char *signal, const char *typeName, Arg value)
{
    if (!userData)
        return;
    // Emits on the engine's own thread. The name and `typeName` must match the signal's
    // declaration, or Qt finds nothing to invoke.
    QMetaObject::invokeMethod(ownerOf(userData), signal, Qt::DirectConnection, QGenericArgument(typeName, &value));
}

} // namespace

void chatStatusChangeCallback(void *userData, pParticipantPresenceStatus record)
{
    if (record)
        emitOn(userData, "StatusChangeReceived", "pParticipantPresenceStatus", record);
}

void chatMessageCallback(void *userData, pReceivedMessage record)
{
    if (record)
        emitOn(userData, "ChatMessageReceived", "pReceivedMessage", record);
}

void chatHTTPErrorCallback(void *userData, ChatAPIResponse *response, char *credentials)
{
    if (!userData || !response)
        return;
    // A 407 never reaches HTTPError: without a credentials buffer it ends here. A 500, for
    // example, goes on as a copy.
    if (response->httpCode == 407) {
        if (credentials)
            ProxyExchange::overBuffer(ownerOf(userData), "ProxyRequired", credentials);
        return;
    }
    emitOn(userData, "HTTPError", "ChatAPIResponse", ChatAPIResponse(*response));
}

void chatFileStatusCallback(void *userData, pFileShareStatus status)
{
    if (status)
        emitOn(userData, "FileStatusReceived", "pFileShareStatus", status);
}

void chatAppStatsCallback(void *userData, MeetingStatistics statistics)
{
    emitOn(userData, "ChatAppStatsReceived", "MeetingStatistics", statistics);
}
