// The EV-DO and CDMA engineering values of the simulated module as the
// service programs read them (signal details, error rates, the CDMA
// engineering block, receive and transmit power, HRPD statistics, pilots),
// the option switch, the preferred voice service options and the hardware
// and chipset texts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tools.h"

namespace orlosim {
namespace {

// RSSI of one radio interface as GetSignalStrengths answers it; none when the
// module measures nothing there. Takes the model lock itself.
std::optional<INT8> RssiOf(ULONG radioInterface) {
  // The count goes in as the room in both arrays and is then taken as the number of entries
  // answered. The loop's own bound of 8 keeps it inside the arrays whatever comes back.
  ULONG count = 8;
  INT8 strengths[8] = {};
  ULONG interfaces[8] = {};
  // A failed call of any kind counts as no measurement, so callers that must tell a wrong
  // technology apart check for it themselves.
  if (Handler<OrloFn::GetSignalStrengths>::Call(&count, strengths, interfaces) != kStatusOk) return std::nullopt;
  for (ULONG i = 0; i < count && i < 8; ++i) {
    if (interfaces[i] == radioInterface) return strengths[i];
  }
  return std::nullopt;
}

}  // namespace

// Null is refused before the lock is taken and the technology after it; either way *pStatus is
// left untouched.
ULONG Handler<OrloFn::GetANAAAAuthenticationStatus>::Call(ULONG* pStatus) {
  if (pStatus == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  *pStatus = model.tools.engineering.anAaaStatus;
  return kStatusOk;
}

// The size counts bytes, not characters, and must cover the terminator: with a two-byte WCHAR a
// text of 4 characters needs (4 + 1) * 2 = 10. As a BYTE holds at most 255, the longest text that
// can be fetched has 126 characters.
ULONG ToolHandler<ToolFn::GetHardwareRevisionW>::Call(BYTE size, WCHAR* pText) {
  if (pText == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const std::string& text = Model().config.hardwareRevision;
  if ((text.size() + 1) * sizeof(WCHAR) > size) return kStatusBufferTooSmall;
  // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; where char is signed,
  // widening it directly would give 0xFFE9.
  for (size_t i = 0; i < text.size(); ++i) pText[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  pText[text.size()] = 0;
  return kStatusOk;
}

ULONG ToolHandler<ToolFn::GetChipsetName>::Call(BYTE size, CHAR* pText) {
  // Held across the copy, because CopyText is handed the model's own text.
  std::lock_guard lock(ModelLock());
  return CopyText(Model().tools.engineering.chipset, size, pText);
}

ULONG ToolHandler<ToolFn::VekGetSignalStrengthInfo>::Call(INT8* pCdmaRssi, ULONG* pCdmaEcIo, INT8* pHdrRssi,
                                                          ULONG* pHdrEcIo, ULONG* pHdrSinr, LONG* pHdrIo, void*, void*,
                                                          void*, void*, void*, void*, void*) {
  // Both readings come before the lock below because RssiOf takes the model lock itself. They and
  // the values that follow are therefore read under separate holds of it.
  const std::optional<INT8> cdma = RssiOf(kRadioCdma1x);
  const std::optional<INT8> hdr = RssiOf(kRadioEvdo);
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  const EngineeringValues& e = model.tools.engineering;
  // An interface without a measurement answers the pair 0, 0.
  if (pCdmaRssi) *pCdmaRssi = cdma.value_or(0);
  if (pCdmaEcIo) *pCdmaEcIo = cdma ? e.cdmaEcIo : 0;
  if (pHdrRssi) *pHdrRssi = hdr.value_or(0);
  if (pHdrEcIo) *pHdrEcIo = hdr ? e.hdrEcIo : 0;
  // SINR and Io hang on the HDR reading too: without an RSSI the stored values are withheld and 0
  // is answered.
  if (pHdrSinr) *pHdrSinr = hdr ? e.hdrSinr : 0;
  if (pHdrIo) *pHdrIo = hdr ? e.hdrIo : 0;
  return kStatusOk;
}

ULONG ToolHandler<ToolFn::VekGetCdmaEngineeringInfo>::Call(OrloCdmaEngineeringBlock* pBlock, void*, void*, void*,
                                                           void*, void*) {
  if (pBlock == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  const EngineeringValues& e = model.tools.engineering;
  // Built zeroed in a local and copied out at the end, so a group that is skipped below reads as
  // absent, with zero values.
  OrloCdmaEngineeringBlock block{};
  block.bSwitchPresent = 1;
  block.bSwitch = e.optionSwitch;
  // The SID and NID are those of the home system, and are given only in this registration state.
  if (model.serving.registration == 1) {
    block.bIdsPresent = 1;
    block.wSid = model.cdma.home.sid;
    block.wNid = model.cdma.home.nid;
  }
  if (e.baseStationKnown) {
    block.bBasePresent = 1;
    block.wBaseId = e.baseId;
    block.lBaseLatitude = e.baseLatitude;
    block.lBaseLongitude = e.baseLongitude;
  }
  block.bRevisionPresent = 1;
  block.wProtocolRevision = e.protocolRevision;
  *pBlock = block;
  return kStatusOk;
}

// Either output may be null and is then skipped; the technology is checked even when both are.
ULONG ToolHandler<ToolFn::GetErrRate>::Call(WORD* pCdmaRate, WORD* pHdrRate, void*, void*, void*) {
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  if (pCdmaRate) *pCdmaRate = model.tools.engineering.cdmaFer;
  if (pHdrRate) *pHdrRate = model.tools.engineering.hdrPer;
  return kStatusOk;
}

ULONG ToolHandler<ToolFn::VekGetRxTxPower>::Call(ULONG radioInterface, OrloRxPower* pRx0, OrloRxPower* pRx1,
                                                 OrloTxPower* pTx) {
  // Checked before the model is looked at, so another interface is a bad argument even on a module
  // that is not CDMA.
  if (radioInterface != kRadioCdma1x && radioInterface != kRadioEvdo) return kStatusBadArgument;
  const std::optional<INT8> rssi = RssiOf(radioInterface);
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  const EngineeringValues& e = model.tools.engineering;
  if (pRx0) {
    *pRx0 = OrloRxPower{};
    // The RSSI is scaled by 100: a reading of -75 is answered as -7500. The product is computed as
    // int, so it cannot overflow INT8. Without a reading the block stays all zero.
    if (rssi) *pRx0 = OrloRxPower{1, {}, *rssi * 100, {}};
  }
  if (pRx1) {
    *pRx1 = OrloRxPower{};
    // The second receiver does not depend on the RSSI. Its stored power is copied unscaled, so it
    // must already be in the unit of the answer.
    if (e.diversityPower) *pRx1 = OrloRxPower{1, {}, *e.diversityPower, {}};
  }
  // One call in the list or a connected session is enough; with neither, the whole block is zero.
  if (pTx) {
    // The transmitter is on only while traffic flows.
    const bool transmitting = !model.calls.empty() || model.sessionState == kSessionConnected;
    *pTx = transmitting ? OrloTxPower{1, {}, e.txPower} : OrloTxPower{};
  }
  return kStatusOk;
}

ULONG ToolHandler<ToolFn::VekGetHrpdStats>::Call(BYTE* pDrcValue, BYTE* pDrcCover, BYTE* pUati, BYTE* pCount,
                                                 OrloHrpdStat* pStats) {
  if (pCount == nullptr || pStats == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  const EngineeringValues& e = model.tools.engineering;
  // On entry *pCount is the room in pStats, on success the number written: with 3 entries stored,
  // room for 5 answers 3 and room for 2 is refused before any output is touched. Passing this
  // check also means the size fits the BYTE it is stored in.
  if (e.hrpdStats.size() > *pCount) return kStatusBufferTooSmall;
  if (pDrcValue) *pDrcValue = e.drcValue;
  if (pDrcCover) *pDrcCover = e.drcCover;
  // No size is passed for this buffer: the caller must provide room for the whole stored UATI.
  if (pUati) std::memcpy(pUati, e.uati.data(), e.uati.size());
  std::copy(e.hrpdStats.begin(), e.hrpdStats.end(), pStats);
  *pCount = static_cast<BYTE>(e.hrpdStats.size());
  return kStatusOk;
}

ULONG ToolHandler<ToolFn::GetHdrColorCode>::Call(BYTE* pColorCode) {
  if (pColorCode == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  *pColorCode = model.tools.engineering.hdrColorCode;
  return kStatusOk;
}

ULONG ToolHandler<ToolFn::VekSetCdmaOptionSwitch>::Call(ULONG state, ULONG /*mask*/, ULONG /*mode*/, ULONG /*value*/,
                                                        WORD* pResult) {
  if (state != ORLO_SWITCH_ON && state != ORLO_SWITCH_OFF) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  // Read back as bSwitch by VekGetCdmaEngineeringInfo. The mask, mode and value arguments have no
  // effect.
  model.tools.engineering.optionSwitch = static_cast<BYTE>(state);
  if (pResult) *pResult = 0;
  return kStatusOk;
}

ULONG ToolHandler<ToolFn::VekGetCdmaDominantPn>::Call(WORD* pCdmaPn, WORD* pHdrPn) {
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  if (pCdmaPn) *pCdmaPn = model.tools.engineering.cdmaDominantPn;
  if (pHdrPn) *pHdrPn = model.tools.engineering.hdrDominantPn;
  return kStatusOk;
}

// ---- Preferred voice service options.

ULONG ToolHandler<ToolFn::VekGetVoiceSettings>::Call(void*, void*, void*, void*, BYTE* pResult, void*, void*, void*,
                                                     void*, void*, void*, void*, void*, VoiceSoPreference* pOptions,
                                                     void*, void*, void*) {
  if (pOptions == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  *pOptions = model.tools.voiceOptions;
  if (pResult) *pResult = ORLO_ITEM_DONE;
  return kStatusOk;
}

ULONG ToolHandler<ToolFn::VekSetVoiceSettings>::Call(void*, void*, void*, void*, VoiceSoPreference* pOptions, void*,
                                                     void*, void*, void*, void*, BYTE* pResult, void*) {
  if (pOptions == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (!IsCdmaModule(model)) return kStatusWrongTechnology;
  // A bad value is reported through pResult while the call itself still succeeds, and the stored
  // options stay as they were.
  if (pOptions->bEnable > 1) {
    if (pResult) *pResult = ORLO_ITEM_BAD_VALUE;
    return kStatusOk;
  }
  // The whole structure is stored, and VekGetVoiceSettings returns it unchanged.
  model.tools.voiceOptions = *pOptions;
  if (pResult) *pResult = ORLO_ITEM_DONE;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

// Returns a copy made under the lock, so the caller can read it while the model goes on changing.
EngineeringValues Engineering() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().tools.engineering;
}

// Replaces the whole set, including the switch state stored by VekSetCdmaOptionSwitch. To change
// one value, start from what Engineering() returns.
void SetEngineering(const EngineeringValues& values) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().tools.engineering = values;
}

VoiceSoPreference VoiceServiceOptions() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().tools.voiceOptions;
}

// Stores the options directly, without the technology and bEnable checks that VekSetVoiceSettings
// makes.
void SetVoiceServiceOptions(const VoiceSoPreference& options) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().tools.voiceOptions = options;
}

}  // namespace host::orloapi
