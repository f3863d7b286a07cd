#pragma once

#include "tandrel/Chat.h"

#include <QLibrary>

// The main program's binding to the engine's four remote-control exports.
// A missing library or export leaves its entry null; the calls then do
// nothing (the send calls return null), so a program without the engine
// never controls or is controlled.
class RemoteInterface {
public:
    using InitEntry = void (*)(const RemoteCtrlConfig *, const ChatProxySetting *, bool);
    using UnInitEntry = void (*)(bool);
    using SendEntry = ChatAPIResponse *(*)(RemoteCtrlEvents);

    RemoteInterface();
    virtual ~RemoteInterface();

    // Loads libtandrel.so from the executable's folder and resolves the entries.
    void Init();
    bool isLoaded() const { return initEntry && unInitEntry && keyMouseEntry && mouseMoveEntry; }

    void RemoteCtrlInit(const RemoteCtrlConfig *config, const ChatProxySetting *proxy, bool receiver);
    void RemoteCtrlUnInit(bool receiver);
    ChatAPIResponse *RemoteCtrlSendKeyMousePressEvent(RemoteCtrlEvents event);
    ChatAPIResponse *RemoteCtrlSendMouseMoveEvent(RemoteCtrlEvents event);

private:
    QLibrary library;
    InitEntry initEntry = nullptr;
    UnInitEntry unInitEntry = nullptr;
    SendEntry keyMouseEntry = nullptr;
    SendEntry mouseMoveEntry = nullptr;
};
