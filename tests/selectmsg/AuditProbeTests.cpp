// The creation date the selection dialog lists, in a zone whose daylight-saving rules
// changed (2007): a date of another year takes that year's rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ui/MessageListLoader.h"

namespace {

// A date before the zone's current rules began: the offset of that year's rules.
TEST(AuditFormatCreated, HistoricDaylightRulesOfTheSystemZone) {
  // 20 March 2006 15:00 UTC; in New York daylight saving began on 2 April that year.
  SYSTEMTIME utc{2006, 3, 0, 20, 15, 0, 0, 0};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
  TIME_ZONE_INFORMATION zone{};
  GetTimeZoneInformation(&zone);
  if (zone.Bias != 300) GTEST_SKIP() << "needs TZ=America/New_York, bias " << zone.Bias;
  EXPECT_EQ(std::string(Utils::FormatCreated(ft, &zone)), "20 Mar 2006, Mon, 10:00");
  EXPECT_EQ(std::string(Utils::FormatCreated(ft, nullptr)), "20 Mar 2006, Mon, 10:00");
  // The system's rules of that year, where the system keeps them.
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  TIME_ZONE_INFORMATION year{};
  if (GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID &&
      GetTimeZoneInformationForYear(2006, &dynamic, &year)) {
    EXPECT_EQ(std::string(Utils::FormatCreated(ft, &year)), "20 Mar 2006, Mon, 10:00") << "with that year's rules";
  }
}

}  // namespace
