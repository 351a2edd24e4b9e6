// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus), its clock moved by
// hand: a radio-on brings back a module that a program switched off through
// its own power mode, the radio switched off and on again comes back, and the
// carrier-switch IOCTL leaves the module back in service by itself, whether or
// not it has images to fetch first; a program's callback that does not return
// holds back none of the module's other clients.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include "host/kobject.h"
#include "host/module.h"
#include "whole_handset.h"

// The module library as a program of the handset uses it: this test's own
// instance of it, beside the driver's.
extern "C" ULONG QCWWANConnect();
extern "C" ULONG QCWWANDisconnect();
extern "C" ULONG SetPower(ULONG mode);
extern "C" ULONG SetSignalStrengthCallback(void (*fn)(INT8, ULONG), BYTE count, INT8* pThresholds);

namespace {

namespace orlo = host::orloapi;
namespace mod = host::usbmodule;

using e2e::IsUp;

class HandsetE2ETest : public e2e::WholeHandsetTest {};

// A program switches the module off, offline or to low power through its own
// module library; the user turns the radio on through the driver. A radio-on
// may answer an error, but never OK with the radio left off; on this handset,
// whose board can power-cycle the module, it answers OK with the radio on.
TEST_F(HandsetE2ETest, ARadioOnBringsBackAModuleAProgramSwitchedOff) {
  const struct {
    const char* name;
    ULONG mode;
  } cases[] = {
      {"off", orlo::kPowerOff},
      {"offline", orlo::kPowerOffline},
      {"low power", orlo::kPowerLowPower},
      {"persistent low power", orlo::kPowerPersistentLowPower},
  };
  BootHandset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(QCWWANConnect(), 0u);
    ASSERT_EQ(SetPower(c.mode), 0u);
    EXPECT_EQ(QCWWANDisconnect(), 0u);
    orlo::WaitIdle();  // the module has told its clients
    ASSERT_EQ(orlo::PowerMode(), c.mode);

    const size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    // The module was power-cycled back online, and the session came back
    // with it.
    ExpectInServiceWithoutUserAction(from, true);
  }
}

// The user switches the radio off and on again through the driver, twice:
// the radio goes off, and comes back in service.
TEST_F(HandsetE2ETest, TheRadioSwitchedOffAndOnAgainComesBackInService) {
  BootHandset();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
    size_t off = from;
    ASSERT_TRUE(m_session.NextState(&off, [](const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_MINIMUM; }));
    EXPECT_TRUE(orlo::PowerMode() != orlo::kPowerOnline || !orlo::IsPresent()) << "the radio is off";
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ExpectInServiceWithoutUserAction(from, true);
  }
}

// The image ids of firmware carrier index 2, and the preference list they make
// (worked out by hand): two images; the modem image (type 0), its 16 id
// bytes, build id "M2"; the PRI image (type 1), its 16 id bytes, build id "P2".
const char kCarrier2[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "\"FirmwareLocation\"=\"\\\\Firmware\"\n"
    "\"ForceFWDownload\"=dword:00000000\n"
    "\"ModemImageID2\"=\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\"\n"
    "\"ModemBuildID2\"=\"M2\"\n"
    "\"PRIImageID2\"=\"B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF\"\n"
    "\"PRIBuildID2\"=\"P2\"\n";
std::vector<BYTE> Carrier2List() {
  std::vector<BYTE> list = {2, 0};
  for (int i = 0; i < 16; ++i) list.push_back(static_cast<BYTE>(0xA0 + i));
  list.insert(list.end(), {2, 'M', '2', 1});
  for (int i = 0; i < 16; ++i) list.push_back(static_cast<BYTE>(0xB0 + i));
  list.insert(list.end(), {2, 'P', '2'});
  return list;
}

// The carrier switch a tool sends through private IOCTL 0x8000 of "RIL1:":
// the module takes the carrier's image preference, goes offline and is reset;
// with images to fetch it comes back in its download mode first, where the
// download driver gives it the carrier's images from the firmware folder.
// Either way it comes back online and in service with no user action.
TEST_F(HandsetE2ETest, TheCarrierSwitchIoctlLeavesTheModuleInService) {
  const struct {
    const char* name;
    bool held;  // the module holds the carrier's images already
  } cases[] = {
      {"images held", true},
      {"images fetched", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BootHandset(kCarrier2);
    // The carrier's images in the firmware folder, for the download driver.
    const std::filesystem::path folder = std::filesystem::path(host::files::Root()) / "Firmware" / "2";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "amss.mbn", std::ios::binary) << std::string(3000, 'a');
    std::ofstream(folder / "uqcn.mbn", std::ios::binary) << std::string(400, 'u');
    if (c.held) orlo::SetImagePreferenceList(Carrier2List());

    const size_t from = m_session.Count();
    HANDLE device = CreateFileW(u"RIL1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    BYTE input[4] = {2, 0, 0, 0};
    DWORD count = 0;
    EXPECT_TRUE(DeviceIoControl(device, 0x8000, input, sizeof(input), NULL, 0, &count, NULL));
    CloseHandle(device);
    EXPECT_EQ(orlo::Firmware().imagePreference, Carrier2List());

    ExpectInServiceWithoutUserAction(from, true);
    EXPECT_FALSE(mod::Usb().download);
    EXPECT_EQ(mod::Download().closed, !c.held) << "the download driver loaded the images";
    TearDown();
  }
}

// What a callback heard, and a way to hold one that does not return.
struct Listener {
  std::mutex lock;
  std::condition_variable changed;
  unsigned reports = 0;
  std::vector<INT8> heard;  // the signal of each report, in the order heard
  bool release = false;
  // Waits for `pred`, bounded in real time only as a guard against a hang.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(60), pred);
  }
};
Listener g_program;  // the program's callback, which blocks until released
Listener g_handset;  // the handset's own client's

void ProgramHearsSignal(INT8 dBm, ULONG) {
  std::unique_lock guard(g_program.lock);
  ++g_program.reports;
  g_program.heard.push_back(dBm);
  g_program.changed.notify_all();
  g_program.changed.wait(guard, [] { return g_program.release; });
}

void HandsetHearsSignal(INT8, ULONG) {
  std::lock_guard guard(g_handset.lock);
  ++g_handset.reports;
  g_handset.changed.notify_all();
}

// A program's own instance of the module library, connected, with a signal
// callback that does not return until the test releases it. The driver still
// hears an incoming call ring, and the handset's own client every signal
// change, meanwhile.
TEST_F(HandsetE2ETest, AProgramsCallbackThatDoesNotReturnHoldsBackNoOtherClient) {
  g_program.reports = g_handset.reports = 0;
  g_program.heard.clear();
  g_program.release = false;
  BootHandset();
  constexpr DWORD kProgram = 0x7710;  // a process of the handset's, beside the driver's
  HMODULE library = nullptr;
  {
    host::ProcessScope program(kProgram);
    library = LoadLibraryW(u"OrloApi.dll");
    ASSERT_NE(library, nullptr);
    auto connect = reinterpret_cast<ULONG (*)()>(GetProcAddressW(library, u"QCWWANConnect"));
    auto onSignal = reinterpret_cast<decltype(&SetSignalStrengthCallback)>(
        GetProcAddressW(library, u"SetSignalStrengthCallback"));
    ASSERT_TRUE(connect != nullptr && onSignal != nullptr);
    ASSERT_EQ(connect(), 0u);
    ASSERT_EQ(onSignal(ProgramHearsSignal, 0, nullptr), 0u);
  }
  ASSERT_EQ(QCWWANConnect(), 0u);
  ASSERT_EQ(SetSignalStrengthCallback(HandsetHearsSignal, 0, nullptr), 0u);

  // The program's callback takes the first report and does not return.
  orlo::RaiseSignalStrength(-70, orlo::kRadioCdma1x);
  ASSERT_TRUE(g_program.WaitFor([] { return g_program.reports == 1; }));

  size_t from = m_session.Count();
  orlo::IncomingCall("8585551234");
  EXPECT_TRUE(m_session.Next(RIL_NOTIFY_RING, &from)) << "the driver did not hear the call ring";
  // Twenty reports, each with a signal of its own: -71 dBm down to -90 dBm.
  std::vector<INT8> raised{-70};
  for (int i = 1; i <= 20; ++i) {
    raised.push_back(static_cast<INT8>(-70 - i));
    orlo::RaiseSignalStrength(raised.back(), orlo::kRadioCdma1x);
  }
  EXPECT_TRUE(g_handset.WaitFor([] { return g_handset.reports >= 21; })) << g_handset.reports << " heard";
  {
    std::lock_guard guard(g_program.lock);
    EXPECT_EQ(g_program.reports, 1u) << "the program's callback is still in its first report";
    g_program.release = true;
    g_program.changed.notify_all();
  }
  // Released, the program hears the rest of its reports in the module's order.
  EXPECT_TRUE(g_program.WaitFor([] { return g_program.reports >= 21; })) << g_program.reports << " heard";
  orlo::WaitIdle();
  {
    std::lock_guard guard(g_program.lock);
    EXPECT_EQ(g_program.heard, raised) << "the program heard its reports out of the module's order";
  }
  EXPECT_EQ(SetSignalStrengthCallback(nullptr, 0, nullptr), 0u);
  EXPECT_EQ(QCWWANDisconnect(), 0u);
  host::loader::EndProcessModules(kProgram);
}

}  // namespace
