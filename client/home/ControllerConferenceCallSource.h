#pragma once

#include "ConferenceCallSource.h"

// The dial-in dialog's data and requests, taken from the session controller
// (KelmoraConference::getInstance()) and its current meeting details.
// GUI thread only.
class ControllerConferenceCallSource : public ConferenceCallSource {
public:
    // The program's one source, created on first use and never freed.
    static ConferenceCallSource *instance();

    QStringList getDialInCountries() override;
    QString getDialInNumbersForCountry(const QString &location) override;
    QString getSecondaryNumbersForCountry(const QString &location) override;
    QString getPrimaryLocation() override;
    void getConferenceCodes(QString &hostCode, QString &conferenceCode) override;
    int displayTollFreeOptions() override;
    bool isCallMeEnabled() override;
    QString getSessionID() override;
    void callMeHost(const QString &phoneNumber) override;
    void hangUpParticipant(const QString &participantId) override;
    int getConferenceHostParticipantID() override;
    void emitUpdateAudioIcon(int icon) override;
    QString callMePhoneNumber() override;
    void setCallMePhoneNumber(const QString &number) override;

private:
    // The number last typed, kept for the program run.
    QString m_callMePhoneNumber;
};
