#pragma once

#include "tandrel/RestTypes.h"

#include <QString>
#include <QStringList>

// The meeting's telephone numbers as the invitation and the phone-conference
// dialog show them, read from one ConferenceInfo. A location is "Country" or
// "Country, City"; a selection is split at ", " (empty parts kept). All
// comparisons are exact and case-sensitive. Pure functions, any thread.
namespace DialInDirectory {

// "Country (City): number" or "Country: number" for every local, then every
// international number.
QStringList dialInNumbersText(const ConferenceInfo &info);
// "Country: number" for every international toll-free number.
QStringList secondaryNumbersText(const ConferenceInfo &info);
// Locations of the local and international numbers (duplicates kept), then the
// countries that have only toll-free numbers, each once.
QStringList dialInCountries(const ConferenceInfo &info);
// The first primary local location, else the first primary international
// one, else empty.
QString primaryLocation(const ConferenceInfo &info);
// The meeting's toll-free number for "United States" and "Canada", otherwise
// the country's international toll-free number; empty when none.
QString tollFreeNumberForCountry(const ConferenceInfo &info, const QString &selection);
// The local, else international, number of the selected country and city.
QString dialInNumberForLocation(const ConferenceInfo &info, const QString &selection);

} // namespace DialInDirectory
