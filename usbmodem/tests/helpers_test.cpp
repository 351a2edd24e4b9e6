// The tracked allocator, the registry helpers, the readiness wait and the
// emulated serial defaults.
#include <cstring>

#include "usbmodem_test_util.h"

namespace usbmodem_test {
namespace {

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { host::registry::Reset(); }
  // BlockIsFreedTheWayItWasMade ends with the setting at 0x200000, so it is put back to 0 here;
  // otherwise a later test in the same process would start with reserved ranges in force.
  void TearDown() override {
    gdwMaxAllocateSizePerChunk = 0;
    host::registry::Reset();
  }
};

// Checks one block's whole life under both settings. The counter belongs to the whole process, so
// only its change counts: 100 bytes asked for raise it by 104, and the free takes the same 104
// off.
TEST_F(HelpersTest, AllocatorCountsEachBlockAsItsSizePlusFour) {
  struct Case {
    const char* name;
    DWORD setting;  // MaxAllocateSizePerChunk in force
  };
  for (const Case& c : {Case{"from the heap", 0}, Case{"from a reserved range", 0x200000}}) {
    SCOPED_TRACE(c.name);
    gdwMaxAllocateSizePerChunk = c.setting;
    const LONG before = gMemoryCounter;
    void* block = VEKCreateMemory(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(gMemoryCounter - before, 104);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);  // records with pointers fit
    const BYTE zero[100] = {};
    EXPECT_EQ(std::memcmp(block, zero, 100), 0);  // zero-filled
    std::memset(block, 0x5A, 100);
    VEKFreeMemory(block);
    EXPECT_EQ(gMemoryCounter, before);
  }
}

// A block goes back the way it came, whatever the setting says by then.
TEST_F(HelpersTest, BlockIsFreedTheWayItWasMade) {
  // Each block is freed while the setting names the other kind, so a free that went by the current
  // setting would pick the wrong way for both.
  const LONG before = gMemoryCounter;
  gdwMaxAllocateSizePerChunk = 0;
  void* fromHeap = VEKCreateMemory(64);
  gdwMaxAllocateSizePerChunk = 0x200000;
  void* reserved = VEKCreateMemory(64);
  gdwMaxAllocateSizePerChunk = 0;
  VEKFreeMemory(reserved);  // a reserved range, though the heap is in force now
  gdwMaxAllocateSizePerChunk = 0x200000;
  VEKFreeMemory(fromHeap);  // the heap, though reserved ranges are in force now
  EXPECT_EQ(gMemoryCounter, before);
}

TEST_F(HelpersTest, FreeingWhatIsNoBlockIsRefusedAndLogged) {
  Captured log;
  const LONG before = gMemoryCounter;
  VEKFreeMemory(nullptr);
  // The pointer passed is 16 bytes into the array: it is aligned as a real block is, and whatever
  // is read just in front of it is still the array's own zero bytes.
  alignas(16) BYTE notABlock[64] = {};  // readable, but no block's header in front
  VEKFreeMemory(notABlock + 16);
  EXPECT_EQ(gMemoryCounter, before);
  // One refusal for the null pointer and one for the array.
  EXPECT_EQ(log.Count("VEKFreeMemory fails @ 0x"), 2u);
  EXPECT_EQ(log.Count("Bad deref pointer"), 2u);
}

TEST_F(HelpersTest, RegistryHelpersReadWhatTheyAreAskedFor) {
  const LPCWSTR key = u"Software\\Halvard Inc\\USB\\Test";
  // The string sizes are in bytes and include the terminator: "ATPPP" is 12, "ABCDEFG" 16 and
  // "ABCDEFGH" 18. Against the 16-byte buffer below, the second fits exactly and the third is one
  // character too long.
  ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, key, u"Number", 42), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, key, u"Short", u"ATPPP", sizeof(u"ATPPP")), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, key, u"Seven", u"ABCDEFG", sizeof(u"ABCDEFG")), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, key, u"Eight", u"ABCDEFGH", sizeof(u"ABCDEFGH")), ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, key, u"Number", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 42u);
  EXPECT_NE(RegReadDword(HKEY_LOCAL_MACHINE, key, u"Missing", &value), ERROR_SUCCESS);
  EXPECT_NE(RegReadDword(HKEY_LOCAL_MACHINE, u"No\\Such\\Key", u"Number", &value), ERROR_SUCCESS);

  WCHAR text[8] = {};  // 16 bytes, as the channel's function is read
  // The value was written as a number, and its four bytes would fit the buffer; it is refused all
  // the same.
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, u"Number", text, sizeof(text)), ERROR_INVALID_DATA);  // 13
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, u"Short", text, sizeof(text)), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"ATPPP");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, u"Seven", text, sizeof(text)), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"ABCDEFG");
  EXPECT_NE(RegReadString(HKEY_LOCAL_MACHINE, key, u"Eight", text, sizeof(text)), ERROR_SUCCESS);  // 8 + NUL do not fit

  // A REG_SZ that fills the buffer with no terminator does not fit either.
  std::string error;
  // The bytes are the UTF-16 letters A to H, 16 in all, which equals sizeof(text). A check of the
  // size alone would let them through, and the caller would get a string with no end.
  ASSERT_TRUE(host::registry::LoadText(
      "HandsetRegistry 1\n[HKEY_LOCAL_MACHINE\\T]\n\"Raw\"=hex(1):41,00,42,00,43,00,44,00,45,00,46,00,47,00,48,00\n",
      &error));
  EXPECT_NE(RegReadString(HKEY_LOCAL_MACHINE, u"T", u"Raw", text, sizeof(text)), ERROR_SUCCESS);
}

class ReadinessTest : public HelpersTest {
 protected:
  // The directories may exist already, so the results of creating them are not checked. The handle
  // must be closed: it is opened without sharing, and the delete in TearDown would fail while it
  // was open.
  void MakeWelcomeLink() {
    CreateDirectoryW(u"\\Windows", nullptr);
    CreateDirectoryW(u"\\Windows\\StartUp", nullptr);
    HANDLE file = CreateFileW(u"\\Windows\\StartUp\\Welcome.lnk", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  // The link would otherwise outlive the test and make a later one wait. For a test that made no
  // link the delete just fails, which does no harm.
  void TearDown() override {
    DeleteFileW(u"\\Windows\\StartUp\\Welcome.lnk");
    HelpersTest::TearDown();
  }
  // Puts the clock under the test's control for as long as the fixture lives, so that the exact
  // times below can be expected.
  host::testing::ManualClock m_clock;
};

TEST_F(ReadinessTest, OpenEarlyWithTheWelcomeLinkWaitsUntilAMinuteAfterBoot) {
  MakeWelcomeLink();
  // The clock cannot be set back, and past 20 s the unsigned 20000 - now would wrap to a huge
  // step, hence the skip.
  const uint64_t now = host::clock::NowMs();
  // The clock is the process's: tests run one process each under ctest.
  if (now > 20000) GTEST_SKIP() << "the clock has passed 20 s in this process";
  host::clock::Advance(20000 - now);
  Captured log;
  // The wait is whatever remains of the first minute: one sleep of 40 s.
  DriveClock([] {
    WaitForSystemReadiness(u"QMI_Open", u"QMI");
    return 0;
  });
  // The absolute time is checked: the wait is to end one minute after boot, here 20000 + 40000,
  // and not a fixed time after the open.
  EXPECT_EQ(host::clock::NowMs(), 60000u);
  EXPECT_TRUE(log.Has("QMI_Open, QMI port waiting for system readiness. tc =20000"));
}

TEST_F(ReadinessTest, NoWaitAfterTheFirstMinuteOrWithoutTheLink) {
  struct Case {
    const char* name;
    bool link;
    uint64_t at;
  };
  // The order matters: a link once made stays until TearDown, so the case without it comes first,
  // and the times rise because the clock only goes forward.
  for (const Case& c : {Case{"without the link", false, 20000}, Case{"at 70 s", true, 70000}}) {
    SCOPED_TRACE(c.name);
    if (c.link) MakeWelcomeLink();
    if (host::clock::NowMs() < c.at) host::clock::Advance(c.at - host::clock::NowMs());
    const uint64_t before = host::clock::NowMs();
    // Nothing else moves the clock during this call, so a wait here would show as a hang and not
    // as a failed check.
    WaitForSystemReadiness(u"VEK_Open", u"ATPPP");  // returns at once on this thread
    EXPECT_EQ(host::clock::NowMs(), before);
  }
}

TEST(SerialDefaultsTest, ControlBlockAndPropertiesOfEveryChannel) {
  DCB dcb;
  // Filled with ones first, so that a field expected to be zero passes only if the function really
  // clears it.
  std::memset(&dcb, 0xFF, sizeof(dcb));
  InitDefaultDcb(&dcb);
  EXPECT_EQ(dcb.DCBlength, 28u);
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fDtrControl, 1u);
  EXPECT_EQ(dcb.fRtsControl, 0u);
  // None of these six flags can be negative, so a sum of zero means that each one is zero.
  EXPECT_EQ(dcb.fOutxCtsFlow + dcb.fOutxDsrFlow + dcb.fOutX + dcb.fInX + dcb.fParity + dcb.fAbortOnError, 0u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, 0);
  EXPECT_EQ(dcb.StopBits, 0);
  EXPECT_EQ(dcb.XonLim, 0);
  EXPECT_EQ(dcb.XoffLim, 0);
  // The flow-control characters are set although fOutX and fInX are both off.
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
  EXPECT_EQ(dcb.ErrorChar + dcb.EofChar + dcb.EvtChar, 0);

  COMMPROP prop;
  // As with the control block, the fill makes a field that was left untouched differ from an
  // expected zero.
  std::memset(&prop, 0xFF, sizeof(prop));
  InitDefaultCommProp(&prop);
  EXPECT_EQ(prop.wPacketLength, 0xFFFF);
  EXPECT_EQ(prop.wPacketVersion, 0xFFFF);
  EXPECT_EQ(prop.dwServiceMask, 1u);
  EXPECT_EQ(prop.dwMaxTxQueue, 16u);
  EXPECT_EQ(prop.dwMaxRxQueue, 16u);
  EXPECT_EQ(prop.dwMaxBaud, 0x00020000u);
  EXPECT_EQ(prop.dwProvSubType, 1u);
  EXPECT_EQ(prop.dwProvCapabilities, 0x1FFu);
  EXPECT_EQ(prop.dwSettableParams, 0x7Fu);
  EXPECT_EQ(prop.dwSettableBaud, 0x1007FFFBu);
  EXPECT_EQ(prop.wSettableData, 0x000F);
  EXPECT_EQ(prop.wSettableStopParity, 0x1F05);
  EXPECT_EQ(prop.dwCurrentTxQueue + prop.dwCurrentRxQueue + prop.dwProvSpec1 + prop.dwProvSpec2, 0u);
}

}  // namespace
}  // namespace usbmodem_test
