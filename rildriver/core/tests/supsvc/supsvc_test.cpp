// The supplementary-service family on a started device: the CLIR tables and
// "CLIRStatus", the identity services through fake AT functions, forwarding
// with its retries and records, call waiting with its retry and splitting,
// USSD with its cancel window on the hand-run clock and its failure causes,
// and the emergency enumeration's wire text.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/testing.h>

#include "byteorder.h"
#include "drvthread.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"
#include "supsvc/supsvc.h"
#include "util.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;

// Runs the supplementary-service code on a started device and checks the answers, the registry
// values and what reached the module. Requests take two routes: Run calls a CRadio executor
// directly and has the answer on return, while the RILDrv_ calls go through the handlers, which
// refuse bad input or return a positive command id. The identity services and the enumeration end
// in fake AT functions sharing g_at; forwarding, call waiting and USSD end in the orlo module,
// which tests script and inspect. Both states outlive a test, so the fixture resets them.
const char kRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"FeaturesSupported\"=dword:8383\n";
const char16_t kSupsvcKey[] = u"Software\\Halvard Inc\\RIL\\Supsvc";

// ---- fakes of the bridge's AT functions ----
struct AtFakes {
  // Returned by all the fakes: 0 is success, and the tests use 5 for a failure.
  DWORD rc = 0;
  BYTE first = 0;
  BYTE second = 0;
  std::vector<BYTE> modes;
  std::vector<std::string> enumTexts;
};
AtFakes g_at;
// Both values are written even when rc reports a failure, so the driver has to go by the return
// code and not by what it finds in the outputs.
DWORD FakeGetPair(BYTE* pbFirst, BYTE* pbSecond) {
  *pbFirst = g_at.first;
  *pbSecond = g_at.second;
  return g_at.rc;
}
DWORD FakeGetOne(BYTE* pbState) {
  *pbState = g_at.first;
  return g_at.rc;
}
// Shared by the CLIP and CLIR setters, so a test clears the recorded modes before it looks at one
// of them.
DWORD FakeSetMode(BYTE bMode) {
  g_at.modes.push_back(bMode);
  return g_at.rc;
}
DWORD FakeSetEnum(const CHAR* pszText) {
  g_at.enumTexts.push_back(pszText);
  return g_at.rc;
}
// The table holds untyped entries, so the compiler no longer checks the signature. A fake must
// have exactly the type through which the driver calls the entry.
template <typename Fn>
FARPROC Proc(Fn fn) {
  return reinterpret_cast<FARPROC>(fn);
}

struct Answer {
  DWORD result = 0;
  std::vector<BYTE> blob;
  // Gives 0 for a success and also for an error whose blob is not exactly four bytes. Comparing it
  // with a nonzero code therefore checks the result code and the blob size as well.
  DWORD Error() const { return result == RIL_RESULT_ERROR && blob.size() == 4 ? Word(blob, 0) : 0; }
};

DWORD ReadDword(const char16_t* name) {
  // No test expects this start value, so a read that leaves it in place cannot pass for a stored
  // status.
  DWORD value = 0xDEADBEEF;
  GetRegistryDWORD(HKEY_CURRENT_USER, kSupsvcKey, name, &value);
  return value;
}

class SupSvcTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    orlo::Reset();
    LoadRegistry(kRegistry);
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    Radio()->SetWirelessTech(RADIOTECH_GSM);
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    g_at = AtFakes{};
    // A settings read that reports second value 0 clears this global, and it would stay cleared
    // for the next test. It is therefore set here and again in TearDown.
    g_dwClirProvisioned.store(1);
    CModemApiTable& api = Api();
    api.mpFnVekATGetCLIP = Proc(&FakeGetPair);
    api.mpFnVekATGetCLIR = Proc(&FakeGetPair);
    api.mpFnVekATGetCOLP = Proc(&FakeGetPair);
    api.mpFnVekATGetCOLR = Proc(&FakeGetOne);
    api.mpFnVekATSetCLIP = Proc(&FakeSetMode);
    api.mpFnVekATSetCLIR = Proc(&FakeSetMode);
    api.mpFnVekATSetEnum = Proc(&FakeSetEnum);
    // Comes last, so that records queued while the device started are not taken for a test's own.
    Drain();
  }
  // Faults are disarmed and the real clock is put back before the base tear-down, which could
  // otherwise meet an armed fault or wait on a clock that nobody moves. The module is reset after
  // it, once the fixture has finished with the device.
  void TearDown() override {
    RilFaultDisarmAll();
    host::clock::SetReal();
    CoreTest::TearDown();
    orlo::Reset();
    g_dwClirProvisioned.store(1);
  }
  CRadio* Radio() { return Device()->GetRadio(); }
  // Lifts const from the radio's own table, so that a test can replace an entry or set it to null
  // while the device is running.
  CModemApiTable& Api() { return const_cast<CModemApiTable&>(Radio()->GetModemApi()); }
  void Drain() {
    while (Fetch(m_client.open, 8192).ok) {
    }
  }
  template <typename T>
  Answer Run(HRESULT (CRadio::*fn)(CResponse*, const BYTE*, DWORD), const T* request) {
    // A null request goes on as zero bytes, not as sizeof(T), so the executor sees a request
    // without data.
    return RunBytes(fn, reinterpret_cast<const BYTE*>(request), request ? sizeof(T) : 0);
  }
  Answer Run(HRESULT (CRadio::*fn)(CResponse*, const BYTE*, DWORD)) { return RunBytes(fn, nullptr, 0); }
  // The executor's HRESULT is dropped on purpose: the outcome a client would see is the result
  // code and blob in the response.
  Answer RunBytes(HRESULT (CRadio::*fn)(CResponse*, const BYTE*, DWORD), const BYTE* pb, DWORD cb) {
    CResponse rsp;
    (Radio()->*fn)(&rsp, pb, cb);
    Answer answer;
    answer.result = rsp.GetResultCode();
    void* blob = nullptr;
    DWORD size = 0;
    rsp.GetBlob(blob, size);
    // Copied out because the response ends with this call, while the answer is read afterwards.
    answer.blob.assign(static_cast<BYTE*>(blob), static_cast<BYTE*>(blob) + size);
    return answer;
  }
  // The next supplementary-service data notification the client hears.
  std::vector<BYTE> NextSupServiceData() {
    // Waits without a limit and discards records of other codes, so use it where a notification is
    // due. To check that none came, use HeardSupServiceData.
    for (;;) {
      const Record r = Next(m_client, INFINITE, 8192);
      if (r.code == RIL_NOTIFY_SUPSERVICEDATA) return r.blob;
    }
  }
  // Looks at what is queued now and does not wait. A "nothing heard" result means something once
  // the sender has been joined or waited for, so callers do that first. Records up to the match
  // are consumed. The notification code is the word at byte 8 of the raw record.
  bool HeardSupServiceData() {
    for (;;) {
      const Fetched f = Fetch(m_client.open, 8192);
      if (!f.ok) return false;
      if (Word(f.bytes, 8) == RIL_NOTIFY_SUPSERVICEDATA) return true;
    }
  }

  Client m_client;
};

// ---- caller identity services ----

TEST_F(SupSvcTest, ClirTablesAndClirStatus) {
  struct Case {
    BYTE n, m;
    DWORD status, provisioning;
    DWORD provisioned;  // g_dwClirProvisioned afterwards
  };
  // The two values map separately. The first gives the status: 0 to 3, 1 to 2, 2 to 1. The second
  // gives the provisioning: 0 to 1, 1 to 2, 2 to 0, while 3 and 4 stay as they are. The first row
  // leaves the provisioned flag at 0, and the second row has to bring it back to 1.
  const Case cases[] = {
      {0, 0, 3, 1, 0}, {1, 1, 2, 2, 1}, {2, 2, 1, 0, 1}, {0, 3, 3, 3, 1}, {1, 4, 2, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "+CLIR: " << (int)c.n << "," << (int)c.m);
    g_at.first = c.n;
    g_at.second = c.m;
    const Answer answer = Run(&CRadio::GetHideIdSettings);
    ASSERT_EQ(answer.result, RIL_RESULT_OK);
    ASSERT_EQ(answer.blob.size(), 16u);
    // The blob is four words: its size, a mask of 3 for the two fields present, the status and the
    // provisioning.
    EXPECT_EQ(Word(answer.blob, 0), 16u);
    EXPECT_EQ(Word(answer.blob, 4), 3u);
    EXPECT_EQ(Word(answer.blob, 8), c.status);
    EXPECT_EQ(Word(answer.blob, 12), c.provisioning);
    EXPECT_EQ(ReadDword(u"CLIRStatus"), c.status);
    EXPECT_EQ(g_dwClirProvisioned.load(), c.provisioned);
  }
  // Values outside the tables, and a failed read.
  g_at.first = 3;
  g_at.second = 0;
  EXPECT_EQ(Run(&CRadio::GetHideIdSettings).Error(), 0x80004005u);
  g_at.first = 0;
  g_at.second = 5;
  EXPECT_EQ(Run(&CRadio::GetHideIdSettings).Error(), 0x80004005u);
  // The pair is 0,0 again, which the table accepts, so the error below can come from rc alone.
  g_at.second = 0;
  g_at.rc = 5;
  EXPECT_EQ(Run(&CRadio::GetHideIdSettings).Error(), 0x80004005u);
}

TEST_F(SupSvcTest, HidingWithoutProvisioningIsRefused) {
  g_at.first = 0;
  g_at.second = 0;
  ASSERT_EQ(Run(&CRadio::GetHideIdSettings).result, RIL_RESULT_OK);
  // The read above reported second value 0 and so left the line marked as not provisioned. Status
  // 2 is then refused with its own code, while status 1 is still queued. After a read of 1,1 the
  // same status 2 is accepted.
  EXPECT_EQ(RILDrv_SetHideIdStatus(m_client.open, 2), (HRESULT)0x8100064B);
  EXPECT_GT(RILDrv_SetHideIdStatus(m_client.open, 1), 0);
  EXPECT_EQ(RILDrv_SetHideIdStatus(m_client.open, 4), E_INVALIDARG);
  g_at.first = 1;
  g_at.second = 1;
  ASSERT_EQ(Run(&CRadio::GetHideIdSettings).result, RIL_RESULT_OK);
  EXPECT_GT(RILDrv_SetHideIdStatus(m_client.open, 2), 0);
}

TEST_F(SupSvcTest, SetClirSendsTheModeAndStoresTheStatus) {
  // Setting runs the read table backwards: a first value of 2 reads as status 1, so status 1 is
  // sent as mode 2, and status 3 as mode 0.
  const struct {
    DWORD status;
    BYTE mode;
  } cases[] = {{1, 2}, {2, 1}, {3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    g_at.modes.clear();
    // The three words are reason, info classes and status; the identity services use the last one
    // only.
    const SupSvcRequest request = {0, 0, c.status};
    EXPECT_EQ(Run(&CRadio::SetHideIdStatus, &request).result, RIL_RESULT_OK);
    EXPECT_EQ(g_at.modes, std::vector<BYTE>{c.mode});
    EXPECT_EQ(ReadDword(u"CLIRStatus"), c.status);
  }
  g_at.rc = 5;
  const SupSvcRequest request = {0, 0, 1};
  EXPECT_EQ(Run(&CRadio::SetHideIdStatus, &request).Error(), 0x80004005u);
}

TEST_F(SupSvcTest, ClipColpColrSettings) {
  struct Case {
    HRESULT (CRadio::*fn)(CResponse*, const BYTE*, DWORD);
    const char* name;
    BYTE first, second;
    DWORD status, provisioning;
  };
  // For CLIP and COLP the first value gives the status and the second the provisioning. COLR has a
  // single value and both fields follow from it: 1 gives 2 and 2, 0 gives 1 and 1. Its second
  // column is never read.
  const Case cases[] = {
      {&CRadio::GetCallerIdSettings, "CLIP 1,0", 1, 0, 2, 1},
      {&CRadio::GetCallerIdSettings, "CLIP 0,1", 0, 1, 1, 2},
      {&CRadio::GetDialedIdSettings, "COLP 1,2", 1, 2, 2, 2},
      {&CRadio::GetDialedIdSettings, "COLP 0,0", 0, 0, 1, 1},
      {&CRadio::GetHideConnectedIdSettings, "COLR 1", 1, 0, 2, 2},
      {&CRadio::GetHideConnectedIdSettings, "COLR 0", 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_at.rc = 0;
    g_at.first = c.first;
    g_at.second = c.second;
    const Answer answer = Run(c.fn);
    ASSERT_EQ(answer.blob.size(), 16u);
    EXPECT_EQ(Word(answer.blob, 0), 16u);
    EXPECT_EQ(Word(answer.blob, 4), 3u);
    EXPECT_EQ(Word(answer.blob, 8), c.status);
    EXPECT_EQ(Word(answer.blob, 12), c.provisioning);
    g_at.rc = 5;
    EXPECT_EQ(Run(c.fn).Error(), 0x80004005u);
  }
  // A function absent from the table has to give the client the same error as a failed read, not a
  // call through null.
  Api().mpFnVekATGetCOLR = nullptr;
  EXPECT_EQ(Run(&CRadio::GetHideConnectedIdSettings).Error(), 0x80004005u);
  g_at.rc = 0;
  g_at.modes.clear();
  const SupSvcRequest on = {0, 0, 2};
  const SupSvcRequest off = {0, 0, 1};
  EXPECT_EQ(Run(&CRadio::SetCallerIdStatus, &on).result, RIL_RESULT_OK);
  EXPECT_EQ(Run(&CRadio::SetCallerIdStatus, &off).result, RIL_RESULT_OK);
  // CLIP sends the status less one, 2 as 1 and 1 as 0, which is not the CLIR mapping although both
  // use the same fake.
  EXPECT_EQ(g_at.modes, (std::vector<BYTE>{1, 0}));
  EXPECT_EQ(RILDrv_SetCallerIdStatus(m_client.open, 3), E_INVALIDARG);
  EXPECT_EQ(RILDrv_SetDialedIdStatus(m_client.open, 0), E_INVALIDARG);
}

// ---- call forwarding ----

TEST_F(SupSvcTest, ForwardingRetriesPerCause) {
  host::testing::ManualClock clock;  // the attempts follow one another: no time passes
  struct Case {
    const char* name;
    int retrySetting;  // -1: "CallFwdRetry" missing
    std::vector<BYTE> causes;  // failure causes of the first attempts
    size_t attempts;
    DWORD result;
  };
  // The setting counts retries, so the attempts are at most one more: with 2 retries the first row
  // stops after 3. Causes 21 and 25 are retried and draw on the same count, as the second row
  // shows; cause 30 is not. A missing setting means no retry.
  const Case cases[] = {
      {"cause 21 always, 2 retries", 2, {21, 21, 21, 21}, 3, RIL_RESULT_ERROR},
      {"cause 25 then 21 then success", 2, {25, 21}, 3, RIL_RESULT_OK},
      {"cause 30 ends at once", 2, {30}, 1, RIL_RESULT_ERROR},
      {"cause 21, no retry setting", -1, {21}, 1, RIL_RESULT_ERROR},
      {"cause 21 once, 1 retry", 1, {21}, 2, RIL_RESULT_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::ClearCalls();
    HKEY key = NULL;
    RegCreateKeyExW(HKEY_CURRENT_USER, kSupsvcKey, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL);
    if (c.retrySetting >= 0) {
      const DWORD value = (DWORD)c.retrySetting;
      RegSetValueExW(key, u"CallFwdRetry", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    } else {
      // The rows before this one stored a value, so it has to be deleted for the setting to be
      // missing.
      RegDeleteValueW(key, u"CallFwdRetry");
    }
    RegCloseKey(key);
    // Each call queues one failure with the cause in output argument 3. When the queued failures
    // are used up, the module answers for itself, and that is the success some rows end with.
    for (BYTE cause : c.causes) orlo::ForceNext("GetCallForwarding", 1, {orlo::Out(3, cause)});
    const SupSvcRequest request = {1, 1, 0};
    const Answer answer = Run(&CRadio::GetCallForwardingSettings, &request);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(orlo::CallsTo("GetCallForwarding").size(), c.attempts);
    // The first row queues four failures and uses three. The one left over would fail the first
    // attempt of the next row.
    orlo::ClearForced();
  }
}

TEST_F(SupSvcTest, ForwardingRecordsFromTheModule) {
  // Register no-reply forwarding of voice calls with a 20 s timer.
  AddCallForwardingRequest add = {};
  add.dwReason = 3;
  add.settings.cbSize = sizeof(RILCALLFORWARDINGSETTINGS);
  // Marks the classes (0x2), the address (0x4) and the delay time (0x10) as filled in. The record
  // read back has 0x17, because the module's answer adds the status (0x1).
  add.settings.dwParams = 0x2 | 0x4 | 0x10;
  add.settings.dwInfoClasses = 1;
  add.settings.raAddress.cbSize = sizeof(RILADDRESS);
  add.settings.raAddress.dwParams = RIL_PARAM_A_TYPE | RIL_PARAM_A_ADDRESS;
  add.settings.raAddress.dwType = RIL_ADDRTYPE_INTERNATIONAL;
  // Nine characters and the terminating zero at two bytes each make 20 bytes.
  std::memcpy(add.settings.raAddress.wszAddress, u"+15551234", 20);
  add.settings.dwDelayTime = 20;
  EXPECT_EQ(Run(&CRadio::AddCallForwardingSettings, &add).result, RIL_RESULT_OK);
  ASSERT_EQ(orlo::Sups().forwarding.size(), 1u);
  EXPECT_EQ(orlo::Sups().forwarding[0], (orlo::Forwarding{3, 1, true, "+15551234", 20}));

  const SupSvcRequest query = {3, 0, 0};
  Answer answer = Run(&CRadio::GetCallForwardingSettings, &query);
  ASSERT_EQ(answer.blob.size(), 1072u);
  RILCALLFORWARDINGSETTINGS record;
  std::memcpy(&record, answer.blob.data(), sizeof(record));
  EXPECT_EQ(record.cbSize, 1072u);
  EXPECT_EQ(record.dwParams, 0x17u);
  EXPECT_EQ(record.dwStatus, 2u);
  EXPECT_EQ(record.dwInfoClasses, 1u);
  EXPECT_EQ(record.raAddress.cbSize, 528u);
  // The request marked type and text, 0x5. The answer also carries a numbering plan, which adds
  // 0x2.
  EXPECT_EQ(record.raAddress.dwParams, 7u);
  EXPECT_EQ(record.raAddress.dwType, 2u);
  EXPECT_EQ(record.raAddress.dwNumPlan, 1u);
  EXPECT_EQ(std::u16string(record.raAddress.wszAddress), u"+15551234");
  EXPECT_EQ(record.dwDelayTime, 20u);

  // Switched off, then erased: an empty answer is one record with its size only.
  const SupSvcRequest off = {3, 1, 1};
  EXPECT_EQ(Run(&CRadio::SetCallForwarding, &off).result, RIL_RESULT_OK);
  answer = Run(&CRadio::GetCallForwardingSettings, &query);
  std::memcpy(&record, answer.blob.data(), sizeof(record));
  // Switching off keeps the registration: the query still finds a record, now with status 1
  // instead of 2.
  EXPECT_EQ(record.dwStatus, 1u);
  const SupSvcRequest remove = {3, 0, 0};
  EXPECT_EQ(Run(&CRadio::RemoveCallForwarding, &remove).result, RIL_RESULT_OK);
  answer = Run(&CRadio::GetCallForwardingSettings, &query);
  ASSERT_EQ(answer.blob.size(), 1072u);
  EXPECT_EQ(Word(answer.blob, 0), 1072u);
  // An empty answer is as long as a real one, so a reader has to tell them apart by dwParams being
  // 0, not by the size.
  EXPECT_EQ(std::vector<BYTE>(answer.blob.begin() + 4, answer.blob.end()), std::vector<BYTE>(1068, 0));

  // A status other than 1 or 2 is refused by the executor too.
  const SupSvcRequest bad = {1, 1, 3};
  EXPECT_EQ(Run(&CRadio::SetCallForwarding, &bad).Error(), (DWORD)E_INVALIDARG);
  // Activating a forwarding never registered fails.
  const SupSvcRequest on = {1, 1, 2};
  EXPECT_EQ(Run(&CRadio::SetCallForwarding, &on).Error(), 0x80004005u);
}

TEST_F(SupSvcTest, ForwardingHandlersCheckTheirInput) {
  EXPECT_EQ(RILDrv_GetCallForwardingSettings(m_client.open, 0, 1), E_INVALIDARG);
  EXPECT_EQ(RILDrv_GetCallForwardingSettings(m_client.open, 7, 1), E_INVALIDARG);
  EXPECT_GT(RILDrv_GetCallForwardingSettings(m_client.open, 6, 1), 0);
  EXPECT_EQ(RILDrv_RemoveCallForwarding(m_client.open, 0, 1), E_INVALIDARG);
  EXPECT_EQ(RILDrv_SetCallForwardingStatus(m_client.open, 1, 1, 3), E_INVALIDARG);
  EXPECT_EQ(RILDrv_SetCallForwardingStatus(m_client.open, 9, 1, 2), E_INVALIDARG);
  // A handle of 0 gives E_FAIL, which keeps it apart from a bad argument on a good handle.
  EXPECT_EQ(RILDrv_GetCallForwardingSettings(0, 1, 1), E_FAIL);

  struct Case {
    const char* name;
    DWORD reason, params, addressParams, type;
    bool queued;
  };
  // The complete row sets 0x2 and 0x4 for classes and address, and in the address 0x1 and 0x4 for
  // type and text. The refused rows each spoil one thing, so a refusal points to that one check.
  const Case cases[] = {
      {"complete", 1, 0x6, 0x5, 1, true},
      {"no address bit", 1, 0x2, 0x5, 1, false},
      {"no classes bit", 1, 0x4, 0x5, 1, false},
      {"address without type", 1, 0x6, 0x4, 1, false},
      {"address without text", 1, 0x6, 0x1, 1, false},
      {"type 6", 1, 0x6, 0x5, 6, false},
      {"reason 0", 0, 0x6, 0x5, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size fields and the address text stay zero in all rows, and the complete one is still
    // queued: the handler goes by the parameter bits, the type and the reason.
    AddCallForwardingRequest add = {};
    add.dwReason = c.reason;
    add.settings.dwParams = c.params;
    add.settings.raAddress.dwParams = c.addressParams;
    add.settings.raAddress.dwType = c.type;
    const HRESULT hr = RILDrv_AddCallForwarding(m_client.open, reinterpret_cast<const BYTE*>(&add), sizeof(add));
    if (c.queued) {
      EXPECT_GT(hr, 0);
    } else {
      EXPECT_EQ(hr, E_INVALIDARG);
    }
  }
}

// ---- call waiting ----

TEST_F(SupSvcTest, CallWaitingQueryRetriesOnceWithoutAClass) {
  orlo::SupsSettings sups;
  sups.waitingClasses = 0x5;
  orlo::SetSups(sups);
  orlo::ForceNext("GetCallWaiting", 1, {orlo::Out(2, WORD{127})});
  const SupSvcRequest request = {0, 1, 0};
  Answer answer = Run(&CRadio::GetCallWaitingSettings, &request);
  EXPECT_EQ(answer.result, RIL_RESULT_OK);
  EXPECT_EQ(Word(answer.blob, 0), 0x5u);
  const auto calls = orlo::CallsTo("GetCallWaiting");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Input<BYTE>(0).value_or(0), 1);
  // The first attempt passes a pointer to the class byte, here 1. The retry passes null in its
  // place, which asks without a class, and the module then reports its own mask, 0x5.
  EXPECT_EQ(calls[1].args[0], 0u);

  // Any other cause fails at once; a second 127 fails after the one retry.
  orlo::ClearCalls();
  orlo::ForceNext("GetCallWaiting", 1, {orlo::Out(2, WORD{100})});
  EXPECT_EQ(Run(&CRadio::GetCallWaitingSettings, &request).Error(), 0x80004005u);
  EXPECT_EQ(orlo::CallsTo("GetCallWaiting").size(), 1u);
  orlo::ClearCalls();
  // The last argument forces the failure on two calls in a row, so the retry fails as well.
  orlo::ForceNext("GetCallWaiting", 1, {orlo::Out(2, WORD{127})}, 2);
  EXPECT_EQ(Run(&CRadio::GetCallWaitingSettings, &request).Error(), 0x80004005u);
  EXPECT_EQ(orlo::CallsTo("GetCallWaiting").size(), 2u);
}

TEST_F(SupSvcTest, CallWaitingSplitsByClass) {
  // The device runs its commands: the modem session counts as up.
  Device()->SetSessionOpen(TRUE);
  Device()->FinishInit(TRUE);
  Drain();
  struct Case {
    const char* name;
    DWORD classes;
    size_t commands;
    BYTE waitingAfter;
  };
  // A mask is split into one command per bit: 0xB is 1, 2 and 8, so three commands. The full
  // supported mask 0x7 is the exception. Like 0 it goes out as one command without a class, and
  // the module then has waiting on for all classes, 0xFF.
  const Case cases[] = {
      {"voice and fax: one command per class", 0x5, 2, 0x5},
      {"the supported mask: all classes", 0x7, 1, 0xFF},
      {"no class: all classes", 0x0, 1, 0xFF},
      {"voice, data and SMS", 0xB, 3, 0xB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row with fresh settings, so waitingAfter shows the classes set by this row
    // alone.
    orlo::SetSups(orlo::SupsSettings{});
    orlo::ClearCalls();
    const HRESULT last = RILDrv_SetCallWaitingStatus(m_client.open, c.classes, 2);
    ASSERT_GT(last, 0);
    // Every command is answered; the last one's id is the IOCTL's answer.
    std::vector<DWORD> ids;
    while (ids.size() < c.commands) {
      const Record r = Next(m_client, INFINITE, 8192);
      // Records with id 0 are notifications and not answers to a command, so they do not count
      // here.
      if (r.id != 0) {
        EXPECT_EQ(r.code, RIL_RESULT_OK);
        ids.push_back(r.id);
      }
    }
    EXPECT_EQ(ids.back(), (DWORD)last);
    EXPECT_EQ(orlo::CallsTo("SetSupsService").size(), c.commands);
    EXPECT_EQ(orlo::Sups().waitingClasses, c.waitingAfter);
  }
  EXPECT_EQ(RILDrv_SetCallWaitingStatus(m_client.open, 1, 3), E_INVALIDARG);
}

// ---- USSD ----

TEST(SupSvcTables, UssdFailureCauses) {
  const struct {
    WORD cause;
    DWORD status;
  } cases[] = {{125, 7}, {126, 7}, {127, 7}, {132, 7}, {135, 3}, {100, 5}, {0, 5}, {128, 5}, {134, 5}};
  // 128 and 134 lie next to listed causes and still give 5, so the listed causes are single values
  // and not ends of a range.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    EXPECT_EQ(UssdFailureStatus(c.cause), c.status);
  }
}

TEST_F(SupSvcTest, UssdCancelWithinTheWindowSendsNothing) {
  host::testing::ManualClock clock;
  const std::vector<BYTE> text = WideBytes(u"*100#");
  ASSERT_EQ(RunBytes(&CRadio::SendSupServiceData, text.data(), (DWORD)text.size()).result, RIL_RESULT_OK);
  // The send waits out its window; 2999 ms pass, then the cancel comes.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 3000));
  // The sender must already be waiting when the clock moves. Otherwise it would start its window
  // from the later time, and 2999 ms would no longer be one short of the end.
  host::clock::Advance(2999);
  EXPECT_TRUE(orlo::Ussd().originated.empty());
  EXPECT_EQ(Run(&CRadio::CancelSupServiceDataSession).result, RIL_RESULT_OK);
  Radio()->StopUssdThreads();  // joins the send
  // The check before the cancel covers the open window; this one, after the join, shows that the
  // sender did not send on its way out either. The cancel still reaches the module as an abort.
  EXPECT_TRUE(orlo::Ussd().originated.empty());
  EXPECT_EQ(orlo::Ussd().aborted, 1u);
  EXPECT_FALSE(HeardSupServiceData());
}

TEST_F(SupSvcTest, UssdAfterTheWindowReportsTheReply) {
  host::testing::ManualClock clock;
  orlo::ScriptUssd({{orlo::UssdOutcome::Reply, "Balance 5", 0}});
  const std::vector<BYTE> text = WideBytes(u"*100#");
  ASSERT_EQ(RunBytes(&CRadio::SendSupServiceData, text.data(), (DWORD)text.size()).result, RIL_RESULT_OK);
  // Waits until the sender is in its 3000 ms wait and then moves the clock past it, so the test
  // does not depend on how fast that thread starts.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(3000));
  const std::vector<BYTE> data = NextSupServiceData();
  // {12 + 2 x (9 + 1), status and data, no further information required, "Balance 5"}
  ASSERT_EQ(data.size(), 32u);
  EXPECT_EQ(Word(data, 0), 32u);
  EXPECT_EQ(Word(data, 4), 3u);
  EXPECT_EQ(Word(data, 8), 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data() + 12)), u"Balance 5");
  EXPECT_EQ(orlo::Ussd().originated, std::vector<std::string>{"*100#"});
}

TEST_F(SupSvcTest, UssdFailureCausesReachTheClients) {
  host::testing::ManualClock clock;
  const struct {
    WORD cause;
    DWORD status;
  } cases[] = {{135, 3}, {100, 5}, {126, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    orlo::ScriptUssd({{orlo::UssdOutcome::Failure, "", c.cause}});
    const std::vector<BYTE> text = WideBytes(u"*101#");
    ASSERT_EQ(RunBytes(&CRadio::SendSupServiceData, text.data(), (DWORD)text.size()).result, RIL_RESULT_OK);
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(3000));
    const std::vector<BYTE> data = NextSupServiceData();
    // A failure carries no text: the record ends after its three words, and the mask 1 marks the
    // status alone.
    ASSERT_EQ(data.size(), 12u);
    EXPECT_EQ(Word(data, 0), 12u);
    EXPECT_EQ(Word(data, 4), 1u);
    EXPECT_EQ(Word(data, 8), c.status);
  }
}

TEST_F(SupSvcTest, UssdAnswersTheNetworkWhenAsked) {
  host::testing::ManualClock clock;
  // The network asked for more (the modem's USSD notification, type 2).
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  BYTE* pb = reinterpret_cast<BYTE*>(&record);
  WriteLE32(pb, VEK_NOTIFY_USSD);
  WriteLE32(pb + 4, 16);
  WriteLE32(pb + 8, 2);   // type: further information required
  WriteLE32(pb + 12, 1);  // coding: 8-bit
  WriteLE32(pb + 16, 5);
  std::memcpy(record._USSD.abText, "Menu?", 5);
  Radio()->UpdateAndBroadcastOnVEKCallNotification(&record);
  // Drops whatever the network's question sent to the client, so that the check at the end speaks
  // for the answer alone.
  Drain();
  const std::vector<BYTE> text = WideBytes(u"2");
  ASSERT_EQ(RunBytes(&CRadio::SendSupServiceData, text.data(), (DWORD)text.size()).result, RIL_RESULT_OK);
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(3000));
  Radio()->WaitUssdSends();
  EXPECT_EQ(orlo::Ussd().answered, std::vector<std::string>{"2"});
  EXPECT_TRUE(orlo::Ussd().originated.empty());
  EXPECT_FALSE(HeardSupServiceData());
}

// The modem's USSD notification: type 1 the network's last message, 2 the
// network asks for more; 8-bit text.
VekNotifyVariant UssdNotification(DWORD type, const char* text) {
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  BYTE* pb = reinterpret_cast<BYTE*>(&record);
  WriteLE32(pb, VEK_NOTIFY_USSD);
  WriteLE32(pb + 4, 16);
  WriteLE32(pb + 8, type);
  WriteLE32(pb + 12, 1);
  // The length leaves out the terminating zero. The memset above has already put zeros behind the
  // text.
  WriteLE32(pb + 16, (DWORD)std::strlen(text));
  std::memcpy(record._USSD.abText, text, std::strlen(text));
  return record;
}

// Once the network has asked for more, the next string answers it; the
// session ends with a cancel, with an answer the module refuses (the clients
// hear the failure) and with the network's last message. After each end the
// next string starts a new session.
TEST_F(SupSvcTest, UssdSessionEndsWithACancelARefusedAnswerOrTheLastMessage) {
  host::testing::ManualClock clock;
  auto send = [&](const char16_t* text) {
    const std::vector<BYTE> bytes = WideBytes(text);
    ASSERT_EQ(RunBytes(&CRadio::SendSupServiceData, bytes.data(), (DWORD)bytes.size()).result, RIL_RESULT_OK);
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(3000));
    // Returns once the string has been handled, so the module's lists can be read straight
    // afterwards.
    Radio()->WaitUssdSends();
  };
  const struct {
    const char* name;
    std::function<void()> end;
    std::vector<std::string> answered;  // the answers the module got
    DWORD failure;                      // the status the clients hear (0: none)
  } cases[] = {
      {"a cancel", [&] { EXPECT_EQ(Run(&CRadio::CancelSupServiceDataSession).result, RIL_RESULT_OK); }, {}, 0},
      {"a refused answer",
       [&] {
         // The module refuses the answer but still lists it as received, so this row expects both
         // "1" in the answers and a failure at the client.
         orlo::ScriptUssd({{orlo::UssdOutcome::Failure, "", 0}});
         send(u"1");
       },
       {"1"}, RIL_SUPSVCDATASTATUS_UNSUPPORTED},
      {"the network's last message",
       [&] {
         const VekNotifyVariant last = UssdNotification(1, "Bye");
         Radio()->UpdateAndBroadcastOnVEKCallNotification(&last);
       },
       {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the module's lists from the row before. The connection is made again after the
    // reset, in the same order as in SetUp.
    orlo::Reset();
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    const VekNotifyVariant menu = UssdNotification(2, "1 Balance 2 Top-up");
    Radio()->UpdateAndBroadcastOnVEKCallNotification(&menu);
    Drain();
    c.end();
    if (c.failure) {
      const std::vector<BYTE> data = NextSupServiceData();
      ASSERT_EQ(data.size(), 12u);
      EXPECT_EQ(Word(data, 8), c.failure);
    }
    Drain();
    // The same string tells the two states apart: in a session still open it would join the
    // answers, after an ended one it is listed as originated.
    send(u"*100#");
    EXPECT_EQ(orlo::Ussd().answered, c.answered);
    EXPECT_EQ(orlo::Ussd().originated, std::vector<std::string>{"*100#"}) << "a new session";
  }
}

// The threads of this process.
size_t ThreadCount() {
  size_t count = 0;
  // On Linux this directory has one entry for each thread of the process.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A flood of sends starts no thread per send: one sender serves every cancel
// window and sends the strings in order. Beyond the strings that may wait at
// once a send is refused.
TEST_F(SupSvcTest, AUssdFloodStartsNoThreadPerSend) {
  host::testing::ManualClock clock;
  const size_t before = ThreadCount();
  // The hand-run clock stands still during the loop, so no window ends and no string leaves the
  // queue. That is how the limit is reached exactly and the next send is refused.
  for (DWORD i = 0; i < SUPSVC_USSD_QUEUE_LIMIT; ++i) {
    const std::vector<BYTE> text = WideBytes(u"*" + std::u16string(1, (char16_t)(u'0' + i % 10)) + u"#");
    ASSERT_EQ(RunBytes(&CRadio::SendSupServiceData, text.data(), (DWORD)text.size()).result, RIL_RESULT_OK) << i;
  }
  const size_t after = ThreadCount();
  EXPECT_LE(after, before + 1) << "threads before the flood " << before << ", after " << after;
  const std::vector<BYTE> more = WideBytes(u"*9#");
  EXPECT_EQ(RunBytes(&CRadio::SendSupServiceData, more.data(), (DWORD)more.size()).Error(), 0x80004005u);

  // All strings were queued at the same clock time, so one step of 3000 ms ends all their windows.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(3000));
  Radio()->WaitUssdSends();
  const std::vector<std::string> sent = orlo::Ussd().originated;
  ASSERT_EQ(sent.size(), SUPSVC_USSD_QUEUE_LIMIT);
  // The digits run 0 to 9 and start again, so a string sent out of turn shows up as a wrong digit.
  for (DWORD i = 0; i < SUPSVC_USSD_QUEUE_LIMIT; ++i) EXPECT_EQ(sent[i], "*" + std::to_string(i % 10) + "#") << i;
}

TEST_F(SupSvcTest, UssdThreadThatCannotStartFailsTheRequest) {
  // Without a sender nothing could report a failure later, so the request itself has to carry the
  // error. TearDown disarms the fault.
  RilFaultArm(RILFAULT_THREADSTART, 0);
  const std::vector<BYTE> text = WideBytes(u"*100#");
  EXPECT_EQ(RunBytes(&CRadio::SendSupServiceData, text.data(), (DWORD)text.size()).Error(), 0x80004005u);
  EXPECT_TRUE(orlo::Ussd().originated.empty());
}

// ---- the modem's emergency enumeration ----

TEST_F(SupSvcTest, SetEnumWireTextAndInjection) {
  EXPECT_EQ(Radio()->ClearEnum(), S_OK);
  EXPECT_EQ(Radio()->SetEnum("911"), S_OK);
  EXPECT_EQ(Radio()->SetEnum("+112"), S_OK);
  EXPECT_EQ(Radio()->SetEnum("*#06#"), S_OK);
  // Clearing sends a plain 0; a number goes out as 1, a comma and the number in double quotes.
  EXPECT_EQ(g_at.enumTexts, (std::vector<std::string>{"0", "1,\"911\"", "1,\"+112\"", "1,\"*#06#\""}));
  g_at.enumTexts.clear();
  // A double quote would end the quoted number early, and a semicolon or line break could start a
  // further command. Letters, spaces and an empty number are refused too.
  const char* refused[] = {"", "911\"", "91;1", "911\r", "911\nATZ", "9 1", "911\",\"0", "1a"};
  for (const char* number : refused) {
    SCOPED_TRACE(number);
    EXPECT_EQ(Radio()->SetEnum(number), E_INVALIDARG);
  }
  EXPECT_EQ(Radio()->SetEnum(std::string(300, '9').c_str()), E_INVALIDARG);
  // The refusals happen before the AT function is called, so not even part of a refused number
  // goes out. They give E_INVALIDARG, while a failed or absent function gives E_FAIL.
  EXPECT_TRUE(g_at.enumTexts.empty());
  g_at.rc = 5;
  EXPECT_EQ(Radio()->SetEnum("911"), E_FAIL);
  Api().mpFnVekATSetEnum = nullptr;
  EXPECT_EQ(Radio()->ClearEnum(), E_FAIL);
}

TEST_F(SupSvcTest, EmergencyListLoadHandsOnlyDiallingNumbers) {
  LoadRegistry(std::string(kRegistry) +
               "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Emergency]\n"
               "\"ForceUpdate\"=dword:1\n"
               "\"RilEmergencyNum\"=\"911,112,9\\\"1,08;ATZ,000\"\n");
  Radio()->LoadEmergencyNumbers();
  // The list splits at the commas into five entries. 9"1 and 08;ATZ are left out, and 000 after
  // them is still sent, so one bad entry does not end the load. The clear comes first, so the new
  // numbers replace the old ones.
  EXPECT_EQ(g_at.enumTexts, (std::vector<std::string>{"0", "1,\"911\"", "1,\"112\"", "1,\"000\""}));
  DWORD force = 9;
  GetRegistryDWORD(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL\\Emergency", u"ForceUpdate", &force);
  // The load uses up the request: ForceUpdate was 1 before and is stored as 0 afterwards.
  EXPECT_EQ(force, 0u);
}

}  // namespace
}  // namespace rctest
