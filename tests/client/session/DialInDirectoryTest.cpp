// The invitation lines and the phone-conference dialog's lookups.

#include "DialInDirectory.h"

#include <gtest/gtest.h>

namespace {

// Builds one entry for the LGNumbers list. An empty city stands for a number that covers the whole
// country.
DialInNumber local(const char *country, const char *city, const char *number, bool primary = false)
{
    DialInNumber entry;
    entry.CountryName = country;
    entry.CityName = city;
    entry.TelephoneNumberFormatted = number;
    entry.IsPrimary = primary;
    return entry;
}

// The same for AccessNumber, a separate type with these same field names, which fills both
// ILGNumbers and ITFSNumbers.
AccessNumber access(const char *country, const char *city, const char *number, bool primary = false)
{
    AccessNumber entry;
    entry.CountryName = country;
    entry.CityName = city;
    entry.TelephoneNumberFormatted = number;
    entry.IsPrimary = primary;
    return entry;
}

// The shared sample covers the overlaps the tests need: Germany has both a local and a toll-free
// number, Japan only a toll-free one, and "united states" differs from "United States" in case
// alone.
ConferenceInfo meeting()
{
    ConferenceInfo info;
    info.TollFreeNumber = "+1 800 555 0100";
    info.LGNumbers = {local("United States", "New York", "+1 212 555 0101"), local("Germany", "", "+49 30 5550",
                                                                                   true)};
    info.ILGNumbers = {access("France", "Paris", "+33 1 5550")};
    info.ITFSNumbers = {access("Germany", "", "0800 5550"), access("Japan", "", "0120 555"),
                        access("united states", "", "1-800-LOWER")};
    return info;
}

TEST(DialInDirectory, InvitationLinesNameCityOnlyWhenGiven)
{
    // The first text lists LGNumbers and then ILGNumbers, the second only ITFSNumbers. The
    // meeting's own TollFreeNumber appears in neither.
    const ConferenceInfo info = meeting();
    EXPECT_EQ(DialInDirectory::dialInNumbersText(info),
              QStringList({"United States (New York): +1 212 555 0101", "Germany: +49 30 5550",
                           "France (Paris): +33 1 5550"}));
    EXPECT_EQ(DialInDirectory::secondaryNumbersText(info),
              QStringList({"Germany: 0800 5550", "Japan: 0120 555", "united states: 1-800-LOWER"}));
}

TEST(DialInDirectory, CountryListAddsTollFreeOnlyCountriesOnce)
{
    // Six entries give five lines: Germany's toll-free entry matches a line already there, while
    // "united states" stays because the comparison is case-sensitive. The city follows a comma
    // here, not in brackets as in the invitation.
    EXPECT_EQ(DialInDirectory::dialInCountries(meeting()),
              QStringList({"United States, New York", "Germany", "France, Paris", "Japan", "united states"}));
}

TEST(DialInDirectory, PrimaryLocationFallsBackToInternationalThenEmpty)
{
    ConferenceInfo info = meeting();
    EXPECT_EQ(DialInDirectory::primaryLocation(info), "Germany");
    // The primary flag moves from one list to the other and then disappears, so a single entry at
    // most is primary at each check.
    info.LGNumbers[1].IsPrimary = false;
    info.ILGNumbers[0].IsPrimary = true;
    EXPECT_EQ(DialInDirectory::primaryLocation(info), "France, Paris");
    info.ILGNumbers[0].IsPrimary = false;
    EXPECT_EQ(DialInDirectory::primaryLocation(info), "");
}

TEST(DialInDirectory, SelectionLookups)
{
    struct Case {
        const char *selection;
        const char *tollFree;
        const char *dialIn;
    };
    // The United States and Canada get the meeting's TollFreeNumber, though Canada is in none of
    // the lists; Germany and Japan get their ITFSNumbers entry. An empty string means that nothing
    // matched.
    const Case cases[] = {
        {"United States, New York", "+1 800 555 0100", "+1 212 555 0101"},
        {"Canada", "+1 800 555 0100", ""},
        {"Germany", "0800 5550", "+49 30 5550"},
        {"France, Paris", "", "+33 1 5550"},
        {"France", "", ""},                  // the city is part of the match
        {"Japan", "0120 555", ""},           // toll-free only
        {"united states", "1-800-LOWER", ""}, // exact case: not the meeting's number
    };
    const ConferenceInfo info = meeting();
    for (const Case &c : cases) {
        // The rows share the same two checks, so the trace names the selection that failed.
        SCOPED_TRACE(c.selection);
        EXPECT_EQ(DialInDirectory::tollFreeNumberForCountry(info, c.selection), c.tollFree);
        EXPECT_EQ(DialInDirectory::dialInNumberForLocation(info, c.selection), c.dialIn);
    }
}

} // namespace
