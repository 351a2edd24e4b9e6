// The settings read at attach: the idle and polling times, the QMI filters, the
// packet configuration's default by platform, the allocator's mode, and the
// module setting path.
#include "settings.h"
#include "usbmodem_test_util.h"

namespace usbmodem_test {
namespace {

// Starts and ends each test on a reset registry. The settings themselves are driver globals that
// outlive the fixture, so a test that changes one has to put it back.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { host::registry::Reset(); }
  void TearDown() override {
    // ReadDriverSettings leaves 0x200000 or a configured size here; cleared, it does not carry
    // over to a later test in the same process.
    gdwMaxAllocateSizePerChunk = 0;
    host::registry::Reset();
  }
  // `values` continues the driver's own key, so it holds bare value lines; `extra` may open a
  // further section. A load has to replace the one before: the last idle case gives no IdleTimeout
  // and expects 0 right after a case that loaded 4000.
  void Load(const std::string& values, const std::string& extra = "") {
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(
        "HandsetRegistry 1\n[HKEY_CURRENT_USER\\Software\\Halvard Inc\\USB]\n" + values + extra, &error))
        << error;
  }
};

TEST_F(SettingsTest, IdleTimeoutAndResumeDetectInterval) {
  struct Case {
    const char* name;
    std::string values;
    DWORD idle;
    DWORD interval;
  };
  // A time-out below 200 counts as off, one from 200 up is raised to at least 3000, and the
  // interval is raised to at least 100. The time-out must then exceed the interval: 4000 is not
  // above 5000, so it becomes 10 * 5000 = 50000.
  const Case cases[] = {
      {"neither set: idle off, 500 ms polling", "", 0, 500},
      {"150 is below 200: off", "\"IdleTimeout\"=dword:00000096\n", 0, 500},
      {"200 becomes 3000", "\"IdleTimeout\"=dword:000000c8\n", 3000, 500},
      {"1000 becomes 3000", "\"IdleTimeout\"=dword:000003e8\n", 3000, 500},
      {"3000 stays", "\"IdleTimeout\"=dword:00000bb8\n", 3000, 500},
      {"interval 50 becomes 100, 3000 stays above it",
       "\"IdleTimeout\"=dword:00000bb8\n\"ResumeDetectInterval\"=dword:00000032\n", 3000, 100},
      {"4000 not above an interval of 5000: ten intervals",
       "\"IdleTimeout\"=dword:00000fa0\n\"ResumeDetectInterval\"=dword:00001388\n", 50000, 5000},
      {"interval 5000 with idle off stays off", "\"ResumeDetectInterval\"=dword:00001388\n", 0, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.values);
    ReadIdleSettings();
    EXPECT_EQ(gdwIdleTimeout, c.idle);
    EXPECT_EQ(gdwResumeDetectInterval, c.interval);
  }
  // The last case leaves an interval of 5000 behind; put back what an empty key gives.
  gdwIdleTimeout = 0;
  gdwResumeDetectInterval = 500;
}

TEST_F(SettingsTest, QmiFiltersAreReadUpToFifteen) {
  struct Case {
    const char* name;
    DWORD count;
    DWORD present;  // filters 0 .. present-1 exist, valued 0x100 + index
    DWORD read;     // the count in force afterwards
    size_t failures;
  };
  // The count in force is the one asked for, cut to 15. It stays 4 when filters 2 and 3 are
  // missing, and the gap shows as two failure lines.
  const Case cases[] = {
      {"none", 0, 20, 0, 0},
      {"three of three", 3, 3, 3, 0},
      {"four asked, two there", 4, 2, 4, 2},
      {"twenty asked: only indexes 0 to 14", 20, 20, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string values = "\"QmiFilteringSupport\"=dword:00000001\n";
    char line[64];
    std::snprintf(line, sizeof line, "\"QmiFilterCnt\"=dword:%08x\n", c.count);
    values += line;
    for (DWORD i = 0; i < c.present; ++i) {
      std::snprintf(line, sizeof line, "\"QmiFilter%u\"=dword:%08x\n", i, 0x100 + i);
      values += line;
    }
    Load(values);
    Captured log;
    ReadDriverSettings();
    EXPECT_EQ(gQmiFilteringSupport, 1u);
    EXPECT_EQ(gQmiFilterCnt, c.read);
    for (DWORD i = 0; i < c.read && i < c.present; ++i) {
      EXPECT_EQ(gQmiFilterTable[i], 0x100 + i);
    }
    EXPECT_EQ(log.Count("Fail to read QmiFilter"), c.failures);
    // In the last case filters 15 to 19 do exist, so their absence from the log comes from the
    // limit and not from missing values.
    EXPECT_FALSE(log.Has("QmiFilter15"));
    if (c.read > 0 && c.present > 0) {
      EXPECT_TRUE(log.Has("QmiFilter0 = 100."));
    }
  }
}

TEST_F(SettingsTest, PacketConfigurationDefaultsByPlatform) {
  struct Case {
    const char* name;
    std::string values;
    std::string platform;  // HKLM Platform "Type", empty: none (a "PocketPC")
    DWORD ndis;
    BOOL mobile;
    const char* line;
  };
  // A given value wins and leaves the mobile flag FALSE, even where no platform type is set. Cases
  // two and three both end at 0, so the flag and the logged line tell them apart.
  const Case cases[] = {
      {"given", "\"UseNdisConfiguration\"=dword:00000001\n", "", 1, FALSE, "UseNdisConfiguration:1"},
      {"given on a handheld", "\"UseNdisConfiguration\"=dword:00000000\n", "", 0, FALSE, "UseNdisConfiguration:0"},
      {"missing on a handheld", "", "", 0, TRUE, "defaulting to 0 for Windows Mobile"},
      {"missing on another platform", "", "CEDevice", 1, FALSE, "defaulting to 1 for Windows CE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.values, c.platform.empty() ? "" : "[HKEY_LOCAL_MACHINE\\Platform]\n\"Type\"=\"" + c.platform + "\"\n");
    Captured log;
    ReadDriverSettings();
    EXPECT_EQ(gUseNdisConfiguration, c.ndis);
    EXPECT_EQ(gbMobilePlatform, c.mobile);
    EXPECT_TRUE(log.Has(c.line));
  }
}

TEST_F(SettingsTest, AllocatorModeFromMaxAllocateSizePerChunk) {
  Load("");
  Captured log;
  ReadDriverSettings();
  EXPECT_EQ(gdwMaxAllocateSizePerChunk, 0x200000u);
  EXPECT_TRUE(log.Has("usbmodem Using Default gdwMaxAllocateSizePerChunk"));
  Load("\"MaxAllocateSizePerChunk\"=dword:00001000\n");
  ReadDriverSettings();
  EXPECT_EQ(gdwMaxAllocateSizePerChunk, 0x1000u);
}

TEST_F(SettingsTest, ModuleSettingPathFromWhatTheStackMatched) {
  struct Case {
    const char* name;
    USB_DRIVER_SETTINGS settings;
    const char16_t* path;
  };
  const DWORD no = USB_NO_INFO;
  // The leading 40 is the structure's size, ten DWORDs. Numbers are written in decimal: 0x3D21 is
  // 15649 and 0x68C0 is 26816. A class group without information becomes Default, but 0 counts as
  // information and gives 0_0_0.
  const Case cases[] = {
      {"vendor and product", {40, 0x3D21, 0x9001, no, no, no, no, no, no, no},
       u"Software\\Halvard Inc\\USB\\15649_36865\\Default\\Default"},
      {"with the device class", {40, 0x3D21, 0x9001, no, 0, 0, 0, no, no, no},
       u"Software\\Halvard Inc\\USB\\15649_36865\\0_0_0\\Default"},
      {"with the interface class", {40, 0x3D21, 0x68C0, no, no, no, no, 255, 255, 255},
       u"Software\\Halvard Inc\\USB\\15649_26816\\Default\\255_255_255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR path[KW_MAX_KEY_CHARS];
    ASSERT_TRUE(BuildModuleSettingPath(&c.settings, path, KW_MAX_KEY_CHARS));
    EXPECT_EQ(std::u16string(path), c.path);
  }
  // The fixed start of the path is already longer than 20 characters, so the builder has to refuse
  // instead of returning a cut path.
  WCHAR small[20];
  EXPECT_FALSE(BuildModuleSettingPath(&cases[0].settings, small, 20));
}

}  // namespace
}  // namespace usbmodem_test
