#pragma once

#include "tandrel/Chat.h"
#include "tandrel/RestTypes.h"

#include <QMetaType>

// The engine's records that travel in Qt signals: declared once here for every
// layer of the program. Queued connections also need them registered at run
// time (registerEngineMetaTypes() in EngineCallbacks.h).
Q_DECLARE_METATYPE(CtrlIntrptMessage)
Q_DECLARE_METATYPE(PresenterRoleEvent)
Q_DECLARE_METATYPE(ServerResponse)
Q_DECLARE_METATYPE(IDPResponse)
Q_DECLARE_METATYPE(ConferenceInfo *)
Q_DECLARE_METATYPE(ConferenceInfo)
Q_DECLARE_METATYPE(SSOUser)
Q_DECLARE_METATYPE(VOIPConfig)
Q_DECLARE_METATYPE(ChatAPIResponse)
Q_DECLARE_METATYPE(RemoteCtrlEvents)
Q_DECLARE_METATYPE(RemoteCtrlStatistics)
