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

class ProvisionerOnTheHandset : public e2e::WholeHandsetTest {};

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

// The dialog's activations, both of which end with a reset of the module:
// with voice, the OTASP activation; and the OMA-DM activation, which then
// waits for the module to come back and updates the PRL over the air (a
// module that is not online refuses the update). The module comes back by
// itself each time, and the driver's session with it.
TEST_F(ProvisionerOnTheHandset, TheDialogsActivationsLeaveTheModuleInService) {
  const struct {
    const char* name;
    DWORD carrier;
    std::u16string status;  // what the dialog shows at the end (its start, for OTASP)
    size_t activationCodes;
    std::vector<ULONG> omadmSessions;
  } cases[] = {
      {"OTASP", FIRMWARE_CARRIER_OTASP, u"Programming successful!", 1, {}},
      {"OMA-DM", FIRMWARE_CARRIER_OMADM,
       u"PRL Update is Complete!!! \r\nModem will now reset. \r\nPlease exit the application. ", 0,
       {orlo::kOmadmClientConfig, orlo::kOmadmClientPrl}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(BootHandset("", ModuleOf(c.carrier)));
    ASSERT_EQ(QdlCarrierIndex(), c.carrier);
    const size_t from = m_session.Count();
    PROCESS_INFORMATION info{};
    screen::Window page;
    ASSERT_NO_FATAL_FAILURE(ActivateInTheDialog(u"", &info, &page, [&](const std::u16string& status) {
      return status.starts_with(c.status);
    }));
    EXPECT_EQ(orlo::ProvisioningState().activationCodes.size(), c.activationCodes);
    EXPECT_EQ(orlo::Omadm().startedTypes, c.omadmSessions);
    EXPECT_EQ(Resets(), 1u);
    EXPECT_TRUE(host::window::MessageBoxLog().empty());
    ExpectInServiceWithoutUserAction(from, true);
    ASSERT_TRUE(page.Command(IDM_PROV_OK));
    EXPECT_EQ(WaitForEnd(info), 0u);
    TearDown();
  }
}

}  // namespace
