// The pages the settings object offers the control panel, by the DisableUIExt
// mask, the location feature and the carrier; what a host refuses is given
// back; closing the panel frees the object and the library.
#include "shellpanel_test_support.h"

namespace {

using namespace dialogpack::shellpanel;
namespace panel = host::shellhost::controlpanel;

class PageSetTest : public sptest::ShellpanelTest {};

// Both number columns read this as "delete the value", so a stored 0xFFFFFFFF cannot be a row of
// the table.
constexpr DWORD kNoValue = 0xFFFFFFFFu;

TEST_F(PageSetTest, ThePagesOfferedFollowTheMaskTheLocationFeatureAndTheCarrier) {
  // Titles by the string ids of the pages.
  constexpr UINT kLocation = kStrLocationTitle, kData = kStrDataTitle, kSystem = kStrSystemTitle,
                 kVersion = kStrVersionTitle, kPin = kStrRuimPinTitle, kCallControl = kStrRuimCallControlTitle,
                 kRoaming = kStrRoamingOptionTitle;
  const struct {
    const char* name;
    // Bit 0x08 makes the difference between 0x02 and 0x0A: for carrier PLR, 0x02 alone drops the
    // Data page and 0x0A (0x02 + 0x08) keeps it, while for KW 0x0A drops it as well. 0x07 (1 + 2 +
    // 4) drops Location, Data and System together.
    DWORD mask;      // DisableUIExt (kNoValue: none)
    DWORD features;  // FeaturesSupported (kNoValue: none)
    const char16_t* carrier;
    // The order counts, since the titles are compared as whole vectors: a page in the wrong place
    // fails like a lost one.
    std::vector<UINT> titles;
  } cases[] = {
      {"no mask, location allowed", 0, 0x80, u"KW",
       {kLocation, kData, kSystem, kVersion, kPin, kCallControl, kRoaming}},
      {"no mask value at all", kNoValue, 0x80, u"KW",
       {kLocation, kData, kSystem, kVersion, kPin, kCallControl, kRoaming}},
      {"location not a feature", 0, 0x00, u"KW", {kData, kSystem, kVersion, kPin, kCallControl, kRoaming}},
      {"features unreadable: location allowed", 0, kNoValue, u"KW",
       {kLocation, kData, kSystem, kVersion, kPin, kCallControl, kRoaming}},
      {"0x0A keeps the Data page of the Pelorus carrier", 0x0A, 0x80, u"PLR",
       {kLocation, kData, kSystem, kVersion, kPin, kCallControl, kRoaming}},
      {"0x0A hides the Data page of another carrier", 0x0A, 0x80, u"KW",
       {kLocation, kSystem, kVersion, kPin, kCallControl, kRoaming}},
      {"0x02 hides the Data page of every carrier", 0x02, 0x80, u"PLR",
       {kLocation, kSystem, kVersion, kPin, kCallControl, kRoaming}},
      {"0x07 leaves the four pages every carrier has", 0x07, 0x80, u"BDL", {kVersion, kPin, kCallControl, kRoaming}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass writes or deletes both values, so nothing stored for the row before can leak into
    // this one.
    if (c.mask == kNoValue) {
      sptest::DeleteMakerValue(u"DisableUIExt");
    } else {
      sptest::SetMakerDword(u"DisableUIExt", c.mask);
    }
    if (c.features == kNoValue) {
      sptest::DeleteMakerValue(u"FeaturesSupported");
    } else {
      sptest::SetMakerDword(u"FeaturesSupported", c.features);
    }
    sptest::SetCarrier(c.carrier);
    ASSERT_NE(OpenPanel(), nullptr);
    std::vector<std::u16string> expected;
    for (UINT id : c.titles) expected.push_back(sptest::ResString(id));
    EXPECT_EQ(panel::PageTitles(), expected);
    const auto records = panel::Extensions();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].addPages, S_OK);
    EXPECT_EQ(records[0].pagesOffered, c.titles.size());
    ASSERT_TRUE(panel::Close(false));
  }
  // Decimal 10 is the mask 0x0A. The log is searched after the loop, so these checks show that a
  // text was written, not which row wrote it.
  EXPECT_TRUE(sptest::LogHas("LogoTest Registry = 10"));
  EXPECT_TRUE(sptest::LogHas("Registry is set to hide Data Tab"));
  EXPECT_TRUE(sptest::LogHas("Registry is set to hide Location Tab"));
  EXPECT_TRUE(sptest::LogHas("Registry is set to hide System Tab"));
  EXPECT_TRUE(sptest::LogHas("CreateERIWindow  Failed to Get Product Features"));
}

TEST_F(PageSetTest, RefusedPagesAreDestroyedAndClosingFreesTheObjectAndTheLibrary) {
  panel::SetPageLimit(3);
  ASSERT_NE(OpenPanel(), nullptr);
  const auto records = panel::Extensions();
  ASSERT_EQ(records.size(), 1u);
  // Seven offered and three taken leave four refused. The test sets no mask, feature value or
  // carrier of its own, so the seven rests on what the fixture has in place.
  EXPECT_EQ(records[0].pagesOffered, 7u);
  EXPECT_EQ(records[0].pagesTaken, 3u);
  EXPECT_EQ(panel::PageTitles().size(), 3u);
  // Seen loaded here first, so that the empty list after closing means an unload and not a library
  // that never came in.
  EXPECT_EQ(host::com::LoadedServers(), std::vector<std::u16string>{sptest::kModule});
  ASSERT_TRUE(panel::Close(true));
  // The host released the object and found the library unused.
  EXPECT_TRUE(host::com::LoadedServers().empty());
  // COM's answer for a library with no counted object or lock left; one leaked reference that the
  // library counts would give S_FALSE.
  EXPECT_EQ(Export<LPFNCANUNLOADNOW>("DllCanUnloadNow")(), S_OK);
}

}  // namespace
