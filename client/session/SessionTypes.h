#pragma once

// Types the session controller's signals carry to the user interface.
namespace AudioConferencing {
// The audio look of the home window's panel.
enum eAudioConferencingIcon {
    PhoneAudioAvailable = 1,
    CallMeCallPlaced = 2,
    PhoneAudioConnected = 3,
    PhoneAudioMuted = 4,
    ComputerAudioConnecting = 5,
    ComputerAudioConnected = 6,
    ComputerAudioDisconnected = 7,
    ComputerAudioMuted = 8,
};
// Why a computer-audio call failed: the SIP wrapper's codes, unchanged.
enum eAudioCallFailedErrorCode {
    CALL_OR_MEDIA_FAILED = 1,
    TRANSPORT_FAILED = 2,
};
} // namespace AudioConferencing
