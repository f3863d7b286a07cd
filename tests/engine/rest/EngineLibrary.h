/*
 * Gives tests typed function pointers to the REST exports of the shared library, so calls go
 * through the exported symbols instead of linked code. The base class supplies the library handle
 * and the lookup; the constructor then fills each pointer by its export name. A test has to check
 * that loading worked before it calls through any pointer, since they all start as null.
 */
#pragma once

// libtandrel loaded by file name and its REST exports resolved by name, as
// the main program does it.

#include "tandrel/RestChannels.h"
#include "tandrel/RestTypes.h"

#include "../EngineLoader.h"

#include <gtest/gtest.h>

#include <string>

struct EngineLibrary : kc::testing::EngineLoader {
    EngineLibrary()
    {
        // Without a library there is nothing to look up, and the pointers keep their null
        // initialisers.
        if (!handle)
            return;
        resolve(GetRestHandle, "GetRestHandle");
        resolve(GetCtrlIntrpRestHandle, "GetCtrlIntrpRestHandle");
        resolve(GetKeyFrameRequestRestHandle, "GetKeyFrameRequestRestHandle");
        resolve(ReleaseRestHandle, "ReleaseRestHandle");
        resolve(ChangeProxySettings, "ChangeProxySettings");
        resolve(ChangeAuthToken, "ChangeAuthToken");
        resolve(GetAccountDetails, "GetAccountDetails");
        resolve(StartConferenceMeeting, "StartConferenceMeeting");
        resolve(EndConferenceMeeting, "EndConferenceMeeting");
        resolve(DisplayStats, "DisplayStats");
        resolve(GetCommChannelStatistics, "GetCommChannelStatistics");
        resolve(SendCtrlIntrptMessage, "SendCtrlIntrptMessage");
        // The logging members have shorter names than their exports, so the string is what must
        // match the library.
        resolve(LoggingStart, "ScreenShareLoggingStart");
        resolve(LoggingStop, "ScreenShareLoggingStop");
    }
    RestHandle (*GetRestHandle)(RestAPIConfig) = nullptr;
    RestHandle (*GetCtrlIntrpRestHandle)(RestAPIConfig, CtrlIntrpConfig) = nullptr;
    RestHandle (*GetKeyFrameRequestRestHandle)(RestAPIConfig, KeyFrameRequestConfig) = nullptr;
    void (*ReleaseRestHandle)(RestHandle) = nullptr;
    void (*ChangeProxySettings)(RestHandle, ProxySetting) = nullptr;
    void (*ChangeAuthToken)(RestHandle, AuthTokenSetting) = nullptr;
    // Strings and structs cross the library boundary by value, so the test and the library must
    // agree on their layout and on the C++ standard library. The types are written out by hand
    // here and need to follow any change to the export.
    ConferenceInfo* (*GetAccountDetails)(RestHandle, std::string, std::string, std::string, CallbackInfo_s) = nullptr;
    ServerResponse* (*StartConferenceMeeting)(RestHandle, std::string, const System_Info*, CallbackInfo_s) = nullptr;
    ServerResponse* (*EndConferenceMeeting)(RestHandle, std::string, CallbackInfo_s) = nullptr;
    void (*DisplayStats)(RestHandle, const ConferenceInfo*) = nullptr;
    // The leading :: is needed because the member has the same name as the function. Taking the
    // type from the header keeps the pointer in step with the declaration.
    decltype(&::GetCommChannelStatistics) GetCommChannelStatistics = nullptr;
    decltype(&::SendCtrlIntrptMessage) SendCtrlIntrptMessage = nullptr;
    void (*LoggingStart)(int, const char*) = nullptr;
    void (*LoggingStop)() = nullptr;
};
