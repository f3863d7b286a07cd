#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <string>

// Records of the computer-audio call that cross to the session controller.

namespace VOIPCALL {
// Why a call failed (argument of PjsipWrapper::sig_callFailed).
enum eAudioCallFailedErrorCode {
    CALL_OR_MEDIA_FAILED = 1,   // the call or its media failed
    TRANSPORT_FAILED = 2,       // the signalling or ICE transport failed while placed
};
} // namespace VOIPCALL
Q_DECLARE_METATYPE(VOIPCALL::eAudioCallFailedErrorCode)

// One sound device as the device lists show it.
struct AudioDeviceEntry {
    QString name;
    int inputCount = 0;
    int outputCount = 0;
    int defaultSampleRate = 0;
};

// The statistics of one call; the counters are formatted text.
struct VOIPCallStatistics {
    std::string rxPackets = "0";
    std::string rxBytes = "0";
    std::string txPackets = "0";
    std::string txBytes = "0";
    uint32_t txLoss = 0, txDiscard = 0, txDuplicate = 0, txReorder = 0;
    uint32_t rxLoss = 0, rxDiscard = 0, rxDuplicate = 0, rxReorder = 0;
    float rttMax = 0, rttMean = 0;           // ms
    float txJitterMax = 0, txJitterMean = 0; // ms
    float rxJitterMax = 0, rxJitterMean = 0; // ms
    std::string rtpLocal, rtpRemote;
    std::string rtcpLocal, rtcpRemote;
    int conferenceParticipantID = 0;
    std::string switchID;
};

// "999", "1.2K", "1.23M": the counters' text form.
std::string formatCallCounter(uint64_t value);
