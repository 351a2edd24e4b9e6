// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus), its clock moved by
// hand: the program's silent modes on both carriers and its dialog's OTASP and
// OMA-DM activations, each started by name as the handset's other programs
// and the user start them. After each, with no user action, the module is
// online, the driver's session is up, the registration reads home and a call
// is placed and hung up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <host/orloapi.h>
#include <host/screen.h>
#include <host/window.h>
#include <windows.h>

#include "e2e_support.h"
#include "provisioner.h"
#include "provisioner_ids.h"
#include "whole_handset.h"

namespace orlo = host::orloapi;
namespace screen = host::screen;

namespace {

using namespace provtest_e2e;

// The module's carrier, from which the radio driver writes the handset's
// firmware carrier index: 101 (carrier id 5) gives 1, the OTASP carrier; 102
// (carrier id 2) gives 3, the OMA-DM carrier.
std::vector<e2e::ConfigChange> ModuleOf(DWORD carrier) {
  if (carrier != FIRMWARE_CARRIER_OMADM) return {};
  return {{"\"Carrier\"=\"101\"", "\"Carrier\"=\"102\""}};
}

// The firmware carrier index the radio driver wrote (0 when none).
DWORD QdlCarrierIndex() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegQueryValueExW(key, u"CarrierIndex", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

class ProvisionerOnTheHandset : public e2e::WholeHandsetTest {
 protected:
  void SetUp() override { host::window::ResetMessageBoxes(); }
  void TearDown() override {
    host::window::ResetMessageBoxes();
    WholeHandsetTest::TearDown();
  }
};

TEST_F(ProvisionerOnTheHandset, EachSilentModeLeavesTheModuleInService) {
  const struct {
    const char* name;
    DWORD carrier;
    const char16_t* mode;
    DWORD expected;
    bool reset;  // the program resets the module at the end
  } cases[] = {
      {"OTASP activation", FIRMWARE_CARRIER_OTASP, u"1", PROV_EXIT_ACTIVATION_DONE, true},
      {"OTASP PRL update", FIRMWARE_CARRIER_OTASP, u"2", PROV_EXIT_PRL_DONE, true},
      {"OTASP carrier, activation query", FIRMWARE_CARRIER_OTASP, u"3", PROV_EXIT_ACTIVATED, false},
      {"OMA-DM activation", FIRMWARE_CARRIER_OMADM, u"1", PROV_EXIT_ACTIVATION_DONE, false},
      {"OMA-DM PRL update", FIRMWARE_CARRIER_OMADM, u"2", PROV_EXIT_PRL_DONE, false},
      {"OMA-DM carrier, activation query", FIRMWARE_CARRIER_OMADM, u"3", PROV_EXIT_ACTIVATED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(BootHandset("", ModuleOf(c.carrier)));
    ASSERT_EQ(QdlCarrierIndex(), c.carrier);
    const size_t from = m_session.Count();
    EXPECT_EQ(WaitForEnd(Start(u"\\Windows\\provisioner.exe", c.mode)), c.expected);
    EXPECT_EQ(Resets(), c.reset ? 1u : 0u);
    ExpectInServiceWithoutUserAction(from, c.reset);
    TearDown();
  }
}

// With voice, the dialog's OTASP activation ends with a reset of the module;
// the module comes back by itself and the driver's session with it.
TEST_F(ProvisionerOnTheHandset, TheDialogsOtaspActivationLeavesTheModuleInService) {
  BootHandset("", ModuleOf(FIRMWARE_CARRIER_OTASP));
  ASSERT_EQ(QdlCarrierIndex(), static_cast<DWORD>(FIRMWARE_CARRIER_OTASP));
  const size_t from = m_session.Count();
  const PROCESS_INFORMATION info = Start(u"provisioner.exe", u"0");
  screen::Window page = WaitForDialog();
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[IDC_PROV_ACTIVATE].Click());
  ASSERT_TRUE(screen::WaitFor([&] { return page[IDC_PROV_STATUS].Text().starts_with(u"Programming successful!"); }))
      << host::Narrow(page[IDC_PROV_STATUS].Text());
  EXPECT_EQ(orlo::ProvisioningState().activationCodes.size(), 1u);
  EXPECT_EQ(Resets(), 1u);
  ExpectInServiceWithoutUserAction(from, true);
  ASSERT_TRUE(page.Command(IDM_PROV_OK));
  EXPECT_EQ(WaitForEnd(info), 0u);
}

// The dialog's OMA-DM activation resets the module, waits for it to come
// back and updates the PRL over the air: the update runs on a module that is
// online, and the module stays in service.
TEST_F(ProvisionerOnTheHandset, TheDialogsOmaDmActivationUpdatesThePrlOnTheModuleBackOnline) {
  BootHandset("", ModuleOf(FIRMWARE_CARRIER_OMADM));
  ASSERT_EQ(QdlCarrierIndex(), static_cast<DWORD>(FIRMWARE_CARRIER_OMADM));
  const size_t from = m_session.Count();
  const PROCESS_INFORMATION info = Start(u"provisioner.exe", u"");
  screen::Window page = WaitForDialog();
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[IDC_PROV_ACTIVATE].Click());
  ASSERT_TRUE(screen::WaitFor([&] {
    return page[IDC_PROV_STATUS].Text() ==
           u"PRL Update is Complete!!! \r\nModem will now reset. \r\nPlease exit the application. ";
  })) << host::Narrow(page[IDC_PROV_STATUS].Text());
  EXPECT_EQ(orlo::Omadm().startedTypes, (std::vector<ULONG>{orlo::kOmadmClientConfig, orlo::kOmadmClientPrl}));
  EXPECT_EQ(Resets(), 1u);
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  ExpectInServiceWithoutUserAction(from, true);
  ASSERT_TRUE(page.Command(IDM_PROV_OK));
  EXPECT_EQ(WaitForEnd(info), 0u);
}

}  // namespace
