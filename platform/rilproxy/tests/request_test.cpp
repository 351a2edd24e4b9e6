// Every request function: the IOCTL it issues, the bytes its input carries,
// the command id it returns, and the answer that comes back for it.
#include <cstring>
#include <functional>
#include <string>

#include "host/kobject.h"
#include "rilproxy_test_util.h"

namespace rilproxy_test {
namespace {

using RequestTest = RilProxyTest;

// One row of the request table. The call takes the session as its argument, so the table can be
// built without one. A function with an optional argument has a row for each form, such as
// SendFlash with and without an address.
struct Case {
  const char* name;
  std::function<HRESULT(HRIL)> call;
  // Not the export's ordinal. The test turns it into the control code: 33 becomes 0x03000084.
  DWORD function;               // the RIL function number the request goes to
  // Empty for a request without arguments. The fake echoes these bytes, so they are also the data
  // expected in the answer.
  std::vector<BYTE> input;      // the request's input, byte for byte
};

// Fills a record with bytes that rise by 7 and wrap at 256: from 1 they run 1, 8, 15 and so on,
// with 253 at index 36 and 4 at index 37. Since 7 is odd, no value repeats within 256 bytes, so a
// shifted, shortened or reordered copy shows up. T must be a plain record that may be written as
// raw bytes.
template <typename T>
T Patterned(BYTE first) {
  T record;
  auto* bytes = reinterpret_cast<BYTE*>(&record);
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<BYTE>(first + i * 7);
  return record;
}

// Builds the table with the expected inputs written out field by field. An optional argument that
// is absent keeps its place in the input: UnlockPhone sends 256 bytes of PIN, a DWORD saying
// whether a new PIN follows, and 256 more bytes, zero when there is none, 516 in both forms. A
// change in a request's layout has to be made here too.
std::vector<Case> Cases() {
  // The records are static because the lambdas capture nothing and run after this function has
  // returned. Each starts its pattern at a different byte, so one record sent in place of another
  // is noticed. SendFlash sends this one as 528 bytes, or no input at all for a null address.
  static const RILADDRESS address = Patterned<RILADDRESS>(1);
  // The first field is the record's size, four DWORDs or 16 bytes, and travels with the rest.
  static const RILGAININFO gain = {16, 3, 5, 6};
  static const RILAUDIODEVICEINFO devices = {16, 3, 2, 1};
  // Follows the reason code in AddCallForwarding: 4 + 1072 bytes.
  static const RILCALLFORWARDINGSETTINGS forwarding = Patterned<RILCALLFORWARDINGSETTINGS>(2);
  // Follows a DWORD in two requests, 4 + 80 bytes. Automatic registration passes null instead and
  // sends 80 zero bytes, so the input stays 84 bytes long.
  static const RILOPERATORNAMES names = Patterned<RILOPERATORNAMES>(3);
  static const RILMSGSERVICEINFO service = Patterned<RILMSGSERVICEINFO>(4);
  static const RILMSGCONFIG config = Patterned<RILMSGCONFIG>(5);
  // WriteMsg and SendMsg put one more DWORD after the 2756 bytes of the message, so the input is
  // 2760 bytes.
  static const RILMESSAGE message = Patterned<RILMESSAGE>(6);
  // Five DWORDs, the first being the size, 20.
  static const RILPHONEBOOKINFO phonebook = {20, 1, 3, 10, 250};
  static const RILPHONEBOOKENTRY entry = Patterned<RILPHONEBOOKENTRY>(7);
  // Six DWORDs, 24 bytes with the size first. SendRestrictedSimCmd puts the command before them
  // and the data after them; with null parameters 24 zero bytes take their place.
  static const RILSIMCMDPARAMETERS simParams = {24, 1, 0x6F3A, 1, 2, 3};
  // The text *100# in UTF-16, low byte first, with its terminator: 12 bytes, passed on as they
  // are.
  static const BYTE ussd[] = {'*', 0, '1', 0, '0', 0, '0', 0, '#', 0, 0, 0};
  // The long form of a device-specific command: its size, 12, then the command, 42, then one
  // argument.
  static const BYTE devSpecific[] = {12, 0, 0, 0, 42, 0, 0, 0, 1, 0, 0, 0};
  // The short form: four bytes holding only the command. Both forms go out unchanged under
  // function 105.
  static const BYTE bareDevSpecific[] = {51, 0, 0, 0};
  // Sent as these five bytes, without a length in front.
  static const BYTE simCommand[] = {0xA0, 0xB0, 0x00, 0x00, 0x0A};
  // Three bytes, so that padding would be noticed: the restricted command's input is 4 + 24 + 3 =
  // 31 bytes.
  static const BYTE simData[] = {9, 8, 7};
  const std::vector<BYTE> none;

  return {
      // Calls and audio.
      {"Dial", [](HRIL h) { return RIL_Dial(h, "+15551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_PRESENTID); }, 33,
       Bytes().Text("+15551234", 256).Dword(1).Dword(2).Get()},
      {"Answer", [](HRIL h) { return RIL_Answer(h); }, 34, none},
      {"Hangup", [](HRIL h) { return RIL_Hangup(h); }, 35, none},
      {"SendDTMF", [](HRIL h) { return RIL_SendDTMF(h, "123#", 300); }, 36, Bytes().Text("123#", 256).Dword(300).Get()},
      {"GetCallList", [](HRIL h) { return RIL_GetCallList(h); }, 40, none},
      {"ManageCalls", [](HRIL h) { return RIL_ManageCalls(h, RIL_CALLCMD_RELEASECALL, 7); }, 41,
       Bytes().Dword(3).Dword(7).Get()},
      {"GetLineStatus", [](HRIL h) { return RIL_GetLineStatus(h); }, 43, none},
      {"SendFlash plain", [](HRIL h) { return RIL_SendFlash(h, nullptr); }, 147, none},
      {"SendFlash address", [](HRIL h) { return RIL_SendFlash(h, &address); }, 147,
       Bytes().Raw(&address, 528).Get()},
      {"SendAKey", [](HRIL h) { return RIL_SendAKey(h, "12345678901234567890123456"); }, 153,
       Bytes().Raw("12345678901234567890123456", 27).Get()},
      {"DataDormant", [](HRIL h) { return RIL_DataDormant(h); }, 168, none},
      {"GetCurrentPrivacyStatus", [](HRIL h) { return RIL_GetCurrentPrivacyStatus(h); }, 152, none},
      {"GetAudioGain", [](HRIL h) { return RIL_GetAudioGain(h); }, 44, none},
      {"SetAudioGain", [](HRIL h) { return RIL_SetAudioGain(h, &gain); }, 45,
       Bytes().Dword(16).Dword(3).Dword(5).Dword(6).Get()},
      {"GetAudioDevices", [](HRIL h) { return RIL_GetAudioDevices(h); }, 46, none},
      {"SetAudioDevices", [](HRIL h) { return RIL_SetAudioDevices(h, &devices); }, 47,
       Bytes().Dword(16).Dword(3).Dword(2).Dword(1).Get()},
      {"GetAudioMuting", [](HRIL h) { return RIL_GetAudioMuting(h); }, 48, none},
      {"SetAudioMuting", [](HRIL h) { return RIL_SetAudioMuting(h, TRUE); }, 49, Bytes().Dword(1).Get()},
      // Supplementary services.
      {"GetCallerIdSettings", [](HRIL h) { return RIL_GetCallerIdSettings(h); }, 17, none},
      {"SetCallerIdStatus", [](HRIL h) { return RIL_SetCallerIdStatus(h, 2); }, 18, Bytes().Dword(2).Get()},
      {"GetHideIdSettings", [](HRIL h) { return RIL_GetHideIdSettings(h); }, 19, none},
      {"SetHideIdStatus", [](HRIL h) { return RIL_SetHideIdStatus(h, 1); }, 20, Bytes().Dword(1).Get()},
      {"GetDialedIdSettings", [](HRIL h) { return RIL_GetDialedIdSettings(h); }, 21, none},
      {"SetDialedIdStatus", [](HRIL h) { return RIL_SetDialedIdStatus(h, 2); }, 22, Bytes().Dword(2).Get()},
      {"GetHideConnectedIdSettings", [](HRIL h) { return RIL_GetHideConnectedIdSettings(h); }, 107, none},
      {"SetHideConnectedIdStatus", [](HRIL h) { return RIL_SetHideConnectedIdStatus(h, 1); }, 108,
       Bytes().Dword(1).Get()},
      {"GetCallForwardingSettings", [](HRIL h) { return RIL_GetCallForwardingSettings(h, 1, 5); }, 25,
       Bytes().Dword(1).Dword(5).Get()},
      {"AddCallForwarding", [](HRIL h) { return RIL_AddCallForwarding(h, 2, &forwarding); }, 26,
       Bytes().Dword(2).Raw(&forwarding, 1072).Get()},
      {"RemoveCallForwarding", [](HRIL h) { return RIL_RemoveCallForwarding(h, 3, 1); }, 27,
       Bytes().Dword(3).Dword(1).Get()},
      {"SetCallForwardingStatus", [](HRIL h) { return RIL_SetCallForwardingStatus(h, 1, 2, 3); }, 28,
       Bytes().Dword(1).Dword(2).Dword(3).Get()},
      {"GetCallWaitingSettings", [](HRIL h) { return RIL_GetCallWaitingSettings(h, 1); }, 29, Bytes().Dword(1).Get()},
      {"SetCallWaitingStatus", [](HRIL h) { return RIL_SetCallWaitingStatus(h, 1, 2); }, 30,
       Bytes().Dword(1).Dword(2).Get()},
      {"SendSupServiceData", [](HRIL h) { return RIL_SendSupServiceData(h, ussd, sizeof(ussd)); }, 31,
       Bytes().Raw(ussd, sizeof(ussd)).Get()},
      {"CancelSupServiceDataSession", [](HRIL h) { return RIL_CancelSupServiceDataSession(h); }, 32, none},
      // Network.
      {"GetSubscriberNumbers", [](HRIL h) { return RIL_GetSubscriberNumbers(h); }, 7, none},
      {"GetOperatorList", [](HRIL h) { return RIL_GetOperatorList(h); }, 8, none},
      {"GetAllOperatorsList", [](HRIL h) { return RIL_GetAllOperatorsList(h); }, 154, none},
      {"GetPreferredOperatorList", [](HRIL h) { return RIL_GetPreferredOperatorList(h, 2); }, 9,
       Bytes().Dword(2).Get()},
      {"AddPreferredOperator", [](HRIL h) { return RIL_AddPreferredOperator(h, 4, &names); }, 10,
       Bytes().Dword(4).Raw(&names, 80).Get()},
      {"RemovePreferredOperator", [](HRIL h) { return RIL_RemovePreferredOperator(h, 4); }, 11,
       Bytes().Dword(4).Get()},
      {"GetCurrentOperator", [](HRIL h) { return RIL_GetCurrentOperator(h, 1); }, 12, Bytes().Dword(1).Get()},
      {"RegisterOnNetwork manual", [](HRIL h) { return RIL_RegisterOnNetwork(h, 2, &names); }, 13,
       Bytes().Dword(2).Raw(&names, 80).Get()},
      {"RegisterOnNetwork automatic", [](HRIL h) { return RIL_RegisterOnNetwork(h, 1, nullptr); }, 13,
       Bytes().Dword(1).Zeros(80).Get()},
      {"UnregisterFromNetwork", [](HRIL h) { return RIL_UnregisterFromNetwork(h); }, 14, none},
      {"GetRegistrationStatus", [](HRIL h) { return RIL_GetRegistrationStatus(h); }, 15, none},
      {"GetSignalQuality", [](HRIL h) { return RIL_GetSignalQuality(h); }, 103, none},
      {"GetCellTowerInfo", [](HRIL h) { return RIL_GetCellTowerInfo(h); }, 104, none},
      {"GetCurrentSystemType", [](HRIL h) { return RIL_GetCurrentSystemType(h); }, 146, none},
      {"GetRoamingMode", [](HRIL h) { return RIL_GetRoamingMode(h); }, 148, none},
      {"SetRoamingMode", [](HRIL h) { return RIL_SetRoamingMode(h, 2); }, 149, Bytes().Dword(2).Get()},
      {"GetPreferredPrivacyMode", [](HRIL h) { return RIL_GetPreferredPrivacyMode(h); }, 150, none},
      {"SetPreferredPrivacyMode", [](HRIL h) { return RIL_SetPreferredPrivacyMode(h, 1); }, 151,
       Bytes().Dword(1).Get()},
      {"GetSystemTime", [](HRIL h) { return RIL_GetSystemTime(h); }, 115, none},
      {"GetCurrentAddressId", [](HRIL h) { return RIL_GetCurrentAddressId(h); }, 140, none},
      {"SetCurrentAddressId", [](HRIL h) { return RIL_SetCurrentAddressId(h, 1); }, 141, Bytes().Dword(1).Get()},
      {"GetCostInfo", [](HRIL h) { return RIL_GetCostInfo(h); }, 101, none},
      {"GetPacketByteCount", [](HRIL h) { return RIL_GetPacketByteCount(h); }, 143, none},
      {"ResetPacketByteCount", [](HRIL h) { return RIL_ResetPacketByteCount(h); }, 144, none},
      // Messages.
      {"GetMsgServiceOptions", [](HRIL h) { return RIL_GetMsgServiceOptions(h); }, 61, none},
      {"SetMsgServiceOptions", [](HRIL h) { return RIL_SetMsgServiceOptions(h, &service); }, 62,
       Bytes().Raw(&service, 52).Get()},
      {"GetMsgConfig", [](HRIL h) { return RIL_GetMsgConfig(h); }, 63, none},
      {"SetMsgConfig", [](HRIL h) { return RIL_SetMsgConfig(h, &config); }, 64, Bytes().Raw(&config, 536).Get()},
      {"ReadMsg", [](HRIL h) { return RIL_ReadMsg(h, 5); }, 68, Bytes().Dword(5).Get()},
      {"DeleteMsg", [](HRIL h) { return RIL_DeleteMsg(h, 6); }, 69, Bytes().Dword(6).Get()},
      {"WriteMsg", [](HRIL h) { return RIL_WriteMsg(h, &message, 3); }, 70,
       Bytes().Raw(&message, 2756).Dword(3).Get()},
      {"SendMsg", [](HRIL h) { return RIL_SendMsg(h, &message, 0x10); }, 71,
       Bytes().Raw(&message, 2756).Dword(0x10).Get()},
      {"SendStoredMsg", [](HRIL h) { return RIL_SendStoredMsg(h, 5, 1); }, 72, Bytes().Dword(5).Dword(1).Get()},
      {"SendMsgAcknowledgement", [](HRIL h) { return RIL_SendMsgAcknowledgement(h, TRUE); }, 73,
       Bytes().Dword(1).Get()},
      // Security.
      {"GetUserIdentity", [](HRIL h) { return RIL_GetUserIdentity(h); }, 74, none},
      {"GetPhoneLockedState", [](HRIL h) { return RIL_GetPhoneLockedState(h); }, 75, none},
      {"UnlockPhone", [](HRIL h) { return RIL_UnlockPhone(h, "1234", nullptr); }, 76,
       Bytes().Text("1234", 256).Dword(0).Zeros(256).Get()},
      {"UnlockPhone with new PIN", [](HRIL h) { return RIL_UnlockPhone(h, "12345678", "4321"); }, 76,
       Bytes().Text("12345678", 256).Dword(1).Text("4321", 256).Get()},
      {"GetLockingStatus", [](HRIL h) { return RIL_GetLockingStatus(h, 4, "1234"); }, 77,
       Bytes().Dword(4).Dword(1).Text("1234", 256).Get()},
      {"GetLockingStatus without password", [](HRIL h) { return RIL_GetLockingStatus(h, 4, nullptr); }, 77,
       Bytes().Dword(4).Dword(0).Zeros(256).Get()},
      {"SetLockingStatus", [](HRIL h) { return RIL_SetLockingStatus(h, 4, "1234", 2); }, 78,
       Bytes().Dword(4).Dword(1).Text("1234", 256).Dword(2).Get()},
      {"ChangeLockingPassword", [](HRIL h) { return RIL_ChangeLockingPassword(h, 4, 1, "1111", "2222"); }, 79,
       Bytes().Dword(4).Dword(1).Text("1111", 256).Text("2222", 256).Get()},
      {"GetCallBarringStatus", [](HRIL h) { return RIL_GetCallBarringStatus(h, 1, 1, "0000"); }, 80,
       Bytes().Dword(1).Dword(1).Dword(1).Text("0000", 256).Get()},
      {"SetCallBarringStatus", [](HRIL h) { return RIL_SetCallBarringStatus(h, 2, 1, nullptr, 2); }, 81,
       Bytes().Dword(2).Dword(1).Dword(0).Zeros(256).Dword(2).Get()},
      {"ChangeCallBarringPassword", [](HRIL h) { return RIL_ChangeCallBarringPassword(h, 7, "0000", "1111"); }, 82,
       Bytes().Dword(7).Text("0000", 256).Text("1111", 256).Get()},
      // Equipment, device-specific, phonebook and SIM.
      {"GetEquipmentInfo", [](HRIL h) { return RIL_GetEquipmentInfo(h); }, 83, none},
      {"GetEquipmentState", [](HRIL h) { return RIL_GetEquipmentState(h); }, 84, none},
      {"SetEquipmentState", [](HRIL h) { return RIL_SetEquipmentState(h, RIL_EQSTATE_FULL); }, 85,
       Bytes().Dword(2).Get()},
      {"DevSpecific record", [](HRIL h) { return RIL_DevSpecific(h, devSpecific, sizeof(devSpecific)); }, 105,
       Bytes().Raw(devSpecific, sizeof(devSpecific)).Get()},
      {"DevSpecific bare", [](HRIL h) { return RIL_DevSpecific(h, bareDevSpecific, 4); }, 105,
       Bytes().Dword(51).Get()},
      {"GetDevCaps", [](HRIL h) { return RIL_GetDevCaps(h, 3); }, 106, Bytes().Dword(3).Get()},
      {"GetPhonebookOptions", [](HRIL h) { return RIL_GetPhonebookOptions(h); }, 86, none},
      {"SetPhonebookOptions", [](HRIL h) { return RIL_SetPhonebookOptions(h, &phonebook); }, 87,
       Bytes().Dword(20).Dword(1).Dword(3).Dword(10).Dword(250).Get()},
      {"ReadPhonebookEntries", [](HRIL h) { return RIL_ReadPhonebookEntries(h, 1, 10); }, 88,
       Bytes().Dword(1).Dword(10).Get()},
      {"WritePhonebookEntry", [](HRIL h) { return RIL_WritePhonebookEntry(h, &entry); }, 89,
       Bytes().Raw(&entry, 1052).Get()},
      {"DeletePhonebookEntry", [](HRIL h) { return RIL_DeletePhonebookEntry(h, 3); }, 90, Bytes().Dword(3).Get()},
      {"SendSimCmd", [](HRIL h) { return RIL_SendSimCmd(h, simCommand, sizeof(simCommand)); }, 92,
       Bytes().Raw(simCommand, sizeof(simCommand)).Get()},
      {"SendRestrictedSimCmd",
       [](HRIL h) { return RIL_SendRestrictedSimCmd(h, 0xB0, &simParams, simData, sizeof(simData)); }, 93,
       Bytes().Dword(0xB0).Dword(24).Dword(1).Dword(0x6F3A).Dword(1).Dword(2).Dword(3).Raw(simData, 3).Get()},
      {"SendRestrictedSimCmd bare", [](HRIL h) { return RIL_SendRestrictedSimCmd(h, 0xC0, nullptr, nullptr, 0); },
       93, Bytes().Dword(0xC0).Zeros(24).Get()},
      {"GetSimRecordStatus", [](HRIL h) { return RIL_GetSimRecordStatus(h, 0x6F3A); }, 94,
       Bytes().Dword(0x6F3A).Get()},
  };
}

// Runs the table over one session, one request at a time, and follows each from the call through
// the fake's log to the result callback. The fake queues its echo while it handles the request, so
// no row has to trigger its answer.
TEST_F(RequestTest, EachRequestCarriesItsInputAndReturnsTheCommandId) {
  HRIL ril = Open(0);
  const std::vector<Case> cases = Cases();
  // Counts over the whole loop, because the deliveries pile up while the request log is cleared
  // for each row: the third row waits for three.
  size_t answers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves this row's request alone in the log. Command ids go on rising across the reset.
    m_reset();
    const HRESULT hr = c.call(ril);
    const std::vector<fakeril::Request> requests = Requests();
    // An assertion, since the next line reads the first element. It also catches a call that
    // issues a second request.
    ASSERT_EQ(requests.size(), 1u);
    const fakeril::Request& request = requests[0];
    // The function number sits above the two low bits of a control code, hence the factor of four:
    // 168 gives 0x030002A0.
    EXPECT_EQ(request.code, 0x03000000u + 4 * c.function);
    EXPECT_EQ(request.input, c.input);
    // Room for one DWORD, the command id or a failure code. The answer's data comes later, through
    // the queue.
    EXPECT_EQ(request.outSize, 4u);
    // The command id the driver wrote is what the caller gets.
    EXPECT_GT(hr, 0);
    // Compared as DWORD because the log holds the raw value written to the output buffer.
    EXPECT_EQ(static_cast<DWORD>(hr), request.answer);

    // The fake answers with the request's own bytes: the answer reaches the
    // result callback with that command id.
    ASSERT_TRUE(WaitDeliveries(++answers));
    // The newest delivery belongs to this row, since no other request is outstanding.
    const Delivery answer = Deliveries().back();
    // True for the result callback, as opposed to the notification callback.
    EXPECT_TRUE(answer.result);
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    EXPECT_EQ(answer.id, hr);
    EXPECT_EQ(answer.size, c.input.size());
    // A request without input is echoed as a bare 16-byte header, and the callback must then get a
    // null pointer rather than one to no data.
    EXPECT_EQ(answer.dataNull, c.input.empty());
    EXPECT_EQ(answer.data, c.input);
    // The callback runs on a thread other than the caller's, so code called from it must not count
    // on the caller's thread.
    EXPECT_NE(answer.thread, GetCurrentThreadId());
  }
}

// Pins the header's macros to literal values. The table test works out its codes from function
// numbers and would not notice a macro that is wrong: 0x150 is 4 * 84, 0x23C is 4 * 143.
TEST_F(RequestTest, MacrosNameTheSameCodes) {
  EXPECT_EQ(IOCTL_RIL_DIAL, 0x03000084u);
  EXPECT_EQ(IOCTL_RIL_GETEQUIPMENTSTATE, 0x03000150u);
  EXPECT_EQ(IOCTL_RIL_SETEQUIPMENTSTATE, 0x03000154u);
  EXPECT_EQ(IOCTL_RIL_GETCALLLIST, 0x030000A0u);
  EXPECT_EQ(IOCTL_RIL_GETREGISTRATIONSTATUS, 0x0300003Cu);
  EXPECT_EQ(IOCTL_RIL_GETPACKETBYTECOUNT, 0x0300023Cu);
  EXPECT_EQ(IOCTL_RIL_GETCURRENTSYSTEMTYPE, 0x03000248u);
  EXPECT_EQ(IOCTL_RIL_SETPREFERREDPRIVACYMODE, 0x0300025Cu);
  // The way back, from a control code to its function number.
  EXPECT_EQ(RIL_IOCTL_FUNCTION(IOCTL_RIL_SENDAKEY), 153u);
}

// Covers missing pointers, empty data and text too long for its field. Each call must return
// E_INVALIDARG without issuing a request, so the refusal cannot have come from the driver.
TEST_F(RequestTest, BadInputIsRefusedBeforeTheDriver) {
  HRIL ril = Open(0);
  // With the terminator it fills a 256-byte field exactly; the string below needs 257.
  const std::string longest(255, '5');
  const std::string tooLong(256, '5');
  // A valid pointer for the rows with size 0, so that it is the size alone that gets them refused.
  const BYTE data[4] = {1, 2, 3, 4};
  struct Refusal {
    const char* name;
    std::function<HRESULT()> call;
  };
  // The lambdas capture the session, the strings and the data by reference, so the table must not
  // outlive this test. Optional arguments are refused only when they are present and too long,
  // like UnlockPhone's new PIN. SendRestrictedSimCmd accepts null data with size 0, as the request
  // table shows, but not with size 3.
  const Refusal refusals[] = {
      {"Dial without number", [&] { return RIL_Dial(ril, nullptr, 1, 0); }},
      {"Dial number too long", [&] { return RIL_Dial(ril, tooLong.c_str(), 1, 0); }},
      {"SendDTMF too long", [&] { return RIL_SendDTMF(ril, tooLong.c_str(), 0); }},
      {"SendAKey without key", [&] { return RIL_SendAKey(ril, nullptr); }},
      {"SendAKey too long", [&] { return RIL_SendAKey(ril, tooLong.c_str()); }},
      {"SetAudioGain without record", [&] { return RIL_SetAudioGain(ril, nullptr); }},
      {"SetAudioDevices without record", [&] { return RIL_SetAudioDevices(ril, nullptr); }},
      {"AddCallForwarding without record", [&] { return RIL_AddCallForwarding(ril, 1, nullptr); }},
      {"SendSupServiceData without data", [&] { return RIL_SendSupServiceData(ril, nullptr, 4); }},
      {"SendSupServiceData empty", [&] { return RIL_SendSupServiceData(ril, data, 0); }},
      {"AddPreferredOperator without names", [&] { return RIL_AddPreferredOperator(ril, 1, nullptr); }},
      {"SetMsgServiceOptions without record", [&] { return RIL_SetMsgServiceOptions(ril, nullptr); }},
      {"SetMsgConfig without record", [&] { return RIL_SetMsgConfig(ril, nullptr); }},
      {"SendMsg without message", [&] { return RIL_SendMsg(ril, nullptr, 0); }},
      {"WriteMsg without message", [&] { return RIL_WriteMsg(ril, nullptr, 0); }},
      {"UnlockPhone without PIN", [&] { return RIL_UnlockPhone(ril, nullptr, "1234"); }},
      {"UnlockPhone new PIN too long", [&] { return RIL_UnlockPhone(ril, "1234", tooLong.c_str()); }},
      {"GetLockingStatus password too long", [&] { return RIL_GetLockingStatus(ril, 4, tooLong.c_str()); }},
      {"ChangeLockingPassword without old", [&] { return RIL_ChangeLockingPassword(ril, 4, 1, nullptr, "1"); }},
      {"ChangeCallBarringPassword without new", [&] { return RIL_ChangeCallBarringPassword(ril, 1, "1", nullptr); }},
      {"DevSpecific without data", [&] { return RIL_DevSpecific(ril, nullptr, 0); }},
      {"DevSpecific empty", [&] { return RIL_DevSpecific(ril, data, 0); }},
      {"SendSimCmd without data", [&] { return RIL_SendSimCmd(ril, nullptr, 2); }},
      {"SendRestrictedSimCmd data missing", [&] { return RIL_SendRestrictedSimCmd(ril, 1, nullptr, nullptr, 3); }},
      {"SetPhonebookOptions without record", [&] { return RIL_SetPhonebookOptions(ril, nullptr); }},
      {"WritePhonebookEntry without entry", [&] { return RIL_WritePhonebookEntry(ril, nullptr); }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(), E_INVALIDARG);
  }
  // Checked before the valid dial below, which does reach the driver and its log.
  EXPECT_TRUE(Requests().empty());

  // The longest number that fits its field with its terminator is sent whole.
  ASSERT_GT(RIL_Dial(ril, longest.c_str(), 1, 0), 0);
  // The input is 256 + 4 + 4 = 264 bytes, with no character of the number cut off.
  EXPECT_EQ(Requests().at(0).input, Bytes().Text(longest.c_str(), 256).Dword(1).Dword(0).Get());
}

// Failures and command ids share one return value: an id is positive, a failure HRESULT negative.
// The proxy has to hand the driver's code on unchanged.
TEST_F(RequestTest, TheDriversFailureIsTheCallersResult) {
  HRIL ril = Open(0);
  // E_INVALIDARG is among them although the proxy returns it too. RIL_GetCostInfo takes no input
  // to refuse, so here it can only be the driver's.
  const HRESULT failures[] = {E_NOTIMPL, E_INVALIDARG, RIL_E_RADIOOFF, E_FAIL};
  for (HRESULT failure : failures) {
    SCOPED_TRACE(failure);
    // Holds for a single request, so it is set again in each pass.
    m_setNextResult(failure);
    EXPECT_EQ(RIL_GetCostInfo(ril), failure);
  }
  // No answer follows a refused request: the next delivery is the next request's.
  const HRESULT id = RIL_Answer(ril);
  // The fake is back to giving out ids, as the last failure has been used up.
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitDeliveries(1));
  // An answer to one of the four refused requests would have been queued earlier and would stand
  // here first.
  EXPECT_EQ(Deliveries().at(0).id, id);
}

// These three return their data, or the driver's failure, from the call itself rather than through
// a callback. The fake knows the version and answers the other two with E_NOTIMPL. That code
// arrives in the output buffer while the IOCTL itself succeeds, so the proxy has to look at the
// buffer to see it.
TEST_F(RequestTest, SynchronousQueriesAreAnsweredAtOnce) {
  HRIL ril = Open(0);
  DWORD version = 0;
  EXPECT_EQ(RIL_GetDriverVersion(ril, &version), S_OK);
  EXPECT_EQ(version, 0x02001B0Du);
  // Refused without a request, like the two other null calls below; of the six calls three reach
  // the driver.
  EXPECT_EQ(RIL_GetDriverVersion(ril, nullptr), E_INVALIDARG);

  RILSERIALPORTSTATS stats = {};
  EXPECT_EQ(RIL_GetSerialPortStatistics(ril, &stats), E_NOTIMPL);  // what the driver says
  EXPECT_EQ(RIL_GetSerialPortStatistics(ril, nullptr), E_INVALIDARG);

  // Starts as a nonzero value, so the check below proves that the failed call clears it.
  HANDLE port = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_EQ(RIL_GetSerialPortHandle(ril, &port), E_NOTIMPL);  // what the driver says
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(RIL_GetSerialPortHandle(ril, nullptr), E_INVALIDARG);

  const std::vector<fakeril::Request> requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  // 4 * 137 is 0x224; likewise 4 * 6 is 0x18 and 4 * 2 is 8.
  EXPECT_EQ(requests[0].code, 0x03000224u);  // function 137
  EXPECT_EQ(requests[0].outSize, 4u);
  EXPECT_EQ(requests[1].code, 0x03000018u);  // function 6
  // The whole statistics record is offered, not just a DWORD for a result.
  EXPECT_EQ(requests[1].outSize, 16u);
  EXPECT_EQ(requests[2].code, 0x03000008u);  // function 2
  // Written with sizeof because a handle's size depends on the platform.
  EXPECT_EQ(requests[2].outSize, sizeof(HANDLE));
  // The fake queues no record for these codes, so nothing may reach the callbacks.
  EXPECT_TRUE(Traffic().empty());
}

}  // namespace
}  // namespace rilproxy_test

namespace rilproxy_test {
namespace {

// The proxy keeps a list of the device-specific commands sent through it, each with the command's
// number and the sending process. The test covers both input forms, an input too short to count,
// and the limit on the list.
TEST_F(RequestTest, DeviceSpecificCommandsAreRecordedByIdAndSender) {
  HRIL ril = Open();
  // Commands sent earlier in this process would otherwise count towards the sizes checked below.
  host::rilproxy::ResetDevSpecificCommands();
  // In the long form the first DWORD is the size, 12, and the command is the second, 14.
  const BYTE record[] = {12, 0, 0, 0, 14, 0, 0, 0, 0x39, 0x30, 0, 0};  // the SPC check: its code is not kept
  // In the short form the only DWORD is the command itself, 43.
  const BYTE bare[] = {43, 0, 0, 0};
  EXPECT_GT(RIL_DevSpecific(ril, record, sizeof(record)), 0);
  EXPECT_GT(RIL_DevSpecific(ril, bare, sizeof(bare)), 0);
  // Two bytes cannot hold a DWORD. The result is not checked; what matters is that the list stays
  // at two.
  RIL_DevSpecific(ril, bare, 2);  // too short to name a command
  auto commands = host::rilproxy::DevSpecificCommands();
  ASSERT_EQ(commands.size(), 2u);
  // Must be 14 and not 12: the size in front of a long record is not taken for the command. The
  // entries come in the order they were sent.
  EXPECT_EQ(commands[0].command, 14u);
  EXPECT_EQ(commands[1].command, 43u);
  EXPECT_EQ(commands[0].processId, host::CurrentProcessId());

  // Only the latest are kept.
  for (size_t i = 0; i < host::rilproxy::kDevSpecificKept + 10; ++i) RIL_DevSpecific(ril, bare, sizeof(bare));
  commands = host::rilproxy::DevSpecificCommands();
  // Ten more than the limit were sent, on top of the two above, yet the list stops at the limit.
  EXPECT_EQ(commands.size(), host::rilproxy::kDevSpecificKept);
  // Leaves an empty list behind for the tests that follow in the same process.
  host::rilproxy::ResetDevSpecificCommands();
  EXPECT_TRUE(host::rilproxy::DevSpecificCommands().empty());
}

}  // namespace
}  // namespace rilproxy_test
