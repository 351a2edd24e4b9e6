// The packet-data and SIM-command requests through RIL_IOControl on a started
// device whose bridge functions the test scripts: the validation tables, the
// context list and the profile write, activation, and the SIM commands with
// their file-id gate and the STATUS attempt counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <ril.h>
#include <vekat.h>
#include <vekgsm.h>

#include "equipment/radio_fixture.h"

namespace rctest {
namespace {

// ---- the scripted bridge functions of the family ----
struct PacketScript {
  VEK_STRUCT_GsmProfileBasic profile = {};  // what a read answers
  DWORD getProfileRc = 0;
  DWORD setProfileRc = 0;
  // Each profile handed to SetProfile is appended here, including one whose call is scripted to
  // fail, so the size counts attempts and not successes.
  std::vector<VEK_STRUCT_GsmProfileBasic> written;
  // The context id found in the caller's record on entry to GetProfile. It shows which profile the
  // driver asked for, which can differ from the id in the profile it is given back.
  std::vector<BYTE> readContextIds;
  DWORD ipRc = 0;
  BYTE ipAddress[4] = {};  // the address word's bytes in memory order
  // Holds the id of the latest IpConfig call. It stays 0xFF until the first one, and no test here
  // expects that value.
  BYTE ipContextId = 0xFF;
  DWORD activateRc = 0;
  std::vector<std::pair<DWORD, BYTE>> activations;
  // SIM commands.
  DWORD simRc = 0;
  std::vector<BYTE> simAnswer;
  std::vector<BYTE> simSent;
  DWORD restrictedRc = 0;
  DWORD restrictedMask = VEK_SR_Param_StatusWord1 | VEK_SR_Param_StatusWord2;
  DWORD sw1 = 0x90, sw2 = 0;
  std::vector<BYTE> payload;
  struct Restricted {
    DWORD instruction, mask, fileId, p1, p2, p3;
    std::vector<BYTE> data;
  };
  // One entry per call that reached the bridge, in order, with failed calls included. Tests
  // compare sizes before and after a request to prove that a refused command never got this far.
  std::vector<Restricted> restricted;
  BYTE pinCounts[4] = {};     // by kind: PIN1, PIN2, PUK1, PUK2
  // Result per kind, with the same index as pinCounts. A kind can be made to fail while its count
  // is still filled in.
  DWORD pinRc[4] = {};
  DWORD recordRc = 0;
  VEK_STRUCT_SimRecordStatus record = {};
  std::vector<DWORD> recordFiles;
};

// The bridge functions are plain functions that carry no context of their own, so their script has
// to be reachable from anywhere. This accessor takes no lock: a caller must hold BridgeLock() for
// as long as it uses the reference.
PacketScript& Script() {
  static PacketScript script;
  return script;
}

namespace pfake {
// The id is recorded before the record is overwritten, because the assignment replaces bContextId
// with the scripted one. On a scripted failure the caller's record is left as it was.
VEK_RCODE GetProfile(VEK_STRUCT_GsmProfileBasic* p, DWORD) {
  std::lock_guard<std::mutex> guard(BridgeLock());
  Script().readContextIds.push_back(p->bContextId);
  if (Script().getProfileRc) return (VEK_RCODE)Script().getProfileRc;
  *p = Script().profile;
  return VEK_RCODE_OK;
}
VEK_RCODE SetProfile(VEK_STRUCT_GsmProfileBasic p, DWORD) {
  std::lock_guard<std::mutex> guard(BridgeLock());
  Script().written.push_back(p);
  return (VEK_RCODE)Script().setProfileRc;
}
// On entry bValid carries the context id the caller asks about, so it is read before anything is
// filled in. The address is written even when ipRc reports failure, which lets a test show that
// the driver drops an address from a failed call.
VEK_RCODE IpConfig(VEK_STRUCT_IPConfig* p, DWORD) {
  std::lock_guard<std::mutex> guard(BridgeLock());
  Script().ipContextId = p->bValid;
  std::memcpy(&p->adwValue[0], Script().ipAddress, 4);
  return (VEK_RCODE)Script().ipRc;
}
VEK_RCODE Activate(DWORD id, BYTE activate, DWORD) {
  std::lock_guard<std::mutex> guard(BridgeLock());
  Script().activations.push_back({id, activate});
  return (VEK_RCODE)Script().activateRc;
}
// The answer is a fresh new[] array handed over through rsp, and the script keeps no pointer to
// it. An empty simAnswer gives a null pointer and size 0 together with VEK_RCODE_OK, so the driver
// has to judge that case by itself.
VEK_RCODE Generic(DWORD size, const BYTE* bytes, VEK_STRUCT_GenericSimRsp* rsp) {
  std::lock_guard<std::mutex> guard(BridgeLock());
  Script().simSent.assign(bytes, bytes + size);
  if (Script().simRc) return (VEK_RCODE)Script().simRc;
  rsp->dwSize = (DWORD)Script().simAnswer.size();
  rsp->pbResponse = nullptr;
  if (!Script().simAnswer.empty()) {
    rsp->pbResponse = new BYTE[Script().simAnswer.size()];
    std::memcpy(rsp->pbResponse, Script().simAnswer.data(), Script().simAnswer.size());
  }
  return VEK_RCODE_OK;
}
// The call is recorded before the scripted result is looked at, so failing calls count too. The
// mask answered is taken from the script and not worked out from the payload, so a test can flag a
// payload that has no bytes.
VEK_RCODE Restricted(DWORD instruction, DWORD mask, DWORD fileId, DWORD p1, DWORD p2, DWORD p3, DWORD size,
                     const BYTE* data, VEK_STRUCT_RestrictedSimRsp* rsp) {
  std::lock_guard<std::mutex> guard(BridgeLock());
  // With a null data pointer both ends of the range are null, so the recorded data is empty
  // whatever size says.
  Script().restricted.push_back(
      {instruction, mask, fileId, p1, p2, p3, std::vector<BYTE>(data, data ? data + size : data)});
  if (Script().restrictedRc) return (VEK_RCODE)Script().restrictedRc;
  rsp->dwParamsMask = Script().restrictedMask;
  rsp->dwStatusWord1 = Script().sw1;
  rsp->dwStatusWord2 = Script().sw2;
  rsp->dwExtraPayloadSize = (DWORD)Script().payload.size();
  rsp->pbExtraPayload = nullptr;
  if (!Script().payload.empty()) {
    rsp->pbExtraPayload = new BYTE[Script().payload.size()];
    std::memcpy(rsp->pbExtraPayload, Script().payload.data(), Script().payload.size());
  }
  return VEK_RCODE_OK;
}
// The kind is checked first because it indexes two four-element arrays. The count is stored even
// when pinRc reports failure, so a driver that ignored the result would pick up a wrong count.
VEK_RCODE PinStatus(DWORD kind, BYTE* count) {
  std::lock_guard<std::mutex> guard(BridgeLock());
  if (kind > 3) return VEK_RCODE_BAD_ARGUMENT;
  *count = Script().pinCounts[kind];
  return (VEK_RCODE)Script().pinRc[kind];
}
VEK_RCODE RecordStatus(DWORD fileId, VEK_STRUCT_SimRecordStatus* status) {
  std::lock_guard<std::mutex> guard(BridgeLock());
  Script().recordFiles.push_back(fileId);
  *status = Script().record;
  return (VEK_RCODE)Script().recordRc;
}
}  // namespace pfake

// Gives a field of exactly 2 * chars bytes: longer text is cut, shorter text is padded with zeros.
// Text of chars characters or more leaves no terminator.
std::vector<BYTE> Wide(const std::u16string& text, size_t chars) {
  std::vector<BYTE> bytes(2 * chars, 0);
  for (size_t i = 0; i < text.size() && i < chars; ++i) WriteLE16(bytes.data() + 2 * i, text[i]);
  return bytes;
}
// Copies up to the first zero character, so the array passed in must be terminated.
std::u16string Text(const WCHAR* p) { return std::u16string(p); }

// A 284-byte context record.
std::vector<BYTE> ContextRecord(DWORD mask, DWORD id, DWORD protocol, const std::u16string& apn,
                                const std::u16string& address, DWORD dataComp, DWORD headerComp) {
  // The offsets add up as four words (0 to 15), the name (16 to 143), the address (144 to 271) and
  // three words (272 to 283), 284 bytes in all. In the tests mask bit 0x2 stands for the protocol,
  // 0x4 for the name, 0x8 for the address, and 0x10 and 0x20 for data and header compression.
  std::vector<BYTE> r = Words({284, mask, id, protocol});
  const std::vector<BYTE> a = Wide(apn, 64), b = Wide(address, 64);
  r.insert(r.end(), a.begin(), a.end());
  r.insert(r.end(), b.begin(), b.end());
  const std::vector<BYTE> tail = Words({dataComp, headerComp, 0});
  r.insert(r.end(), tail.begin(), tail.end());
  return r;
}

// The placeholder follows dword:, so the text put there is hexadecimal without a 0x prefix.
const char kFeatures[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"FeaturesSupported\"=dword:%s\n";

class PacketDataTest : public RadioTest {
 protected:
  // The script is a static that outlives each test, so it is put back to its defaults here.
  // Without this, return codes and recorded calls would leak from one test into the next.
  void SetUp() override {
    RadioTest::SetUp();
    std::lock_guard<std::mutex> guard(BridgeLock());
    Script() = PacketScript();
  }
  // A started GSM device; `features` is the product feature word (hex text).
  void StartPacket(DWORD tech = RADIOTECH_GSM, const char* features = "8100") {
    char registry[256];
    snprintf(registry, sizeof(registry), kFeatures, features);
    // The feature word is part of the registry text given to the device at its start, so it cannot
    // be changed afterwards through this helper. The macro is needed because a fatal failure
    // inside a helper only leaves that helper.
    ASSERT_NO_FATAL_FAILURE(StartDevice(tech, false, registry));
    ASSERT_NO_FATAL_FAILURE(BringUp());
    g_dwDriverFeatures = RIL_FEATURE_SIMCMD | RIL_FEATURE_PACKETDATA;
    // The entries are swapped after BringUp, so start-up runs on the fixture's own functions and
    // does not show up in the script's records. The cast is needed because GetModemApi is used
    // here through a const table.
    CModemApiTable& table = const_cast<CModemApiTable&>(m_radio->GetModemApi());
    table.mpFnVekGetGsmProfileBasic = Proc(&pfake::GetProfile);
    table.mpFnVekSetGsmProfileBasic = Proc(&pfake::SetProfile);
    table.mpFnVekGetIPConfigurationOrlo = Proc(&pfake::IpConfig);
    table.mpFnVekActivateProfile = Proc(&pfake::Activate);
    table.mpFnVekSendGenericSimCommand = Proc(&pfake::Generic);
    table.mpFnVekSendRestrictedSIMCmd = Proc(&pfake::Restricted);
    table.mpFnVekGetPinStatus = Proc(&pfake::PinStatus);
    table.mpFnVekGetSIMRecordStatus = Proc(&pfake::RecordStatus);
  }
  // T is deduced from both arguments and must come out the same, which is why callers write
  // (DWORD)5: a plain 5 would deduce int and fail to compile. Array members cannot be assigned, so
  // tests set those by hand under the lock.
  template <typename T>
  void Set(T PacketScript::*field, const T& value) {
    std::lock_guard<std::mutex> guard(BridgeLock());
    Script().*field = value;
  }
  // Returns a full copy made under the lock, so assertions can read it while the driver goes on
  // calling the bridge. It does not follow later calls; take a new one after each request.
  PacketScript Snapshot() {
    std::lock_guard<std::mutex> guard(BridgeLock());
    return Script();
  }
  // Whether RIL_IOControl accepts the input at all (its size rule).
  BOOL Accepted(DWORD function, const std::vector<BYTE>& in) {
    // Only the BOOL of the call matters here. The result word that lands in out is ignored, so
    // TRUE does not mean that the request succeeded.
    BYTE out[4] = {};
    DWORD count = 0;
    return RIL_IOControl(m_client.open, RIL_IOCTL_CODE(function), (PBYTE)in.data(), (DWORD)in.size(), out,
                         sizeof(out), &count);
  }
  // The answer of a request that the driver queued.
  Record Answered(DWORD function, const std::vector<BYTE>& in = {}) {
    // A positive result is the id under which the answer arrives; zero or a negative value means
    // nothing was queued. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    const HRESULT hr = Request(function, in);
    EXPECT_GT(hr, 0) << "function " << function << " was refused: 0x" << std::hex << (DWORD)hr;
    // Without an id there is no answer to look for, so a default record is returned and the
    // caller's own checks run on that.
    if (hr <= 0) return Record();
    return AnswerOf((DWORD)hr);
  }
};

TEST_F(PacketDataTest, TheSettersCheckTheirValuesAgainstTheirTables) {
  StartPacket();
  // QoS {size, mask, context, precedence, delay, reliability, peak, mean}.
  auto qos = [](DWORD mask, DWORD precedence, DWORD delay, DWORD reliability, DWORD peak, DWORD mean) {
    // Eight words make the 32 bytes stated in the first one. Mask bits 0x2, 0x4, 0x8, 0x10 and
    // 0x20 select precedence, delay, reliability, peak and mean in that order, so 0x3E selects all
    // five.
    return Words({32, mask, 1, precedence, delay, reliability, peak, mean});
  };
  // The accepted values are single bits up to a limit per field: precedence 0x8 passes, 0x10 is
  // over the limit and 0x3 has two bits. Mean also takes 0x80000000. A QoS field is checked only
  // if its mask bit is set, as the two rows with precedence 0x3 show, and a selected field may not
  // be 0. Functions 120 and 123 share the record layout.
  const struct {
    const char* name;
    DWORD function;
    std::vector<BYTE> in;
    bool queued;
  } cases[] = {
      {"precedence 0x3", 120, qos(0x2, 0x3, 0, 0, 0, 0), false},
      {"precedence 0x3 without its mask bit", 120, qos(0, 0x3, 0, 0, 0, 0), true},
      {"precedence 0x8", 120, qos(0x2, 0x8, 0, 0, 0, 0), true},
      {"precedence 0x10", 120, qos(0x2, 0x10, 0, 0, 0, 0), false},
      {"delay 0x10", 120, qos(0x4, 0, 0x10, 0, 0, 0), true},
      {"delay 0x20", 120, qos(0x4, 0, 0x20, 0, 0, 0), false},
      {"reliability 0x20", 120, qos(0x8, 0, 0, 0x20, 0, 0), true},
      {"reliability 0x40", 120, qos(0x8, 0, 0, 0x40, 0, 0), false},
      {"peak 0x200", 120, qos(0x10, 0, 0, 0, 0x200, 0), true},
      {"peak 0x400", 120, qos(0x10, 0, 0, 0, 0x400, 0), false},
      {"peak 0", 120, qos(0x10, 0, 0, 0, 0, 0), false},
      {"mean 0x40000", 120, qos(0x20, 0, 0, 0, 0, 0x40000), true},
      {"mean 0x80000", 120, qos(0x20, 0, 0, 0, 0, 0x80000), false},
      {"mean best effort 0x80000000", 120, qos(0x20, 0, 0, 0, 0, 0x80000000u), true},
      {"every class at its highest", 120, qos(0x3E, 0x8, 0x10, 0x20, 0x200, 0x40000), true},
      {"minimum QoS, precedence 0x3", 123, qos(0x2, 0x3, 0, 0, 0, 0), false},
      {"minimum QoS, delay 0x1", 123, qos(0x4, 0, 0x1, 0, 0, 0), true},
      {"class 0x10", 134, Words({0x10}), true},
      {"class 0x1", 134, Words({0x1}), true},
      {"class 0x20", 134, Words({0x20}), false},
      {"class 0x3", 134, Words({0x3}), false},
      {"MO SMS service 0x8", 136, Words({0x8}), true},
      {"MO SMS service 0x10", 136, Words({0x10}), false},
      {"MO SMS service 0", 136, Words({0}), false},
      {"answer, layer 2 protocol 0x8", 131, Words({16, 1, 0x8, 0}), true},
      {"answer, layer 2 protocol 0x10", 131, Words({16, 1, 0x10, 0}), false},
      {"answer, layer 2 protocol 0x3", 131, Words({16, 1, 0x3, 0}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedOrNotImplemented(c.function, c.in, c.queued));
  }
}

// These requests pass the checks on input and are queued, so the refusal comes as an error answer
// and not as the direct result of the call. The last check shows that none of them reached the
// modem's activation function.
TEST_F(PacketDataTest, RequestsWithoutAnExecutorAreAnsweredNotImplemented) {
  StartPacket();
  const struct {
    DWORD function;
    std::vector<BYTE> in;
  } cases[] = {{118, Words({1})}, {119, {}}, {121, Words({1})}, {122, {}}, {124, Words({1})}, {125, Words({1})},
               {128, {}},         {130, Words({1})}, {133, {}}, {135, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    const Record answer = Answered(c.function, c.in);
    EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
    EXPECT_EQ(ErrorOf(answer), E_NOTIMPL);
  }
  EXPECT_TRUE(Snapshot().activations.empty());
}

TEST_F(PacketDataTest, TheContextListIsTheModemProfile) {
  StartPacket();
  // The mask drops the bit of a part that is missing: 0x3F is complete, 0x3B lacks 0x4 because the
  // name is empty, and 0x37 lacks 0x8 because the IP call fails. PDP type 0 is answered as
  // protocol 2 and type 1 as 8; the unknown type 7 becomes 0 but keeps the protocol bit 0x2.
  const struct {
    const char* name;
    DWORD pdpType;
    std::u16string apn;
    DWORD ipRc;
    BYTE address[4];
    BYTE dataComp, headerComp;
    DWORD mask, protocol;
    std::u16string addressText;
  } cases[] = {
      {"PDP type 0, name and address", 0, u"internet", 0, {10, 20, 30, 40}, 1, 0, 0x3F, 2, u"10.20.30.40"},
      {"PDP type 1, no name", 1, u"", 0, {192, 168, 0, 1}, 0, 1, 0x3B, 8, u"192.168.0.1"},
      {"unknown PDP type, no address", 7, u"apn", 5, {1, 2, 3, 4}, 0, 0, 0x37, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VEK_STRUCT_GsmProfileBasic profile = {};
    profile.dwSize = 864;
    profile.bContextId = 1;
    profile.dwPdpType = c.pdpType;
    for (size_t i = 0; i < c.apn.size(); ++i) profile.wszApn[i] = c.apn[i];
    profile.bDataCompression = c.dataComp;
    profile.bHeaderCompression = c.headerComp;
    Set(&PacketScript::profile, profile);
    Set(&PacketScript::ipRc, c.ipRc);
    {
      // The address is an array, which Set cannot assign, so the lock is taken here directly. The
      // inner block releases it before the request, because the bridge functions take the same
      // lock.
      std::lock_guard<std::mutex> guard(BridgeLock());
      std::memcpy(Script().ipAddress, c.address, 4);
    }
    const Record answer = Answered(116);
    ASSERT_EQ(answer.code, RIL_RESULT_OK);
    ASSERT_EQ(answer.blob.size(), 284u);
    EXPECT_EQ(Word(answer.blob, 0), 284u);
    EXPECT_EQ(Word(answer.blob, 4), c.mask);
    EXPECT_EQ(Word(answer.blob, 8), 1u);
    EXPECT_EQ(Word(answer.blob, 12), c.protocol);
    EXPECT_EQ(WideAt(answer.blob, 16, 64), c.apn);
    EXPECT_EQ(WideAt(answer.blob, 144, 64), c.addressText);
    EXPECT_EQ(Word(answer.blob, 272), c.dataComp);
    EXPECT_EQ(Word(answer.blob, 276), c.headerComp);
    // Two ids are in play: the read is made with 0, while the id in the profile it returns, 1, is
    // used for the IP call and in the answer.
    const PacketScript s = Snapshot();
    EXPECT_EQ(s.readContextIds.back(), 0) << "the list reads profile 0";
    EXPECT_EQ(s.ipContextId, 1) << "the IP configuration is asked for the profile's context";
  }
  Set(&PacketScript::getProfileRc, (DWORD)5);
  const Record failed = Answered(116);
  EXPECT_EQ(ErrorOf(failed), E_FAIL);
}

TEST_F(PacketDataTest, TheProfileWriteAppliesTheMaskAndClearsTheCredentials) {
  StartPacket();
  VEK_STRUCT_GsmProfileBasic read = {};
  read.dwSize = 864;
  read.bContextId = 3;
  read.dwPdpType = 1;
  read.bDynamicAddress = 0;
  read.dwAddressLength = 4;
  read.abAddress[0] = 1, read.abAddress[1] = 2, read.abAddress[2] = 3, read.abAddress[3] = 4;
  const std::u16string oldApn = u"old.apn";
  for (size_t i = 0; i < oldApn.size(); ++i) read.wszApn[i] = oldApn[i];
  read.dwAuthentication = 2;
  const std::u16string user = u"bob";
  for (size_t i = 0; i < user.size(); ++i) read.wszUserName[i] = user[i];
  read.wszPassword[0] = u'x';
  read.bDataCompression = 1;
  // A write starts from a profile read back from the modem. SetProfile does not feed into the
  // scripted profile, so each write below starts again from these values and not from the result
  // of the one before.
  Set(&PacketScript::profile, read);

  // Mask 0x4 only: the name changes, address and PDP type stay as read.
  Record answer = Answered(117, ContextRecord(0x4, 3, 8, u"new.apn", u"9.9.9.9", 0, 1));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  PacketScript s = Snapshot();
  ASSERT_EQ(s.written.size(), 1u);
  EXPECT_EQ(s.readContextIds.back(), 3) << "the profile of the record's context id";
  // This refers into s, so it is valid only until s is assigned the next snapshot; the second
  // write gets its own reference.
  const VEK_STRUCT_GsmProfileBasic& w = s.written[0];
  EXPECT_EQ(Text(w.wszApn), u"new.apn");
  EXPECT_EQ(w.dwPdpType, 1u);
  EXPECT_EQ(w.dwAddressLength, 4u);
  EXPECT_EQ(std::vector<BYTE>(w.abAddress, w.abAddress + 4), (std::vector<BYTE>{1, 2, 3, 4}));
  EXPECT_EQ(w.bDataCompression, 1) << "not in the mask";
  // The record asked for header compression 1, but with bit 0x20 clear the value read, 0, is kept.
  EXPECT_EQ(w.bHeaderCompression, 0);
  EXPECT_EQ(w.dwAuthentication, 0u);
  EXPECT_EQ(Text(w.wszUserName), u"");
  EXPECT_EQ(Text(w.wszPassword), u"");

  // Protocol, address and both compressions.
  answer = Answered(117, ContextRecord(0x3A, 3, 2, u"ignored", u"192.168.1.9", 0, 7));
  // Mask 0x3A is 0x2 + 0x8 + 0x10 + 0x20, without the name bit 0x4, so the name stays old.apn.
  // Protocol 2 turns into PDP type 0, data compression goes from 1 to 0, and the header value 7 is
  // stored as 1 because any non-zero value counts as on.
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  s = Snapshot();
  ASSERT_EQ(s.written.size(), 2u);
  const VEK_STRUCT_GsmProfileBasic& w2 = s.written[1];
  EXPECT_EQ(w2.dwPdpType, 0u);
  EXPECT_EQ(Text(w2.wszApn), u"old.apn");
  EXPECT_EQ(std::vector<BYTE>(w2.abAddress, w2.abAddress + 4), (std::vector<BYTE>{192, 168, 1, 9}));
  EXPECT_EQ(w2.bDataCompression, 0);
  EXPECT_EQ(w2.bHeaderCompression, 1);

  // A protocol the profile cannot express becomes PDP type 0.
  answer = Answered(117, ContextRecord(0x2, 3, 5, u"", u"", 0, 0));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(Snapshot().written.back().dwPdpType, 0u);

  // Failures of the read and of the write.
  Set(&PacketScript::setProfileRc, (DWORD)5);
  EXPECT_EQ(ErrorOf(Answered(117, ContextRecord(0x4, 3, 2, u"a", u"", 0, 0))), E_FAIL);
  Set(&PacketScript::getProfileRc, (DWORD)5);
  // Counted after the failed write, which was recorded as well. The size must then stay the same,
  // since a failed read leaves no profile to write back.
  const size_t writes = Snapshot().written.size();
  EXPECT_EQ(ErrorOf(Answered(117, ContextRecord(0x4, 3, 2, u"a", u"", 0, 0))), E_FAIL);
  EXPECT_EQ(Snapshot().written.size(), writes);
}

TEST_F(PacketDataTest, AContextWriteOnAModuleThatIsNotGsmIsNotSupported) {
  StartPacket(RADIOTECH_CDMA);
  // The request is still queued and gets an error answer. The empty lists below show that the
  // technology is checked before the modem is read or written.
  const Record answer = Answered(117, ContextRecord(0x4, 1, 2, u"apn", u"", 0, 0));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(ErrorOf(answer), RIL_E_OPNOTSUPPORTED);
  const PacketScript s = Snapshot();
  EXPECT_TRUE(s.readContextIds.empty());
  EXPECT_TRUE(s.written.empty());
  // A short record is refused by the size rule.
  EXPECT_FALSE(Accepted(117, std::vector<BYTE>(283, 0)));
}

TEST_F(PacketDataTest, ActivationAsksTheModem) {
  StartPacket();
  EXPECT_EQ(Answered(127, Words({1, 1})).code, RIL_RESULT_OK);
  EXPECT_EQ(Answered(127, Words({2, 0})).code, RIL_RESULT_OK);
  EXPECT_EQ(Answered(127, Words({1, 7})).code, RIL_RESULT_OK);
  PacketScript s = Snapshot();
  ASSERT_EQ(s.activations.size(), 3u);
  EXPECT_EQ(s.activations[0], (std::pair<DWORD, BYTE>{1, 1}));
  EXPECT_EQ(s.activations[1], (std::pair<DWORD, BYTE>{2, 0}));
  // The input flag was 7; a non-zero flag reaches the modem as 1.
  EXPECT_EQ(s.activations[2], (std::pair<DWORD, BYTE>{1, 1}));
  Set(&PacketScript::activateRc, (DWORD)5);
  EXPECT_EQ(ErrorOf(Answered(127, Words({1, 1}))), E_FAIL);
  // The common activation call refuses a module that is not GSM without asking it.
  m_radio->SetWirelessTech(RADIOTECH_CDMA);
  EXPECT_EQ(m_radio->GetActivation(1, TRUE), E_FAIL);
  // Four entries are the three successful requests and the one that failed with 5; the call under
  // CDMA added none.
  EXPECT_EQ(Snapshot().activations.size(), 4u);
  m_radio->SetWirelessTech(RADIOTECH_GSM);
  Set(&PacketScript::activateRc, (DWORD)0);
  EXPECT_EQ(m_radio->GetActivation(1, TRUE), S_OK);
}

TEST_F(PacketDataTest, DataModeEntryAlwaysFailsAndLogsItsDial) {
  StartPacket();
  // {size, mask, context count, context id}
  EXPECT_EQ(Request(129, Words({16, 0, 1, 3})), E_FAIL);
  // The dial text takes the context id from the record: id 3 gives *99***3#. A record with a
  // context count of 0 has no id and gives *99***#. The failure is the direct result of the
  // request, so there is no queued answer to wait for.
  EXPECT_GE(CountLogLines(u"APIID_ENTERGPRSDATAMODE Fail to queue ATD*99***3#<cr>"), 1u);
  EXPECT_EQ(Request(129, Words({12, 0, 0})), E_FAIL);
  EXPECT_GE(CountLogLines(u"APIID_ENTERGPRSDATAMODE Fail to queue ATD*99***#<cr>"), 1u);
  EXPECT_FALSE(Accepted(129, Words({8, 0}))) << "shorter than its record";
  EXPECT_TRUE(Snapshot().activations.empty());
}

TEST_F(PacketDataTest, ARawSimCommandPassesItsBytes) {
  StartPacket();
  Set(&PacketScript::simAnswer, std::vector<BYTE>{0x6F, 0x07, 0x90, 0x00});
  Record answer = Answered(92, {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x6F, 0x07});
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  // The whole answer is passed on, with its last two bytes 0x90 0x00 left in place and not split
  // off as status words.
  EXPECT_EQ(answer.blob, (std::vector<BYTE>{0x6F, 0x07, 0x90, 0x00}));
  EXPECT_EQ(Snapshot().simSent, (std::vector<BYTE>{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x6F, 0x07}));
  Set(&PacketScript::simAnswer, std::vector<BYTE>{});
  // The bridge call itself succeeds here, with a null pointer and size 0, and the driver still has
  // to report a failure.
  EXPECT_EQ(ErrorOf(Answered(92, {0xA0})), E_FAIL) << "an empty answer";
  Set(&PacketScript::simRc, (DWORD)5);
  EXPECT_EQ(ErrorOf(Answered(92, {0xA0})), E_FAIL);
}

// {command, size, mask, file id, p1, p2, p3, data...}
std::vector<BYTE> RestrictedInput(DWORD command, DWORD fileId, const std::vector<BYTE>& data = {}) {
  // Seven words make a 28-byte head: the command, then a parameter record whose stated size of 24
  // covers its own six words. Data starts at byte 28. Mask 0xF is sent without a data bit; the
  // driver adds that one when data follows.
  std::vector<BYTE> in = Words({command, 24, 0xF, fileId, 1, 2, 3});
  in.insert(in.end(), data.begin(), data.end());
  return in;
}

TEST_F(PacketDataTest, RestrictedCommandsMapToTheirInstructions) {
  StartPacket();
  const struct {
    DWORD command;
    DWORD instruction;
  } cases[] = {{1, 0xB0}, {2, 0xB2}, {3, 0xC0}, {4, 0xD6}, {5, 0xDC}, {6, 0xF2}, {7, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Record answer = Answered(93, RestrictedInput(c.command, 0x2FE2));
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    const PacketScript s = Snapshot();
    ASSERT_FALSE(s.restricted.empty());
    EXPECT_EQ(s.restricted.back().instruction, c.instruction);
    EXPECT_EQ(s.restricted.back().mask, 0xFu) << "no data, no data bit";
    EXPECT_EQ(s.restricted.back().fileId, 0x2FE2u);
    EXPECT_EQ(s.restricted.back().p3, 3u);
    // No payload: the status words only.
    EXPECT_EQ(answer.blob, Words({16, 3, 0x90, 0}));
  }
  // Data follow: the data bit is added and the bytes passed on.
  Answered(93, RestrictedInput(4, 0x2FE2, {0x11, 0x22, 0x33}));
  // The mask expected next is 0xF + 0x10 = 0x1F, so 0x10 is the bit the driver adds for data.
  const PacketScript s = Snapshot();
  EXPECT_EQ(s.restricted.back().mask, 0x1Fu);
  EXPECT_EQ(s.restricted.back().data, (std::vector<BYTE>{0x11, 0x22, 0x33}));
  Set(&PacketScript::restrictedRc, (DWORD)5);
  EXPECT_EQ(ErrorOf(Answered(93, RestrictedInput(1, 0x2FE2))), E_FAIL);
  EXPECT_EQ(Request(93, std::vector<BYTE>(27, 0)), E_INVALIDARG) << "shorter than command and parameters";
}

// The SIM commands' inputs are bounded by what the bridge can put on its AT
// command line (an APDU of 1015 bytes, 990 bytes of restricted data): at the
// bound the bytes reach the bridge; one byte over, far over, or a length that
// would wrap a record's size is refused E_INVALIDARG before anything is read
// or copied (`claimed` is the input length the IOCTL states; the buffer
// behind it is `real` bytes, so a read past it is a fault the sanitizers see).
TEST_F(PacketDataTest, SimCommandInputsAreBoundedByWhatTheBridgeCanSend) {
  StartPacket();
  Set(&PacketScript::simAnswer, std::vector<BYTE>{0x90, 0x00});
  struct Case {
    const char* name;
    DWORD function;
    DWORD claimed;
    DWORD real;
    bool queued;
  };
  // For the APDU the record adds 8 bytes to the length: 0xFFFFFFFF + 8 wraps to 7 and 0xFFFFFFF8 +
  // 8 to 0, so a check made on the sum would see a tiny record. For restricted commands the limit
  // of 990 applies to the data behind the 28-byte head, hence 28 + 990.
  const Case kCases[] = {
      {"APDU at the bound", 92, 1015, 1015, true},
      {"APDU one byte over", 92, 1016, 1016, false},
      {"APDU of 2 GB", 92, 0x80000000u, 64, false},
      {"APDU whose record size would wrap to 7", 92, 0xFFFFFFFFu, 64, false},
      {"APDU whose record size would wrap to 0", 92, 0xFFFFFFF8u, 64, false},
      {"restricted data at the bound", 93, 28 + 990, 28 + 990, true},
      {"restricted data one byte over", 93, 28 + 991, 28 + 991, false},
      {"restricted data of 2 GB", 93, 0x80000000u, 64, false},
      {"restricted data whose record size would wrap", 93, 0xFFFFFFFFu, 64, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> in(c.real, 0x5A);
    // A valid head makes sure that a refusal can only come from the length. Each row for function
    // 93 has at least 28 real bytes, so the copy fits.
    if (c.function == 93) {
      const std::vector<BYTE> head = RestrictedInput(4, 0x2FE2);
      std::copy(head.begin(), head.end(), in.begin());
    }
    // The list of restricted commands grows over the whole loop, so a count is needed for
    // comparison. simSent holds only the latest command and is emptied instead, or bytes from an
    // earlier row would look like a new call.
    const size_t sentBefore = Snapshot().restricted.size();
    Set(&PacketScript::simSent, std::vector<BYTE>{});
    BYTE out[4] = {};
    DWORD count = 0;
    // The call returns TRUE for refused rows too; the verdict is the HRESULT it writes to out. The
    // length passed is the claimed one, which can be far larger than the buffer.
    ASSERT_TRUE(RIL_IOControl(m_client.open, RIL_IOCTL_CODE(c.function), in.data(), c.claimed, out, sizeof(out),
                              &count));
    const HRESULT hr = (HRESULT)ReadLE32(out);
    if (!c.queued) {
      EXPECT_EQ(hr, E_INVALIDARG);
      EXPECT_TRUE(Snapshot().simSent.empty());
      EXPECT_EQ(Snapshot().restricted.size(), sentBefore);
      continue;
    }
    ASSERT_GT(hr, 0);
    EXPECT_EQ(AnswerOf((DWORD)hr).code, RIL_RESULT_OK);
    const PacketScript sent = Snapshot();
    if (c.function == 92) {
      EXPECT_EQ(sent.simSent, in);
    } else {
      ASSERT_EQ(sent.restricted.size(), sentBefore + 1);
      EXPECT_EQ(sent.restricted.back().data, std::vector<BYTE>(in.begin() + 28, in.end()));
    }
  }
}

struct GateCase {
  const char* name;
  DWORD fileId;
  bool passed;
};

class FileGateTest : public PacketDataTest {
 protected:
  // The same file id is sent through a restricted read (93) and a record status request (94),
  // because both must apply the same gate. A file that passes adds exactly one bridge call per
  // request; a refused one adds none. The device is started in here, so a test calls this once.
  void Check(const char* features, const std::vector<GateCase>& cases) {
    StartPacket(RADIOTECH_GSM, features);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const size_t before = Snapshot().restricted.size();
      const size_t filesBefore = Snapshot().recordFiles.size();
      const Record answer = Answered(93, RestrictedInput(1, c.fileId));
      const Record status = Answered(94, Words({c.fileId}));
      if (c.passed) {
        EXPECT_EQ(answer.code, RIL_RESULT_OK);
        EXPECT_EQ(Snapshot().restricted.size(), before + 1);
        EXPECT_EQ(status.code, RIL_RESULT_OK);
        EXPECT_EQ(Snapshot().recordFiles.size(), filesBefore + 1);
      } else {
        EXPECT_EQ(ErrorOf(answer), (HRESULT)0x81000914u);
        EXPECT_EQ(ErrorOf(status), (HRESULT)0x81000914u);
        EXPECT_EQ(Snapshot().restricted.size(), before);
        EXPECT_EQ(Snapshot().recordFiles.size(), filesBefore);
      }
    }
  }
};

TEST_F(FileGateTest, WithoutTheVoiceFeatureFilesFrom28400AreRefused) {
  // 0x6F3A is 28474, which is above the limit of 28400.
  Check("8100", {{"28399", 28399, true}, {"28400", 28400, false}, {"0x6F3A", 0x6F3A, false}});
}

TEST_F(FileGateTest, WithTheVoiceFeatureEveryFilePasses) {
  // The feature word differs from the one in the test above by bit 0x80 alone, so that bit is what
  // lifts the gate.
  Check("8180", {{"28399", 28399, true}, {"28400", 28400, true}, {"0x6F3A", 0x6F3A, true}});
}

TEST_F(PacketDataTest, StatusAnswersCarryTheModemsAttemptCounts) {
  StartPacket();
  // PIN1 2, PIN2 1, PUK1 9, PUK2 unknown (its call fails).
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    Script().pinCounts[0] = 2, Script().pinCounts[1] = 1, Script().pinCounts[2] = 9, Script().pinCounts[3] = 7;
    Script().pinRc[3] = 5;
    Script().restrictedMask = 0x16;
  }
  std::vector<BYTE> payload(22, 0x55);
  // The low four bits of bytes 18 to 21 hold the counts for PIN1, PUK1, PIN2 and PUK2, an order
  // that differs from the kinds of PinStatus. 0x83 with PIN1 at 2 becomes 0x82, 0x8A with PUK1 at
  // 9 becomes 0x89, and 0x93 with PIN2 at 1 becomes 0x91. Byte 21 stays 0x8A because the PUK2 call
  // fails, although it delivers 7.
  payload[18] = 0x83, payload[19] = 0x8A, payload[20] = 0x93, payload[21] = 0x8A;
  Set(&PacketScript::payload, payload);
  Record answer = Answered(93, RestrictedInput(6, 0x3F00));
  ASSERT_EQ(answer.code, RIL_RESULT_OK);
  // 38 is the 16-byte head plus the 22 payload bytes. The mask 7 is the 3 of the two status words
  // plus 4 for the payload.
  ASSERT_EQ(answer.blob.size(), 38u);
  EXPECT_EQ(Word(answer.blob, 0), 38u);
  EXPECT_EQ(Word(answer.blob, 4), 7u);
  EXPECT_EQ(Word(answer.blob, 8), 0x90u);
  std::vector<BYTE> expected = payload;
  expected[18] = 0x82, expected[19] = 0x89, expected[20] = 0x91;  // byte 21 keeps its count
  EXPECT_EQ(std::vector<BYTE>(answer.blob.begin() + 16, answer.blob.end()), expected);

  // A 21-byte STATUS payload is answered unchanged.
  payload.resize(21);
  Set(&PacketScript::payload, payload);
  answer = Answered(93, RestrictedInput(6, 0x3F00));
  // Byte 21 is missing, so none of the counts is replaced, not even those in bytes 18 to 20 that
  // are present.
  ASSERT_EQ(answer.blob.size(), 37u);
  EXPECT_EQ(std::vector<BYTE>(answer.blob.begin() + 16, answer.blob.end()), payload);

  // A READ BINARY payload of 22 bytes is not touched.
  payload.resize(22, 0x83);
  // Bytes 18 to 20 still hold 0x83, 0x8A and 0x93, so a replacement made for the wrong command
  // would show up in the comparison.
  Set(&PacketScript::payload, payload);
  answer = Answered(93, RestrictedInput(1, 0x2FE2));
  EXPECT_EQ(std::vector<BYTE>(answer.blob.begin() + 16, answer.blob.end()), payload);

  // The payload flag with no bytes: status words only.
  Set(&PacketScript::payload, std::vector<BYTE>{});
  answer = Answered(93, RestrictedInput(6, 0x3F00));
  // The bridge still answers mask 0x16, yet the reply says 3: the payload bit follows the bytes
  // delivered.
  EXPECT_EQ(answer.blob, Words({16, 3, 0x90, 0}));
}

TEST_F(PacketDataTest, RecordStatusAnswersTheFirstFourWords) {
  StartPacket();
  Set(&PacketScript::record, VEK_STRUCT_SimRecordStatus{7, 3, 10, 28, 0});
  // The id is masked to 0x0F3A (3898) so that it stays below 28400 and passes the file gate, which
  // is closed for higher files under the default feature word.
  Record answer = Answered(94, Words({0x6F3A & 0x0FFF}));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, Words({20, 7, 3, 10, 28}));
  // The bridge call succeeds and the failure sits in the fifth word of the record. That word is
  // judged by the driver and is not part of the 20-byte answer.
  Set(&PacketScript::record, VEK_STRUCT_SimRecordStatus{7, 3, 10, 28, 0x80004005u});
  EXPECT_EQ(ErrorOf(Answered(94, Words({0x3A}))), E_FAIL) << "the SIM refused";
  // Clearing the record takes away the failure in its fifth word, so the next E_FAIL can only come
  // from recordRc.
  Set(&PacketScript::record, VEK_STRUCT_SimRecordStatus{});
  Set(&PacketScript::recordRc, (DWORD)5);
  EXPECT_EQ(ErrorOf(Answered(94, Words({0x3A}))), E_FAIL);
}

TEST_F(PacketDataTest, AttachStateAndRegistrationStatusComeFromTheCore) {
  StartPacket();
  Record answer = Answered(126);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, Words({0}));
  answer = Answered(132);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob.size(), 4u);
}

}  // namespace
}  // namespace rctest
