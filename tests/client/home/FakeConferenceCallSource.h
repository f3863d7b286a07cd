/*
 * Answers the dialog's questions from public fields that a test sets, and adds the dialog's
 * requests to public lists that the test reads afterwards. Both kinds of number look-up go into
 * one list, in the order they were asked. The phone text works in both directions: what the dialog
 * stores is what it gets back later. No call makes progress here, so a test has to report a
 * connection or its end to the dialog itself.
 */
#pragma once

#include "ConferenceCallSource.h"

#include <QMap>
#include <QStringList>

// The dial-in dialog's controller side as plain data, with a record of the
// requests the dialog made.
class FakeConferenceCallSource : public ConferenceCallSource {
public:
    QStringList locations;
    QMap<QString, QString> tollFree;  // full location -> toll-free number
    QMap<QString, QString> toll;      // full location -> toll number
    QString primary;
    QString hostCode = QStringLiteral("424242");
    QString conferenceCode = QStringLiteral("7654321");
    int tollFreeOptions = 1;
    bool dialOut = true;
    QString sessionId = QStringLiteral("12345678");
    int hostParticipant = 0;

    QStringList lookedUp;
    QStringList calls;
    QStringList hangUps;
    QList<int> icons;
    QString phone;

    QStringList getDialInCountries() override { return locations; }
    QString getDialInNumbersForCountry(const QString &location) override
    {
        lookedUp << location;
        // A location missing from the map gives an empty string, which stands for having no such
        // number.
        return tollFree.value(location);
    }
    QString getSecondaryNumbersForCountry(const QString &location) override
    {
        lookedUp << location;
        return toll.value(location);
    }
    QString getPrimaryLocation() override { return primary; }
    void getConferenceCodes(QString &host, QString &conference) override
    {
        host = hostCode;
        conference = conferenceCode;
    }
    int displayTollFreeOptions() override { return tollFreeOptions; }
    bool isCallMeEnabled() override { return dialOut; }
    QString getSessionID() override { return sessionId; }
    void callMeHost(const QString &number) override { calls << number; }
    void hangUpParticipant(const QString &id) override { hangUps << id; }
    int getConferenceHostParticipantID() override { return hostParticipant; }
    void emitUpdateAudioIcon(int icon) override { icons << icon; }
    QString callMePhoneNumber() override { return phone; }
    void setCallMePhoneNumber(const QString &number) override { phone = number; }
};
