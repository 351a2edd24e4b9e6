// The voice and audio family on a started device over the simulated module:
// receive devices as the modem's audio modes, gain levels per audio family,
// the audio device and muting requests, and the programming of the module's
// audio profiles from "RIL\Audio", checked against what the module received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include <host/orloapi.h>

#include "audio/audio.h"
#include "byteorder.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;

// Voice and data, placed and received; the scripted board library.
const char kRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"FeaturesSupported\"=dword:8383\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"rcexecboard.dll\"\n";

// Shared signature of the CRadio executors these tests call. With a member pointer, Run can drive
// SetAudioGain, GetAudioGain, SetAudioDevices and the muting pair in the same way, passing a raw
// byte request and its length.
typedef HRESULT (CRadio::*Executor)(CResponse*, const BYTE*, DWORD);

// What is kept of an executor's outcome: hr is the value the method returned and code is the RIL
// result it put in the response. The two are separate channels. The blob is a copy, so it outlives
// the CResponse it came from.
struct Answer {
  HRESULT hr = S_OK;
  DWORD code = 0;
  std::vector<BYTE> blob;
};

// Builds a request or an expected blob from 32-bit words in little-endian order, whatever the
// host's own order. Words({16, 0x2}) gives the eight bytes 10 00 00 00 02 00 00 00. An empty list
// gives an empty vector, which Run passes on as NULL.
std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
  std::vector<BYTE> bytes(words.size() * 4);
  size_t at = 0;
  for (DWORD w : words) {
    WriteLE32(bytes.data() + at, w);
    at += 4;
  }
  return bytes;
}

// The calls the module received of `function` whose first argument pointed at `first`.
size_t CallsWithFirst(const char* function, BYTE first) {
  size_t count = 0;
  // Input yields an optional, and an empty one compares unequal to any byte, so a call with no
  // such argument recorded adds nothing. The comparison itself supplies the 0 or 1 that is added.
  for (const orlo::Call& call : orlo::CallsTo(function)) count += call.Input<BYTE>(0) == first;
  return count;
}

class AudioTest : public CoreTest {
 protected:
  // The module is reset and the registry loaded before Start, because the device picks up its
  // settings and the board library's name from there. The recorded calls are cleared last, so that
  // nothing from the start or the connect counts in a test's checks.
  void SetUp() override {
    CoreTest::SetUp();
    orlo::Reset();
    LoadRegistry(kRegistry);
    ASSERT_NE(Start(), 0u);
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    HMODULE board = Radio()->GetAuxModule();
    ASSERT_NE(board, nullptr) << "rcexecboard.dll did not load";
    // The exports are reached by name and cast by hand, so the compiler cannot check them: the two
    // signatures here must be kept equal to those in the board library. The assertion after them
    // stops a test before it calls through a null pointer.
    m_boardReset = reinterpret_cast<void (*)()>(GetProcAddressW(board, u"RcExecBoardReset"));
    m_boardPath = reinterpret_cast<void (*)(DWORD, DWORD)>(GetProcAddressW(board, u"RcExecBoardSetAudioPath"));
    ASSERT_TRUE(m_boardReset && m_boardPath);
    m_boardReset();
    orlo::ClearCalls();
  }
  void TearDown() override {
    // A failed assertion in SetUp still leads to TearDown, and may leave this pointer unset. The
    // board is reset before the base class takes the device down, while the library that holds the
    // function is still loaded for it.
    if (m_boardReset) m_boardReset();
    CoreTest::TearDown();
    orlo::Reset();
  }
  CRadio* Radio() { return Device()->GetRadio(); }
  void Family(DWORD family) { Radio()->SetAudioFamily(family, 1, 0); }
  // The board answers HWGetAudioPath with `result`, giving back `path` (0: the device asked for).
  void BoardPath(DWORD result, DWORD path = 0) { m_boardPath(result, path); }
  // Reads the module's audio state, changes two fields and writes it back, so volume, mute flags
  // and per-mode settings survive. Calling it without a generator sets the generator to 0.
  void ModuleAudio(BYTE profile, BYTE generator = 0) {
    orlo::AudioState audio = orlo::Audio();
    audio.profile = profile;
    audio.generator = generator;
    orlo::SetAudio(audio);
  }

  // Calls one executor directly on the test's thread with a fresh response, so no earlier result
  // code can show through. An empty request becomes NULL with length 0, since data() of an empty
  // vector need not be null.
  Answer Run(Executor executor, const std::vector<BYTE>& data = {}) {
    Answer answer;
    CResponse rsp;
    answer.hr = (Radio()->*executor)(&rsp, data.empty() ? NULL : data.data(), (DWORD)data.size());
    answer.code = rsp.GetResultCode();
    void* pb = NULL;
    DWORD cb = 0;
    rsp.GetBlob(pb, cb);
    // Copied here because rsp goes out of scope on return. A response without a blob leaves
    // answer.blob empty, which lets ErrorOf tell it from a four-byte error.
    if (pb) answer.blob.assign(static_cast<BYTE*>(pb), static_cast<BYTE*>(pb) + cb);
    return answer;
  }
  // The check is an EXPECT because ASSERT macros return without a value and cannot be used in a
  // function that returns one. On a failure the caller still gets the blob and compares it.
  std::vector<BYTE> StoredGain() {
    const Answer a = Run(&CRadio::GetAudioGain);
    EXPECT_EQ(a.code, RIL_RESULT_OK);
    return a.blob;
  }
  // Gives 0 when the result is not an error, and also when the blob is not exactly one word. A
  // comparison with E_FAIL or E_INVALIDARG therefore checks the result code and the blob's size as
  // well as the value.
  static DWORD ErrorOf(const Answer& a) { return a.code == RIL_RESULT_ERROR && a.blob.size() == 4 ? Word(a.blob, 0) : 0; }

  void (*m_boardReset)() = nullptr;
  void (*m_boardPath)(DWORD, DWORD) = nullptr;
};

// ---- receive devices and gain levels ----

TEST(AudioModeTest, ReceiveDevicesMapToModemAudioModes) {
  struct Case {
    DWORD device;
    BYTE mode;
  };
  // The devices with a mode are 1 to 5 and 32. The others probe the edges around them, 0, 6, 31
  // and 33, plus the largest DWORD, and all give 255, the value for no mode.
  const Case cases[] = {{1, 0},   {2, 3},   {3, 1},   {4, 5},   {5, 2},          {32, 4},
                        {0, 255}, {6, 255}, {31, 255}, {33, 255}, {0xFFFFFFFF, 255}};
  for (const Case& c : cases) EXPECT_EQ(ConvertToVekAudioMode(c.device), c.mode) << "device " << c.device;
}

TEST_F(AudioTest, ReceiveGainBecomesEachFamilysVolumeLevel) {
  struct Case {
    DWORD family;
    DWORD rxGain;
    BYTE level;
  };
  // The level is the gain divided by the step, rounded down, plus 1 for the basic family.
  // 0x3FFFC000 is one and a half steps of 0x2AAA8000, so level 2; 0xFFFF0000 is exactly six steps,
  // so 7. For M2M 0xCCCC0000 is four steps of 0x33330000, so 4. Pairs such as 0x2AAA7FFF and
  // 0x2AAA8000 pin the rounding.
  const Case cases[] = {
      // Levels 1 to 7 in steps of 0x2AAA8000.
      {AUDIO_FAMILY_TZ58, 0, 1},
      {AUDIO_FAMILY_TZ58, 0x2AAA7FFF, 1},
      {AUDIO_FAMILY_TZ58, 0x2AAA8000, 2},
      {AUDIO_FAMILY_TZ58, 0x3FFFC000, 2},
      {AUDIO_FAMILY_TZ58, 0xD5548000, 6},
      {AUDIO_FAMILY_TZ58, 0xFFFF0000, 7},
      {AUDIO_FAMILY_TZ58, 0xFFFFFFFF, 7},
      // Levels 0 to 5 in steps of 0x33330000.
      {AUDIO_FAMILY_M2M, 0, 0},
      {AUDIO_FAMILY_M2M, 0x3332FFFF, 0},
      {AUDIO_FAMILY_M2M, 0x33330000, 1},
      {AUDIO_FAMILY_M2M, 0xCCCC0000, 4},
      {AUDIO_FAMILY_M2M, 0xFFFF0000, 5},
      {AUDIO_FAMILY_M2M, 0xFFFFFFFF, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "family " << c.family << ", receive gain 0x" << std::hex << c.rxGain);
    Family(c.family);
    ModuleAudio(2);
    // The words are size, flags, transmit gain and receive gain. The transmit gain is filled in
    // although its flag 0x1 is off, so sending it by mistake would show up as 0x2222 in profile 2.
    const Answer a = Run(&CRadio::SetAudioGain, Words({16, 0x2, 0x11112222, c.rxGain}));
    EXPECT_EQ(a.code, RIL_RESULT_OK);
    const orlo::AudioState audio = orlo::Audio();
    EXPECT_EQ(audio.volume, c.level);
    EXPECT_EQ(audio.profile, 2) << "the profile is kept";
    EXPECT_EQ(audio.modes.count(2) ? audio.modes.at(2).txGain : 0, 0) << "no transmit gain without 0x1";
  }
}

TEST_F(AudioTest, TransmitGainSendsItsLow16BitsToTheCurrentProfile) {
  for (DWORD family : {AUDIO_FAMILY_TZ58, AUDIO_FAMILY_M2M}) {
    SCOPED_TRACE(::testing::Message() << "family " << family);
    // Without a reset the gain stored for the first family would still sit in profile 3 and
    // satisfy the check for the second. The driver has to connect again after it.
    orlo::Reset();
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    Family(family);
    ModuleAudio(3);
    EXPECT_EQ(Run(&CRadio::SetAudioGain, Words({16, 0x1, 0x12345678, 0})).code, RIL_RESULT_OK);
    const orlo::AudioState audio = orlo::Audio();
    ASSERT_EQ(audio.modes.count(3), 1u);
    EXPECT_EQ(audio.modes.at(3).txGain, 0x5678);
    // 4 is the volume the module starts with after a reset. The request's receive gain of 0 would
    // give level 1 or 0 if it were applied, so an unwanted change cannot go unnoticed.
    EXPECT_EQ(audio.volume, 4) << "the module's volume is not touched without 0x2";
  }
}

TEST_F(AudioTest, TheStoredGainRecordFollowsSuccessfulRequestsOnly) {
  // Initial record.
  EXPECT_EQ(StoredGain(), Words({16, 3, 0x7FFF8000, 0x3FFFC000}));

  // Receive gain only: the stored transmit gain is kept. No family: nothing
  // reaches the module, the record is stored all the same.
  Family(AUDIO_FAMILY_NONE);
  EXPECT_EQ(Run(&CRadio::SetAudioGain, Words({16, 0x2, 0x11111111, 0xFFFFFFFF})).code, RIL_RESULT_OK);
  // The stored flags become those of the request, 0x2 in place of the initial 3, while the
  // unflagged 0x11111111 is discarded and the earlier transmit gain stays.
  EXPECT_EQ(StoredGain(), Words({16, 0x2, 0x7FFF8000, 0xFFFFFFFF}));
  EXPECT_TRUE(orlo::CallsTo("AudioSetProfile").empty());
  EXPECT_TRUE(orlo::CallsTo("VekM2MAV_AudioSetProfile").empty());

  // Neither gain flagged.
  Answer a = Run(&CRadio::SetAudioGain, Words({16, 0x4, 1, 1}));
  EXPECT_EQ(ErrorOf(a), (DWORD)E_INVALIDARG);

  // The profile cannot be read: failed, the record stays.
  Family(AUDIO_FAMILY_M2M);
  ASSERT_TRUE(orlo::ForceNext("VekM2MAV_AudioGetProfile", orlo::kStatusGeneralFailure));
  // Both gains are flagged with values unlike the stored ones, so a record written before the
  // module was asked would differ in flags, transmit gain and receive gain.
  a = Run(&CRadio::SetAudioGain, Words({16, 0x3, 5, 0}));
  EXPECT_EQ(ErrorOf(a), (DWORD)E_FAIL);
  EXPECT_EQ(StoredGain(), Words({16, 0x2, 0x7FFF8000, 0xFFFFFFFF}));

  // A refused volume: failed, the record stays.
  Family(AUDIO_FAMILY_TZ58);
  ASSERT_TRUE(orlo::ForceNext("AudioSetProfile", orlo::kStatusGeneralFailure));
  // The basic family sets the volume through AudioSetProfile, the call that also selects the
  // profile. Just the receive gain is flagged, so the forced failure meets the volume change.
  a = Run(&CRadio::SetAudioGain, Words({16, 0x2, 0, 0}));
  EXPECT_EQ(ErrorOf(a), (DWORD)E_FAIL);
  EXPECT_EQ(StoredGain(), Words({16, 0x2, 0x7FFF8000, 0xFFFFFFFF}));
}

// ---- audio device and muting ----

TEST_F(AudioTest, TheAudioDeviceSelectsItsModeAndMutesWhileNoCallIsUp) {
  struct Case {
    const char* name;
    DWORD family;
    DWORD boardResult;
    DWORD boardPath;  // 0: the board keeps the device asked for
    DWORD device;
    DWORD result;     // RIL result
    BYTE profile;     // the module's profile afterwards (it starts at 2)
    BYTE muted;       // microphone and speaker muted afterwards
  };
  // Successful cases end in modes 0, 1, 5, 4 and 3, none of them the starting profile 2, so a
  // missing switch is visible. When the board answers with path 2, that device replaces the one
  // asked for: device 1 is requested, but the speaker's mode 3 is selected. The failing cases must
  // leave both profile and mutes alone.
  const Case cases[] = {
      {"handset, basic family", AUDIO_FAMILY_TZ58, 1, 0, 1, RIL_RESULT_OK, 0, 1},
      {"headset, basic family", AUDIO_FAMILY_TZ58, 1, 0, 3, RIL_RESULT_OK, 1, 1},
      {"car kit, M2M family", AUDIO_FAMILY_M2M, 1, 0, 4, RIL_RESULT_OK, 5, 1},
      {"device 32, M2M family", AUDIO_FAMILY_M2M, 1, 0, 32, RIL_RESULT_OK, 4, 1},
      {"the board wants the speaker", AUDIO_FAMILY_TZ58, 1, 2, 1, RIL_RESULT_OK, 3, 1},
      {"device 0 without a board path", AUDIO_FAMILY_TZ58, 0, 0, 0, RIL_RESULT_ERROR, 2, 0},
      {"device 7 has no mode", AUDIO_FAMILY_TZ58, 1, 0, 7, RIL_RESULT_ERROR, 2, 0},
      {"no family", AUDIO_FAMILY_NONE, 1, 0, 3, RIL_RESULT_ERROR, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh module, because a successful one leaves both mutes set and the
    // error cases expect them clear.
    orlo::Reset();
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    Family(c.family);
    ModuleAudio(2);
    BoardPath(c.boardResult, c.boardPath);
    const Answer a = Run(&CRadio::SetAudioDevices, Words({c.device}));
    EXPECT_EQ(a.code, c.result);
    if (c.result == RIL_RESULT_ERROR) {
      EXPECT_EQ(ErrorOf(a), (DWORD)E_FAIL);
    }
    const orlo::AudioState audio = orlo::Audio();
    EXPECT_EQ(audio.profile, c.profile);
    EXPECT_EQ(audio.micMute, c.muted);
    EXPECT_EQ(audio.speakerMute, c.muted);
  }
}

TEST_F(AudioTest, MutingSetsTheModulesMicrophoneAndTheStoredFlag) {
  // No family: stored, nothing sent.
  Family(AUDIO_FAMILY_NONE);
  EXPECT_EQ(Run(&CRadio::SetAudioMuting, Words({1})).code, RIL_RESULT_OK);
  EXPECT_EQ(Run(&CRadio::GetAudioMuting).blob, Words({1}));
  EXPECT_EQ(orlo::Audio().micMute, 0);

  // The second family starts with the microphone still muted by the first, so its opening request
  // of 0 has to clear a real mute. The value 5 is stored as 1, not as given.
  for (DWORD family : {AUDIO_FAMILY_TZ58, AUDIO_FAMILY_M2M}) {
    SCOPED_TRACE(::testing::Message() << "family " << family);
    Family(family);
    EXPECT_EQ(Run(&CRadio::SetAudioMuting, Words({0})).code, RIL_RESULT_OK);
    EXPECT_EQ(orlo::Audio().micMute, 0);
    EXPECT_EQ(Run(&CRadio::GetAudioMuting).blob, Words({0}));
    EXPECT_EQ(Run(&CRadio::SetAudioMuting, Words({5})).code, RIL_RESULT_OK) << "any non-zero value mutes";
    EXPECT_EQ(orlo::Audio().micMute, 1);
    EXPECT_EQ(Run(&CRadio::GetAudioMuting).blob, Words({1}));
    EXPECT_EQ(orlo::Audio().speakerMute, 0) << "the speaker is not touched";
  }

  // A mute the module refuses fails and leaves the flag.
  Family(AUDIO_FAMILY_TZ58);
  ASSERT_TRUE(orlo::ForceNext("AudioSetProfile", orlo::kStatusGeneralFailure));
  // The loop left the flag at 1. The refused request asks for 0, so a flag stored before the
  // module's answer would read 0 below.
  const Answer a = Run(&CRadio::SetAudioMuting, Words({0}));
  EXPECT_EQ(ErrorOf(a), (DWORD)E_FAIL);
  EXPECT_EQ(Run(&CRadio::GetAudioMuting).blob, Words({1}));
}

// ---- programming the audio profiles ----

TEST_F(AudioTest, TheBasicFamilyProgramsEachDevicesValuesIntoItsMode) {
  // Loaded after the device has started, which works because ProgramAudioParameter reads the
  // values when it is called. The dwords are hexadecimal: "12345" is 0x12345, of which the low 16
  // bits 0x2345 reach the module, and "102" ends up as the byte 2.
  LoadRegistry(
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Audio\\1]\n"
      "\"EchoCancelation\"=dword:1\n"
      "\"InputLevel\"=dword:12345\n"
      "\"NoiseSuppression\"=dword:102\n"
      "\"AutoInputGain\"=dword:3\n"
      "\"AutoOutputGain\"=dword:4\n"
      "\"TxPcmFilterStageNum\"=dword:2\n"
      "\"TxPcmFilterStage1\"=\"1,2,3,4,5\"\n"
      "\"TxPcmFilterStage2\"=\"a,b,c,d,FFFF\"\n"
      "\"RxPcmFilterStageNum\"=dword:1\n"
      "\"RxPcmFilterStage1\"=\"1,2,3,4\"\n"
      "\"RxGainLevel1\"=dword:10011\n"
      "\"RxGainLevel7\"=dword:77\n"
      "\"RxGainLevel8\"=dword:88\n"
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Audio\\32]\n"
      "\"EchoCancelation\"=dword:100\n"
      "\"TxVolumeLevel\"=dword:4321\n"
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Audio\\7]\n"
      "\"InputLevel\"=dword:777\n");
  Family(AUDIO_FAMILY_TZ58);
  ModuleAudio(2);
  EXPECT_EQ(Radio()->ProgramAudioParameter(), S_OK);

  const orlo::AudioState audio = orlo::Audio();
  // Device 1 is mode 0.
  ASSERT_EQ(audio.modes.count(0), 1u);
  const orlo::AudioModeSettings& handset = audio.modes.at(0);
  EXPECT_EQ(handset.echoCancel, 1);
  EXPECT_EQ(handset.txGain, 0x2345);
  EXPECT_EQ(handset.noiseSuppression, 2);
  EXPECT_EQ(handset.autoInputGain, 3);
  EXPECT_EQ(handset.autoOutputGain, 4);
  EXPECT_EQ(handset.txFilterStages, 2);
  // The filter has 25 values, five per stage. Two stages of hexadecimal numbers fill the first ten
  // and the rest must be zero.
  std::vector<ULONG> filter(25, 0);
  const ULONG stages[] = {1, 2, 3, 4, 5, 0xA, 0xB, 0xC, 0xD, 0xFFFF};
  std::copy(std::begin(stages), std::end(stages), filter.begin());
  EXPECT_EQ(handset.txFilter, filter);
  EXPECT_TRUE(handset.rxFilter.empty()) << "a stage of four numbers leaves the receive filter out";
  // Gain level 1 keeps the low 16 bits of 0x10011. Level 8 is in the registry but absent here,
  // since this family's levels end at 7.
  const std::map<BYTE, WORD> levels = {{1, 0x0011}, {7, 0x0077}};
  EXPECT_EQ(handset.rxGainLevels, levels);
  // Device 32 is mode 4: an echo setting of 256 is left out.
  ASSERT_EQ(audio.modes.count(4), 1u);
  EXPECT_EQ(audio.modes.at(4).echoCancel, 0);
  EXPECT_EQ(audio.modes.at(4).txGain, 0x4321);
  // Device 7 has no mode: three tries to select it, then its values are skipped.
  EXPECT_EQ(CallsWithFirst("AudioSetProfile", 255), 3u);
  // The count is what proves that the echo setting 0x100 was not sent: a low byte of 0 would leave
  // the same state in the module. It also shows that the receive gain levels go out by another
  // call.
  EXPECT_EQ(orlo::CallsTo("AudioSetAudioPath").size(), 7u) << "six values of device 1, one of device 32";
  // The mode in use before is selected again, microphone and speaker muted.
  EXPECT_EQ(audio.profile, 2);
  EXPECT_EQ(audio.micMute, 1);
  EXPECT_EQ(audio.speakerMute, 1);
}

TEST_F(AudioTest, TheM2MFamilyProgramsEachDevicesValuesIntoItsMode) {
  LoadRegistry(
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Audio\\3]\n"
      "\"EchoCancelation\"=dword:5\n"
      "\"SideToneLevel\"=dword:10022\n"
      "\"InputLevel\"=dword:2345\n"
      "\"OutputLevel\"=dword:104\n"
      "\"NoiseSuppression\"=dword:0\n"
      "\"VoiceVolumeLevel\"=dword:3\n"
      "\"TxPcmFilterStageNum\"=dword:1\n"
      "\"TxPcmFilterStage1\"=\"1,2,3,4,5\"\n"
      "\"RxGainLevel1\"=dword:100\n"
      "\"RxGainLevel6\"=dword:600\n"
      "\"RxGainLevel7\"=dword:700\n"
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Audio\\2]\n"
      "\"InputLevel\"=dword:55\n");
  Family(AUDIO_FAMILY_M2M);
  ModuleAudio(5, 2);
  {
    orlo::AudioState audio = orlo::Audio();
    // Noise suppression starts at 1 for mode 1, so the registry's 0 must really be sent. Had it
    // started at 0, a skipped zero would look the same.
    audio.modes[1].noiseSuppression = 1;
    orlo::SetAudio(audio);
  }
  EXPECT_EQ(Radio()->ProgramAudioParameter(), S_OK);

  const orlo::AudioState audio = orlo::Audio();
  // Device 3 is mode 1; the generator is the profile's.
  ASSERT_EQ(audio.modes.count(1), 1u);
  const orlo::AudioModeSettings& headset = audio.modes.at(1);
  EXPECT_EQ(headset.echoCancel, 1);
  EXPECT_EQ(headset.sideToneGain, 0x0022);
  EXPECT_EQ(headset.txGain, 0x2345);
  // The key is the generator, 2, which ModuleAudio set on the profile; the value is the low byte
  // of 0x104.
  EXPECT_EQ(headset.volume, (std::map<BYTE, BYTE>{{2, 4}}));
  EXPECT_EQ(headset.noiseSuppression, 0);
  // Keys are generator and level, counted from 0: RxGainLevel1 becomes level 0 and RxGainLevel6
  // becomes level 5. RxGainLevel7 has no place among this family's six levels and is left out.
  const std::map<std::pair<BYTE, BYTE>, WORD> levels = {{{2, 0}, 0x100}, {{2, 5}, 0x600}};
  EXPECT_EQ(headset.volumeDb, levels);
  EXPECT_TRUE(headset.txFilter.empty()) << "the M2M family has no PCM filters";
  EXPECT_TRUE(orlo::CallsTo("AudioSetAudioPath").empty());
  // Device 2 is mode 3.
  ASSERT_EQ(audio.modes.count(3), 1u);
  EXPECT_EQ(audio.modes.at(3).txGain, 0x55);
  // The mode in use before is selected again, microphone and earpiece muted;
  // the profile's volume was not touched.
  EXPECT_EQ(audio.profile, 5);
  EXPECT_EQ(audio.micMute, 1);
  EXPECT_EQ(audio.speakerMute, 1);
  EXPECT_EQ(audio.volume, 4);
}

TEST_F(AudioTest, ProgrammingNeedsAKnownFamily) {
  LoadRegistry(
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Audio\\1]\n"
      "\"InputLevel\"=dword:1\n");
  Family(AUDIO_FAMILY_NONE);
  // The family is checked before the module is touched: neither the current profile is read nor a
  // value sent, although the registry holds one for device 1.
  EXPECT_EQ(Radio()->ProgramAudioParameter(), E_FAIL);
  EXPECT_TRUE(orlo::CallsTo("AudioGetProfile").empty());
  EXPECT_TRUE(orlo::CallsTo("AudioSetAudioPath").empty());
}

}  // namespace
}  // namespace rctest
