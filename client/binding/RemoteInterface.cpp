/*
 * Forwards remote-control calls to function pointers looked up at run time in libtandrel.so, so
 * the program links without the engine. Init has to run first: until it has filled the pointers,
 * each call stops at its null check.
 */
#include "RemoteInterface.h"

#include "EngineLog.h"

#include <QCoreApplication>

RemoteInterface::RemoteInterface() = default;

RemoteInterface::~RemoteInterface() = default;

void RemoteInterface::Init()
{
    // The full path keeps the loader from searching system folders; applicationDirPath needs the
    // QCoreApplication to exist by now.
    library.setFileName(QCoreApplication::applicationDirPath() + "/libtandrel.so");
    if (!library.load()) {
        engineLog(4, __FILE__, __func__, __LINE__,
                                     "Tandrel library failed to load - %s",
                                     qPrintable(library.errorString()));
        return;
    }
    engineLog(2, __FILE__, __func__, __LINE__,
                                 "Tandrel library loaded successfully");
    // resolve returns null for a missing symbol, so one absent export disables only its own call.
    // The casts bypass type checking: keep the aliases matched to the engine's signatures.
    initEntry = reinterpret_cast<InitEntry>(library.resolve("RemoteCtrlInit"));
    unInitEntry = reinterpret_cast<UnInitEntry>(library.resolve("RemoteCtrlUnInit"));
    keyMouseEntry = reinterpret_cast<SendEntry>(library.resolve("RemoteCtrlSendKeyMousePressEvent"));
    mouseMoveEntry = reinterpret_cast<SendEntry>(library.resolve("RemoteCtrlSendMouseMoveEvent"));
}

void RemoteInterface::RemoteCtrlInit(const RemoteCtrlConfig *config, const ChatProxySetting *proxy,
                                     bool receiver)
{
    if (initEntry)
        initEntry(config, proxy, receiver);
}

void RemoteInterface::RemoteCtrlUnInit(bool receiver)
{
    if (unInitEntry)
        unInitEntry(receiver);
}

ChatAPIResponse *RemoteInterface::RemoteCtrlSendKeyMousePressEvent(RemoteCtrlEvents event)
{
    return keyMouseEntry ? keyMouseEntry(event) : nullptr;
}

ChatAPIResponse *RemoteInterface::RemoteCtrlSendMouseMoveEvent(RemoteCtrlEvents event)
{
    return mouseMoveEntry ? mouseMoveEntry(event) : nullptr;
}
