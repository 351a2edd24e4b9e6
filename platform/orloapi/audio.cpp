// Audio in the simulated module: one profile record read and written by the
// basic and the M2M audio functions, settings kept per audio mode, and the
// tones played. Outputs a caller passes as null are left out; a profile or mode
// outside 0 to 5 is refused.
#include <algorithm>

#include "sim.h"

namespace orlosim {
namespace {

// Item codes of AudioGetPathByte/Word/PCMFilter and AudioSetVolTLBConfig.
constexpr BYTE kItemEchoCancel = 0;
constexpr BYTE kItemNoiseSuppression = 1;
constexpr BYTE kItemMicGain = 2;
// The mic gain (2) and side tone gain (4) items hold WORD values, so AudioGetPathWord answers them
// and AudioGetPathByte refuses them. The byte items 0, 1, 8 and 9 work the other way round.
constexpr BYTE kItemSideToneGain = 4;
constexpr BYTE kItemTxFilter = 5;
constexpr BYTE kItemRxFilter = 6;
constexpr BYTE kItemAutoInputGain = 8;
constexpr BYTE kItemAutoOutputGain = 9;
constexpr BYTE kItemRxGainLevel = 13;
// The largest PCM filter table the module keeps.
constexpr WORD kMaxFilterTable = 64;

// T is deduced from both the pointer and the value, so the two must agree exactly; a plain int
// literal for a WORD output does not compile without a cast.
template <typename T>
void Put(T* out, T value) {
  if (out != nullptr) *out = value;
}
// A null input means "leave this setting as it is", which lets one call change a single field and
// keep the rest.
template <typename T>
void Take(T* in, T& field) {
  if (in != nullptr) field = *in;
}

// BYTE is unsigned, so the upper bound is the only check needed. It has to pass before Mode() is
// called, because Mode() indexes with the value unchecked.
bool ValidMode(BYTE mode) { return mode < kAudioModes; }
// For functions where the mode is mandatory: a null pointer counts as an invalid mode, not as a
// field to leave out.
bool ValidMode(const BYTE* mode) { return mode != nullptr && ValidMode(*mode); }

// Takes no lock and checks nothing. The caller holds ModelLock() for as long as it uses the
// returned reference and has already passed the mode through ValidMode().
AudioModeSettings& Mode(BYTE mode) { return Model().audio.modes[mode]; }

// One setting of a mode, read or written by an M2M function: `at` gives the
// setting's place in the mode's settings.
template <typename T, typename At>
ULONG ReadSetting(const BYTE* pMode, T* pValue, At at) {
  // Both pointers are checked before the lock is taken, so a refused call neither touches the
  // model nor writes to the caller's output.
  if (!ValidMode(pMode) || pValue == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  *pValue = at(Mode(*pMode));
  return kStatusOk;
}
// The mirror of ReadSetting: `at` must return a reference into the mode's settings, since the
// result is assigned to. A null value is refused here, unlike in Take, because the function has
// nothing else to set.
template <typename T, typename At>
ULONG WriteSetting(const BYTE* pMode, const T* pValue, At at) {
  if (!ValidMode(pMode) || pValue == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  at(Mode(*pMode)) = *pValue;
  return kStatusOk;
}
// Turns a member pointer into the `at` accessor that ReadSetting and WriteSetting expect. The
// explicit T& return type matters: a plain auto return would yield a copy, which cannot be
// assigned through.
template <typename T>
auto Field(T AudioModeSettings::*field) {
  return [field](AudioModeSettings& mode) -> T& { return mode.*field; };
}
template <typename T>
ULONG GetField(const BYTE* pMode, T* pValue, T AudioModeSettings::*field) {
  return ReadSetting(pMode, pValue, Field(field));
}
template <typename T>
ULONG SetField(const BYTE* pMode, const T* pValue, T AudioModeSettings::*field) {
  return WriteSetting(pMode, pValue, Field(field));
}

// The profile record's fields, each through a caller's pointer (null: left
// out). The basic family's functions have no fifth byte and no CwtMute.
struct ProfileFields {
  // Every member is a BYTE* and the record is filled by position, so swapping two arguments at a
  // call site still compiles. Keep this order in step with the braces in the four profile
  // handlers.
  BYTE* generator;
  BYTE* profile;
  BYTE* speakerMute;  // the M2M family's EarMute
  BYTE* micMute;
  BYTE* fifth;
  BYTE* volume;
  BYTE* cwtMute;
};

ULONG ReadProfile(const ProfileFields& fields) {
  // One lock spans all the fields, so the caller gets a consistent record and never half of a
  // concurrent WriteProfile.
  std::lock_guard lock(ModelLock());
  const AudioState& audio = Model().audio;
  Put(fields.generator, audio.generator);
  Put(fields.profile, audio.profile);
  Put(fields.speakerMute, audio.speakerMute);
  Put(fields.micMute, audio.micMute);
  Put(fields.fifth, audio.fifth);
  Put(fields.volume, audio.volume);
  Put(fields.cwtMute, audio.cwtMute);
  return kStatusOk;
}

// The fifth byte is only ever read.
ULONG WriteProfile(const ProfileFields& fields) {
  // Checked before anything is stored, so a bad profile such as 6 leaves the whole record
  // unchanged, mutes and volume included. A null profile is fine and keeps the current one.
  if (fields.profile != nullptr && !ValidMode(*fields.profile)) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  AudioState& audio = Model().audio;
  Take(fields.profile, audio.profile);
  Take(fields.speakerMute, audio.speakerMute);
  Take(fields.micMute, audio.micMute);
  Take(fields.generator, audio.generator);
  Take(fields.volume, audio.volume);
  Take(fields.cwtMute, audio.cwtMute);
  return kStatusOk;
}

// A volume is kept per mode and generator.
auto VolumeOf(BYTE generator) {
  // The generator is captured by value, so the accessor does not depend on the caller's pointer
  // once it is built. The BYTE& return lets the same accessor serve reading and writing.
  return [generator](AudioModeSettings& mode) -> BYTE& { return mode.volume[generator]; };
}

// A gain level is kept per mode, generator and level index.
auto VolumeDbOf(BYTE generator, BYTE index) {
  return [generator, index](AudioModeSettings& mode) -> WORD& { return mode.volumeDb[{generator, index}]; };
}

// A tone played by either family's function is kept in order.
ULONG PlayTone(const BYTE* pTone) {
  // The tone is the only input that is kept, so without it there is nothing to record and the call
  // is refused.
  if (pTone == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  Model().audio.tones.push_back(*pTone);
  return kStatusOk;
}

// A filter given by AudioSetAudioPath: its stage count and its table.
void TakeFilter(WORD* pStages, ULONG* pTable, WORD* pTableSize, WORD& stages, std::vector<ULONG>& table) {
  // Without a table the stage count is ignored too, so a stage count never changes apart from its
  // table.
  if (pTable == nullptr) return;
  Take(pStages, stages);
  // Sizes count ULONG entries, not bytes. A size of 100 is cut to 64, and a table given without a
  // size counts as 0 entries, which empties the stored table.
  const WORD size = pTableSize != nullptr ? std::min(*pTableSize, kMaxFilterTable) : 0;
  table.assign(pTable, pTable + size);
}

}  // namespace

// ---- The basic audio family.

ULONG Handler<OrloFn::AudioGetProfile>::Call(BYTE* pGenerator, BYTE* pProfile, BYTE* pSpeakerMute, BYTE* pMicMute,
                                             BYTE* pVolume) {
  // The basic family has no outputs for the fifth byte and CwtMute; the nulls make ReadProfile
  // skip them.
  return ReadProfile({pGenerator, pProfile, pSpeakerMute, pMicMute, nullptr, pVolume, nullptr});
}

ULONG Handler<OrloFn::AudioSetProfile>::Call(BYTE* pProfile, BYTE* pSpeakerMute, BYTE* pMicMute, BYTE* pGenerator,
                                             BYTE* pVolume) {
  // The parameters arrive in a different order from the record's: the generator is fourth here but
  // first in ProfileFields.
  return WriteProfile({pGenerator, pProfile, pSpeakerMute, pMicMute, nullptr, pVolume, nullptr});
}

ULONG Handler<OrloFn::AudioSetAudioPath>::Call(BYTE* pProfile, BYTE* pEchoCancel, BYTE* pNoiseSuppression,
                                               WORD* pMicGain, WORD* pSideToneGain, WORD*, WORD* pTxStages,
                                               ULONG* pTxTable, WORD* pTxTableSize, WORD*, WORD* pRxStages,
                                               ULONG* pRxTable, WORD* pRxTableSize, BYTE* pAutoInputGain,
                                               BYTE* pAutoOutputGain) {
  // The profile only selects which mode's settings to change and is therefore required. It does
  // not become the current profile; that is done through AudioSetProfile or its M2M counterpart.
  if (!ValidMode(pProfile)) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  AudioModeSettings& mode = Mode(*pProfile);
  Take(pEchoCancel, mode.echoCancel);
  Take(pNoiseSuppression, mode.noiseSuppression);
  // The mic gain lands in txGain, the same field the M2M TxVolume functions use, so a value set by
  // one family is read back by the other.
  Take(pMicGain, mode.txGain);
  Take(pSideToneGain, mode.sideToneGain);
  Take(pAutoInputGain, mode.autoInputGain);
  Take(pAutoOutputGain, mode.autoOutputGain);
  // The filters go through TakeFilter, not Take, because a table needs its size. The unnamed WORD*
  // parameter before each stage count is ignored.
  TakeFilter(pTxStages, pTxTable, pTxTableSize, mode.txFilterStages, mode.txFilter);
  TakeFilter(pRxStages, pRxTable, pRxTableSize, mode.rxFilterStages, mode.rxFilter);
  return kStatusOk;
}

ULONG Handler<OrloFn::AudioGetPathByte>::Call(BYTE profile, BYTE item, BYTE* pValue) {
  if (!ValidMode(profile) || pValue == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const AudioModeSettings& mode = Mode(profile);
  // Only items held as a BYTE are answered. For another code, such as 2 for the mic gain, the call
  // fails and *pValue keeps what the caller had there.
  switch (item) {
    case kItemEchoCancel: *pValue = mode.echoCancel; return kStatusOk;
    case kItemNoiseSuppression: *pValue = mode.noiseSuppression; return kStatusOk;
    case kItemAutoInputGain: *pValue = mode.autoInputGain; return kStatusOk;
    case kItemAutoOutputGain: *pValue = mode.autoOutputGain; return kStatusOk;
    default: return kStatusBadArgument;
  }
}

ULONG Handler<OrloFn::AudioGetPathWord>::Call(BYTE profile, BYTE item, WORD* pValue) {
  if (!ValidMode(profile) || pValue == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const AudioModeSettings& mode = Mode(profile);
  switch (item) {
    case kItemMicGain: *pValue = mode.txGain; return kStatusOk;
    case kItemSideToneGain: *pValue = mode.sideToneGain; return kStatusOk;
    default: return kStatusBadArgument;
  }
}

ULONG Handler<OrloFn::AudioGetPathPCMFilter>::Call(BYTE profile, BYTE item, WORD* pFlag, WORD* pStages, ULONG* pTable,
                                                   WORD* pTableSize) {
  // pTableSize is required because it works both ways: on entry it is the capacity of pTable in
  // entries, on return the number of entries stored.
  if (!ValidMode(profile) || (item != kItemTxFilter && item != kItemRxFilter) || pTableSize == nullptr)
    return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const AudioModeSettings& mode = Mode(profile);
  const std::vector<ULONG>& table = item == kItemTxFilter ? mode.txFilter : mode.rxFilter;
  // A null pTable asks only for the size, so capacity is not checked then. With 7 entries stored
  // and a capacity of 5 the call fails before any output is written, so *pTableSize still says 5;
  // call with a null table to learn the 7.
  if (pTable != nullptr && *pTableSize < table.size()) return kStatusBufferTooSmall;
  if (pTable != nullptr) std::copy(table.begin(), table.end(), pTable);
  // The cast makes the literal a WORD so that Put can deduce a single type. The flag is the same
  // for both filters and does not depend on what was set.
  Put(pFlag, static_cast<WORD>(0xFFFF));
  Put(pStages, item == kItemTxFilter ? mode.txFilterStages : mode.rxFilterStages);
  *pTableSize = static_cast<WORD>(table.size());
  return kStatusOk;
}

ULONG Handler<OrloFn::AudioSetVolTLBConfig>::Call(BYTE profile, BYTE, BYTE* pLevel, BYTE item, WORD* pGain, WORD*) {
  // Only item 13 is accepted, and both the level and the gain are needed, since the level is the
  // key under which the gain is stored.
  if (!ValidMode(profile) || item != kItemRxGainLevel || pLevel == nullptr || pGain == nullptr)
    return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  // Setting the same level again overwrites its earlier gain; other levels of the mode are
  // untouched.
  Mode(profile).rxGainLevels[*pLevel] = *pGain;
  return kStatusOk;
}

// The first parameter is ignored; only the tone is recorded, in the same list the M2M function
// uses.
ULONG Handler<OrloFn::AudioPlayAudioTone>::Call(BYTE, BYTE* pTone) { return PlayTone(pTone); }

// ---- The M2M audio family.

ULONG Handler<OrloFn::VekM2MAV_AudioGetProfile>::Call(BYTE* pGenerator, BYTE* pProfile, BYTE* pEarMute,
                                                      BYTE* pMicMute, BYTE* pFifth, BYTE* pVolume, BYTE* pCwtMute) {
  return ReadProfile({pGenerator, pProfile, pEarMute, pMicMute, pFifth, pVolume, pCwtMute});
}

ULONG Handler<OrloFn::VekM2MAV_AudioSetProfile>::Call(BYTE* pProfile, BYTE* pEarMute, BYTE* pMicMute,
                                                      BYTE* pGenerator, BYTE* pVolume, BYTE* pCwtMute) {
  // The M2M setter has no parameter for the fifth byte, so null is passed in its place; CwtMute is
  // written only through this function.
  return WriteProfile({pGenerator, pProfile, pEarMute, pMicMute, nullptr, pVolume, pCwtMute});
}

ULONG Handler<OrloFn::VekM2MAV_AudioGetVolume>::Call(BYTE* pMode, BYTE* pGenerator, BYTE* pLevel) {
  // The generator is dereferenced here to build the accessor, before ReadSetting runs its own
  // checks, so it needs its own null test. ReadSetting then covers the mode and the level.
  if (pGenerator == nullptr) return kStatusBadArgument;
  return ReadSetting(pMode, pLevel, VolumeOf(*pGenerator));
}

ULONG Handler<OrloFn::VekM2MAV_AudioSetVolume>::Call(BYTE* pMode, BYTE* pGenerator, BYTE* pLevel) {
  if (pGenerator == nullptr) return kStatusBadArgument;
  return WriteSetting(pMode, pLevel, VolumeOf(*pGenerator));
}

// Reads the same field that AudioGetPathWord returns for the side tone gain item.
ULONG Handler<OrloFn::VekM2MAV_AudioGetSTG>::Call(BYTE* pMode, WORD* pGain) {
  return GetField(pMode, pGain, &AudioModeSettings::sideToneGain);
}
ULONG Handler<OrloFn::VekM2MAV_AudioSetSTG>::Call(BYTE* pMode, WORD* pGain) {
  return SetField(pMode, pGain, &AudioModeSettings::sideToneGain);
}
ULONG Handler<OrloFn::VekM2MAV_AudioGetTxVolume>::Call(BYTE* pMode, WORD* pGain) {
  return GetField(pMode, pGain, &AudioModeSettings::txGain);
}
ULONG Handler<OrloFn::VekM2MAV_AudioSetTxVolume>::Call(BYTE* pMode, WORD* pGain) {
  return SetField(pMode, pGain, &AudioModeSettings::txGain);
}
// Echo cancel is one field shared with the basic family's AudioSetAudioPath and AudioGetPathByte;
// the byte is stored as given, without being reduced to 0 or 1.
ULONG Handler<OrloFn::VekM2MAV_AudioGetAVEC>::Call(BYTE* pMode, BYTE* pOn) {
  return GetField(pMode, pOn, &AudioModeSettings::echoCancel);
}
ULONG Handler<OrloFn::VekM2MAV_AudioSetAVEC>::Call(BYTE* pMode, BYTE* pOn) {
  return SetField(pMode, pOn, &AudioModeSettings::echoCancel);
}
ULONG Handler<OrloFn::VekM2MAV_AudioGetAVNS>::Call(BYTE* pMode, BYTE* pOn) {
  return GetField(pMode, pOn, &AudioModeSettings::noiseSuppression);
}
ULONG Handler<OrloFn::VekM2MAV_AudioSetAVNS>::Call(BYTE* pMode, BYTE* pOn) {
  return SetField(pMode, pOn, &AudioModeSettings::noiseSuppression);
}

ULONG Handler<OrloFn::VekM2MAV_AudioGetVolDB>::Call(BYTE* pMode, BYTE* pGenerator, BYTE* pIndex, WORD* pGain) {
  // Both parts of the key are needed, so a missing generator or index is refused before either is
  // dereferenced.
  if (pGenerator == nullptr || pIndex == nullptr) return kStatusBadArgument;
  return ReadSetting(pMode, pGain, VolumeDbOf(*pGenerator, *pIndex));
}

ULONG Handler<OrloFn::VekM2MAV_AudioSetVolDB>::Call(BYTE* pMode, BYTE* pGenerator, BYTE* pIndex, WORD* pGain) {
  if (pGenerator == nullptr || pIndex == nullptr) return kStatusBadArgument;
  return WriteSetting(pMode, pGain, VolumeDbOf(*pGenerator, *pIndex));
}

// The unnamed parameters are ignored, so a null for either does not matter; only a null tone is
// refused.
ULONG Handler<OrloFn::VekM2MAV_AudioPlayTone>::Call(BYTE*, BYTE* pTone, WORD*) { return PlayTone(pTone); }

}  // namespace orlosim

namespace host::orloapi {

// Returns a copy made while the lock is held, so the caller can inspect it at leisure; later
// changes to the model do not show in it.
AudioState Audio() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().audio;
}

// Replaces the whole state, including the recorded tones and all modes. To change one setting,
// start from Audio(), edit the copy and pass it back; a module call made in between is
// overwritten.
void SetAudio(const AudioState& audio) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().audio = audio;
}

}  // namespace host::orloapi
