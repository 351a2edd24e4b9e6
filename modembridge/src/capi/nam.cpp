// NAM parameters, system preferences, the ERI file and the PRL version of a
// CDMA module, and the fixed answers for what the module does not offer
// (active NAM, activation mask, MDN lengths, longest outgoing SMS).
#include <cstring>
#include <memory>
#include <new>

#include "cdmastate.h"
#include "commonkit.h"

namespace {

// Temporary mode preference: the only values the module takes.
constexpr WORD CM_MODE_PREF_NO_CHANGE = 16;
constexpr WORD CNS_MODE_TERM_PERMANENT = 0;
constexpr WORD kRoamPrefHomeOnly = 1;
constexpr WORD kRoamPrefAffiliated = 2;
// With this value the band preference decides the roaming value; with 1 and 2 the band is not
// looked at.
constexpr WORD kRoamPrefByBand = 255;
constexpr DWORD kBandPrefA = 1;
constexpr DWORD kBandPrefB = 2;
constexpr DWORD kBandPrefAny = 65535;
// Handled the same as 65535. It does not fit in a WORD, so the band constants and the dwBandPref
// argument must stay DWORD.
constexpr DWORD kBandPrefAnyAlt = 65536;
// Outside roaming preferences.
constexpr ULONG kOrloRoamAutomatic = 0;
// These numbers are sent to the module, and the same 0 to 3 index kSystemPref when its answer is
// read, so neither list can be reordered alone.
constexpr ULONG kOrloRoamHomeOnly = 1;
constexpr ULONG kOrloRoamAffiliated = 2;
constexpr ULONG kOrloRoamAny = 3;

// System preference of each outside roaming preference 0..3.
constexpr WORD kSystemPref[] = {3, 2, 10, 4};
// Holds the table to one entry for each roaming value. VekPstGetSystemPref takes its range check
// from the same size.
static_assert(sizeof(kSystemPref) / sizeof(kSystemPref[0]) == 4, "four roaming preferences");

// The only setting: the getter reports it as a constant, and the setter refuses anything else.
constexpr WORD kHdrHybridOn = 1;
constexpr WORD kActivationMask = 0x8004;
constexpr WORD kMdnLength = 10;
constexpr WORD kMaxMoSmsLength = 160;
constexpr DWORD kEriInfoPresent = 1;
constexpr BYTE kHomeNameSize = 50;

// The two names of the module's one ERI file.
bool IsEriFileName(const WCHAR* pszName) {
  // The comparison is exact, case included, so "ERI_NAM1" is refused. A null name is simply no
  // match.
  return pszName != nullptr && (wcscmp(pszName, u"eri_nam1") == 0 || wcscmp(pszName, u"eri_nam2") == 0);
}

// Puts an empty text in place of a null name, so that the %s of a log line is never given a null
// pointer.
const WCHAR* Shown(const WCHAR* pszText) { return pszText != nullptr ? pszText : u""; }

void LogNamUnsupported(WORD wNam) {
  // This only warns; the caller goes on and answers for NAM 0.
  if (wNam != 0) KWLOG_W(u"Orlo doesn't support NAM = %d. Treated as Nam = 0", wNam);
}

// The home network's MCC, MNC, SID and NID.
struct HomeIds {
  WORD wMcc = 0;
  WORD wMnc = 0;
  WORD wSid = 0;
  WORD wNid = 0;
};
// Reads into a local and copies it out only on success, so after a failure *pHome still holds what
// the caller put there. The callers here pass a fresh HomeIds, which then stays all zeros.
VEK_RCODE ReadHomeNetwork(HomeIds* pHome) {
  HomeIds home;
  // The call requires room for the network's name, but the name itself is not used.
  CHAR szName[kHomeNameSize] = {};
  const VEK_RCODE rc =
      MapOrloStatus(g_VekOrloDll.GetHomeNetwork(&home.wMcc, &home.wMnc, kHomeNameSize, szName, &home.wSid, &home.wNid));
  if (rc == VEK_RCODE_OK) *pHome = home;
  return rc;
}

// One field of the home network (MCC, IMSI digits 11 and 12).
VEK_RCODE GetHomeField(WORD wNam, WORD* pwValue, WORD HomeIds::*pField, const WCHAR* pszLog) {
  // The warning comes before the frame check, so it is logged even when the call is then refused.
  LogNamUnsupported(wNam);
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwValue == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  HomeIds home;
  rc = ReadHomeNetwork(&home);
  // pField chooses the member, so that MCC and MNC share one read path; VekPstGetImsiMcc passes
  // &HomeIds::wMcc, for example.
  if (rc == VEK_RCODE_OK) *pwValue = home.*pField;
  // pszLog is used as the format, so it must hold exactly one integer placeholder. After a failed
  // read the line shows 0, and the caller's value is untouched.
  KWLOG_T(pszLog, home.*pField);
  return rc;
}

// A value of the parameter cache (slot cycle index, the home SID, foreign SID
// and foreign NID registration flags). An empty cache has no value of the
// module to give (the module is restarting, or its read failed): that is no
// answer, and nothing is written.
VEK_RCODE GetCachedValue(WORD* pwValue, BYTE CdmaNetworkParams::*pField, const WCHAR* pszLog) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwValue == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // The cached getters never ask the module themselves. They give what the last fill or refresh
  // left, which is why an empty cache has to be told apart from a value of 0.
  if (!g_CdmaParamCache.IsFilled()) {
    KWLOG_W(u"The network parameters have not been read from the module since it started");
    return VEK_RCODE_NOT_STARTED_OR_MISSING;
  }
  *pwValue = g_CdmaParamCache.Get().*pField;
  KWLOG_T(pszLog, *pwValue);
  return VEK_RCODE_OK;
}

// A fixed answer behind the frame.
VEK_RCODE FixedWord(WORD* pwValue, WORD wValue) {
  // Even a constant is given only once the frame has passed, so these functions refuse in the same
  // way as the ones that read the module.
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwValue == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pwValue = wValue;
  return VEK_RCODE_OK;
}

}  // namespace

// Passes the caller's pointers straight to the module and neither reads nor fills the parameter
// cache. It asks the module layer for the technology instead of using CdmaFrame.
VEKAPI VEK_RCODE VekGetCDMANetworkParameters(BYTE* pbSlotCycleIndex, BYTE* pbParam2, BYTE* pbHomeSidReg,
                                             BYTE* pbForeignSidReg, BYTE* pbForeignNidReg, BYTE* pbParam6,
                                             BYTE* pbParam7, ULONG* pulParam8, ULONG* pulParam9, ULONG* pulParam10,
                                             ULONG* pulRoaming, DWORD) {
  KWLOG_T(u"VekGetCDMANetworkParameters");
  if (g_VekOrloDll.GetWirelessTech() != VEK_WIRELESSTECH_Cdma) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  const VEK_RCODE rc = MapOrloStatus(
      g_VekOrloDll.GetCDMANetworkParameters(pbSlotCycleIndex, pbParam2, pbHomeSidReg, pbForeignSidReg, pbForeignNidReg,
                                            pbParam6, pbParam7, pulParam8, pulParam9, pulParam10, pulRoaming));
  if (rc != VEK_RCODE_OK) KWLOG_C(u"GetCDMANetworkParameters returns %d", rc);
  return rc;
}

// Reading the network parameters doubles as the readiness test: success fills the parameter cache
// and failure empties it. The cached getters and VekSetTempModePref refuse to work on an empty
// cache, so they depend on a fill such as this one.
VEKAPI VEK_RCODE VekIsModemReady(DWORD) {
  KWLOG_T(u"VekIsModemReady");
  if (g_VekOrloDll.GetWirelessTech() != VEK_WIRELESSTECH_Cdma) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  CdmaNetworkParams params;
  const ULONG status = ReadCdmaNetworkParams(&params);
  if (status == 0) {
    g_CdmaParamCache.Fill(params);
  } else {
    // The module is not ready. What the cache held may be another module's:
    // it is emptied, so that nothing of it is ever written back.
    KWLOG_C(u"GetCDMANetworkParameters returns %d", status);
    g_CdmaParamCache.Clear();
  }
  // This runs after success as well as failure. Do not call VekIsModemReady between unlocking or
  // collecting changes and saving them, because the pending changes and the SPC are dropped here.
  g_PendingProvisioning.ClearChangesAndSpc();
  return MapOrloStatus(status);
}

// Answered from the cache, with no module call. The registration flags below come the same way and
// ignore their NAM argument.
VEKAPI VEK_RCODE VekPstGetSci(WORD* pwSci, DWORD) {
  return GetCachedValue(pwSci, &CdmaNetworkParams::bSlotCycleIndex, u"Sci = %d");
}

VEKAPI VEK_RCODE VekPstSetSci(WORD, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // The module has no way to store it: the caller hears that nothing was written.
  KWLOG_W(u"Orlo module does not allo to set Slot cycle index");
  return VEK_RCODE_NOT_SUPPORTED;
}

VEKAPI VEK_RCODE VekPstGetTermHome(WORD, WORD* pwEnabled, DWORD) {
  return GetCachedValue(pwEnabled, &CdmaNetworkParams::bHomeSidReg, u"TermHomeEnable = %d");
}

VEKAPI VEK_RCODE VekPstGetTermSid(WORD, WORD* pwEnabled, DWORD) {
  return GetCachedValue(pwEnabled, &CdmaNetworkParams::bForeignSidReg, u"TermSidEnable = %d");
}

VEKAPI VEK_RCODE VekPstGetTermNid(WORD, WORD* pwEnabled, DWORD) {
  return GetCachedValue(pwEnabled, &CdmaNetworkParams::bForeignNidReg, u"TermNidEnable = %d");
}

VEKAPI VEK_RCODE VekPstGetAccolc(WORD, WORD* pwAccolc, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwAccolc == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  BYTE bAccolc = 0;
  rc = MapOrloStatus(g_VekOrloDll.GetACCOLC(&bAccolc));
  // The caller's value is set only on success; the log line below shows 0 after a failed read.
  if (rc == VEK_RCODE_OK) *pwAccolc = bAccolc;
  KWLOG_T(u"Accolc = %d", bAccolc);
  return rc;
}

// Nothing is stored or sent. Every NAM number is accepted, and the result is simply that of the
// frame.
VEKAPI VEK_RCODE VekPstSetCurrentNam(WORD wNam, DWORD) {
  if (wNam != 0) KWLOG_W(u"Orlo only handles one Nam. Treated (Nam = %d) as 0", wNam);
  return CdmaFrame();
}

// The answer is the MCC of the home network, read from the module on each call.
VEKAPI VEK_RCODE VekPstGetImsiMcc(WORD wNam, WORD* pwMcc, DWORD) {
  return GetHomeField(wNam, pwMcc, &HomeIds::wMcc, u"ImsiMcc = %d");
}

VEKAPI VEK_RCODE VekPstSetImsiMcc(WORD, WORD, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  KWLOG_W(u"Orlo module does not support SetIMSIMcc");
  return VEK_RCODE_NOT_SUPPORTED;
}

// Digits 11 and 12 of the IMSI are answered with the home network's MNC.
VEKAPI VEK_RCODE VekPstGetImsi1112(WORD wNam, WORD* pwDigits, DWORD) {
  return GetHomeField(wNam, pwDigits, &HomeIds::wMnc, u"Digits112 = %d");
}

VEKAPI VEK_RCODE VekPstSetImsi1112(WORD, WORD, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  KWLOG_W(u"Orlo module does not support SetImsi1112");
  return VEK_RCODE_NOT_SUPPORTED;
}

VEKAPI VEK_RCODE VekPstGetHomeSidNid(WORD wNam, BYTE* pbSidNid, DWORD) {
  LogNamUnsupported(wNam);
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pbSidNid == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  HomeIds home;
  rc = ReadHomeNetwork(&home);
  if (rc == VEK_RCODE_OK) {
    // The four bytes are SID then NID, each with its low byte first, so the buffer must hold at
    // least four. SID 4139 (0x102B) is stored as 0x2B, 0x10.
    pbSidNid[0] = static_cast<BYTE>(home.wSid & 0xFF);
    pbSidNid[1] = static_cast<BYTE>(home.wSid >> 8);
    pbSidNid[2] = static_cast<BYTE>(home.wNid & 0xFF);
    pbSidNid[3] = static_cast<BYTE>(home.wNid >> 8);
  }
  KWLOG_T(u"Home Sid = %u  and Home NID = %u, rc = %d ", home.wSid, home.wNid, rc);
  return rc;
}

// Asks the module afresh on each call and refreshes the cache along the way. The answer is taken
// from the new reading, not from the cached roaming value.
VEKAPI VEK_RCODE VekPstGetSystemPref(WORD, WORD* pwPreference, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwPreference == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  CdmaNetworkParams params;
  const ULONG status = ReadCdmaNetworkParams(&params);
  if (status != 0) {
    // Nothing was read: no preference to report, and the cache keeps its values.
    rc = MapOrloStatus(status);
    KWLOG_C(u"GetCDMANetworkParameters returns %d", rc);
    return rc;
  }
  // Must be taken before the refresh, so that the assertion compares the new reading with what the
  // cache held until now.
  const ULONG ulCachedRoaming = g_CdmaParamCache.Get().ulRoaming;
  g_CdmaParamCache.RefreshKeepingRoaming(params);
  TBD_Assert(ulCachedRoaming == params.ulRoaming, u"ASSERTION FAILURE: ===>g_ulRoaming == ulNewRoaming", KW_FILE,
             __LINE__);
  // Guards the table index. A roaming value of 2 gives system preference 10, while 4 or more is
  // reported as unknown and leaves the caller's value unset.
  if (params.ulRoaming >= sizeof(kSystemPref) / sizeof(kSystemPref[0])) {
    KWLOG_C(u"VekPstGetSystemPref fail: Out of range ulNewRoaming = %d", params.ulRoaming);
    return VEK_RCODE_UNKNOWN_VALUE;
  }
  *pwPreference = kSystemPref[params.ulRoaming];
  return VEK_RCODE_OK;
}

// Turns the roaming and band preferences into one of the four outside roaming values and writes it
// together with the cached parameters six to ten. It needs a filled cache and the SPC, and the
// arguments are judged before the cache is looked at.
VEKAPI VEK_RCODE VekSetTempModePref(WORD wModePref, WORD wModeTerm, DWORD dwModeDuration, DWORD dwBandPref,
                                    WORD wRoamPref) {
  KWLOG_T(u"VekSetTempModePref");
  // Mode, term and duration are only asserted on; none of them is sent to the module.
  TBD_Assert(wModePref == CM_MODE_PREF_NO_CHANGE, u"ASSERTION FAILURE: ===>nModePref == CM_MODE_PREF_NO_CHANGE",
             KW_FILE, __LINE__);
  TBD_Assert(wModeTerm == CNS_MODE_TERM_PERMANENT, u"ASSERTION FAILURE: ===>nModeTerm == CNS_MODE_TERM_PERMANENT",
             KW_FILE, __LINE__);
  TBD_Assert(dwModeDuration == 0, u"ASSERTION FAILURE: ===>nModeDur == 0", KW_FILE, __LINE__);
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;

  bool fRecognised = true;
  ULONG ulRoaming = kOrloRoamAutomatic;
  // Roaming preference 1 gives 1 and 2 gives 2, whatever the band. With 255 the band decides: 1 or
  // 2 gives 3 (any), while 65535 or 65536 gives 0 (automatic). Every other pair, such as 255 with
  // band 3, is refused before the module is called.
  if (wRoamPref == kRoamPrefHomeOnly) {
    ulRoaming = kOrloRoamHomeOnly;
  } else if (wRoamPref == kRoamPrefAffiliated) {
    ulRoaming = kOrloRoamAffiliated;
  } else if (wRoamPref == kRoamPrefByBand && (dwBandPref == kBandPrefA || dwBandPref == kBandPrefB)) {
    ulRoaming = kOrloRoamAny;
  } else if (wRoamPref == kRoamPrefByBand && (dwBandPref == kBandPrefAny || dwBandPref == kBandPrefAnyAlt)) {
    ulRoaming = kOrloRoamAutomatic;
  } else {
    fRecognised = false;
  }
  if (!fRecognised) {
    KWLOG_C(u"VekSetTempModePref cannot interpret nRoamPref = %d, nBandPref = %d", wRoamPref, dwBandPref);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  // Parameters six to ten go back as the module gave them; never made-up ones.
  if (!g_CdmaParamCache.IsFilled()) {
    KWLOG_C(u"VekSetTempModePref: the network parameters were never read from the module");
    return VEK_RCODE_NOT_STARTED_OR_MISSING;
  }

  // A copy is enough, as the module takes pointers to the fields. The cache itself changes only
  // once the module has accepted the write.
  CdmaNetworkParams params = g_CdmaParamCache.Get();
  CSpcCopy spc;
  rc = MapOrloStatus(g_VekOrloDll.SetCDMANetworkParameters(spc.Text(), &params.bParam6, &params.bParam7,
                                                           &params.ulParam8, &params.ulParam9, &params.ulParam10,
                                                           &ulRoaming));
  if (rc == VEK_RCODE_OK) {
    // Only the roaming value was new; the other parameters went back as they were cached, so
    // nothing else in the cache needs updating.
    g_CdmaParamCache.SetRoaming(ulRoaming);
    KWLOG_W(u"VekSetTempModePref: roaming preference %d set; the module must be reset for it to take effect",
            ulRoaming);
  } else {
    KWLOG_C(u"SetCDMANetworkParameters returns %d", rc);
  }
  return rc;
}

VEKAPI VEK_RCODE VekPstGetPrefMode(WORD, WORD* pwMode, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwMode == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG ulTechPref = 0, ulDuration = 0, ulPermanent = 0;
  // Only the technology preference makes up the answer; the duration and the permanent preference
  // are read for the log.
  rc = MapOrloStatus(g_VekOrloDll.GetNetworkPreference(&ulTechPref, &ulDuration, &ulPermanent));
  KWLOG_T(u"Orlo GetNetworkPreference : uTechPref = %lu, uDuration = %lu, uPermanentTechPref = %lu", ulTechPref,
          ulDuration, ulPermanent);
  if (rc != VEK_RCODE_OK) return rc;
  // The converted mode is stored before this flag is looked at, so with VEK_RCODE_UNKNOWN_VALUE
  // the caller's variable has been written but must not be relied on.
  BOOL fNotSupported = FALSE;
  *pwMode = ConvertOrlo2VekNvPrefOpMode(ulTechPref, &fNotSupported);
  KWLOG_T(u"Vek PrefMode = %d", *pwMode);
  return fNotSupported ? VEK_RCODE_UNKNOWN_VALUE : VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekPstSetPrefMode(WORD, WORD wMode, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  BOOL fNotSupported = FALSE;
  const ULONG ulTechPref = ConvertVek2OrloNvPrefOpMode(wMode, &fNotSupported);
  // The mode is converted before the module is called, so one with no counterpart changes nothing
  // there.
  if (fNotSupported) return VEK_RCODE_NOT_APPLICABLE;
  return MapOrloStatus(g_VekOrloDll.SetNetworkPreference(ulTechPref, 0));
}

VEKAPI VEK_RCODE VekGetHdrHybrPref(WORD* pwPreference, DWORD) { return FixedWord(pwPreference, kHdrHybridOn); }

VEKAPI VEK_RCODE VekSetHdrHybrPref(WORD wPreference, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // The module is not called: 1 succeeds because it is already the fixed state, and any other
  // value is refused.
  if (wPreference != kHdrHybridOn) {
    KWLOG_C(u"VekSetHdrHybrPref doesn't allow Hdr Hybrid Off");
    return VEK_RCODE_BAD_ARGUMENT;
  }
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetActiveNam(WORD* pwNam, DWORD) { return FixedWord(pwNam, 0); }

VEKAPI VEK_RCODE VekPriGetActivationMask(WORD* pwMask, DWORD) { return FixedWord(pwMask, kActivationMask); }

VEKAPI VEK_RCODE VekPriGetMDNLength(WORD* pwMin, WORD* pwMax, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // Both pointers are checked before either is written, so a refused call leaves both values
  // alone. The minimum and maximum are the same, which means an MDN of exactly 10 digits.
  if (pwMin == nullptr || pwMax == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pwMin = kMdnLength;
  *pwMax = kMdnLength;
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekPriGetMaxMosmsLen(WORD* pwLength, DWORD) { return FixedWord(pwLength, kMaxMoSmsLength); }

// The size is found by reading the whole ERI file into a scratch buffer that is then thrown away.
// The name is checked before pInfo, so an unknown name is "not supported" even with a null pInfo.
VEKAPI VEK_RCODE VekGetEFileInfo(const WCHAR* pszFileName, VEK_STRUCT_EFileInfo* pInfo, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (!IsEriFileName(pszFileName)) {
    KWLOG_C(u"VekGetEFileInfo doesn't handle pszEFilename = %s", Shown(pszFileName));
    return VEK_RCODE_NOT_SUPPORTED;
  }
  if (pInfo == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  pInfo->dwSize = sizeof(*pInfo);
  pInfo->dwPresent = kEriInfoPresent;
  // Filled in ahead of the read, so after a failure the record still shows ERI_FILE_SIZE and not a
  // measured size; the return code tells the two apart.
  pInfo->dwFileSize = ERI_FILE_SIZE;
  pInfo->dwReserved = 0;

  // Allocated without throwing, so that a lack of memory becomes a return code and not an
  // exception leaving an exported function.
  std::unique_ptr<BYTE[]> pbWork(new (std::nothrow) BYTE[ERI_FILE_SIZE]);
  if (!pbWork) return VEK_RCODE_FAILED;
  // Goes in as the room available and comes back as the file's size.
  ULONG ulSize = ERI_FILE_SIZE;
  const ULONG status = g_VekOrloDll.GetERIFile(&ulSize, pbWork.get());
  if (status == 0 && ulSize <= ERI_FILE_SIZE) {
    pInfo->dwFileSize = ulSize;
    return VEK_RCODE_OK;
  }
  KWLOG_C(u"GetERIFile returns rc = %d, fileSizeSensor = %d, ERI_FILE_SIZE = %d", status, ulSize, ERI_FILE_SIZE);
  // A size above the room takes precedence over the module's status, so the caller hears "too
  // small" whatever status came with it.
  return ulSize > ERI_FILE_SIZE ? VEK_RCODE_BUFFER_TOO_SMALL : MapOrloStatus(status);
}

// Reads straight into the caller's buffer, whose WORD size limits the room to 65535 bytes. The
// number of bytes read is not handed back; VekGetEFileInfo is the call that reports it.
VEKAPI VEK_RCODE VekGetEFile(const WCHAR* pszFileName, BYTE* pbBuffer, WORD cbBuffer, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (!IsEriFileName(pszFileName)) {
    KWLOG_C(u"VekGetEFile doesn't handle pszEFilename = %s", Shown(pszFileName));
    return VEK_RCODE_NOT_SUPPORTED;
  }
  if (pbBuffer == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG ulSize = cbBuffer;
  const ULONG status = g_VekOrloDll.GetERIFile(&ulSize, pbBuffer);
  if (status == 0 && ulSize <= cbBuffer) return VEK_RCODE_OK;
  KWLOG_C(u"GetERIFile returns rc = %d, fileSizeSensor = %d, nBufLen = %d", status, ulSize, cbBuffer);
  // With a buffer of 100 bytes and a reported size of 300 the result is "too small"; with a size
  // that fits, the module's own status is mapped.
  return ulSize > cbBuffer ? VEK_RCODE_BUFFER_TOO_SMALL : MapOrloStatus(status);
}

VEKAPI VEK_RCODE VekGetPRLVersion(WORD* pwVersion, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwVersion == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  WORD wVersion = 0;
  rc = MapOrloStatus(g_VekOrloDll.GetPRLVersion(&wVersion));
  // The caller's version is written only on success, whereas the log line below is written either
  // way and shows the local value.
  if (rc == VEK_RCODE_OK) *pwVersion = wVersion;
  KWLOG_T(u"PRL Version = %u", wVersion);
  return rc;
}
