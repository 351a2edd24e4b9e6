// The carrier family: the carrier firmware switch behind private IOCTL
// 0x8000 (the QDL values, the image preference and the reset, or the folder
// download), its path and list builders, the safe-image check, the image
// preference of the start-up, the carrier index from the suffix and the
// carrier that follows the modem.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <commonkit.h>
#include <host/testing.h>
#include <kw_carrier.h>
#include <winfile.h>

#include "carrier/carrier.h"
#include "equipment/radio_fixture.h"
#include "session.h"

namespace rctest {
namespace {

// MoveClockUntil looks for a wait that ends exactly this far ahead, so the value must equal the
// pause the reset code makes. With another value no wait would match, the manual clock would stand
// still and the caller would stay in its pause.
const DWORD kPowerPauseMs = 1000;

// ---- the bridge functions of the switch, scripted ----
struct SwitchScript {
  // The Rc fields are what the fakes answer; list, force, mode, countIn and path record what the
  // code under test passed in.
  DWORD preferenceRc = 0;
  ULONG toDownload = 1;  // images the module says it must fetch
  DWORD upgradeRc = 0;
  DWORD getPreferenceRc = 0;
  std::vector<BYTE> modulePreference;  // what the module reports
  std::vector<BYTE> list;              // the last list given
  // 99, and the zeros of mode and countIn below, differ from what
  // PreferenceSwitchSetsTheImagesThenPowersDownAndResets expects (0, 0xFF and 2), so a preference
  // call that did not happen cannot pass as a right one.
  ULONG force = 99;
  BYTE mode = 0;
  ULONG countIn = 0;
  std::u16string path;
  DWORD bootRc = 0;
  std::u16string boot = u"BOOT-1.2.3";
};
// A global, because the fakes are plain function pointers in the API table and get no context of
// their own. The IOCTL runs on a second thread, so reads and writes go under BridgeLock().
SwitchScript g_switch;

// Records the arguments, then answers as the module would: *count comes in as the number of images
// in the list and goes out as the number still to fetch.
VEK_RCODE FakeSetPreference(ULONG size, BYTE* list, ULONG force, BYTE mode, ULONG* count, BYTE* toDownload) {
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    g_switch.list.assign(list, list + size);
    g_switch.force = force;
    g_switch.mode = mode;
    g_switch.countIn = *count;
    *count = g_switch.toDownload;
    for (ULONG i = 0; i < g_switch.toDownload; ++i) toDownload[i * 17] = (BYTE)i;
  }
  // The inner block has released the lock by now. A std::mutex is not recursive, so Called must
  // not move inside the guard if it takes the same lock.
  return (VEK_RCODE)Called("SetImagePreference", g_switch.preferenceRc);
}
VEK_RCODE FakeGetPreference(ULONG* size, BYTE* list) {
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    const std::vector<BYTE>& pref = g_switch.modulePreference;
    // *size is the room on entry and the length on return. A preference that does not fit leaves
    // both outputs untouched. The copy is made even when getPreferenceRc is an error, so a caller
    // that ignores the return code would see a valid-looking list.
    if (pref.size() <= *size) {
      // An empty vector may have a null data(), which memcpy must not be given even for 0 bytes.
      if (!pref.empty()) std::memcpy(list, pref.data(), pref.size());
      *size = (ULONG)pref.size();
    }
  }
  return (VEK_RCODE)Called("GetImagePreference", g_switch.getPreferenceRc);
}
// Keeps a copy of the path, since the pointer belongs to the caller and the test compares the text
// after the switch has returned.
VEK_RCODE FakeUpgrade(WCHAR* path) {
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    g_switch.path = path;
  }
  return (VEK_RCODE)Called("UpgradeFirmware", g_switch.upgradeRc);
}
VEK_RCODE FakeBoot(WCHAR* psz, DWORD cch) {
  // Here the call is recorded before the lock is taken and the result of Called is dropped; the
  // answer comes from CopyText, which is given bootRc.
  Called("GetBootVersion", 0);
  std::lock_guard<std::mutex> guard(BridgeLock());
  return CopyText(g_switch.boot, psz, cch, g_switch.bootRc);
}

// The images of carrier 2 in the registry and the list they make, worked
// out by hand: {2 images; type 0, the 16 modem id bytes, build length 2,
// "M1"; type 1, the 16 PRI id bytes, build length 3, "P22"}.
const char kCarrier2Images[] =
    "\"ModemImageID2\"=\"0123456789abcdefFEDCBA9876543210\"\n"
    "\"ModemBuildID2\"=\"M1\"\n"
    "\"PRIImageID2\"=\"00112233445566778899AABBCCDDEEFF\"\n"
    "\"PRIBuildID2\"=\"P22\"\n";
// 42 bytes: the count, then 1 + 16 + 1 + 2 = 20 for the modem image and 1 + 16 + 1 + 3 = 21 for
// the PRI image. The modem id in the registry text mixes upper and lower case, so the digits must
// be read in both.
const std::vector<BYTE> kCarrier2List = {
    2,
    0,    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
    2,    'M',  '1',
    1,    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
    3,    'P',  '2',  '2'};

// Moves the manual clock through each pause of a reset (a wait of 1000 ms
// from now) until the caller is done; a switch that does not reset never
// waits. The real-time bound is a guard only.
void MoveClockUntil(const std::atomic<bool>& done) {
  for (int i = 0; i < 400 && !done; ++i) {
    // Advances only when some thread is already waiting for now + 1000. Moving the clock earlier
    // would let the pause start from the later time, and its end would then be another 1000 ms
    // away. Each further pause is met by another turn of the loop.
    if (host::clock::WaitForDeadline(host::clock::NowMs() + kPowerPauseMs, 25)) host::clock::Advance(kPowerPauseMs);
  }
}

// Tests call StartSwitch first, then either Switch for the whole IOCTL or the carrier functions
// directly on m_radio. StartSwitch puts the fakes into the radio's own API table, so it has to run
// again after a device is stopped and started.
class CarrierTest : public RadioTest {
 protected:
  void SetUp() override {
    RadioTest::SetUp();
    std::lock_guard<std::mutex> guard(BridgeLock());
    // g_switch outlives a test, so codes and recordings of the test before would leak into this
    // one without the reset.
    g_switch = SwitchScript();
  }
  // A started CDMA device whose switch functions are the fakes; the QDL key
  // holds the text's values.
  void StartSwitch(const std::string& qdlValues) {
    // The key header is written here, so qdlValues holds value lines only, each ended by a
    // newline. A fatal failure inside StartDevice returns from that function alone; the macro
    // makes this one stop too, before m_radio is used.
    ASSERT_NO_FATAL_FAILURE(
        StartDevice(RADIOTECH_CDMA, true, "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n" + qdlValues));
    // GetModemApi hands out a const table; the cast lets the test replace single entries in place,
    // so code that reads the table through the radio meets the fakes.
    CModemApiTable& table = const_cast<CModemApiTable&>(m_radio->GetModemApi());
    table.mpFnVekSetImagePreference = Proc(&FakeSetPreference);
    table.mpFnVekGetImagePreference = Proc(&FakeGetPreference);
    table.mpFnVekUpgradeFirmware = Proc(&FakeUpgrade);
    table.mpFnVekGetBootVersion = Proc(&FakeBoot);
    // Drops what the start of the device recorded. The tests compare the complete list of calls,
    // so one call left over from the start would fail them.
    ClearBridgeCalls();
  }
  // Private IOCTL 0x8000 with the input on a thread of its own, the clock
  // moved through the reset pause; the IOCTL's result.
  BOOL Switch(const std::vector<BYTE>& in) {
    // Made before the thread starts, so that the pause of the reset is already measured on the
    // manual clock, and destroyed only after the join.
    host::testing::ManualClock clock;
    std::atomic<bool> done{false};
    BOOL ok = FALSE;
    std::thread caller([&] {
      DWORD count = 0;
      // The size is passed as it is, which lets a case send 3 or 5 bytes where the switch wants 4.
      ok = RIL_IOControl(m_client.open, 0x8000, in.empty() ? nullptr : (PBYTE)in.data(), (DWORD)in.size(), nullptr, 0,
                         &count);
      // Set last, so the clock loop does not stop while the IOCTL may still be in a pause. ok
      // itself needs no atomic: it is read after join().
      done = true;
    });
    MoveClockUntil(done);
    caller.join();
    return ok;
  }
  // FALSE means that the value could not be read, which the tests take as "CarrierIndex was not
  // written".
  static bool ReadQdlDword(const char16_t* name, DWORD* value) {
    return GetRegistryDWORD(HKEY_LOCAL_MACHINE, CARRIER_QDL_KEY, name, value);
  }
};

// ---- builders ----

TEST(CarrierBuilders, HexPairsMakeBytes) {
  // The high digit counts 16 times: 'E', '7' gives 14 * 16 + 7 = 231 = 0xE7. Pairs such as 'a',
  // 'B' and 'F', 'f' show that the case of each digit is judged on its own.
  const struct {
    char high, low;
    BYTE value;
  } cases[] = {{'0', '1', 0x01}, {'a', 'B', 0xAB}, {'F', 'f', 0xFF}, {'9', '0', 0x90}, {'c', 'd', 0xCD}, {'E', '7', 0xE7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.high) + c.low);
    EXPECT_EQ(ParseHexByte(c.high, c.low), c.value);
  }
  EXPECT_TRUE(IsHexDigit(u'a'));
  // 'g' is the first letter past the digits, so it catches a range that is one too wide.
  EXPECT_FALSE(IsHexDigit(u'g'));
  EXPECT_FALSE(IsHexDigit(u' '));
}

// Fills the four fields with their terminators: (size + 1) characters of 2 bytes each. Nothing is
// cut to the field, so a string must fit its array in CARRIER_IMAGES; the longest used here are
// ids of 33 digits and build ids of 127 characters.
CARRIER_IMAGES Images(const std::u16string& modemId, const std::u16string& modemBuild, const std::u16string& priId,
                      const std::u16string& priBuild) {
  CARRIER_IMAGES images = {};
  std::memcpy(images.szModemImageId, modemId.c_str(), (modemId.size() + 1) * 2);
  std::memcpy(images.szModemBuildId, modemBuild.c_str(), (modemBuild.size() + 1) * 2);
  std::memcpy(images.szPriImageId, priId.c_str(), (priId.size() + 1) * 2);
  std::memcpy(images.szPriBuildId, priBuild.c_str(), (priBuild.size() + 1) * 2);
  return images;
}

TEST(CarrierBuilders, ImageListGoldenBytes) {
  const CARRIER_IMAGES images =
      Images(u"0123456789abcdefFEDCBA9876543210", u"M1", u"00112233445566778899AABBCCDDEEFF", u"P22");
  BYTE list[CARRIER_IMAGE_LIST_BYTES];
  DWORD size = 0;
  ASSERT_TRUE(BuildCarrierImageList(&images, list, sizeof(list), &size));
  // Only the first size bytes are compared, as the rest of list is not initialised.
  EXPECT_EQ(std::vector<BYTE>(list, list + size), kCarrier2List);
}

TEST(CarrierBuilders, ImageListsThatCannotBeBuiltAreRefused) {
  const std::u16string id = u"0123456789abcdef0123456789abcdef";
  const std::u16string b100(100, u'b');
  const std::u16string b127(127, u'b');
  const struct {
    const char* name;
    CARRIER_IMAGES images;
    DWORD room;
    // An image takes 18 bytes plus its build id: type, 16 id bytes and the length. Two builds of
    // 127 characters need 1 + 2 * 145 = 291 bytes, and two empty ones 1 + 2 * 18 = 37. An empty
    // build id is thus allowed, while an empty image id is refused.
    DWORD size;  // 0: refused
  } cases[] = {
      {"two 100-character build ids: 1 + 2 x 118 bytes", Images(id, b100, id, b100), 256, 237},
      {"two 127-character build ids: 291 bytes do not fit 256", Images(id, b127, id, b127), 256, 0},
      {"the same list in a room one byte short", Images(id, b100, id, b100), 236, 0},
      {"31 digits", Images(id.substr(1), u"M", id, u"P"), 256, 0},
      {"33 digits", Images(id + u"0", u"M", id, u"P"), 256, 0},
      {"not a hexadecimal digit", Images(u"0123456789abcdef0123456789abcdeg", u"M", id, u"P"), 256, 0},
      {"PRI id empty", Images(id, u"M", u"", u"P"), 256, 0},
      {"a build character beyond 8 bits", Images(id, u"M\u0101", id, u"P"), 256, 0},
      {"empty build ids", Images(id, u"", id, u""), 256, 37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Larger than the rooms in the table and than the 291 bytes of the longest list, so a builder
    // that ignored its room would still write inside this array and show up as a failed check.
    BYTE list[300] = {};
    DWORD size = 0;
    const BOOL ok = BuildCarrierImageList(&c.images, list, c.room, &size);
    EXPECT_EQ(ok != FALSE, c.size != 0);
    if (ok) {
      EXPECT_EQ(size, c.size);
    }
  }
}

TEST(CarrierBuilders, FirmwarePathStaysInsideTheHandsetRoot) {
  // The longest location that fits: 257 characters, 2 for "\\3" and the terminator make 260.
  // long258 is one character more and needs 261, so the pair fixes the limit from both sides.
  const std::u16string long257 = u"\\" + std::u16string(256, u'f');
  const std::u16string long258 = u"\\" + std::u16string(257, u'f');
  const struct {
    const char* name;
    std::u16string location;
    BYTE carrier;
    // An empty string can stand for a refusal because a path that was built holds at least the
    // backslash and the carrier. The rows show that components are judged whole: "fw..v2" and
    // "a.b" pass, while ".", ".." and "..." do not.
    std::u16string path;  // empty: refused
  } cases[] = {
      {"folder and carrier", u"\\Firmware", 2, u"\\Firmware\\2"},
      {"a trailing backslash", u"\\Firmware\\", 6, u"\\Firmware\\6"},
      {"nested folders with spaces", u"\\Storage Card\\fw images", 1, u"\\Storage Card\\fw images\\1"},
      {"dots inside a name", u"\\fw..v2\\a.b", 3, u"\\fw..v2\\a.b\\3"},
      {"257 characters and \\3 fill 260", long257, 3, long257 + u"\\3"},
      {"258 characters do not fit", long258, 3, u""},
      {"relative", u"Firmware", 2, u""},
      {"the root alone", u"\\", 2, u""},
      {"up a level", u"\\..\\outside", 2, u""},
      {"up a level inside", u"\\Firmware\\..\\..\\x", 2, u""},
      {"a dot component", u"\\Firmware\\.\\x", 2, u""},
      {"three dots", u"\\...", 2, u""},
      {"an empty component", u"\\Firmware\\\\x", 2, u""},
      {"a drive", u"C:\\Firmware", 2, u""},
      {"a device name", u"\\COM3:", 2, u""},
      {"a slash", u"\\Firmware/../x", 2, u""},
      {"a control character", u"\\Firm\u0001ware", 2, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR path[CARRIER_FW_PATH_CHARS];
    const BOOL ok = BuildCarrierFirmwarePath(c.location.c_str(), c.carrier, path, CARRIER_FW_PATH_CHARS);
    EXPECT_EQ(ok != FALSE, !c.path.empty());
    if (ok) {
      EXPECT_EQ(std::u16string(path), c.path);
    }
  }
}

// ---- the switch ----

TEST_F(CarrierTest, PreferenceSwitchSetsTheImagesThenPowersDownAndResets) {
  // ForceFWDownload of 0 is what selects the image preference instead of the folder download. The
  // backslashes are escaped twice, once for C++ and once for the registry text, so four of them in
  // the source make one in the value.
  ASSERT_NO_FATAL_FAILURE(StartSwitch("\"FirmwareLocation\"=\"\\\\Firmware\"\n\"ForceFWDownload\"=dword:0\n" +
                                      std::string(kCarrier2Images)));
  // The first of the four bytes is the carrier. The row with {6, 9, 9, 9} in OutcomesOfTheSwitch
  // shows that the other three do not matter.
  EXPECT_TRUE(Switch({2, 0, 0, 0}));
  DWORD index = 0;
  ASSERT_TRUE(ReadQdlDword(u"CarrierIndex", &index));
  EXPECT_EQ(index, 2u);
  // The order is part of the check: the preference has to be set before the power steps, since the
  // module takes up the images with the reset.
  EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"SetImagePreference", "SetPower(3)", "SetPower(2)"}));
  std::lock_guard<std::mutex> guard(BridgeLock());
  EXPECT_EQ(g_switch.list, kCarrier2List);
  EXPECT_EQ(g_switch.force, 0u);
  EXPECT_EQ(g_switch.mode, 0xFF);
  // Two, one for each image in the list: modem and PRI.
  EXPECT_EQ(g_switch.countIn, 2u);
}

TEST_F(CarrierTest, WithoutForceFWDownloadTheCarrierFolderIsDownloaded) {
  // The image values are present here too, so it is the absent ForceFWDownload that leads to the
  // download and not a lack of images.
  ASSERT_NO_FATAL_FAILURE(StartSwitch("\"FirmwareLocation\"=\"\\\\Firmware\"\n" + std::string(kCarrier2Images)));
  EXPECT_TRUE(Switch({2, 0, 0, 0}));
  DWORD index = 0;
  ASSERT_TRUE(ReadQdlDword(u"CarrierIndex", &index));
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(BridgeCalls(), std::vector<std::string>{"UpgradeFirmware"});
  std::lock_guard<std::mutex> guard(BridgeLock());
  EXPECT_EQ(g_switch.path, u"\\Firmware\\2");
}

// The rows follow the switch from step to step. A wrong input size, carrier 4 or an absent
// location ends it before CarrierIndex is written. A missing image value, a list that cannot be
// built or a refused path ends it afterwards, so the index is already changed although the IOCTL
// fails and no bridge function is called.
TEST_F(CarrierTest, OutcomesOfTheSwitch) {
  const struct {
    const char* name;
    std::string qdl;  // values under the QDL key
    std::vector<BYTE> input;
    // A 5 from SetImagePreference means here that the module holds the images already: the switch
    // goes on to the reset and succeeds. The same 5 from UpgradeFirmware or SetPower makes the
    // IOCTL fail.
    DWORD preferenceRc = 0;
    DWORD upgradeRc = 0;
    DWORD powerRc = 0;
    bool ok;
    DWORD index;  // "CarrierIndex" afterwards (0: not written)
    std::vector<std::string> calls;
    const char16_t* logged = nullptr;  // a line the switch logs
  } cases[] = {
      {.name = "carrier 4 changes nothing",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\"\n",
       .input = {4, 0, 0, 0},
       .ok = false,
       .index = 0,
       .calls = {}},
      {.name = "carrier 6 downloads its folder",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\"\n\"ForceFWDownload\"=dword:1\n",
       .input = {6, 9, 9, 9},
       .ok = true,
       .index = 6,
       .calls = {"UpgradeFirmware"}},
      {.name = "a failed download is reported",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\"\n",
       .input = {1, 0, 0, 0},
       .upgradeRc = 5,
       .ok = false,
       .index = 1,
       .calls = {"UpgradeFirmware"}},
      {.name = "images the module holds already are brought up by the reset",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\"\n\"ForceFWDownload\"=dword:0\n" + std::string(kCarrier2Images),
       .input = {2, 0, 0, 0},
       .preferenceRc = 5,
       .ok = true,
       .index = 2,
       .calls = {"SetImagePreference", "SetPower(3)", "SetPower(2)"},
       .logged = u"COrlo::DoFirmwareUpgrade:: The image is already present on modem"},
      {.name = "a failed power step still resets, and is reported",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\"\n\"ForceFWDownload\"=dword:0\n" + std::string(kCarrier2Images),
       .input = {2, 0, 0, 0},
       .powerRc = 5,
       .ok = false,
       .index = 2,
       .calls = {"SetImagePreference", "SetPower(3)", "SetPower(2)"}},
      {.name = "a missing image value ends the switch",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\"\n\"ForceFWDownload\"=dword:0\n\"ModemImageID3\"=\"0123456789abcdef0123456789abcdef\"\n",
       .input = {3, 0, 0, 0},
       .ok = false,
       .index = 3,
       .calls = {}},
      {.name = "image values that make no list end the switch",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\"\n\"ForceFWDownload\"=dword:0\n\"ModemImageID2\"=\"0123\"\n"
              "\"ModemBuildID2\"=\"M\"\n\"PRIImageID2\"=\"00112233445566778899AABBCCDDEEFF\"\n\"PRIBuildID2\"=\"P\"\n",
       .input = {2, 0, 0, 0},
       .ok = false,
       .index = 2,
       .calls = {}},
      {.name = "a location that leaves the root is refused",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\\\\..\\\\..\\\\etc\"\n",
       .input = {2, 0, 0, 0},
       .ok = false,
       .index = 2,
       .calls = {}},
      {.name = "no firmware location",
       .qdl = "\"ForceFWDownload\"=dword:1\n",
       .input = {2, 0, 0, 0},
       .ok = false,
       .index = 0,
       .calls = {}},
      {.name = "a short input calls nothing",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\"\n",
       .input = {2, 0, 0},
       .ok = false,
       .index = 0,
       .calls = {}},
      {.name = "a long input calls nothing",
       .qdl = "\"FirmwareLocation\"=\"\\\\Firmware\"\n",
       .input = {2, 0, 0, 0, 0},
       .ok = false,
       .index = 0,
       .calls = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs on a device of its own with its own registry text, and Stop() at the end of
    // the loop makes room for the next.
    ASSERT_NO_FATAL_FAILURE(StartSwitch(c.qdl));
    LogEveryLevel();
    // The count is taken before the switch because earlier cases may have logged the same line;
    // the check below asks for exactly one more.
    const size_t logged = c.logged ? CountLogLines(c.logged) : 0;
    {
      std::lock_guard<std::mutex> guard(BridgeLock());
      // SetUp runs once for the whole table, so the codes are set in every case, zeros included;
      // otherwise a 5 would stay for the rows after it. They are set after StartSwitch so that the
      // start of the device does not meet them.
      g_switch.preferenceRc = c.preferenceRc;
      g_switch.upgradeRc = c.upgradeRc;
      Bridge().setPowerRc = c.powerRc;
    }
    EXPECT_EQ(Switch(c.input) != FALSE, c.ok);
    DWORD index = 0;
    if (c.index) {
      EXPECT_TRUE(ReadQdlDword(u"CarrierIndex", &index));
      EXPECT_EQ(index, c.index);
    } else {
      // The rows with index 0 ask that the value be absent, not that it read 0.
      EXPECT_FALSE(ReadQdlDword(u"CarrierIndex", &index));
    }
    EXPECT_EQ(BridgeCalls(), c.calls);
    if (c.logged) {
      EXPECT_EQ(CountLogLines(c.logged), logged + 1);
    }
    Stop();
  }
}

// ---- the image of the module ----

TEST_F(CarrierTest, SafeImageIsTheBootImageOnTheBoard) {
  // Three things must hold together, and each of the later rows breaks one: the TZ58 board, a
  // firmware text that matches the boot version, and a bound firmware reader. "BOOT-1.2.3 safe"
  // against "BOOT-1.2.3" shows that the firmware text may be longer than the boot version.
  const struct {
    const char* name;
    std::u16string hardware, firmware, boot;
    bool firmwareBound;
    bool safe;
  } cases[] = {
      {"TZ58 board running its boot image", u"Orlo:TZ58:2", u"BOOT-1.2.3 safe", u"BOOT-1.2.3", true, true},
      {"TZ58 board on its own image", u"Orlo:TZ58:2", u"ORL-QX4100-1.2.3", u"BOOT-1.2.3", true, false},
      {"another board running the boot image", u"Orlo:QX4100:2", u"BOOT-1.2.3", u"BOOT-1.2.3", true, false},
      {"no firmware reader", u"Orlo:TZ58:2", u"BOOT-1.2.3", u"BOOT-1.2.3", false, false},
  };
  ASSERT_NO_FATAL_FAILURE(StartSwitch(""));
  CModemApiTable& table = const_cast<CModemApiTable&>(m_radio->GetModemApi());
  // Kept because the last row sets the entry to null; the loop binds it again from here, and the
  // line after the loop restores it before the fixture is torn down.
  const FARPROC firmware = table.mpFnVekGetFirmwareVersion;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The block must end before IsSafeImage is called: FakeBoot takes the same lock, and this
      // thread would wait for itself.
      std::lock_guard<std::mutex> guard(BridgeLock());
      Bridge().hardware = c.hardware;
      Bridge().firmware = c.firmware;
      g_switch.boot = c.boot;
    }
    table.mpFnVekGetFirmwareVersion = c.firmwareBound ? firmware : nullptr;
    EXPECT_EQ(IsSafeImage(m_radio) != FALSE, c.safe);
  }
  table.mpFnVekGetFirmwareVersion = firmware;
}

TEST_F(CarrierTest, ImagePreferenceReadAndSet) {
  ASSERT_NO_FATAL_FAILURE(StartSwitch(""));
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    g_switch.modulePreference = kCarrier2List;
  }
  BYTE list[255] = {};
  // Room on entry, 255 bytes; the read turns it into the length, 42.
  DWORD size = sizeof(list);
  ASSERT_TRUE(GetFwImagePreference(m_radio, &size, list));
  EXPECT_EQ(std::vector<BYTE>(list, list + size), kCarrier2List);
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    // The fake still copies the list with this code, so the FALSE below comes from the return code
    // and not from an empty answer.
    g_switch.getPreferenceRc = 5;
  }
  // The first read left 42 here, so the full room is given again.
  size = sizeof(list);
  EXPECT_FALSE(GetFwImagePreference(m_radio, &size, list));

  // Setting it resets the module: power 3, a pause, power 2.
  ClearBridgeCalls();
  DWORD listSize = (DWORD)kCarrier2List.size();
  // The function takes a pointer to non-const bytes, and the shared constant must stay as it is
  // for the other tests.
  std::vector<BYTE> copy = kCarrier2List;
  host::testing::ManualClock clock;
  std::atomic<bool> done{false};
  BOOL ok = FALSE;
  // The setter sleeps on the manual clock during the reset, so it needs a thread of its own while
  // this one moves the time.
  std::thread setter([&] {
    ok = SetFwImagePreference(m_radio, &listSize, copy.data());
    done = true;
  });
  MoveClockUntil(done);
  setter.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"SetImagePreference", "SetPower(3)", "SetPower(2)"}));

  // A refused preference resets nothing.
  ClearBridgeCalls();
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    g_switch.preferenceRc = 5;
  }
  // Called straight from this thread with the manual clock still in force: a pause here would not
  // end, so the call relies on there being no reset. Unlike the IOCTL's switch, this function
  // takes a 5 as a failure.
  EXPECT_FALSE(SetFwImagePreference(m_radio, &listSize, copy.data()));
  EXPECT_EQ(BridgeCalls(), std::vector<std::string>{"SetImagePreference"});
}

// ---- the carrier index ----

TEST_F(CarrierTest, SuffixTableGivesTheCarrierIndex) {
  // Case does not matter: "PLR" and "plr" both give 1. Index 0 comes from three rows, "KW", an
  // unknown suffix and no suffix at all, and only the unknown one is logged, so the log line is
  // what tells them apart.
  const struct {
    const char* suffix;  // NULL: no value
    int index;
    bool unknown;
  } cases[] = {{"PLR", 1, false}, {"plr", 1, false},  {"BDL", 2, false},   {"bdl", 2, false}, {"Ruim", 3, false},
               {"KW", 0, false},  {"gsm", -2, false}, {"XYZ", 0, true},    {NULL, 0, false}};
  ASSERT_NO_FATAL_FAILURE(StartSwitch(""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix ? c.suffix : "(none)");
    LoadRegistry(c.suffix ? std::string("[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"CarrierSuffix\"=\"") + c.suffix +
                                "\"\n"
                          : std::string());
    LogEveryLevel();
    Device()->SetCarrierIndex(7);
    // Set twice so that the previous index holds 7 as well as the current one. No row expects 7,
    // so an index that InitializeCarrierIndex leaves alone fails the check.
    Device()->SetCarrierIndex(7);
    KWLOG_C(u"suffix case");  // the log is open before it is counted
    const size_t unknown = CountLogLines(u"InitializeCarrierIndex:unknown carrier.");
    InitializeCarrierIndex(Device());
    EXPECT_EQ(Device()->GetCarrierIndex(), c.index);
    EXPECT_EQ(Device()->GetPreviousCarrierIndex(), c.index);
    EXPECT_EQ(CountLogLines(u"InitializeCarrierIndex:unknown carrier."), unknown + (c.unknown ? 1 : 0));
  }
}

// The contents of a handset file, or "(none)".
std::string FileText(const char16_t* path) {
  // Returns at most 63 bytes, enough for the short texts used here. An empty file gives "", which
  // stays distinct from the "(none)" of a file that cannot be opened.
  HANDLE h = CreateFileW(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return "(none)";
  char buffer[64] = {};
  DWORD read = 0;
  ReadFile(h, buffer, sizeof(buffer) - 1, &read, NULL);
  CloseHandle(h);
  return std::string(buffer, read);
}
void PutFile(const char16_t* path, const std::string& text) {
  // CREATE_ALWAYS empties an existing file, so nothing of a longer text from an earlier case
  // remains.
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  // ASSERT_NE leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
  // stop as well.
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, text.data(), (DWORD)text.size(), &written, NULL);
  CloseHandle(h);
}

// This fake and the next do not go through Called, so they leave no entry in BridgeCalls().
VEK_RCODE FakeBanner(WCHAR* psz, DWORD cch, DWORD) { return CopyText(u"Banner", psz, cch, 0); }
VEK_RCODE FakeMaxMosms(WORD* p, DWORD) {
  *p = 160;
  return VEK_RCODE_OK;
}

TEST_F(CarrierTest, CarrierFollowsTheModem) {
  // The ids map to indexes 5 to 2, 2 to 1, 30 to 3 and 1 to 0; id 7 has none and falls back to the
  // suffix. The logo is KWCarrier1.gif or KWCarrier2.gif, and for an index without such a file the
  // old logo goes away. In the row with the empty suffix the device index is 0 before and after,
  // yet the change is notified.
  const struct {
    const char* name;
    bool dynamic;
    const char* suffix;  // the settings' carrier before
    int deviceIndex;     // the device's index before
    DWORD carrierId;
    int index;          // the device's index after
    std::string logo;   // carrierlogo.gif after
    bool notified;      // 0x80000018 {before, after}
  } cases[] = {
      {"id 5: carrier 2 with its logo", true, "PLR", 1, 5, 2, "two", true},
      {"id 2: carrier 1 with its logo", true, "BDL", 2, 2, 1, "one", true},
      {"id 30: R-UIM, no logo file", true, "PLR", 1, 30, 3, "(none)", true},
      {"id 1: generic, no logo file", true, "PLR", 1, 1, 0, "(none)", true},
      {"the same carrier: logo replaced, nothing notified", true, "BDL", 2, 5, 2, "two", false},
      {"an unknown id keeps the carrier", true, "PLR", 1, 7, 1, "one", false},
      {"an unknown id with no suffix: generic", true, "", 0, 7, 0, "(none)", true},
      {"no dynamic carriers: the id is ignored, no file touched", false, "PLR", 1, 5, 1, "old", false},
  };
  ASSERT_NO_FATAL_FAILURE(StartSwitch(""));
  CModemApiTable& table = const_cast<CModemApiTable&>(m_radio->GetModemApi());
  table.mpFnVekPstGetDisplayBannerName = Proc(&FakeBanner);
  table.mpFnVekPriGetMaxMosmsLen = Proc(&FakeMaxMosms);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadRegistry(std::string("[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"CarrierSuffix\"=\"") + c.suffix + "\"\n" +
                 (c.dynamic ? "\"DynamicCarrierSupported\"=dword:1\n" : ""));
    CreateDirectoryW(u"\\Windows", NULL);
    // Removed in advance, so that the check for this file further down speaks of the present case
    // only.
    DeleteFileW(u"\\Windows\\carrierlogoold.gif");
    ASSERT_NO_FATAL_FAILURE(PutFile(u"\\Windows\\carrierlogo.gif", "old"));
    ASSERT_NO_FATAL_FAILURE(PutFile(u"\\Windows\\KWCarrier1.gif", "one"));
    ASSERT_NO_FATAL_FAILURE(PutFile(u"\\Windows\\KWCarrier2.gif", "two"));
    Device()->SetCarrierIndex(c.deviceIndex);
    Device()->SetCarrierIndex(c.deviceIndex);
    // 99 is no index in the table, so the banner check below passes only if the update has renewed
    // the banner. That holds for the row without dynamic carriers too.
    m_radio->UpdateBannerName(99);
    // Lets notifications still under way from the setup arrive before the list is cleared; a late
    // one would be counted as coming from the update.
    Drain();
    m_heard.clear();
    // Read from the carrier settings, not from the device. It must be taken before the update, as
    // it is the first of the two words the notification carries.
    const DWORD before = GetCarrierIndex();

    UpdateCarrierFromModem(Device(), c.carrierId);

    EXPECT_EQ(Device()->GetCarrierIndex(), c.index);
    EXPECT_EQ(FileText(u"\\Windows\\carrierlogo.gif"), c.logo);
    EXPECT_EQ(FileText(u"\\Windows\\carrierlogoold.gif"), "(none)");
    EXPECT_EQ(m_radio->GetBannerCarrierIndex(), c.index) << "the banner follows the carrier";
    const std::vector<Record> changed = Heard(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED);
    if (c.notified) {
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_EQ(changed[0].blob, Words({before, (DWORD)c.index}));
      EXPECT_EQ(GetCarrierIndex(), (DWORD)c.index) << "the carrier settings follow";
    } else {
      EXPECT_TRUE(changed.empty());
      EXPECT_EQ(GetCarrierIndex(), before);
    }
  }
}

// The image values of carrier indexes 1 and 3 under the QDL key (index 3's
// ids in lower case), and the preference lists they make, worked out by hand:
// {2 images; type 0, the 16 modem id bytes, build length 2, "M1" or "M3";
// type 1, the 16 PRI id bytes, build length 2, "P1" or "P3"}.
const struct {
  const char16_t* name;
  const char16_t* value;
} kIndexImages[] = {
    {u"ModemImageID1", u"C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF"}, {u"ModemBuildID1", u"M1"},
    {u"PRIImageID1", u"D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"},   {u"PRIBuildID1", u"P1"},
    {u"ModemImageID3", u"a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"}, {u"ModemBuildID3", u"M3"},
    {u"PRIImageID3", u"b0b1b2b3b4b5b6b7b8b9babbbcbdbebf"},   {u"PRIBuildID3", u"P3"},
};
// Makes a list of 41 bytes, 1 + 2 * (1 + 16 + 1 + 2). The ids are runs of 16 successive bytes: a
// modemId of 0xC0 gives C0 to CF, the text of ModemImageID1.
std::vector<BYTE> PreferenceList(BYTE modemId, char modemBuild, BYTE priId, char priBuild) {
  std::vector<BYTE> list = {2, 0};
  for (int i = 0; i < 16; ++i) list.push_back((BYTE)(modemId + i));
  list.insert(list.end(), {2, 'M', (BYTE)modemBuild, 1});
  for (int i = 0; i < 16; ++i) list.push_back((BYTE)(priId + i));
  list.insert(list.end(), {2, 'P', (BYTE)priBuild});
  return list;
}
const std::vector<BYTE> kIndex1List = PreferenceList(0xC0, '1', 0xD0, '1');
// The registry holds these ids in lower case, so finding index 3 depends on comparing the id's
// bytes or ignoring case.
const std::vector<BYTE> kIndex3List = PreferenceList(0xA0, '3', 0xB0, '3');

// The start-up's firmware carrier index (3 for id 2, 1 for id 5, 4 for id
// 30) goes where the download driver looks for images: it is written unless
// "FirmwareLocation" names a folder without that index's amss.mbn and
// uqcn.mbn, when the index found there stays. The generic folder "6" does not
// stand in for the index's own. When the module's image preference names the
// images of another index (its four values under the QDL key), that index is
// the one: the module loads those images at its next reset, also when the
// carrier's folder holds the folder of the index of the carrier it runs.
TEST_F(CarrierTest, TheStartUpsFirmwareCarrierIndexNamesImagesTheDownloadDriverFinds) {
  const struct {
    const char* name;
    bool key = true;                   // the QDL key exists
    const char16_t* location;          // "FirmwareLocation", or none
    std::vector<const char16_t*> files;  // the handset's image files
    DWORD carrierId = 5;
    // The start value differs from after in the rows that expect a write, except where the name
    // says the index stays or was there already. With 4 before and 1 and 3 as candidates, a result
    // of 4 shows that neither was written.
    DWORD before = 3;                  // "CarrierIndex" before
    bool imageValues = false;          // the QDL key holds indexes 1 and 3's image values
    // An index matches only with all its values: the list with build "M4" but index 3's ids names
    // no index, so id 5 gives 1 as usual. For id 7 the preference changes nothing, even when it
    // names index 3.
    std::vector<BYTE> preference;      // the module's image preference
    // With 1 the fake still fills in the list of index 3, so the expected result of 1 shows that a
    // failed read is not used.
    DWORD preferenceRc = 0;            // what reading it answers
    DWORD after;                       // "CarrierIndex" after (0: none)
  } cases[] = {
      {.name = "no firmware location: the module's carrier", .location = nullptr, .after = 1},
      {.name = "id 5: the location holds index 1's images",
       .location = u"\\Fw1\\beta",
       .files = {u"\\Fw1\\beta\\1\\amss.mbn", u"\\Fw1\\beta\\1\\uqcn.mbn"},
       .after = 1},
      {.name = "id 2: the location holds index 3's images",
       .location = u"\\Fw2\\alpha\\",
       .files = {u"\\Fw2\\alpha\\3\\amss.mbn", u"\\Fw2\\alpha\\3\\uqcn.mbn"},
       .carrierId = 2,
       .before = 4,
       .after = 3},
      {.name = "id 30: the flat layout of \\Windows holds index 4's images",
       .location = u"\\WINDOWS",
       .files = {u"\\Windows\\4_amss.mbn", u"\\Windows\\4_uqcn.mbn"},
       .carrierId = 30,
       .after = 4},
      {.name = "the location holds the switched-to carrier's images only",
       .location = u"\\Fw3\\alpha",
       .files = {u"\\Fw3\\alpha\\3\\amss.mbn", u"\\Fw3\\alpha\\3\\uqcn.mbn"},
       .after = 3},
      {.name = "the location holds index 1's modem image without its carrier image",
       .location = u"\\Fw4\\alpha",
       .files = {u"\\Fw4\\alpha\\1\\amss.mbn", u"\\Fw4\\alpha\\3\\amss.mbn", u"\\Fw4\\alpha\\3\\uqcn.mbn"},
       .after = 3},
      {.name = "the generic images do not stand in",
       .location = u"\\Fw5\\alpha",
       .files = {u"\\Fw5\\alpha\\6\\amss.mbn", u"\\Fw5\\alpha\\6\\uqcn.mbn"},
       .before = 6,
       .after = 6},
      {.name = "an id without a firmware carrier index",
       .location = nullptr,
       .carrierId = 7,
       .after = 3},
      {.name = "an id without a firmware carrier index, the preference naming index 3",
       .location = nullptr,
       .carrierId = 7,
       .before = 4,
       .imageValues = true,
       .preference = kIndex3List,
       .after = 4},
      {.name = "no QDL key: none is made", .key = false, .location = nullptr, .after = 0},
      {.name = "id 5, the preference naming index 3, the location holding indexes 1 and 3",
       .location = u"\\Fw6\\alpha",
       .files = {u"\\Fw6\\alpha\\1\\amss.mbn", u"\\Fw6\\alpha\\1\\uqcn.mbn", u"\\Fw6\\alpha\\3\\amss.mbn",
                 u"\\Fw6\\alpha\\3\\uqcn.mbn"},
       .before = 4,
       .imageValues = true,
       .preference = kIndex3List,
       .after = 3},
      {.name = "id 5, the preference naming index 1, the location holding indexes 1 and 3",
       .location = u"\\Fw7\\alpha",
       .files = {u"\\Fw7\\alpha\\1\\amss.mbn", u"\\Fw7\\alpha\\1\\uqcn.mbn", u"\\Fw7\\alpha\\3\\amss.mbn",
                 u"\\Fw7\\alpha\\3\\uqcn.mbn"},
       .before = 3,
       .imageValues = true,
       .preference = kIndex1List,
       .after = 1},
      {.name = "id 2, the preference naming index 1, no firmware location",
       .location = nullptr,
       .carrierId = 2,
       .before = 4,
       .imageValues = true,
       .preference = kIndex1List,
       .after = 1},
      {.name = "id 5, the preference naming index 3, whose images the location lacks",
       .location = u"\\Fw8\\alpha",
       .files = {u"\\Fw8\\alpha\\1\\amss.mbn", u"\\Fw8\\alpha\\1\\uqcn.mbn"},
       .before = 4,
       .imageValues = true,
       .preference = kIndex3List,
       .after = 4},
      {.name = "id 5, a preference no index's values name",
       .location = u"\\Fw9\\alpha",
       .files = {u"\\Fw9\\alpha\\1\\amss.mbn", u"\\Fw9\\alpha\\1\\uqcn.mbn", u"\\Fw9\\alpha\\3\\amss.mbn",
                 u"\\Fw9\\alpha\\3\\uqcn.mbn"},
       .before = 4,
       .imageValues = true,
       .preference = PreferenceList(0xA0, '4', 0xB0, '3'),
       .after = 1},
      {.name = "id 5, the preference naming index 3 but not read",
       .location = u"\\Fw10\\alpha",
       .files = {u"\\Fw10\\alpha\\1\\amss.mbn", u"\\Fw10\\alpha\\1\\uqcn.mbn",
                 u"\\Fw10\\alpha\\3\\amss.mbn", u"\\Fw10\\alpha\\3\\uqcn.mbn"},
       .before = 4,
       .imageValues = true,
       .preference = kIndex3List,
       .preferenceRc = 1,
       .after = 1},
  };
  ASSERT_NO_FATAL_FAILURE(StartSwitch(""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One device serves the whole table, so the key is removed to clear the values of the case
    // before. For the row with key = false it then stays absent.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, CARRIER_QDL_KEY);
    if (c.key) {
      ASSERT_TRUE(SetRegistryDWORD(HKEY_LOCAL_MACHINE, CARRIER_QDL_KEY, u"CarrierIndex", c.before));
      if (c.location) {
        ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, CARRIER_QDL_KEY, u"FirmwareLocation", c.location));
      }
      for (const auto& value : kIndexImages) {
        if (c.imageValues) {
          ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, CARRIER_QDL_KEY, value.name, value.value));
        }
      }
    }
    {
      std::lock_guard<std::mutex> guard(BridgeLock());
      // Both fields are set in every case, or a preference would carry over to the rows that have
      // none. The lock is released before WriteFirmwareCarrierIndex, because FakeGetPreference
      // takes it.
      g_switch.modulePreference = c.preference;
      g_switch.getPreferenceRc = c.preferenceRc;
    }
    for (const char16_t* file : c.files) {
      // Each folder of the path, then the file.
      const std::u16string path = file;
      // CreateDirectoryW makes one level at a time, so "\\Fw1\\beta\\1\\amss.mbn" needs "\\Fw1",
      // "\\Fw1\\beta" and "\\Fw1\\beta\\1" in turn. The search starts at 1 to skip the leading
      // backslash. A folder that exists makes the call fail, which does no harm here.
      for (size_t at = path.find(u'\\', 1); at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
        CreateDirectoryW(path.substr(0, at).c_str(), NULL);
      }
      ASSERT_NO_FATAL_FAILURE(PutFile(file, "image"));
    }

    WriteFirmwareCarrierIndex(m_radio, c.carrierId);

    HKEY hKey = NULL;
    // RegOpenKeyExW opens without creating, so the check itself cannot make the key that the row
    // with key = false wants absent.
    const bool keyAfter = RegOpenKeyExW(HKEY_LOCAL_MACHINE, CARRIER_QDL_KEY, 0, 0, &hKey) == ERROR_SUCCESS;
    if (hKey) RegCloseKey(hKey);
    EXPECT_EQ(keyAfter, c.key);
    DWORD index = 0;
    if (c.after) {
      EXPECT_TRUE(ReadQdlDword(u"CarrierIndex", &index));
      EXPECT_EQ(index, c.after);
    } else {
      EXPECT_FALSE(keyAfter && ReadQdlDword(u"CarrierIndex", &index));
    }
    // The files go but the folders stay. That is why the cases with a location use folders of
    // their own, apart from the one in \\Windows, whose image files must not remain there.
    for (const char16_t* file : c.files) DeleteFileW(file);
  }
}

}  // namespace
}  // namespace rctest
