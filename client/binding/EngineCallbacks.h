#pragma once

#include "EngineMetaTypes.h"
#include "tandrel/RestTypes.h"

#include <QMetaType>
#include <QString>

// The bridge from engine callbacks to Qt signals.
//
// The engine calls these plain functions on its own threads (a channel
// listener's or the REST worker) with the registering object as user data.
// Each copies what the engine passed and emits a signal of that object by
// name, so the owner's receivers on the GUI thread get it through a queued
// connection. The owner must outlive the span from handing the configuration
// to the engine until the handle is released.
//
// Signals emitted on the user-data object (a QObject), as the REST operation
// layer declares them:
//   sig_CtrlIntrptMessageReceived(CtrlIntrptMessage)
//   sig_PresenterRoleEventReceived(PresenterRoleEvent)
//   sig_HTTPErrorReceived(int)
//   sig_ProxyRequired(QString, QString)  (connected blocking-queued)
// Register the record types before connecting queued receivers:
// registerEngineMetaTypes().

// Registers "CtrlIntrptMessage", "PresenterRoleEvent", "ServerResponse",
// "IDPResponse" and "pConferenceInfo" for queued connections. Idempotent.
void registerEngineMetaTypes();

// Message callback of the control-interrupt configuration.
void ctrlIntrptMessageCallback(void *userData, const CtrlIntrptMessage *message);
// Event callback of the presenter-role configuration.
void presenterRoleEventCallback(void *userData, const PresenterRoleEvent *event);
// Status callback of the control-interrupt, presenter-role and key-frame
// configurations: 407 runs the proxy exchange on the 1024-byte credential
// buffer; any other code emits sig_HTTPErrorReceived(code).
void restHTTPErrorCallback(void *userData, int status, char *credentials);

// The proxy exchange shared by every proxy callback: emits
// `signal` (a "sig_...(QString,QString)" signal of `owner`, by name) with the
// user name and password the engine put in the buffer, then writes the stored
// proxy credentials back, each cut to 511 bytes and NUL-terminated.
namespace ProxyExchange {
constexpr int kCredentialBufferSize = 1024;
constexpr int kPasswordOffset = 512;
constexpr int kFieldSize = 512;

// Credential buffer form (REST channels, chat, remote control, viewer).
void overBuffer(QObject *owner, const char *signal, char *credentials);
// Pipeline record form (screen share and camera): fields of kFieldSize bytes.
// Left untouched, nothing emitted, unless kind is 1.
void overRecord(QObject *owner, const char *signal, int kind, char *userName, char *password);
} // namespace ProxyExchange
