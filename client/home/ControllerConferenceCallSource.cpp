/*
 * Answers the dial-in dialog by asking the session controller again on every query, so a changed
 * meeting shows at the next call. Requests to call or hang up a phone pass straight through, and
 * the audio icon goes out as the controller's own signal. Only the typed call-me number is held in
 * this object.
 */
#include "ControllerConferenceCallSource.h"

#include "KelmoraConference.h"

namespace {

KelmoraConference *controller()
{
    return KelmoraConference::getInstance();
}

}  // namespace

ConferenceCallSource *ControllerConferenceCallSource::instance()
{
    // Built by the first caller and not deleted, so the pointer handed out stays valid until the
    // program exits.
    static ControllerConferenceCallSource *source = new ControllerConferenceCallSource();
    return source;
}

QStringList ControllerConferenceCallSource::getDialInCountries()
{
    return controller()->getDialInCountries();
}

QString ControllerConferenceCallSource::getDialInNumbersForCountry(const QString &location)
{
    // The toll-free number is returned here; the controller's dial-in number comes from
    // getSecondaryNumbersForCountry().
    return controller()->getTollFreeNumberForCountry(location);
}

QString ControllerConferenceCallSource::getSecondaryNumbersForCountry(const QString &location)
{
    return controller()->getDialInNumberForLocation(location);
}

QString ControllerConferenceCallSource::getPrimaryLocation()
{
    return controller()->getPrimaryLocation();
}

void ControllerConferenceCallSource::getConferenceCodes(QString &hostCode, QString &conferenceCode)
{
    controller()->getConferenceCodes(hostCode, conferenceCode);
}

int ControllerConferenceCallSource::displayTollFreeOptions()
{
    return controller()->getMeetingCustomInfo().displayTollFreeOptions;
}

bool ControllerConferenceCallSource::isCallMeEnabled()
{
    const ConferenceInfo *info = controller()->getConferenceInfo();
    // With no conference details yet the answer is false.
    return info && info->IsDialOutEnabled;
}

QString ControllerConferenceCallSource::getSessionID()
{
    const ConferenceInfo *info = controller()->getConferenceInfo();
    // Without details this is a null string, for which isEmpty() is true.
    return info ? QString::fromStdString(info->SessionID) : QString();
}

void ControllerConferenceCallSource::callMeHost(const QString &phoneNumber)
{
    controller()->callMeHost(phoneNumber);
}

void ControllerConferenceCallSource::hangUpParticipant(const QString &participantId)
{
    controller()->hangUpParticipant(participantId);
}

int ControllerConferenceCallSource::getConferenceHostParticipantID()
{
    return controller()->getConferenceHostParticipantID();
}

void ControllerConferenceCallSource::emitUpdateAudioIcon(int icon)
{
    // The cast checks no range, so icon must already be a value of the enum.
    emit controller()->sig_updateAudioIcon(static_cast<AudioConferencing::eAudioConferencingIcon>(icon));
}

QString ControllerConferenceCallSource::callMePhoneNumber()
{
    return m_callMePhoneNumber;
}

void ControllerConferenceCallSource::setCallMePhoneNumber(const QString &number)
{
    m_callMePhoneNumber = number;
}
