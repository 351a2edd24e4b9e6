// End to end: a program loads "ril.dll" and calls each of the proxy's
// functions that the system's programs bind, by ordinal, on the radio driver
// over the simulated CDMA module. Each request reaches "RIL1:" and comes back
// as the driver answers it: a command id whose result arrives, or the
// driver's refusal at once for what it does not serve; the session calls are
// the proxy's own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "e2e_handset.h"
#include "host/rilproxy.h"
#include "proxy_session.h"
#include "windows.h"

namespace {

// What the program's own callbacks received: answers by command id.
struct Answers {
  std::mutex lock;
  std::condition_variable changed;
  std::map<HRESULT, DWORD> codes;

  bool WaitFor(HRESULT id, DWORD* code) {
    std::unique_lock<std::mutex> guard(lock);
    if (!changed.wait_for(guard, e2e::ProxySession::kPatience, [&] { return codes.count(id) != 0; })) return false;
    *code = codes[id];
    return true;
  }
  static void OnResult(DWORD dwCode, HRESULT hrCmdID, const void*, DWORD, DWORD_PTR dwParam) {
    auto* self = reinterpret_cast<Answers*>(dwParam);
    {
      std::lock_guard<std::mutex> guard(self->lock);
      self->codes[hrCmdID] = dwCode;
    }
    self->changed.notify_all();
  }
  static void OnNotify(DWORD, const void*, DWORD, DWORD_PTR) {}
};

// Call-forwarding reason 0 (unconditional), information class 1 (voice), the
// long operator name (1) and the dialling capabilities (1).
constexpr DWORD kUnconditional = 0;
constexpr DWORD kVoice = 1;
constexpr DWORD kLongName = 1;
constexpr DWORD kDialCaps = 1;

// What the synchronous calls write.
RILSERIALPORTSTATS stats;
HANDLE port = reinterpret_cast<HANDLE>(0x1234);
DWORD presence;
HRIL second;

enum class Outcome {
  kAnswered,  // a command id, then its result through the result callback
  kRefused,   // the driver's failure at once
  kProxy,     // the proxy's own answer
};

struct Case {
  WORD ordinal;
  std::function<HRESULT(HMODULE, HRIL)> call;
  Outcome outcome;
  HRESULT refusal = S_OK;  // kRefused: the driver's answer; kProxy: the proxy's
};

// The proxy's function of the ordinal, through the module, with the type of `fn`.
template <auto fn>
auto Bound(HMODULE ril, WORD ordinal) {
  return reinterpret_cast<decltype(fn)>(GetProcAddressW(ril, MAKEINTRESOURCEW(ordinal)));
}

#define CALL(n, fn, ...) \
  n, [](HMODULE ril, HRIL h) { return Bound<&fn>(ril, n)(h __VA_OPT__(, ) __VA_ARGS__); }

std::vector<Case> Cases() {
  static RILCALLFORWARDINGSETTINGS forwarding = [] {
    RILCALLFORWARDINGSETTINGS s{};
    s.cbSize = sizeof(s);
    return s;
  }();
  static RILGAININFO gain = {sizeof(RILGAININFO), 0x3, 0x80, 0x80};
  static RILAUDIODEVICEINFO devices = {sizeof(RILAUDIODEVICEINFO), 0x3, 1, 1};
  static RILMSGSERVICEINFO service = [] {
    RILMSGSERVICEINFO s{};
    s.cbSize = sizeof(s);
    return s;
  }();
  static RILMSGCONFIG config = [] {
    RILMSGCONFIG c{};
    c.cbSize = sizeof(c);
    return c;
  }();
  static RILMESSAGE message = [] {
    RILMESSAGE m{};
    m.cbSize = sizeof(m);
    m.dwType = RIL_MSGTYPE_OUT_IS637SUBMIT;
    m.dwParams = 0x2 | 0x20 | 0x400 | 0x20000 | 0x1000000 | 0x8000000 | 0x20000000;
    auto& submit = m.msgIS637OutSubmit;
    submit.raDestAddress.cbSize = sizeof(RILADDRESS);
    submit.raDestAddress.dwParams = RIL_PARAM_A_ALL;
    submit.raDestAddress.dwNumPlan = RIL_NUMPLAN_TELEPHONE;
    std::memcpy(submit.raDestAddress.wszAddress, u"5551234", 14);
    submit.dwTeleservice = 2;
    submit.dwMsgID = 7;
    submit.dwMsgEncoding = 2;
    submit.cbMsgLength = 2;
    submit.rgbMsg[0] = 'H';
    submit.rgbMsg[1] = 'i';
    return m;
  }();
  static const BYTE ussd[] = {'*', 0, '1', 0, '#', 0};
  static const BYTE carrierIndex[] = {46, 0, 0, 0};  // the bare device-specific request 46
  return {
      // The session calls are the proxy's own: a second session opened and closed.
      {1,
       [](HMODULE ril, HRIL) {
         return Bound<&RIL_Initialize>(ril, 1)(1, Answers::OnResult, Answers::OnNotify, 0, 0, &second);
       },
       Outcome::kProxy, S_OK},
      {3, [](HMODULE ril, HRIL) { return Bound<&RIL_Deinitialize>(ril, 3)(second); }, Outcome::kProxy, S_OK},
      {CALL(4, RIL_EnableNotifications, RIL_NCLASS_CALLCTRL), Outcome::kProxy, S_OK},
      {CALL(5, RIL_DisableNotifications, RIL_NCLASS_CALLCTRL), Outcome::kProxy, S_OK},
      {CALL(134, RIL_GetRadioPresence, &presence), Outcome::kProxy, S_OK},
      // Not served by the driver: refused at once.
      {CALL(6, RIL_GetSerialPortHandle, &port), Outcome::kRefused, E_NOTIMPL},
      {CALL(7, RIL_GetSerialPortStatistics, &stats), Outcome::kRefused, E_NOTIMPL},
      {CALL(138, RIL_GetCurrentAddressId), Outcome::kRefused, E_NOTIMPL},
      {CALL(139, RIL_SetCurrentAddressId, 1), Outcome::kRefused, E_NOTIMPL},
      // The GSM supplementary services are not served on a CDMA module.
      {CALL(26, RIL_GetCallForwardingSettings, kUnconditional, kVoice), Outcome::kRefused,
       E_NOTIMPL},
      {CALL(27, RIL_AddCallForwarding, kUnconditional, &forwarding), Outcome::kRefused, E_NOTIMPL},
      {CALL(28, RIL_RemoveCallForwarding, kUnconditional, kVoice), Outcome::kRefused,
       E_NOTIMPL},
      {CALL(29, RIL_SetCallForwardingStatus, kUnconditional, kVoice, 0), Outcome::kRefused,
       E_NOTIMPL},
      {CALL(30, RIL_GetCallWaitingSettings, kVoice), Outcome::kRefused, E_NOTIMPL},
      {CALL(31, RIL_SetCallWaitingStatus, kVoice, 1), Outcome::kRefused, E_NOTIMPL},
      {CALL(32, RIL_SendSupServiceData, ussd, sizeof(ussd)), Outcome::kRefused, E_NOTIMPL},
      {CALL(33, RIL_CancelSupServiceDataSession), Outcome::kRefused, E_NOTIMPL},
      // The GSM message store and settings are not served on a CDMA module.
      {CALL(62, RIL_GetMsgServiceOptions), Outcome::kRefused, E_NOTIMPL},
      {CALL(63, RIL_SetMsgServiceOptions, &service), Outcome::kRefused, E_NOTIMPL},
      {CALL(64, RIL_GetMsgConfig), Outcome::kRefused, E_NOTIMPL},
      {CALL(65, RIL_SetMsgConfig, &config), Outcome::kRefused, E_NOTIMPL},
      {CALL(69, RIL_ReadMsg, 1), Outcome::kRefused, E_NOTIMPL},
      {CALL(70, RIL_DeleteMsg, 1), Outcome::kRefused, E_NOTIMPL},
      {CALL(73, RIL_SendStoredMsg, 1, 0), Outcome::kRefused, E_NOTIMPL},
      {CALL(74, RIL_SendMsgAcknowledgement, TRUE), Outcome::kRefused, E_NOTIMPL},
      // Nor are the PIN and lock requests, which a CDMA module's features leave out,
      {CALL(76, RIL_GetPhoneLockedState), Outcome::kRefused, E_NOTIMPL},
      {CALL(77, RIL_UnlockPhone, "1234", nullptr), Outcome::kRefused, E_NOTIMPL},
      {CALL(78, RIL_GetLockingStatus, RIL_LOCKFACILITY_SIM, nullptr), Outcome::kRefused, E_NOTIMPL},
      {CALL(79, RIL_SetLockingStatus, RIL_LOCKFACILITY_SIM, "1234", RIL_LOCKINGSTATUS_DISABLED), Outcome::kRefused, E_NOTIMPL},
      {CALL(80, RIL_ChangeLockingPassword, RIL_LOCKFACILITY_SIM, RIL_LOCKFACILITY_SIM, "1234", "4321"),
       Outcome::kRefused, E_NOTIMPL},
      // nor the voice-privacy requests.
      {CALL(148, RIL_GetPreferredPrivacyMode), Outcome::kRefused, E_NOTIMPL},
      {CALL(149, RIL_SetPreferredPrivacyMode, 1), Outcome::kRefused, E_NOTIMPL},
      {CALL(150, RIL_GetCurrentPrivacyStatus), Outcome::kRefused, E_NOTIMPL},
      // Requests the driver has no handler for.
      {CALL(47, RIL_GetAudioDevices), Outcome::kRefused, E_NOTIMPL},
      {CALL(102, RIL_GetCostInfo), Outcome::kRefused, E_NOTIMPL},
      // Everything else is queued and answered.
      {CALL(8, RIL_GetSubscriberNumbers), Outcome::kAnswered},
      {CALL(9, RIL_GetOperatorList), Outcome::kAnswered},
      {CALL(13, RIL_GetCurrentOperator, kLongName), Outcome::kAnswered},
      {CALL(16, RIL_GetRegistrationStatus), Outcome::kAnswered},
      {CALL(34, RIL_Dial, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE), Outcome::kAnswered},
      {CALL(35, RIL_Answer), Outcome::kAnswered},
      {CALL(37, RIL_SendDTMF, "12", 0), Outcome::kAnswered},
      {CALL(41, RIL_GetCallList), Outcome::kAnswered},
      {CALL(42, RIL_ManageCalls, RIL_CALLCMD_HOLDACTIVE_ACCEPTHELD, 0), Outcome::kAnswered},
      {CALL(36, RIL_Hangup), Outcome::kAnswered},
      {CALL(44, RIL_GetLineStatus), Outcome::kAnswered},
      {CALL(45, RIL_GetAudioGain), Outcome::kAnswered},
      {CALL(46, RIL_SetAudioGain, &gain), Outcome::kAnswered},
      {CALL(48, RIL_SetAudioDevices, &devices), Outcome::kAnswered},
      {CALL(49, RIL_GetAudioMuting), Outcome::kAnswered},
      {CALL(50, RIL_SetAudioMuting, FALSE), Outcome::kAnswered},
      {CALL(72, RIL_SendMsg, &message, 0), Outcome::kAnswered},
      {CALL(75, RIL_GetUserIdentity), Outcome::kAnswered},
      {CALL(84, RIL_GetEquipmentInfo), Outcome::kAnswered},
      {CALL(85, RIL_GetEquipmentState), Outcome::kAnswered},
      {CALL(86, RIL_SetEquipmentState, RIL_EQSTATE_FULL), Outcome::kAnswered},
      {CALL(104, RIL_GetSignalQuality), Outcome::kAnswered},
      {CALL(105, RIL_GetCellTowerInfo), Outcome::kAnswered},
      {CALL(106, RIL_DevSpecific, carrierIndex, sizeof(carrierIndex)), Outcome::kAnswered},
      {CALL(107, RIL_GetDevCaps, kDialCaps), Outcome::kAnswered},
      {CALL(112, RIL_GetSystemTime), Outcome::kAnswered},
      {CALL(140, RIL_GetPacketByteCount), Outcome::kAnswered},
      {CALL(141, RIL_ResetPacketByteCount), Outcome::kAnswered},
      {CALL(144, RIL_GetCurrentSystemType), Outcome::kAnswered},
      {CALL(145, RIL_SendFlash, nullptr), Outcome::kAnswered},
      {CALL(146, RIL_GetRoamingMode), Outcome::kAnswered},
      {CALL(147, RIL_SetRoamingMode, 1), Outcome::kAnswered},
      {CALL(151, RIL_SendAKey, "12345678901234567890123456"), Outcome::kAnswered},
      {CALL(165, RIL_DataDormant), Outcome::kAnswered},
  };
}

#undef CALL

class RilSurfaceE2ETest : public e2e::HandsetTest {};

TEST_F(RilSurfaceE2ETest, EveryBoundFunctionIsACallIntoTheDriverAnsweredAsTheDriverAnswers) {
  LoadHandset(e2e::CdmaHandset());
  StartSession();
  HMODULE ril = LoadLibraryW(u"ril.dll");
  ASSERT_NE(ril, nullptr) << GetLastError();
  Answers answers;
  HRIL hRil = nullptr;
  ASSERT_EQ(Bound<&RIL_Initialize>(ril, 1)(1, Answers::OnResult, Answers::OnNotify, RIL_NCLASS_ALL,
                                           reinterpret_cast<DWORD_PTR>(&answers), &hRil),
            S_OK);

  const std::vector<Case> cases = Cases();
  size_t total = 0;
  const host::rilproxy::OrdinalEntry* table = host::rilproxy::Ordinals(&total);
  ASSERT_EQ(cases.size(), total) << "one case per function of the table";
  std::map<WORD, HRESULT> issued;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordinal);
    ASSERT_NE(GetProcAddressW(ril, MAKEINTRESOURCEW(c.ordinal)), nullptr);
    issued[c.ordinal] = c.call(ril, hRil);
  }
  for (size_t i = 0; i < total; ++i) EXPECT_EQ(issued.count(table[i].ordinal), 1u) << table[i].name;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordinal);
    const HRESULT result = issued[c.ordinal];
    if (c.outcome == Outcome::kAnswered) {
      ASSERT_GT(result, 0) << "a command id, not 0x" << std::hex << result;
      DWORD code = 0;
      EXPECT_TRUE(answers.WaitFor(result, &code)) << "no answer to command " << result;
    } else {
      EXPECT_EQ(result, c.refusal);
    }
  }
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(Bound<&RIL_Deinitialize>(ril, 3)(hRil), S_OK);
  FreeLibrary(ril);
}

}  // namespace
