// Every exported request function of the RIL client C API: the exact bytes of
// each request it sends (one table), and how each hands its answer over.
#include <algorithm>
#include <cstring>
#include <functional>

#include "rilclient_test_support.h"

namespace {

using riltest::Bytes;
using riltest::DsBare;
using riltest::DsRecord;
using riltest::RilClientTest;

using RilRequestTest = RilClientTest;

// Status texts are compared as narrow strings, so a mismatch prints readably in the test output.
std::string Text(const RilApiStatus& status) { return riltest::Narrow(status.text); }

// One request the call must send: its control code and the whole input buffer, which is compared
// byte for byte. The order within a row's list matters.
struct Sent {
  DWORD ioctl;
  std::vector<BYTE> input;
};

// A scripted answer for a request of the row.
struct Script {
  DWORD ioctl;
  // For a device-specific request this is the number that DsBare or DsRecord puts into its input.
  // Requests with a control code of their own use kAnyCid.
  DWORD cid;
  std::vector<BYTE> data;
};

// One row of the table. An empty sent list is a check in itself: the call must succeed without
// sending anything, as StartIOTA does when its flag is FALSE.
struct Case {
  const char* name;
  std::function<BOOL(RilApiStatus*)> call;
  std::vector<Sent> sent;
  // The default lets a row leave the answers out, in which case it scripts none and runs on
  // whatever the fixture replies.
  std::vector<Script> answers = {};
};

// Fills a record so that neighbouring bytes differ, and a field sent from the wrong offset shows
// up. Patterned<MIPPROFILE>(3) starts 3, 10, 17, and the values wrap at 256. T must be a plain
// record, because its bytes are overwritten directly.
template <typename T>
T Patterned(BYTE first) {
  T record;
  auto* bytes = reinterpret_cast<BYTE*>(&record);
  // Every byte is written, padding included, so the uninitialised record never adds random bytes
  // to an expected request.
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<BYTE>(first + i * 7);
  return record;
}

// Four bytes, unlike Bytes::Word, which NvText uses for one 16-bit character.
std::vector<BYTE> Word(DWORD value) { return Bytes().Dword(value); }

// The NV text record of 264 bytes.
std::vector<BYTE> NvText(const char16_t* text) {
  Bytes b;
  size_t n = 0;
  while (text[n] != 0) ++n;
  // The first word is the size of the whole record, 4 + 4 + 256 = 264. The second counts
  // characters, not bytes, and leaves out the terminator: for "pw" it is 2.
  b.Dword(264).Dword(static_cast<DWORD>(n));
  for (size_t i = 0; i < n; ++i) b.Word(text[i]);
  // Pads the text area to 256 bytes: "pw" takes 4 and leaves 252 zeros. The text may have at most
  // 128 characters, since beyond that the unsigned subtraction wraps around.
  b.Zeros(256 - 2 * n);
  return b;
}

// The NV write payload: item, length, data, and the 520-byte room.
std::vector<BYTE> NvWrite(DWORD item, const std::vector<BYTE>& data) {
  // The 512 zeros follow the data whatever its length, so the payload grows with it. "abc" gives 4
  // + 4 + 3 + 512 = 523 bytes, and a 264-byte text record gives 784.
  return Bytes().Dword(item).Dword(static_cast<DWORD>(data.size())).Raw(data.data(), data.size()).Zeros(512);
}

// What the table's calls write into; buffers they hand over are freed after each row.
ProvisionInfo provision;
// These live at namespace scope because the rows' lambdas capture nothing and run after Cases()
// has returned. Both table tests share them, so a value a row needs on input has to be set again
// before its call.
RILBYTECOUNTER counter;
char identity[32];
DWORD word;
BYTE byte;
SETUPGUIDEUIMASK mask;
OMADMCONFIG omadm;
ADVANCEDMENUINFO menu;
MIPPROFILE profileOut;
MIPLIST list;
MODEMVERSIONINFO version;
NAIPWUIDISPLAYMODE naiMode;
BYTE log[16];
DWORD logLen;
DWORD count;
// These three pointers receive buffers from the client. They start out null as namespace-scope
// variables, which FreeOutputs relies on for rows that hand over nothing.
GSMBANDENTRY* bands;
WCHAR* text;
BYTE* nv;
// Shared by the SIP and HDR read rows, which check only the requests. What lands in the texts is
// tested separately further down.
WCHAR user[NV_TEXT_CHARS];
WCHAR password[NV_TEXT_CHARS];


// Releases what the last row received. It has to run after each call, before another row
// overwrites a pointer and its buffer is lost.
void FreeOutputs() {
  for (void* p : {static_cast<void*>(bands), static_cast<void*>(text), static_cast<void*>(nv)})
    if (p != nullptr) LocalFree(p);
  // Without the reset, the next row that hands over no buffer would free this one a second time.
  bands = nullptr;
  text = nullptr;
  nv = nullptr;
}

// Builds the table afresh for each test that walks it, and refills provision on the way. Each row
// gives a name, the call, the requests expected in order and, where needed, the answers to script.
std::vector<Case> Cases() {
  // Static, so that the lambdas can use the records without a capture and the records are still
  // there when the rows run.
  static const MIPPROFILE profile = Patterned<MIPPROFILE>(3);
  static const PDSMPAPARAM pa = Patterned<PDSMPAPARAM>(9);
  provision = Patterned<ProvisionInfo>(1);
  // Four bits are set so that the payload has gaps. A client that sent the whole record, or only
  // its beginning, would not match.
  provision.dwMask = PROVISION_FIELD_1 | PROVISION_FIELD_8 | PROVISION_FIELD_200 | PROVISION_FIELD_800;
  // Fields of the bits set (read-only 0x800 is not sent), the rest zero.
  std::vector<BYTE> provisionPayload(124, 0);
  const auto* pb = reinterpret_cast<const BYTE*>(&provision);
  // Copies a range to the same offset in the expected payload, so fields that are sent keep their
  // place and the gaps stay zero.
  auto keep = [&](size_t at, size_t cb) { std::copy(pb + at, pb + at + cb, provisionPayload.begin() + at); };
  // Together the ranges cover bytes 0 to 47 and 62 to 69, and the other 68 of the 124 bytes must
  // go out as zero. The payload is fixed here, so the SetProvisionInfo row also fails if the
  // earlier GetProvisionInfo row changes one of the kept bytes of the shared record.
  keep(0, 12);
  keep(14, 2);
  keep(16, 32);
  keep(62, 8);
  keep(12, 2);

  // All device-specific requests share this control code and are told apart by the number inside
  // their input. DsBare builds a request that has only a number, DsRecord one that also has a
  // payload.
  const DWORD kDS = IOCTL_RIL_DEVSPECIFIC;
  const std::vector<BYTE> none;
  // The SetEquipmentState rows pin a translation: caller states 1 and 2 go out swapped, as 2 and
  // 1, while 0 and 3 go out unchanged. SetModemPowerState(1, ...) follows the same rule and
  // therefore ends with Word(2), after its code has gone out for validation. SaveAkey sends its 20
  // digits as single bytes plus a terminator, hence 21.
  return {
      // ---- plain requests ----
      {"Dial", [](RilApiStatus* s) { return Dial(u"+15551234", 1, 2, s); },
       {{IOCTL_RIL_DIAL, Bytes().Text("+15551234", 256).Dword(1).Dword(2)}}},
      {"HangUp", [](RilApiStatus* s) { return HangUp(s); }, {{IOCTL_RIL_HANGUP, none}}},
      {"SetEquipmentState reset", [](RilApiStatus* s) { return SetEquipmentState(0, s); },
       {{IOCTL_RIL_SETEQUIPMENTSTATE, Word(0)}}},
      {"SetEquipmentState on", [](RilApiStatus* s) { return SetEquipmentState(1, s); },
       {{IOCTL_RIL_SETEQUIPMENTSTATE, Word(2)}}},
      {"SetEquipmentState off", [](RilApiStatus* s) { return SetEquipmentState(2, s); },
       {{IOCTL_RIL_SETEQUIPMENTSTATE, Word(1)}}},
      {"SetEquipmentState offline", [](RilApiStatus* s) { return SetEquipmentState(3, s); },
       {{IOCTL_RIL_SETEQUIPMENTSTATE, Word(3)}}},
      {"ModGetPreferredPrivacyMode", [](RilApiStatus* s) { return ModGetPreferredPrivacyMode(s); },
       {{IOCTL_RIL_GETPREFERREDPRIVACYMODE, none}}},
      {"ModSetPreferredPrivacyMode", [](RilApiStatus* s) { return ModSetPreferredPrivacyMode(2, s); },
       {{IOCTL_RIL_SETPREFERREDPRIVACYMODE, Word(2)}}},
      {"ModGetRoamingMode", [](RilApiStatus* s) { return ModGetRoamingMode(s); }, {{IOCTL_RIL_GETROAMINGMODE, none}}},
      {"ModSetRoamingMode", [](RilApiStatus* s) { return ModSetRoamingMode(17, s); },
       {{IOCTL_RIL_SETROAMINGMODE, Word(17)}}},
      {"SaveAkey", [](RilApiStatus* s) { return SaveAkey(u"12345678901234567890", s); },
       {{IOCTL_RIL_SENDAKEY, Bytes().Raw("12345678901234567890", 21)}}},
      {"GetByteCounter", [](RilApiStatus* s) { return GetByteCounter(&counter, s); },
       {{IOCTL_RIL_GETPACKETBYTECOUNT, none}},
       {{IOCTL_RIL_GETPACKETBYTECOUNT, rilfake::kAnyCid, Bytes().Dword(20).Dword(1).Dword(2).Dword(3).Dword(4)}}},
      {"GetUserIdentity", [](RilApiStatus* s) { return GetUserIdentity(identity, sizeof(identity), s); },
       {{IOCTL_RIL_GETUSERIDENTITY, none}},
       {{IOCTL_RIL_GETUSERIDENTITY, rilfake::kAnyCid, Bytes().Raw("8A3F0012", 8)}}},
      // ---- device-specific, bare ----
      {"ModGetSysPrefMode", [](RilApiStatus* s) { return ModGetSysPrefMode(s); }, {{kDS, DsBare(21)}}},
      {"ModGetHDRHybrPrefMode", [](RilApiStatus* s) { return ModGetHDRHybrPrefMode(s); }, {{kDS, DsBare(54)}}},
      {"ModGetLocationStatus", [](RilApiStatus* s) { return ModGetLocationStatus(s); }, {{kDS, DsBare(0x8000)}}},
      {"ModGetRoamStatus", [](RilApiStatus* s) { return ModGetRoamStatus(s); }, {{kDS, DsBare(0x8001)}}},
      {"StartPTMode", [](RilApiStatus* s) { return StartPTMode(s); }, {{kDS, DsBare(32)}}},
      {"StopPTMode", [](RilApiStatus* s) { return StopPTMode(s); }, {{kDS, DsBare(33)}}},
      {"StopDMMode", [](RilApiStatus* s) { return StopDMMode(s); }, {{kDS, DsBare(43)}}},
      {"StartPDSMLocNotifstatus", [](RilApiStatus* s) { return StartPDSMLocNotifstatus(s); }, {{kDS, DsBare(67)}}},
      {"StartPDSMDldNotifstatus", [](RilApiStatus* s) { return StartPDSMDldNotifstatus(s); }, {{kDS, DsBare(68)}}},
      {"StopPDSMLocNotifstatus", [](RilApiStatus* s) { return StopPDSMLocNotifstatus(s); }, {{kDS, DsBare(69)}}},
      {"StopPDSMDldNotifstatus", [](RilApiStatus* s) { return StopPDSMDldNotifstatus(s); }, {{kDS, DsBare(70)}}},
      {"StartIOTA", [](RilApiStatus* s) { return StartIOTA(s, TRUE); }, {{kDS, DsBare(58)}}},
      {"StartIOTA without the flag", [](RilApiStatus* s) { return StartIOTA(s, FALSE); }, {}},
      {"StopIOTA", [](RilApiStatus* s) { return StopIOTA(s); }, {{kDS, DsBare(59)}}},
      {"GetPTMode", [](RilApiStatus* s) { return GetPTMode(&word, s); }, {{kDS, DsBare(34)}}},
      {"GetDMMode", [](RilApiStatus* s) { return GetDMMode(&word, s); }, {{kDS, DsBare(73)}}},
      {"GetCallstate", [](RilApiStatus* s) { return GetCallstate(&word, s); }, {{kDS, DsBare(74)}}},
      {"GetIOTALogSize", [](RilApiStatus* s) { return GetIOTALogSize(&word, s); }, {{kDS, DsBare(63)}}},
      {"GetProvisionState", [](RilApiStatus* s) { return GetProvisionState(&byte, s); }, {{kDS, DsBare(84)}}},
      {"GetSetupGuideUIMask", [](RilApiStatus* s) { return GetSetupGuideUIMask(&mask, s); }, {{kDS, DsBare(78)}}},
      {"GetOMADMConfig", [](RilApiStatus* s) { return GetOMADMConfig(&omadm, s); }, {{kDS, DsBare(80)}}},
      {"GetAdvancedMenuInfo", [](RilApiStatus* s) { return GetAdvancedMenuInfo(&menu, s); }, {{kDS, DsBare(82)}}},
      {"GetProvisionInfo", [](RilApiStatus* s) { return GetProvisionInfo(&provision, s); }, {{kDS, DsBare(12)}}},
      {"ReadPDSMPAData", [](RilApiStatus* s) { return ReadPDSMPAData(s); }, {{kDS, DsBare(66)}},
       {{kDS, 66, Bytes().Dword(1).Dword(2)}}},
      {"GetIOTALog",
       [](RilApiStatus* s) {
         // The length goes in as the room and comes back as the number of bytes copied, so it is
         // set inside the call, anew on each run.
         logLen = sizeof(log);
         return GetIOTALog(log, &logLen, s);
       },
       {{kDS, DsBare(62)}}},
      {"GetCurrentGSMBandAndList", [](RilApiStatus* s) { return GetCurrentGSMBandAndList(&count, &bands, s); },
       {{kDS, DsBare(4096)}}},
      {"GetGSMInfo", [](RilApiStatus* s) { return GetGSMInfo(&text, s); },
       {{kDS, DsBare(4098)}, {kDS, DsRecord(6, 22, Bytes().Raw("AT!GSTATUS?\r\n", 13))}}},
      // ---- device-specific, records ----
      {"SetDsMipProfile", [](RilApiStatus* s) { return SetDsMipProfile(&profile, s); },
       {{kDS, DsRecord(2, 12, Bytes().Raw(&profile, 256))}}},
      {"GetDsMipProfile",
       [](RilApiStatus* s) {
         // The record is input as well as output: the request carries the caller's 256 bytes. It
         // is filled right before the call, so no earlier content can reach the request.
         profileOut = profile;
         return GetDsMipProfile(&profileOut, s);
       },
       {{kDS, DsRecord(3, 12, Bytes().Raw(&profile, 256))}}},
      {"GetDsMipList", [](RilApiStatus* s) { return GetDsMipList(&list, s); },
       {{kDS, DsRecord(5, 12, Bytes().Zeros(4))}}, {{kDS, 5, Bytes().Dword(1).Dword(2)}}},
      {"SendATTunnel", [](RilApiStatus* s) { return SendATTunnel(4, "AT\r\n", &count, &text, s); },
       {{kDS, DsRecord(6, 13, Bytes().Raw("AT\r\n", 4))}}},
      {"StartDebugMode", [](RilApiStatus* s) { return StartDebugMode(s); },
       {{kDS, DsRecord(10, 12, Bytes().Zeros(220))}}},
      {"StopDebugMode", [](RilApiStatus* s) { return StopDebugMode(s); },
       {{kDS, DsRecord(11, 12, Bytes().Zeros(220))}}},
      {"SetProvisionInfo", [](RilApiStatus* s) { return SetProvisionInfo(&provision, s); },
       {{kDS, DsRecord(13, 12, provisionPayload)}}},
      {"ValidateSpc", [](RilApiStatus* s) { return ValidateSpc(123456, &word, s); },
       {{kDS, DsRecord(14, 12, Bytes().Dword(123456).Dword(0))}}},
      {"ReadNv", [](RilApiStatus* s) { return ReadNv(5, 7, &nv, s); },
       {{kDS, DsRecord(17, 12, Bytes().Dword(5).Dword(7))}}},
      {"WriteNv", [](RilApiStatus* s) { return WriteNv(5, 7, 3, "abc", s); },
       {{kDS, DsRecord(18, 12, NvWrite(5, Bytes().Raw("abc", 3)))}}},
      {"ModSetSysPrefMode", [](RilApiStatus* s) { return ModSetSysPrefMode(4, s); },
       {{kDS, DsRecord(23, 12, Word(4))}}},
      {"ModSetLocationMode", [](RilApiStatus* s) { return ModSetLocationMode(1, s); },
       {{kDS, DsRecord(31, 12, Word(1))}}},
      {"StartDMMode", [](RilApiStatus* s) { return StartDMMode(1, s); }, {{kDS, DsRecord(42, 13, Word(1))}}},
      {"GetVersionInfo", [](RilApiStatus* s) { return GetVersionInfo(&version, s); },
       {{kDS, DsRecord(45, 12, Bytes().Zeros(3080))}}, {{kDS, 45, Bytes().Wide(u"1.0")}}},
      {"DialEx", [](RilApiStatus* s) { return DialEx(u"5551234", 5, 6, s); },
       {{kDS, DsRecord(53, 12, Bytes().Text("5551234", 256).Dword(5).Dword(6))}}},
      {"ModSetHDRHybrPrefMode", [](RilApiStatus* s) { return ModSetHDRHybrPrefMode(2, s); },
       {{kDS, DsRecord(55, 12, Word(2))}}},
      {"EnableIOTA", [](RilApiStatus* s) { return EnableIOTA(1, s); }, {{kDS, DsRecord(56, 12, Word(1))}}},
      {"IsIOTAEnabled", [](RilApiStatus* s) { return IsIOTAEnabled(&word, s); },
       {{kDS, DsRecord(57, 12, Bytes().Zeros(4))}}},
      {"EnableTechHdrNotifications on", [](RilApiStatus* s) { return EnableTechHdrNotifications(7, s); },
       {{kDS, DsRecord(60, 12, Bytes().Zeros(4))}}},
      {"EnableTechHdrNotifications off", [](RilApiStatus* s) { return EnableTechHdrNotifications(0, s); },
       {{kDS, DsRecord(61, 12, Bytes().Zeros(4))}}},
      {"ReadPDSMPAParam", [](RilApiStatus* s) { return ReadPDSMPAParam(s); },
       {{kDS, DsRecord(64, 12, Bytes().Zeros(4))}}, {{kDS, 64, Bytes().Dword(36)}}},
      {"SetPDSMPAParam", [](RilApiStatus* s) { return SetPDSMPAParam(pa, s); },
       {{kDS, DsRecord(65, 12, Bytes().Raw(&pa, 36))}}},
      {"StartLBTrackSession", [](RilApiStatus* s) { return StartLBTrackSession(1, 2, 3, 4, 5, 6, s); },
       {{kDS, DsRecord(71, 12, Bytes().Dword(1).Dword(2).Dword(3).Dword(4).Dword(5).Dword(6))}}},
      {"EndLBTrackSession", [](RilApiStatus* s) { return EndLBTrackSession(7, 8, s); },
       {{kDS, DsRecord(72, 12, Bytes().Dword(7).Dword(8))}}},
      {"RtnReset", [](RilApiStatus* s) { return RtnReset(9, s); }, {{kDS, DsRecord(77, 12, Word(9))}}},
      {"GetNAIPWUIDisplayMode", [](RilApiStatus* s) { return GetNAIPWUIDisplayMode(3, &naiMode, s); },
       {{kDS, DsRecord(79, 12, Word(3))}}},
      {"InitiateHostBoot", [](RilApiStatus* s) { return InitiateHostBoot(2, s); },
       {{kDS, DsRecord(83, 12, Word(2))}}},
      {"SelectGSMBand", [](RilApiStatus* s) { return SelectGSMBand(5, s); }, {{kDS, DsRecord(4097, 4, Word(5))}}},
      {"GetItemnizedUMTSInfo", [](RilApiStatus* s) { return GetItemnizedUMTSInfo(-1, &text, s); },
       {{kDS, DsRecord(4099, 13, Word(0xFFFFFFFFu))}}},
      // ---- built from the others ----
      {"SetModemPowerState", [](RilApiStatus* s) { return SetModemPowerState(1, 1234, s); },
       {{kDS, DsRecord(14, 12, Bytes().Dword(1234).Dword(0))}, {IOCTL_RIL_SETEQUIPMENTSTATE, Word(2)}}},
      {"SetSIPNaiPassword", [](RilApiStatus* s) { return SetSIPNaiPassword(u"user@nai", u"pw", s, FALSE); },
       {{kDS, DsRecord(18, 12, NvWrite(1, NvText(u"user@nai")))}, {kDS, DsRecord(18, 12, NvWrite(2, NvText(u"pw")))}}},
      {"GetSIPNaiPassword", [](RilApiStatus* s) { return GetSIPNaiPassword(user, password, s); },
       {{kDS, DsRecord(17, 12, Bytes().Dword(1).Dword(0))}, {kDS, DsRecord(17, 12, Bytes().Dword(2).Dword(0))}}},
      {"SetHdrNaiPassword", [](RilApiStatus* s) { return SetHdrNaiPassword(u"hdr", u"secret", s); },
       {{kDS, DsRecord(18, 12, NvWrite(12, NvText(u"hdr")))}, {kDS, DsRecord(18, 12, NvWrite(13, NvText(u"secret")))}}},
      {"GetHdrNaiPassword", [](RilApiStatus* s) { return GetHdrNaiPassword(user, password, s); },
       {{kDS, DsRecord(17, 12, Bytes().Dword(12).Dword(0))}, {kDS, DsRecord(17, 12, Bytes().Dword(13).Dword(0))}}},
  };
}

// Runs the whole table within one session. Each row scripts its answers, clears the request log,
// makes its call and then compares the log with the expected list.
TEST_F(RilRequestTest, EveryExportSendsItsExactRequestBytes) {
  OpenSession();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The final 1 lets the answer serve a single request, so it does not linger to answer a later
    // row with the same number.
    for (const Script& s : c.answers) Answer(RIL_RESULT_OK, s.data, s.ioctl, s.cid, 1);
    // Drops the requests of the previous row, because the count below must cover this call alone.
    ClearRequests();
    RilApiStatus status = {};
    EXPECT_TRUE(c.call(&status)) << riltest::Narrow(status.text);
    // Done before the ASSERT below, which leaves the test at once and would otherwise leak the
    // row's buffer.
    FreeOutputs();
    EXPECT_EQ(status.code, 0);
    const auto requests = Requests();
    // This has to stop the test: the loop below indexes c.sent by the number of requests actually
    // sent, and would read past its end if there were too many.
    ASSERT_EQ(requests.size(), c.sent.size());
    for (size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(requests[i].code, c.sent[i].ioctl);
      EXPECT_EQ(requests[i].input, c.sent[i].input);
    }
  }
}

// Walks the same table with no session open. Even the StartIOTA row without its flag must fail
// here, although it succeeds in a session without sending a request, so the session check comes
// before the flag.
TEST_F(RilRequestTest, WithoutASessionEveryRequestFailsAndSendsNothing) {
  // With this request refused no session can come up. The calls may still send it while trying, so
  // it is filtered out before the check that nothing was sent.
  Refuse(IOCTL_RIL_GETEQUIPMENTSTATE, E_FAIL);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ClearRequests();
    RilApiStatus status = {};
    const BOOL ok = c.call(&status);
    // The call may have failed, but the shared pointers are released and reset all the same, so
    // each row starts from null.
    FreeOutputs();
    std::vector<rilfake::Request> sent;
    for (const auto& r : Requests())
      if (r.code != IOCTL_RIL_GETEQUIPMENTSTATE) sent.push_back(r);
    // The name is a const char*, so it is wrapped in a string to compare the characters instead of
    // the addresses.
    if (std::string(c.name) == "SetProvisionInfo") {
      // It does not check for a session: the proxy refuses the request.
      EXPECT_FALSE(ok);
      EXPECT_EQ(status.code, static_cast<LONG>(E_INVALIDARG));
      EXPECT_EQ(Text(status), "ERR_RIL_API_FAILURE");
      // Skips the common checks, which expect the not-initialized code and text.
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(Text(status), "Ril driver is not initialized");
    EXPECT_TRUE(sent.empty());
  }
}

// Checks that a query's answer ends up in the client's status record, which is then read back
// through GetRilStatus. The query itself returns no value to its caller.
TEST_F(RilRequestTest, PlainAnswersUpdateTheStatusRecord) {
  OpenSession();
  struct Case {
    const char* name;
    std::function<BOOL(RilApiStatus*)> call;
    DWORD ioctl;
    DWORD cid;
    DWORD value;
    // A pointer to member lets one loop check a different field for each row.
    DWORD RilStatus::*field;
  };
  // The values 2 to 7 are all different, so an answer stored in another row's field does not pass
  // by accident.
  const Case cases[] = {
      {"privacy", [](RilApiStatus* s) { return ModGetPreferredPrivacyMode(s); }, IOCTL_RIL_GETPREFERREDPRIVACYMODE,
       rilfake::kAnyCid, 2, &RilStatus::m_dwPrivacyMode},
      {"roaming mode", [](RilApiStatus* s) { return ModGetRoamingMode(s); }, IOCTL_RIL_GETROAMINGMODE,
       rilfake::kAnyCid, 3, &RilStatus::m_dwRoamingMode},
      {"system preference", [](RilApiStatus* s) { return ModGetSysPrefMode(s); }, IOCTL_RIL_DEVSPECIFIC, 21, 4,
       &RilStatus::m_dwSysPrefMode},
      {"HDR hybrid", [](RilApiStatus* s) { return ModGetHDRHybrPrefMode(s); }, IOCTL_RIL_DEVSPECIFIC, 54, 5,
       &RilStatus::m_dwHDRHybrPrefMode},
      {"location", [](RilApiStatus* s) { return ModGetLocationStatus(s); }, IOCTL_RIL_DEVSPECIFIC, 0x8000, 6,
       &RilStatus::m_dwLocationStatus},
      {"roam status", [](RilApiStatus* s) { return ModGetRoamStatus(s); }, IOCTL_RIL_DEVSPECIFIC, 0x8001, 7,
       &RilStatus::m_dwRoamStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(RIL_RESULT_OK, Word(c.value), c.ioctl, c.cid);
    RilApiStatus status;
    EXPECT_TRUE(c.call(&status));
    RilStatus rs;
    EXPECT_TRUE(GetRilStatus(&rs, &status));
    EXPECT_EQ(rs.*c.field, c.value);
    // A short answer leaves the word as it was.
    Answer(RIL_RESULT_OK, Bytes().Word(9), c.ioctl, c.cid);
    // The two-byte answer was scripted last and is therefore the one used. It is shorter than the
    // four-byte word, yet the call still succeeds and the earlier value stays in the record.
    EXPECT_TRUE(c.call(&status));
    EXPECT_TRUE(GetRilStatus(&rs, &status));
    EXPECT_EQ(rs.*c.field, c.value);
  }
}

TEST_F(RilRequestTest, SetEquipmentStateWithAnUnknownStateFailsWithoutARequest) {
  OpenSession();
  RilApiStatus status;
  EXPECT_FALSE(SetEquipmentState(4, &status));
  EXPECT_EQ(status.code, static_cast<LONG>(0x80004005));
  // The text is expected with its %d in place, because the message is passed on without being
  // formatted.
  EXPECT_EQ(Text(status), "Unknown Power State can not set radio %d state");
  EXPECT_TRUE(Requests().empty());
}

// Calls with a missing output or an unusable argument must fail before anything is sent. The error
// code is not uniform, so each call's own code is pinned.
TEST_F(RilRequestTest, QueriesWithoutPlacesForTheirAnswerFail) {
  OpenSession();
  RilApiStatus status;
  EXPECT_FALSE(GetNAIPWUIDisplayMode(12, nullptr, &status));
  EXPECT_EQ(status.code, RILAPI_E_BAD_CONTAINER);
  NAIPWUIDISPLAYMODE mode;
  // Here the output is valid, so the failure comes from the 12. The request table shows 3 being
  // accepted.
  EXPECT_FALSE(GetNAIPWUIDisplayMode(12, &mode, &status));
  EXPECT_EQ(status.code, RILAPI_E_BAD_CONTAINER);
  EXPECT_EQ(Text(status), "could not prepare for data");
  WCHAR* text = nullptr;
  EXPECT_FALSE(GetItemnizedUMTSInfo(-2, &text, &status));
  // A session is open at this point, so this code does not always mean a missing session: some
  // calls return it for a bad argument as well. The same holds for GetUserIdentity and
  // SendATTunnel below.
  EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
  EXPECT_FALSE(GetPTMode(nullptr, &status));
  EXPECT_EQ(status.code, RILAPI_E_BAD_CONTAINER);
  EXPECT_EQ(Text(status), "RIL response container params invalid");
  EXPECT_FALSE(GetUserIdentity(nullptr, 0, &status));
  EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
  DWORD count;
  EXPECT_FALSE(SendATTunnel(2, "AT", &count, nullptr, &status));
  EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(RilRequestTest, GetVersionInfoFillsTheLaterTextsOnlyWhenTheAnswerHoldsThem) {
  OpenSession();
  // Shorter than the 3080 bytes the request carries. It reaches to the end of the PRI text, and
  // the board library, IMEI and MEID texts lie beyond it.
  std::vector<BYTE> answer(2056, 0);
  // Writes UTF-16 text, low byte first, at a byte offset: character i goes to at + 2 * i. No
  // terminator is written, since the answer is already zero-filled.
  auto put = [&](size_t at, const char16_t* text) {
    for (size_t i = 0; text[i] != 0; ++i) {
      answer[at + 2 * i] = static_cast<BYTE>(text[i]);
      answer[at + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
  };
  put(0, u"drv");
  put(256, u"fw");
  put(1032, u"ESN1");
  put(1800, u"PRI");
  // Low byte first, so the two bytes read back as 0x1234.
  answer[770] = 0x34;
  answer[771] = 0x12;
  answer[1028] = 7;
  Answer(RIL_RESULT_OK, answer, IOCTL_RIL_DEVSPECIFIC, 45);
  MODEMVERSIONINFO info;
  // A fill other than zero shows the difference between a field left alone, which reads 0x5555,
  // and one that was cleared.
  memset(&info, 0x55, sizeof(info));
  RilApiStatus status;
  ASSERT_TRUE(GetVersionInfo(&info, &status));
  EXPECT_EQ(std::u16string(info.szDriverVersion), u"drv");
  EXPECT_EQ(std::u16string(info.szFirmwareVersion), u"fw");
  EXPECT_EQ(std::u16string(info.szIdentity), u"ESN1");
  EXPECT_EQ(std::u16string(info.szPriVersion), u"PRI");
  EXPECT_EQ(info.wPrlVersion, 0x1234);
  EXPECT_EQ(info.bEriValue, 7);
  // Beyond the answer the caller's record is untouched.
  EXPECT_EQ(info.szBoardLibVersion[0], 0x5555);
  EXPECT_EQ(info.szImei[0], 0x5555);
  EXPECT_EQ(info.szMeid[0], 0x5555);

  // An empty answer is logged and fails the call; the record is left and the
  // status stays the request's.
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 45);
  // A marker in place of the old text, so that clearing or refilling the record would be noticed.
  info.szDriverVersion[0] = u'x';
  EXPECT_FALSE(GetVersionInfo(&info, &status));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(info.szDriverVersion[0], u'x');
}

// Readers whose request succeeded with no answer only log it: TRUE, the
// request's status, nothing filled.
TEST_F(RilRequestTest, ReadersGivenNoAnswerOnlyLogIt) {
  OpenSession();
  MIPLIST list;
  // The same 0x55 fill, checked over the whole record at the end, shows that GetDsMipList neither
  // fills nor clears the list when no data came.
  std::memset(&list, 0x55, sizeof(list));
  const struct {
    const char* name;
    DWORD cid;
    std::function<BOOL(RilApiStatus*)> call;
  } cases[] = {
      {"GetDsMipList", 5, [&](RilApiStatus* s) { return GetDsMipList(&list, s); }},
      {"ReadPDSMPAData", 66, [](RilApiStatus* s) { return ReadPDSMPAData(s); }},
      {"ReadPDSMPAParam", 64, [](RilApiStatus* s) { return ReadPDSMPAParam(s); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, c.cid);
    RilApiStatus status;
    EXPECT_TRUE(c.call(&status));
    EXPECT_EQ(status.code, 0);
  }
  const BYTE* pb = reinterpret_cast<const BYTE*>(&list);
  EXPECT_TRUE(std::all_of(pb, pb + sizeof(list), [](BYTE b) { return b == 0x55; })) << "the list is untouched";
}

// The length is the buffer's room on input and the number of bytes copied on output. An answer of
// 40 bytes gives 40 in a buffer of 100, and 10 in a buffer of 10, where cutting it short still
// counts as success.
TEST_F(RilRequestTest, GetIOTALogCopiesTheSmallerOfTheTwoLengths) {
  OpenSession();
  std::vector<BYTE> answer(40);
  for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<BYTE>(i + 1);
  Answer(RIL_RESULT_OK, answer, IOCTL_RIL_DEVSPECIFIC, 62);
  BYTE buffer[100];
  memset(buffer, 0xEE, sizeof(buffer));
  DWORD length = sizeof(buffer);
  RilApiStatus status;
  ASSERT_TRUE(GetIOTALog(buffer, &length, &status));
  EXPECT_EQ(length, 40u);
  EXPECT_EQ(memcmp(buffer, answer.data(), 40), 0);
  // The byte right after the copied data keeps its fill, so the unused room is not written to.
  EXPECT_EQ(buffer[40], 0xEE);

  BYTE small[10];
  // The length still holds 40 from the first call. Without this reset the client would be told of
  // more room than the 10 bytes there are.
  length = sizeof(small);
  ASSERT_TRUE(GetIOTALog(small, &length, &status));
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(memcmp(small, answer.data(), 10), 0);
}

TEST_F(RilRequestTest, ValidateSpcSetsTheModeWhateverTheAnswerHolds) {
  OpenSession();
  // Both words of the answer are zero and the mode still becomes 2: it follows from the request's
  // success, not from the data.
  Answer(RIL_RESULT_OK, Bytes().Dword(0).Dword(0), IOCTL_RIL_DEVSPECIFIC, 14);
  DWORD mode = 0;
  RilApiStatus status;
  EXPECT_TRUE(ValidateSpc(1111, &mode, &status));
  EXPECT_EQ(mode, 2u);
  Answer(RIL_RESULT_ERROR, Bytes().Dword(0x8100010fu), IOCTL_RIL_DEVSPECIFIC, 14);
  // Set back to zero so that a write by the failing call would show.
  mode = 0;
  EXPECT_FALSE(ValidateSpc(1111, &mode, &status));
  EXPECT_EQ(mode, 0u);
}

TEST_F(RilRequestTest, NoCarrierFromTheAtTunnelSucceedsWithItsTextAndCodeTwo) {
  OpenSession();
  // The answer carries no data, so the text the caller receives is made by the client.
  Answer(RIL_RESULT_NOCARRIER, {}, IOCTL_RIL_DEVSPECIFIC, 6);
  DWORD count = 0;
  WCHAR* text = nullptr;
  RilApiStatus status;
  EXPECT_TRUE(SendATTunnel(4, "ATD\r", &count, &text, &status));
  EXPECT_EQ(status.code, 2);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"NO CARRIER\r");
  // The count includes the terminator: "NO CARRIER\r" has 11 characters, which gives 12. The 6
  // characters of the reply below give 7 in the same way.
  EXPECT_EQ(count, 12u);
  // The text belongs to the caller, who releases it with LocalFree.
  LocalFree(text);

  Answer(RIL_RESULT_OK, Bytes().Wide(u"\r\nOK\r\n"), IOCTL_RIL_DEVSPECIFIC, 6);
  text = nullptr;
  EXPECT_TRUE(SendATTunnel(4, "AT\r\n", &count, &text, &status));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"\r\nOK\r\n");
  EXPECT_EQ(count, 7u);
  LocalFree(text);

  // A failure hands over no text.
  Answer(RIL_RESULT_ERROR, {}, IOCTL_RIL_DEVSPECIFIC, 6);
  text = nullptr;
  // A recognisable value, to show that a failed call leaves the count alone too.
  count = 99;
  EXPECT_FALSE(SendATTunnel(4, "AT\r\n", &count, &text, &status));
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(count, 99u);
}

// The text joins both answers and ends three characters before the end of
// their d + c characters (d = info bytes / 2, c = the AT reply's characters).
TEST_F(RilRequestTest, GetGSMInfoJoinsBothAnswersAndCutsTheTextAsItsLengthsSay) {
  OpenSession();
  struct Case {
    const char* name;
    std::vector<BYTE> info;
    bool infoOk;
    std::vector<BYTE> at;
    bool atOk;
    std::u16string expected;
  };
  // In the first row the reply's first nine characters, "!GSTATUS:", are replaced by "= STATUS=".
  // That makes 3 + 9 + 12 = 24 characters, cut to 4 + 21 - 3 = 22, so the final "NE" is lost. A
  // reply of nine characters or fewer adds nothing. With both answers empty the limit would be
  // below zero, and the text is simply empty.
  const Case cases[] = {
      // d = 4 (GSM and its terminator), c = 21: 22 characters kept.
      {"both", Bytes().Wide(u"GSM"), true, Bytes().Wide(u"!GSTATUS: Mode ONLINE"), true, u"GSM= STATUS= Mode ONLI"},
      // c = 3, no separator: 4 characters may stay, "GSM" has 3.
      {"AT reply of 9 characters or less", Bytes().Wide(u"GSM"), true, Bytes().Wide(u"abc"), true, u"GSM"},
      {"empty answers", {}, true, {}, true, u""},
      // d = 1, c = 5: 3 characters may stay.
      {"odd byte counts", Bytes().Raw("G\0S", 3), true, Bytes().Raw("12345678901", 11), true, u"G"},
      // d = 2, c = 10: "AB= STATUS=Z" is cut to 9.
      {"no terminators", Bytes().Raw("A\0B\0", 4), true,
       Bytes().Raw("1\0002\0003\0004\0005\0006\0007\0008\0009\0Z\0", 20), true, u"AB= STATU"},
      // d = 0, c = 13: "= STATUS=9XYZ" is cut to 10.
      {"info refused", {}, false, Bytes().Wide(u"0123456789XYZ"), true, u"= STATUS=9"},
      // d = 4, c = 0: one character stays.
      {"AT failed", Bytes().Wide(u"GSM"), true, {}, false, u"G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Either answer can fail on its own. After a refused info request the AT command is still
    // sent, and its reply still makes up the text.
    Answer(c.infoOk ? RIL_RESULT_OK : RIL_RESULT_ERROR, c.info, IOCTL_RIL_DEVSPECIFIC, 4098);
    Answer(c.atOk ? RIL_RESULT_OK : RIL_RESULT_ERROR, c.at, IOCTL_RIL_DEVSPECIFIC, 6);
    WCHAR* text = nullptr;
    RilApiStatus status;
    // Only the info request decides the result: a failed AT command still returns TRUE.
    EXPECT_EQ(GetGSMInfo(&text, &status), c.infoOk ? TRUE : FALSE);
    // A text is handed over even when the call returns FALSE, so the caller must free it in both
    // cases.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), c.expected);
    LocalFree(text);
  }
}

TEST_F(RilRequestTest, SetSIPNaiPasswordResetsTheModemOnCarrierZeroEvenAfterAFailedWrite) {
  OpenSession();  // the carrier suffix "KW" is carrier 0
  // Makes the NV writes fail. No use count is given, so the rule also holds for the second call
  // below.
  Answer(RIL_RESULT_ERROR, Bytes().Dword(0x81000705u), IOCTL_RIL_DEVSPECIFIC, 18);
  RilApiStatus status;
  EXPECT_FALSE(SetSIPNaiPassword(u"u", u"p", &status, TRUE));
  EXPECT_EQ(status.code, 3);  // the write's failure is what is reported
  const auto requests = Requests();
  // One write and the reset: after the user name fails, the password is not written. Without a
  // failure there would be two writes, as the request table shows.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(rilfake::CidOf(requests[0].input), 18u);
  EXPECT_EQ(requests[1].code, static_cast<DWORD>(IOCTL_RIL_SETEQUIPMENTSTATE));
  // State 0 is the reset, the same request that SetEquipmentState(0) sends.
  EXPECT_EQ(requests[1].input, Word(0));

  ClearRequests();
  // With the last argument FALSE only the failed write remains, and no reset follows it.
  EXPECT_FALSE(SetSIPNaiPassword(u"u", u"p", &status, FALSE));
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(RilRequestTest, NaiTextsAreReadFromTheirItemsWithinTheCallersRoom) {
  OpenSession();
  // Builds a read answer: the item, a zero word, the length in characters, then the text. This
  // differs from the 264-byte record that is written.
  auto nvAnswer = [](DWORD item, const char16_t* text) {
    Bytes b;
    size_t n = 0;
    while (text[n] != 0) ++n;
    b.Dword(item).Dword(0).Dword(static_cast<DWORD>(n)).Wide(text);
    return b.Get();
  };
  // Longer than the caller's room, so the result must be cut to NV_TEXT_CHARS - 1 characters plus
  // a terminator.
  std::u16string longText(300, u'x');
  // Rules are taken newest first: item 12's answer serves the first read.
  Answer(RIL_RESULT_OK, nvAnswer(13, longText.c_str()), IOCTL_RIL_DEVSPECIFIC, 17, 1);
  Answer(RIL_RESULT_OK, nvAnswer(12, u"hdr-user"), IOCTL_RIL_DEVSPECIFIC, 17, 1);
  // The eight extra characters give a place to notice a write beyond the NV_TEXT_CHARS the client
  // may use.
  WCHAR user[NV_TEXT_CHARS + 8];
  WCHAR password[NV_TEXT_CHARS + 8];
  for (auto& ch : password) ch = u'#';
  RilApiStatus status;
  ASSERT_TRUE(GetHdrNaiPassword(user, password, &status));
  EXPECT_EQ(std::u16string(user), u"hdr-user");
  EXPECT_EQ(std::u16string(password), std::u16string(NV_TEXT_CHARS - 1, u'x'));
  EXPECT_EQ(password[NV_TEXT_CHARS], u'#');

  // An answer for another item empties the text.
  Answer(RIL_RESULT_OK, nvAnswer(99, u"other"), IOCTL_RIL_DEVSPECIFIC, 17);
  // This answer has no use limit and serves both reads. Neither asked for item 99, so both texts
  // come back empty while the call still succeeds.
  ASSERT_TRUE(GetHdrNaiPassword(user, password, &status));
  EXPECT_EQ(user[0], 0);
  EXPECT_EQ(password[0], 0);
}

TEST_F(RilRequestTest, GetProvisionInfoTakesTheFieldsItsMaskNames) {
  OpenSession();
  ProvisionInfo sent;
  // Every field of the answer is nonzero, so one that is copied although the mask does not name it
  // would show up in the zeroed record.
  memset(&sent, 0x11, sizeof(sent));
  sent.dwSize = 124;
  sent.dwMask = PROVISION_FIELD_2 | PROVISION_FIELD_2000;
  sent.dwEsn = 0xABCDEF;
  Answer(RIL_RESULT_OK, Bytes().Raw(&sent, sizeof(sent)), IOCTL_RIL_DEVSPECIFIC, 12);
  ProvisionInfo info;
  memset(&info, 0, sizeof(info));
  RilApiStatus status;
  ASSERT_TRUE(GetProvisionInfo(&info, &status));
  EXPECT_EQ(info.dwMask, sent.dwMask);
  EXPECT_EQ(info.dwEsn, 0xABCDEFu);
  EXPECT_EQ(info.szField48[0], 0x1111);
  EXPECT_EQ(info.wField120, 0x1111);
  // These fields hold 0x11 bytes in the answer too, but the mask does not name them, so they keep
  // the caller's zero.
  EXPECT_EQ(info.szField16[0], 0);
  EXPECT_EQ(info.wField12, 0);
  EXPECT_EQ(info.dwField116, 0u);

  // A short answer fills only what it holds.
  Answer(RIL_RESULT_OK, Bytes().Raw(&sent, 50), IOCTL_RIL_DEVSPECIFIC, 12);
  memset(&info, 0, sizeof(info));
  ASSERT_TRUE(GetProvisionInfo(&info, &status));
  // A field that lies within the 50 bytes is still taken, while one that ends past them is left
  // out whole instead of being filled in part.
  EXPECT_EQ(info.dwEsn, 0xABCDEFu);
  EXPECT_EQ(info.szField48[0], 0);  // ends at 56, beyond the answer
}

TEST_F(RilRequestTest, BandListAndUmtsTextAreNewBuffersOfTheCaller) {
  OpenSession();
  GSMBANDENTRY entries[2] = {};
  entries[0].dwValue = 1;
  entries[1].dwValue = 7;
  entries[1].szName[0] = u'B';
  // The 100 zero bytes after the two entries must not be counted as further bands.
  Answer(RIL_RESULT_OK, Bytes().Raw(entries, sizeof(entries)).Zeros(100), IOCTL_RIL_DEVSPECIFIC, 4096);
  DWORD count = 0;
  GSMBANDENTRY* list = nullptr;
  RilApiStatus status;
  ASSERT_TRUE(GetCurrentGSMBandAndList(&count, &list, &status));
  ASSERT_EQ(count, 2u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[1].dwValue, 7u);
  EXPECT_EQ(list[1].szName[0], u'B');
  LocalFree(list);

  // The four bytes hold no terminator, so the client has to add one to the text it hands over.
  Answer(RIL_RESULT_OK, Bytes().Raw("H\0i\0", 4), IOCTL_RIL_DEVSPECIFIC, 4099);
  WCHAR* text = nullptr;
  ASSERT_TRUE(GetItemnizedUMTSInfo(3, &text, &status));
  EXPECT_EQ(std::u16string(text), u"Hi");
  LocalFree(text);
}

TEST_F(RilRequestTest, ByteCounterAndIdentityComeFromTheirAnswers) {
  OpenSession();
  // The third and fourth words become the received and sent counts. The last word, 99, must not
  // reach the caller, whose dwWord4 reads zero.
  Answer(RIL_RESULT_OK, Bytes().Dword(20).Dword(1).Dword(300).Dword(400).Dword(99), IOCTL_RIL_GETPACKETBYTECOUNT);
  RILBYTECOUNTER counter = {};
  RilApiStatus status;
  ASSERT_TRUE(GetByteCounter(&counter, &status));
  EXPECT_EQ(counter.dwSize, 20u);
  EXPECT_EQ(counter.dwBytesReceived, 300u);
  EXPECT_EQ(counter.dwBytesSent, 400u);
  EXPECT_EQ(counter.dwWord4, 0u);

  Answer(RIL_RESULT_OK, Bytes().Raw("31004150", 8), IOCTL_RIL_GETUSERIDENTITY);
  // Room for the eight characters and a terminator. With a buffer of eight the call fails instead
  // of cutting the text, unlike GetIOTALog.
  char identity[9];
  ASSERT_TRUE(GetUserIdentity(identity, sizeof(identity), &status));
  EXPECT_STREQ(identity, "31004150");
  char tooSmall[8];
  EXPECT_FALSE(GetUserIdentity(tooSmall, sizeof(tooSmall), &status));
  EXPECT_EQ(status.code, RILAPI_E_BAD_CONTAINER);
}

TEST_F(RilRequestTest, AnIdentityAnswerWithoutDataTimesOut) {
  OpenSession();
  RilApiStatus status;
  char identity[16];
  // The call blocks until its timeout, so it runs on its own while the test moves the clock.
  auto call = Async([&] { return GetUserIdentity(identity, sizeof(identity), &status); });
  // The clock may advance only once the call is waiting on it. Advancing earlier would put the
  // 8000 behind the start of the wait, and the timeout would never be reached.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(8000);
  ASSERT_TRUE(Done(call));
  EXPECT_FALSE(call.get());
  EXPECT_EQ(status.code, RILAPI_E_TIMEOUT);
}

TEST_F(RilRequestTest, RegistryWrappersNeedNoSession) {
  // A code and text that no wrapper would set by itself. Finding 77 at the end shows that these
  // calls leave the status alone.
  RilApiStatus status = {77, u"kept"};
  int index = 99;
  EXPECT_TRUE(GetCarrierIndex(&index, &status));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(SetCallGuardRegistry(5, &status));
  DWORD value = 0;
  EXPECT_TRUE(GetCallGuardRegistry(&value, &status));
  EXPECT_EQ(value, 5u);
  // The two setters get different values and the UI one is called first. Reading 3 back therefore
  // shows which value the getter uses, not merely which was written last.
  EXPECT_TRUE(SetAutoUpdateTimeUI(3, &status));
  EXPECT_TRUE(SetAutoUpdateTime(1, &status));
  EXPECT_TRUE(GetAutoUpdateTime(&value, &status));
  EXPECT_EQ(value, 3u);  // the UI value
  EXPECT_TRUE(SetSetupGuideDisabledRegistry(1, &status));
  EXPECT_TRUE(GetSetupGuideDisabledRegistry(&value, &status));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(status.code, 77);
  EXPECT_TRUE(Requests().empty());
  // None of the calls opened a session as a side effect.
  EXPECT_FALSE(commonkit::rilcontrol::HasSession());
}

}  // namespace
