#pragma once

#include <QString>
#include <QStringList>

// What the dial-in and call-me dialog needs of the session controller: the
// current meeting's dial-in locations, numbers and codes, and the call-me and
// hang-up requests. The program's implementation forwards to the controller
// (ControllerConferenceCallSource); tests give a FakeConferenceCallSource.
// GUI thread only; the requests return at once.
class ConferenceCallSource {
public:
    virtual ~ConferenceCallSource() = default;

    // Locations as "Country" or "Country, City", in the controller's order.
    virtual QStringList getDialInCountries() = 0;
    // Toll-free number text of a full location, empty when none.
    virtual QString getDialInNumbersForCountry(const QString &location) = 0;
    // Toll number text of a full location, empty when none.
    virtual QString getSecondaryNumbersForCountry(const QString &location) = 0;
    virtual QString getPrimaryLocation() = 0;
    virtual void getConferenceCodes(QString &hostCode, QString &conferenceCode) = 0;
    // DisplayTollFreeOptions of the meeting's customisation.
    virtual int displayTollFreeOptions() = 0;
    // The meeting allows dial-out ("IsDialOutEnabled").
    virtual bool isCallMeEnabled() = 0;
    virtual QString getSessionID() = 0;
    // Rings the ten-digit number and bridges it into the meeting.
    virtual void callMeHost(const QString &phoneNumber) = 0;
    virtual void hangUpParticipant(const QString &participantId) = 0;
    // The present "ConferenceHost" participant's id, 0 when none.
    virtual int getConferenceHostParticipantID() = 0;
    // The audio button's look (1: telephone audio, not connected).
    virtual void emitUpdateAudioIcon(int icon) = 0;
    // The number last typed in any dial-in dialog of this run.
    virtual QString callMePhoneNumber() = 0;
    virtual void setCallMePhoneNumber(const QString &number) = 0;
};
