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
// The controller adds the device and video codes the home window tells apart.
enum eAudioCallFailedErrorCode {
    CALL_OR_MEDIA_FAILED = 1,
    TRANSPORT_FAILED = 2,
    AUDIO_DEVICE_FAILED = 3,
    VIDEO_DEVICE_FAILED = 4,
    AUDIO_VIDEO_DEVICE_FAILED = 5,
    VIDEO_CALL_FAILED = 6,
};
} // namespace AudioConferencing
