// The OEM auxiliary library stand-in: fitting, the module's power and presence
// following the ON_OFF line on the host clock, and the forced answers.
#include <gtest/gtest.h>

#include "host/oemaux.h"
#include "host/orloapi.h"
#include "host/registry.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "host/testing.h"
#include "windows.h"

namespace aux = host::oemaux;

namespace {

typedef DWORD (*PFN_SETMIO)(DWORD, DWORD);
typedef DWORD (*PFN_GETMIO)(DWORD, DWORD*);

const char kFitted[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OEMAUX]\n"
    "\"Fitted\"=dword:00000001\n";

class OemAuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(kFitted, &error)) << error;
    aux::Reset();
    host::orloapi::Reset();
    m_module = LoadLibraryW(u"OEMAUX.dll");
    ASSERT_NE(m_module, nullptr);
    m_setMIO = reinterpret_cast<PFN_SETMIO>(GetProcAddressW(m_module, u"SetMIO"));
    m_getMIO = reinterpret_cast<PFN_GETMIO>(GetProcAddressW(m_module, u"GetMIO"));
    ASSERT_NE(m_setMIO, nullptr);
    ASSERT_NE(m_getMIO, nullptr);
    m_presence = CreateEventW(nullptr, TRUE, FALSE, u"activelow_vekmdmreset_signal");
  }
  void TearDown() override {
    if (m_setMIO) m_setMIO(aux::kLineOnOff, 0);
    CloseHandle(m_presence);
    if (m_module) FreeLibrary(m_module);
    host::registry::Reset();
  }
  bool Present() const { return WaitForSingleObject(m_presence, 0) == WAIT_OBJECT_0; }
  DWORD PowerState() const {
    DWORD value = 99;
    EXPECT_EQ(m_getMIO(aux::kLinePowerState, &value), 0u);
    return value;
  }

  HMODULE m_module = nullptr;
  PFN_SETMIO m_setMIO = nullptr;
  PFN_GETMIO m_getMIO = nullptr;
  HANDLE m_presence = nullptr;
};

TEST(OemAuxFitting, TheLibraryLoadsOnlyOnAHandsetWhoseBoardIsFitted) {
  struct Case {
    const char* name;
    const char* registry;
    bool loads;
  } cases[] = {
      {"no simulation key", "HandsetRegistry 1\n", false},
      {"fitted 0",
       "HandsetRegistry 1\n[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OEMAUX]\n\"Fitted\"=dword:00000000\n",
       false},
      {"fitted 1", kFitted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(c.registry, &error)) << error;
    HMODULE module = LoadLibraryW(u"OEMAUX.dll");
    EXPECT_EQ(module != nullptr, c.loads);
    if (module) FreeLibrary(module);
  }
  host::registry::Reset();
}

TEST_F(OemAuxTest, TheModuleBootsOntoTheBusAfterItsBootTimeOnTheHostClock) {
  host::testing::ManualClock clock;
  aux::SetBootTime(2000);
  host::orloapi::Remove();
  EXPECT_EQ(PowerState(), 1u) << "unpowered";

  ASSERT_EQ(m_setMIO(aux::kLineOnOff, 1), 0u);
  EXPECT_EQ(PowerState(), 0u) << "powered at once";
  EXPECT_FALSE(Present()) << "still booting";
  EXPECT_FALSE(host::orloapi::IsPresent());

  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(2000));
  ASSERT_EQ(WaitForSingleObject(m_presence, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(host::orloapi::IsPresent());
  EXPECT_EQ(aux::Arrivals(), 1u);

  // Driving the line to the level it has is no change.
  ASSERT_EQ(m_setMIO(aux::kLineOnOff, 1), 0u);
  EXPECT_EQ(aux::Arrivals(), 1u);

  ASSERT_EQ(m_setMIO(aux::kLineOnOff, 0), 0u);
  EXPECT_FALSE(Present()) << "gone from the bus at once";
  EXPECT_FALSE(host::orloapi::IsPresent());
  EXPECT_EQ(PowerState(), 1u);
  EXPECT_EQ(aux::Departures(), 1u);
}

TEST_F(OemAuxTest, AModuleSwitchedOffWhileItBootsNeverArrives) {
  host::testing::ManualClock clock;
  aux::SetBootTime(2000);
  ASSERT_EQ(m_setMIO(aux::kLineOnOff, 1), 0u);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  ASSERT_EQ(m_setMIO(aux::kLineOnOff, 0), 0u);
  host::clock::Advance(5000);
  EXPECT_EQ(WaitForSingleObject(m_presence, 0), WAIT_TIMEOUT);
  EXPECT_EQ(aux::Arrivals(), 0u);
  EXPECT_EQ(aux::Departures(), 0u);
}

// On a handset with the USB stack the arriving module is plugged into it,
// and the USB driver that takes it reports it present once it has (none
// here), not the board: a report from the board would send the radio driver
// to a module that no driver has taken yet.
TEST_F(OemAuxTest, OnTheUsbBusTheModuleFollowsItsLineAndItsDriverReportsIt) {
  host::usb::Start();
  host::usbmodule::ResetUsb();
  host::orloapi::Remove();
  aux::SetBootTime(0);  // it arrives as the line goes on
  ASSERT_EQ(m_setMIO(aux::kLineOnOff, 1), 0u);
  EXPECT_TRUE(host::usbmodule::IsAttached());
  EXPECT_TRUE(host::orloapi::IsPresent());
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_FALSE(Present()) << "no USB driver has taken it";
  EXPECT_EQ(aux::Arrivals(), 1u);

  ASSERT_EQ(m_setMIO(aux::kLineOnOff, 0), 0u);
  EXPECT_FALSE(host::usbmodule::IsAttached());
  EXPECT_FALSE(host::orloapi::IsPresent());

  // A module the handset put on the bus itself, its line never driven on:
  // the line going on finds it there and reports it present (as the USB
  // layer did when it attached), and the line going off takes it away as
  // from any powered module.
  const struct {
    const char* name;
    DWORD line;
    bool attached;
    unsigned arrivals, departures;
    bool present;
  } cases[] = {
      {"driven on", 1, true, 1, 0, true},
      {"driven off", 0, false, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(host::usbmodule::Attach());
    ASSERT_TRUE(host::usb::WaitIdle());
    ResetEvent(m_presence);  // as the radio driver clears it when the module says it is off
    aux::Reset();
    aux::SetBootTime(0);
    ASSERT_EQ(m_setMIO(aux::kLineOnOff, c.line), 0u);
    EXPECT_EQ(host::usbmodule::IsAttached(), c.attached);
    EXPECT_EQ(aux::Arrivals(), c.arrivals);
    EXPECT_EQ(aux::Departures(), c.departures);
    EXPECT_EQ(Present(), c.present);
    host::usbmodule::Remove();
    ASSERT_TRUE(host::usb::WaitIdle());
  }
  host::usb::Stop();
  host::usbmodule::ResetUsb();
}

TEST_F(OemAuxTest, OffAtStartChangesNothingOnTheBus) {
  // A handset whose module was attached by other means keeps it until its
  // line really changes.
  SetEvent(m_presence);
  ASSERT_EQ(m_setMIO(aux::kLineOnOff, 0), 0u);
  EXPECT_TRUE(Present());
  EXPECT_TRUE(host::orloapi::IsPresent());
  EXPECT_EQ(aux::Departures(), 0u);
}

TEST_F(OemAuxTest, AForcedFailureLeavesTheLineAndIsUsedOnce) {
  aux::SetBootTime(0);
  ASSERT_TRUE(aux::ForceNext("SetMIO", 31));
  EXPECT_FALSE(aux::ForceNext("NoSuchFunction", 1));
  EXPECT_EQ(m_setMIO(aux::kLineOnOff, 1), 31u);
  EXPECT_FALSE(aux::IsModulePowered());
  EXPECT_EQ(m_setMIO(aux::kLineOnOff, 1), 0u);
  EXPECT_TRUE(aux::IsModulePowered());
  EXPECT_TRUE(Present()) << "a boot time of 0 arrives at once";
  const auto calls = aux::CallsTo("SetMIO");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args, (std::vector<DWORD>{0, 1}));
}

TEST(OemAuxVariants, EachVariantLacksItsFunctions) {
  host::registry::Reset();
  std::string error;
  ASSERT_TRUE(host::registry::LoadText(kFitted, &error)) << error;
  struct Case {
    const char16_t* module;
    bool getMIO;
    bool audioPath;
  } cases[] = {
      {u"OEMAUXLinesOnly.dll", true, false},
      {u"OEMAUXNoGetMIO.dll", false, true},
  };
  for (const Case& c : cases) {
    HMODULE module = LoadLibraryW(c.module);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddressW(module, u"SetMIO"), nullptr);
    EXPECT_EQ(GetProcAddressW(module, u"GetMIO") != nullptr, c.getMIO);
    EXPECT_EQ(GetProcAddressW(module, u"GetAudioPath") != nullptr, c.audioPath);
    FreeLibrary(module);
  }
  host::registry::Reset();
}

}  // namespace
