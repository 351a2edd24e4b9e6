// End to end: "modembridge.dll" loaded by name, brought up in the driver's
// order against a CDMA and a GSM module, then an incoming call and a removal
// raised by the simulated module reach the client callback as records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "host/orloapi.h"
#include "host/registry.h"
#include "host/clock.h"
#include "host/testing.h"
#include "vekbridge.h"
#include "vekprovision.h"

namespace orlo = host::orloapi;

namespace {

// Runs the bridge as a client would against the simulated module and judges it by return codes and
// by the records its callback hands over. OnRecord appends each record to g_records under g_lock;
// AwaitRecord blocks until a matching one is there but leaves it in place, while TakeRecords
// empties the list. These globals outlive a test, so a test that reads records first resets the
// simulation and empties the list. The usual order is start-up, server selection, callback
// registration, subscriptions and then simulated events, with orlo::WaitIdle before records are
// counted.
std::mutex g_lock;
std::condition_variable g_recorded;
std::vector<VekNotifyVariant> g_records;

// The record is copied, so the tests never depend on the pointer once the callback has returned.
// The lock lets the bridge call from a thread other than the one waiting in AwaitRecord.
void OnRecord(const VekNotifyVariant* pRecord) {
  std::lock_guard guard(g_lock);
  g_records.push_back(*pRecord);
  g_recorded.notify_all();
}

// Waits (a real-time guard against a hang, not a timing) for a record of the
// id that `accept` takes; `record` becomes the last such record.
bool AwaitRecord(DWORD id, VekNotifyVariant& record,
                 const std::function<bool(const VekNotifyVariant&)>& accept = [](const VekNotifyVariant&) {
                   return true;
                 }) {
  auto matches = [&](const VekNotifyVariant& r) { return r.aNotify == id && accept(r); };
  std::unique_lock lock(g_lock);
  // The predicate is checked before the first wait too, so a record that arrived earlier counts at
  // once. On a timeout the function returns false and leaves `record` untouched.
  const bool found = g_recorded.wait_for(lock, std::chrono::seconds(30), [&] {
    for (const VekNotifyVariant& r : g_records)
      if (matches(r)) return true;
    return false;
  });
  if (!found) return false;
  // The lock is still held after the wait, so the match just found cannot have been taken away.
  // The loop does not stop at the first match, which is how the latest one wins.
  for (const VekNotifyVariant& r : g_records)
    if (matches(r)) record = r;
  return true;
}

// Swapping under the lock empties the shared list and hands over its contents in one step, so no
// record is lost or seen twice. Tests also call it just to discard what has gathered so far.
std::vector<VekNotifyVariant> TakeRecords() {
  std::lock_guard guard(g_lock);
  std::vector<VekNotifyVariant> taken;
  taken.swap(g_records);
  return taken;
}

// The bridge's functions bound by name, as the driver binds them.
class Bridge {
 public:
  Bridge() : m_module(LoadLibraryW(u"modembridge.dll")) {}
  ~Bridge() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  // A copy would hold the same module handle and free it a second time.
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  bool Loaded() const { return m_module != nullptr; }

  // A name that does not resolve is reported as a non-fatal failure and null is returned. Pointers
  // obtained here are usable only while the Bridge object lives, since its destructor releases the
  // library.
  template <typename Fn>
  Fn Get(const char16_t* name) {
    FARPROC proc = GetProcAddressW(m_module, name);
    EXPECT_NE(proc, nullptr) << std::string(name, name + std::char_traits<char16_t>::length(name));
    return reinterpret_cast<Fn>(proc);
  }

 private:
  HMODULE m_module;
};
// Takes both the type and the exported name from one token: BIND(bridge, VekNotify) becomes
// bridge.Get<decltype(&VekNotify)>(u"VekNotify"). The function is named only inside decltype, so
// it is not evaluated and the call goes through the loaded library.
#define BIND(bridge, name) (bridge).Get<decltype(&name)>(u"" #name)

// Returns void because the ASSERT macros need it; a failure here returns from this helper only,
// not from the test that called it.
void SetDeviceId(const std::u16string& text) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc", 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: the 25 characters of the PID_9001 id give 26
  // * 2 = 52 bytes.
  ASSERT_EQ(RegSetValueExW(hKey, u"DeviceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

// Runs each test once per technology. The Bridge is a local of the test body, so the library has
// been released by the time TearDown lets the module go idle and resets it.
class BridgeEndToEnd : public ::testing::TestWithParam<orlo::Technology> {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    TakeRecords();
  }
  void TearDown() override {
    orlo::WaitIdle();
    orlo::Reset();
  }
};

TEST_P(BridgeEndToEnd, BringUpThenIncomingCallAndRemoval) {
  const orlo::Technology technology = GetParam();
  orlo::SetTechnology(technology);
  // Written before the enumeration, which is expected to list MODULE_A for PID_9001 and MODULE_C
  // for PID_68C0.
  SetDeviceId(technology == orlo::Technology::Cdma ? u"USB\\VID_3D21&PID_9001\\5&1" : u"USB\\VID_3D21&PID_68C0\\5&1");

  Bridge bridge;
  ASSERT_TRUE(bridge.Loaded());
  auto startup = BIND(bridge, VekApiStartup);
  auto shutdown = BIND(bridge, VekApiShutdown);
  auto enumerate = BIND(bridge, VekGetAvailAirServers);
  auto select = BIND(bridge, VekSelectAirServer);
  auto info = BIND(bridge, VekGetAirServerInfo);
  auto registerCallback = BIND(bridge, VekRegisterCallback);
  auto notify = BIND(bridge, VekNotify);
  // Get reports a missing name without stopping the test, so this check keeps a null pointer from
  // being called below.
  ASSERT_TRUE(startup && shutdown && enumerate && select && info && registerCallback && notify);

  ASSERT_EQ(startup(), VEK_RCODE_OK);
  VEK_STRUCT_AirServerList list = {};
  list.dwSize = 1008;
  ASSERT_EQ(enumerate(&list), VEK_RCODE_OK);
  // Later steps index entry 0, so a wrong count has to end the test here.
  ASSERT_EQ(list.dwCount, 1u);
  const DWORD expectedId = technology == orlo::Technology::Cdma ? VEK_PID_MODULE_A : VEK_PID_MODULE_C;
  EXPECT_EQ(list.aServers[0].dwDeviceId, expectedId);
  ASSERT_EQ(select(&list.aServers[0]), VEK_RCODE_OK);
  VEK_STRUCT_AirServerInfo serverInfo = {};
  ASSERT_EQ(info(list.aServers[0], &serverInfo), VEK_RCODE_OK);
  EXPECT_EQ(serverInfo.dwWirelessTech, technology == orlo::Technology::Cdma ? 1u : 2u);
  EXPECT_EQ(std::u16string(serverInfo.wszName), u"QX4100");
  ASSERT_EQ(registerCallback(&OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  // The module's emergency list, reported before the client has subscribed
  // anything (its session reports ready first), still reaches it.
  emergencyNumberEntry emergency = {};
  // The number is counted rather than terminated: three bytes and numLen 3. The record, in
  // contrast, must carry it as terminated text, which the string comparison below relies on.
  emergency.numLen = 3;
  std::memcpy(emergency.number, "911", 3);
  orlo::RaiseEmergencyList({emergency});
  VekNotifyVariant emergencyRecord = {};
  ASSERT_TRUE(AwaitRecord(VEK_NOTIFY_EmergencyList, emergencyRecord));
  EXPECT_EQ(emergencyRecord._EmergencyList.dwCount, 1u);
  EXPECT_STREQ(emergencyRecord._EmergencyList.aszNumber[0], "911");
  ASSERT_EQ(notify(VEK_NOTIFY_CallNotificationStatus, 8000), VEK_RCODE_OK);
  ASSERT_EQ(notify(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
  // AwaitRecord left the emergency record in the list, and without this drain the check for
  // exactly one record after the call would fail. Waiting for idle first also catches anything
  // still on its way from the subscriptions.
  orlo::WaitIdle();
  TakeRecords();

  const BYTE callId = orlo::IncomingCall("8585550142");
  ASSERT_NE(callId, 0);
  // Delivery has to finish before the list is taken; otherwise the call's record could be missed
  // here and turn up among the removal's.
  orlo::WaitIdle();
  std::vector<VekNotifyVariant> records = TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].aNotify, static_cast<DWORD>(VEK_NOTIFY_CallIncoming));
  EXPECT_EQ(records[0].dwSize, 48u);
  EXPECT_EQ(records[0]._CallIncoming.dwCallType, 0u);
  EXPECT_EQ(records[0]._CallIncoming.dwCallId, callId);
  EXPECT_STREQ(records[0]._CallIncoming.szNumber, "8585550142");

  orlo::Remove();
  orlo::WaitIdle();
  records = TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].aNotify, static_cast<DWORD>(VEK_NOTIFY_AirServerChange));
  EXPECT_EQ(records[0].dwSize, 32u);
  EXPECT_EQ(records[0]._AirServerChange.bInsert, 0);

  // Shutdown must still succeed although the module has already been removed.
  EXPECT_EQ(shutdown(), VEK_RCODE_OK);
}

// VekApiShutdown is deliberately absent: the end of the inner scope releases the library while
// callbacks are registered, and that alone must withdraw them.
TEST_P(BridgeEndToEnd, UnloadWithdrawsTheBridgeCallbacks) {
  orlo::SetTechnology(GetParam());
  {
    Bridge bridge;
    ASSERT_TRUE(bridge.Loaded());
    ASSERT_EQ(BIND(bridge, VekApiStartup)(), VEK_RCODE_OK);
    VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_D};
    ASSERT_EQ(BIND(bridge, VekSelectAirServer)(&server), VEK_RCODE_OK);
    ASSERT_EQ(BIND(bridge, VekRegisterCallback)(&OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
    ASSERT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_CallNotificationStatus, 8000), VEK_RCODE_OK);
    ASSERT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
    // Shows that registration really took place, so the checks after the unload cannot pass merely
    // because nothing was ever registered.
    EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::CallInfo));
    EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::DeviceRemoval));
  }
  // Walks every callback kind from 0 up to Count, and the trace names the index of one that is
  // still registered.
  for (unsigned i = 0; i < static_cast<unsigned>(orlo::Callback::Count); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(orlo::IsRegistered(static_cast<orlo::Callback>(i)));
  }
  // Events after the unload reach nothing.
  orlo::IncomingCall("5550100");
  orlo::SetSignal(-70);
  orlo::WaitIdle();
  // Nothing has been drained since SetUp, so this also requires that no record arrived while the
  // bridge was loaded.
  EXPECT_TRUE(TakeRecords().empty());
}

// The last argument turns the parameter into the test name's suffix, giving for example
// Modules/BridgeEndToEnd.UnloadWithdrawsTheBridgeCallbacks/Gsm.
INSTANTIATE_TEST_SUITE_P(Modules, BridgeEndToEnd, ::testing::Values(orlo::Technology::Cdma, orlo::Technology::Gsm),
                         [](const auto& info) { return info.param == orlo::Technology::Cdma ? "Cdma" : "Gsm"; });

// A freshly loaded bridge answers every function with its not-started code.
TEST(BridgeNotStarted, EveryFunctionAnswersItsNotStartedCode) {
  host::registry::Reset();
  orlo::Reset();
  Bridge bridge;
  ASSERT_TRUE(bridge.Loaded());
  VEK_STRUCT_AirServerList list = {};
  list.dwSize = 1008;
  VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_A};
  VEK_STRUCT_AirServerInfo serverInfo = {};
  WCHAR text[32] = {};
  VEK_STRUCT_PriInfo pri = {};
  VEK_STRUCT_RadioPower power = {};
  DWORD mask = 0;
  // The expected codes are written as numbers because the same unstarted state is answered
  // differently from function to function: 17 here, 5 for the enumeration and 10 for the
  // selection. Clients may tell them apart, so they must not be unified.
  EXPECT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_Rssi, 8000), 17);
  EXPECT_EQ(BIND(bridge, VekStopNotify)(VEK_NOTIFY_Rssi, 8000), 17);
  EXPECT_EQ(BIND(bridge, VekGetAvailAirServers)(&list), 5);
  EXPECT_EQ(BIND(bridge, VekSelectAirServer)(&server), 10);
  EXPECT_EQ(BIND(bridge, VekGetAirServerInfo)(server, &serverInfo), 10);
  EXPECT_EQ(BIND(bridge, VekHandleSuspend)(2), 10);
  EXPECT_EQ(BIND(bridge, VekHandleResume)(0), 10);
  EXPECT_EQ(BIND(bridge, VekGetHardwareVersion)(text, 32), 17);
  EXPECT_EQ(BIND(bridge, VekGetFirmwareVersion)(text, 32), 17);
  EXPECT_EQ(BIND(bridge, VekGetBootVersion)(text, 32), 17);
  EXPECT_EQ(BIND(bridge, VekGetPriVersion)(text, 32), 17);
  EXPECT_EQ(BIND(bridge, VekGetPriInfo)(&pri), 17);
  EXPECT_EQ(BIND(bridge, VekGetRadioPower)(&power), 10);
  EXPECT_EQ(BIND(bridge, VekSetRadioPower)(&power), 10);
  EXPECT_EQ(BIND(bridge, VekModemReset)(), 10);
  EXPECT_EQ(BIND(bridge, VekGetServingNetworkOrlo)(&mask), 10);
  EXPECT_EQ(BIND(bridge, VekStopDataSession)(1), 10);
  // The network preference has no start-up check: it calls through to an
  // unbound function, which fails.
  EXPECT_EQ(BIND(bridge, VekSetNetworkPreferenceOrlo)(3), 5);
  EXPECT_EQ(BIND(bridge, VekRegisterCallback)(nullptr, 0, 0), 4);
  // Has to stand before the start-up below: it shows that none of the calls so far, including the
  // one without a start-up check, reached the module.
  EXPECT_TRUE(orlo::Calls().empty());
  // Start-up then binds the outside library.
  EXPECT_EQ(BIND(bridge, VekApiStartup)(), 0);
}

}  // namespace

// A message arrives, is counted, read and deleted; one goes out and its
// outcome comes back as notification 501, through the bridge loaded by name.
TEST(BridgeEndToEndSms, GsmMessageInAndOut) {
  host::registry::Reset();
  orlo::Reset();
  TakeRecords();
  orlo::SetTechnology(orlo::Technology::Gsm);
  Bridge bridge;
  ASSERT_TRUE(bridge.Loaded());
  ASSERT_EQ(BIND(bridge, VekApiStartup)(), VEK_RCODE_OK);
  VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_C};
  ASSERT_EQ(BIND(bridge, VekSelectAirServer)(&server), VEK_RCODE_OK);
  ASSERT_EQ(BIND(bridge, VekRegisterCallback)(&OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  ASSERT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_SmsStatus, 8000), VEK_RCODE_OK);
  ASSERT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_SmsSendStatus, 8000), VEK_RCODE_OK);

  // From +12345678901: "hello" in five septets.
  const std::vector<BYTE> pdu = {0x07, 0x91, 0x21, 0x43, 0x65, 0x87, 0x09, 0xF1, 0x04, 0x0B, 0x91, 0x21, 0x43,
                                 0x65, 0x87, 0x09, 0xF1, 0x00, 0x00, 0x41, 0x21, 0x31, 0x01, 0x02, 0x03, 0x80,
                                 0x05, 0xE8, 0x32, 0x9B, 0xFD, 0x06};
  orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, pdu);
  VekNotifyVariant record;
  ASSERT_TRUE(AwaitRecord(VEK_NOTIFY_SmsStatus, record));
  EXPECT_EQ(record.dwSize, 28u);
  VEK_STRUCT_SmsStatus status = {};
  ASSERT_EQ(BIND(bridge, VekGetSMSMessageStatus)(&status, 8000), VEK_RCODE_OK);
  EXPECT_EQ(status.dwUnread, 1u);
  VEK_STRUCT_GsmSmsIn in = {};
  in.dwSize = sizeof(in);
  ASSERT_EQ(BIND(bridge, VekRetrieveSMSMessageOrlo)(&in, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.dwSenderDigits, 11u);
  EXPECT_EQ(in.dwUserDataLength, 5u);
  // The user data is the tail of the PDU and is handed over still packed: five septets are 35
  // bits, which fill five bytes. That is why the same 5 serves as septet count and as byte count,
  // here and when the text is sent back out below.
  EXPECT_EQ(std::vector<BYTE>(in.abUserData, in.abUserData + 5), std::vector<BYTE>(pdu.end() - 5, pdu.end()));
  EXPECT_EQ(in.bMoreMessage, 0);
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty());

  // From here on, host time moves only when the test advances it. Being declared after the bridge,
  // the clock is destroyed before the library is released.
  host::testing::ManualClock clock;
  VEK_STRUCT_GsmSmsOut out = {};
  out.dwSize = sizeof(out);
  out.dwDestDigits = 5;
  out.dwDestType = 1;
  out.dwDestPlan = 1;
  // Two digits per byte, low half first: 0x21, 0x43, 0xF5 reads 1 2 3 4 5, with F filling the
  // unused half. dwDestDigits therefore says 5, not 6.
  out.abDest[0] = 0x21;
  out.abDest[1] = 0x43;
  out.abDest[2] = 0xF5;
  out.eDataCodingClass = VEK_GSM_CLASS_NONE;
  out.dwUserDataLength = 5;
  std::memcpy(out.abUserData, pdu.data() + pdu.size() - 5, 5);
  // Must be set before the send, which meets this result straight away.
  orlo::SetSmsSendResult(orlo::kStatusGeneralFailure, 42);
  ASSERT_EQ(BIND(bridge, VekStoreSMSMessageOrlo)(&out, 8000), VEK_RCODE_OK);
  EXPECT_EQ(BIND(bridge, VekSendSMS)(8000), VEK_RCODE_FAILED);
  // The outcome record follows a wait of 100 on the host clock, which stands still under
  // ManualClock. Without this step AwaitRecord would sit out its full real-time limit and fail.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(100));
  ASSERT_TRUE(AwaitRecord(VEK_NOTIFY_SmsSendStatus, record));
  EXPECT_EQ(record.dwSize, 44u);
  DWORD result = 0;
  // The result is read from byte 8 of the raw member area; memcpy avoids any assumption about
  // alignment.
  std::memcpy(&result, record.abMember + 8, 4);
  EXPECT_EQ(result, 1u);  // not sent
  // The module did receive the message once, even though it reported failure.
  ASSERT_EQ(orlo::SentMessages().size(), 1u);
  EXPECT_EQ(orlo::SentMessages()[0].format, 6u);
  EXPECT_EQ(BIND(bridge, VekApiShutdown)(), VEK_RCODE_OK);
}

// Two stored items of different formats are read through the same function: the first yields a
// text, the second ends up as a voice message record. The sending half mirrors the GSM test, but
// with a send that succeeds.
TEST(BridgeEndToEndSms, CdmaMessageInAndOut) {
  host::registry::Reset();
  orlo::Reset();
  TakeRecords();
  orlo::SetTechnology(orlo::Technology::Cdma);
  Bridge bridge;
  ASSERT_TRUE(bridge.Loaded());
  ASSERT_EQ(BIND(bridge, VekApiStartup)(), VEK_RCODE_OK);
  VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_A};
  ASSERT_EQ(BIND(bridge, VekSelectAirServer)(&server), VEK_RCODE_OK);
  ASSERT_EQ(BIND(bridge, VekRegisterCallback)(&OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  ASSERT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_SmsSendStatus, 8000), VEK_RCODE_OK);

  // From 1, message id 0x0042, 7-bit "Hi", and a message-waiting count of 2.
  orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatCdma,
                   {0x00, 0x00, 0x02, 0x10, 0x02, 0x02, 0x02, 0x00, 0x44, 0x08, 0x0B, 0x00, 0x03, 0x10,
                    0x04, 0x20, 0x01, 0x04, 0x10, 0x14, 0x8D, 0x20},
                   false);
  orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatWaiting, {2}, false);
  VEK_STRUCT_CdmaSmsStatus status = {};
  ASSERT_EQ(BIND(bridge, VekGetCdmaSMSMessageStatus)(&status, 8000), VEK_RCODE_OK);
  // The text and the waiting count are both counted as unread, which is why one is left after the
  // first read.
  EXPECT_EQ(status.dwUnread, 2u);
  VEK_STRUCT_CdmaSmsIn in = {};
  in.dwSize = sizeof(in);
  ASSERT_EQ(BIND(bridge, VekRetrieveCdmaSMSMessage)(&in, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.nSMSId, 0x0042);
  EXPECT_EQ(in.dwMsgsLeft, 1u);
  ASSERT_NE(in.pSMSBody, nullptr);
  // The body is built from its size, so no terminator is assumed.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in.pSMSBody), in.sizeSMSBody), "Hi");
  // The body belongs to the caller and is released with free. The structure is then cleared so
  // that the second read does not start with the old pointer.
  std::free(in.pSMSBody);
  in = {};
  in.dwSize = sizeof(in);
  ASSERT_EQ(BIND(bridge, VekRetrieveCdmaSMSMessage)(&in, 8000), VEK_RCODE_OK);
  // There is no wait here: the record must already have been delivered when the second read
  // returns. It arrives although the only subscription made is for the send status.
  std::vector<VekNotifyVariant> records = TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].aNotify, static_cast<DWORD>(VEK_NOTIFY_VoiceMessage));
  EXPECT_EQ(records[0]._VoiceMessage.nCount, 2);

  host::testing::ManualClock clock;
  // Two bytes without a terminator; sizeSMSBody carries the length. The message only points at
  // this array, so it has to stay in scope across the store and the send.
  BYTE body[] = {'o', 'k'};
  VEK_STRUCT_CdmaSmsOut out = {};
  out.dwSize = sizeof(out);
  out.nSMSId = 77;
  out.params.eMsgType = VEK_CDMA_MSGTYPE_SUBMIT;
  out.params.eEncoding = VEK_CDMA_ENCODING_ASCII7;
  out.params.bAddressLength = 3;
  // Copies three 16-bit characters, 6 bytes, without the terminator; bAddressLength gives the 3
  // and the rest of the structure is already zero.
  std::memcpy(out.params.wszAddress, u"611", 6);
  out.pSMSBody = body;
  out.sizeSMSBody = sizeof(body);
  ASSERT_EQ(BIND(bridge, VekStoreCdmaSMSMessage)(&out, 8000), VEK_RCODE_OK);
  ASSERT_EQ(BIND(bridge, VekSendCdmaSMS)(8000), VEK_RCODE_OK);
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(100));
  VekNotifyVariant record;
  ASSERT_TRUE(AwaitRecord(VEK_NOTIFY_SmsSendStatus, record));
  EXPECT_EQ(record.dwSize, 16u);
  DWORD words[2] = {};
  // Two consecutive DWORDs starting at byte 4 of the member area. The first must return the 77
  // given in nSMSId, which lets a client match an outcome to its message.
  std::memcpy(words, record.abMember + 4, 8);
  EXPECT_EQ(words[0], 77u);  // message id
  EXPECT_EQ(words[1], 0u);   // error class: sent
  EXPECT_EQ(BIND(bridge, VekApiShutdown)(), VEK_RCODE_OK);
}

// A network-initiated OMA-DM alert raised by the module reaches the client's
// callback, is read and answered through the bridge loaded by name, and the
// module runs the session it was answered for, which the client follows to its end.
TEST(BridgeEndToEndOmadm, NetworkInitiatedAlertIsReadAndAnswered) {
  host::registry::Reset();
  orlo::Reset();
  TakeRecords();
  orlo::SetTechnology(orlo::Technology::Cdma);
  Bridge bridge;
  ASSERT_TRUE(bridge.Loaded());
  ASSERT_EQ(BIND(bridge, VekApiStartup)(), VEK_RCODE_OK);
  VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_A};
  ASSERT_EQ(BIND(bridge, VekSelectAirServer)(&server), VEK_RCODE_OK);
  ASSERT_EQ(BIND(bridge, VekRegisterCallback)(&OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  ASSERT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_OMADM_NI_Alert, 8000), VEK_RCODE_OK);
  ASSERT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_OMADM_State, 8000), VEK_RCODE_OK);
  host::testing::ManualClock clock;

  // Raised only after the callback and both subscriptions are in place.
  orlo::NetworkInitiatedAlert(orlo::kOmadmNetworkPrl, 41);
  VekNotifyVariant record;
  ASSERT_TRUE(AwaitRecord(VEK_NOTIFY_OMADM_NI_Alert, record));
  EXPECT_EQ(record.dwSize, 20u);
  EXPECT_EQ(record._OMADMNIAlert.nAlertState, 2u);
  EXPECT_EQ(record._OMADMNIAlert.nType, 2u);  // a PRL update

  VEK_STRUCT_OmadmNIAlert alert = {};
  ASSERT_EQ(BIND(bridge, VekGetOMADMNIAlert)(&alert, 8000), VEK_RCODE_OK);
  EXPECT_EQ(alert.nType, 2u);
  VEK_STRUCT_OmadmNIAlertResponse response = {};
  ASSERT_EQ(BIND(bridge, VekSetOMADMNIAlertResponse)(1, &response, 8000), VEK_RCODE_OK);
  EXPECT_EQ(response.dwSize, 12u);
  EXPECT_EQ(response.nResponseState, 0u);  // accepted

  // The module took the answer for its alert and started the alert's session.
  const orlo::OmadmStatus omadm = orlo::Omadm();
  ASSERT_EQ(omadm.answers.size(), 1u);
  EXPECT_EQ(omadm.answers[0].selection, 1u);
  EXPECT_EQ(omadm.answers[0].sessionId, 41);
  EXPECT_FALSE(omadm.pendingAlert.has_value());
  EXPECT_EQ(omadm.startedTypes, std::vector<ULONG>{orlo::kOmadmNetworkPrl});
  // Answered once: a second answer sends nothing.
  ASSERT_EQ(BIND(bridge, VekSetOMADMNIAlertResponse)(1, &response, 8000), VEK_RCODE_OK);
  EXPECT_EQ(response.nResponseState, 2u);
  EXPECT_EQ(orlo::Omadm().answers.size(), 1u);

  // The session connects, authenticates, downloads the PRL and completes, a
  // second apart on the module's clock.
  ASSERT_TRUE(AwaitRecord(VEK_NOTIFY_OMADM_State, record,
                          [](const VekNotifyVariant& r) { return r._OMADMState.nState == 1; }));
  // Four stages at 1000 each. Time moves one stage at a time, and the module settles in between,
  // so that each stage is handled before the next one falls due.
  for (int step = 0; step < 4; ++step) {
    host::clock::Advance(1000);
    orlo::WaitIdle();
  }
  // Earlier state records are still in the list, so the id alone would match at once; the idle
  // flag picks out the one that closes the session.
  ASSERT_TRUE(AwaitRecord(VEK_NOTIFY_OMADM_State, record,
                          [](const VekNotifyVariant& r) { return r._OMADMState.nModuleIdle == 1; }));
  EXPECT_EQ(record.dwSize, 32u);
  EXPECT_EQ(record._OMADMState.nState, 0u);
  EXPECT_EQ(record._OMADMState.nType, 2u);
  EXPECT_EQ(record._OMADMState.nTypeGroup, 3u);  // network-initiated
  EXPECT_EQ(BIND(bridge, VekApiShutdown)(), VEK_RCODE_OK);
}
