// A started device for the tests of the device-specific command set: one
// client that talks to the driver through RIL_IOControl, the scripted board
// library (rcexecboard, whose tethered mode and host boot the tests script)
// and scripted bridge functions that record what they were asked.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <commonkit.h>
#include <host/module.h>
#include <vekat.h>
#include <vekbridge.h>
#include <vekcdma.h>
#include <vekprovision.h>

#include "byteorder.h"
#include "device_fixture.h"
#include "devspecific/devspecific.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"
#include "rilhandle.h"

namespace rctest {

// ---- the bridge functions, scripted ----

struct DsScript {
  std::vector<std::string> calls;
  // Keyed by the bare function name, without arguments, so one queue serves a call whatever it is
  // asked. DsFail fills it and DsCall takes from its front.
  std::map<std::string, std::deque<DWORD>> rcs;  // the next statuses of a call, then 0
  // Values the reads give.
  DWORD esn = 0x80A1B2C3;
  WORD mcc = 310;
  WORD imsi1112 = 0;
  std::u16string min = u"5551234567";
  std::u16string mdn = u"8585550100";
  WORD sid = 4145;
  WORD nid = 65535;
  WORD accolc = 7;
  WORD sci = 2;
  WORD prl = 20515;
  std::u16string nai = u"user@carrier.example";
  DWORD mnHaSpi = 0x1234;
  // GetGen derives the enable flags from the SPIs: 0xFFFFFFFF gives a flag of 0, any other value
  // 1. With these defaults the HA side reads as enabled and the AAA side as disabled.
  DWORD mnAaaSpi = 0xFFFFFFFF;
  WORD reverseTunneling = 1;
  DWORD home = 0x0A000001;
  DWORD primaryHa = 0x0A000002;
  DWORD secondaryHa = 0x0A000003;
  WORD activeProfile = 1;
  WORD enabled[6] = {1, 1, 0, 0, 0, 1};
  DWORD qcMip = 2;
  WORD termHome = 1, termSid = 0, termNid = 1;
  std::u16string hdrUserId = u"hdr-user";
  DWORD featureSupport = 0x15;
  WORD prefMode = 4;
  WORD hybrPref = 1;
  // A read that fails leaves this queue alone, and once it is empty the state read is 0.
  std::deque<DWORD> callStates;  // the states of the successful reads
  WORD commitResult = 1;  // as the bridge reports a commit
  WORD failureMask = 0;
  BYTE provisionState = 1;
  // The size held here does not reach the driver, because the fake sets dwSize to 0 after copying
  // the struct.
  VEK_STRUCT_OmadmConfig omadm = {24, 3, 1, 0, 1, 0xF, 0x3, 1};
};

// DsCall and DsFail take this lock themselves and a std::mutex is not recursive, so a fake that
// holds it must let go before it calls DsCall.
inline std::mutex& DsLock() { return ScriptLock<DsScript>(); }
inline DsScript& Ds() { return TheScript<DsScript>(); }
// Records the call and gives its next status.
inline DWORD DsCall(const std::string& call, const std::string& name) {
  DWORD rc = 0;
  {
    // The inner block ends the lock before RecordCall runs.
    std::lock_guard<std::mutex> guard(DsLock());
    // Indexing creates an empty queue for a name that was never scripted, and an empty queue means
    // status 0. After DsFail("SetSci", {5}) the first SetSci gives 5 and the later ones give 0.
    auto& queue = Ds().rcs[name];
    if (!queue.empty()) {
      rc = queue.front();
      queue.pop_front();
    }
  }
  return RecordCall<DsScript>(call, rc);
}
inline std::vector<std::string> DsCalls() { return RecordedCalls<DsScript>(); }
// Appends to what is already queued. A 0 in the list lets a call through before a later one fails:
// {0, 5} fails only the second call.
inline void DsFail(const std::string& name, std::initializer_list<DWORD> rcs) {
  std::lock_guard<std::mutex> guard(DsLock());
  for (DWORD rc : rcs) Ds().rcs[name].push_back(rc);
}
// Keeps the low byte of each character, so only ASCII text is recorded faithfully. A null pointer
// gives an empty string.
inline std::string N(const WCHAR* psz) {
  std::string s;
  for (; psz && *psz; ++psz) s.push_back((char)*psz);
  return s;
}
inline std::string S(DWORD v) { return std::to_string(v); }

namespace dsfake {
using R = VEK_RCODE;
// Records all eleven arguments in the order received. Numbers are written in decimal, addresses
// included: 0x0A000001 appears as 167772161.
inline R SetGen(WORD idx, WORD len, const WCHAR* nai, WORD haEn, DWORD haSpi, WORD aaaEn, DWORD aaaSpi, WORD rev,
                DWORD home, DWORD pri, DWORD sec) {
  return (R)DsCall("SetMipGen(" + S(idx) + "," + S(len) + "," + N(nai) + "," + S(haEn) + "," + S(haSpi) + "," +
                       S(aaaEn) + "," + S(aaaSpi) + "," + S(rev) + "," + S(home) + "," + S(pri) + "," + S(sec) + ")",
                   "SetMipGen");
}
inline R SetSecrets(WORD idx, WORD haLen, const WCHAR* ha, WORD aaaLen, const WCHAR* aaa) {
  // The lengths and whether the texts match them; the secrets are not kept.
  const bool fit = N(ha).size() == haLen && N(aaa).size() == aaaLen;
  return (R)DsCall("SetMipSecrets(" + S(idx) + "," + S(haLen) + "," + S(aaaLen) + (fit ? ")" : ",mismatch)"),
                   "SetMipSecrets");
}
inline R SetActive(WORD idx, DWORD) { return (R)DsCall("SetMipActive(" + S(idx) + ")", "SetMipActive"); }
inline R GetGen(WORD idx, WORD size, WCHAR* nai, WORD* haEn, DWORD* haSpi, WORD* aaaEn, DWORD* aaaSpi, WORD* rev,
                DWORD* home, DWORD* pri, DWORD* sec) {
  // Copies the whole script under one lock, so the values come from a single state, and the lock
  // is free again before DsCall takes it.
  const DsScript s = [] {
    std::lock_guard<std::mutex> guard(DsLock());
    return Ds();
  }();
  // The size is handed on unchanged here, whereas GetMin, PhoneNumber, HdrUserId and HdrPassword
  // add 1 to the count they receive.
  PutText(s.nai, nai, size);
  *haSpi = s.mnHaSpi;
  *haEn = s.mnHaSpi != 0xFFFFFFFF;
  *aaaSpi = s.mnAaaSpi;
  *aaaEn = s.mnAaaSpi != 0xFFFFFFFF;
  *rev = s.reverseTunneling;
  *home = s.home;
  *pri = s.primaryHa;
  *sec = s.secondaryHa;
  // The status is drawn after the outputs are written, so a scripted failure still leaves
  // plausible values behind. A test of a failing read therefore also shows whether the driver uses
  // them regardless.
  return (R)DsCall("GetMipGen(" + S(idx) + "," + S(size) + ")", "GetMipGen");
}
// Leaves both text buffers untouched and records neither the profile nor the sizes.
inline R GetSecrets(WORD, WORD, WCHAR*, WORD, DWORD, WCHAR*) { return (R)DsCall("GetMipSecrets", "GetMipSecrets"); }
inline R GetActive(WORD* idx, DWORD) {
  *idx = Scripted(&DsScript::activeProfile);
  return (R)DsCall("GetMipActive", "GetMipActive");
}
inline R GetEnabled(VEK_STRUCT_MipEnabledProfiles* p, DWORD) {
  {
    std::lock_guard<std::mutex> guard(DsLock());
    for (int i = 0; i < 6; ++i) p->awEnabled[i] = Ds().enabled[i];
  }
  return (R)DsCall("GetMipEnabled", "GetMipEnabled");
}
inline R Esn(DWORD* esn, DWORD) {
  *esn = Scripted(&DsScript::esn);
  return (R)DsCall("GetESN", "GetESN");
}
inline R GetMcc(WORD nam, WORD* v, DWORD) {
  *v = Scripted(&DsScript::mcc);
  return (R)DsCall("GetImsiMcc(" + S(nam) + ")", "GetImsiMcc");
}
inline R Get1112(WORD nam, WORD* v, DWORD) {
  *v = Scripted(&DsScript::imsi1112);
  return (R)DsCall("GetImsi1112(" + S(nam) + ")", "GetImsi1112");
}
inline R GetMin(WORD nam, WCHAR* psz, DWORD cch, DWORD) {
  PutText(Scripted(&DsScript::min), psz, cch + 1);
  return (R)DsCall("GetCdmaIMSI(" + S(nam) + "," + S(cch) + ")", "GetCdmaIMSI");
}
inline R GetSidNid(WORD nam, BYTE* p, DWORD) {
  // Packs two little-endian words into four bytes, SID first: 4145 (0x1031) and 65535 become 31 10
  // FF FF.
  WriteLE16(p, Scripted(&DsScript::sid));
  WriteLE16(p + 2, Scripted(&DsScript::nid));
  return (R)DsCall("GetHomeSidNid(" + S(nam) + ")", "GetHomeSidNid");
}
inline R GetAccolc(WORD nam, WORD* v, DWORD) {
  *v = Scripted(&DsScript::accolc);
  return (R)DsCall("GetAccolc(" + S(nam) + ")", "GetAccolc");
}
inline R GetSci(WORD* v, DWORD) {
  *v = Scripted(&DsScript::sci);
  return (R)DsCall("GetSci", "GetSci");
}
inline R Prl(WORD* v, DWORD) {
  *v = Scripted(&DsScript::prl);
  return (R)DsCall("GetPRLVersion", "GetPRLVersion");
}
inline R PhoneNumber(WCHAR* psz, DWORD cch, DWORD) {
  PutText(Scripted(&DsScript::mdn), psz, cch + 1);
  return (R)DsCall("GetPhoneNumber", "GetPhoneNumber");
}
inline R SetNam(WORD nam, DWORD) { return (R)DsCall("SetCurrentNam(" + S(nam) + ")", "SetCurrentNam"); }
inline R SetMdn(WORD nam, const WCHAR* mdn, DWORD) {
  return (R)DsCall("SetMobileDirNum(" + S(nam) + "," + N(mdn) + ")", "SetMobileDirNum");
}
inline R SetMcc(WORD nam, WORD v, DWORD) { return (R)DsCall("SetImsiMcc(" + S(nam) + "," + S(v) + ")", "SetImsiMcc"); }
inline R Set1112(WORD nam, WORD v, DWORD) {
  return (R)DsCall("SetImsi1112(" + S(nam) + "," + S(v) + ")", "SetImsi1112");
}
inline R SetMin(WORD nam, const WCHAR* min, DWORD) { return (R)DsCall("SetIMSI(" + S(nam) + "," + N(min) + ")", "SetIMSI"); }
inline R SetSidNid(WORD nam, DWORD v, DWORD) {
  // Splits the packed value the way GetSidNid lays it out, SID in the low half: 0xFFFF1031 for NAM
  // 0 is recorded as "SetHomeSidNid(0,4145,65535)".
  return (R)DsCall("SetHomeSidNid(" + S(nam) + "," + S(v & 0xFFFF) + "," + S(v >> 16) + ")", "SetHomeSidNid");
}
inline R SetAccolc(WORD nam, WORD v, DWORD) { return (R)DsCall("SetAccolc(" + S(nam) + "," + S(v) + ")", "SetAccolc"); }
inline R SetSci(WORD v, DWORD) { return (R)DsCall("SetSci(" + S(v) + ")", "SetSci"); }
// A commit has two outcomes that are scripted apart: the returned status, queued under "PstLock",
// and the result and mask written through the pointers. Status 0 can thus come with any
// commitResult.
inline R Lock(DWORD a, DWORD nam, WORD* result, WORD* mask, DWORD) {
  *result = Scripted(&DsScript::commitResult);
  *mask = Scripted(&DsScript::failureMask);
  return (R)DsCall("PstLock(" + S(a) + "," + S(nam) + ")", "PstLock");
}
// Records only whether the code matched, never the code itself. A code that does not match still
// gets status 0 unless a failure is queued under "PstUnlock".
inline R Unlock(DWORD code, DWORD) { return (R)DsCall(code == 123456 ? "PstUnlock(good)" : "PstUnlock(other)", "PstUnlock"); }
inline R GetQcMip(DWORD* v, DWORD) {
  *v = Scripted(&DsScript::qcMip);
  return (R)DsCall("GetDsQcMip", "GetDsQcMip");
}
inline R TermHome(WORD nam, WORD* v, DWORD) {
  *v = Scripted(&DsScript::termHome);
  return (R)DsCall("GetTermHome(" + S(nam) + ")", "GetTermHome");
}
inline R TermSid(WORD nam, WORD* v, DWORD) {
  *v = Scripted(&DsScript::termSid);
  return (R)DsCall("GetTermSid(" + S(nam) + ")", "GetTermSid");
}
inline R TermNid(WORD nam, WORD* v, DWORD) {
  *v = Scripted(&DsScript::termNid);
  return (R)DsCall("GetTermNid(" + S(nam) + ")", "GetTermNid");
}
inline R HdrUserId(WCHAR* psz, DWORD cch, DWORD) {
  PutText(Scripted(&DsScript::hdrUserId), psz, cch + 1);
  return (R)DsCall("GetHdrUserId(" + S(cch) + ")", "GetHdrUserId");
}
inline R HdrPassword(WCHAR* psz, DWORD cch, DWORD) {
  // A fixed text rather than a script value, so a test can change only the status of this read.
  PutText(u"secret-password", psz, cch + 1);
  return (R)DsCall("GetHdrPassword", "GetHdrPassword");
}
inline R Feature(DWORD* v, DWORD) {
  *v = Scripted(&DsScript::featureSupport);
  return (R)DsCall("GetGeneralFeatureSupport", "GetGeneralFeatureSupport");
}
inline R SetQcMip(WORD v, DWORD) { return (R)DsCall("SetDsQcMip(" + S(v) + ")", "SetDsQcMip"); }
inline R SetHdrUserId(const WCHAR* psz, DWORD) { return (R)DsCall("SetHdrUserId(" + N(psz) + ")", "SetHdrUserId"); }
inline R SetHdrPassword(const WCHAR* psz, DWORD) {
  // Only the length goes into the record, so a password never shows up in the call list or in a
  // failure message that prints it.
  return (R)DsCall("SetHdrPassword(" + S((DWORD)N(psz).size()) + " characters)", "SetHdrPassword");
}
inline R GetPref(WORD nam, WORD* v, DWORD) {
  *v = Scripted(&DsScript::prefMode);
  return (R)DsCall("GetPrefMode(" + S(nam) + ")", "GetPrefMode");
}
inline R SetPref(WORD nam, WORD v, DWORD) { return (R)DsCall("SetPrefMode(" + S(nam) + "," + S(v) + ")", "SetPrefMode"); }
inline R GetHybr(WORD* v, DWORD) {
  *v = Scripted(&DsScript::hybrPref);
  return (R)DsCall("GetHdrHybrPref", "GetHdrHybrPref");
}
inline R SetHybr(WORD v, DWORD) { return (R)DsCall("SetHdrHybrPref(" + S(v) + ")", "SetHdrHybrPref"); }
inline R CallState(DWORD* state, DWORD) {
  // The status comes first here, unlike in most of the reads, because a failed read must neither
  // write the state nor use one up. With statuses {5} and states {2, 3}, the reads give failure 5,
  // then 2, then 3, then 0.
  const DWORD rc = DsCall("GetCallConnectionState", "GetCallConnectionState");
  if (rc == 0) {
    std::lock_guard<std::mutex> guard(DsLock());
    auto& q = Ds().callStates;
    *state = q.empty() ? 0 : q.front();
    if (!q.empty()) q.pop_front();
  }
  return (R)rc;
}
inline R PowerSaveExit() { return (R)DsCall("PowerSaveExit", "PowerSaveExit"); }
inline R RtnReset() { return (R)DsCall("ATRtnReset", "ATRtnReset"); }
inline R Omadm(VEK_STRUCT_OmadmConfig* p, DWORD) {
  // Saved before the copy below overwrites the struct; the record shows the size the driver passed
  // in.
  const DWORD size = p->dwSize;
  *p = Scripted(&DsScript::omadm);
  p->dwSize = 0;  // the driver sets the answer's size itself
  return (R)DsCall("GetOMADMConfig(" + S(size) + ")", "GetOMADMConfig");
}
// Gives fixed values for the first five outputs and does not write the other six pointers. Only
// the status can be scripted.
inline R NetParams(BYTE* sci, BYTE* mode, BYTE* homeSid, BYTE* foreignSid, BYTE* foreignNid, BYTE*, BYTE*, ULONG*,
                   ULONG*, ULONG*, ULONG*, DWORD) {
  *sci = 2;
  *mode = 1;
  *homeSid = 1;
  *foreignSid = 0;
  *foreignNid = 1;
  return (R)DsCall("GetCDMANetworkParameters", "GetCDMANetworkParameters");
}
inline R ProvisionState(BYTE* b) {
  const DWORD rc = DsCall("ATGetProvisionStatus", "ATGetProvisionStatus");
  // Written only on success, so after a scripted failure the caller's byte keeps its earlier
  // value.
  if (rc == 0) *b = Scripted(&DsScript::provisionState);
  return (R)rc;
}
}  // namespace dsfake

// The radio's bridge table with the fakes.
inline void BindDsBridge(CRadio* radio) {
  // The getter returns a const reference, so the cast is what lets the table be changed in place.
  // A slot not assigned below keeps what it held before.
  CModemApiTable& t = const_cast<CModemApiTable&>(radio->GetModemApi());
  t.mpFnVekPstSetDsMipGenUser = Proc(&dsfake::SetGen);
  t.mpFnVekPstSetDsMipSsUserProf = Proc(&dsfake::SetSecrets);
  t.mpFnVekPstSetDsMipActiveProf = Proc(&dsfake::SetActive);
  t.mpFnVekPstGetDsMipGenUser = Proc(&dsfake::GetGen);
  t.mpFnVekPstGetDsMipSsUserProf = Proc(&dsfake::GetSecrets);
  t.mpFnVekPstGetDsMipActiveProf = Proc(&dsfake::GetActive);
  t.mpFnVekPstGetDsMipEnableProf = Proc(&dsfake::GetEnabled);
  t.mpFnVekGetESNOrlo = Proc(&dsfake::Esn);
  t.mpFnVekPstGetImsiMcc = Proc(&dsfake::GetMcc);
  t.mpFnVekPstGetImsi1112 = Proc(&dsfake::Get1112);
  // The IMSI slots work on the script's min, so their calls are recorded as GetCdmaIMSI and
  // SetIMSI, not under the fakes' own names.
  t.mpFnVekGetCdmaIMSI = Proc(&dsfake::GetMin);
  t.mpFnVekPstGetHomeSidNid = Proc(&dsfake::GetSidNid);
  t.mpFnVekPstGetAccolc = Proc(&dsfake::GetAccolc);
  t.mpFnVekPstGetSci = Proc(&dsfake::GetSci);
  t.mpFnVekGetPRLVersion = Proc(&dsfake::Prl);
  t.mpFnVekGetPhoneNumber = Proc(&dsfake::PhoneNumber);
  t.mpFnVekPstSetCurrentNam = Proc(&dsfake::SetNam);
  t.mpFnVekSetMobileDirNum = Proc(&dsfake::SetMdn);
  t.mpFnVekPstSetImsiMcc = Proc(&dsfake::SetMcc);
  t.mpFnVekPstSetImsi1112 = Proc(&dsfake::Set1112);
  t.mpFnVekSetIMSI = Proc(&dsfake::SetMin);
  t.mpFnVekPstSetHomeSidNid = Proc(&dsfake::SetSidNid);
  t.mpFnVekPstSetAccolc = Proc(&dsfake::SetAccolc);
  t.mpFnVekPstSetSci = Proc(&dsfake::SetSci);
  t.mpFnVekPstLock = Proc(&dsfake::Lock);
  t.mpFnVekPstUnlock = Proc(&dsfake::Unlock);
  t.mpFnVekPstGetDsQcMip = Proc(&dsfake::GetQcMip);
  t.mpFnVekPstGetTermHome = Proc(&dsfake::TermHome);
  t.mpFnVekPstGetTermSid = Proc(&dsfake::TermSid);
  t.mpFnVekPstGetTermNid = Proc(&dsfake::TermNid);
  t.mpFnVekPstGetHdrUserId = Proc(&dsfake::HdrUserId);
  t.mpFnVekPstGetHdrPassword = Proc(&dsfake::HdrPassword);
  t.mpFnVekGetGeneralFeatureSupport = Proc(&dsfake::Feature);
  t.mpFnVekPstSetDsQcMip = Proc(&dsfake::SetQcMip);
  t.mpFnVekPstSetHdrUserId = Proc(&dsfake::SetHdrUserId);
  t.mpFnVekPstSetHdrPassword = Proc(&dsfake::SetHdrPassword);
  t.mpFnVekPstGetPrefMode = Proc(&dsfake::GetPref);
  t.mpFnVekPstSetPrefMode = Proc(&dsfake::SetPref);
  t.mpFnVekGetHdrHybrPref = Proc(&dsfake::GetHybr);
  t.mpFnVekSetHdrHybrPref = Proc(&dsfake::SetHybr);
  t.mpFnVekGetCallConnectionState = Proc(&dsfake::CallState);
  t.mpFnVekPowerSaveExit = Proc(&dsfake::PowerSaveExit);
  t.mpFnVekATRtnReset = Proc(&dsfake::RtnReset);
  t.mpFnVekGetOMADMConfig = Proc(&dsfake::Omadm);
  t.mpFnVekGetCDMANetworkParameters = Proc(&dsfake::NetParams);
  t.mpFnVekATGetProvisionStatus = Proc(&dsfake::ProvisionState);
}

// A payload built at offsets.
class CPayload {
 public:
  // The size is fixed and the bytes start at zero, so fields a test does not set read as 0. The
  // setters do not check bounds: the offset plus the width of the value must stay within the size.
  explicit CPayload(size_t size) : m_bytes(size, 0) {}
  CPayload& Dword(size_t at, DWORD v) {
    WriteLE32(m_bytes.data() + at, v);
    return *this;
  }
  CPayload& Word(size_t at, WORD v) {
    WriteLE16(m_bytes.data() + at, v);
    return *this;
  }
  // Writes two bytes per character and no terminator; a terminator exists only where zero bytes
  // follow. "AB" at offset 4 fills bytes 4 to 7.
  CPayload& Wide(size_t at, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) WriteLE16(m_bytes.data() + at + 2 * i, text[i]);
    return *this;
  }
  CPayload& Narrow(size_t at, const std::string& text) {
    std::memcpy(m_bytes.data() + at, text.data(), text.size());
    return *this;
  }
  // Refers to the payload's own storage. From a temporary CPayload it may be passed straight to
  // Run but not kept.
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

// SetUp only resets the script; the device does not run until the test calls StartDevice, which
// must come before Run, TetheredCalls or HostBoots.
class DevSpecificTest : public DeviceTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    std::lock_guard<std::mutex> guard(DsLock());
    // Drops recorded calls, unused statuses and changed values, so nothing scripted by an earlier
    // test carries over.
    Ds() = DsScript();
  }
  void TearDown() override {
    // Goes before the base teardown, so that waits there run on real time even if the test had
    // replaced the clock.
    host::clock::SetReal();
    CoreTest::TearDown();
    // Closed last, so the presence line exists for as long as the device does. It is still null if
    // the test never called StartDevice.
    if (m_presence) CloseHandle(m_presence);
  }

  // A started device with one client, the scripted board and the fake
  // bridge functions. The module's presence line is low (not attached).
  void StartDevice() {
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    // When the named event already exists, CreateEventW opens it and ignores the initial state
    // asked for, so the line is pulled low explicitly, before the device starts.
    ResetEvent(m_presence);
    // A failed ASSERT inside a helper only leaves that helper; this wrapper stops the start here
    // as well. Tests need the same wrapper around StartDevice.
    ASSERT_NO_FATAL_FAILURE(StartClient(std::string(kBoardRegistry) + kDriverRegistry));
    ASSERT_NO_FATAL_FAILURE(BindBoard());
    HMODULE hBoard = m_radio->GetAuxModule();
    // The exports are looked up by name and cast, so the compiler cannot check these signatures;
    // they must be kept in step with the board library by hand.
    m_queueTethered = reinterpret_cast<void (*)(BOOL)>(GetProcAddressW(hBoard, u"RcExecBoardQueueTetheredResult"));
    m_tetheredCalls = reinterpret_cast<DWORD (*)(DWORD*, DWORD)>(GetProcAddressW(hBoard, u"RcExecBoardTetheredCalls"));
    m_setHostBoot = reinterpret_cast<void (*)(BOOL)>(GetProcAddressW(hBoard, u"RcExecBoardSetHostBootResult"));
    m_hostBoots = reinterpret_cast<DWORD (*)(DWORD*, DWORD)>(GetProcAddressW(hBoard, u"RcExecBoardHostBoots"));
    ASSERT_TRUE(m_queueTethered && m_tetheredCalls && m_setHostBoot && m_hostBoots);
    // Done once the device has started, so bridge calls made during the start do not reach the
    // fakes.
    BindDsBridge(m_radio);
  }
  // One action run by the executor: its result and answer.
  struct Outcome {
    HRESULT hr = S_OK;
    // Stays empty after a failure and when a successful action returns no data.
    std::vector<BYTE> answer;
  };
  // Calls the radio's executor directly on the test's thread, not through the client, and checks
  // the form of the response: success carries RIL_RESULT_OK, failure carries RIL_RESULT_ERROR with
  // the returned HRESULT as a four-byte blob.
  Outcome Run(DWORD action, const std::vector<BYTE>& payload) {
    const std::vector<BYTE> record = DevSpecRecord(action, payload);
    CResponse rsp;
    Outcome out;
    out.hr = m_radio->DevSpecific(&rsp, record.data(), (DWORD)record.size());
    void* blob = nullptr;
    DWORD size = 0;
    rsp.GetBlob(blob, size);
    if (SUCCEEDED(out.hr)) {
      EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_OK);
      // Copied out because rsp is local and ends with this call.
      if (size) out.answer.assign(static_cast<BYTE*>(blob), static_cast<BYTE*>(blob) + size);
    } else {
      EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_ERROR);
      EXPECT_EQ(size, 4u);
      // EXPECT does not stop the function, so this check keeps ReadLE32 from a missing or short
      // blob. E_FAIL, 0x80004005, is expected as the bytes 05 40 00 80.
      if (size == 4) {
        EXPECT_EQ((HRESULT)ReadLE32(static_cast<BYTE*>(blob)), out.hr);
      }
    }
    return out;
  }

  std::vector<DWORD> TetheredCalls() const { return Words32(m_tetheredCalls); }
  std::vector<DWORD> HostBoots() const { return Words32(m_hostBoots); }

  HANDLE m_presence = NULL;
  // These four pointers stay null until StartDevice has found the exports.
  void (*m_queueTethered)(BOOL) = nullptr;
  DWORD (*m_tetheredCalls)(DWORD*, DWORD) = nullptr;
  void (*m_setHostBoot)(BOOL) = nullptr;
  DWORD (*m_hostBoots)(DWORD*, DWORD) = nullptr;
};

}  // namespace rctest
