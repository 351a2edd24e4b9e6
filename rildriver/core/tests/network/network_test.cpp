// The network family on a started device whose bridge functions the test
// scripts: registration sequences on CDMA and GSM, the network preference,
// detach, the operator scan, preferred operators, the current operator,
// roaming and privacy modes, the banner name, the carrier that follows the
// modem, and the operator-name table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include <host/orloapi.h>
#include <kw_carrier.h>

#include "byteorder.h"
#include "carrier/carrier.h"
#include "network/netbridge.h"
#include "network/network.h"
#include "network/operatornames.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"
#include "service.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;

// ---- the scripted bridge ----

struct Script {
  // Zero in an Rc field means success. The defaults describe a modem at home on the 1x side, since
  // indication 2 with roaming 0 is what the registration tests expect to end as SERVICE_HOME.
  DWORD indicationRc = 0, indication = 2;
  DWORD roamingRc = 0, roaming = 0;
  DWORD hdrRc = 0;
  WORD hdr = 0;
  DWORD hdrRoamRc = 0;
  WORD hdrRoam = 0;
  // Returned after the selection has been recorded in plmn, so a refused selection can still be
  // inspected.
  DWORD plmnRc = 0;
  std::vector<VEK_STRUCT_PlmnSelection> plmn;
  DWORD statusRc = 0;
  VEK_STRUCT_GsmSystemStatus status = {};
  int statusReads = 0;
  std::vector<DWORD> netPrefs;
  DWORD searchRc = 0;
  int searches = 0;
  // Preferred-operator answers, one per query (missing: an empty answer).
  std::vector<DWORD> prefRcs;
  // Indexed by the number of queries already logged in prefFormats, so a test that clears
  // prefFormats starts again at answer 0.
  std::vector<std::vector<VEK_STRUCT_OperatorEntry>> prefAnswers;
  // Serves both as the record of the formats asked for and as the position in prefRcs and
  // prefAnswers.
  std::vector<DWORD> prefFormats;
  DWORD addRc = 0, removeRc = 0;
  std::vector<std::pair<DWORD, VEK_STRUCT_OperatorNames>> adds;
  std::vector<DWORD> removes;
  DWORD sysPrefRc = 0;
  WORD sysPref = 0;
  DWORD tempRc = 0;
  std::vector<std::pair<DWORD, WORD>> temps;  // band, roaming
  DWORD bannerRc = 0;
  std::u16string banner = u"Banner";
  DWORD maxMosmsRc = 0;
  WORD maxMosms = 160;
};
// Each fake holds this lock for its whole body, so a call sees one consistent set of scripted
// values. The mutex is not recursive: a test that takes it must release it before running a radio
// method that reaches a fake.
std::mutex g_lock;
// Global because the fakes are plain functions without a context argument. SetUp replaces it with
// a fresh Script, so nothing scripted or recorded carries over between tests.
Script g_script;

// Writes the scripted value even when it returns a failure, so the caller has to go by the return
// code. The registration row with return code 5 and indication 2 depends on this: it must end as
// SERVICE_UNKNOWN, not as home.
DWORD FakeIndication(DWORD* p, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  *p = g_script.indication;
  return g_script.indicationRc;
}
DWORD FakeRoaming(DWORD* p, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  *p = g_script.roaming;
  return g_script.roamingRc;
}
// As with the 1x fakes, the value is filled in on failure too. Return code 5 with value 2 must
// give SERVICE_UNKNOWN and not SERVICE_HOME.
DWORD FakeHdr(WORD* p, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  *p = g_script.hdr;
  return g_script.hdrRc;
}
DWORD FakeHdrRoam(WORD* p, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  *p = g_script.hdrRoam;
  return g_script.hdrRoamRc;
}
DWORD FakeSetPlmn(VEK_STRUCT_PlmnSelection selection, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  g_script.plmn.push_back(selection);
  return g_script.plmnRc;
}
DWORD FakeGsmStatus(VEK_STRUCT_GsmSystemStatus* p, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  ++g_script.statusReads;
  *p = g_script.status;
  return g_script.statusRc;
}
// Has no scripted failure. The tests look only at which values were sent, and an empty netPrefs
// means that no preference was sent at all.
DWORD FakeNetPref(DWORD value) {
  std::lock_guard<std::mutex> g(g_lock);
  g_script.netPrefs.push_back(value);
  return 0;
}
// Only counts the request. No scan result is delivered, which lets the operator list test see the
// answer while it is still open.
DWORD FakeSearch(DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  ++g_script.searches;
  return g_script.searchRc;
}
// Answers the n-th query since prefFormats was last cleared, whatever format it asks for. A
// failing query returns before the list and its count are written, so only the return code and the
// error value are meaningful then.
DWORD FakePrefList(VEK_STRUCT_OperatorEntry** ppList, DWORD* pCount, DWORD format, DWORD* pError, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  const size_t n = g_script.prefFormats.size();
  g_script.prefFormats.push_back(format);
  const DWORD rc = n < g_script.prefRcs.size() ? g_script.prefRcs[n] : 0;
  *pError = rc ? 30 : 100;
  if (rc) return rc;
  // A query beyond the end of the scripted answers gets an empty list and success.
  const std::vector<VEK_STRUCT_OperatorEntry> answer =
      n < g_script.prefAnswers.size() ? g_script.prefAnswers[n] : std::vector<VEK_STRUCT_OperatorEntry>();
  *pCount = (DWORD)answer.size();
  *ppList = static_cast<VEK_STRUCT_OperatorEntry*>(std::malloc(answer.size() * sizeof(VEK_STRUCT_OperatorEntry) + 1));
  // The extra byte in the allocation keeps the size above zero for an empty answer. The copy is
  // skipped then, because data() of an empty vector may be null. The fake keeps no pointer to the
  // list and does not free it.
  if (!answer.empty()) std::memcpy(*ppList, answer.data(), answer.size() * sizeof(VEK_STRUCT_OperatorEntry));
  return 0;
}
DWORD FakeAdd(DWORD index, VEK_STRUCT_OperatorNames names, DWORD* pError, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  g_script.adds.push_back({index, names});
  *pError = g_script.addRc ? 3 : 100;
  return g_script.addRc;
}
DWORD FakeRemove(DWORD index, DWORD* pError, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  g_script.removes.push_back(index);
  *pError = g_script.removeRc ? 3 : 100;
  return g_script.removeRc;
}
DWORD FakeSysPref(WORD, WORD* p, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  *p = g_script.sysPref;
  return g_script.sysPrefRc;
}
// Only band and roaming differ between calls and are recorded. The other arguments must have the
// same values each time, so they are checked here.
DWORD FakeTempMode(WORD modePref, WORD modeTerm, DWORD duration, DWORD band, WORD roam) {
  std::lock_guard<std::mutex> g(g_lock);
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function that
  // returns void.
  EXPECT_EQ(modePref, 16);
  EXPECT_EQ(modeTerm, 0);
  EXPECT_EQ(duration, 0u);
  g_script.temps.push_back({band, roam});
  return g_script.tempRc;
}
DWORD FakeBanner(WCHAR* psz, DWORD cch, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  // A failure leaves the caller's buffer untouched, so a name seen after a failed read cannot have
  // come from this fake.
  if (g_script.bannerRc) return g_script.bannerRc;
  // Keeps one character for the terminator, so cch must be at least 1. With room for 100
  // characters, at most 99 are copied.
  std::u16string text = g_script.banner.substr(0, cch - 1);
  // The count is in bytes: two per character, with the terminator included.
  std::memcpy(psz, text.c_str(), (text.size() + 1) * 2);
  return 0;
}
DWORD FakeMaxMosms(WORD* p, DWORD) {
  std::lock_guard<std::mutex> g(g_lock);
  *p = g_script.maxMosms;
  return g_script.maxMosmsRc;
}

// Drops the function's type so that it fits a table entry. The compiler no longer checks the
// signature, so a fake has to match exactly the parameters and return type with which its entry is
// called.
template <typename T>
FARPROC Proc(T* pfn) {
  return reinterpret_cast<FARPROC>(pfn);
}

// Builds one entry of a scripted preferred-operator list. A NULL name leaves both the text and its
// parameter bit out, which is how a test describes an answer that carries only one name format.
VEK_STRUCT_OperatorEntry Entry(DWORD index, const char* longName, const char* numeric) {
  VEK_STRUCT_OperatorEntry e = {};
  // The sizes are written as numbers: 96 for the entry and 80 for the names inside it. The tests
  // expect the same two sizes in the records of the answer.
  e.dwSize = 96;
  e.dwParams = VEK_OPENTRY_INDEX | VEK_OPENTRY_NAMES;
  e.dwIndex = index;
  e.stNames.dwSize = 80;
  if (longName) {
    e.stNames.dwParams |= RIL_PARAM_ON_LONGNAME;
    // The record was zeroed and the copy stops one byte short of the field, so the text stays
    // terminated even when it is cut.
    std::strncpy(e.stNames.szLongName, longName, sizeof(e.stNames.szLongName) - 1);
  }
  if (numeric) {
    e.stNames.dwParams |= RIL_PARAM_ON_NUMNAME;
    std::strncpy(e.stNames.szNumName, numeric, sizeof(e.stNames.szNumName) - 1);
  }
  return e;
}

// The numeric text is stored whether or not params has its bit. A test can therefore pass "31026"
// with the bit clear and check that the text is ignored.
OperatorRequest Request(DWORD value, DWORD params = 0, const char* numeric = "") {
  OperatorRequest r = {};
  r.dwValue = value;
  r.ronNames.cbSize = sizeof(RILOPERATORNAMES);
  r.ronNames.dwParams = params;
  std::strncpy(r.ronNames.szNumName, numeric, sizeof(r.ronNames.szNumName) - 1);
  return r;
}

// What one direct call of a radio method left behind: its return value, the response's result code
// and a copy of the response data.
struct Answer {
  HRESULT hr = S_OK;
  DWORD result = 0;
  std::vector<BYTE> blob;
  // Reads a four-byte answer as an error code and gives 0 for any other size. A successful
  // four-byte answer would be read the same way, so this is only meaningful where a failure is
  // expected.
  DWORD Error() const { return blob.size() == 4 ? ReadLE32(blob.data()) : 0; }
};

// Starts a device with one client and puts the fakes into the radio's function table. The tests
// call CRadio methods directly through Run, RunBytes or RunNone, look at the recorded bridge calls
// through S(), and read the resulting broadcasts from the client with Heard.
class NetworkTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    orlo::Reset();
    {
      std::lock_guard<std::mutex> g(g_lock);
      g_script = Script();
    }
    // The device has to be started before the table can be changed, because the radio is reached
    // through it. The start itself therefore does not run on the fakes installed below.
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    // 1 is CDMA and 2 is GSM in these tests. CDMA is the starting point, and GSM tests switch over
    // themselves.
    Radio()->SetWirelessTech(1);
    // Has to be a reference: changing a copy would leave the radio calling the functions it had
    // before. Some tests take the same reference again to clear entries and see how a missing
    // function is answered.
    CModemApiTable& api = const_cast<CModemApiTable&>(Radio()->GetModemApi());
    api.mpFnVekGetServiceIndication = Proc(&FakeIndication);
    api.mpFnVekGetRoamingStatus = Proc(&FakeRoaming);
    api.mpFnVekGetHdrSrvState = Proc(&FakeHdr);
    api.mpFnVekGetHdrRoamStatus = Proc(&FakeHdrRoam);
    api.mpFnVekSetPLMNMode = Proc(&FakeSetPlmn);
    api.mpFnVekGetGsmSystemStatus = Proc(&FakeGsmStatus);
    api.mpFnVekSetNetworkPreferenceOrlo = Proc(&FakeNetPref);
    api.mpFnVekStartPLMNSearch = Proc(&FakeSearch);
    api.mpFnVekGetPreferredOperatorListOrlo = Proc(&FakePrefList);
    api.mpFnVekAddPreferredOperatorOrlo = Proc(&FakeAdd);
    api.mpFnVekRemovePreferredOperatorOrlo = Proc(&FakeRemove);
    api.mpFnVekPstGetSystemPref = Proc(&FakeSysPref);
    api.mpFnVekSetTempModePref = Proc(&FakeTempMode);
    api.mpFnVekPstGetDisplayBannerName = Proc(&FakeBanner);
    api.mpFnVekPriGetMaxMosmsLen = Proc(&FakeMaxMosms);
    // The service status's own modem reads are not part of these tests.
    api.mpFnVekGetCurrentBaseStation = nullptr;
    api.mpFnVekGetServingNetworkOrlo = nullptr;
    api.mpFnVekGetECIO = nullptr;
    // Throws away what the client heard during the start, so that a test's first notification is
    // its own.
    Drain();
  }
  // The device is stopped first, and only then is the simulated modem library reset, so the reset
  // does not happen under a running radio.
  void TearDown() override {
    CoreTest::TearDown();
    orlo::Reset();
  }
  CRadio* Radio() { return Device()->GetRadio(); }
  // Hands out the script without taking g_lock. A test that wants the lock takes it itself.
  Script& S() { return g_script; }
  void Drain() {
    while (Fetch(m_client.open, 8192).ok) {
    }
  }
  // The notifications the client heard since the last call: {code, first word}.
  std::vector<std::pair<DWORD, DWORD>> Heard() {
    // Empties the client's queue while reading it, so a second call returns only what came in
    // between.
    std::vector<std::pair<DWORD, DWORD>> out;
    for (;;) {
      const Fetched f = Fetch(m_client.open, 8192);
      if (!f.ok) break;
      const DWORD code = Word(f.bytes, 8);
      // The code is at byte 8 and the first data word at byte 16, so at least 20 bytes are needed
      // to read that word. The smaller of the reported and the held size decides. A shorter
      // notification reports 0, which looks the same as a data word of 0.
      const DWORD first = std::min<size_t>(f.count, f.bytes.size()) >= 20 ? Word(f.bytes, 16) : 0;
      out.push_back({code, first});
    }
    return out;
  }
  // The request methods under test share this signature, so one helper can run them all.
  typedef HRESULT (CRadio::*Executor)(CResponse*, const BYTE*, DWORD);
  // Passes the raw bytes of data as the request, so T has to be a plain record or number whose
  // size is the size the method expects.
  template <typename T>
  Answer Run(Executor fn, const T& data) {
    return RunBytes(fn, reinterpret_cast<const BYTE*>(&data), sizeof(T));
  }
  Answer RunBytes(Executor fn, const BYTE* data, DWORD size) {
    CResponse rsp;
    Answer a;
    // Runs the method on the test's own thread, without going through the driver's entry points.
    // Bridge calls it makes before returning are in g_script by the next line of the test.
    a.hr = (Radio()->*fn)(&rsp, data, size);
    a.result = rsp.GetResultCode();
    void* pb = NULL;
    DWORD cb = 0;
    rsp.GetBlob(pb, cb);
    // Copied so that the answer does not depend on rsp, which ends with this function.
    a.blob.assign(static_cast<BYTE*>(pb), static_cast<BYTE*>(pb) + cb);
    return a;
  }
  // For methods that take no input. It also shows how a method that needs a record handles a
  // missing one.
  Answer RunNone(Executor fn) { return RunBytes(fn, NULL, 0); }
  // Gives the radio a system status as if the modem had reported it. It does not change
  // g_script.status, which only FakeGsmStatus hands out.
  void SetGsmNetwork(DWORD mcc, DWORD mnc, DWORD threeDigit, const char16_t* name) {
    VEK_STRUCT_GsmSystemStatus status = {};
    status.dwSize = sizeof(status);
    status.dwServiceStatus = 0;  // in service
    status.dwMCC = mcc;
    status.dwMNC = mnc;
    status.dwThreeDigitMnc = threeDigit;
    // Takes at most 31 characters of two bytes each, and the zeroed record supplies the
    // terminator. The name "Test" copies 8 bytes.
    const size_t cch = std::min<size_t>(std::char_traits<char16_t>::length(name), 31);
    std::memcpy(status.wszNetworkName, name, cch * 2);
    // Holds the network lock while the status is handled and releases it at the end of the
    // function.
    CScopedLockTest lock(Radio()->GetNetworkLock());
    Radio()->HandleGsmSystemStatus(reinterpret_cast<const BYTE*>(&status), sizeof(status));
  }
  // Leaves the critical section in its destructor, so the lock is released on every way out of the
  // scope. It can be used above its declaration because member function bodies are compiled with
  // the whole class known.
  struct CScopedLockTest {
    explicit CScopedLockTest(CRITICAL_SECTION* p) : cs(p) { EnterCriticalSection(cs); }
    ~CScopedLockTest() { LeaveCriticalSection(cs); }
    CRITICAL_SECTION* cs;
  };

  Client m_client;
};

// ---- registration ----

TEST_F(NetworkTest, CdmaRegistrationReadsBothSidesAfterSearching) {
  // One row scripts the 1x side (indication, roaming) and the EV-DO side (hdr, hdrRoam) and names
  // the state each must end in. The two are judged separately, so a failed query on one side
  // leaves the other side's result alone.
  struct Case {
    const char* name;
    DWORD indicationRc, indication, roaming;
    DWORD hdrRc;
    WORD hdr, hdrRoam;
    DWORD expect1x, expectHdr;
  };
  // Roaming counts only with indication 2: the row with indication 1 and roaming 1 ends without
  // service. On the EV-DO side, values 0 and 1 mean no service, while 2 and 3 let the roaming
  // value decide: 0 is home, 2 is roaming and 3 comes out as SERVICE_SEARCHING.
  const Case cases[] = {
      {"1x home, EV-DO none", 0, 2, 0, 0, 1, 0, SERVICE_HOME, SERVICE_NONE},
      {"1x roaming 1", 0, 2, 1, 0, 0, 0, SERVICE_ROAMING, SERVICE_NONE},
      {"1x roaming 3", 0, 2, 3, 0, 0, 0, SERVICE_ROAMING, SERVICE_NONE},
      {"roaming query answers 4: denied", 0, 2, 4, 0, 0, 0, SERVICE_DENIED, SERVICE_NONE},
      {"indication 1: no service", 0, 1, 1, 0, 0, 0, SERVICE_NONE, SERVICE_NONE},
      {"indication fails: unknown", 5, 2, 0, 0, 0, 0, SERVICE_UNKNOWN, SERVICE_NONE},
      {"EV-DO home", 0, 1, 0, 0, 2, 0, SERVICE_NONE, SERVICE_HOME},
      {"EV-DO roaming 2", 0, 1, 0, 0, 3, 2, SERVICE_NONE, SERVICE_ROAMING},
      {"EV-DO roaming 3 is taken as it is", 0, 1, 0, 0, 2, 3, SERVICE_NONE, SERVICE_SEARCHING},
      {"EV-DO query fails", 0, 1, 0, 5, 2, 0, SERVICE_NONE, SERVICE_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> g(g_lock);
      S().indicationRc = c.indicationRc;
      S().indication = c.indication;
      S().roaming = c.roaming;
      S().hdrRc = c.hdrRc;
      S().hdr = c.hdr;
      S().hdrRoam = c.hdrRoam;
    }
    // Removes the previous row's broadcasts, otherwise heard[0] would not belong to this
    // registration.
    Drain();
    const OperatorRequest request = Request(NETWORK_REGMODE_AUTOMATIC);
    const Answer a = Run(&CRadio::RegisterOnNetwork, request);
    EXPECT_EQ(a.result, (DWORD)RIL_RESULT_OK);
    const auto heard = Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].first, (DWORD)RIL_NOTIFY_REGSTATUSCHANGED);
    EXPECT_EQ(heard[0].second, SERVICE_SEARCHING) << "searching comes first";
    // 99 is not an expected state, so an output that was left unwritten fails the comparison.
    DWORD st1x = 99, stHdr = 99, evdo = 99;
    Radio()->GetServiceStates(&st1x, &stHdr, &evdo);
    EXPECT_EQ(st1x, c.expect1x);
    EXPECT_EQ(stHdr, c.expectHdr);
    // After a failed query the scripted value means nothing, so the raw value is compared only
    // when the query succeeded.
    if (c.hdrRc == 0) {
      EXPECT_EQ(evdo, c.hdr) << "the raw EV-DO value";
    }
  }
}

TEST_F(NetworkTest, CdmaHomeRegistrationEndsHome) {
  S().indication = 2;
  S().roaming = 0;
  Run(&CRadio::RegisterOnNetwork, Request(NETWORK_REGMODE_AUTOMATIC));
  EXPECT_EQ(Radio()->GetRegStatus(), SERVICE_HOME);
  const auto heard = Heard();
  ASSERT_FALSE(heard.empty());
  // Searching is broadcast first, so the final state has to be looked for at the end of the list.
  EXPECT_EQ(heard.back(), std::make_pair((DWORD)RIL_NOTIFY_REGSTATUSCHANGED, SERVICE_HOME));
}

TEST_F(NetworkTest, NetworkPreferenceFollowsTechnologyAndMode) {
  // Preference 0 is automatic, 1 is 2G, 2 is 3G, and -1 stands for none stored. The value sent
  // depends on the technology too: preference 1 becomes 9 on CDMA but 6 on GSM. An empty list
  // means that nothing may be sent, as with the GSM modes 2 and 3.
  struct Case {
    const char* name;
    DWORD tech, mode, preference;
    std::vector<DWORD> sent;
  };
  const std::vector<Case> cases = {
      {"none stored", 2, 1, (DWORD)-1, {}}, {"CDMA automatic", 1, 1, 0, {0}},   {"CDMA 2G", 1, 1, 1, {9}},
      {"CDMA 3G", 1, 1, 2, {17}},           {"GSM automatic", 2, 1, 0, {0}},    {"GSM 2G", 2, 1, 1, {6}},
      {"GSM 3G", 2, 1, 2, {10}},            {"GSM manual then automatic", 2, 3, 1, {}},
      {"GSM manual", 2, 2, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Radio()->SetWirelessTech(c.tech);
    Radio()->UpdateUserNetworkPreference(c.preference);
    // Cleared after the technology and preference are set, so only what the registration itself
    // sends is compared.
    S().netPrefs.clear();
    Run(&CRadio::RegisterOnNetwork, Request(c.mode, RIL_PARAM_ON_NUMNAME, "31026"));
    EXPECT_EQ(S().netPrefs, c.sent);
  }
}

TEST_F(NetworkTest, GsmRegistrationSelectsThePlmnOfTheRequest) {
  Radio()->SetWirelessTech(2);
  // A numeric name is split after its third digit: "31026" gives 310 and 26, "310410" gives 310
  // and 410. Bit 0x10 in the parameters selects mode 2 with technology 1; without it the selection
  // has mode 1 and technology 7. Request modes 1 and 3 ignore the name and send zeros.
  struct Case {
    const char* name;
    DWORD mode, params;
    const char* numeric;
    DWORD plmnMode, tech, mcc, mnc;
  };
  const Case cases[] = {
      {"manual, GSM technology", 2, RIL_PARAM_ON_NUMNAME | 0x10, "31026", 2, 1, 310, 26},
      {"manual, no GSM bit: UMTS", 2, RIL_PARAM_ON_NUMNAME, "31026", 1, 7, 310, 26},
      {"manual, three-digit MNC", 2, RIL_PARAM_ON_NUMNAME, "310410", 1, 7, 310, 410},
      {"manual without a numeric name", 2, 0x10, "31026", 2, 1, 0, 0},
      {"automatic", 1, RIL_PARAM_ON_NUMNAME, "31026", 0, 0, 0, 0},
      {"manual then automatic", 3, RIL_PARAM_ON_NUMNAME | 0x10, "31026", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S().plmn.clear();
    const Answer a = Run(&CRadio::RegisterOnNetwork, Request(c.mode, c.params, c.numeric));
    EXPECT_EQ(a.result, (DWORD)RIL_RESULT_OK);
    ASSERT_EQ(S().plmn.size(), 1u);
    const VEK_STRUCT_PlmnSelection& sel = S().plmn[0];
    EXPECT_EQ(sel.dwSize, 120u);
    EXPECT_EQ(sel.dwMode, c.plmnMode);
    EXPECT_EQ(sel.dwAccessTech, c.tech);
    EXPECT_EQ(sel.dwMCC, c.mcc);
    EXPECT_EQ(sel.dwMNC, c.mnc);
  }
}

TEST_F(NetworkTest, GsmRegistrationFailures) {
  Radio()->SetWirelessTech(2);
  // An unknown mode: refused, nothing sent.
  Answer a = Run(&CRadio::RegisterOnNetwork, Request(4));
  // The mode is checked before the modem is involved, so no selection may have been recorded.
  EXPECT_EQ(a.result, (DWORD)RIL_RESULT_ERROR);
  EXPECT_EQ(a.Error(), (DWORD)E_INVALIDARG);
  EXPECT_TRUE(S().plmn.empty());
  // A refused selection: the registration follows the modem's status.
  S().plmnRc = 5;
  // A valid network in service, so that the status read which follows the refused selection has
  // something to report.
  S().status.dwSize = 144;
  S().status.dwServiceStatus = 0;
  S().status.dwMCC = 310;
  S().status.dwMNC = 26;
  a = Run(&CRadio::RegisterOnNetwork, Request(2, RIL_PARAM_ON_NUMNAME, "31026"));
  EXPECT_EQ(a.Error(), (DWORD)E_FAIL);
  // The refusal is still answered with E_FAIL, but the modem's status was read exactly once to
  // bring the registration state up to date.
  EXPECT_EQ(S().statusReads, 1);
  // Without the selection function the current status is broadcast again.
  CModemApiTable& api = const_cast<CModemApiTable&>(Radio()->GetModemApi());
  api.mpFnVekSetPLMNMode = nullptr;
  Drain();
  // Read before the request, because the broadcast has to repeat this state and not a new one.
  const DWORD status = Radio()->GetRegStatus();
  a = Run(&CRadio::RegisterOnNetwork, Request(1));
  EXPECT_EQ(a.Error(), (DWORD)E_NOTIMPL);
  const auto heard = Heard();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0], std::make_pair((DWORD)RIL_NOTIFY_REGSTATUSCHANGED, status));
  // No request record at all.
  a = RunNone(&CRadio::RegisterOnNetwork);
  // The selection function is still missing here, yet the answer is E_INVALIDARG and not
  // E_NOTIMPL: the request record is checked first.
  EXPECT_EQ(a.Error(), (DWORD)E_INVALIDARG);
}

TEST_F(NetworkTest, UnregisterDetaches) {
  Radio()->SetWirelessTech(1);
  // Goes through the driver's entry point with the client's handle, unlike the calls below, which
  // run the radio's method directly.
  EXPECT_EQ(RILDrv_UnregisterFromNetwork(m_client.open), E_NOTIMPL) << "only a GSM module detaches";
  Radio()->SetWirelessTech(2);
  Answer a = RunNone(&CRadio::UnregisterFromNetwork);
  EXPECT_EQ(a.result, (DWORD)RIL_RESULT_OK);
  ASSERT_EQ(S().plmn.size(), 1u);
  EXPECT_EQ(S().plmn[0].dwSize, 120u);
  // A detach uses the same bridge function as a selection, with all bits of the mode set and no
  // network given.
  EXPECT_EQ(S().plmn[0].dwMode, 0xFFFFFFFFu);
  EXPECT_EQ(S().plmn[0].dwMCC, 0u);
  S().plmnRc = 5;
  EXPECT_EQ(RunNone(&CRadio::UnregisterFromNetwork).Error(), (DWORD)E_FAIL);
  const_cast<CModemApiTable&>(Radio()->GetModemApi()).mpFnVekSetPLMNMode = nullptr;
  EXPECT_EQ(RunNone(&CRadio::UnregisterFromNetwork).Error(), (DWORD)E_NOTIMPL);
}

TEST_F(NetworkTest, StatusAndSystemType) {
  Radio()->SetWirelessTech(2);
  // A network in service without roaming, which the radio has to report as home.
  SetGsmNetwork(310, 26, 0, u"Test");
  Drain();
  Answer a = RunNone(&CRadio::GetRegistrationStatus);
  ASSERT_EQ(a.blob.size(), 4u);
  EXPECT_EQ(ReadLE32(a.blob.data()), SERVICE_HOME);
  a = RunNone(&CRadio::GetCurrentSystemType);
  ASSERT_EQ(a.blob.size(), 4u);
  const DWORD type = ReadLE32(a.blob.data());
  const auto heard = Heard();
  // Asking for the system type is not a silent read: it broadcasts 0 and then the type. Both
  // requests ran before this point, so a count of two also shows that reading the registration
  // status broadcasts nothing.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], std::make_pair((DWORD)RIL_NOTIFY_SYSTEMCHANGED, 0u));
  EXPECT_EQ(heard[1], std::make_pair((DWORD)RIL_NOTIFY_SYSTEMCHANGED, type));
}

TEST_F(NetworkTest, EvdoNetworkTypeBroadcastsOnlyChanges) {
  // A changed type is announced by two broadcasts, first 0 and then the system type. Repeating the
  // same value must stay silent.
  Radio()->UpdateEVDONetworkType(3);
  auto heard = Heard();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], std::make_pair((DWORD)RIL_NOTIFY_SYSTEMCHANGED, 0u));
  EXPECT_EQ(heard[1].first, (DWORD)RIL_NOTIFY_SYSTEMCHANGED);
  Radio()->UpdateEVDONetworkType(3);
  EXPECT_TRUE(Heard().empty());
}

// ---- operators ----

TEST_F(NetworkTest, OperatorListCdmaAnswersTheCarrierGsmParks) {
  // CDMA has no scan. The answer is a single 96-byte record whose third word is the carrier id,
  // here 5, and the modem is not asked.
  Radio()->SetCarrierID(5);
  Answer a = RunNone(&CRadio::GetOperatorList);
  ASSERT_EQ(a.blob.size(), 96u);
  EXPECT_EQ(ReadLE32(a.blob.data()), 96u);
  EXPECT_EQ(ReadLE32(a.blob.data() + 4), 1u);
  EXPECT_EQ(ReadLE32(a.blob.data() + 8), 5u);
  EXPECT_EQ(S().searches, 0);
  Radio()->SetWirelessTech(2);
  a = RunNone(&CRadio::GetOperatorList);
  EXPECT_EQ(a.result, 0u) << "left unset: the scan's notification answers it";
  EXPECT_EQ(S().searches, 1);
  S().searchRc = 5;
  EXPECT_EQ(RunNone(&CRadio::GetOperatorList).Error(), (DWORD)E_FAIL);
}

TEST_F(NetworkTest, FormatMap) {
  // Indexed by the requested format. Formats 0 and 3 both become bridge format 2 (numeric), while
  // 1 becomes 0 (long).
  const DWORD expected[] = {2, 0, 1, 2};
  for (DWORD f = 0; f < 4; ++f) {
    DWORD bridge = 99;
    ASSERT_TRUE(MapOperatorFormat(f, &bridge));
    EXPECT_EQ(bridge, expected[f]) << f;
  }
  DWORD bridge = 99;
  EXPECT_FALSE(MapOperatorFormat(4, &bridge));
  Radio()->SetWirelessTech(2);
  const DWORD format = 4;
  EXPECT_EQ(Run(&CRadio::GetPreferredOperatorList, format).Error(), (DWORD)E_INVALIDARG);
  // An unknown format is refused before the first query goes to the modem.
  EXPECT_TRUE(S().prefFormats.empty());
}

TEST_F(NetworkTest, PreferredOperatorsCarryBothFormats) {
  Radio()->SetWirelessTech(2);
  // The two lists answer the first and the second query. Each carries only one kind of name, so a
  // record holding both shows that the answers were merged.
  S().prefAnswers = {{Entry(1, "Orlo Net", NULL), Entry(2, "Partner", NULL)},
                     {Entry(1, NULL, "31015"), Entry(2, NULL, "31026")}};
  const DWORD format = 1;  // long
  const Answer a = Run(&CRadio::GetPreferredOperatorList, format);
  EXPECT_EQ(S().prefFormats, (std::vector<DWORD>{0, 2})) << "long, then numeric";
  ASSERT_EQ(a.blob.size(), 2 * 96u);
  RILOPERATORINFO info[2];
  std::memcpy(info, a.blob.data(), sizeof(info));
  EXPECT_EQ(info[1].cbSize, 96u);
  EXPECT_EQ(info[1].dwIndex, 2u);
  EXPECT_EQ(info[1].ronNames.cbSize, 80u);
  EXPECT_EQ(std::string(info[1].ronNames.szLongName), "Partner");
  EXPECT_EQ(std::string(info[1].ronNames.szNumName), "31026");
  // Both bits must be set: one comes from the first query's entry, the other from the second's.
  EXPECT_EQ(info[1].ronNames.dwParams, (DWORD)(RIL_PARAM_ON_LONGNAME | RIL_PARAM_ON_NUMNAME));

  // Numeric first, then long.
  S().prefFormats.clear();
  S().prefAnswers = {{Entry(1, NULL, "31015")}, {Entry(1, "Orlo Net", NULL)}};
  const DWORD numeric = 3;
  // Only the order of the queries matters here: the requested format is asked for first, then the
  // other one.
  Run(&CRadio::GetPreferredOperatorList, numeric);
  EXPECT_EQ(S().prefFormats, (std::vector<DWORD>{2, 0}));
}

TEST_F(NetworkTest, PreferredOperatorsCutAndFailures) {
  Radio()->SetWirelessTech(2);
  std::vector<VEK_STRUCT_OperatorEntry> sixty;
  // Ten more than the limit. The answer must stop at 50 records of 96 bytes, which is 4800 bytes.
  for (DWORD i = 0; i < 60; ++i) sixty.push_back(Entry(i, "Op", "00101"));
  S().prefAnswers = {sixty, sixty};
  const DWORD format = 3;
  Answer a = Run(&CRadio::GetPreferredOperatorList, format);
  EXPECT_EQ(a.blob.size(), 50 * 96u) << "at most 50";
  // None: an empty answer.
  S().prefFormats.clear();
  S().prefAnswers = {};
  a = Run(&CRadio::GetPreferredOperatorList, format);
  EXPECT_EQ(a.result, (DWORD)RIL_RESULT_OK);
  EXPECT_TRUE(a.blob.empty());
  // A failed first query fails; a failed second one keeps the first answer.
  S().prefFormats.clear();
  S().prefRcs = {5};
  EXPECT_EQ(Run(&CRadio::GetPreferredOperatorList, format).Error(), (DWORD)E_FAIL);
  S().prefFormats.clear();
  // The first query succeeds and the second fails. The entry with index 7 must still be returned,
  // without the name the second query would have added.
  S().prefRcs = {0, 5};
  S().prefAnswers = {{Entry(7, NULL, "00101")}};
  a = Run(&CRadio::GetPreferredOperatorList, format);
  ASSERT_EQ(a.blob.size(), 96u);
  EXPECT_EQ(ReadLE32(a.blob.data() + 8), 7u);
}

TEST_F(NetworkTest, AddAndRemovePreferredOperators) {
  Radio()->SetWirelessTech(2);
  OperatorRequest request = Request(3, RIL_PARAM_ON_LONGNAME | RIL_PARAM_ON_NUMNAME, "31026");
  std::strcpy(request.ronNames.szLongName, "Partner");
  std::strcpy(request.ronNames.szShortName, "not sent");  // its bit is clear
  EXPECT_EQ(Run(&CRadio::AddPreferredOperator, request).result, (DWORD)RIL_RESULT_OK);
  ASSERT_EQ(S().adds.size(), 1u);
  EXPECT_EQ(S().adds[0].first, 3u);
  const VEK_STRUCT_OperatorNames& names = S().adds[0].second;
  EXPECT_EQ(names.dwSize, 80u);
  // The parameter bits decide what is passed on: two bits are set, so two names are copied and the
  // short name has to arrive empty.
  EXPECT_EQ(names.dwParams, (DWORD)(RIL_PARAM_ON_LONGNAME | RIL_PARAM_ON_NUMNAME));
  EXPECT_EQ(std::string(names.szLongName), "Partner");
  EXPECT_EQ(std::string(names.szNumName), "31026");
  EXPECT_EQ(std::string(names.szShortName), "");
  S().addRc = 5;
  EXPECT_EQ(Run(&CRadio::AddPreferredOperator, request).Error(), (DWORD)E_FAIL);

  const DWORD index = 4;
  EXPECT_EQ(Run(&CRadio::RemovePreferredOperator, index).result, (DWORD)RIL_RESULT_OK);
  EXPECT_EQ(S().removes, std::vector<DWORD>{4});
  S().removeRc = 5;
  EXPECT_EQ(Run(&CRadio::RemovePreferredOperator, index).Error(), (DWORD)E_FAIL);
  CModemApiTable& api = const_cast<CModemApiTable&>(Radio()->GetModemApi());
  // With the bridge functions missing, these three requests answer E_FAIL, whereas registration
  // and detach answer E_NOTIMPL.
  api.mpFnVekRemovePreferredOperatorOrlo = nullptr;
  api.mpFnVekAddPreferredOperatorOrlo = nullptr;
  api.mpFnVekGetPreferredOperatorListOrlo = nullptr;
  EXPECT_EQ(Run(&CRadio::RemovePreferredOperator, index).Error(), (DWORD)E_FAIL);
  EXPECT_EQ(Run(&CRadio::AddPreferredOperator, request).Error(), (DWORD)E_FAIL);
  EXPECT_EQ(Run(&CRadio::GetPreferredOperatorList, DWORD{1}).Error(), (DWORD)E_FAIL);
}

TEST_F(NetworkTest, CurrentOperatorNames) {
  // The numeric name is the MCC padded to three digits, followed by the MNC padded to two or, with
  // the flag set, three. So 310 and 4 give "31004" or "310004", and 1 and 1 give "00101".
  struct Case {
    const char* name;
    DWORD mcc, mnc, threeDigit;
    const char16_t* network;
    const char* numeric;
    const char* longName;
  };
  const Case cases[] = {
      {"two-digit MNC keeps its zero", 310, 4, 0, u"Net", "31004", "Net"},
      {"three-digit MNC", 310, 4, 1, u"Net", "310004", "Net"},
      {"MCC below 100", 1, 1, 0, u"Test", "00101", "Test"},
  };
  Radio()->SetWirelessTech(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGsmNetwork(c.mcc, c.mnc, c.threeDigit, c.network);
    const Answer a = RunNone(&CRadio::GetCurrentOperator);
    ASSERT_EQ(a.blob.size(), 80u);
    RILOPERATORNAMES names;
    std::memcpy(&names, a.blob.data(), sizeof(names));
    EXPECT_EQ(names.cbSize, 80u);
    EXPECT_EQ(names.dwParams, (DWORD)(RIL_PARAM_ON_LONGNAME | RIL_PARAM_ON_NUMNAME));
    EXPECT_EQ(std::string(names.szNumName), c.numeric);
    EXPECT_EQ(std::string(names.szLongName), c.longName);
  }
  // CDMA: the long name only, cut to 31 characters.
  Radio()->SetWirelessTech(1);
  // 40 characters, of which the 26 letters and the digits 01234 fit into 31.
  S().banner = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  // Reads the scripted banner into the radio, where the CDMA answer takes its long name from.
  Radio()->UpdateBannerName(0);
  const Answer a = RunNone(&CRadio::GetCurrentOperator);
  RILOPERATORNAMES names;
  std::memcpy(&names, a.blob.data(), sizeof(names));
  EXPECT_EQ(names.dwParams, (DWORD)RIL_PARAM_ON_LONGNAME);
  EXPECT_EQ(std::string(names.szLongName), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  EXPECT_EQ(std::string(names.szNumName), "");
}

// ---- roaming and privacy ----

TEST_F(NetworkTest, RoamingModeBySystemPreference) {
  // Several preferences share a mode: 0 and 4 give 2, 1 and 5 give 3. Preferences without a mode,
  // such as 6, are answered with an error code of their own.
  struct Case {
    WORD preference;
    DWORD mode;  // 0: no mode
  };
  const Case cases[] = {{0, 2}, {1, 3}, {2, 1}, {3, 16}, {4, 2}, {5, 3}, {10, 17}, {6, 0}, {7, 0}, {11, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preference);
    S().sysPref = c.preference;
    const Answer a = RunNone(&CRadio::GetRoamingMode);
    if (c.mode) {
      ASSERT_EQ(a.blob.size(), 4u);
      EXPECT_EQ(ReadLE32(a.blob.data()), c.mode);
    } else {
      EXPECT_EQ(a.Error(), 0x8100084Eu);
    }
  }
  // A failed read answers a failure, not a mode.
  S().sysPrefRc = 5;
  // The script still holds preference 11 from the last row, which has no mode. E_FAIL instead of
  // the no-mode code shows that the failed read is noticed before the value is looked at.
  const Answer a = RunNone(&CRadio::GetRoamingMode);
  EXPECT_EQ(a.result, (DWORD)RIL_RESULT_ERROR);
  EXPECT_EQ(a.Error(), (DWORD)E_FAIL);
}

TEST_F(NetworkTest, RoamingModeSetByCarrier) {
  // Band and roaming depend on mode and carrier. Carrier 2 has bands of its own: mode 2 gives band
  // 1 there, but 0x10000 on carrier 0. Mode 17 is refused on carrier 2 and accepted on carrier 1.
  // Modes 0 and 4 are refused.
  struct Case {
    DWORD mode;
    int carrier;
    DWORD band;  // 0: refused
    WORD roam;
  };
  const Case cases[] = {
      {1, 2, 0xFFFF, 1},      {2, 2, 1, 255},        {3, 2, 2, 255},       {16, 2, 0xFFFF, 255}, {17, 2, 0, 0},
      {1, 1, 0x10000, 1},     {2, 0, 0x10000, 255},  {3, 3, 0x10000, 255}, {16, 1, 0xFFFF, 255}, {17, 1, 0xFFFF, 2},
      {4, 1, 0, 0},           {0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " carrier " + std::to_string(c.carrier));
    Device()->SetCarrierIndex(c.carrier);
    S().temps.clear();
    const Answer a = Run(&CRadio::SetRoamingMode, c.mode);
    // No accepted row uses band 0, so it can mark the refused ones.
    if (c.band) {
      EXPECT_EQ(a.result, (DWORD)RIL_RESULT_OK);
      ASSERT_EQ(S().temps.size(), 1u);
      EXPECT_EQ(S().temps[0], std::make_pair(c.band, c.roam));
    } else {
      EXPECT_EQ(a.Error(), 0x8100084Fu);
      EXPECT_TRUE(S().temps.empty()) << "refused without calling the modem";
    }
  }
  Device()->SetCarrierIndex(1);
  S().tempRc = 5;
  // A failure in the modem has a different error code from a mode that was refused beforehand.
  EXPECT_EQ(Run(&CRadio::SetRoamingMode, DWORD{1}).Error(), 0x81000A2Cu);
}

TEST_F(NetworkTest, PrivacyModeIsNotSupported) {
  EXPECT_EQ(RunNone(&CRadio::GetPreferredPrivacyMode).Error(), 0x81000A2Du);
  EXPECT_EQ(Run(&CRadio::SetPreferredPrivacyMode, DWORD{1}).Error(), 0x81000A2Du);
}

// ---- banner and carrier ----

TEST_F(NetworkTest, BannerNameByCarrier) {
  WCHAR name[100];
  // While the modem's read succeeds its name is used, although carrier 1 has a built-in name,
  // "Pelorus", as the table below shows.
  S().banner = u"From modem";
  Radio()->UpdateBannerName(1);
  Radio()->GetOperatorName(name);
  EXPECT_EQ(std::u16string(name), u"From modem");
  S().bannerRc = 5;
  // With the read failing, the name comes from the carrier index. Index 7 follows "Varnell" and
  // must come out empty, which shows that the old name is cleared when there is no new one.
  const struct {
    int index;
    const char16_t* name;
  } cases[] = {{0, u""}, {1, u"Pelorus"}, {2, u"Brindle"}, {3, u"Varnell"}, {7, u""}};
  for (const auto& c : cases) {
    Radio()->UpdateBannerName(c.index);
    Radio()->GetOperatorName(name);
    EXPECT_EQ(std::u16string(name), c.name) << c.index;
    // The index is remembered even when it has no name.
    EXPECT_EQ(Radio()->GetBannerCarrierIndex(), c.index);
  }
  // GSM: nothing is cleared or read.
  Radio()->UpdateBannerName(2);
  // If -2 were treated like an index without a name, the name would come back empty, as it did for
  // 7.
  Radio()->UpdateBannerName(-2);
  Radio()->GetOperatorName(name);
  EXPECT_EQ(std::u16string(name), u"Brindle");
}

TEST_F(NetworkTest, CarrierFollowsTheModemWithDynamicCarriers) {
  LoadRegistry(
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"CarrierSuffix\"=\"PLR\"\n\"DynamicCarrierSupported\"=dword:1\n");
  S().banner = u"Banner 2";
  // With dynamic carriers allowed, the modem's carrier id 5 selects carrier index 2. The device's
  // index, the stored carrier settings and the banner all have to move along.
  UpdateCarrierFromModem(Device(), 5);
  EXPECT_EQ(Device()->GetCarrierIndex(), 2);
  EXPECT_EQ(GetCarrierIndex(), 2u) << "the carrier settings were rewritten";
  const auto heard = Heard();
  bool changed = false;
  // The change may be surrounded by other notifications, so the whole list is searched. Heard
  // keeps only the first data word, so the 1 is compared and the 2 is not.
  for (const auto& h : heard) changed |= h == std::make_pair((DWORD)RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, 1u);
  EXPECT_TRUE(changed) << "0x80000018 {1, 2}";
  EXPECT_EQ(Radio()->GetBannerCarrierIndex(), 2);
  DWORD maxChars = 0;
  HKEY h = NULL;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\SMS\\TextShared", 0, 0, &h), ERROR_SUCCESS);
  DWORD cb = sizeof(maxChars);
  EXPECT_EQ(RegQueryValueExW(h, u"IS637MaxAsciiCharacters", NULL, NULL, reinterpret_cast<BYTE*>(&maxChars), &cb),
            ERROR_SUCCESS);
  RegCloseKey(h);
  // The value of FakeMaxMosms, which the update has to store in the SMS settings of the registry.
  EXPECT_EQ(maxChars, 160u);

  // Without dynamic carriers the id is ignored; only the banner follows.
  LoadRegistry("[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"CarrierSuffix\"=\"PLR\"\n");
  // Put back to 1, so that a wrongly applied id 5 would show as index 2.
  Device()->SetCarrierIndex(1);
  Drain();
  UpdateCarrierFromModem(Device(), 5);
  EXPECT_EQ(Device()->GetCarrierIndex(), 1);
  // Other notifications are allowed; only the carrier change must be absent.
  for (const auto& x : Heard()) EXPECT_NE(x.first, (DWORD)RIL_NOTIFY_DEVSPC_CARRIER_CHANGED);
  EXPECT_EQ(Radio()->GetBannerCarrierIndex(), 1);
}

// ---- the operator-name table ----

TEST_F(NetworkTest, OperatorTableIsSortedAndSearched) {
  size_t count = 0;
  const OPERATORNAMEROW* rows = GetOperatorNameTable(&count);
  ASSERT_GE(count, 2u);
  // Strictly rising keys also rule out two rows for the same network.
  for (size_t i = 1; i < count; ++i) EXPECT_LT(rows[i - 1].dwKey, rows[i].dwKey) << i;
  // The key is the numeric name read as a decimal number, so 31015 stands for MCC 310 and MNC 15.
  // The next key, 31016, has no row and must not find a neighbour.
  const OPERATORNAMEROW* home = FindOperatorName(31015);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(std::string(home->pszLongName), "Orlo Net");
  EXPECT_EQ(std::string(home->pszCountryCode), "US");
  EXPECT_EQ(FindOperatorName(31016), nullptr);

  // The all-operators answer: one 80-byte record per row.
  const Answer a = RunNone(&CRadio::GetAllOperatorsList);
  ASSERT_EQ(a.blob.size(), count * 80);
  RILOPERATORNAMES first;
  std::memcpy(&first, a.blob.data(), sizeof(first));
  EXPECT_EQ(first.cbSize, 80u);
  EXPECT_EQ(first.dwParams, 13u);
  // The lowest key is 101, so the leading zeros have to be restored when the number becomes text.
  EXPECT_EQ(std::string(first.szNumName), "00101");
  EXPECT_EQ(std::string(first.szLongName), "Test PLMN 1-1");
  EXPECT_EQ(std::string(first.szCountryCode), "XX");
}

TEST_F(NetworkTest, ProductOperatorRows) {
  // Four lines are refused: the four-digit number, the missing country, the lower-case country and
  // the one with too many bars. Comments and blank lines are not counted as refused, a carriage
  // return at the end is accepted, and a repeated number replaces the earlier row.
  const std::string text =
      "# carriers of the product\n"
      "\n"
      "31026|Partner Mobile|US\r\n"
      "23415|A name that is longer than thirty-one characters|GB\n"
      "0010|Short code|XX\n"
      "31041|No country|\n"
      "31041|Bad country|us\n"
      "99999|Too|many|bars\n"
      "00102|Replaced later|XX\n"
      "00102|Replacement|XX\n";
  COperatorNameTable table;
  size_t refused = 0;
  table.Build(text, &refused);
  EXPECT_EQ(refused, 4u);
  size_t count = 0;
  const OPERATORNAMEROW* rows = table.Rows(&count);
  // The input is out of order, 31026 before 23415, so the table has to sort its rows together with
  // the built-in ones.
  for (size_t i = 1; i < count; ++i) EXPECT_LT(rows[i - 1].dwKey, rows[i].dwKey);
  ASSERT_NE(table.Find(31026), nullptr);
  EXPECT_EQ(std::string(table.Find(31026)->pszLongName), "Partner Mobile");
  // Cut to 31 characters and kept, not refused for its length.
  EXPECT_EQ(std::string(table.Find(23415)->pszLongName), "A name that is longer than thir");
  EXPECT_EQ(std::string(table.Find(102)->pszLongName), "Replacement");
  EXPECT_EQ(std::string(table.Find(101)->pszLongName), "Test PLMN 1-1") << "built-in rows stay";
  // Both product lines for 31041 were refused, so the built-in row has to be unchanged.
  EXPECT_EQ(std::string(table.Find(31041)->pszLongName), "Test PLMN 310-41");
}

}  // namespace
}  // namespace rctest
