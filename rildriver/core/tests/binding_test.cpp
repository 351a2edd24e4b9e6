// Run-time binding: the modem bridge's C functions by name, and the board
// auxiliary library by bare module name.
#include <memory>
#include <string>
#include <type_traits>

#include <host/debug.h>
#include <host/module.h>

#include <boardlink.h>

#include "modemapi.h"
#include "radio.h"
#include "rctest_util.h"

namespace rctest {
namespace {

// The board library's functions as the driver calls them are the ones it exports.
static_assert(std::is_same_v<PFN_VEKHWINITIALIZE, decltype(&VekHWInitialize)> &&
                  std::is_same_v<PFN_VEKHWUNINITIALIZE, decltype(&VekHWUnInitialize)> &&
                  std::is_same_v<PFN_VEKHWSETPOWER, decltype(&VekHWSetPower)> &&
                  std::is_same_v<PFN_VEKHWGETPOWER, decltype(&VekHWGetPower)> &&
                  std::is_same_v<PFN_VEKHWGETOEMIDSTRA, decltype(&VekHWGetOEMIDStrA)> &&
                  std::is_same_v<PFN_VEKHWREGISTERCALLBACK, decltype(&VekHWRegisterCallback)> &&
                  std::is_same_v<PFN_HWENABLEAUDIO, decltype(&HWEnableAudio)> &&
                  std::is_same_v<PFN_HWGETAUDIOPATH, decltype(&HWGetAudioPath)> &&
                  std::is_same_v<PFN_HWSETVOLUMNLEVEL, decltype(&HWSetVolumnLevel)> &&
                  std::is_same_v<PFN_HWINITIATEHOSTBOOT, decltype(&HWInitiateHostBoot)> &&
                  std::is_same_v<PFN_HWSETTETHEREDMODE, decltype(&HWSetTetheredMode)> &&
                  std::is_same_v<PFN_HWSETDEVICEPOWERSTATE, decltype(&HWSetDevicePowerState)>,
              "the board library's exports");

// Keeps only the lines that report a name that failed to bind, in the order they were logged, so
// other debug output captured alongside does not upset the counts the tests make.
std::vector<std::string> MissingNameLines(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test; a line that merely quotes the phrase further on is left out.
    if (line.rfind("GetProcAddress failed for: ", 0) == 0) found.push_back(line);
  }
  return found;
}

class BindingTest : public CoreTest {
 protected:
  // Runs even when a failed ASSERT has left the test body early, so a test that starts a capture
  // need not end it. Capture stops before the leftover lines are taken and dropped; the other way
  // round, a line logged in between could stay behind for the next test.
  void TearDown() override {
    host::debug::StopCapture();
    host::debug::TakeCaptured();
    CoreTest::TearDown();
  }
};

TEST_F(BindingTest, TheNameTableHoldsEveryBridgeFunctionOnce) {
  size_t count = 0;
  const CModemApiTable::Entry* entries = CModemApiTable::Entries(&count);
  // Fatal on purpose: entry 183 is read just below, and a shorter table would be read past its
  // end.
  ASSERT_EQ(count, 184u);
  EXPECT_EQ(std::u16string(entries[0].pszName), u"VekApiStartup");
  EXPECT_EQ(std::u16string(entries[183].pszName), u"VekATGetProvisionStatus");
  // Compares each unordered pair once, 184 * 183 / 2 = 16836 of them. Slots are checked as well as
  // names, since two names sharing one slot would leave only one pointer for two functions.
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      EXPECT_NE(std::u16string(entries[i].pszName), std::u16string(entries[j].pszName));
      EXPECT_NE(entries[i].pSlot, entries[j].pSlot);
    }
  }
}

TEST_F(BindingTest, AMissingExportLeavesOneDebugLineAndOneEmptyPointer) {
  // Capture has to be on before the table is built, because the constructor does the binding and
  // logs the misses.
  host::debug::StartCapture();
  CModemApiTable table(u"rctestbridge.dll");
  const std::vector<std::string> lines = MissingNameLines(host::debug::TakeCaptured());
  ASSERT_NE(table.GetModule(), nullptr);
  ASSERT_EQ(lines.size(), 1u);
  // The text after the name matters: without " Reason = " the prefix would also accept a line
  // about VekGetRssiEcio, which begins with the same letters.
  EXPECT_EQ(lines[0].rfind("GetProcAddress failed for: VekGetRssi Reason = ", 0), 0u) << lines[0];
  EXPECT_EQ(table.mpFnVekGetRssi, nullptr);
  EXPECT_NE(table.mpFnVekGetRssiEcio, nullptr);
  EXPECT_NE(table.mpFnVekApiStartup, nullptr);
  // 184 names less the one missing export; a miss does not stop the names after it from being
  // bound.
  EXPECT_EQ(table.BoundCount(), 183u);
}

TEST_F(BindingTest, ClearFreesTheModuleItLoadedAndEmptiesEveryPointer) {
  CModemApiTable table(u"rctestbridge.dll");
  HMODULE module = table.GetModule();
  ASSERT_NE(module, nullptr);
  const unsigned refs = host::loader::ModuleReferenceCount(module);
  // A second reference keeps the module loaded after Clear, so its count can still be asked for.
  // If refs is 1, the count goes to 2 here, back to 1 at the first Clear, and must stay 1 at the
  // second.
  HMODULE own = LoadLibraryW(u"rctestbridge.dll");
  ASSERT_EQ(own, module);
  table.Clear();
  EXPECT_EQ(table.GetModule(), nullptr);
  EXPECT_EQ(table.BoundCount(), 0u);
  EXPECT_EQ(host::loader::ModuleReferenceCount(own), refs);  // ours is the one left of the two
  table.Clear();  // nothing more to free
  EXPECT_EQ(host::loader::ModuleReferenceCount(own), refs);
  FreeLibrary(own);
}

TEST_F(BindingTest, AMissingBridgeLeavesEveryPointerEmptyAndFreesNothing) {
  host::debug::StartCapture();
  {
    // The inner block ends the table's life before the captured lines are read, so its destructor
    // is covered too. With no module there must be no line at all, rather than one for each of the
    // 184 names.
    CModemApiTable table(u"nosuchbridge.dll");
    EXPECT_EQ(table.GetModule(), nullptr);
    EXPECT_EQ(table.BoundCount(), 0u);
  }
  EXPECT_TRUE(MissingNameLines(host::debug::TakeCaptured()).empty());
}

TEST_F(BindingTest, TheRealBridgeExportsEveryName) {
  host::debug::StartCapture();
  CModemApiTable table;
  const std::vector<std::string> lines = MissingNameLines(host::debug::TakeCaptured());
  if (!table.GetModule()) GTEST_SKIP() << "modembridge is not built";
  // The streamed text is evaluated only when the expectation fails, which means lines has at least
  // one element for front().
  EXPECT_TRUE(lines.empty()) << lines.size() << " missing, the first: " << lines.front();
  EXPECT_EQ(table.BoundCount(), 184u);
}

TEST_F(BindingTest, NameRefusedWhenItIsNotBare) {
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\rctestboard.dll"), nullptr);
}

// ---- the board auxiliary library ----

class BoardTest : public CoreTest {
 protected:
  // The lock scope is taken before the device is made, and TearDown releases them in the opposite
  // order, so the device is created and destroyed with the lock held.
  void SetUp() override {
    CoreTest::SetUp();
    m_lock = std::make_unique<GlobalLockScope>();
    m_device = std::make_unique<CRilHandle>();
  }
  void TearDown() override {
    m_device.reset();
    m_lock.reset();
    CoreTest::TearDown();
  }
  // Must run before the CRadio under test is constructed. The name goes into the registry text
  // unescaped, so a caller has to double any backslash in it.
  static void NameBoard(const char* name) {
    LoadRegistry(std::string("[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n") +
                 "\"VekAuxAPIDllName\"=\"" + name + "\"\n");
  }
  // The test's own reference on the board module and its controls.
  struct Board {
    // Has no destructor: a test that opens a board frees the module itself.
    HMODULE module = nullptr;
    void (*reset)(HRESULT) = nullptr;
    int (*inits)() = nullptr;
    int (*registers)() = nullptr;
    int (*deregisters)() = nullptr;
    void* (*callback)() = nullptr;
  };
  static Board OpenBoard(const char16_t* name) {
    Board board;
    board.module = LoadLibraryW(name);
    // An ASSERT would not compile in a function that returns a value, hence the EXPECT followed by
    // an early return.
    EXPECT_NE(board.module, nullptr);
    if (!board.module) return board;
    board.reset = reinterpret_cast<void (*)(HRESULT)>(GetProcAddressW(board.module, u"RcTestBoardReset"));
    board.inits = reinterpret_cast<int (*)()>(GetProcAddressW(board.module, u"RcTestBoardInitCount"));
    board.registers = reinterpret_cast<int (*)()>(GetProcAddressW(board.module, u"RcTestBoardRegisterCount"));
    board.deregisters = reinterpret_cast<int (*)()>(GetProcAddressW(board.module, u"RcTestBoardDeregisterCount"));
    board.callback = reinterpret_cast<void* (*)()>(GetProcAddressW(board.module, u"RcTestBoardCallback"));
    return board;
  }
  static int BoundCount(const CRadio& radio) {
    // One element for each of the 12 function types asserted at the top. The array starts
    // uninitialised, so the count relies on GetAuxPointers writing all 12, empty ones included.
    FARPROC pointers[12];
    radio.GetAuxPointers(pointers);
    int count = 0;
    for (FARPROC p : pointers) count += p != nullptr;
    return count;
  }
  std::unique_ptr<GlobalLockScope> m_lock;
  std::unique_ptr<CRilHandle> m_device;
};

TEST_F(BoardTest, ABoardThatInitialisesIsBoundAndGetsTheCallback) {
  NameBoard("rctestboard.dll");
  Board board = OpenBoard(u"rctestboard.dll");
  board.reset(S_OK);
  // Taken after the test's own load and compared relatively, because a board library can still be
  // loaded from an earlier test.
  const unsigned refs = host::loader::ModuleReferenceCount(board.module);
  {
    CRadio radio(m_device.get());
    EXPECT_EQ(radio.GetAuxModule(), board.module);
    EXPECT_EQ(BoundCount(radio), 12);
    EXPECT_EQ(board.inits(), 1);
    EXPECT_EQ(board.registers(), 1);
    EXPECT_EQ(board.callback(), reinterpret_cast<void*>(&ModemNotifyCallback));
    EXPECT_EQ(host::loader::ModuleReferenceCount(board.module), refs + 1);
  }
  // The board library stays loaded, its events no longer sent to the driver.
  EXPECT_EQ(host::loader::ModuleReferenceCount(board.module), refs + 1);
  // The module outlives the radio, so a callback left registered could still be called after the
  // driver object is gone.
  EXPECT_EQ(board.callback(), nullptr);
  EXPECT_EQ(board.deregisters(), 1);
  FreeLibrary(board.module);
}

TEST_F(BoardTest, ABoardWhoseInitialisationFailsIsUnloaded) {
  NameBoard("rctestboard.dll");
  Board board = OpenBoard(u"rctestboard.dll");
  // Makes the board's initialisation return a failure, so the library loads and has its exports
  // but must still be let go: no pointers, and the reference count back at refs.
  board.reset(E_FAIL);
  const unsigned refs = host::loader::ModuleReferenceCount(board.module);
  CRadio radio(m_device.get());
  EXPECT_EQ(board.inits(), 1);
  EXPECT_EQ(radio.GetAuxModule(), nullptr);
  EXPECT_EQ(BoundCount(radio), 0);
  EXPECT_EQ(board.registers(), 0) << "the callback was never registered";
  EXPECT_EQ(board.callback(), nullptr);
  EXPECT_EQ(host::loader::ModuleReferenceCount(board.module), refs);
  FreeLibrary(board.module);
}

TEST_F(BoardTest, ABoardWithoutCallbackRegistrationStaysLoaded) {
  NameBoard("rctestboardnocb.dll");
  Board board = OpenBoard(u"rctestboardnocb.dll");
  board.reset(S_OK);
  CRadio radio(m_device.get());
  EXPECT_EQ(radio.GetAuxModule(), board.module);
  // One short of 12: this library lacks the registration export, which is not treated as a failure
  // to initialise.
  EXPECT_EQ(BoundCount(radio), 11);
  EXPECT_EQ(board.inits(), 1);
  FreeLibrary(board.module);
}

TEST_F(BoardTest, NoBoardLibraryLeavesEveryPointerEmpty) {
  // The third name is escaped twice, for C++ and for the registry text, and reaches the driver as
  // \Windows\rctestboard.dll. It and the last one point at a library that loads by its bare name,
  // so it is the path that gets them refused.
  const char* names[] = {nullptr, "nosuchboard.dll", "\\\\Windows\\\\rctestboard.dll", "../rctestboard.dll"};
  for (const char* name : names) {
    SCOPED_TRACE(name ? name : "(no value: the default name)");
    if (name) {
      NameBoard(name);
    } else {
      LoadRegistry("");
    }
    CRadio radio(m_device.get());
    EXPECT_EQ(radio.GetAuxModule(), nullptr);
    EXPECT_EQ(BoundCount(radio), 0);
  }
}

}  // namespace
}  // namespace rctest
