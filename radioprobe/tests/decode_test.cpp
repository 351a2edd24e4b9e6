// radioprobe's result and notification lines, value waits and simulated
// notifications. Each data blob is built from the RIL record
// layouts with known values; each expected line is written out by hand from
// the output format.
#include "decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ril.h"

namespace radioprobe {
namespace {

using Blob = std::vector<BYTE>;

// The copy takes sizeof(T) raw bytes, padding included, so T must be trivially copyable. The
// records passed in are value-initialised with {}, which makes each field a case leaves unset
// arrive as zero rather than as stack garbage.
template <typename T>
Blob Bytes(const T& record) {
  Blob blob(sizeof(T));
  std::memcpy(blob.data(), &record, sizeof(T));
  return blob;
}

// Gives the four bytes of one DWORD in the machine's own byte order, the form in which
// single-value answers and notifications arrive.
Blob Word(DWORD value) { return Bytes(value); }

// Joins DWORDs without gaps, for data described more easily by word than by record. Words({32, 1,
// 50}) is 12 bytes, with 50 at offset 8.
Blob Words(std::initializer_list<DWORD> words) {
  Blob blob;
  for (DWORD w : words) {
    const Blob one = Word(w);
    blob.insert(blob.end(), one.begin(), one.end());
  }
  return blob;
}

// N is deduced from the array, so a plain pointer won't compile and the length check uses the real
// field size. The terminator is not copied: the strict less-than leaves room for one, and the
// field must already be zeroed to supply it. Writing a shorter text over a longer one would leave
// the old tail. The assertion returns from this helper, not from the calling function.
template <size_t N>
void SetWide(WCHAR (&field)[N], const char16_t* text) {
  std::u16string s(text);
  ASSERT_LT(s.size(), N);
  std::copy(s.begin(), s.end(), field);
}

// Narrow counterpart of SetWide. strcpy writes the terminator itself, so the strict less-than is
// what keeps that last byte inside the field.
template <size_t N>
void SetNarrow(char (&field)[N], const char* text) {
  ASSERT_LT(std::strlen(text), N);
  std::strcpy(field, text);
}

// Cuts each UTF-16 unit to one char, which is exact for the ASCII texts used here and lets a
// failed comparison print readable strings. Text beyond ASCII would be mangled.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// ---------------------------------------------------------------------------
// Result lines per row
// ---------------------------------------------------------------------------

struct ResultCase {
  // The cases are filled by designated initialisers, which must follow the order of these members;
  // moving a member breaks the initialisers that name it. The text pointers refer to string
  // literals, so copying a case into the vector is cheap and leaves nothing to free.
  const char* name;
  int row;
  const char16_t* rowName;
  // The code becomes the number before the colon: the default gives "1:" and RIL_RESULT_ERROR
  // gives "3:".
  DWORD code = RIL_RESULT_OK;
  Blob data;
  // Kept apart from an empty blob, because data() of an empty vector may or may not be null. With
  // this flag the test passes exactly a null pointer and size 0.
  bool nullData = false;
  const char* expected;
};

// Each push copies the record's bytes into the case, so the local records can go out of scope when
// the function returns. Fields that appear in the same line mostly get different values, so two
// swapped fields would change the text.
std::vector<ResultCase> ResultCases() {
  std::vector<ResultCase> cases;

  RILAUDIODEVICEINFO devices{};
  devices.cbSize = sizeof(devices);
  devices.dwTxDevice = 2;
  devices.dwRxDevice = 5;
  cases.push_back({.name = "audio devices", .row = 10, .rowName = u"RIL_GetAudioDevices", .data = Bytes(devices),
                   .expected = "1:RIL_GetAudioDevices -> TXDev:2 , RXDev:5"});

  RILGAININFO gain{};
  gain.cbSize = sizeof(gain);
  gain.dwTxGain = 40;
  gain.dwRxGain = 60;
  cases.push_back({.name = "audio gain", .row = 11, .rowName = u"RIL_GetAudioGain", .data = Bytes(gain),
                   .expected = "1:RIL_GetAudioGain -> TXGain:40 , RXGain:60"});

  cases.push_back({.name = "muting", .row = 12, .rowName = u"RIL_GetAudioMuting", .data = Word(1),
                   .expected = "1:RIL_GetAudioMuting -> Status:1"});

  RILCALLFORWARDINGSETTINGS forwarding{};
  forwarding.cbSize = sizeof(forwarding);
  forwarding.dwStatus = 1;
  forwarding.dwInfoClasses = 4;
  SetWide(forwarding.raAddress.wszAddress, u"5550100");
  forwarding.dwDelayTime = 20;
  // The printed label is "RIL_GetCallFwdSettings", not the row name handed in. A row with its own
  // line carries its own label, and some of these are shortened, so the expected text can't be
  // derived from rowName.
  cases.push_back({.name = "call forwarding", .row = 13, .rowName = u"RIL_GetCallForwardSettings",
                   .data = Bytes(forwarding),
                   .expected = "1:RIL_GetCallFwdSettings -> Delay:20,InfoClass:4,Status:1,Address:5550100"});

  RILCALLINFO call{};
  call.cbSize = sizeof(call);
  call.dwID = 1;
  call.dwDirection = RIL_CALLDIR_OUTGOING;
  call.dwStatus = RIL_CALLSTAT_ACTIVE;
  call.dwType = RIL_CALLTYPE_VOICE;
  call.dwMultiparty = 0;
  SetWide(call.raAddress.wszAddress, u"5550100123");
  SetWide(call.wszDescription, u"Bob");
  cases.push_back({.name = "call list", .row = 14, .rowName = u"RIL_GetCallList", .data = Bytes(call),
                   .expected = "1:RIL_GetCallList -> Dir:2,ID1,Multi:0,Status:1,Type1,Addr:5550100123,Desc:Bob"});
  // For this row a null pointer is a valid answer meaning an empty list. It prints "No call" and,
  // unlike the other rows read without data, leaves the short line empty.
  cases.push_back({.name = "call list without calls", .row = 14, .rowName = u"RIL_GetCallList", .nullData = true,
                   .expected = "1:RIL_GetCallList -> No call"});

  // Printed in hex with upper-case digits, where the muting status above is decimal. The base is
  // chosen per field, so it has to be checked per row.
  cases.push_back({.name = "call waiting", .row = 15, .rowName = u"RIL_GetCallWaitingSettings", .data = Word(0x1D),
                   .expected = "1:RIL_GetCallWaitingSettings -> InfoClass:0x1D"});

  RILCELLTOWERINFO tower{};
  tower.cbSize = sizeof(tower);
  tower.dwMobileCountryCode = 310;
  tower.dwMobileNetworkCode = 4;
  tower.dwLocationAreaCode = 1234;
  tower.dwCellID = 5678;
  tower.dwBaseStationID = 42;
  cases.push_back({.name = "cell tower", .row = 16, .rowName = u"RIL_GetCellTowerInfo", .data = Bytes(tower),
                   .expected = "1:RIL_GetCellTowerInfo -> MCC:310,MNC:4,LAC:1234,CID:5678,BSID:42"});

  RILCOSTINFO cost{};
  cost.cbSize = sizeof(cost);
  // This value must not turn up in the line, which prints the cost per unit and nothing else. A
  // line of "CostPerUnit:99" would mean the wrong word was read.
  cost.dwCCM = 99;
  cost.dwCostPerUnit = 7;
  cases.push_back({.name = "cost", .row = 17, .rowName = u"RIL_GetCostInfo", .data = Bytes(cost),
                   .expected = "1:RIL_GetCostInfo -> CostPerUnit:7"});

  cases.push_back({.name = "address id", .row = 18, .rowName = u"RIL_GetCurrentAddressId", .data = Word(2),
                   .expected = "1:RIL_GetCurrentAddressId -> ID:2"});

  RILOPERATORNAMES names{};
  names.cbSize = sizeof(names);
  // The four flags combine to the 0xf in the line. The names print whether or not their flags are
  // set: the unterminated-text test further down has dwParams 0 and still expects them.
  names.dwParams = RIL_PARAM_ON_LONGNAME | RIL_PARAM_ON_SHORTNAME | RIL_PARAM_ON_NUMNAME | RIL_PARAM_ON_COUNTRY_CODE;
  SetNarrow(names.szLongName, "Norvane Wireless");
  SetNarrow(names.szShortName, "Norvane");
  SetNarrow(names.szNumName, "310004");
  cases.push_back({.name = "current operator", .row = 19, .rowName = u"RIL_GetCurrentOperator", .data = Bytes(names),
                   .expected = "1:RIL_GetCurrOper -> dwParams = 0xf, ShortName:Norvane, LongName:Norvane Wireless, "
                               "NumName:310004"});

  cases.push_back({.name = "privacy status", .row = 20, .rowName = u"RIL_GetCurrentPrivacyStatus", .data = Word(1),
                   .expected = "1:RIL_GetCurrPrvStatus -> Status:1"});
  // The same value 0x44 appears here in decimal, 4 * 16 + 4 = 68, while the SYSTEMCHANGED
  // notification prints it as 0x44.
  cases.push_back({.name = "system type", .row = 21, .rowName = u"RIL_GetCurrentSystemType", .data = Word(0x44),
                   .expected = "1:RIL_GetCurrSysType -> Type:68"});
  cases.push_back({.name = "device caps", .row = 23, .rowName = u"RIL_GetDevCaps", .data = Word(3),
                   .expected = "1:RIL_GetDevCaps -> Type:3"});

  RILEQUIPMENTINFO equipment{};
  equipment.cbSize = sizeof(equipment);
  SetNarrow(equipment.szManufacturer, "Orlo");
  SetNarrow(equipment.szModel, "M-100");
  SetNarrow(equipment.szRevision, "R2.1");
  // The serial number is text, so the "0x" in the line comes from the data and is not added by the
  // format.
  SetNarrow(equipment.szSerialNumber, "0x5F3A21C0");
  cases.push_back({.name = "equipment info", .row = 24, .rowName = u"RIL_GetEquipmentInfo", .data = Bytes(equipment),
                   .expected = "1:RIL_GetEquipInfo -> Man:Orlo,Model:M-100,Rev:R2.1,ESN:0x5F3A21C0"});

  RILEQUIPMENTSTATE state{};
  state.cbSize = sizeof(state);
  state.dwRadioSupport = RIL_RADIOSUPPORT_ON;
  state.dwEqState = RIL_EQSTATE_MINIMUM;
  // Printed in decimal: 0x1F is 31. The line also puts the state before the radio support, the
  // reverse of the order in which they are set here.
  state.dwReadyState = 0x1F;
  cases.push_back({.name = "equipment state", .row = 25, .rowName = u"RIL_GetEquipmentState", .data = Bytes(state),
                   .expected = "1:RIL_GetEquipState -> State:1,RadioSupp:2,ReadyState:31"});

  cases.push_back({.name = "line status", .row = 26, .rowName = u"RIL_GetLineStatus", .data = Word(0xAB),
                   .expected = "1:RIL_GetLineStatus -> Status:0xAB"});
  cases.push_back({.name = "locking status", .row = 27, .rowName = u"RIL_GetLockingStatus", .data = Word(2),
                   .expected = "1:RIL_GetLockingStatus -> Status:0x2"});

  RILMSGCONFIG config{};
  config.cbSize = sizeof(config);
  config.dwParams = RIL_PARAM_MC_SVCCTRADDRESS;
  SetWide(config.raSvcCtrAddress.wszAddress, u"+15550000");
  cases.push_back({.name = "message config", .row = 28, .rowName = u"RIL_GetMsgConfig", .data = Bytes(config),
                   .expected = "1:RIL_GetMsgConfig -> Params:0x1,SvcCtrAddr:+15550000"});

  RILMSGSERVICEINFO service{};
  service.cbSize = sizeof(service);
  // Twelve values, of which the line prints the classes before the parameters and each total
  // before its used count. The totals 0x1A, 0x2B and 0x3C contain letters, so a switch to decimal
  // or to lower-case hex would fail the comparison.
  service.dwParams = 0x1FF;
  service.dwService = 1;
  service.dwMsgClasses = 0xF;
  service.dwReadLocation = 1;
  service.dwReadUsed = 2;
  service.dwReadTotal = 0x1A;
  service.dwWriteLocation = 4;
  service.dwWriteUsed = 5;
  service.dwWriteTotal = 0x2B;
  service.dwStoreLocation = 7;
  service.dwStoreUsed = 8;
  service.dwStoreTotal = 0x3C;
  cases.push_back({.name = "message service options", .row = 29, .rowName = u"RIL_GetMsgServiceOptions",
                   .data = Bytes(service),
                   .expected = "1:RIL_GetMsgSvcOpt -> MsgCls:0xF,Prms:0x1FF,Srv:0x1,RL:0x1,RT:0x1A,RU:0x2,WL:0x4,"
                               "WT:0x2B,WU:0x5,SL:0x7,ST:0x3C,SU:0x8"});

  RILOPERATORINFO op{};
  op.cbSize = sizeof(op);
  // The index is what the line shows as "Raw Carrier ID"; the names in the record stay empty and
  // are not printed.
  op.dwIndex = 12;
  cases.push_back({.name = "operator list", .row = 30, .rowName = u"RIL_GetOperatorList", .data = Bytes(op),
                   .expected = "1:RIL_GetOperatorList -> Raw Carrier ID:12"});

  // Packet byte count: size, params, received, sent, total.
  cases.push_back({.name = "packet byte count", .row = 31, .rowName = u"RIL_GetPacketByteCount",
                   .data = Words({20, 7, 1000, 2000, 3000}),
                   .expected = "1:RIL_GetPacketByteCount -> RX:1000,TX:2000,Total:3000"});

  cases.push_back({.name = "locked state", .row = 32, .rowName = u"RIL_GetPhoneLockedState", .data = Word(1),
                   .expected = "1:RIL_GetPhoneLockedState -> State:0x1"});
  cases.push_back({.name = "privacy mode", .row = 33, .rowName = u"RIL_GetPreferredPrivacyMode", .data = Word(0),
                   .expected = "1:RIL_GetPrefPrvMode -> Mode:0"});
  // Roaming is 5, shown here as 0x5. The notification for the same status prints it in decimal,
  // without the prefix.
  cases.push_back({.name = "registration", .row = 35, .rowName = u"RIL_GetRegistrationStatus",
                   .data = Word(RIL_REGSTAT_ROAMING), .expected = "1:RIL_GetRegistrationStatus -> Status:0x5"});
  cases.push_back({.name = "roaming mode", .row = 36, .rowName = u"RIL_GetRoamingMode", .data = Word(1),
                   .expected = "1:RIL_GetRoamingMode -> Mode:1"});

  RILSIGNALQUALITY quality{};
  quality.cbSize = sizeof(quality);
  // Negative values make sure the strength is printed as a signed number; read as unsigned, -75
  // would come out as 4294967221. The minimum is set as well, to show that it stays out of this
  // line.
  quality.nSignalStrength = -75;
  quality.nMinSignalStrength = -113;
  cases.push_back({.name = "signal quality", .row = 39, .rowName = u"RIL_GetSignalQuality", .data = Bytes(quality),
                   .expected = "1:RIL_GetSignalQuality -> RSSI:-75"});

  // Two whole subscriber entries in 3128 bytes; the 1000 bytes after them
  // are no entry.
  RILSUBSCRIBERINFO first{};
  first.cbSize = sizeof(first);
  SetWide(first.raAddress.wszAddress, u"5550100");
  first.dwSpeed = 1;
  first.dwService = 2;
  first.dwITC = 3;
  first.dwAddressId = 0;
  RILSUBSCRIBERINFO second{};
  second.cbSize = sizeof(second);
  SetWide(second.raAddress.wszAddress, u"5550199");
  second.dwSpeed = 4;
  second.dwService = 5;
  second.dwITC = 6;
  second.dwAddressId = 1;
  Blob numbers = Bytes(first);
  const Blob more = Bytes(second);
  numbers.insert(numbers.end(), more.begin(), more.end());
  // Each entry is 1064 bytes, so 3128 / 1064 gives 2 with 1000 left over. The filler is non-zero
  // so that a third, partial entry would show up in the line if it were read.
  numbers.resize(3128, 0x41);
  // The entries follow one another with no separator, hence "ITC:3Idx:1" once the two literals are
  // joined.
  cases.push_back({.name = "subscriber numbers", .row = 40, .rowName = u"RIL_GetSubscriberNumbers", .data = numbers,
                   .expected = "1:RIL_GetSubscriberNumbers -> Idx:0,Num:5550100,Spd:1,Svc:2,ITC:3"
                               "Idx:1,Num:5550199,Spd:4,Svc:5,ITC:6"});

  // The line gives the weekday number first, then day/month/year and the time, with no zero
  // padding: second 7 prints as "7". The two blanks after the arrow belong to the format.
  SYSTEMTIME time{};
  time.wYear = 2026;
  time.wMonth = 12;
  time.wDayOfWeek = 2;
  time.wDay = 15;
  time.wHour = 9;
  time.wMinute = 41;
  time.wSecond = 7;
  time.wMilliseconds = 250;
  cases.push_back({.name = "system time", .row = 41, .rowName = u"RIL_GetSystemTime", .data = Bytes(time),
                   .expected = "1:RIL_GetSystemTime ->  2 15/12/2026 9:41:7.250"});

  // sizeof counts the terminator, so the blob is 15 units or 30 bytes for 14 characters. The data
  // is bare text with no record header in front.
  const char16_t identity[] = u"A0000012345678";
  Blob identityBlob(sizeof(identity));
  std::memcpy(identityBlob.data(), identity, sizeof(identity));
  cases.push_back({.name = "user identity", .row = 42, .rowName = u"RIL_GetUserIdentity", .data = identityBlob,
                   .expected = "1:RIL_GetUserIdentity -> SN:A0000012345678"});

  RILMESSAGEINFO read{};
  read.cbSize = sizeof(read);
  read.dwIndex = 3;
  read.dwStatus = 1;
  // The inner message has its own size, and that is the 2756 shown as DataSize. The surrounding
  // record is larger, so its size would not match.
  read.rmMsg.cbSize = sizeof(RILMESSAGE);
  // The type has the value 0x10004, printed in decimal as 65540.
  read.rmMsg.dwType = RIL_MSGTYPE_IN_IS637DELIVER;
  cases.push_back({.name = "read message", .row = 47, .rowName = u"RIL_ReadMsg", .data = Bytes(read),
                   .expected = "1:RIL_ReadMsg -> Status:1,Idx:3,DataSize:2756,MsgType:65540 (get msg data later!!)"});

  cases.push_back({.name = "send message", .row = 55, .rowName = u"RIL_SendMsg", .data = Word(17),
                   .expected = "1:RIL_SendMsg -> MsgRefNum:17"});
  cases.push_back({.name = "send stored message", .row = 57, .rowName = u"RIL_SendStoredMsg", .data = Word(18),
                   .expected = "1:RIL_SendStoredMsg -> MsgRefNum:18"});

  // Rows without a line of their own: the code and the row's name.
  cases.push_back({.name = "answer", .row = 1, .rowName = u"RIL_Answer", .nullData = true, .expected = "1:RIL_Answer"});
  // The error code in the data is ignored, because this row has no line that would read it; the
  // failure shows solely in the leading 3. The cast turns the negative HRESULT into the DWORD with
  // the same bits.
  cases.push_back({.name = "A-key", .row = 74, .rowName = u"RIL_SendAKey", .code = RIL_RESULT_ERROR,
                   .data = Word(static_cast<DWORD>(RIL_E_OPNOTSUPPORTED)), .expected = "3:RIL_SendAKey"});
  // An error answer: the data is the error code, read where the row's line reads.
  cases.push_back({.name = "registration failed", .row = 35, .rowName = u"RIL_GetRegistrationStatus",
                   .code = RIL_RESULT_ERROR, .data = Word(static_cast<DWORD>(RIL_E_RADIOOFF)),
                   .expected = "3:RIL_GetRegistrationStatus -> Status:0x81000D60"});
  return cases;
}

// One test walks the whole table. SCOPED_TRACE puts the case's name into a failure message, and
// EXPECT rather than ASSERT lets the remaining cases run after a failure.
TEST(RadioProbeDecode, ResultLinePerRow) {
  for (const ResultCase& c : ResultCases()) {
    SCOPED_TRACE(c.name);
    const DecodedLine line = ResultLine(c.row, c.rowName, c.code, c.nullData ? nullptr : c.data.data(),
                                              c.nullData ? 0 : static_cast<DWORD>(c.data.size()));
    EXPECT_EQ(Narrow(line.line), c.expected);
    // The short line carries notes about short or missing data, so it must be empty here,
    // including for the rows that take a null pointer.
    EXPECT_EQ(Narrow(line.shortLine), "");
  }
}

// ---------------------------------------------------------------------------
// Notification lines
// ---------------------------------------------------------------------------

struct NotifyCase {
  // As with the result cases, the member order fixes the order of the designated initialisers
  // below.
  const char* name;
  DWORD code;
  Blob data;
  bool nullData = false;
  const char* expected;
  // What NotifyLine must report through its last argument. False marks codes it has no line for,
  // although it still returns a text for them.
  bool known = true;
};

// Several records are changed and pushed again, such as ring, broadcast, status and party. That
// works because Bytes takes a copy at each push, so later changes don't reach earlier cases. A
// field set for the first case carries over to the next unless it is overwritten.
std::vector<NotifyCase> NotifyCases() {
  std::vector<NotifyCase> cases;

  RILRINGINFO ring{};
  ring.cbSize = sizeof(ring);
  ring.dwParams = 0x7;
  ring.dwCallType = RIL_CALLTYPE_VOICE;
  ring.dwAddressId = 1;
  cases.push_back({.name = "voice ring", .code = RIL_NOTIFY_RING, .data = Bytes(ring),
                   .expected = "RING -> CallType:1,valid field = 0x7, AddressID:1"});
  // The same record becomes a data call. Its line gains the Sync and Transparent fields, which the
  // voice line before it lacks; the address id of 1 is carried over from the first case.
  ring.dwParams = 0x1f;
  ring.dwCallType = RIL_CALLTYPE_DATA;
  ring.rsiServiceInfo.fSynchronous = TRUE;
  ring.rsiServiceInfo.fTransparent = FALSE;
  cases.push_back({.name = "data ring", .code = RIL_NOTIFY_RING, .data = Bytes(ring),
                   .expected = "RING -> CallType:2,valid field = 0x1f, AddressID:1,Sync:1,Transparent:0"});

  RILCONNECTINFO connect{};
  connect.cbSize = sizeof(connect);
  connect.dwCallType = RIL_CALLTYPE_VOICE;
  connect.dwBaudRate = 9600;
  cases.push_back({.name = "connect", .code = RIL_NOTIFY_CONNECT, .data = Bytes(connect),
                   .expected = "CONNECT -> CallType:1,BaudRate:9600"});
  cases.push_back({.name = "disconnect", .code = RIL_NOTIFY_DISCONNECT, .data = Word(1),
                   .expected = "DISCONNECT -> Initiator:1"});

  RILSERVICEINFO svc{};
  svc.cbSize = sizeof(svc);
  svc.fSynchronous = FALSE;
  svc.fTransparent = TRUE;
  cases.push_back({.name = "data service", .code = RIL_NOTIFY_DATASVCNEGOTIATED, .data = Bytes(svc),
                   .expected = "DATASVCNEGOTIATED -> Sync:0,Transparent:1"});

  // A notification with a fixed text needs no data, so the null pointer neither puts a "?" in the
  // line nor fills the short line.
  cases.push_back({.name = "call state", .code = RIL_NOTIFY_CALLSTATECHANGED, .nullData = true,
                   .expected = "CALLSTATECHANGED -> no data -- need to query call state??"});
  cases.push_back({.name = "emergency entered", .code = RIL_NOTIFY_EMERGENCYMODEENTERED, .nullData = true,
                   .expected = "EMERGENCYMODEENTERED -> no data"});
  cases.push_back({.name = "emergency exited", .code = RIL_NOTIFY_EMERGENCYMODEEXITED, .nullData = true,
                   .expected = "EMERGENCYMODEEXITED -> no data"});
  cases.push_back({.name = "emergency hang-up", .code = RIL_NOTIFY_EMERGENCYHANGUP, .nullData = true,
                   .expected = "EMERGENCYHANGUP -> no data"});
  cases.push_back({.name = "HSCSD", .code = RIL_NOTIFY_HSCSDPARAMSNEGOTIATED, .nullData = true,
                   .expected = "HSCSDPARAMSNEGOTIATED -> do we need this???"});

  RILDIALINFO dial{};
  dial.cbSize = sizeof(dial);
  dial.hrCmdId = 44;
  dial.dwCallId = 1;
  cases.push_back({.name = "dial", .code = RIL_NOTIFY_DIAL, .data = Bytes(dial), .expected = "DIAL -> Handle:44,ID:1"});

  RILMESSAGE deliver{};
  deliver.cbSize = sizeof(deliver);
  deliver.dwType = RIL_MSGTYPE_IN_DELIVER;
  deliver.dwFlags = 0x10;
  SetWide(deliver.msgInDeliver.raOrigAddress.wszAddress, u"5550100");
  deliver.msgInDeliver.dwProtocolID = 0;
  deliver.msgInDeliver.rmdDataCoding.dwType = RIL_DCSTYPE_GENERAL;
  deliver.msgInDeliver.rmdDataCoding.dwAlphabet = RIL_DCSALPHABET_UCS2;
  deliver.msgInDeliver.cbHdrLength = 0;
  deliver.msgInDeliver.cchMsgLength = 2;
  // Six bytes are the two characters and the terminator. The message body is a byte array holding
  // UTF-16 text, which is why this is a memcpy and not SetWide.
  std::memcpy(deliver.msgInDeliver.rgbMsg, u"Hi", 6);
  cases.push_back({.name = "message", .code = RIL_NOTIFY_MESSAGE, .data = Bytes(deliver),
                   .expected = "MESSAGE -> Flags:0x10,Type:65537,From:5550100,PrtclID:0,DCStype:1,DCSAlphabet:3,"
                               "HdrLn:0,Msgln:2,Hdr:,Msg:Hi"});
  RILMESSAGE is637{};
  is637.cbSize = sizeof(is637);
  // MESSAGE prints the body of a deliver message alone. For another type the line stops after the
  // type and adds the marker, yet the notification still counts as known.
  is637.dwType = RIL_MSGTYPE_IN_IS637DELIVER;
  cases.push_back({.name = "IS-637 message", .code = RIL_NOTIFY_MESSAGE, .data = Bytes(is637),
                   .expected = "MESSAGE -> Flags:0x0,Type:65540--Unexpected msg type"});

  RILMESSAGE broadcast{};
  broadcast.cbSize = sizeof(broadcast);
  broadcast.dwType = RIL_MSGTYPE_BC_GENERAL;
  broadcast.msgBcGeneral.dwGeoScope = 1;
  broadcast.msgBcGeneral.dwMsgCode = 2;
  broadcast.msgBcGeneral.dwUpdateNumber = 3;
  broadcast.msgBcGeneral.dwID = 4;
  broadcast.msgBcGeneral.rmdDataCoding.dwType = 5;
  broadcast.msgBcGeneral.rmdDataCoding.dwAlphabet = 6;
  broadcast.msgBcGeneral.dwTotalPages = 7;
  broadcast.msgBcGeneral.dwPageNumber = 8;
  // The length is deliberately not the length of the text: "Alert" has 5 characters and still
  // prints whole and alone. The text is ended by its terminator, and this number is merely
  // printed.
  broadcast.msgBcGeneral.cchMsgLength = 9;
  // Twelve bytes: five characters and the terminator, two bytes each.
  std::memcpy(broadcast.msgBcGeneral.rgbMsg, u"Alert", 12);
  cases.push_back({.name = "broadcast", .code = RIL_NOTIFY_BCMESSAGE, .data = Bytes(broadcast),
                   .expected = "BCMESSAGE -> Flags:0x0,Type:262145,Geo:1,MsgCode:2,UpNum:3,ID:4,DCSType:5,DCSAlpha:6,"
                               "TotPages:7,PageNum:8,MsgLn:9,Msg:Alert"});
  // The body stays filled and just the type changes. A deliver type, which MESSAGE accepts, is
  // unexpected for BCMESSAGE, so none of the body fields may appear.
  broadcast.dwType = RIL_MSGTYPE_IN_DELIVER;
  cases.push_back({.name = "broadcast of another type", .code = RIL_NOTIFY_BCMESSAGE, .data = Bytes(broadcast),
                   .expected = "BCMESSAGE -> Flags:0x0,Type:65537--Unexpected msg type"});

  RILMESSAGE status{};
  status.cbSize = sizeof(status);
  status.dwType = RIL_MSGTYPE_IN_STATUS;
  status.dwFlags = 0xA;
  // The numbers run from 11 to 17 in the order in which the line prints them, so a missing or
  // swapped field is easy to spot. The two lengths, 16 and 17, again don't match the texts, which
  // end at their terminators.
  status.msgInStatus.dwTgtMsgReference = 11;
  SetWide(status.msgInStatus.raTgtRecipAddress.wszAddress, u"5550142");
  status.msgInStatus.dwTgtDlvStatus = 12;
  status.msgInStatus.dwProtocolID = 13;
  status.msgInStatus.rmdDataCoding.dwType = 14;
  status.msgInStatus.rmdDataCoding.dwAlphabet = 15;
  status.msgInStatus.cbHdrLength = 16;
  status.msgInStatus.cchMsgLength = 17;
  std::memcpy(status.msgInStatus.rgbHdr, u"H", 4);
  std::memcpy(status.msgInStatus.rgbMsg, u"Done", 10);
  cases.push_back({.name = "status message", .code = RIL_NOTIFY_STATUSMESSAGE, .data = Bytes(status),
                   .expected = "STATUSMESSAGE -> Flags:0xA,Type:65538,TgtMsgRef:11,RecipAddr:5550142,DlvStat:12,"
                               "PrtclID:13,DCStype:14,DCSAlphabet:15,HdrLn:16,Msgln:17,Hdr:H,Msg:Done"});
  // 0x20001, printed as 131073. The filled status body must stay out of the line, while the flags,
  // which come before the type, still print.
  status.dwType = RIL_MSGTYPE_OUT_SUBMIT;
  cases.push_back({.name = "status message of another type", .code = RIL_NOTIFY_STATUSMESSAGE, .data = Bytes(status),
                   .expected = "STATUSMESSAGE -> Flags:0xA,Type:131073--Unexpected msg type"});

  cases.push_back({.name = "stored", .code = RIL_NOTIFY_MSGSTORED, .data = Word(33),
                   .expected = "MSGSTORED -> Index:33"});
  // Spacing after the arrow differs between the lines: two blanks here, one for MSGSTORED and none
  // for MSGSTORAGECHANGED. The comparison is exact, so tidying the format would break these cases.
  cases.push_back({.name = "deleted", .code = RIL_NOTIFY_MSGDELETED, .data = Word(44),
                   .expected = "MSGDELETED ->  Index:44"});

  RILMSGSTORAGEINFO storage{};
  storage.cbSize = sizeof(storage);
  storage.dwReadLocation = 4;
  storage.dwWriteLocation = 5;
  storage.dwStoreLocation = 6;
  cases.push_back({.name = "storage", .code = RIL_NOTIFY_MSGSTORAGECHANGED, .data = Bytes(storage),
                   .expected = "MSGSTORAGECHANGED ->RL:4,WL:5,SL:6"});

  cases.push_back({.name = "registration", .code = RIL_NOTIFY_REGSTATUSCHANGED, .data = Word(RIL_REGSTAT_HOME),
                   .expected = "REGSTATUSCHANGED -> Status:2"});
  // Data is supplied but the text is fixed. CALLMETERMAXREACHED below gets the same text with a
  // null pointer.
  cases.push_back({.name = "call meter", .code = RIL_NOTIFY_CALLMETER, .data = Word(0),
                   .expected = "CALLMETER -> GSM specific"});
  cases.push_back({.name = "call meter max", .code = RIL_NOTIFY_CALLMETERMAXREACHED, .nullData = true,
                   .expected = "CALLMETERMAXREACHED -> GSM specific"});
  // 0x4 | 0x40 gives 0x44. The part in brackets is constant text and does not change with the
  // value.
  cases.push_back({.name = "system", .code = RIL_NOTIFY_SYSTEMCHANGED,
                   .data = Word(RIL_SYSTEMTYPE_1XRTTPACKET | RIL_SYSTEMTYPE_1XEVDOPACKET),
                   .expected = "SYSTEMCHANGED -> System:0x44 [None = 0, 1X = 0x4, EV = 0x40]"});

  RILREMOTEPARTYINFO party{};
  party.cbSize = sizeof(party);
  SetWide(party.raAddress.wszAddress, u"5550177");
  SetWide(party.wszDescription, u"Alice");
  party.dwValidity = RIL_REMOTEPARTYINFO_VALID;
  cases.push_back({.name = "caller id", .code = RIL_NOTIFY_CALLERID, .data = Bytes(party),
                   .expected = "CALLERID -> Addr:5550177,Desc:Alice,Valid:1"});
  // Value 2, withheld, does not hide the address or the description; both still print.
  party.dwValidity = RIL_REMOTEPARTYINFO_WITHHELD;
  cases.push_back({.name = "dialed id", .code = RIL_NOTIFY_DIALEDID, .data = Bytes(party),
                   .expected = "DIALEDID -> Addr:5550177,Desc:Alice,Valid:2"});

  RILCALLWAITINGINFO waitingCall{};
  waitingCall.cbSize = sizeof(waitingCall);
  waitingCall.dwCallType = RIL_CALLTYPE_VOICE;
  waitingCall.dwAddressId = 0;
  SetWide(waitingCall.rrpiCallerInfo.raAddress.wszAddress, u"5550188");
  SetWide(waitingCall.rrpiCallerInfo.wszDescription, u"Carol");
  waitingCall.rrpiCallerInfo.dwValidity = RIL_REMOTEPARTYINFO_VALID;
  // Here the line ends in the bare word "Valid" with no number, unlike CALLERID. The simulated
  // call-waiting test therefore reads the validity from the bytes.
  cases.push_back({.name = "call waiting", .code = RIL_NOTIFY_CALLWAITING, .data = Bytes(waitingCall),
                   .expected = "CALLWAITING -> CallType:1,AddrId:0,Addr:5550188,Desc:Carol,Valid"});

  cases.push_back({.name = "supplementary data", .code = RIL_NOTIFY_SUPSERVICEDATA, .data = Word(12),
                   .expected = "SUPSERVICEDATA -> do we need this info???"});
  cases.push_back({.name = "phonebook stored", .code = RIL_NOTIFY_PHONEBOOKENTRYSTORED, .data = Word(44),
                   .expected = "PHONEBOOKENTRYSTORED -> do this later!"});
  cases.push_back({.name = "phonebook deleted", .code = RIL_NOTIFY_PHONEBOOKENTRYDELETED, .data = Word(44),
                   .expected = "PHONEBOOKENTRYDELETED -> do this later!"});
  cases.push_back({.name = "phonebook storage", .code = RIL_NOTIFY_PHONEBOOKSTORAGECHANGED, .data = Word(44),
                   .expected = "PHONEBOOKSTORAGECHANGED -> do this later!"});

  // The tone is UTF-16 text with its terminator, 4 bytes in all.
  const char16_t tone[] = u"#";
  Blob toneBlob(sizeof(tone));
  std::memcpy(toneBlob.data(), tone, sizeof(tone));
  cases.push_back({.name = "DTMF", .code = RIL_NOTIFY_DTMFSIGNAL, .data = toneBlob, .expected = "DTMFSIGNAL -> data:#"});

  RILSIGNALQUALITY quality{};
  quality.cbSize = sizeof(quality);
  // Six different values, since the line prints all six and puts the bit error rate first and the
  // current strength last. The five strengths are signed.
  quality.nSignalStrength = -75;
  quality.nMinSignalStrength = -113;
  quality.nMaxSignalStrength = -51;
  quality.dwBitErrorRate = 99;
  quality.nLowSignalStrength = -105;
  quality.nHighSignalStrength = -60;
  cases.push_back({.name = "signal", .code = RIL_NOTIFY_SIGNALQUALITY, .data = Bytes(quality),
                   .expected = "SIGNALQUALITY -> BER:99,HSS:-60,LSS:-105,MXSS:-51,MNSS:-113,SS:-75"});

  cases.push_back({.name = "maintenance", .code = RIL_NOTIFY_MAINTREQUIRED, .nullData = true,
                   .expected = "MAINTREQUIRED -> Your phone is hosed!!!"});
  cases.push_back({.name = "privacy", .code = RIL_NOTIFY_PRIVACYCHANGED, .data = Word(1),
                   .expected = "PRIVACYCHANGED -> Mode:0x1"});
  cases.push_back({.name = "equipment state", .code = RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, .nullData = true,
                   .expected = "RADIOEQUIPMENTSTATECHANGED -> no data -- need to query the state!!!"});
  // The value is present but not shown; the text says "no data" regardless.
  cases.push_back({.name = "radio presence", .code = RIL_NOTIFY_RADIOPRESENCECHANGED, .data = Word(1),
                   .expected = "RADIOPRESENCECHANGED -> no data -- need to query the state!!!"});
  cases.push_back({.name = "packet data", .code = RIL_NOTIFY_PACKETDATASTATUS_ADV, .data = Word(2),
                   .expected = "PACKETDATASTATUS -> State:0x2 [0 = NO Session, 1 = dormant, 2 = active]"});
  // An unknown code still produces a line with the code in hex, so the caller has something to
  // log, and it reports known as false. The short line stays empty.
  cases.push_back({.name = "unknown", .code = RIL_NOTIFY_NITZ, .data = Word(1),
                   .expected = "Unknown or unsupported notification rxed: 0x400012", .known = false});
  cases.push_back({.name = "unknown device-specific", .code = RIL_NOTIFY_DEVSPC_ROAM_STATUS, .nullData = true,
                   .expected = "Unknown or unsupported notification rxed: 0x80008001", .known = false});
  return cases;
}

TEST(RadioProbeDecode, NotificationLinePerCode) {
  for (const NotifyCase& c : NotifyCases()) {
    SCOPED_TRACE(c.name);
    // Starts as false, so a known code passes only if NotifyLine really writes true.
    bool known = false;
    const DecodedLine line = NotifyLine(c.code, c.nullData ? nullptr : c.data.data(),
                                        c.nullData ? 0 : static_cast<DWORD>(c.data.size()), &known);
    EXPECT_EQ(known, c.known);
    EXPECT_EQ(Narrow(line.line), c.expected);
    EXPECT_EQ(Narrow(line.shortLine), "");
  }
}

// ---------------------------------------------------------------------------
// Short and missing data
// ---------------------------------------------------------------------------

TEST(RadioProbeDecode, ShortOrMissingDataPrintsWhatItHas) {
  // One table for both functions. The short line begins with the row name passed in for results,
  // so "RIL_GetCallForwardSettings" appears there while the line itself says
  // "RIL_GetCallFwdSettings". For notifications it begins with the label of the line.
  struct Case {
    const char* name;
    bool notify;
    DWORD what;  // row or code
    const char16_t* rowName;
    Blob data;
    bool nullData = false;
    const char* expected;
    const char* expectedShort;
  };
  RILCALLFORWARDINGSETTINGS forwarding{};
  forwarding.cbSize = sizeof(forwarding);
  forwarding.dwStatus = 1;
  Blob forwardingHead = Bytes(forwarding);
  // Twelve bytes end right after the status, which occupies bytes 8 to 11. The status still prints
  // as 1, and the fields from offset 12 on become "?".
  forwardingHead.resize(12);

  RILREMOTEPARTYINFO party{};
  party.cbSize = sizeof(party);
  SetWide(party.raAddress.wszAddress, u"5550177");
  Blob partyCut = Bytes(party);
  // The address text starts at offset 24 of the record, so the cut falls at 32 bytes. Characters
  // that did arrive are printed without waiting for a terminator: "5550", not "?".
  partyCut.resize(24 + 2 * 4);  // the address's first four characters

  RILMESSAGE message{};
  message.dwType = RIL_MSGTYPE_IN_DELIVER;
  Blob messageHead = Bytes(message);
  // The type takes bytes 536 to 539 and is the last whole field. The flags start at 540, so their
  // place reads "0x?": the prefix is part of the format and stays.
  messageHead.resize(540);  // up to and with the type, without the flags

  // A field prints if it has arrived whole, and a text if at least one whole character has. The
  // system time bytes are 0x07EA = 2026, month 12 and weekday 2, so the day and time are "?".
  // Eight bytes of call list count as a call cut short, not as "No call". A single DTMF byte is
  // half a character and shows as "?". The note gives the byte count, or says "no data" for a null
  // pointer.
  const Case cases[] = {
      {.name = "forwarding of 12 bytes", .notify = false, .what = 13, .rowName = u"RIL_GetCallForwardSettings",
       .data = forwardingHead,
       .expected = "1:RIL_GetCallFwdSettings -> Delay:?,InfoClass:?,Status:1,Address:?",
       .expectedShort = "RIL_GetCallForwardSettings: data of 12 bytes is short; missing fields show as ?"},
      {.name = "registration without data", .notify = false, .what = 35, .rowName = u"RIL_GetRegistrationStatus",
       .nullData = true, .expected = "1:RIL_GetRegistrationStatus -> Status:0x?",
       .expectedShort = "RIL_GetRegistrationStatus: no data; its fields show as ?"},
      {.name = "call list of 8 bytes", .notify = false, .what = 14, .rowName = u"RIL_GetCallList",
       .data = Words({1072, 0x7F}),
       .expected = "1:RIL_GetCallList -> Dir:?,ID?,Multi:?,Status:?,Type?,Addr:?,Desc:?",
       .expectedShort = "RIL_GetCallList: data of 8 bytes is short; missing fields show as ?"},
      {.name = "system time of 6 bytes", .notify = false, .what = 41, .rowName = u"RIL_GetSystemTime",
       .data = {0xEA, 0x07, 0x0C, 0x00, 0x02, 0x00},
       .expected = "1:RIL_GetSystemTime ->  2 ?/12/2026 ?:?:?.?",
       .expectedShort = "RIL_GetSystemTime: data of 6 bytes is short; missing fields show as ?"},
      {.name = "equipment info cut in the model", .notify = false, .what = 24, .rowName = u"RIL_GetEquipmentInfo",
       .data = {0, 0, 0, 0, 0, 0, 0, 0, 'O', 'r', 'l', 'o'},
       .expected = "1:RIL_GetEquipInfo -> Man:Orlo,Model:?,Rev:?,ESN:?",
       .expectedShort = "RIL_GetEquipmentInfo: data of 12 bytes is short; missing fields show as ?"},
      {.name = "registration notification without data", .notify = true, .what = RIL_NOTIFY_REGSTATUSCHANGED,
       .nullData = true, .expected = "REGSTATUSCHANGED -> Status:?",
       .expectedShort = "REGSTATUSCHANGED: no data; its fields show as ?"},
      {.name = "signal of 12 bytes", .notify = true, .what = RIL_NOTIFY_SIGNALQUALITY, .data = Words({32, 1, 50}),
       .expected = "SIGNALQUALITY -> BER:?,HSS:?,LSS:?,MXSS:?,MNSS:?,SS:50",
       .expectedShort = "SIGNALQUALITY: data of 12 bytes is short; missing fields show as ?"},
      {.name = "caller id cut in the address", .notify = true, .what = RIL_NOTIFY_CALLERID, .data = partyCut,
       .expected = "CALLERID -> Addr:5550,Desc:?,Valid:?",
       .expectedShort = "CALLERID: data of 32 bytes is short; missing fields show as ?"},
      {.name = "message without its flags", .notify = true, .what = RIL_NOTIFY_MESSAGE, .data = messageHead,
       .expected = "MESSAGE -> Flags:0x?,Type:65537,From:?,PrtclID:?,DCStype:?,DCSAlphabet:?,HdrLn:?,Msgln:?,Hdr:?,Msg:?",
       .expectedShort = "MESSAGE: data of 540 bytes is short; missing fields show as ?"},
      {.name = "ring of 4 bytes", .notify = true, .what = RIL_NOTIFY_RING, .data = Word(32),
       .expected = "RING -> CallType:?,valid field = 0x?, AddressID:?",
       .expectedShort = "RING: data of 4 bytes is short; missing fields show as ?"},
      {.name = "DTMF of one byte", .notify = true, .what = RIL_NOTIFY_DTMFSIGNAL, .data = {'5'},
       .expected = "DTMFSIGNAL -> data:?",
       .expectedShort = "DTMFSIGNAL: data of 1 bytes is short; missing fields show as ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The data is copied to a block of exactly its size, so a read past it is
    // caught by the address sanitizer.
    std::vector<BYTE> exact(c.data);
    const void* p = c.nullData ? nullptr : exact.data();
    const DWORD cb = c.nullData ? 0 : static_cast<DWORD>(exact.size());
    // Passing nullptr for the known flag is allowed when the caller has no use for it. The results
    // are run with code 1, hence the leading "1:".
    const DecodedLine line = c.notify ? NotifyLine(c.what, p, cb, nullptr) : ResultLine(c.what, c.rowName, 1, p, cb);
    EXPECT_EQ(Narrow(line.line), c.expected);
    EXPECT_EQ(Narrow(line.shortLine), c.expectedShort);
  }
}

// The pointer decides, not the size: a size of 4 or 3128 next to a null pointer must not lead to a
// read. The subscriber row has no entries to list then, so its line is the label and arrow alone,
// without "?".
TEST(RadioProbeDecode, NullPointerWithASizeIsNoData) {
  const DecodedLine line = NotifyLine(RIL_NOTIFY_DISCONNECT, nullptr, 4, nullptr);
  EXPECT_EQ(Narrow(line.line), "DISCONNECT -> Initiator:?");
  EXPECT_EQ(Narrow(line.shortLine), "DISCONNECT: no data; its fields show as ?");
  EXPECT_EQ(Narrow(ResultLine(40, u"RIL_GetSubscriberNumbers", 1, nullptr, 3128).line),
            "1:RIL_GetSubscriberNumbers -> ");
}

// The two names fill their arrays with no terminator, so printing has to stop at the array's end
// and not run on into the bytes behind it. The long name is all zeros and prints as empty, not as
// "?", because its bytes are there; for the same reason the short line is empty.
TEST(RadioProbeDecode, UnterminatedTextStopsAtItsField) {
  RILOPERATORNAMES names{};
  std::memset(names.szShortName, 'S', sizeof(names.szShortName));
  std::memset(names.szNumName, 'N', sizeof(names.szNumName));
  const Blob blob = Bytes(names);
  const DecodedLine line = ResultLine(19, u"RIL_GetCurrentOperator", 1, blob.data(),
                                            static_cast<DWORD>(blob.size()));
  EXPECT_EQ(Narrow(line.line), "1:RIL_GetCurrOper -> dwParams = 0x0, ShortName:SSSSSSSSSSSSSSSS, LongName:, "
                               "NumName:NNNNNNNNNNNNNNNN");
  EXPECT_EQ(Narrow(line.shortLine), "");
}

// ---------------------------------------------------------------------------
// Waits
// ---------------------------------------------------------------------------

TEST(RadioProbeDecode, ValueWaits) {
  // A wait for registration status 5 (roaming) is not satisfied by status 1.
  const Blob one = Word(RIL_REGSTAT_UNREGISTERED);
  // The second argument is the value flag: 1 asks for the value to be compared, 0 accepts any
  // occurrence.
  const Blob five = Word(RIL_REGSTAT_ROAMING);
  EXPECT_FALSE(WaitValueMatches(RIL_NOTIFY_REGSTATUSCHANGED, 1, RIL_REGSTAT_ROAMING, one.data(), 4));
  EXPECT_TRUE(WaitValueMatches(RIL_NOTIFY_REGSTATUSCHANGED, 1, RIL_REGSTAT_ROAMING, five.data(), 4));
  // With a value to compare, missing data does not satisfy the wait, and neither do three bytes of
  // a four-byte status, even though they come from the matching blob.
  EXPECT_FALSE(WaitValueMatches(RIL_NOTIFY_REGSTATUSCHANGED, 1, RIL_REGSTAT_ROAMING, nullptr, 0));
  EXPECT_FALSE(WaitValueMatches(RIL_NOTIFY_REGSTATUSCHANGED, 1, RIL_REGSTAT_ROAMING, five.data(), 3));

  // The signal-quality value is the signal strength, not the size word.
  RILSIGNALQUALITY quality{};
  quality.cbSize = sizeof(quality);
  quality.nSignalStrength = -75;
  const Blob q = Bytes(quality);
  // The wait value is a DWORD, so -75 is passed as its bit pattern, 4294967221, and compared with
  // the strength field in the same form.
  EXPECT_TRUE(WaitValueMatches(RIL_NOTIFY_SIGNALQUALITY, 1, static_cast<DWORD>(-75), q.data(), 32));
  EXPECT_FALSE(WaitValueMatches(RIL_NOTIFY_SIGNALQUALITY, 1, 32, q.data(), 32));
  // Eight bytes end just before the strength at offset 8, so there is no value to compare and the
  // wait goes on.
  EXPECT_FALSE(WaitValueMatches(RIL_NOTIFY_SIGNALQUALITY, 1, static_cast<DWORD>(-75), q.data(), 8));

  struct Case {
    const char* name;
    DWORD code;
    DWORD waitValue;
    DWORD value;
    bool satisfied;
  };
  // The value must match as a whole: 0x4 shares a bit with 0x44 but does not satisfy a wait for
  // both systems.
  const Case cases[] = {
      {"disconnect remote", RIL_NOTIFY_DISCONNECT, 1, 1, true},
      {"disconnect local", RIL_NOTIFY_DISCONNECT, 1, 0, false},
      {"system 1X and EV", RIL_NOTIFY_SYSTEMCHANGED, 0x44, 0x44, true},
      {"system 1X only", RIL_NOTIFY_SYSTEMCHANGED, 0x44, 0x4, false},
      {"privacy on", RIL_NOTIFY_PRIVACYCHANGED, 1, 1, true},
      {"privacy off", RIL_NOTIFY_PRIVACYCHANGED, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Blob data = Word(c.value);
    EXPECT_EQ(WaitValueMatches(c.code, 1, c.waitValue, data.data(), 4), c.satisfied);
  }
}

TEST(RadioProbeDecode, PlainWaitsAndCodesWithoutValue) {
  const Blob one = Word(1);
  // Value flag 0: any occurrence, also without data.
  EXPECT_TRUE(WaitValueMatches(RIL_NOTIFY_REGSTATUSCHANGED, 0, 0, one.data(), 4));
  // With flag 0 the wait value is ignored, here a 5 with no data to match it.
  EXPECT_TRUE(WaitValueMatches(RIL_NOTIFY_REGSTATUSCHANGED, 0, 5, nullptr, 0));
  // A value flag on a code without a value takes any occurrence.
  EXPECT_TRUE(WaitValueMatches(RIL_NOTIFY_RING, 1, 2, nullptr, 0));
  // The data holds 1 and the wait asks for 2, yet it is satisfied: the stored index is printed but
  // is not offered as a wait value.
  EXPECT_TRUE(WaitValueMatches(RIL_NOTIFY_MSGSTORED, 1, 2, one.data(), 4));
  // A code the decoder does not know never satisfies a wait.
  EXPECT_FALSE(WaitValueMatches(RIL_NOTIFY_NITZ, 0, 0, nullptr, 0));
  // Starts as true so that the unknown code must clear it; the second call then has to set it
  // again. Both directions are needed, since a function that leaves the flag alone would pass one
  // of them.
  bool known = true;
  NotifyLine(RIL_NOTIFY_NITZ, nullptr, 0, &known);
  EXPECT_FALSE(known);
  NotifyLine(RIL_NOTIFY_PACKETDATASTATUS_ADV, one.data(), 4, &known);
  EXPECT_TRUE(known);
}

// ---------------------------------------------------------------------------
// Simulated notifications
// ---------------------------------------------------------------------------

struct Sent {
  // Counted rather than flagged, so that a test can tell nothing sent from sent once and from sent
  // twice.
  int count = 0;
  DWORD code = 0;
  Blob data;
  // Tells a null pointer from data of size 0, which would both leave the blob empty.
  bool null = false;
};

struct Answers {
  // Given out in the order of the prompts. Once they run out, further prompts receive an empty
  // string, so a test can start with no answers at all.
  std::vector<std::u16string> values;
  std::vector<std::string> labels;
  // The zero-based number of the prompt to refuse. The default is the largest size_t, an index no
  // prompt reaches, so nothing is cancelled.
  size_t cancelAt = static_cast<size_t>(-1);
};

// The notification rows and their codes, as the notification table gives them.
DWORD CodeOfRow(int row) {
  // Indexed by row number, so the order matters as much as the values: row 0 is 0x40001 and row 32
  // is 0x400005.
  static const DWORD kCodes[33] = {0x40001,  0x40002,  0x40003,  0x10001,  0x10002,  0x1000A,  0x40005,
                                   0x400007, 0x400006, 0x10003,  0x10004,  0x10005,  0x10006,  0x10007,
                                   0x10008,  0x10009,  0x80001,  0x80002,  0x80003,  0x80004,  0x20001,
                                   0x20002,  0x20003,  0x20004,  0x20005,  0x20006,  0x100001, 0x100002,
                                   0x100003, 0x800001, 0x800002, 0x400002, 0x400005};
  // Rows outside the table give 0 instead of reading past it, which lets the tests pass -1 and 33
  // through Simulate.
  return row >= 0 && row < 33 ? kCodes[row] : 0;
}

// Runs one simulation with a scripted user and a recording sender. Both callbacks hold plain
// pointers, so the two objects must outlive the call. The return value is passed on unchanged.
bool Simulate(int row, Answers* pAnswers, Sent* pSent) {
  return SendSimulatedNotification(
      row, CodeOfRow(row),
      [pAnswers](const WCHAR* label, std::u16string* value) {
        // The number of labels stored so far is the index of this prompt. It must be taken before
        // the push, or the first prompt would get the second answer.
        const size_t i = pAnswers->labels.size();
        // Stored before the cancel check, so a refused prompt still appears in the list and a test
        // can see where the dialogue stopped.
        pAnswers->labels.push_back(Narrow(label));
        if (i == pAnswers->cancelAt) return false;
        *value = i < pAnswers->values.size() ? pAnswers->values[i] : u"";
        return true;
      },
      [pSent](DWORD code, const void* data, DWORD size) {
        ++pSent->count;
        pSent->code = code;
        pSent->null = data == nullptr;
        const BYTE* pb = static_cast<const BYTE*>(data);
        // The bytes are copied, so the tests don't depend on how long the sender's buffer lives.
        // For a null pointer the range is empty whatever size was given. assign also replaces the
        // data of an earlier send when a Sent is used again.
        pSent->data.assign(pb, pb + (data != nullptr ? size : 0));
      });
}

// memcpy reads the word at any alignment. There is no bounds check, so at + 4 must not exceed the
// blob's size.
DWORD WordAt(const Blob& blob, size_t at) {
  DWORD w = 0;
  std::memcpy(&w, blob.data() + at, 4);
  return w;
}

TEST(RadioProbeDecode, SimulatedNotificationBlobs) {
  {
    SCOPED_TRACE("MSGSTORAGECHANGED");
    Answers answers;
    Sent sent;
    // ASSERT, because the reads that follow need a blob that was really sent.
    ASSERT_TRUE(Simulate(25, &answers, &sent));
    EXPECT_TRUE(answers.labels.empty());
    EXPECT_EQ(sent.code, 0x20006u);
    // A simulated record is sent in a buffer of 2756 bytes, the size of a message record, whatever
    // its own length. The size word inside still says 20, five DWORDs. The decoder must go by the
    // fields and accept the surplus.
    ASSERT_EQ(sent.data.size(), 2756u);
    EXPECT_EQ(WordAt(sent.data, 0), 20u);
    EXPECT_EQ(WordAt(sent.data, 4), 0u);
    // Offsets 8, 12 and 16 hold the read, write and store locations. The values 1, 3 and 2 are out
    // of sequence, so the decoded line "RL:1,WL:3,SL:2" confirms that each one is read from its
    // own place.
    EXPECT_EQ(WordAt(sent.data, 8), 1u);
    EXPECT_EQ(WordAt(sent.data, 12), 3u);
    EXPECT_EQ(WordAt(sent.data, 16), 2u);
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 2756, nullptr).line), "MSGSTORAGECHANGED ->RL:1,WL:3,SL:2");
  }
  {
    SCOPED_TRACE("DTMF");
    Answers answers;
    Sent sent;
    ASSERT_TRUE(Simulate(31, &answers, &sent));
    EXPECT_EQ(sent.code, 0x400002u);
    ASSERT_EQ(sent.data.size(), 4u);
    // 53 is the character '5'. Read as one word, the zero upper half is the terminator, so the
    // four bytes make a complete text.
    EXPECT_EQ(WordAt(sent.data, 0), 53u);
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 4, nullptr).line), "DTMFSIGNAL -> data:5");
  }
  struct WordCase {
    int row;
    DWORD code;
    DWORD word;
  };
  // Rows that send one fixed DWORD without asking anything. Each entry gives the row, the code
  // expected for it and the word.
  const WordCase words[] = {{1, 0x40002, 0},    {19, 0x80004, 12},   {23, 0x20004, 33},  {24, 0x20005, 44},
                            {26, 0x100001, 44}, {27, 0x100002, 44}, {28, 0x100003, 44}};
  for (const WordCase& w : words) {
    SCOPED_TRACE(w.row);
    Answers answers;
    Sent sent;
    ASSERT_TRUE(Simulate(w.row, &answers, &sent));
    EXPECT_TRUE(answers.labels.empty());
    EXPECT_EQ(sent.code, w.code);
    ASSERT_EQ(sent.data.size(), 4u);
    EXPECT_EQ(WordAt(sent.data, 0), w.word);
  }
  // These rows send a null pointer. The count is checked as well, since a notification without
  // data must still be sent, and just once.
  for (int row : {2, 8, 11, 12, 13, 14, 15, 29, 30}) {
    SCOPED_TRACE(row);
    Answers answers;
    Sent sent;
    ASSERT_TRUE(Simulate(row, &answers, &sent));
    EXPECT_EQ(sent.count, 1);
    EXPECT_TRUE(sent.null);
  }
}

TEST(RadioProbeDecode, SimulatedNotificationPrompts) {
  {
    SCOPED_TRACE("registration status");
    // The answer arrives as text and is sent as a DWORD of 5, which the decoder then prints.
    Answers answers{.values = {u"5"}};
    Sent sent;
    ASSERT_TRUE(Simulate(0, &answers, &sent));
    EXPECT_EQ(answers.labels, std::vector<std::string>{"(DWORD) Reg Status"});
    EXPECT_EQ(sent.code, 0x40001u);
    ASSERT_EQ(sent.data.size(), 4u);
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 4, nullptr).line), "REGSTATUSCHANGED -> Status:5");
  }
  {
    SCOPED_TRACE("ring");
    // The prompts ask for the address id first, while the line prints the call type first. With 2
    // and 1 as answers, a mix-up would show. The parameters are not filled in, hence the 0x0.
    Answers answers{.values = {u"2", u"1"}};
    Sent sent;
    ASSERT_TRUE(Simulate(3, &answers, &sent));
    EXPECT_EQ(answers.labels, (std::vector<std::string>{"(DWORD) Address Id", "(DWORD) Call type (voice = 1)"}));
    ASSERT_EQ(sent.data.size(), 2756u);
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 2756, nullptr).line),
              "RING -> CallType:1,valid field = 0x0, AddressID:2");
  }
  {
    SCOPED_TRACE("caller id, texts cut to 5 and 9 characters");
    // Both texts are longer than their limits: "5550100123" becomes "55501" and "Dr. Alice
    // Longname" becomes "Dr. Alice". The validity after them must still land in its own field.
    Answers answers{.values = {u"5550100123", u"Dr. Alice Longname", u"1"}};
    Sent sent;
    ASSERT_TRUE(Simulate(16, &answers, &sent));
    EXPECT_EQ(answers.labels, (std::vector<std::string>{"(STRING) Caller ID Address", "(STRING) Description",
                                                         "(DWORD) Validity"}));
    EXPECT_EQ(sent.code, 0x80001u);
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 2756, nullptr).line),
              "CALLERID -> Addr:55501,Desc:Dr. Alice,Valid:1");
  }
  {
    SCOPED_TRACE("call waiting");
    Answers answers{.values = {u"1", u"0", u"555", u"Carol", u"2"}};
    Sent sent;
    ASSERT_TRUE(Simulate(18, &answers, &sent));
    EXPECT_EQ(answers.labels.size(), 5u);
    EXPECT_EQ(WordAt(sent.data, 1588), 2u);  // the validity, not printed
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 2756, nullptr).line),
              "CALLWAITING -> CallType:1,AddrId:0,Addr:555,Desc:Carol,Valid");
  }
  {
    SCOPED_TRACE("signal quality: signed number");
    // Parsing stops at the first character that is no digit, so the unit is dropped and -80
    // remains. The other strengths are not asked for and stay 0.
    Answers answers{.values = {u"-80dBm"}};
    Sent sent;
    ASSERT_TRUE(Simulate(32, &answers, &sent));
    EXPECT_EQ(answers.labels, std::vector<std::string>{"(INT) RSSI"});
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 2756, nullptr).line),
              "SIGNALQUALITY -> BER:0,HSS:0,LSS:0,MXSS:0,MNSS:0,SS:-80");
    // The simulated data also works for a value wait, not just for the printed line, so a wait can
    // be tried out without a radio.
    EXPECT_TRUE(WaitValueMatches(sent.code, 1, static_cast<DWORD>(-80), sent.data.data(), 2756));
  }
  {
    SCOPED_TRACE("message");
    Answers answers;
    Sent sent;
    ASSERT_TRUE(Simulate(20, &answers, &sent));
    // A message fills the whole buffer, so here the size word equals the size sent.
    EXPECT_EQ(WordAt(sent.data, 0), 2756u);
    // The sender and the text are built in, and both length fields stay 0. The text prints all the
    // same because it is read up to its terminator.
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 2756, nullptr).line),
              "MESSAGE -> Flags:0x0,Type:65537,From:5550100,PrtclID:0,DCStype:0,DCSAlphabet:0,HdrLn:0,Msgln:0,Hdr:,"
              "Msg:Wish you were here!");
  }
  {
    SCOPED_TRACE("broadcast and status");
    Answers answers;
    Sent sent;
    ASSERT_TRUE(Simulate(21, &answers, &sent));
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 2756, nullptr).line),
              "BCMESSAGE -> Flags:0x0,Type:262145,Geo:0,MsgCode:0,UpNum:0,ID:0,DCSType:0,DCSAlpha:0,TotPages:0,"
              "PageNum:0,MsgLn:0,Msg:Broadcast: Wish you were here!");
    // The objects are used a second time; the code and data of the first send are overwritten
    // before they are read again.
    ASSERT_TRUE(Simulate(22, &answers, &sent));
    EXPECT_EQ(Narrow(NotifyLine(sent.code, sent.data.data(), 2756, nullptr).line),
              "STATUSMESSAGE -> Flags:0x0,Type:65538,TgtMsgRef:0,RecipAddr:,DlvStat:0,PrtclID:0,DCStype:0,"
              "DCSAlphabet:0,HdrLn:0,Msgln:0,Hdr:,Msg:Status: Wish you were here!");
  }
}

TEST(RadioProbeDecode, SimulatedNotificationCancelSendsNothing) {
  // The first prompt is answered and the second refused. The record is half filled at that point,
  // and nothing of it may be sent.
  Answers answers{.values = {u"1", u"2"}, .cancelAt = 1};
  Sent sent;
  EXPECT_FALSE(Simulate(4, &answers, &sent));
  EXPECT_EQ(answers.labels, (std::vector<std::string>{"(DWORD) Call Type (voice = 1)", "(DWORD) BaudRate"}));
  EXPECT_EQ(sent.count, 0);
  // Rows just below and just above the table are refused. Two labels are stored by now, so the
  // cancel at prompt 1 can't be what makes these calls return false.
  EXPECT_FALSE(Simulate(-1, &answers, &sent));
  EXPECT_FALSE(Simulate(33, &answers, &sent));
  EXPECT_EQ(sent.count, 0);
}

// An optional sign, then digits up to the first other character. Text with no leading number gives
// 0, and so does a leading blank, since it is not skipped. 4294967295 is 2^32 - 1 and wraps to -1
// in 32 bits.
TEST(RadioProbeDecode, SignedDecimal) {
  EXPECT_EQ(ParseSignedDecimal(u"5"), 5);
  EXPECT_EQ(ParseSignedDecimal(u"-75"), -75);
  EXPECT_EQ(ParseSignedDecimal(u"+12abc"), 12);
  EXPECT_EQ(ParseSignedDecimal(u"abc"), 0);
  EXPECT_EQ(ParseSignedDecimal(u""), 0);
  EXPECT_EQ(ParseSignedDecimal(u" 5"), 0);
  EXPECT_EQ(ParseSignedDecimal(u"4294967295"), -1);
}

}  // namespace
}  // namespace radioprobe
