// Voice and audio: the gain, audio-device and muting requests, the muting and
// local tones that call control uses, and the programming of the module's
// audio profiles from "RIL\Audio". The module comes in two audio families
// that take different modem calls for the same settings: the M2M family
// (profile read, one field replaced, profile written back) and the TZ58
// family (the plain audio methods); with neither, requests are stored only.
#include <cstdio>
#include <cstring>

#include <commonkit.h>

#include "audio/audio.h"
#include "byteorder.h"
#include "call/call.h"
#include "ioctl_table.h"
#include "radio.h"
#include "radiocaps.h"
#include "response.h"
#include "rildefs.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

// These numbers are the IOCTL functions that audio.h lists for the handlers; each RILDrv_ handler
// passes its own to QueueRequest.
const DWORD kFnGetAudioGain = 44;
const DWORD kFnSetAudioGain = 45;
const DWORD kFnSetAudioDevices = 47;
const DWORD kFnGetAudioMuting = 48;
const DWORD kFnSetAudioMuting = 49;

#define AUDIO_KEY u"Software\\Halvard Inc\\RIL\\Audio"

// Bits of the params word at offset 4 of the gain and device records. A clear bit means that the
// record's value for that direction is not part of the request.
const DWORD kGainTx = 0x1;
const DWORD kGainRx = 0x2;
const DWORD kDeviceTx = 0x1;
const DWORD kDeviceRx = 0x2;
// Receive gain to level: the TZ58 family's levels 1 to 7, the M2M family's 0 to 5.
const DWORD kTz58GainStep = 0x2AAA8000;
// With this step the largest gain, 0xFFFFFFFF, divides to 6 and so gives level 7; gain 0 gives
// level 1 and 0x80000000 gives level 4.
const DWORD kTz58MaxLevel = 7;
// With this step 0xFFFFFFFF divides to 5 and 0x80000000 to 2, so the quotient stays within 0 to 5
// and SetAudioGain needs no upper limit for this family.
const DWORD kM2MGainStep = 0x33330000;
const WORD kDefaultM2MToneMs = 500;
const int kSelectAttempts = 3;
const DWORD kSubkeyNameChars = 260;
const DWORD kPcmStages = 5;
const DWORD kPcmNumbersPerStage = 5;
// Five stages of five numbers. It must stay the product of the two constants above, because
// ReadPcmFilter computes its indexes from them.
const WORD kPcmTableSize = 25;
const WORD kPcmFlag = 0xFFFF;
const DWORD kTz58GainLevels = 7;
const DWORD kM2MGainLevels = 6;

typedef DWORD (*PFN_VEKATSETSIDETONEGAIN)(BYTE bGain, WORD wValue);

// One row of the mapping from a RIL receive device to the modem's mode number.
struct DEVICEMODE {
  DWORD dwDevice;
  BYTE bMode;
};
// The two numberings follow no formula, so the mapping is a table: speaker (2) becomes mode 3 and
// car kit (4) becomes mode 5. A new device needs a row here, or it is treated as no device.
constexpr DEVICEMODE kDeviceModes[] = {{1, 0}, {2, 3}, {3, 1}, {4, 5}, {5, 2}, {32, 4}};

// Puts the error in the response, if there is one, and hands the code back for the return
// statement. The null test matters because call handling runs SetAudioMute and SetAudioDevice
// without a response.
HRESULT Fail(CResponse* pRsp, HRESULT hr) {
  if (pRsp) pRsp->MakeError(hr);
  return hr;
}

// Succeeds for a REG_DWORD of exactly four bytes; a missing value and one of another type look the
// same to the caller. On failure *pdw keeps its old content, so callers use it only after TRUE.
BOOL ReadValue(HKEY hKey, LPCWSTR pszName, DWORD* pdw) {
  DWORD dwType = 0;
  DWORD cb = sizeof(DWORD);
  DWORD dw = 0;
  if (RegQueryValueExW(hKey, pszName, NULL, &dwType, reinterpret_cast<BYTE*>(&dw), &cb) != ERROR_SUCCESS ||
      dwType != REG_DWORD || cb != sizeof(DWORD)) {
    return FALSE;
  }
  *pdw = dw;
  return TRUE;
}

// Parses "a,b,c,d,e" (hexadecimal) into five numbers; FALSE for any other count.
BOOL ParsePcmStage(LPCWSTR psz, DWORD rgdw[kPcmNumbersPerStage]) {
  // Counts the numbers stored so far. On FALSE, rgdw may already hold some of them, so the caller
  // must drop it.
  DWORD c = 0;
  const WCHAR* p = psz;
  while (*p) {
    while (*p == u' ') ++p;
    DWORD dw = 0;
    int cDigits = 0;
    // The 0x prefix is optional and is not counted as a digit, so "0x" alone fails the digit test
    // below.
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) p += 2;
    for (;; ++p, ++cDigits) {
      const WCHAR ch = *p;
      DWORD d = 0;
      if (ch >= u'0' && ch <= u'9') d = ch - u'0';
      else if (ch >= u'a' && ch <= u'f') d = ch - u'a' + 10;
      else if (ch >= u'A' && ch <= u'F') d = ch - u'A' + 10;
      else break;
      // Each digit shifts the value by four bits: "1A" gives 1, then 1 * 16 + 10 = 26.
      dw = dw * 16 + d;
    }
    while (*p == u' ') ++p;
    // An empty field, as in "1,,2", stops here with no digits. A sixth number is refused before
    // the store below could write past the array.
    if (cDigits == 0 || c >= kPcmNumbersPerStage) return FALSE;
    rgdw[c++] = dw;
    // After a number only a comma or the end of the text is accepted; a comma after the fifth
    // number is passed over and the count still decides.
    if (*p == u',') {
      ++p;
    } else if (*p) {
      return FALSE;
    }
  }
  return c == kPcmNumbersPerStage;
}

// The 25-number table of one direction's PCM filter; FALSE when it is not to be sent.
BOOL ReadPcmFilter(HKEY hKey, LPCWSTR pszCountName, LPCWSTR pszStagePrefix, WORD* pwStages,
                   ULONG rgTable[kPcmTableSize]) {
  DWORD dwStages = 0;
  // A missing count means that no filter is configured, which is normal, so nothing is logged.
  if (!ReadValue(hKey, pszCountName, &dwStages)) return FALSE;
  // The limit also protects rgTable: five stages fill its 25 entries exactly, and a sixth would
  // write beyond them.
  if (dwStages > kPcmStages) {
    KWLOG_W(u"%s = %d: at most %d stages, the filter is left out", pszCountName, dwStages, kPcmStages);
    return FALSE;
  }
  // Stages that are not configured stay zero: with two stages, entries 0 to 9 are filled and 10 to
  // 24 remain 0. A count of 0 skips the loop and returns TRUE with an all-zero table.
  std::memset(rgTable, 0, kPcmTableSize * sizeof(ULONG));
  for (DWORD k = 1; k <= dwStages; ++k) {
    WCHAR szName[40];
    StringCchPrintfW(szName, 40, u"%s%d", pszStagePrefix, (int)k);
    WCHAR szText[128] = {};
    // The last character is held back from the query. As the buffer starts zeroed, the text ends
    // in a null even if the stored string has none.
    DWORD cb = sizeof(szText) - sizeof(WCHAR);
    DWORD dwType = 0;
    // A text too long for the buffer fails the query as well and is then logged as missing. One
    // bad stage drops the whole filter.
    if (RegQueryValueExW(hKey, szName, NULL, &dwType, reinterpret_cast<BYTE*>(szText), &cb) != ERROR_SUCCESS ||
        dwType != REG_SZ) {
      KWLOG_W(u"%s is missing", szName);
      return FALSE;
    }
    DWORD rgdw[kPcmNumbersPerStage] = {};
    if (!ParsePcmStage(szText, rgdw)) {
      KWLOG_W(u"%s: some parameter(s) is missing!", szName);
      return FALSE;
    }
    // Stages are counted from 1 in the registry and from 0 in the table: the third number of stage
    // 2 goes to (2 - 1) * 5 + 2 = 7.
    for (DWORD i = 0; i < kPcmNumbersPerStage; ++i) rgTable[(k - 1) * kPcmNumbersPerStage + i] = rgdw[i];
  }
  *pwStages = (WORD)dwStages;
  return TRUE;
}

}  // namespace

// Searches kDeviceModes for the device. AUDIO_MODE_NONE (255) is the answer for no match, and
// SetAudioDevice turns it into a failed request.
BYTE ConvertToVekAudioMode(DWORD dwDevice) {
  for (const DEVICEMODE& row : kDeviceModes) {
    if (row.dwDevice == dwDevice) return row.bMode;
  }
  // Device 0 is not logged, because call handling passes it on each voice connect to leave the
  // choice of path to the board.
  if (dwDevice != 0) KWLOG_W(u"rilAudioMode = %d", dwDevice);
  return AUDIO_MODE_NONE;
}

// ======== Handlers ========

HRESULT RILDrv_GetAudioGain(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetAudioGain, dwOpenData); }

// Rejects a bad record before it is queued; CRadio::SetAudioGain repeats the checks when it runs.
// A longer input is accepted, but just the 16 bytes of the record are queued.
HRESULT RILDrv_SetAudioGain(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!pbIn || cbIn < sizeof(RILGAININFO)) return E_INVALIDARG;
  if (!(ReadLE32(pbIn + 4) & (kGainTx | kGainRx))) return E_INVALIDARG;
  return QueueRequest(kFnSetAudioGain, dwOpenData, pbIn, sizeof(RILGAININFO));
}

HRESULT RILDrv_SetAudioDevices(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!pbIn || cbIn < sizeof(RILAUDIODEVICEINFO)) return E_INVALIDARG;
  if (!(ReadLE32(pbIn + 4) & (kDeviceTx | kDeviceRx))) return E_INVALIDARG;
  // Only the receive device travels on, copied as the four raw bytes of the record, since the
  // executor SetAudioDevices decodes them with ReadLE32.
  BYTE rgbDevice[4];
  std::memcpy(rgbDevice, pbIn + offsetof(RILAUDIODEVICEINFO, dwRxDevice), sizeof(rgbDevice));
  return QueueRequest(kFnSetAudioDevices, dwOpenData, rgbDevice, sizeof(rgbDevice));
}

HRESULT RILDrv_GetAudioMuting(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetAudioMuting, dwOpenData); }

HRESULT RILDrv_SetAudioMuting(DWORD_PTR dwOpenData, DWORD dwMute) {
  return QueueRequest(kFnSetAudioMuting, dwOpenData, &dwMute, sizeof(dwMute));
}

// ======== Executors and helpers ========

void CRadio::EnableBoardAudio(BOOL fOn) {
  // The board's hook is optional; on a board without it this does nothing.
  if (m_pEnableAudio) m_pEnableAudio(fOn);
}

// Takes m_csCall itself, although the call notification handlers call it with that lock already
// held. The lock therefore has to let the same thread in again.
DWORD CRadio::GetMuteFlag() {
  CScopedLock lock(&m_csCall);
  return m_dwMuteValue;
}

// Answers with the gain that the last successful SetAudioGain stored; the modem is not asked.
// Unlike SetAudioDevice, it needs a response object.
HRESULT CRadio::GetAudioGain(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported()) return Fail(pRsp, E_FAIL);
  DWORD rgdw[4];
  {
    // The four words are copied together so that a gain being stored at the same time is not seen
    // half old and half new. The lock is released before the response is built.
    CScopedLock lock(&m_csCall);
    std::memcpy(rgdw, m_rgdwAudioGain, sizeof(rgdw));
  }
  BYTE rgb[16];
  for (int i = 0; i < 4; ++i) WriteLE32(rgb + i * 4, rgdw[i]);
  if (!pRsp->SetBlob(rgb, sizeof(rgb))) return Fail(pRsp, E_OUTOFMEMORY);
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::GetAudioMuting(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported()) return Fail(pRsp, E_FAIL);
  BYTE rgb[4];
  WriteLE32(rgb, GetMuteFlag());
  if (!pRsp->SetBlob(rgb, sizeof(rgb))) return Fail(pRsp, E_OUTOFMEMORY);
  pRsp->MakeOK();
  return S_OK;
}

// Fills the direction the request leaves out from the stored gain, sends the requested directions
// to the modem in the way of its family, and stores the result once the modem has accepted it.
HRESULT CRadio::SetAudioGain(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported()) return Fail(pRsp, E_FAIL);
  if (!pData || cbData < sizeof(RILGAININFO)) return Fail(pRsp, E_INVALIDARG);
  const DWORD dwParams = ReadLE32(pData + 4);
  if (!(dwParams & (kGainTx | kGainRx))) return Fail(pRsp, E_INVALIDARG);
  DWORD dwStoredTx = 0;
  DWORD dwStoredRx = 0;
  {
    CScopedLock lock(&m_csCall);
    dwStoredTx = m_rgdwAudioGain[2];
    dwStoredRx = m_rgdwAudioGain[3];
  }
  const DWORD dwTx = (dwParams & kGainTx) ? ReadLE32(pData + 8) : dwStoredTx;
  const DWORD dwRx = (dwParams & kGainRx) ? ReadLE32(pData + 12) : dwStoredRx;
  // The transmit level is the low 16 bits of the gain: 0x00015000 is sent as 0x5000.
  WORD wTxLevel = (WORD)(dwTx & 0xFFFF);
  ULONG rc = 0;
  switch (GetAudioFamily(NULL, NULL)) {
    case AUDIO_FAMILY_TZ58: {
      // The added 1 starts the levels at 1: a gain of 0x2AAA8000 divides to 1 and becomes level 2.
      DWORD dwLevel = dwRx / kTz58GainStep + 1;
      if (dwLevel >= kTz58MaxLevel) dwLevel = kTz58MaxLevel;
      BYTE bRxLevel = (BYTE)dwLevel;
      if (dwParams & kGainTx) rc = m_VekOrloDll.SetMicVolume(&wTxLevel);
      // The receive level is sent only if the transmit level was accepted, so rc holds the first
      // failure.
      if (rc == 0 && (dwParams & kGainRx)) rc = m_VekOrloDll.SetReceiverVolume(&bRxLevel);
      break;
    }
    case AUDIO_FAMILY_M2M: {
      BYTE bRxLevel = (BYTE)(dwRx / kM2MGainStep);
      M2MPROFILE profile;
      // The read comes first even for a transmit-only request, because the call that sets the
      // transmit volume needs the number of the current profile.
      rc = ReadM2MProfile(&profile);
      if (rc != 0) {
        KWLOG_C(u"VekM2MAV_AudioGetProfile failed ret %d", rc);
        break;
      }
      if (dwParams & kGainTx) rc = m_VekOrloDll.VekM2MAV_AudioSetTxVolume(&profile.bProfile, &wTxLevel);
      if (rc == 0 && (dwParams & kGainRx)) {
        // Only the volume is replaced; the mode and both mutes go back as they were read.
        profile.bVolume = bRxLevel;
        rc = WriteM2MProfile(&profile);
      }
      break;
    }
    default:
      break;
  }
  // A failure leaves the stored gain as it was, so GetAudioGain goes on reporting the last gain
  // that succeeded. With no audio family rc is still 0 here and the request is stored.
  if (rc != 0) {
    KWLOG_C(u"SetAudioGain failed, rc = %d", rc);
    SetLastError(rc);
    return Fail(pRsp, E_FAIL);
  }
  {
    CScopedLock lock(&m_csCall);
    m_rgdwAudioGain[0] = sizeof(RILGAININFO);
    m_rgdwAudioGain[1] = dwParams;
    m_rgdwAudioGain[2] = dwTx;
    m_rgdwAudioGain[3] = dwRx;
  }
  pRsp->MakeOK();
  return S_OK;
}

// Returns the modem's code, 0 for success. The profile is zeroed first, so that fields the modem
// does not fill have a defined value.
ULONG CRadio::ReadM2MProfile(M2MPROFILE* pProfile) {
  std::memset(pProfile, 0, sizeof(*pProfile));
  return m_VekOrloDll.VekM2MAV_AudioGetProfile(&pProfile->bGenerator, &pProfile->bProfile, &pProfile->bEarMute,
                                                &pProfile->bMicMute, &pProfile->bFifth, &pProfile->bVolume,
                                                &pProfile->bCwtMute);
}

// Sends the whole profile, so the caller must have filled it with ReadM2MProfile and changed just
// the field it means to change. The arguments come in another order than in the read, where the
// generator leads, and bFifth is not written back.
ULONG CRadio::WriteM2MProfile(M2MPROFILE* pProfile) {
  return m_VekOrloDll.VekM2MAV_AudioSetProfile(&pProfile->bProfile, &pProfile->bEarMute, &pProfile->bMicMute,
                                                &pProfile->bGenerator, &pProfile->bVolume, &pProfile->bCwtMute);
}

// Switches the modem to a mode and returns 0 on success. M2M has to go through the profile, so its
// mutes and volume are carried over to the new mode.
ULONG CRadio::SelectAudioMode(BYTE bMode) {
  switch (GetAudioFamily(NULL, NULL)) {
    case AUDIO_FAMILY_TZ58:
      return m_VekOrloDll.SetAudioProfile(&bMode);
    case AUDIO_FAMILY_M2M: {
      M2MPROFILE profile;
      ULONG rc = ReadM2MProfile(&profile);
      if (rc != 0) return rc;
      profile.bProfile = bMode;
      return WriteM2MProfile(&profile);
    }
    default:
      // Without a family there is no modem call to make; any nonzero code tells callers that
      // nothing was selected.
      return 1;
  }
}

HRESULT CRadio::SetAudioDevices(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  if (!pData || cbData < sizeof(DWORD)) return Fail(pRsp, E_INVALIDARG);
  return SetAudioDevice(pRsp, ReadLE32(pData));
}

// Selects the modem mode for a device and then mutes what should be silent. It serves the queued
// request and HandleCallConnected, which passes no response and device 0. m_csAudio is taken
// before m_csCall, the same order as in the notification path; reversing it in one place could
// deadlock.
HRESULT CRadio::SetAudioDevice(CResponse* pRsp, DWORD dwDevice) {
  CScopedLock notifyLock(&m_csAudio);
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported()) return Fail(pRsp, E_FAIL);
  // The board may answer with the path it has; that device is used then.
  DWORD dwPath = dwDevice;
  const BOOL fBoardPath = m_pGetAudioPath && m_pGetAudioPath(&dwPath) != 0;
  if (!fBoardPath) {
    // The hook had the address of dwPath and may have changed it without giving a path, so the
    // requested device is put back.
    dwPath = dwDevice;
  } else if (dwPath != dwDevice) {
    KWLOG_T(u"RIL is called with audmod = %d but OEM wants dwRXDevicePath = %d [HAND = 1, SPEAKER, HEAD, CAR]",
            dwDevice, dwPath);
  }
  // Device 0 becomes a usable mode only when the board has replaced it with a real path.
  const BYTE bMode = ConvertToVekAudioMode(dwPath);
  const DWORD dwFamily = GetAudioFamily(NULL, NULL);
  ULONG rc = 0;
  if (bMode != AUDIO_MODE_NONE && dwFamily != AUDIO_FAMILY_NONE) rc = SelectAudioMode(bMode);
  // The mode went to the modem whether or not the board gave its path; the
  // request succeeds only with both.
  if (!fBoardPath || bMode == AUDIO_MODE_NONE || dwFamily == AUDIO_FAMILY_NONE || rc != 0) {
    KWLOG_C(u"SetAudioDevices: device %d failed (board path %d, mode %d, family %d, rc = %d)", dwDevice, fBoardPath,
            bMode, dwFamily, rc);
    if (rc != 0) SetLastError(rc);
    return Fail(pRsp, E_FAIL);
  }
  BOOL fCallUp = FALSE;
  {
    CScopedLock lock(&m_csCall);
    // A dialing call counts as up, so that its sound is not cut off before the other side answers.
    fCallUp = LookupCallIdByCallStatus(RIL_CALLSTAT_ACTIVE, NULL) || LookupCallIdByCallStatus(RIL_CALLSTAT_DIALING, NULL);
  }
  // The microphone is muted when muting was requested or no call is up. The modem is called
  // directly, not through SetMicMute, so m_dwMuteValue keeps the requested state. A failure is
  // logged and does not fail the request.
  if (GetMuteFlag() || !fCallUp) {
    BYTE bMute = 1;
    const ULONG rcMute = m_VekOrloDll.SetMICMuteStatus(&bMute);
    if (rcMute != 0) KWLOG_W(u"SetMICMuteStatus failed, rc = %d", rcMute);
  }
  if (!fCallUp) {
    BYTE bMute = 1;
    const ULONG rcMute = m_VekOrloDll.SetSpeakerMuteStatus(&bMute);
    if (rcMute != 0) KWLOG_W(u"SetSpeakerMuteStatus failed, rc = %d", rcMute);
  }
  if (pRsp) pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::SetAudioMuting(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  if (!pData || cbData < sizeof(DWORD)) return Fail(pRsp, E_INVALIDARG);
  return SetAudioMute(pRsp, ReadLE32(pData));
}

// Any nonzero value mutes. This covers the microphone alone; the speaker has its own
// SetSpeakerMute.
HRESULT CRadio::SetAudioMute(CResponse* pRsp, DWORD dwMute) {
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported()) return Fail(pRsp, E_FAIL);
  const HRESULT hr = SetMicMute(dwMute != 0);
  if (FAILED(hr)) return Fail(pRsp, hr);
  if (pRsp) pRsp->MakeOK();
  return S_OK;
}

// Mutes by the family's own call and then records the state for GetMuteFlag. With no family
// nothing is sent and the state is just recorded.
HRESULT CRadio::SetMicMute(BOOL fMuted) {
  BYTE bMute = fMuted ? 1 : 0;
  ULONG rc = 0;
  switch (GetAudioFamily(NULL, NULL)) {
    case AUDIO_FAMILY_TZ58:
      rc = m_VekOrloDll.SetMICMuteStatus(&bMute);
      break;
    case AUDIO_FAMILY_M2M: {
      M2MPROFILE profile;
      rc = ReadM2MProfile(&profile);
      if (rc == 0) {
        KWLOG_T(u"VekM2MAV_AudioSetAVMute prevMicMute %d, mMicMute %d", profile.bMicMute, bMute);
        profile.bMicMute = bMute;
        rc = WriteM2MProfile(&profile);
      }
      break;
    }
    default:
      break;
  }
  if (rc != 0) {
    KWLOG_C(u"SetMicMute(%d) failed, rc = %d", bMute, rc);
    return E_FAIL;
  }
  // Reached only after success, so the flag does not claim a mute that the modem refused.
  CScopedLock lock(&m_csCall);
  m_dwMuteValue = bMute;
  return S_OK;
}

// Works like SetMicMute but records nothing: GetMuteFlag speaks for the microphone only.
HRESULT CRadio::SetSpeakerMute(BOOL fMuted) {
  BYTE bMute = fMuted ? 1 : 0;
  ULONG rc = 0;
  switch (GetAudioFamily(NULL, NULL)) {
    case AUDIO_FAMILY_TZ58:
      rc = m_VekOrloDll.SetSpeakerMuteStatus(&bMute);
      break;
    case AUDIO_FAMILY_M2M: {
      M2MPROFILE profile;
      rc = ReadM2MProfile(&profile);
      if (rc == 0) {
        profile.bEarMute = bMute;
        rc = WriteM2MProfile(&profile);
      }
      break;
    }
    default:
      break;
  }
  return rc == 0 ? S_OK : E_FAIL;
}

// The tone is the low byte of dwTone. TZ58 has no duration argument, while M2M takes milliseconds
// and gets 500 when the caller passes 0.
HRESULT CRadio::PlayDTMFTone(DWORD dwTone, DWORD dwDuration) {
  BYTE bTone = (BYTE)dwTone;
  ULONG rc = 0;
  switch (GetAudioFamily(NULL, NULL)) {
    case AUDIO_FAMILY_TZ58:
      KWLOG_T(u"PlayAudioTone tone = %d, ignoring duration", bTone);
      rc = m_VekOrloDll.PlayAudioTone(&bTone);
      break;
    case AUDIO_FAMILY_M2M: {
      BYTE bGenerator = 0;
      WORD wDuration = dwDuration ? (WORD)dwDuration : kDefaultM2MToneMs;
      rc = m_VekOrloDll.VekM2MAV_AudioPlayTone(&bGenerator, &bTone, &wDuration);
      break;
    }
    default:
      break;
  }
  return rc == 0 ? S_OK : E_FAIL;
}

// ---- programming the audio profiles ----

HRESULT CRadio::ProgramAudioParameter() {
  const DWORD dwFamily = GetAudioFamily(NULL, NULL);
  if (dwFamily == AUDIO_FAMILY_NONE) {
    KWLOG_W(u"ProgramAudioParameter unknown module!");
    return E_FAIL;
  }
  // A radio without voice has no profiles to program, which counts as success; an unknown family
  // above is an error.
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported()) return S_OK;
  // Held to the end, because the loop moves the modem through one mode after another and
  // SetAudioDevice must not select its own in between.
  CScopedLock notifyLock(&m_csAudio);
  // 1. The current mode, put back at the end.
  BYTE bCurrent = 0;
  BYTE bGenerator = 0;
  BOOL fCached = FALSE;
  if (dwFamily == AUDIO_FAMILY_TZ58) {
    fCached = m_VekOrloDll.GetAudioProfile(&bCurrent) == 0;
  } else {
    M2MPROFILE profile;
    fCached = ReadM2MProfile(&profile) == 0;
    // Copied even when the read failed; fCached decides later whether bCurrent may be used.
    bCurrent = profile.bProfile;
    bGenerator = profile.bGenerator;
  }
  HKEY hKey = NULL;
  const LONG lResult = RegOpenKeyExW(HKEY_CURRENT_USER, AUDIO_KEY, 0, KEY_READ, &hKey);
  if (lResult != ERROR_SUCCESS) {
    KWLOG_C(u"Audio Reg key! lResult = 0x%x", lResult);
    // Without the key there is nothing to program. No mode has been changed yet, so there is
    // nothing to put back either.
    return S_OK;
  }
  for (DWORD dwIndex = 0;; ++dwIndex) {
    WCHAR szName[kSubkeyNameChars] = {};
    // RegEnumKeyExW overwrites the length with that of the name it found, so it is set again for
    // each subkey.
    DWORD cchName = kSubkeyNameChars;
    const LONG lEnum = RegEnumKeyExW(hKey, dwIndex, szName, &cchName, NULL, NULL, NULL, NULL);
    if (lEnum == ERROR_MORE_DATA) continue;
    if (lEnum != ERROR_SUCCESS) {
      if (lEnum != ERROR_NO_MORE_ITEMS) KWLOG_W(u"RegEnumKeyEx(%d) = %d", dwIndex, lEnum);
      break;
    }
    HKEY hSub = NULL;
    if (RegOpenKeyExW(hKey, szName, 0, KEY_READ, &hSub) != ERROR_SUCCESS) continue;
    // The subkey's name is the device number in decimal: subkey "2" holds the speaker's settings
    // and is programmed into mode 3.
    const BYTE bMode = ConvertToVekAudioMode(wcstoul(szName, NULL, 10));
    BOOL fSelected = FALSE;
    // Stops at the first success and gives up after three attempts. A profile is programmed only
    // when its mode is selected, since several of the calls carry no mode and act on the current
    // one.
    for (int i = 0; i < kSelectAttempts && !fSelected; ++i) fSelected = SelectAudioMode(bMode) == 0;
    if (!fSelected) {
      KWLOG_C(u"Forget it. Let's program the next audio profile");
    } else if (dwFamily == AUDIO_FAMILY_TZ58) {
      ProgramTz58Profile(hSub, bMode);
    } else {
      ProgramM2MProfile(hSub, bMode, bGenerator);
    }
    RegCloseKey(hSub);
  }
  RegCloseKey(hKey);
  if (!fCached) {
    KWLOG_C(u"ProgramAudioParameter: the current audio mode was not read; nothing is restored");
    return S_OK;
  }
  // The loop leaves the modem in the last mode it selected, so the earlier one is selected again.
  if (SelectAudioMode(bCurrent) != 0) KWLOG_W(u"ProgramAudioParameter: mode %d not restored", bCurrent);
  // Both directions end up muted until a call needs them; HandleCallConnected unmutes the
  // microphone and selects the device again.
  if (dwFamily == AUDIO_FAMILY_TZ58) {
    BYTE bMute = 1;
    if (m_VekOrloDll.SetMICMuteStatus(&bMute) != 0) KWLOG_W(u"SetMICMuteStatus failed");
    // Set again because the previous call was given its address.
    bMute = 1;
    if (m_VekOrloDll.SetSpeakerMuteStatus(&bMute) != 0) KWLOG_W(u"SetSpeakerMuteStatus failed");
  } else {
    // SetMicMute also records the mute, so GetMuteFlag returns 1 after this until something
    // unmutes.
    if (FAILED(SetMicMute(TRUE))) KWLOG_W(u"SetMicMute failed");
    if (FAILED(SetSpeakerMute(TRUE))) KWLOG_W(u"SetSpeakerMute failed");
  }
  return S_OK;
}

// Sends each value found under the subkey to the mode that the caller has just selected. Every
// value is optional, and a failed one is logged without stopping the rest.
void CRadio::ProgramTz58Profile(HKEY hSub, BYTE bMode) {
  DWORD dw = 0;
  auto logFailure = [](LPCWSTR pszValue, ULONG rc) {
    if (rc != 0) KWLOG_W(u"Programming %s failed, rc = %d", pszValue, rc);
  };
  if (ReadValue(hSub, u"EchoCancelation", &dw)) {
    if (dw < 256) {
      BYTE b = (BYTE)dw;
      logFailure(u"EchoCancelation", m_VekOrloDll.SetEchoCancelMode(&b));
    } else {
      KWLOG_W(u"EchoCancelation %d too large (>255)", dw);
    }
  } else {
    KWLOG_T(u"EchoCancelation is not set");
  }
  if (ReadValue(hSub, u"SideToneLevel", &dw)) {
    auto pfn = BridgeFn<PFN_VEKATSETSIDETONEGAIN>(m_ModemApi.mpFnVekATSetSideToneGain);
    // Side tone goes through a function pointer that the modem library may lack; the 1 then makes
    // it count as a failure in the log.
    logFailure(u"SideToneLevel", pfn ? pfn(bMode, (WORD)dw) : 1);
  }
  if (ReadValue(hSub, u"InputLevel", &dw)) {
    WORD w = (WORD)dw;
    logFailure(u"InputLevel", m_VekOrloDll.SetMicVolume(&w));
  }
  if (ReadValue(hSub, u"OutputLevel", &dw)) {
    BYTE b = (BYTE)dw;
    logFailure(u"OutputLevel", m_VekOrloDll.SetReceiverVolume(&b));
  }
  // Goes to the same modem call as OutputLevel, so when both values exist this later one stays in
  // force.
  if (ReadValue(hSub, u"VoiceVolumeLevel", &dw)) {
    BYTE b = (BYTE)dw;
    logFailure(u"VoiceVolumeLevel", m_VekOrloDll.SetReceiverVolume(&b));
  }
  // Likewise replaces the level that InputLevel has set.
  if (ReadValue(hSub, u"TxVolumeLevel", &dw)) {
    WORD w = (WORD)dw;
    logFailure(u"TxVolumeLevel", m_VekOrloDll.SetMicVolume(&w));
  }
  if (ReadValue(hSub, u"NoiseSuppression", &dw)) {
    BYTE b = (BYTE)dw;
    logFailure(u"NoiseSuppression", m_VekOrloDll.SetNoiseSuppression(&b));
  }
  if (ReadValue(hSub, u"AutoInputGain", &dw)) {
    BYTE b = (BYTE)dw;
    logFailure(u"AutoInputGain", m_VekOrloDll.SetAutoInputGain(&b));
  }
  if (ReadValue(hSub, u"AutoOutputGain", &dw)) {
    BYTE b = (BYTE)dw;
    logFailure(u"AutoOutputGain", m_VekOrloDll.SetAutoOutputGain(&b));
  }
  ULONG rgTable[kPcmTableSize];
  WORD wStages = 0;
  WORD wFlag = kPcmFlag;
  WORD wSize = kPcmTableSize;
  if (ReadPcmFilter(hSub, u"TxPcmFilterStageNum", u"TxPcmFilterStage", &wStages, rgTable)) {
    logFailure(u"TxPcmFilter", m_VekOrloDll.SetTXPCMFilter(&wFlag, &wStages, rgTable, &wSize));
  }
  // Both were passed by address to the transmit filter call, so they get their values again;
  // ReadPcmFilter sets wStages.
  wFlag = kPcmFlag;
  wSize = kPcmTableSize;
  if (ReadPcmFilter(hSub, u"RxPcmFilterStageNum", u"RxPcmFilterStage", &wStages, rgTable)) {
    logFailure(u"RxPcmFilter", m_VekOrloDll.SetRXPCMFilter(&wFlag, &wStages, rgTable, &wSize));
  }
  for (DWORD n = 1; n <= kTz58GainLevels; ++n) {
    WCHAR szName[20];
    StringCchPrintfW(szName, 20, u"RxGainLevel%d", (int)n);
    // A gap in the numbering is skipped, so RxGainLevel5 is still programmed when RxGainLevel4 is
    // missing.
    if (!ReadValue(hSub, szName, &dw)) continue;
    BYTE bLevel = (BYTE)n;
    WORD wGain = (WORD)dw;
    WORD wReserved = 0;
    logFailure(szName, m_VekOrloDll.SetRXGainLevel(&bLevel, &wGain, &wReserved));
  }
}

// The M2M counterpart of ProgramTz58Profile. Its calls name the mode themselves, and the volume
// calls also take the generator that was read before the loop began.
void CRadio::ProgramM2MProfile(HKEY hSub, BYTE bMode, BYTE bGenerator) {
  DWORD dw = 0;
  auto logFailure = [](LPCWSTR pszValue, ULONG rc) {
    if (rc != 0) KWLOG_W(u"Programming %s failed, rc = %d", pszValue, rc);
  };
  if (ReadValue(hSub, u"EchoCancelation", &dw)) {
    if (dw < 256) {
      // M2M knows echo cancelling only as on or off: a stored 5 is sent as 1.
      BYTE bOn = dw ? 1 : 0;
      logFailure(u"EchoCancelation", m_VekOrloDll.VekM2MAV_AudioSetAVEC(&bMode, &bOn));
    } else {
      KWLOG_W(u"EchoCancelation %d too large (>255)", dw);
    }
  }
  if (ReadValue(hSub, u"SideToneLevel", &dw)) {
    WORD w = (WORD)dw;
    logFailure(u"SideToneLevel", m_VekOrloDll.VekM2MAV_AudioSetSTG(&bMode, &w));
  }
  if (ReadValue(hSub, u"InputLevel", &dw)) {
    WORD w = (WORD)dw;
    logFailure(u"InputLevel", m_VekOrloDll.VekM2MAV_AudioSetTxVolume(&bMode, &w));
  }
  if (ReadValue(hSub, u"OutputLevel", &dw)) {
    BYTE b = (BYTE)dw;
    logFailure(u"OutputLevel", m_VekOrloDll.VekM2MAV_AudioSetVolume(&bMode, &bGenerator, &b));
  }
  if (ReadValue(hSub, u"NoiseSuppression", &dw)) {
    BYTE bOn = dw ? 1 : 0;
    logFailure(u"NoiseSuppression", m_VekOrloDll.VekM2MAV_AudioSetAVNS(&bMode, &bOn));
  }
  for (DWORD n = 1; n <= kM2MGainLevels; ++n) {
    WCHAR szName[20];
    StringCchPrintfW(szName, 20, u"RxGainLevel%d", (int)n);
    if (!ReadValue(hSub, szName, &dw)) continue;
    // The registry counts levels from 1 and the modem from 0: RxGainLevel1 is index 0 and
    // RxGainLevel6 is index 5, the range that SetAudioGain computes.
    BYTE bIndex = (BYTE)(n - 1);
    WORD wGain = (WORD)dw;
    logFailure(szName, m_VekOrloDll.VekM2MAV_AudioSetVolDB(&bMode, &bGenerator, &bIndex, &wGain));
  }
}
