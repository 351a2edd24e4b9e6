// Version information: CVerInfo and GetVerInfo on modules with and without a
// version resource.
#include <algorithm>

#include "commonkit_test_support.h"

namespace {

using kwtest::CommonkitTest;

// Adds nothing to CommonkitTest; the empty class gives these tests their own suite name. They read
// version texts by module handle, by device path and by bare name.
class VerInfoTest : public CommonkitTest {};

// The pattern's placeholders are captured in order: 0 is the month, 1 the day, 2 the year, 3 to 5
// the time, 6 the path.
TEST_F(VerInfoTest, GetVerInfoDescribesAModuleWithAVersionResource) {
  HMODULE hModule = LoadLibraryW(u"kwvertest.dll");
  ASSERT_NE(hModule, nullptr);
  const std::string info = host::Narrow(GetVerInfo(hModule));
  std::vector<std::string> match;
  ASSERT_TRUE(kwtest::Match(info,
                            "Product Name: Commonkit Test Module Product Version: 2.5 DateTime: {*} {d} {d} {d}:{d}:{d} "
                            "Module Name and Path : {*}",
                            &match))
      << info;
  EXPECT_GE(match[0].size(), 3u) << "the month's name";
  // Index 2, the year, is left out. A lone "0" passes, as at midnight, and so does "7", but "07"
  // fails.
  for (size_t i : {1u, 3u, 4u, 5u}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(match[i] == "0" || match[i][0] != '0') << "day and time without leading zeros: " << match[i];
  }
  // The module was loaded by its bare name, yet the text must give its full device path.
  EXPECT_EQ(match[6], "\\Windows\\kwvertest.dll");
  FreeLibrary(hModule);
}

TEST_F(VerInfoTest, CachedTextsAndLookups) {
  struct Case {
    const char* name;
    CVerInfo info;
  };
  HMODULE hModule = LoadLibraryW(u"kwvertest.dll");
  ASSERT_NE(hModule, nullptr);
  // Each row reaches the same module by another route, so one set of expectations serves all
  // three.
  Case cases[] = {{"by module", CVerInfo(hModule)},
                  {"by device path", CVerInfo(u"\\Windows\\kwvertest.dll")},
                  {"by module name", CVerInfo(u"kwvertest.dll")}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::u16string(c.info.GetProductNameStr()), u"Commonkit Test Module");
    EXPECT_EQ(std::u16string(c.info.GetFileVersionStr()), u"2.5.0.17");
    EXPECT_EQ(std::u16string(c.info.GetProductVersionStr()), u"2.5");
    EXPECT_EQ(std::u16string(c.info.GetVerResourceStr(u"FileVersion")), u"2.5.0.17");
    // A missing entry leaves the previous lookup's text.
    EXPECT_EQ(std::u16string(c.info.GetVerResourceStr(u"NoSuchKey")), u"2.5.0.17");
  }
  // Copies share the block: each can look up after the other is gone.
  CVerInfo* first = new CVerInfo(hModule);
  // Default construction followed by assignment tests operator=, while third tests the copy
  // constructor.
  CVerInfo second;
  second = *first;
  CVerInfo third(*first);
  // The source goes before either copy has looked anything up, so a copy that relied on the source
  // object itself would fail below.
  delete first;
  EXPECT_EQ(std::u16string(second.GetVerResourceStr(u"ProductVersion")), u"2.5");
  EXPECT_EQ(std::u16string(third.GetVerResourceStr(u"ProductName")), u"Commonkit Test Module");
  FreeLibrary(hModule);
}

// Each of the three objects built here accounts for one log line. The four reads on the first
// object and the one on the last must add none, or the count of three breaks.
TEST_F(VerInfoTest, NoVersionResourceLogsOnceAndGivesEmptyTexts) {
  CVerInfo info(u"\\Windows\\kwnoversion.dll");
  EXPECT_EQ(std::u16string(info.GetProductNameStr()), u"");
  EXPECT_EQ(std::u16string(info.GetFileVersionStr()), u"");
  EXPECT_EQ(std::u16string(info.GetProductVersionStr()), u"");
  EXPECT_EQ(std::u16string(info.GetVerResourceStr(u"Date&Time")), u"");
  CVerInfo missing(u"\\Windows\\nosuchmodule.dll");
  // At 300 characters this is longer than MAX_PATH (260), so it tests a name too long for a path,
  // not merely a missing file.
  const std::u16string tooLong(300, u'a');
  CVerInfo longPath(tooLong.c_str());
  EXPECT_EQ(std::u16string(longPath.GetProductNameStr()), u"");
  // The lines are read back from the log file, so pending output has to be flushed first.
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  const auto lines = kwtest::ReadLogLines(u"\\QL_Log.log");
  // An ASSERT, because the checks below index into lines and must not run on a shorter list.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(u"\tCRITICAL\tGetFileVersionInfoSize returns size == 0 for \\Windows\\kwnoversion.dll"),
            std::u16string::npos);
  EXPECT_NE(lines[1].find(u"size == 0 for \\Windows\\nosuchmodule.dll"), std::u16string::npos);
}

// Every deliverable built so far carries the version resource: the three
// texts and the build stamp of month name, day, year and time (hours,
// minutes and seconds without leading zeros). A deliverable added to the
// build adds its row.
TEST_F(VerInfoTest, EveryDeliverableCarriesItsVersionResource) {
  const struct {
    const char16_t* module;
    const char* productName;
  } deliverables[] = {
      {u"\\Windows\\commonkit.dll", "commonkit"},
      {u"\\Windows\\modembridge.dll", "modembridge"},
      {u"\\Windows\\radiocore.dll", "radiocore"},
      {u"\\Windows\\usbmodem.dll", "usbmodem"},
      {u"\\Windows\\flashloader.dll", "flashloader"},
      {u"\\Windows\\bootbridge.dll", "boardlink"},  // installed under the name the driver loads
  };
  const std::vector<std::string> months = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
  for (const auto& d : deliverables) {
    SCOPED_TRACE(d.productName);
    // The module is named by path and not loaded by the test itself.
    CVerInfo info(d.module);
    EXPECT_EQ(host::Narrow(info.GetProductNameStr()), d.productName);
    EXPECT_FALSE(std::u16string(info.GetFileVersionStr()).empty());
    EXPECT_FALSE(std::u16string(info.GetProductVersionStr()).empty());
    const std::string stamp = host::Narrow(info.GetVerResourceStr(u"Date&Time"));
    std::vector<std::string> match;
    // The whole stamp must fit the pattern; the captures are month, day, year, hour, minute and
    // second.
    ASSERT_TRUE(kwtest::Match(stamp, "{*} {d} {d} {d}:{d}:{d}", &match)) << stamp;
    // The {*} placeholder accepts other text too, so the month is compared with the full English
    // names.
    EXPECT_NE(std::find(months.begin(), months.end(), match[0]), months.end()) << "the month's name: " << match[0];
    // Only the length is checked, so the test holds whatever year the module was built in.
    EXPECT_EQ(match[2].size(), 4u) << "the year";
    for (size_t i : {1u, 3u, 4u, 5u}) {
      EXPECT_TRUE(match[i] == "0" || match[i][0] != '0') << "no leading zero: " << match[i];
    }
  }
}

}  // namespace
