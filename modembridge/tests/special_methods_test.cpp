// The methods of CVekOrloDll that do more than forward: StartDataSession,
// GetWirelessTech and the basic-audio read-modify-write.
#include <gtest/gtest.h>

#include <cstring>

#include "orlo_test_support.h"

using namespace orlotest;
using host::orloapi::Call;
using host::orloapi::ForceNext;
using host::orloapi::Out;
using host::orloapi::OutText;

namespace {

class SpecialMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    host::orloapi::Reset();
    ASSERT_TRUE(m_dll.Initialize());
    ASSERT_EQ(m_dll.Connect(), 0u);
    // Initialize and Connect may log calls of their own. Clearing them makes Calls()[0] the first
    // call of the method under test, which the tests index directly.
    host::orloapi::ClearCalls();
  }
  void TearDown() override { host::orloapi::Reset(); }

  static std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const Call& call : host::orloapi::Calls()) names.push_back(call.name);
    return names;
  }

  CVekOrloDll m_dll;
};

// Gives a pointer in the form in which the call log keeps arguments, so a test can check that the
// caller's own pointer was passed and not a copy's.
uint64_t Bits(const void* pointer) { return host::orloapi::ArgBits(pointer); }

// ---- StartDataSession

TEST_F(SpecialMethods, StartDataSessionPlacesItsArgumentsAmongTwelve) {
  char apn[] = "internet", user[] = "user", password[] = "secret";
  ULONG session = 0, reason = 0;
  ASSERT_TRUE(ForceNext("StartDataSession2", 1234));
  EXPECT_EQ(m_dll.StartDataSession(apn, user, password, &session, &reason), 1234u);
  const std::vector<Call> calls = host::orloapi::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "StartDataSession2");
  // Counted from 0, the access point is at place 5, user and password at 8 and 9, and the two
  // outputs at 10 and 11. The other seven places must be 0. The forced 1234 above has to come back
  // unchanged.
  const std::vector<uint64_t> expected = {0,          0,          0, 0, 0, Bits(apn),     0,
                                          0,          Bits(user), Bits(password), Bits(&session), Bits(&reason)};
  EXPECT_EQ(calls[0].args, expected);
}

// ---- GetWirelessTech

struct WirelessTechCase {
  const char* name;
  ULONG packageStatus;
  const char* model;
  const char* carrier;
  // Kept apart from the text so that a row can report a length that does not match it.
  WORD carrierLength;  // as the module reports it (0: the text's length)
  ULONG firmwareStatus;
  ULONG firmwareTechnology;
  VEK_TYPE_WirelessTech expected;
};

TEST_F(SpecialMethods, GetWirelessTechFromPackageOrFirmwareInformation) {
  // With a model containing QX41, the carrier decides: 5, 11, 101 and 102 mean CDMA, others GSM,
  // compared whole, so 1010 is not 101. Otherwise the firmware decides, 0 for CDMA and 3 for GSM.
  // In the QX41 rows whose firmware call succeeds, the firmware value says the opposite of the
  // expected result, so taking the wrong source fails.
  const WirelessTechCase cases[] = {
      {"QX41 with carrier 101 is CDMA", 0, "QX4100", "101", 0, 0, 3, VEK_WIRELESSTECH_Cdma},
      {"QX41 with carrier 5 is CDMA", 0, "QX4100", "5", 0, 0, 3, VEK_WIRELESSTECH_Cdma},
      {"QX41 with carrier 11 is CDMA", 0, "QX4100", "11", 0, 0, 3, VEK_WIRELESSTECH_Cdma},
      {"QX41 with carrier 102 is CDMA", 0, "QX4100", "102", 0, 0, 3, VEK_WIRELESSTECH_Cdma},
      {"QX41 with carrier 12 is GSM", 0, "QX4100", "12", 0, 0, 0, VEK_WIRELESSTECH_Gsm},
      {"QX41 with carrier 1010 is GSM", 0, "QX4100", "1010", 0, 0, 0, VEK_WIRELESSTECH_Gsm},
      {"carrier cut at its returned length", 0, "QX4100", "1019", 3, 0, 3, VEK_WIRELESSTECH_Cdma},
      {"model without QX41, firmware technology 0", 0, "TZ5800", "101", 0, 0, 0, VEK_WIRELESSTECH_Cdma},
      {"model without QX41, firmware technology 3", 0, "TZ5800", "101", 0, 0, 3, VEK_WIRELESSTECH_Gsm},
      {"package fails, firmware technology 0", 7, "QX4100", "12", 0, 0, 0, VEK_WIRELESSTECH_Cdma},
      {"package fails, firmware technology 3", 7, "QX4100", "101", 0, 0, 3, VEK_WIRELESSTECH_Gsm},
      {"both fail", 7, "QX4100", "101", 0, 9, 0, VEK_WIRELESSTECH_Unknown},
      {"QX41 and the firmware call failing", 0, "QX4100", "101", 0, 9, 3, VEK_WIRELESSTECH_Cdma},
      {"a carrier length beyond its capacity is cut", 0, "QX4100", "101", 60000, 0, 3, VEK_WIRELESSTECH_Cdma},
  };
  for (const WirelessTechCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Forced results that the previous row left unused would otherwise answer this row's calls.
    host::orloapi::ClearForced();
    const WORD modelLength = static_cast<WORD>(strlen(c.model));
    // The text "1019" reported with length 3 must be read as 101, hence CDMA, while a reported
    // 60000 must not lead to reading past the buffer. Since 0 stands for the text's own length, no
    // row can report an empty carrier.
    const WORD carrierLength = c.carrierLength != 0 ? c.carrierLength : static_cast<WORD>(strlen(c.carrier));
    // Arguments 0/1 are the model's length and text, 10/11 the carrier's.
    ForceNext("VekGetTpkPkgsInfo", c.packageStatus,
              {Out(0, modelLength), OutText(1, c.model), Out(10, carrierLength), OutText(11, c.carrier)});
    ForceNext("GetFirmwareInfo", c.firmwareStatus, {Out(1, c.firmwareTechnology)});
    EXPECT_EQ(m_dll.GetWirelessTech(), c.expected);
  }
}

TEST_F(SpecialMethods, GetWirelessTechAsksThePackagesWithTheirCapacities) {
  m_dll.GetWirelessTech();
  const std::vector<Call> calls = host::orloapi::CallsTo("VekGetTpkPkgsInfo");
  ASSERT_EQ(calls.size(), 1u);
  // The call takes seven pairs of length and text, with the lengths at places 0, 2, 4 and so on to
  // 12. Each length goes in as the capacity of its buffer and comes back as the length of the
  // text, so a wrong capacity here would let the module write too much or too little.
  const WORD capacities[7] = {20, 85, 85, 15, 85, 20, 10};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[0].Input<WORD>(2 * i), capacities[i]);
  }
  EXPECT_EQ(host::orloapi::CallsTo("GetFirmwareInfo").size(), 1u);
}

// Nothing is forced here: the answers come from the simulated module's own configuration.
TEST_F(SpecialMethods, GetWirelessTechFollowsTheModule) {
  host::orloapi::SetTechnology(host::orloapi::Technology::Cdma);
  EXPECT_EQ(m_dll.GetWirelessTech(), VEK_WIRELESSTECH_Cdma);
  host::orloapi::SetTechnology(host::orloapi::Technology::Gsm);
  EXPECT_EQ(m_dll.GetWirelessTech(), VEK_WIRELESSTECH_Gsm);
  host::orloapi::ModuleConfig other = host::orloapi::Config();
  // Without QX41 in the model the carrier is not consulted, so this CDMA answer has to come by way
  // of the firmware information.
  other.model = "TZ5800";
  other.technology = host::orloapi::Technology::Cdma;
  host::orloapi::Configure(other);
  EXPECT_EQ(m_dll.GetWirelessTech(), VEK_WIRELESSTECH_Cdma);
}

// ---- Basic audio

// AudioGetProfile's five outputs: first value, profile, speaker mute, mic mute, volume.
void ForceProfile(BYTE first, BYTE profile, BYTE speakerMute, BYTE micMute, BYTE volume) {
  // Applies to the next AudioGetProfile only, so it has to be repeated before each method call
  // that reads the profile.
  ForceNext("AudioGetProfile", 0,
            {Out(0, first), Out(1, profile), Out(2, speakerMute), Out(3, micMute), Out(4, volume)});
}

struct ProfileWriteCase {
  const char* name;
  // The four setters share this signature, which lets one loop run them all.
  ULONG (CVekOrloDll::*method)(BYTE*);
  int replacedPlace;  // place of AudioSetProfile that takes the caller's value
};

TEST_F(SpecialMethods, ProfileSettersWriteBackWhatTheyReadWithOneValueReplaced) {
  const ProfileWriteCase cases[] = {
      {"SetAudioProfile", &CVekOrloDll::SetAudioProfile, 0},
      {"SetSpeakerMuteStatus", &CVekOrloDll::SetSpeakerMuteStatus, 1},
      {"SetMICMuteStatus", &CVekOrloDll::SetMICMuteStatus, 2},
      {"SetReceiverVolume", &CVekOrloDll::SetReceiverVolume, 4},
  };
  for (const ProfileWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::orloapi::ClearCalls();
    // The values are chosen so that the reordering between reading and writing shows: the first
    // value, 7, is read at place 0 but must be written at place 3.
    ForceProfile(/*first*/ 7, /*profile*/ 3, /*speaker*/ 1, /*mic*/ 0, /*volume*/ 9);
    ASSERT_TRUE(ForceNext("AudioSetProfile", 77));
    BYTE value = 0x55;
    EXPECT_EQ((m_dll.*c.method)(&value), 77u);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"AudioGetProfile", "AudioSetProfile"}));
    const Call set = host::orloapi::Calls()[1];
    // AudioSetProfile takes profile, speaker mute, mic mute, first value, volume.
    BYTE expected[5] = {3, 1, 0, 7, 9};
    // For SetMICMuteStatus, for example, place 2 changes and 3, 1, 0, 7, 9 becomes 3, 1, 0x55, 7,
    // 9. The remaining values must survive, because the write replaces all five together.
    expected[c.replacedPlace] = 0x55;
    for (int place = 0; place < 5; ++place) {
      SCOPED_TRACE(place);
      EXPECT_EQ(set.Input<BYTE>(place), expected[place]);
    }
    // The replaced place holds the caller's own pointer, not the address of a local copy.
    EXPECT_EQ(set.args[c.replacedPlace], Bits(&value));
  }
}

TEST_F(SpecialMethods, AProfileReadThatFailsMakesNoSecondCall) {
  BYTE value = 1;
  ForceNext("AudioGetProfile", 42);
  // The one exception among these six: the others turn a failed read into 1, so their callers do
  // not see the 42.
  EXPECT_EQ(m_dll.SetMICMuteStatus(&value), 42u);  // hands back the read's status
  ForceNext("AudioGetProfile", 42);
  EXPECT_EQ(m_dll.SetReceiverVolume(&value), 1u);
  ForceNext("AudioGetProfile", 42);
  EXPECT_EQ(m_dll.SetEchoCancelMode(&value), 1u);
  ForceNext("AudioGetProfile", 42);
  EXPECT_EQ(m_dll.GetNoiseSuppression(&value), 1u);
  ForceNext("AudioGetProfile", 42);
  EXPECT_EQ(m_dll.PlayAudioTone(&value), 1u);
  WORD level = 0;
  ForceNext("AudioGetProfile", 42);
  EXPECT_EQ(m_dll.SetRXGainLevel(&value, &level, &level), 1u);
  // Six reads and nothing else: no setting is written or asked for with a profile that was not
  // obtained.
  EXPECT_EQ(CallNames(), std::vector<std::string>(6, "AudioGetProfile"));
}

TEST_F(SpecialMethods, GetAudioProfilePassesTheCallersPointerSecond) {
  BYTE profile = 0;
  ForceProfile(1, 4, 0, 0, 2);
  EXPECT_EQ(m_dll.GetAudioProfile(&profile), 0u);
  EXPECT_EQ(profile, 4);
  // The module writes straight into the caller's variable, without a copy in between.
  EXPECT_EQ(host::orloapi::Calls()[0].args[1], Bits(&profile));
}

struct PathReaderCase {
  const char* name;
  std::function<ULONG(CVekOrloDll&)> call;
  const char* reader;
  // Tells the shared reader which setting is wanted; several methods use the same reader and
  // differ only in this code.
  BYTE item;
};

TEST_F(SpecialMethods, PathReadersAskTheirReaderWithTheProfileAndItemCode) {
  // Static, so that the lambdas below can use them without a capture.
  static BYTE byteOut;
  static WORD wordOut, w2, w4;
  static ULONG table[25];
  const PathReaderCase cases[] = {
      {"GetEchoCancelMode", [](CVekOrloDll& d) { return d.GetEchoCancelMode(&byteOut); }, "AudioGetPathByte", 0},
      {"GetNoiseSuppression", [](CVekOrloDll& d) { return d.GetNoiseSuppression(&byteOut); }, "AudioGetPathByte", 1},
      {"GetMicVolume", [](CVekOrloDll& d) { return d.GetMicVolume(&wordOut); }, "AudioGetPathWord", 2},
      {"GetSideToneGain", [](CVekOrloDll& d) { return d.GetSideToneGain(&wordOut); }, "AudioGetPathWord", 4},
      {"GetTXPCMFilter", [](CVekOrloDll& d) { return d.GetTXPCMFilter(&wordOut, &w2, table, &w4); },
       "AudioGetPathPCMFilter", 5},
      {"GetRXPCMFilter", [](CVekOrloDll& d) { return d.GetRXPCMFilter(&wordOut, &w2, table, &w4); },
       "AudioGetPathPCMFilter", 6},
      {"GetAutoInputGain", [](CVekOrloDll& d) { return d.GetAutoInputGain(&byteOut); }, "AudioGetPathByte", 8},
      {"GetAutoOutputGain", [](CVekOrloDll& d) { return d.GetAutoOutputGain(&byteOut); }, "AudioGetPathByte", 9},
  };
  for (const PathReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::orloapi::ClearCalls();
    ForceProfile(7, 3, 0, 0, 0);
    // An unusual status, to show that the reader's result is handed back unchanged.
    ForceNext(c.reader, 31);
    EXPECT_EQ(c.call(m_dll), 31u);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"AudioGetProfile", c.reader}));
    const Call read = host::orloapi::Calls()[1];
    // The readers take the profile by value, whereas AudioSetAudioPath further down takes it by
    // pointer.
    EXPECT_EQ(read.args[0], 3u);  // the profile read
    EXPECT_EQ(read.args[1], c.item);
    const Call profile = host::orloapi::Calls()[0];
    EXPECT_EQ(profile.args[2], 0u);  // only the first value and the profile are asked
    EXPECT_EQ(profile.args[3], 0u);
    EXPECT_EQ(profile.args[4], 0u);
  }
}

TEST_F(SpecialMethods, APathReaderWhoseReaderIsMissingCallsNothing) {
  BYTE byteOut = 0;
  WORD wordOut = 0;
  ULONG table[25];
  // Each copy loses one function pointer, and m_dll itself stays complete.
  CVekOrloDll noByte(m_dll), noWord(m_dll), noFilter(m_dll);
  noByte.mpFnGetAudioPathByte = nullptr;
  noWord.mpFnGetAudioPathWord = nullptr;
  noFilter.mpFnGetAudioPathPCMFilter = nullptr;
  host::orloapi::ClearCalls();
  EXPECT_EQ(noByte.GetAutoOutputGain(&byteOut), 1u);
  EXPECT_EQ(noWord.GetMicVolume(&wordOut), 1u);
  EXPECT_EQ(noFilter.GetRXPCMFilter(&wordOut, &wordOut, table, &wordOut), 1u);
  // Not even the profile is read: the reader's presence is checked before the first call.
  EXPECT_TRUE(host::orloapi::Calls().empty());
}

TEST_F(SpecialMethods, PathSettersPutTheCallersPointersInTheirPlaces) {
  BYTE b = 1;
  WORD w1 = 1, w2 = 2, w4 = 4;
  ULONG table[25] = {};
  struct Case {
    const char* name;
    std::function<ULONG()> call;
    // Place 0 is absent from these lists because it belongs to the profile, which the method
    // supplies itself.
    std::vector<std::pair<int, const void*>> places;  // place (0-based) -> the caller's pointer
  };
  // The eight setters share one call of fifteen places. The filters take four places each, 5 to 8
  // for TX and 9 to 12 for RX, and the others one.
  const Case cases[] = {
      {"SetEchoCancelMode", [&] { return m_dll.SetEchoCancelMode(&b); }, {{1, &b}}},
      {"SetNoiseSuppression", [&] { return m_dll.SetNoiseSuppression(&b); }, {{2, &b}}},
      {"SetMicVolume", [&] { return m_dll.SetMicVolume(&w1); }, {{3, &w1}}},
      {"SetSideToneGain", [&] { return m_dll.SetSideToneGain(&w1); }, {{4, &w1}}},
      {"SetTXPCMFilter", [&] { return m_dll.SetTXPCMFilter(&w1, &w2, table, &w4); },
       {{5, &w1}, {6, &w2}, {7, table}, {8, &w4}}},
      {"SetRXPCMFilter", [&] { return m_dll.SetRXPCMFilter(&w1, &w2, table, &w4); },
       {{9, &w1}, {10, &w2}, {11, table}, {12, &w4}}},
      {"SetAutoInputGain", [&] { return m_dll.SetAutoInputGain(&b); }, {{13, &b}}},
      {"SetAutoOutputGain", [&] { return m_dll.SetAutoOutputGain(&b); }, {{14, &b}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::orloapi::ClearCalls();
    ForceProfile(7, 3, 0, 0, 0);
    ForceNext("AudioSetAudioPath", 66);
    EXPECT_EQ(c.call(), 66u);
    ASSERT_EQ(CallNames(), (std::vector<std::string>{"AudioGetProfile", "AudioSetAudioPath"}));
    const Call set = host::orloapi::Calls()[1];
    ASSERT_EQ(set.args.size(), 15u);
    EXPECT_EQ(set.Input<BYTE>(0), 3);  // the profile read, by pointer
    std::vector<uint64_t> expected(15, 0);
    // This pointer is the method's own and unknown to the test, so it is taken over from the call;
    // the value behind it was checked above.
    expected[0] = set.args[0];
    for (const auto& [place, pointer] : c.places) expected[place] = Bits(pointer);
    // Compares all places at once, so each one that the setter does not own must be null.
    EXPECT_EQ(set.args, expected);
  }
}

TEST_F(SpecialMethods, SetRXGainLevelAndPlayAudioToneUseTheProfileRead) {
  BYTE level = 4, tone = 14;
  WORD gain = 300, zero = 0;
  ForceProfile(7, 3, 1, 1, 9);
  ForceNext("AudioSetVolTLBConfig", 0);
  EXPECT_EQ(m_dll.SetRXGainLevel(&level, &gain, &zero), 0u);
  Call set = host::orloapi::Calls()[1];
  EXPECT_EQ(set.name, "AudioSetVolTLBConfig");
  // The profile, 3, comes before the first value, 7, which is the reverse of the order in which
  // AudioGetProfile delivers them. Both go by value, followed by the caller's three pointers with
  // a fixed 13 between the first two.
  EXPECT_EQ(set.args, (std::vector<uint64_t>{3, 7, Bits(&level), 13, Bits(&gain), Bits(&zero)}));

  host::orloapi::ClearCalls();
  ForceProfile(7, 3, 1, 1, 9);
  ForceNext("AudioPlayAudioTone", 0);
  EXPECT_EQ(m_dll.PlayAudioTone(&tone), 0u);
  set = host::orloapi::Calls()[1];
  EXPECT_EQ(set.name, "AudioPlayAudioTone");
  // The tone goes with the first value, 7, and not with the profile, 3; a mix-up of the two would
  // show here.
  EXPECT_EQ(set.args, (std::vector<uint64_t>{7, Bits(&tone)}));
}

TEST_F(SpecialMethods, BasicAudioWithoutItsFunctionsAnswersOneAndCallsNothing) {
  BYTE b = 0;
  CVekOrloDll noSet(m_dll), noGet(m_dll);
  noSet.mpFnSetAudioProfile = nullptr;
  noGet.mpFnGetAudioProfile = nullptr;
  host::orloapi::ClearCalls();
  // Although the read function is present, it is not called: a read-modify-write starts only when
  // both of its functions exist.
  EXPECT_EQ(noSet.SetReceiverVolume(&b), 1u);
  EXPECT_EQ(noGet.SetReceiverVolume(&b), 1u);
  EXPECT_EQ(noGet.GetAudioProfile(&b), 1u);
  EXPECT_EQ(noGet.PlayAudioTone(&b), 1u);
  EXPECT_EQ(noGet.SetEchoCancelMode(&b), 1u);
  EXPECT_TRUE(host::orloapi::Calls().empty());
}

}  // namespace
