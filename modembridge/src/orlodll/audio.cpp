// Basic audio of CVekOrloDll: the module family whose audio is set by profile.
// Every call is built from the current audio profile, read with
// AudioGetProfile; when that read fails the second call is not made.
#include "commonkit.h"
#include "vekorlodll.h"

namespace {

// Item codes of AudioGetPathByte/Word/PCMFilter and AudioSetVolTLBConfig.
constexpr BYTE kItemEchoCancel = 0;
// Each code must go to the getter whose value type fits it: in this file 0, 1, 8 and 9 are read as
// bytes, 2 and 4 as words, 5 and 6 as filters.
constexpr BYTE kItemNoiseSuppression = 1;
constexpr BYTE kItemMicGain = 2;
constexpr BYTE kItemSideToneGain = 4;
constexpr BYTE kItemTxFilter = 5;
constexpr BYTE kItemRxFilter = 6;
constexpr BYTE kItemAutoInputGain = 8;
constexpr BYTE kItemAutoOutputGain = 9;
// Unlike the codes above, this one is used for writing, through mpFnSetVolTLBConfig.
constexpr BYTE kItemRxGainLevel = 13;

void LogProfileReadFailed() { KWLOG_C(u"mpFnGetAudioProfile failed."); }

}  // namespace

// Tests neither the call gate nor the pointer, so the caller must hold an admitted CCallScope and
// have checked mpFnGetAudioProfile. Callers that need only the first two values pass null for the
// other three.
ULONG CVekOrloDll::ReadAudioProfile(BYTE* pFirst, BYTE* pProfile, BYTE* pSpeakerMute, BYTE* pMicMute,
                                    BYTE* pVolume) {
  return mpFnGetAudioProfile(pFirst, pProfile, pSpeakerMute, pMicMute, pVolume);
}

ULONG CVekOrloDll::GetAudioProfile(BYTE* pProfile) {
  CCallScope call(this);
  // Admission is tested before the pointer because Detach closes the gate before it empties the
  // members: a pointer found non-null inside an admitted scope stays bound until the scope ends.
  if (!call.Admitted() || mpFnGetAudioProfile == nullptr) {
    LogProfileReadFailed();
    return 1;
  }
  BYTE first = 0, speakerMute = 0, micMute = 0, volume = 0;
  // A failing read hands back the library's own status and logs nothing; only the refusal above
  // logs and gives 1.
  return ReadAudioProfile(&first, pProfile, &speakerMute, &micMute, &volume);
}

// The library sets all five values in one call, so changing one means reading the current set and
// writing it back with a single value replaced.
ULONG CVekOrloDll::RewriteAudioProfile(ProfileField field, BYTE* pValue) {
  CCallScope call(this);
  if (!call.Admitted() || mpFnSetAudioProfile == nullptr || mpFnGetAudioProfile == nullptr) return 1;
  BYTE first = 0, profile = 0, speakerMute = 0, micMute = 0, volume = 0;
  const ULONG readStatus = ReadAudioProfile(&first, &profile, &speakerMute, &micMute, &volume);
  if (readStatus != 0) {
    // Mute of the microphone reports the library's status to its caller; the other three fields
    // turn a failed read into a plain 1.
    if (field == ProfileField::MicMute) {
      KWLOG_C(u"mpFnGetAudioProfile failed. 0x%x", readStatus);
      return readStatus;
    }
    LogProfileReadFailed();
    return 1;
  }
  // Exactly one of the four pointers becomes the caller's, the rest point at the values just read.
  // For Volume the setter gets &profile, &speakerMute, &micMute, &first and pValue.
  BYTE* pProfile = field == ProfileField::Profile ? pValue : &profile;
  BYTE* pSpeakerMute = field == ProfileField::SpeakerMute ? pValue : &speakerMute;
  BYTE* pMicMute = field == ProfileField::MicMute ? pValue : &micMute;
  BYTE* pVolume = field == ProfileField::Volume ? pValue : &volume;
  // The argument order differs from the read: first leads there but comes fourth here.
  return mpFnSetAudioProfile(pProfile, pSpeakerMute, pMicMute, &first, pVolume);
}

ULONG CVekOrloDll::SetAudioProfile(BYTE* pProfile) { return RewriteAudioProfile(ProfileField::Profile, pProfile); }
ULONG CVekOrloDll::SetSpeakerMuteStatus(BYTE* pMute) { return RewriteAudioProfile(ProfileField::SpeakerMute, pMute); }
ULONG CVekOrloDll::SetMICMuteStatus(BYTE* pMute) { return RewriteAudioProfile(ProfileField::MicMute, pMute); }
ULONG CVekOrloDll::SetReceiverVolume(BYTE* pVolume) { return RewriteAudioProfile(ProfileField::Volume, pVolume); }

// Shared by the path setters below, each of which fills in only the places it changes. The result
// is 1 when the call is refused, a pointer is unbound or the profile read fails, otherwise the
// library's status.
ULONG CVekOrloDll::SetAudioPath(const AudioPathPlaces& p) {
  CCallScope call(this);
  if (!call.Admitted() || mpFnSetAudioPath == nullptr || mpFnGetAudioProfile == nullptr) return 1;
  BYTE first = 0, profile = 0;
  if (ReadAudioProfile(&first, &profile, nullptr, nullptr, nullptr) != 0) {
    LogProfileReadFailed();
    return 1;
  }
  return mpFnSetAudioPath(&profile, p.pEchoCancel, p.pNoiseSuppression, p.pMicGain, p.pSideToneGain, p.pTxFlag,
                          p.pTxStages, p.pTxTable, p.pTxTableSize, p.pRxFlag, p.pRxStages, p.pRxTable,
                          p.pRxTableSize, p.pAutoInputGain, p.pAutoOutputGain);
}

// The designated initializer names one place and leaves the others at their AudioPathPlaces
// defaults. Where several are named, C++ requires them in the struct's declaration order.
ULONG CVekOrloDll::SetEchoCancelMode(BYTE* pMode) { return SetAudioPath({.pEchoCancel = pMode}); }
ULONG CVekOrloDll::SetNoiseSuppression(BYTE* pMode) { return SetAudioPath({.pNoiseSuppression = pMode}); }
ULONG CVekOrloDll::SetMicVolume(WORD* pGain) { return SetAudioPath({.pMicGain = pGain}); }
ULONG CVekOrloDll::SetSideToneGain(WORD* pGain) { return SetAudioPath({.pSideToneGain = pGain}); }
ULONG CVekOrloDll::SetAutoInputGain(BYTE* pGain) { return SetAudioPath({.pAutoInputGain = pGain}); }
ULONG CVekOrloDll::SetAutoOutputGain(BYTE* pGain) { return SetAudioPath({.pAutoOutputGain = pGain}); }

// The four filter places are passed together in one call, so flag, stages, table and size reach
// the library as a set.
ULONG CVekOrloDll::SetTXPCMFilter(WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize) {
  return SetAudioPath({.pTxFlag = pFlag, .pTxStages = pStages, .pTxTable = pTable, .pTxTableSize = pTableSize});
}

ULONG CVekOrloDll::SetRXPCMFilter(WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize) {
  return SetAudioPath({.pRxFlag = pFlag, .pRxStages = pStages, .pRxTable = pTable, .pRxTableSize = pTableSize});
}

ULONG CVekOrloDll::GetAudioPathByte(BYTE item, BYTE* pValue) {
  CCallScope call(this);
  if (!call.Admitted() || mpFnGetAudioProfile == nullptr || mpFnGetAudioPathByte == nullptr) return 1;
  BYTE first = 0, profile = 0;
  if (ReadAudioProfile(&first, &profile, nullptr, nullptr, nullptr) != 0) {
    LogProfileReadFailed();
    return 1;
  }
  // Here the profile goes by value, while SetAudioPath passes its address. GetAutoInputGain, for
  // example, arrives with item 8.
  return mpFnGetAudioPathByte(profile, item, pValue);
}

ULONG CVekOrloDll::GetAudioPathWord(BYTE item, WORD* pValue) {
  CCallScope call(this);
  if (!call.Admitted() || mpFnGetAudioProfile == nullptr || mpFnGetAudioPathWord == nullptr) return 1;
  BYTE first = 0, profile = 0;
  if (ReadAudioProfile(&first, &profile, nullptr, nullptr, nullptr) != 0) {
    LogProfileReadFailed();
    return 1;
  }
  return mpFnGetAudioPathWord(profile, item, pValue);
}

// One item code selects the filter and the library fills all four outputs; on an early return of 1
// they are left untouched.
ULONG CVekOrloDll::GetAudioPathFilter(BYTE item, WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize) {
  CCallScope call(this);
  if (!call.Admitted() || mpFnGetAudioProfile == nullptr || mpFnGetAudioPathPCMFilter == nullptr) return 1;
  BYTE first = 0, profile = 0;
  if (ReadAudioProfile(&first, &profile, nullptr, nullptr, nullptr) != 0) {
    LogProfileReadFailed();
    return 1;
  }
  return mpFnGetAudioPathPCMFilter(profile, item, pFlag, pStages, pTable, pTableSize);
}

ULONG CVekOrloDll::GetEchoCancelMode(BYTE* pMode) { return GetAudioPathByte(kItemEchoCancel, pMode); }
ULONG CVekOrloDll::GetNoiseSuppression(BYTE* pMode) { return GetAudioPathByte(kItemNoiseSuppression, pMode); }
ULONG CVekOrloDll::GetAutoInputGain(BYTE* pGain) { return GetAudioPathByte(kItemAutoInputGain, pGain); }
ULONG CVekOrloDll::GetAutoOutputGain(BYTE* pGain) { return GetAudioPathByte(kItemAutoOutputGain, pGain); }
ULONG CVekOrloDll::GetMicVolume(WORD* pGain) { return GetAudioPathWord(kItemMicGain, pGain); }
ULONG CVekOrloDll::GetSideToneGain(WORD* pGain) { return GetAudioPathWord(kItemSideToneGain, pGain); }

ULONG CVekOrloDll::GetTXPCMFilter(WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize) {
  return GetAudioPathFilter(kItemTxFilter, pFlag, pStages, pTable, pTableSize);
}

ULONG CVekOrloDll::GetRXPCMFilter(WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize) {
  return GetAudioPathFilter(kItemRxFilter, pFlag, pStages, pTable, pTableSize);
}

ULONG CVekOrloDll::SetRXGainLevel(BYTE* pLevel, WORD* pGain, WORD* pReserved) {
  CCallScope call(this);
  if (!call.Admitted() || mpFnSetVolTLBConfig == nullptr || mpFnGetAudioProfile == nullptr) return 1;
  BYTE first = 0, profile = 0, speakerMute = 0, micMute = 0, volume = 0;
  if (ReadAudioProfile(&first, &profile, &speakerMute, &micMute, &volume) != 0) {
    LogProfileReadFailed();
    return 1;
  }
  // Both first and profile are needed here, by value and with profile leading, the reverse of the
  // order in which they were read.
  return mpFnSetVolTLBConfig(profile, first, pLevel, kItemRxGainLevel, pGain, pReserved);
}

ULONG CVekOrloDll::PlayAudioTone(BYTE* pTone) {
  CCallScope call(this);
  if (!call.Admitted() || mpFnPlayAudioTone == nullptr || mpFnGetAudioProfile == nullptr) return 1;
  BYTE first = 0, profile = 0;
  if (ReadAudioProfile(&first, &profile, nullptr, nullptr, nullptr) != 0) {
    // The log prints the tone's value rather than the read status, so the pointer is tested before
    // it is dereferenced.
    KWLOG_C(u"mpFnPlayAudioTone failed pTone = 0x%x.", pTone != nullptr ? *pTone : 0u);
    return 1;
  }
  // The tone is addressed by first, not by profile as in the path calls.
  return mpFnPlayAudioTone(first, pTone);
}
