// The fixture of handsetkit's unit tests: the program started by its name as
// the handset starts it, over commonkit's scriptable fake RIL driver (the
// real RIL proxy and commonkit between them), with a fake arbitrator, the
// host clock run by hand and the screens read and used through the host's
// screen test interface.
#pragma once

#include <future>
#include <string>
#include <vector>

#include "arbitrator.h"
#include "host/screen.h"
#include "rilclient_test_support.h"

namespace hktest {

// A DEVSPECIFIC request of the program: its command id and payload words.
struct DevSpecific {
  DWORD cid = 0;
  std::vector<DWORD> words;  // the payload's 32-bit words (the record form)
};

class HandsetKitTest : public riltest::RilClientTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "CarrierSuffix": "PLR" 1, "BDL" 2, "KW" 0, "GSM" -2, "RUIM" 3.
  void SetCarrier(const char16_t* suffix);
  // Starts handsetkit with the dial code; false when CreateProcessW failed.
  bool Start(const char16_t* dialCode);
  // Waits (real time) until the program has ended; its exit code.
  bool WaitForEnd(DWORD* exitCode = nullptr);
  bool Running();

  // The main window once it is on screen with its thread waiting.
  host::screen::Window MainWindow();
  // A page or dialog by its title.
  host::screen::Window Page(std::u16string_view title);
  // Types the SPC into the SPC dialog and presses its OK ("Done").
  void EnterSpc(std::u16string_view code);

  // Runs a user action that leads the program into a wait of `ms` on the
  // hand-run clock, then moves the clock over it; the action's result.
  bool ThroughWait(const std::function<bool()>& action, uint64_t ms);

  // The program's requests of one IOCTL (and DEVSPECIFIC command id).
  std::vector<rilfake::Request> RequestsOf(DWORD ioctl, DWORD cid = rilfake::kAnyCid);
  // The equipment states the program asked for, in RIL numbering.
  std::vector<DWORD> EquipmentStatesAsked();
  // The command ids of the DEVSPECIFIC requests, in order.
  std::vector<DWORD> DevSpecificIds();
  // Notifies the program's radio state and waits until commonkit posted it.
  void NotifyEquipmentState(DWORD ril);

  // The SPC check is answered: accepted (with the driver's 8-byte answer) or refused.
  void ScriptSpc(bool accepted);

  FakeArbitrator m_arbitrator{FakeArbitrator::Answer::Grant};
  PROCESS_INFORMATION m_process = {};
};

}  // namespace hktest
