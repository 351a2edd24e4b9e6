// End to end through commonkit's C API, the RIL proxy and the real driver on
// the simulated CDMA module: a program writes a Mobile IP profile and reads it
// back (the shared secrets reach the module but never come back), a NAI at
// each side of the longest the driver writes, reads the provisioning record,
// and switches DM mode on and off.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <windows.h>

#include <commonkit.h>
#include <host/kobject.h>
#include <host/module.h>
#include <kw_ril_control.h>

#include "proxy_session.h"

namespace {

namespace orlo = host::orloapi;

const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"NetworkType\"=dword:2\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n"
    "\"Model\"=\"QX4100\"\n"
    "\"Carrier\"=\"101\"\n";

constexpr DWORD kProgramId = 0x5A29;

// Runs fn as the program would: on a thread of its own process.
void AsProgram(const std::function<void()>& fn) {
  std::thread thread([&] {
    host::SetCurrentProcessIdForThread(kProgramId);
    host::loader::SetThreadProgramName(u"handsetkit");
    fn();
    host::loader::SetThreadProgramName(u"");
  });
  thread.join();
}

std::string Narrow(const WCHAR* psz) {
  std::string s;
  for (; psz && *psz; ++psz) s.push_back((char)*psz);
  return s;
}

void PutWide(BYTE* pb, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    pb[2 * i] = (BYTE)(text[i] & 0xFF);
    pb[2 * i + 1] = (BYTE)(text[i] >> 8);
  }
}
void PutWord(BYTE* pb, WORD v) {
  pb[0] = (BYTE)v;
  pb[1] = (BYTE)(v >> 8);
}
void PutDword(BYTE* pb, DWORD v) {
  for (int i = 0; i < 4; ++i) pb[i] = (BYTE)(v >> (8 * i));
}
DWORD GetDword(const BYTE* pb) { return pb[0] | (pb[1] << 8) | (pb[2] << 16) | ((DWORD)pb[3] << 24); }
WORD GetWord(const BYTE* pb) { return (WORD)(pb[0] | (pb[1] << 8)); }
std::u16string GetWide(const BYTE* pb, size_t cch) {
  std::u16string text;
  for (size_t i = 0; i < cch; ++i) {
    const char16_t ch = (char16_t)GetWord(pb + 2 * i);
    if (!ch) break;
    text.push_back(ch);
  }
  return text;
}

class DevSpecificE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override { commonkit::rilcontrol::ResetClients(); }
  void TearDown() override {
    commonkit::rilcontrol::ResetClients();
    e2e::HandsetTest::TearDown();
  }

  // The simulated CDMA module with the subscription the tests read back.
  void Boot() {
    LoadHandset(kHandset);
    orlo::ModuleConfig config = orlo::Config();
    config.esn = "80A1B2C3";
    config.mdn = "6195550123";
    config.min = "6195550123";
    orlo::Configure(config);
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.home.mcc = 310;
    cdma.home.mnc = 0;
    cdma.home.sid = 4145;
    cdma.home.nid = 7;
    cdma.accolc = 3;
    cdma.prlVersion = 20600;
    cdma.parameters.slotCycleIndex = 2;
    orlo::SetCdma(cdma);
    ASSERT_NO_FATAL_FAILURE(StartSession());
  }
};

TEST_F(DevSpecificE2ETest, AProgramWritesAndReadsAMobileIpProfile) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  // Profile 1 as the program lays it out (offsets of the 256-byte record,
  // less the 4-byte index in front of the data).
  MIPPROFILE profile = {};
  profile.dwIndex = 1;
  BYTE* data = profile.rgbData - 4;
  PutWide(data + 4, u"me@carrier.example");
  PutWord(data + 152, 1);
  PutDword(data + 156, 0x1001);
  PutWord(data + 160, 1);
  PutDword(data + 164, 0x2002);
  PutWord(data + 168, 1);
  PutDword(data + 172, 0x0A000001);
  PutDword(data + 176, 0x0A000002);
  PutDword(data + 180, 0x0A000003);
  PutWord(data + 184, 8);
  PutWide(data + 186, u"hasecret");
  PutWord(data + 220, 11);
  PutWide(data + 222, u"aaasecret12");
  AsProgram([&] {
    RilApiStatus status = {};
    DWORD mode = 0;
    // The profile writes need the service programming code first.
    ASSERT_TRUE(ValidateSpc(0, &mode, &status)) << Narrow(status.text);
    EXPECT_EQ(mode, 2u);
    ASSERT_TRUE(SetDsMipProfile(&profile, &status)) << Narrow(status.text);
  });
  const orlo::Provisioning prov = orlo::ProvisioningState();
  const orlo::MobileIPProfile& written = prov.profiles[1];
  EXPECT_EQ(written.nai, "me@carrier.example");
  EXPECT_EQ(written.mnHaSpi, 0x1001u);
  EXPECT_EQ(written.mnAaaSpi, 0x2002u);
  EXPECT_EQ(written.reverseTunneling, 1);
  EXPECT_EQ(written.homeAddress, 0x0A000001u);
  EXPECT_EQ(written.primaryHomeAgent, 0x0A000002u);
  EXPECT_EQ(written.secondaryHomeAgent, 0x0A000003u);
  EXPECT_EQ(written.mnHaSecret, "hasecret");
  EXPECT_EQ(written.mnAaaSecret, "aaasecret12");
  EXPECT_EQ(prov.activeMobileIPProfile, 1);

  MIPPROFILE read = {};
  read.dwIndex = 1;
  MIPLIST list = {};
  AsProgram([&] {
    RilApiStatus status = {};
    ASSERT_TRUE(GetDsMipProfile(&read, &status)) << Narrow(status.text);
    ASSERT_TRUE(GetDsMipList(&list, &status)) << Narrow(status.text);
  });
  const BYTE* back = read.rgbData - 4;
  EXPECT_EQ(read.dwIndex, 1u);
  EXPECT_EQ(GetWide(back + 4, 74), u"me@carrier.example");
  EXPECT_EQ(GetWord(back + 152), 1);
  EXPECT_EQ(GetDword(back + 156), 0x1001u);
  EXPECT_EQ(GetWord(back + 160), 1);
  EXPECT_EQ(GetDword(back + 164), 0x2002u);
  EXPECT_EQ(GetWord(back + 168), 1);
  EXPECT_EQ(GetDword(back + 172), 0x0A000001u);
  EXPECT_EQ(GetDword(back + 176), 0x0A000002u);
  EXPECT_EQ(GetDword(back + 180), 0x0A000003u);
  // The secrets are write-only: lengths and texts come back empty.
  for (size_t at = 184; at < 256; ++at) EXPECT_EQ(back[at], 0) << "byte " << at;
  // The list: profile 1 active (at most 5), profile 1 enabled as written.
  EXPECT_EQ(list.rgdwWords[0], 1u);
  EXPECT_EQ(list.rgdwWords[1], 1u);
}

// The driver writes at most 72 characters of a profile's NAI and reads up to
// 72 back: a NAI of 71 or 72 characters is held and read back whole, one of
// 73 (the record's field holds 73 and the terminator) is held and read back
// as its first 72.
TEST_F(DevSpecificE2ETest, ANaiOfUpTo72CharactersReadsBackWhole) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  struct Case {
    const char* name;
    DWORD index;
    size_t written;  // characters in the record sent
    size_t held;     // characters the module holds and the read gives back
  };
  const Case cases[] = {
      {"71 characters", 1, 71, 71},
      {"72 characters", 2, 72, 72},
      {"73 characters: the 73rd is not written", 3, 73, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A NAI whose every character tells its place: a cut or a lost character shows.
    std::u16string nai = u"@carrier.example";
    while (nai.size() < c.written) nai.insert(nai.begin(), (char16_t)(u'a' + nai.size() % 26));
    MIPPROFILE profile = {};
    profile.dwIndex = c.index;
    BYTE* data = profile.rgbData - 4;
    PutWide(data + 4, nai);
    PutDword(data + 156, 0x1001);
    PutDword(data + 164, 0x2002);
    MIPPROFILE read = {};
    read.dwIndex = c.index;
    BOOL fWritten = FALSE, fRead = FALSE;
    std::string readFailure;
    AsProgram([&] {
      RilApiStatus status = {};
      DWORD mode = 0;
      ASSERT_TRUE(ValidateSpc(0, &mode, &status)) << Narrow(status.text);
      fWritten = SetDsMipProfile(&profile, &status);
      fRead = GetDsMipProfile(&read, &status);
      if (!fRead) readFailure = std::to_string(status.code) + " " + Narrow(status.text);
    });
    const std::u16string held = nai.substr(0, c.held);
    EXPECT_TRUE(fWritten);
    EXPECT_EQ(orlo::ProvisioningState().profiles[c.index].nai, std::string(held.begin(), held.end()));
    EXPECT_TRUE(fRead) << readFailure;
    if (!fRead) continue;
    const BYTE* back = read.rgbData - 4;
    EXPECT_EQ(GetWide(back + 4, 74), held);
    EXPECT_EQ(GetWord(back + 4 + 2 * c.held), 0) << "terminated";
    EXPECT_EQ(GetDword(back + 156), 0x1001u);
    EXPECT_EQ(GetDword(back + 164), 0x2002u);
  }
}

TEST_F(DevSpecificE2ETest, AProgramReadsTheProvisioningRecord) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ProvisionInfo info = {};
  AsProgram([&] {
    RilApiStatus status = {};
    ASSERT_TRUE(GetProvisionInfo(&info, &status)) << Narrow(status.text);
  });
  // Every field read: MDN, MCC, IMSI 11-12, MIN1 and MIN2, SCI, ACCOLC,
  // home SID/NID, NAM and PRL version.
  EXPECT_EQ(info.dwSize, 124u);
  EXPECT_EQ(info.dwMask, 0x77Fu);
  EXPECT_EQ(info.dwEsn, 0x80A1B2C3u);
  EXPECT_EQ(std::u16string(info.szField16), u"6195550123");
  EXPECT_EQ(std::u16string(info.szField48, 3), u"310");
  EXPECT_EQ(std::u16string(info.szField56, 2), u"00");
  EXPECT_EQ(std::u16string(info.szField62, 3), u"619");
  EXPECT_EQ(std::u16string(info.szField70, 7), u"5550123");
  EXPECT_EQ(info.wField86, 2);
  EXPECT_EQ(info.wField88, 3);
  EXPECT_EQ(info.wField108, 4145);
  EXPECT_EQ(info.wField110, 7);
  EXPECT_EQ(info.wField112, 20600);
}

TEST_F(DevSpecificE2ETest, AProgramSwitchesDmMode) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  AsProgram([&] {
    RilApiStatus status = {};
    DWORD on = 7;
    ASSERT_TRUE(GetDMMode(&on, &status)) << Narrow(status.text);
    EXPECT_EQ(on, 0u);
    // Pure DM mode; without a board library the mode is simply taken.
    ASSERT_TRUE(StartDMMode(0, &status)) << Narrow(status.text);
    ASSERT_TRUE(GetDMMode(&on, &status)) << Narrow(status.text);
    EXPECT_EQ(on, 1u);
    // PT mode is refused while DM mode is on; other requests are not run.
    EXPECT_FALSE(StartPTMode(&status));
    ProvisionInfo info = {};
    EXPECT_FALSE(GetProvisionInfo(&info, &status));
    EXPECT_NE(Narrow(status.text).find("0x81000704"), std::string::npos) << Narrow(status.text);
    ASSERT_TRUE(StopDMMode(&status)) << Narrow(status.text);
    ASSERT_TRUE(GetDMMode(&on, &status)) << Narrow(status.text);
    EXPECT_EQ(on, 0u);
  });
}

}  // namespace
