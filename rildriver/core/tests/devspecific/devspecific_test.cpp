// The device-specific command set: the request forms and options, the
// error codes, Mobile IP profiles, provisioning reads and writes, NV items,
// the DM/PT state machine, call-state synchronisation and host boot on the
// hand-run clock, and the status queries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <host/clock.h>
#include <host/testing.h>

#include "ds_fixture.h"
#include "toolbox_queue.h"

namespace rctest {
namespace {

const HRESULT kModemError = (HRESULT)0x81000057;
const HRESULT kUnsupported = (HRESULT)0x81000A2D;
const HRESULT kNoRecord = (HRESULT)0x8100084F;
const HRESULT kBadCode = (HRESULT)0x8100010F;
const HRESULT kCommitRefused = (HRESULT)0x81000501;
const HRESULT kItemUnsupported = (HRESULT)0x81000705;
const HRESULT kDialType = (HRESULT)0x8100083D;

// ---- request forms and options ----

// Every record-form id the driver serves, one byte short of what its action
// reads and exactly that long: the short one is refused before it is queued.
TEST_F(DevSpecificTest, ShortPayloadsAreRefusedByTheHandler) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  ASSERT_NO_FATAL_FAILURE(BringUp());
  const struct {
    DWORD action;
    DWORD payload;  // the bytes its action reads
  } cases[] = {
      {2, 256}, {3, 4},   {13, 124}, {14, 8}, {17, 8},  {18, 16},
      {23, 4},  {25, 4},  {42, 4},   {53, 264}, {55, 4}, {83, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(DevSpecificMinPayload(c.action), c.payload);
    std::vector<BYTE> record = Words({12, c.action});
    record.resize(8 + c.payload - 1, 0);
    // Records under 12 bytes are refused as such.
    EXPECT_EQ(Request(105, record), record.size() < 12 ? E_NOTIMPL : E_INVALIDARG);
    record.push_back(0);
    if (record.size() < 12) record.resize(12, 0);
    // A minimum-size request for the always-allowed or parked ids is not
    // run here; the queued command id is positive.
    if (c.action == 42 || c.action == 83 || c.action == 53) continue;
    const HRESULT id = Request(105, record);
    ASSERT_GT(id, 0);
    AnswerOf((DWORD)id);
  }
  // Ids served without payload, and those not served, take any record.
  for (DWORD action : {5u, 10u, 11u, 45u, 60u, 61u, 77u, 58u, 9999u}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(DevSpecificMinPayload(action), 0u);
    const HRESULT id = Request(105, Words({12, action, 0}));
    ASSERT_GT(id, 0);
    AnswerOf((DWORD)id);
  }
}

// The options a request is queued with, seen in its answer before the modem
// is up (only always-allowed commands run then) and after.
TEST_F(DevSpecificTest, FormAndOptionRules) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  const HRESULT kRadioOff = RIL_E_RADIOOFF;
  const struct {
    const char* name;
    std::vector<BYTE> in;
    HRESULT refusal;  // S_OK when queued
    HRESULT before;   // the answer before the modem is up; S_OK: OK
  } cases[] = {
      {"bare id of the record form", Words({2}), E_INVALIDARG, S_OK},
      {"the same id as a 264-byte record", DevSpecRecord(2, std::vector<BYTE>(255, 0)), S_OK, kRadioOff},
      {"record of 5 bytes", {12, 0, 0, 0, 2}, E_NOTIMPL, S_OK},
      {"record of 11 bytes", std::vector<BYTE>(11, 0), E_NOTIMPL, S_OK},
      {"bare 58", Words({58}), S_OK, kRadioOff},
      {"bare DM mode query: always allowed", Words({73}), S_OK, S_OK},
      {"record DM mode query: not always allowed", DevSpecRecord(73, Words({0})), S_OK, kRadioOff},
      {"bare PT mode query", Words({34}), S_OK, S_OK},
      {"record PT mode query", DevSpecRecord(34, Words({0})), S_OK, kRadioOff},
      {"bare packet status", Words({41}), S_OK, kRadioOff},
      {"bare roaming status", Words({0x8001}), S_OK, kRadioOff},
      {"record debug-mode start", DevSpecRecord(10, Words({0})), S_OK, kRadioOff},
      {"record debug-mode stop: always allowed", DevSpecRecord(11, Words({0})), S_OK, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HRESULT hr = Request(105, c.in);
    if (c.refusal != S_OK) {
      EXPECT_EQ(hr, c.refusal);
      continue;
    }
    ASSERT_GT(hr, 0);
    const Record answer = AnswerOf((DWORD)hr);
    if (c.before == S_OK) {
      EXPECT_EQ(answer.code, RIL_RESULT_OK);
    } else {
      EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
      EXPECT_EQ(answer.blob, Words({(DWORD)c.before}));
    }
  }
}

// ---- the error-code table ----

struct ErrorCase {
  const char* name;
  DWORD action;
  std::vector<BYTE> payload;
  std::vector<std::pair<const char*, DWORD>> failures;  // scripted statuses
  HRESULT hr;
};

TEST_F(DevSpecificTest, ErrorCodes) {
  const std::vector<BYTE> profile = CPayload(256).Dword(0, 1).Wide(4, u"a@b").Word(184, 2).Wide(186, u"xy").Bytes();
  const std::vector<BYTE> sidNid = CPayload(124).Dword(0, 124).Dword(4, 0x100).Bytes();
  const ErrorCase cases[] = {
      {"no record is 0x8100084F (below)", 0, {}, {}, S_OK},
      {"unknown id", 9999, Words({0}), {}, kUnsupported},
      {"a client id not served (58)", 58, Words({0}), {}, kUnsupported},
      {"a client id not served (4096)", 4096, Words({0}), {}, kUnsupported},
      {"profile write, general fields refused", 2, profile, {{"SetMipGen", 5}}, kModemError},
      {"profile write, secrets refused", 2, profile, {{"SetMipSecrets", 4}}, kModemError},
      {"profile write, active profile refused", 2, profile, {{"SetMipActive", 5}}, kModemError},
      {"profile write, a secret longer than its field", 2, CPayload(256).Word(184, 17).Bytes(), {}, E_INVALIDARG},
      {"profile read", 3, Words({1}), {{"GetMipGen", 5}}, kModemError},
      {"profile list", 5, Words({0}), {{"GetMipEnabled", 5}}, kModemError},
      {"provisioning read, ESN", 12, Words({0}), {{"GetESN", 5}}, kModemError},
      {"provisioning write, commit", 13, sidNid, {{"PstLock", 5}}, kCommitRefused},
      {"SPC not accepted", 14, Words({1, 0}), {{"PstUnlock", 6}}, kBadCode},
      {"NV read of an unknown item", 17, Words({99, 0}), {}, kItemUnsupported},
      {"NV read of the Mobile IP mode", 17, Words({3, 0}), {{"GetDsQcMip", 5}}, kModemError},
      {"NV read of the ESN", 17, Words({0, 0}), {{"GetESN", 5}}, kModemError},
      {"NV read of the HDR user id", 17, Words({12, 0}), {{"GetHdrUserId", 18}}, kModemError},
      {"NV write of an unknown item", 18, Words({99, 0, 8, 1}), {}, kItemUnsupported},
      {"NV write of the Mobile IP mode", 18, Words({3, 0, 8, 1}), {{"SetDsQcMip", 4}}, kModemError},
      {"NV write of the HDR password", 18, Words({13, 264, 264, 0}), {{"SetHdrPassword", 18}}, kModemError},
      {"system preference read", 21, Words({0}), {{"GetPrefMode", 5}}, E_FAIL},
      {"system preference write", 23, Words({1}), {{"SetPrefMode", 1}}, E_FAIL},
      {"active profile", 25, Words({2}), {{"SetMipActive", 5}}, kModemError},
      {"extended dial, call type 4", 53, CPayload(264).Narrow(0, "5551234").Dword(256, 4).Bytes(), {}, kDialType},
      {"extended dial, call type 5", 53, CPayload(264).Narrow(0, "5551234").Dword(256, 5).Bytes(), {}, E_FAIL},
      {"hybrid preference read", 54, Words({0}), {{"GetHdrHybrPref", 5}}, E_FAIL},
      {"hybrid preference write", 55, Words({1}), {{"SetHdrHybrPref", 5}}, E_FAIL},
      {"RTN reset", 77, Words({0}), {{"ATRtnReset", 5}}, E_FAIL},
      {"OMA-DM configuration", 80, Words({0}), {{"GetOMADMConfig", 5}}, kModemError},
      {"provisioning state", 84, Words({0}), {{"ATGetProvisionStatus", 354}}, E_FAIL},
      {"location status, always", 0x8000, Words({0}), {}, kModemError},
  };
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  Device()->SetCarrierIndex(0);
  {
    CResponse rsp;
    EXPECT_EQ(m_radio->DevSpecific(&rsp, nullptr, 0), kNoRecord);
  }
  for (const ErrorCase& c : cases) {
    if (c.action == 0) continue;
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> guard(DsLock());
      Ds() = DsScript();
    }
    for (const auto& f : c.failures) DsFail(f.first, {f.second});
    const Outcome out = Run(c.action, c.payload);
    EXPECT_EQ(out.hr, c.hr);
    EXPECT_TRUE(out.answer.empty());
  }
}

// ---- Mobile IP profiles ----

TEST_F(DevSpecificTest, MobileIpProfileWriteTakesEachStepAfterTheLast) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  // Profile 3: NAI "me@net.example", MN-HA SPI enabled 0x300, MN-AAA SPI
  // not enabled 2, reverse tunnelling 1, addresses 10.0.0.1 to 10.0.0.3,
  // secrets "abc" (3, the length word's low byte of 0x103) and "defgh" (5).
  const std::vector<BYTE> profile = CPayload(256)
                                        .Dword(0, 3)
                                        .Wide(4, u"me@net.example")
                                        .Word(152, 1)
                                        .Dword(156, 0x300)
                                        .Word(160, 0)
                                        .Dword(164, 2)
                                        .Word(168, 1)
                                        .Dword(172, 0x0A000001)
                                        .Dword(176, 0x0A000002)
                                        .Dword(180, 0x0A000003)
                                        .Word(184, 0x103)
                                        .Wide(186, u"abc")
                                        .Word(220, 5)
                                        .Wide(222, u"defgh")
                                        .Bytes();
  const Outcome out = Run(2, profile);
  EXPECT_EQ(out.hr, S_OK);
  EXPECT_TRUE(out.answer.empty());
  EXPECT_EQ(DsCalls(), (std::vector<std::string>{
                           "SetMipGen(3,14,me@net.example,1,768,0,2,1,167772161,167772162,167772163)",
                           "SetMipSecrets(3,3,5)", "SetMipActive(3)"}));
  // The list reads the active index back from the modem.
  {
    std::lock_guard<std::mutex> guard(DsLock());
    Ds().calls.clear();
    Ds().activeProfile = 3;
  }
  const Outcome list = Run(5, Words({0}));
  ASSERT_EQ(list.hr, S_OK);
  EXPECT_EQ(list.answer, Words({1, 3, 1, 1, 0, 0, 0, 1}));

  // A refused general write stops before the secrets (the module is asked
  // whether it answers at all).
  {
    std::lock_guard<std::mutex> guard(DsLock());
    Ds().calls.clear();
  }
  DsFail("SetMipGen", {5});
  EXPECT_EQ(Run(2, profile).hr, kModemError);
  ASSERT_EQ(DsCalls().size(), 2u);
  EXPECT_EQ(DsCalls()[1], "GetESN");
}

TEST_F(DevSpecificTest, MobileIpProfileReadGivesNoSecretsBack) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  // The request carries secrets in its record: none of them comes back.
  const std::vector<BYTE> request =
      CPayload(256).Dword(0, 2).Word(184, 3).Wide(186, u"abc").Word(220, 3).Wide(222, u"xyz").Bytes();
  const Outcome out = Run(3, request);
  ASSERT_EQ(out.hr, S_OK);
  ASSERT_EQ(out.answer.size(), 256u);
  std::vector<BYTE> golden = CPayload(256)
                                 .Dword(0, 2)
                                 .Wide(4, u"user@carrier.example")
                                 .Word(152, 1)
                                 .Dword(156, 0x1234)
                                 .Word(160, 0)
                                 .Dword(164, 0xFFFFFFFF)
                                 .Word(168, 1)
                                 .Dword(172, 0x0A000001)
                                 .Dword(176, 0x0A000002)
                                 .Dword(180, 0x0A000003)
                                 .Bytes();
  EXPECT_EQ(out.answer, golden);
  // The NAI is asked for with room for 72 characters and the terminator; the
  // secrets are not read.
  EXPECT_EQ(DsCalls(), (std::vector<std::string>{"GetMipGen(2,73)"}));
}

TEST_F(DevSpecificTest, MobileIpListFlagsAnActiveIndexAboveFive) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  {
    std::lock_guard<std::mutex> guard(DsLock());
    Ds().activeProfile = 6;
  }
  const Outcome out = Run(5, Words({0}));
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(out.answer, Words({0, 6, 1, 1, 0, 0, 0, 1}));
}

// ---- provisioning read ----

struct ReadCase {
  const char* name;
  void (*script)(DsScript*);
  std::vector<std::pair<const char*, DWORD>> failures;
  HRESULT hr;
  DWORD mask;
  void (*golden)(CPayload*);  // the fields beyond the common ones
};

// The fields every successful read gives: size, ESN, NAM 0, MDN length 0,
// the MDN the driver holds.
void CommonRead(CPayload* p) {
  p->Dword(0, 124).Dword(8, 0x80A1B2C3).Wide(16, u"8585550100");
}
void AllRead(CPayload* p) {
  CommonRead(p);
  p->Wide(48, u"310").Wide(56, u"00").Wide(62, u"555").Wide(70, u"1234567");
  p->Word(86, 2).Word(88, 7).Word(108, 4145).Word(110, 65535).Word(112, 20515);
}

TEST_F(DevSpecificTest, ProvisioningRead) {
  const ReadCase cases[] = {
      {"every field", [](DsScript*) {}, {}, S_OK, 0x77F, &AllRead},
      {"a nine-digit MIN is left out", [](DsScript* s) { s->min = u"555123456"; }, {}, S_OK, 0x767,
       [](CPayload* p) {
         AllRead(p);
         p->Wide(62, std::u16string(4, 0)).Wide(70, std::u16string(8, 0));
       }},
      {"an MCC of 1 keeps its leading zeros", [](DsScript* s) { s->mcc = 1; s->imsi1112 = 4; }, {}, S_OK, 0x77F,
       [](CPayload* p) {
         AllRead(p);
         p->Wide(48, u"001").Wide(56, u"04");
       }},
      {"an MCC of four digits is left out", [](DsScript* s) { s->mcc = 1000; }, {}, S_OK, 0x77D,
       [](CPayload* p) {
         AllRead(p);
         p->Wide(48, std::u16string(4, 0));
       }},
      {"MCC and 11-12 reads fail", [](DsScript*) {}, {{"GetImsiMcc", 5}, {"GetImsi1112", 5}}, S_OK, 0x779,
       [](CPayload* p) {
         AllRead(p);
         p->Wide(48, std::u16string(4, 0)).Wide(56, std::u16string(3, 0));
       }},
      {"home SID and NID read fails", [](DsScript*) {}, {{"GetHomeSidNid", 5}}, S_OK, 0x67F,
       [](CPayload* p) {
         AllRead(p);
         p->Word(108, 0).Word(110, 0);
       }},
      {"ACCOLC, SCI and PRL reads fail", [](DsScript*) {}, {{"GetAccolc", 5}, {"GetSci", 5}, {"GetPRLVersion", 5}},
       S_OK, 0x31F,
       [](CPayload* p) {
         AllRead(p);
         p->Word(86, 0).Word(88, 0).Word(112, 0);
       }},
      {"ESN read fails", [](DsScript*) {}, {{"GetESN", 5}}, kModemError, 0, nullptr},
  };
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  ASSERT_TRUE(m_radio->ReadMdn());
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> guard(DsLock());
      Ds() = DsScript();
      c.script(&Ds());
    }
    for (const auto& f : c.failures) DsFail(f.first, {f.second});
    const Outcome out = Run(12, {});
    EXPECT_EQ(out.hr, c.hr);
    if (FAILED(c.hr)) continue;
    CPayload golden(124);
    c.golden(&golden);
    golden.Dword(4, c.mask);
    EXPECT_EQ(out.answer, golden.Bytes());
  }
}

// ---- provisioning write ----

struct WriteCase {
  const char* name;
  int carrier = 0;
  DWORD mask = 0;
  void (*fields)(CPayload*) = nullptr;
  std::vector<std::pair<const char*, DWORD>> failures;
  WORD commitResult = 1;
  WORD failureMask = 0;
  HRESULT hr = S_OK;
  DWORD answerMask = 0;
  WORD answerAccolc = 0;  // the ACCOLC field of the answer
  std::vector<std::string> calls;
};

void MinFields(CPayload* p) { p->Wide(62, u"555").Wide(70, u"1234567"); }
void ShortMinFields(CPayload* p) { p->Wide(62, u"555").Wide(70, u"123456"); }
void SidNidFields(CPayload* p) { p->Word(108, 4145).Word(110, 7); }
void AllOptions3(CPayload* p) { p->Dword(96, 3).Dword(100, 3).Dword(104, 3); }

TEST_F(DevSpecificTest, ProvisioningWrite) {
  const std::string kLock = "PstLock(1,0)";
  const std::string kSidNid = "SetHomeSidNid(0,4145,7)";
  const WriteCase cases[] = {
      {.name = "a MIN without ACCOLC forces ACCOLC to its last digit",
       .mask = 0x18,
       .fields = &MinFields,
       .answerMask = 0x58,
       .answerAccolc = 7,
       .calls = {"SetIMSI(0,5551234567)", "SetAccolc(0,7)", kLock}},
      {.name = "a MIN with ACCOLC keeps the ACCOLC given",
       .mask = 0x58,
       .fields = [](CPayload* p) { MinFields(p); p->Word(88, 3); },
       .answerMask = 0x58,
       .answerAccolc = 3,
       .calls = {"SetIMSI(0,5551234567)", "SetAccolc(0,3)", kLock}},
      {.name = "a nine-digit MIN writes nothing and forces no ACCOLC",
       .mask = 0x10,
       .fields = &ShortMinFields,
       .hr = E_INVALIDARG},
      {.name = "a nine-digit MIN beside the home SID and NID",
       .mask = 0x110,
       .fields = [](CPayload* p) { ShortMinFields(p); SidNidFields(p); },
       .answerMask = 0x100,
       .calls = {kSidNid, kLock}},
      {.name = "a MIN the modem refuses",
       .mask = 0x118,
       .fields = [](CPayload* p) { MinFields(p); SidNidFields(p); },
       .failures = {{"SetIMSI", 4}},
       .answerMask = 0x100,
       .calls = {"SetIMSI(0,5551234567)", kSidNid, kLock}},
      {.name = "MIN1 alone is not written",
       .mask = 0x108,
       .fields = [](CPayload* p) { MinFields(p); SidNidFields(p); },
       .answerMask = 0x100,
       .calls = {kSidNid, kLock}},
      {.name = "service options alone: unsupported, nothing written",
       .mask = 0x80,
       .fields = &AllOptions3,
       .hr = kItemUnsupported},
      {.name = "service options beside the home SID and NID",
       .mask = 0x180,
       .fields = [](CPayload* p) { p->Dword(96, 3).Dword(100, 0x8000).Dword(104, 3); SidNidFields(p); },
       .answerMask = 0x100,
       .calls = {kSidNid, kLock}},
      {.name = "a service option of 5",
       .mask = 0x80,
       .fields = [](CPayload* p) { AllOptions3(p); p->Dword(100, 5); },
       .hr = E_INVALIDARG},
      {.name = "an MCC that is not a number",
       .mask = 0x2,
       .fields = [](CPayload* p) { p->Wide(48, u"31A"); },
       .hr = E_INVALIDARG},
      {.name = "an IMSI 11-12 that is not a number",
       .mask = 0x4,
       .fields = [](CPayload* p) { p->Wide(56, u"-1"); },
       .hr = E_INVALIDARG},
      {.name = "no field to write",
       .mask = 0x400,
       .hr = E_INVALIDARG},
      {.name = "every write refused by the modem",
       .mask = 0x100,
       .fields = &SidNidFields,
       .failures = {{"SetHomeSidNid", 4}},
       .hr = E_FAIL,
       .calls = {kSidNid, "GetESN"}},
      {.name = "ACCOLC refused, SCI written",
       .mask = 0x60,
       .fields = [](CPayload* p) { p->Word(88, 3).Word(86, 1); },
       .failures = {{"SetAccolc", 4}},
       .answerMask = 0x20,
       .answerAccolc = 3,
       .calls = {"SetAccolc(0,3)", "SetSci(1)", kLock}},
      {.name = "a commit with a failure mask is refused",
       .mask = 0x100,
       .fields = &SidNidFields,
       .failureMask = 3,
       .hr = kCommitRefused,
       .calls = {kSidNid, kLock}},
      {.name = "a commit whose result is 0 and mask empty",
       .mask = 0x100,
       .fields = &SidNidFields,
       .commitResult = 0,
       .answerMask = 0x100,
       .calls = {kSidNid, kLock}},
      {.name = "a commit the modem refuses",
       .mask = 0x100,
       .fields = &SidNidFields,
       .failures = {{"PstLock", 5}},
       .hr = kCommitRefused,
       .calls = {kSidNid, kLock, "GetESN"}},
      {.name = "carrier 1 commits nothing",
       .carrier = 1,
       .mask = 0x100,
       .fields = &SidNidFields,
       .answerMask = 0x100,
       .calls = {kSidNid}},
      {.name = "read-only bits are not reported written",
       .mask = 0x2500,
       .fields = &SidNidFields,
       .answerMask = 0x100,
       .calls = {kSidNid, kLock}},
      // Last: it changes the current NAM.
      {.name = "NAM, MDN, MCC and IMSI 11-12 go to the new NAM",
       .mask = 0x207,
       .fields = [](CPayload* p) { p->Word(12, 1).Wide(16, u"8585550199").Wide(48, u"311").Wide(56, u"00"); },
       .answerMask = 0x207,
       .calls = {"SetCurrentNam(1)", "SetMobileDirNum(1,8585550199)", "GetPhoneNumber", "SetImsiMcc(1,311)",
                 "SetImsi1112(1,0)", "PstLock(1,1)"}},
  };
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> guard(DsLock());
      Ds() = DsScript();
      Ds().commitResult = c.commitResult;
      Ds().failureMask = c.failureMask;
    }
    for (const auto& f : c.failures) DsFail(f.first, {f.second});
    Device()->SetCarrierIndex(c.carrier);
    CPayload record(124);
    record.Dword(0, 124).Dword(4, c.mask);
    if (c.fields) c.fields(&record);
    const Outcome out = Run(13, record.Bytes());
    EXPECT_EQ(out.hr, c.hr);
    EXPECT_EQ(DsCalls(), c.calls);
    if (FAILED(c.hr)) continue;
    ASSERT_EQ(out.answer.size(), 124u);
    EXPECT_EQ(ReadLE32(out.answer.data() + 4), c.answerMask);
    EXPECT_EQ(ReadLE16(out.answer.data() + 88), c.answerAccolc);
  }
}

// ---- the module away ----

// A modem call of the SPC check, the provisioning or a Mobile IP profile that
// fails while the module does not answer either (restarting: off the bus, not
// answering yet, or the bridge's session closing) is answered as every
// request while the module is away; the same failure while it answers keeps
// the action's own error. A code the bridge refuses as such (out of range)
// is a wrong code whatever the module does; a GSM module, to which the SPC
// and the ESN read are not applicable, is there.
TEST_F(DevSpecificTest, AFailureWhileTheModuleDoesNotAnswerIsAnsweredAsTheModuleAway) {
  const std::vector<BYTE> profile = CPayload(256).Dword(0, 1).Wide(4, u"a@b").Bytes();
  const std::vector<BYTE> sidNid = CPayload(124).Dword(0, 124).Dword(4, 0x100).Bytes();
  const struct {
    const char* name;
    DWORD action;
    std::vector<BYTE> payload;
    const char* fails;  // the call that fails
    DWORD rc;
    HRESULT answering;  // the answer while the module answers its ESN
    HRESULT away;       // and while it does not, the ESN read failing with `probe`
    DWORD probe = 5;
    DWORD tech = RADIOTECH_CDMA;  // the module's technology as the driver knows it
  } cases[] = {
      {"SPC check", 14, Words({1, 0}), "PstUnlock", 5, kBadCode, RIL_E_RADIOOFF},
      // The bridge's session not open: the module is not ready, whatever the
      // ESN read would answer a moment later.
      {"SPC check, the bridge's session closed", 14, Words({1, 0}), "PstUnlock", 17, RIL_E_RADIOOFF, RIL_E_RADIOOFF},
      {"SPC check, the bridge's session not started", 14, Words({1, 0}), "PstUnlock", 10, RIL_E_RADIOOFF,
       RIL_E_RADIOOFF},
      {"SPC check, a code out of range", 14, Words({1000000, 0}), "PstUnlock", 4, kBadCode, kBadCode},
      {"provisioning read", 12, Words({0}), "GetESN", 5, kModemError, RIL_E_RADIOOFF},
      {"provisioning write, every field refused", 13, sidNid, "SetHomeSidNid", 5, E_FAIL, RIL_E_RADIOOFF},
      {"provisioning write, the commit refused", 13, sidNid, "PstLock", 5, kCommitRefused, RIL_E_RADIOOFF},
      {"profile write", 2, profile, "SetMipActive", 5, kModemError, RIL_E_RADIOOFF},
      {"profile read", 3, Words({1}), "GetMipGen", 5, kModemError, RIL_E_RADIOOFF},
      {"profile list", 5, Words({0}), "GetMipEnabled", 5, kModemError, RIL_E_RADIOOFF},
      // Nor is it while the bridge knows no technology of the module (as its
      // session closes).
      {"SPC check, the bridge's session closing", 14, Words({1, 0}), "PstUnlock", 1, RIL_E_RADIOOFF, RIL_E_RADIOOFF},
      // A GSM module is there: the SPC and the ESN are not applicable to it.
      {"SPC check, a GSM module", 14, Words({1, 0}), "PstUnlock", 1, kBadCode, kBadCode, 1, RADIOTECH_GSM},
      {"profile read, a GSM module", 3, Words({1}), "GetMipGen", 1, kModemError, kModemError, 1, RADIOTECH_GSM},
  };
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  Device()->SetCarrierIndex(0);
  for (const auto& c : cases) {
    for (const bool answers : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (answers ? ", the module answering" : ", the module away"));
      {
        std::lock_guard<std::mutex> guard(DsLock());
        Ds() = DsScript();
      }
      m_radio->SetWirelessTech(c.tech);
      DsFail(c.fails, {c.rc});
      if (!answers) DsFail("GetESN", {c.probe});
      const Outcome out = Run(c.action, c.payload);
      EXPECT_EQ(out.hr, answers ? c.answering : c.away);
      EXPECT_TRUE(out.answer.empty());
    }
  }
}

// ---- SPC, NV items ----

TEST_F(DevSpecificTest, SpcAnswerKeepsItsSizeWithTheCodeZeroed) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  const Outcome out = Run(14, Words({123456, 0}));
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(out.answer, Words({0, 1}));
  EXPECT_EQ(DsCalls(), (std::vector<std::string>{"PstUnlock(good)"}));
}

TEST_F(DevSpecificTest, NvItemReads) {
  // {item, record size, value} in 516 bytes for the numeric items.
  auto numeric = [](DWORD item, DWORD value) { return CPayload(516).Dword(0, item).Dword(4, 8).Dword(8, value).Bytes(); };
  const struct {
    DWORD item;
    std::vector<BYTE> answer;
    std::vector<std::string> calls;
  } cases[] = {
      {0, Words({0x80A1B2C3}), {"GetESN"}},
      {3, numeric(3, 2), {"GetDsQcMip"}},
      {7, numeric(7, 1), {"GetTermHome(0)"}},
      {8, numeric(8, 0), {"GetTermSid(0)"}},
      {9, numeric(9, 1), {"GetTermNid(0)"}},
      {11, {}, {}},
      {12, CPayload(516).Dword(0, 12).Dword(4, 264).Dword(8, 127).Wide(12, u"hdr-user").Bytes(), {"GetHdrUserId(127)"}},
      // The password is write-only: an empty text, the modem not asked.
      {13, CPayload(516).Dword(0, 13).Dword(4, 264).Dword(8, 0).Bytes(), {}},
      {14, Words({0x15}), {"GetGeneralFeatureSupport"}},
  };
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    {
      std::lock_guard<std::mutex> guard(DsLock());
      Ds().calls.clear();
    }
    const Outcome out = Run(17, Words({c.item, 0}));
    ASSERT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.answer, c.answer);
    EXPECT_EQ(DsCalls(), c.calls);
  }
}

TEST_F(DevSpecificTest, NvItemWrites) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  // The client's payload: item, data length, the 264-byte text record
  // {264, length, text} (the request has room for 520 bytes of data).
  auto text = [](DWORD item, DWORD length, const std::u16string& t) {
    return CPayload(520 + 8).Dword(0, item).Dword(4, 264).Dword(8, 264).Dword(12, length).Wide(16, t).Bytes();
  };
  const struct {
    const char* name;
    std::vector<BYTE> payload;
    std::vector<std::string> calls;
  } cases[] = {
      {"Mobile IP mode", Words({3, 8, 8, 1}), {"SetDsQcMip(1)"}},
      {"item 11", Words({11, 0, 0, 0}), {}},
      {"HDR user id ends at its length", text(12, 4, u"userXYZ"), {"SetHdrUserId(user)"}},
      {"HDR password", text(13, 6, u"secret"), {"SetHdrPassword(6 characters)"}},
      {"a length past 127 is cut", text(12, 500, std::u16string(200, u'u')),
       {"SetHdrUserId(" + std::string(127, 'u') + ")"}},
      {"a length past the request is cut to it", CPayload(24).Dword(0, 12).Dword(12, 100).Wide(16, u"abcd").Bytes(),
       {"SetHdrUserId(abcd)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> guard(DsLock());
      Ds().calls.clear();
    }
    const Outcome out = Run(18, c.payload);
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_TRUE(out.answer.empty());
    EXPECT_EQ(DsCalls(), c.calls);
  }
}

// ---- preferences and status queries ----

TEST_F(DevSpecificTest, StatusQueries) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  // The system preference in the modem's numbering goes through the
  // client's conversion both ways.
  {
    const Outcome out = Run(21, Words({0}));
    ASSERT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.answer, Words({(DWORD)ConvertPrefMode(true, 4)}));
    EXPECT_EQ(Run(23, Words({2})).hr, S_OK);
    EXPECT_EQ(DsCalls().back(), "SetPrefMode(0," + std::to_string(ConvertPrefMode(false, 2)) + ")");
  }
  EXPECT_EQ(Run(54, Words({0})).answer, Words({1}));
  EXPECT_EQ(Run(55, Words({0})).hr, S_OK);
  EXPECT_EQ(DsCalls().back(), "SetHdrHybrPref(0)");
  EXPECT_EQ(Run(41, Words({0})).answer, Words({0}));
  EXPECT_EQ(Run(51, Words({0})).answer, Words({0}));
  // Power save: two bytes; the exit asks the modem only in power save.
  EXPECT_EQ(Run(75, Words({0})).answer, (std::vector<BYTE>{0, 0}));
  {
    std::lock_guard<std::mutex> guard(DsLock());
    Ds().calls.clear();
  }
  EXPECT_EQ(Run(76, Words({0})).hr, S_OK);
  EXPECT_TRUE(DsCalls().empty());
  VekNotifyVariant enter = {};
  enter.aNotify = VEK_NOTIFY_Hdr_PowerSave_Enter;
  enter._Empty.dwSize = sizeof(enter._Empty);
  m_radio->DispatchNotification(&enter);
  EXPECT_EQ(Run(75, Words({0})).answer, (std::vector<BYTE>{2, 0}));
  EXPECT_EQ(Run(76, Words({0})).hr, S_OK);
  EXPECT_EQ(DsCalls(), (std::vector<std::string>{"PowerSaveExit"}));
  DsFail("PowerSaveExit", {5});
  EXPECT_EQ(Run(76, Words({0})).hr, E_FAIL);
  // Debug mode.
  EXPECT_EQ(Run(10, std::vector<BYTE>(220, 0)).hr, S_OK);
  EXPECT_TRUE(m_radio->IsModemDebug());
  EXPECT_EQ(Run(11, std::vector<BYTE>(220, 0)).hr, S_OK);
  EXPECT_FALSE(m_radio->IsModemDebug());
  EXPECT_EQ(Run(60, Words({0})).hr, S_OK);
  EXPECT_EQ(Run(61, Words({0})).hr, S_OK);
  EXPECT_EQ(Run(77, Words({0})).hr, S_OK);
  // OMA-DM configuration: the module's record with the size the driver sets.
  {
    const Outcome out = Run(80, Words({0}));
    ASSERT_EQ(out.hr, S_OK);
    std::vector<BYTE> golden = CPayload(24).Dword(0, 24).Dword(4, 3).Dword(12, 0xF).Dword(16, 0x3).Bytes();
    golden[8] = 1;
    golden[10] = 1;
    golden[20] = 1;
    EXPECT_EQ(out.answer, golden);
  }
  // Advanced menu: SCI 2, mode 1, home SID registration 1, foreign SID 0,
  // foreign NID 1, home SID 4145, NID 65535, ACCOLC 7.
  {
    const Outcome out = Run(82, Words({0}));
    ASSERT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.answer, CPayload(16).Word(0, 2).Word(2, 1).Word(4, 1).Word(6, 0).Word(8, 1).Word(10, 4145)
                              .Word(12, 65535).Word(14, 7).Bytes());
    DsFail("GetCDMANetworkParameters", {5});
    DsFail("GetAccolc", {5});
    EXPECT_EQ(Run(82, Words({0})).answer, CPayload(16).Word(10, 4145).Word(12, 65535).Bytes());
  }
  EXPECT_EQ(Run(84, Words({0})).answer, (std::vector<BYTE>{1}));
}

TEST_F(DevSpecificTest, RoamingStatusFollowsTheRegistration) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  const struct {
    DWORD reg;
    DWORD roam;
  } cases[] = {{5, 2}, {16, 2}, {2, 0}, {0, 0}, {1, 0}, {3, 0}, {4, 0}, {6, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reg);
    m_radio->SetRegistrationStatus(c.reg);
    EXPECT_EQ(Run(0x8001, Words({0})).answer, Words({c.roam}));
  }
}

TEST_F(DevSpecificTest, CarrierIndexQueryTellsOfAChange) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  Device()->SetCarrierIndex(2);
  Device()->SetCarrierIndex(2);
  Heard(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED);
  EXPECT_EQ(Run(46, Words({0})).answer, Words({2, 2}));
  EXPECT_TRUE(Heard(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED).empty());
  Device()->SetCarrierIndex(1);
  EXPECT_EQ(Run(46, Words({0})).answer, Words({2, 1}));
  const auto heard = Heard(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].blob, Words({2, 1}));
}

// ---- the DM/PT state machine ----

enum Step { kStartPT, kStopPT, kStartPure, kStartUpdater, kStopDM, kStartMode2 };

struct ModeCase {
  const char* name;
  std::vector<Step> setup;
  Step step;
  std::vector<BOOL> board;  // the board's next tethered-mode results
  HRESULT hr;
  DWORD pt;
  DWORD dm;
  DWORD mode;
  std::vector<DWORD> tethered;  // the tethered-mode calls of the step
};

TEST_F(DevSpecificTest, DmAndPtStateMachine) {
  const ModeCase cases[] = {
      {"PT on", {}, kStartPT, {}, S_OK, 1, 0, 0, {1}},
      {"PT on, board refuses", {}, kStartPT, {FALSE}, E_FAIL, 0, 0, 0, {1}},
      {"PT off", {kStartPT}, kStopPT, {}, S_OK, 0, 0, 0, {0}},
      {"PT off, board refuses", {kStartPT}, kStopPT, {FALSE}, E_FAIL, 1, 0, 0, {0}},
      {"pure DM", {}, kStartPure, {}, S_OK, 0, 1, 0, {1}},
      {"pure DM, board refuses", {}, kStartPure, {FALSE}, E_FAIL, 0, 0, 0, {1}},
      {"updater DM, the board not asked", {}, kStartUpdater, {}, S_OK, 0, 1, 1, {}},
      {"pure DM while PT on", {kStartPT}, kStartPure, {}, E_FAIL, 1, 0, 0, {}},
      {"updater DM while PT on ends PT first", {kStartPT}, kStartUpdater, {}, S_OK, 0, 1, 1, {0}},
      {"updater DM while PT cannot end", {kStartPT}, kStartUpdater, {FALSE}, E_FAIL, 1, 0, 0, {0}},
      {"pure DM while updater DM on", {kStartUpdater}, kStartPure, {}, E_FAIL, 0, 1, 1, {}},
      {"updater DM while pure DM on stops it first", {kStartPure}, kStartUpdater, {}, S_OK, 0, 1, 1, {0}},
      {"PT on while DM on", {kStartUpdater}, kStartPT, {}, E_FAIL, 0, 1, 1, {}},
      {"PT off while DM on", {kStartUpdater}, kStopPT, {}, E_FAIL, 0, 1, 1, {}},
      {"stop pure DM", {kStartPure}, kStopDM, {}, S_OK, 0, 0, 0, {0}},
      {"stop pure DM, board refuses", {kStartPure}, kStopDM, {FALSE}, E_FAIL, 0, 1, 0, {0}},
      {"stop updater DM", {kStartUpdater}, kStopDM, {}, S_OK, 0, 0, 1, {}},
      {"stop DM while PT on", {kStartPT}, kStopDM, {}, E_FAIL, 1, 0, 0, {}},
      {"an unknown DM mode", {}, kStartMode2, {}, E_INVALIDARG, 0, 0, 0, {}},
  };
  auto run = [this](Step step) {
    switch (step) {
      case kStartPT: return Run(32, Words({0}));
      case kStopPT: return Run(33, Words({0}));
      case kStartPure: return Run(42, Words({0}));
      case kStartUpdater: return Run(42, Words({1}));
      case kStopDM: return Run(43, Words({0}));
      case kStartMode2: return Run(42, Words({2}));
    }
    return Outcome();
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    for (Step s : c.setup) ASSERT_EQ(run(s).hr, S_OK);
    const size_t before = TetheredCalls().size();
    for (BOOL b : c.board) m_queueTethered(b);
    const Outcome out = run(c.step);
    EXPECT_EQ(out.hr, c.hr);
    // A DM start that succeeds answers the PT flag, then 0.
    if ((c.step == kStartPure || c.step == kStartUpdater) && out.hr == S_OK) {
      EXPECT_EQ(out.answer, Words({0}));
    } else {
      EXPECT_TRUE(out.answer.empty());
    }
    EXPECT_EQ(Run(34, Words({0})).answer, Words({c.pt}));
    EXPECT_EQ(Run(73, Words({0})).answer, Words({c.dm}));
    EXPECT_EQ(m_radio->GetCurrentDMMode(), c.mode);
    const std::vector<DWORD> all = TetheredCalls();
    EXPECT_EQ(std::vector<DWORD>(all.begin() + (long)before, all.end()), c.tethered);
    // Out of DM mode before the device stops (the stop power-cycles the modem).
    if (m_radio->IsDMMode()) {
      m_radio->SetDMMode(FALSE);
    }
    CoreTest::TearDown();
    if (m_presence) CloseHandle(m_presence);
    m_presence = NULL;
    CoreTest::SetUp();
  }
}

// DM mode starting with the radio off switches it on first; the core then
// refuses every command but the DM ones.
TEST_F(DevSpecificTest, DmModeTurnsTheRadioOnAndGatesTheCommands) {
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  ASSERT_EQ(m_radio->GetEquipmentState(), RIL_EQSTATE_MINIMUM);
  const HRESULT id = Request(105, DevSpecRecord(42, Words({1})));
  ASSERT_GT(id, 0);
  EXPECT_EQ(AnswerOf((DWORD)id).code, RIL_RESULT_OK);
  EXPECT_TRUE(m_radio->IsDMMode());
  EXPECT_EQ(m_radio->GetEquipmentState(), RIL_EQSTATE_FULL);
  const struct {
    std::vector<BYTE> in;
    HRESULT error;  // S_OK: answered OK
  } cases[] = {
      {Words({73}), S_OK},
      {Words({34}), (HRESULT)0x81000704},
      {Words({41}), (HRESULT)0x81000704},
      {DevSpecRecord(45, std::vector<BYTE>(3080, 0)), (HRESULT)0x81000704},
  };
  for (const auto& c : cases) {
    const HRESULT cmd = Request(105, c.in);
    ASSERT_GT(cmd, 0);
    const Record answer = AnswerOf((DWORD)cmd);
    if (c.error == S_OK) {
      EXPECT_EQ(answer.code, RIL_RESULT_OK);
      EXPECT_EQ(answer.blob, Words({1}));
    } else {
      EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
      EXPECT_EQ(answer.blob, Words({(DWORD)c.error}));
    }
  }
  m_radio->SetDMMode(FALSE);
}

// ---- actions that hold their thread on the hand-run clock ----

// The timed waits in progress, for a failure message.
std::string PendingWaits() {
  const uint64_t next = host::clock::NextDeadline();
  std::string text = std::to_string(host::clock::TimedWaiters()) + " timed waits";
  if (next != UINT64_MAX) text += ", the first ends in " + std::to_string((long long)(next - host::clock::NowMs())) + " ms";
  return text;
}

// One action on a thread of its own while the test moves the clock. However
// the test goes, the thread is joined: Release() moves time on until the
// action has ended, so a run that waits longer than expected fails its test
// instead of hanging it.
class ClockedRun {
 public:
  explicit ClockedRun(std::function<void()> action)
      : m_ended(m_endedPromise.get_future()), m_thread([this, action] {
          action();
          m_endedPromise.set_value();
        }) {}
  ~ClockedRun() { Release(); }
  ClockedRun(const ClockedRun&) = delete;
  ClockedRun& operator=(const ClockedRun&) = delete;

  // Whether the action has ended with the clock where it is now (waits at
  // most 10 s of real time for its thread to get there); joins it if so.
  bool Ended() {
    if (m_ended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
    m_thread.join();
    return true;
  }
  // Ends timed waits, the earliest first, until the action has ended, then
  // joins it.
  void Release() {
    if (!m_thread.joinable()) return;
    while (m_ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      const uint64_t now = host::clock::NowMs();
      const uint64_t next = host::clock::NextDeadline();
      if (next != UINT64_MAX && next > now) host::clock::Advance(next - now);
      std::this_thread::yield();
    }
    m_thread.join();
  }

 private:
  std::promise<void> m_endedPromise;
  std::future<void> m_ended;
  std::thread m_thread;
};

// ---- call-state synchronisation on the hand-run clock ----

struct SyncCase {
  const char* name;
  std::vector<DWORD> statuses;  // of the modem reads, in order
  DWORD state;                  // the state the successful read gives
  HRESULT hr;
};

TEST_F(DevSpecificTest, CallStateSyncTriesFourTimesWithPauses) {
  const SyncCase cases[] = {
      {"first read", {0}, 0x4, S_OK},
      {"third read", {5, 5, 0}, 0x40, S_OK},
      {"every read fails", {5, 5, 5, 5}, 0, E_FAIL},
  };
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  // The synthetic event is captured where the modem's events go.
  CSignaledQueue<VekNotifyVariant*> capture;
  CSignaledQueue<VekNotifyVariant*>* previous = ExchangeModemNotifyQueue(&capture);
  host::clock::SetManual();
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> guard(DsLock());
      Ds() = DsScript();
      Ds().callStates.push_back(c.state);
    }
    for (DWORD rc : c.statuses) DsFail("GetCallConnectionState", {rc});
    Outcome out;
    ClockedRun runner([&] { out = Run(74, Words({0})); });
    // A pause of 1000 ms after each failed read but the last.
    const size_t pauses = c.statuses.size() - 1;
    for (size_t i = 0; i < pauses; ++i) {
      const uint64_t deadline = host::clock::NowMs() + 1000;
      ASSERT_TRUE(host::clock::WaitForDeadline(deadline)) << "pause " << i;
      host::clock::Advance(999);
      EXPECT_TRUE(host::clock::WaitForDeadline(deadline)) << "the pause ended early";
      host::clock::Advance(1);
      ASSERT_TRUE(host::clock::WaitForDeadlineGone(deadline));
    }
    EXPECT_TRUE(runner.Ended()) << "more pauses than " << pauses << "; " << PendingWaits();
    runner.Release();
    EXPECT_EQ(out.hr, c.hr);
    EXPECT_EQ(DsCalls().size(), c.statuses.size());
    EXPECT_EQ(m_radio->GetCallConnectionState(), c.hr == S_OK ? c.state : 0u);
    VekNotifyVariant* record = capture.Get();
    if (c.hr == S_OK) {
      EXPECT_EQ(out.answer, Words({c.state}));
      ASSERT_NE(record, nullptr);
      // {id 1012, size 16, state, call id 0, end reason 4614}
      const BYTE* bytes = reinterpret_cast<const BYTE*>(record);
      EXPECT_EQ(ReadLE32(bytes), 1012u);
      EXPECT_EQ(ReadLE32(bytes + 4), 16u);
      EXPECT_EQ(ReadLE32(bytes + 8), c.state);
      EXPECT_EQ(ReadLE32(bytes + 12), 0u);
      EXPECT_EQ(ReadLE32(bytes + 16), 4614u);
      delete record;
    } else {
      EXPECT_EQ(record, nullptr);
      delete record;
    }
    EXPECT_EQ(capture.Get(), nullptr);
  }
  host::clock::SetReal();
  ExchangeModemNotifyQueue(previous);
}

// ---- host boot with a scripted presence line on the hand-run clock ----

// The initialisation thread of a started device, seen as it parks in its
// wait for the module: the only wait that names both the presence line and
// the device's cancel event, with no time-out. Until it gets there, a thread
// that finds the module already present polls the line every 500 ms for up
// to 5 s, on the same slices as the host boot; once there, it makes no timed
// wait any more, and with DM mode on it ends when the module is attached.
class InitThreadParking {
 public:
  InitThreadParking() {
    {
      std::lock_guard<std::mutex> guard(Lock());
      Seen().clear();
    }
    host::testing::SetWaitEntryHook(&OnWait);
  }
  ~InitThreadParking() { host::testing::SetWaitEntryHook(nullptr); }
  InitThreadParking(const InitThreadParking&) = delete;
  InitThreadParking& operator=(const InitThreadParking&) = delete;

  // Whether a thread has entered a wait on the two handles (waits at most
  // 10 s of real time for it).
  static bool Parked(HANDLE presence, HANDLE cancel) {
    const std::pair<HANDLE, HANDLE> wanted(presence, cancel);
    std::unique_lock<std::mutex> lock(Lock());
    return Changed().wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& pair : Seen()) {
        if (pair == wanted) return true;
      }
      return false;
    });
  }

 private:
  // Static state: a thread may still be in the hook after it is cleared.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::condition_variable& Changed() {
    static std::condition_variable changed;
    return changed;
  }
  static std::vector<std::pair<HANDLE, HANDLE>>& Seen() {
    static std::vector<std::pair<HANDLE, HANDLE>> seen;
    return seen;
  }
  static void OnWait(DWORD count, const HANDLE* handles) {
    if (count != 2) return;
    std::lock_guard<std::mutex> guard(Lock());
    Seen().emplace_back(handles[0], handles[1]);
    Changed().notify_all();
  }
};

struct BootCase {
  const char* name;
  DWORD type;
  bool goesAway;     // the module leaves 500 ms in (else it stays: 10 s wait)
  bool comesBack;    // it comes back 1000 ms after leaving (else the 120 s wait runs out)
  BOOL boardResult;  // HWInitiateHostBoot's answer
  HRESULT hr;
  std::vector<DWORD> boots;
};

TEST_F(DevSpecificTest, HostBootWaitsForTheModuleToGoAndComeBack) {
  const BootCase cases[] = {
      {"cold boot, the module leaves and comes back", 2, true, true, TRUE, S_OK, {2}},
      {"clean boot, the module never leaves", 0, false, true, TRUE, S_OK, {0}},
      {"warm boot, the module does not come back", 1, true, false, TRUE, S_OK, {1}},
      {"the board fails the boot", 2, true, true, FALSE, E_FAIL, {2}},
      {"an unknown boot type", 3, true, true, TRUE, E_INVALIDARG, {}},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The initialisation thread, which waits for the same line, is let
      // park before the module is attached: the clock then ends the host
      // boot's waits alone. It stands aside while DM mode is on.
      InitThreadParking parking;
      ASSERT_NO_FATAL_FAILURE(StartDevice());
      ASSERT_TRUE(InitThreadParking::Parked(Device()->GetMdmLowResetEvent(), Device()->GetCancelEvent()));
    }
    m_radio->SetDMMode(TRUE);
    m_setHostBoot(c.boardResult);
    SetEvent(m_presence);  // the module is attached
    host::clock::SetManual();
    Outcome out;
    ClockedRun runner([&] { out = Run(83, Words({c.type})); });
    if (c.type <= 2) {
      // The line is polled every 500 ms until it drops.
      uint64_t deadline = host::clock::NowMs() + 500;
      ASSERT_TRUE(host::clock::WaitForDeadline(deadline));
      if (c.goesAway) {
        ResetEvent(m_presence);
        host::clock::Advance(500);
      } else {
        for (int i = 0; i < 20; ++i) {
          ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 500)) << i;
          host::clock::Advance(500);
        }
      }
      if (c.goesAway) {
        // Then up to 120 s for it to come back.
        deadline = host::clock::NowMs() + 120000;
        ASSERT_TRUE(host::clock::WaitForDeadline(deadline));
        EXPECT_TRUE(HostBoots().empty());
        if (c.comesBack) {
          host::clock::Advance(1000);
          SetEvent(m_presence);
        } else {
          host::clock::Advance(120000);
        }
      }
    }
    EXPECT_TRUE(runner.Ended()) << "the host boot waited longer; " << PendingWaits();
    runner.Release();
    host::clock::SetReal();
    EXPECT_EQ(out.hr, c.hr);
    EXPECT_EQ(HostBoots(), c.boots);
    m_radio->SetDMMode(FALSE);
    CoreTest::TearDown();
    CloseHandle(m_presence);
    m_presence = NULL;
    CoreTest::SetUp();
  }
}

}  // namespace
}  // namespace rctest
