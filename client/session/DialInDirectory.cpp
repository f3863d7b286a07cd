/*
 * Turns the number lists of one ConferenceInfo into display lines and location names, and finds a
 * number again from a location that was picked. The invitation lines put the city in brackets; the
 * location form joins country and city with kSeparator and is the one that gets split back.
 * locationOf and splitSelection must therefore use the same separator, or the lookups stop finding
 * what dialInCountries listed. Nothing is kept between calls.
 */
#include "DialInDirectory.h"

namespace {

const QString kSeparator = QStringLiteral(", ");

QString text(const std::string &value) { return QString::fromStdString(value); }

template <class Entry>
QString locationOf(const Entry &entry)
{
    // Without a city the separator is left out too, so "France" splits back into one part and
    // dialInNumberForLocation looks for an empty city.
    if (entry.CityName.empty())
        return text(entry.CountryName);
    return text(entry.CountryName) + kSeparator + text(entry.CityName);
}

template <class Entry>
QString invitationLine(const Entry &entry)
{
    if (entry.CityName.empty())
        return text(entry.CountryName) + QStringLiteral(": ") + text(entry.TelephoneNumberFormatted);
    return text(entry.CountryName) + QStringLiteral(" (") + text(entry.CityName) + QStringLiteral("): ")
        + text(entry.TelephoneNumberFormatted);
}

template <class Entry>
const Entry *firstPrimary(const std::vector<Entry> &list)
{
    for (const Entry &entry : list)
        if (entry.IsPrimary)
            return &entry;
    return nullptr;
}

// The result points into the list, so it is valid only while that list lives unchanged. Of several
// entries with the same country and city the first one wins.
template <class Entry>
const Entry *atLocation(const std::vector<Entry> &list, const QString &country, const QString &city)
{
    for (const Entry &entry : list)
        if (text(entry.CountryName) == country && text(entry.CityName) == city)
            return &entry;
    return nullptr;
}

QStringList splitSelection(const QString &selection)
{
    // Keeping empty parts makes even an empty selection yield one empty element, which is why the
    // callers can take first() without a check.
    return selection.split(kSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

} // namespace

QStringList DialInDirectory::dialInNumbersText(const ConferenceInfo &info)
{
    QStringList lines;
    for (const DialInNumber &entry : info.LGNumbers)
        lines << invitationLine(entry);
    for (const AccessNumber &entry : info.ILGNumbers)
        lines << invitationLine(entry);
    return lines;
}

QStringList DialInDirectory::secondaryNumbersText(const ConferenceInfo &info)
{
    QStringList lines;
    for (const AccessNumber &entry : info.ITFSNumbers)
        lines << text(entry.CountryName) + QStringLiteral(": ") + text(entry.TelephoneNumberFormatted);
    return lines;
}

QStringList DialInDirectory::dialInCountries(const ConferenceInfo &info)
{
    QStringList locations;
    for (const DialInNumber &entry : info.LGNumbers)
        locations << locationOf(entry);
    for (const AccessNumber &entry : info.ILGNumbers)
        locations << locationOf(entry);
    for (const AccessNumber &entry : info.ITFSNumbers) {
        const QString country = text(entry.CountryName);
        bool listed = false;
        // Just the country part counts: with "Germany, Berlin" listed, a toll-free entry for
        // Germany adds nothing. The list grows in the outer loop, so a second toll-free entry of
        // one country is skipped as well.
        for (const QString &location : locations)
            listed = listed || splitSelection(location).first() == country;
        if (!listed)
            locations << country;
    }
    return locations;
}

QString DialInDirectory::primaryLocation(const ConferenceInfo &info)
{
    if (const DialInNumber *local = firstPrimary(info.LGNumbers))
        return locationOf(*local);
    if (const AccessNumber *international = firstPrimary(info.ILGNumbers))
        return locationOf(*international);
    return QString();
}

QString DialInDirectory::tollFreeNumberForCountry(const ConferenceInfo &info, const QString &selection)
{
    const QString country = splitSelection(selection).first();
    // For these two countries ITFSNumbers is not searched, even when the meeting's own toll-free
    // number is empty.
    if (country == QLatin1String("United States") || country == QLatin1String("Canada"))
        return text(info.TollFreeNumber);
    for (const AccessNumber &entry : info.ITFSNumbers)
        if (text(entry.CountryName) == country)
            return text(entry.TelephoneNumberFormatted);
    return QString();
}

QString DialInDirectory::dialInNumberForLocation(const ConferenceInfo &info, const QString &selection)
{
    const QStringList parts = splitSelection(selection);
    const QString country = parts.first();
    // A bare "Germany" leaves the city null, and a null QString compares equal to the empty city
    // of an entry.
    const QString city = parts.size() > 1 ? parts.at(1) : QString();
    if (const DialInNumber *local = atLocation(info.LGNumbers, country, city))
        return text(local->TelephoneNumberFormatted);
    if (const AccessNumber *international = atLocation(info.ILGNumbers, country, city))
        return text(international->TelephoneNumberFormatted);
    return QString();
}
