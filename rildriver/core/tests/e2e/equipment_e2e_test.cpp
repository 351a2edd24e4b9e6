// End to end through the RIL proxy: the radio switched off and on again (the
// board powers the module, the equipment-state notifications follow, the
// module's power mode follows), a phonebook read answered from the module's
// SIM, suspend and resume of the handset through the device manager's power
// requests with the session surviving, and the signal quality of the
// simulated CDMA module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <commonkit.h>
#include <host/oemaux.h>

#include "proxy_session.h"

namespace {

using e2e::WordAt;

namespace orlo = host::orloapi;

const char kDriver[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "\"PollingForRSSI\"=dword:1\n";
// The board library and the fitted board: the module is powered by its line.
const char kBoard[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"bootbridge.dll\"\n"
    "\"AuxAPIDllName\"=\"OEMAUX.dll\"\n"
    "\"ModemPowerOffSmartly\"=dword:00000001\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OEMAUX]\n"
    "\"Fitted\"=dword:00000001\n";
// No board library: the module is on the bus from the start.
const char kNoBoard[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n";
const char kCdma[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"NetworkType\"=dword:2\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n"
    "\"Model\"=\"QX4100\"\n"
    "\"Carrier\"=\"101\"\n";
// Messaging supported: the bridge registers the module's phonebook-record
// callback with the message-status subscription.
const char kGsm[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"FeaturesSupported\"=dword:00828100\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"NetworkType\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"GSM\"\n"
    "\"Model\"=\"QX4100\"\n";

bool Up(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_FULL && (s.dwReadyState & RIL_READYSTATE_INITIALIZED); }
bool Off(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_MINIMUM; }

class EquipmentE2ETest : public e2e::HandsetTest {
 protected:
  void Boot(const std::string& registry, bool present) {
    LoadHandset(kDriver + registry);
    // The board as the registry describes it.
    host::oemaux::Reset();
    StartDrivers();
    ASSERT_EQ(m_session.Open(&m_ril), S_OK);
    if (present) {
      Attach();
      ASSERT_TRUE(m_session.NextState(&m_at, Up)) << "the session did not come up";
      ASSERT_TRUE(m_session.BroughtUp()) << "the bring-up did not finish";
    }
  }

  size_t m_at = 0;
};

TEST_F(EquipmentE2ETest, RadioOffAndOnAgain) {
  Boot(std::string(kBoard) + kCdma, false);
  // Radio on: the board powers the module, the session comes up and the
  // client hears the on state with the session's ready state.
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, RIL_RESULT_OK);
  RILEQUIPMENTSTATE state;
  ASSERT_TRUE(m_session.NextState(&m_at, Up, &state)) << "the session did not come up";
  EXPECT_EQ(state.cbSize, 20u);
  EXPECT_EQ(state.dwParams, 7u);
  EXPECT_EQ(state.dwRadioSupport, 2u);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);

  // Off: the module powers down and leaves the bus; one off record, radio support 1.
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.NextState(&m_at, Off, &state));
  EXPECT_EQ(state.dwRadioSupport, 1u);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOff);
  EXPECT_FALSE(host::oemaux::IsModulePowered());
  // The same state again is answered at once and heard by nobody.
  const size_t heard = m_session.Count();
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, RIL_RESULT_OK);
  for (const RILEQUIPMENTSTATE& later : m_session.States(heard)) EXPECT_FALSE(Off(later));
  e2e::Heard answer = Ask(RIL_GetEquipmentState(m_ril));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(WordAt(answer.blob, 12), RIL_EQSTATE_MINIMUM);

  // On again: the module boots online and the session comes back.
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.NextState(&m_at, Up)) << "the session did not come back";
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
  answer = Ask(RIL_GetEquipmentState(m_ril));
  EXPECT_EQ(WordAt(answer.blob, 12), RIL_EQSTATE_FULL);
}

TEST_F(EquipmentE2ETest, APhonebookReadIsAnsweredFromTheModule) {
  Boot(std::string(kNoBoard) + kGsm, true);
  orlo::Phonebook book;
  book.type = 1;  // the SIM's own phonebook
  book.records.push_back(orlo::PhonebookRecord{1, 0x81, 1, "5550101", {'A', 0, 'n', 0, 'n', 0}});
  book.records.push_back(orlo::PhonebookRecord{4, 0x91, 1, "+15550104", {'B', 0, 'o', 0}});
  book.records.push_back(orlo::PhonebookRecord{9, 0x81, 1, "5550109", {}});
  orlo::PutPhonebook(book);

  RILPHONEBOOKINFO options = {};
  options.cbSize = sizeof(options);
  options.dwParams = RIL_PARAM_PB_STORELOCATION;
  options.dwStoreLocation = 5;  // the SIM's phonebook
  const HRESULT set = RIL_SetPhonebookOptions(m_ril, &options);
  ASSERT_GT(set, 0) << std::hex << set;
  EXPECT_EQ(Ask(set).code, RIL_RESULT_OK);
  e2e::Heard answer = Ask(RIL_GetPhonebookOptions(m_ril));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(WordAt(answer.blob, 12), 3u) << "used";

  // The driver answers once the module reports the records it read. The
  // module reports them late, as on a loaded machine whose module waits for
  // the CPU: only once the handset's clock has moved as far as it may while
  // the read waits for them (the pump stands short of the read's bound).
  {
    e2e::ClockPump pump(kClockScale);
    orlo::OnDelivery([&pump](DWORD, orlo::Callback callback) {
      if (callback == orlo::Callback::PhonebookRecordRead) pump.WaitStandingShort(e2e::ProxySession::kPatience);
    });
    answer = e2e::AskShortOf(pump, m_session, APIID_READPHONEBOOKENTRIES,
                             [this] { return RIL_ReadPhonebookEntries(m_ril, 1, 5); });
    orlo::OnDelivery(nullptr);
    orlo::WaitIdle();  // the held delivery is over before its pump goes
  }
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 2 * sizeof(RILPHONEBOOKENTRY)) << "records 1 and 4; error 0x" << std::hex << WordAt(answer.blob, 0);
  RILPHONEBOOKENTRY entries[2];
  std::memcpy(entries, answer.blob.data(), sizeof(entries));
  EXPECT_EQ(entries[0].dwIndex, 1u);
  EXPECT_EQ(std::u16string(entries[0].raAddress.wszAddress), u"5550101");
  EXPECT_EQ(std::u16string(entries[0].wszText), u"Ann");
  EXPECT_EQ(entries[1].dwIndex, 4u);
  EXPECT_EQ(entries[1].raAddress.dwType, 0x91u);
  EXPECT_EQ(std::u16string(entries[1].raAddress.wszAddress), u"+15550104");
  EXPECT_EQ(std::u16string(entries[1].wszText), u"Bo");
}

TEST_F(EquipmentE2ETest, SuspendAndResumeKeepTheSession) {
  Boot(std::string(kNoBoard) + kCdma, true);
  const size_t heard = m_session.Count();
  ASSERT_TRUE(host::devmgr::SetDevicePower(u"RIL1:", D3));
  CEDEVICE_POWER_STATE dx = D0;
  ASSERT_TRUE(host::devmgr::GetDevicePower(u"RIL1:", &dx));
  EXPECT_EQ(dx, D3);
  ASSERT_TRUE(host::devmgr::SetDevicePower(u"RIL1:", D0));
  ASSERT_TRUE(host::devmgr::GetDevicePower(u"RIL1:", &dx));
  EXPECT_EQ(dx, D0);
  // The session is the one from before: the radio is still on, nothing was
  // reset, and requests that need the modem are served.
  const e2e::Heard state = Ask(RIL_GetEquipmentState(m_ril));
  EXPECT_EQ(WordAt(state.blob, 12), RIL_EQSTATE_FULL);
  EXPECT_NE(WordAt(state.blob, 16) & RIL_READYSTATE_INITIALIZED, 0u);
  EXPECT_EQ(Ask(RIL_GetSignalQuality(m_ril)).code, RIL_RESULT_OK);
  for (const RILEQUIPMENTSTATE& later : m_session.States(heard)) {
    EXPECT_EQ(later.dwEqState, RIL_EQSTATE_FULL) << "the radio was not switched or reset";
  }
  EXPECT_TRUE(orlo::IsConnected());
}

// The signal bars a client reads follow the CDMA module's strength: the
// module's signal event (its Ec/Io 0 dB) and the driver's poll of the
// strength at each request.
TEST_F(EquipmentE2ETest, SignalQualityOfTheCdmaModule) {
  Boot(std::string(kNoBoard) + kCdma, true);
  const struct {
    INT8 dBm;
    DWORD bars;
  } cases[] = {
      // The EV-DO strength is 5 dB below the 1x one: either side gives these bars.
      {-60, 4}, {-76, 3}, {-86, 2}, {-96, 1}, {-106, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.dBm));
    orlo::SetSignal(c.dBm);
    // The driver heard the module's event: the bars changed.
    ASSERT_TRUE(m_session.WaitFor([&] {
      const e2e::Heard* last = m_session.LatestLocked(RIL_NOTIFY_SIGNALQUALITY);
      RILSIGNALQUALITY signal;
      return last && e2e::RecordOf(*last, &signal) && (DWORD)signal.nSignalStrength == c.bars;
    }));
    const e2e::Heard answer = Ask(RIL_GetSignalQuality(m_ril));
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    ASSERT_EQ(answer.blob.size(), sizeof(RILSIGNALQUALITY));
    // size, mask, strength, minimum, maximum, bit error rate (unset), low, high
    std::vector<DWORD> words;
    for (size_t i = 0; i < 8; ++i) words.push_back(WordAt(answer.blob, 4 * i));
    EXPECT_EQ(words, (std::vector<DWORD>{32, 0x37, c.bars, 0, 4, 0, 0, 4}));
  }
}

}  // namespace
