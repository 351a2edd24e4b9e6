// Version information: CVerInfo and GetVerInfo on modules with and without a
// version resource.
#include "commonkit_test_support.h"

namespace {

using kwtest::CommonkitTest;

class VerInfoTest : public CommonkitTest {};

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
  for (size_t i : {1u, 3u, 4u, 5u}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(match[i] == "0" || match[i][0] != '0') << "day and time without leading zeros: " << match[i];
  }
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
  CVerInfo second;
  second = *first;
  CVerInfo third(*first);
  delete first;
  EXPECT_EQ(std::u16string(second.GetVerResourceStr(u"ProductVersion")), u"2.5");
  EXPECT_EQ(std::u16string(third.GetVerResourceStr(u"ProductName")), u"Commonkit Test Module");
  FreeLibrary(hModule);
}

TEST_F(VerInfoTest, NoVersionResourceLogsOnceAndGivesEmptyTexts) {
  CVerInfo info(u"\\Windows\\kwnoversion.dll");
  EXPECT_EQ(std::u16string(info.GetProductNameStr()), u"");
  EXPECT_EQ(std::u16string(info.GetFileVersionStr()), u"");
  EXPECT_EQ(std::u16string(info.GetProductVersionStr()), u"");
  EXPECT_EQ(std::u16string(info.GetVerResourceStr(u"Date&Time")), u"");
  CVerInfo missing(u"\\Windows\\nosuchmodule.dll");
  const std::u16string tooLong(300, u'a');
  CVerInfo longPath(tooLong.c_str());
  EXPECT_EQ(std::u16string(longPath.GetProductNameStr()), u"");
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  const auto lines = kwtest::ReadLogLines(u"\\QL_Log.log");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(u"\tCRITICAL\tGetFileVersionInfoSize returns size == 0 for \\Windows\\kwnoversion.dll"),
            std::u16string::npos);
  EXPECT_NE(lines[1].find(u"size == 0 for \\Windows\\nosuchmodule.dll"), std::u16string::npos);
}

}  // namespace
