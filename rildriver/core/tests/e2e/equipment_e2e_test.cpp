// End to end through the RIL proxy: the radio switched off and on again (the
// board powers the module, the equipment-state notifications follow, the
// module's power mode follows), a phonebook read answered from the module's
// SIM, suspend and resume of the handset through the device manager's power
// requests with the session surviving, and the signal quality of the
// simulated CDMA module.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include <commonkit.h>
#include <host/clock.h>
#include <host/devmgr.h>
#include <host/oemaux.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <ril.h>

namespace {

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

// What one RIL proxy session heard: equipment-state records, other
// notifications by code, and answers by command id.
struct Session {
  struct Answer {
    DWORD code = 0;
    std::vector<BYTE> blob;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<RILEQUIPMENTSTATE> states;
  std::vector<DWORD> bars;  // strengths of the signal-quality notifications
  std::vector<DWORD> codes;  // every notification code, in order
  std::map<HRESULT, Answer> answers;

  // Bounded in real time; the driver's own waits run on the scaled host clock.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), pred);
  }
  // The first equipment-state record from `from` on that holds; its position + 1 in *at.
  template <typename Pred>
  bool StateFrom(size_t from, Pred pred, size_t* at, RILEQUIPMENTSTATE* state = nullptr) {
    return WaitFor([&] {
      for (size_t i = from; i < states.size(); ++i) {
        if (pred(states[i])) {
          *at = i + 1;
          if (state) *state = states[i];
          return true;
        }
      }
      return false;
    });
  }
  bool AnswerTo(HRESULT command, Answer* answer) {
    if (command <= 0) return false;
    if (!WaitFor([&] { return answers.count(command) != 0; })) return false;
    std::lock_guard<std::mutex> lock(mutex);
    *answer = answers[command];
    return true;
  }
  size_t StateCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return states.size();
  }
};

void OnResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  Session* session = reinterpret_cast<Session*>(dwParam);
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    const BYTE* bytes = static_cast<const BYTE*>(lpData);
    session->answers[hrCmdID] = {dwCode, bytes ? std::vector<BYTE>(bytes, bytes + cbData) : std::vector<BYTE>{}};
  }
  session->changed.notify_all();
}

void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  Session* session = reinterpret_cast<Session*>(dwParam);
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    session->codes.push_back(dwCode);
  }
  if (dwCode == RIL_NOTIFY_SIGNALQUALITY && cbData >= sizeof(RILSIGNALQUALITY)) {
    RILSIGNALQUALITY signal;
    std::memcpy(&signal, lpData, sizeof(signal));
    {
      std::lock_guard<std::mutex> lock(session->mutex);
      session->bars.push_back((DWORD)signal.nSignalStrength);
    }
    session->changed.notify_all();
    return;
  }
  if (dwCode != RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED || cbData < sizeof(RILEQUIPMENTSTATE)) return;
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    RILEQUIPMENTSTATE state;
    std::memcpy(&state, lpData, sizeof(state));
    session->states.push_back(state);
  }
  session->changed.notify_all();
}

bool Up(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_FULL && (s.dwReadyState & RIL_READYSTATE_INITIALIZED); }
bool Off(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_MINIMUM; }

DWORD WordAt(const std::vector<BYTE>& blob, size_t at) {
  DWORD value = 0;
  if (at + 4 <= blob.size()) std::memcpy(&value, blob.data() + at, 4);
  return value;
}

class EquipmentE2ETest : public ::testing::Test {
 protected:
  void Boot(const std::string& registry, bool present) {
    host::clock::SetScaled(10);
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(kDriver + registry, &error)) << error;
    // The module and the board as the registry describes them.
    orlo::Reset();
    host::oemaux::Reset();
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
    host::devmgr::StartBuiltins();
    ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&m_session), &m_ril),
              S_OK);
    if (present) {
      SetEvent(m_presence);
      ASSERT_TRUE(m_session.StateFrom(0, Up, &m_at)) << "the session did not come up";
      // The bring-up ends with the module's notifications on and then the
      // privacy mode broadcast.
      ASSERT_TRUE(m_session.WaitFor([&] {
        for (DWORD code : m_session.codes) {
          if (code == RIL_NOTIFY_PRIVACYCHANGED) return true;
        }
        return false;
      })) << "the bring-up did not finish";
    }
  }
  void TearDown() override {
    if (m_ril) {
      EXPECT_EQ(RIL_Deinitialize(m_ril), S_OK);
    }
    host::devmgr::StopAll();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::registry::Reset();
    host::clock::SetReal();
  }
  Session::Answer Ask(HRESULT command) {
    Session::Answer answer;
    EXPECT_TRUE(m_session.AnswerTo(command, &answer)) << "no answer to " << command;
    return answer;
  }

  Session m_session;
  HRIL m_ril = NULL;
  HANDLE m_presence = NULL;
  size_t m_at = 0;
};

TEST_F(EquipmentE2ETest, RadioOffAndOnAgain) {
  Boot(std::string(kBoard) + kCdma, false);
  // Radio on: the board powers the module, the session comes up and the
  // client hears the on state with the session's ready state.
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, RIL_RESULT_OK);
  RILEQUIPMENTSTATE state;
  ASSERT_TRUE(m_session.StateFrom(0, Up, &m_at, &state)) << "the session did not come up";
  EXPECT_EQ(state.cbSize, 20u);
  EXPECT_EQ(state.dwParams, 7u);
  EXPECT_EQ(state.dwRadioSupport, 2u);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);

  // Off: the module powers down and leaves the bus; one off record, radio support 1.
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.StateFrom(m_at, Off, &m_at, &state));
  EXPECT_EQ(state.dwRadioSupport, 1u);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOff);
  EXPECT_FALSE(host::oemaux::IsModulePowered());
  // The same state again is answered at once and heard by nobody.
  const size_t heard = m_session.StateCount();
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, RIL_RESULT_OK);
  {
    std::lock_guard<std::mutex> lock(m_session.mutex);
    for (size_t i = heard; i < m_session.states.size(); ++i) EXPECT_FALSE(Off(m_session.states[i]));
  }
  Session::Answer answer = Ask(RIL_GetEquipmentState(m_ril));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(WordAt(answer.blob, 12), RIL_EQSTATE_MINIMUM);

  // On again: the module boots online and the session comes back.
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.StateFrom(m_at, Up, &m_at)) << "the session did not come back";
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
  Session::Answer answer = Ask(RIL_GetPhonebookOptions(m_ril));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(WordAt(answer.blob, 12), 3u) << "used";

  answer = Ask(RIL_ReadPhonebookEntries(m_ril, 1, 5));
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
  const size_t heard = m_session.StateCount();
  ASSERT_TRUE(host::devmgr::SetDevicePower(u"RIL1:", D3));
  CEDEVICE_POWER_STATE dx = D0;
  ASSERT_TRUE(host::devmgr::GetDevicePower(u"RIL1:", &dx));
  EXPECT_EQ(dx, D3);
  ASSERT_TRUE(host::devmgr::SetDevicePower(u"RIL1:", D0));
  ASSERT_TRUE(host::devmgr::GetDevicePower(u"RIL1:", &dx));
  EXPECT_EQ(dx, D0);
  // The session is the one from before: the radio is still on, nothing was
  // reset, and requests that need the modem are served.
  const Session::Answer state = Ask(RIL_GetEquipmentState(m_ril));
  EXPECT_EQ(WordAt(state.blob, 12), RIL_EQSTATE_FULL);
  EXPECT_NE(WordAt(state.blob, 16) & RIL_READYSTATE_INITIALIZED, 0u);
  EXPECT_EQ(Ask(RIL_GetSignalQuality(m_ril)).code, RIL_RESULT_OK);
  {
    std::lock_guard<std::mutex> lock(m_session.mutex);
    for (size_t i = heard; i < m_session.states.size(); ++i) {
      EXPECT_EQ(m_session.states[i].dwEqState, RIL_EQSTATE_FULL) << "the radio was not switched or reset";
    }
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
    ASSERT_TRUE(m_session.WaitFor([&] { return !m_session.bars.empty() && m_session.bars.back() == c.bars; }));
    const Session::Answer answer = Ask(RIL_GetSignalQuality(m_ril));
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    ASSERT_EQ(answer.blob.size(), sizeof(RILSIGNALQUALITY));
    // size, mask, strength, minimum, maximum, bit error rate (unset), low, high
    std::vector<DWORD> words;
    for (size_t i = 0; i < 8; ++i) words.push_back(WordAt(answer.blob, 4 * i));
    EXPECT_EQ(words, (std::vector<DWORD>{32, 0x37, c.bars, 0, 4, 0, 0, 4}));
  }
}

}  // namespace
