// Remote-control and presenter-role state changes of the operation layer.

#include "KelmoraConferenceOperations.h"

#include "OperationWatchers.h"

#define OPS_STATE_CHANGE(method, starter, watcher)                                                  \
    void KelmoraConferenceOperations::method(QString participant)                                   \
    {                                                                                               \
        OPS_LOG(INFO, #method);                                                                     \
        if (!OPS_ALLOWED(m_rest, m_watchers->watcher) || !m_currentInfo)                            \
            return;                                                                                 \
        m_watchers->watcher = m_rest->starter(m_currentInfo->SessionID,                             \
                                              std::to_string(m_currentInfo->Meeting.MeetingUID),    \
                                              participant.toUtf8().toStdString(), {}, this);         \
    }

#define OPS_STATE_COMPLETE(slot, watcher, signal, state)                                            \
    void KelmoraConferenceOperations::slot()                                                        \
    {                                                                                               \
        /* A refused change is dropped without an error: the machine waits on its own timers. */ \
        if (m_watchers->watcher && succeeded(responseOf(takeResult(m_watchers->watcher))))          \
            emit signal(state);                                                                     \
    }

OPS_STATE_CHANGE(remoteControlRequest, RemoteCtrlRequest, rcRequest)
OPS_STATE_CHANGE(remoteControlAccept, RemoteCtrlAccept, rcAccept)
OPS_STATE_CHANGE(remoteControlReject, RemoteCtrlReject, rcReject)
OPS_STATE_CHANGE(remoteControlStart, RemoteCtrlStart, rcStart)
OPS_STATE_CHANGE(remoteControlStop, RemoteCtrlStop, rcStop)
OPS_STATE_CHANGE(remoteControlReset, RemoteCtrlReset, rcReset)
OPS_STATE_CHANGE(presenterRoleRequest, PresenterRoleRequest, prRequest)
OPS_STATE_CHANGE(presenterRoleAccept, PresenterRoleAccept, prAccept)
OPS_STATE_CHANGE(presenterRoleReject, PresenterRoleReject, prReject)
OPS_STATE_CHANGE(presenterRoleStart, PresenterRoleStart, prStart)
OPS_STATE_CHANGE(presenterRoleStop, PresenterRoleStop, prStop)
OPS_STATE_CHANGE(presenterRoleReset, PresenterRoleReset, prReset)

OPS_STATE_COMPLETE(OnComplete_RemoteCtrlRequest, rcRequest, sig_returnRemoteControl, 1)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlAccept, rcAccept, sig_returnRemoteControl, 2)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlReject, rcReject, sig_returnRemoteControl, 3)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlStart, rcStart, sig_returnRemoteControl, 4)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlStop, rcStop, sig_returnRemoteControl, 5)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlReset, rcReset, sig_returnRemoteControl, 0)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleRequest, prRequest, sig_returnPresenterRole, 1)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleAccept, prAccept, sig_returnPresenterRole, 2)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleReject, prReject, sig_returnPresenterRole, 3)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleStart, prStart, sig_returnPresenterRole, 4)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleStop, prStop, sig_returnPresenterRole, 5)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleReset, prReset, sig_returnPresenterRole, 0)
