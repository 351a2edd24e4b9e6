// The call family on a started device over the simulated module: the dial's
// checks, the call table driven by the modem's call events and the RIL
// notifications a client hears, the end-reason table and USSD records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/process.h>
#include <host/window.h>

#include "audio/audio.h"
#include "byteorder.h"
#include "call/call.h"
#include "radio.h"
#include "radiocaps.h"
#include "rctest_util.h"
#include "response.h"
#include "service.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;

// Voice, originating and terminating voice, data, originating and terminating data.
const char kRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"FeaturesSupported\"=dword:8383\n";

// A modem record: id, size word, payload.
VekNotifyVariant ModemRecord(DWORD id, std::initializer_list<DWORD> words) {
  // The size word counts itself plus the payload, so three words give 4 + 12 = 16. The whole
  // variant is zeroed first, which leaves every field not written here at 0 and ends later string
  // copies. The payload has to fit in VekNotifyVariant.
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  BYTE* pb = reinterpret_cast<BYTE*>(&record);
  WriteLE32(pb, id);
  WriteLE32(pb + 4, 4 + 4 * (DWORD)words.size());
  size_t off = 8;
  for (DWORD w : words) {
    WriteLE32(pb + off, w);
    off += 4;
  }
  return record;
}
// Type 0 is used for a ringing call, 256 for a waiting one and 6 for a call that is not voice. The
// copy stops one short of the field's size, so the zeroed last byte ends the number even if it is
// too long.
VekNotifyVariant Incoming(DWORD type, DWORD id, const char* number) {
  VekNotifyVariant record = ModemRecord(VEK_NOTIFY_CallIncoming, {type, id});
  std::strncpy(record._CallIncoming.szNumber, number, sizeof(record._CallIncoming.szNumber) - 1);
  return record;
}
// The id and number are written through the struct after ModemRecord, so the size word stays 4 and
// does not cover them. The copy is in bytes, two per UTF-16 unit, and includes the terminator.
VekNotifyVariant CallerId(DWORD notify, BYTE id, const std::u16string& number) {
  VekNotifyVariant record = ModemRecord(notify, {});
  record._CallerID.bCallId = id;
  std::memcpy(record._CallerID.wszNumber, number.c_str(), (number.size() + 1) * 2);
  return record;
}
// The text's length travels as the third payload word and the text has no terminator of its own.
// The size word covers just the three words, 16, not the text after them.
VekNotifyVariant Ussd(DWORD type, DWORD coding, const std::vector<BYTE>& text) {
  VekNotifyVariant record = ModemRecord(VEK_NOTIFY_USSD, {type, coding, (DWORD)text.size()});
  std::memcpy(record._USSD.abText, text.data(), text.size());
  return record;
}

class CallTest : public CoreTest {
 protected:
  // The client is opened once the device is running, and whatever the start and the connect queued
  // for it is drained at the end. A test's first Heard therefore returns only what its own steps
  // caused.
  void SetUp() override {
    CoreTest::SetUp();
    orlo::Reset();
    LoadRegistry(kRegistry);
    ASSERT_NE(Start(), 0u);
    // The driver's pauses (a call leaving the table, DTR drops) pass quickly;
    // the start and the stop keep the real clock for their own waits.
    host::clock::SetScaled(1000);
    m_client = OpenClient();
    Radio()->SetWirelessTech(RADIOTECH_CDMA);
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    Drain();
  }
  void TearDown() override {
    // Done before the base class stops the device, since the stop needs real time for its waits.
    // Left scaled, the clock would run through those waits a thousand times too fast.
    host::clock::SetReal();
    CoreTest::TearDown();
    orlo::Reset();
  }
  // The device again, for a product with these features.
  void Restart(DWORD features) {
    // The features are read from the registry as the device starts, so a change needs a full stop
    // and start. The real clock covers both. The service state, emergency numbers and calls that a
    // test had set must be set again afterwards.
    host::clock::SetReal();
    Stop();
    orlo::Reset();
    char text[128];
    // Printed in hexadecimal because a dword in registry text is hexadecimal: features of 0x8387
    // must appear as "dword:8387".
    std::snprintf(text, sizeof(text), "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"FeaturesSupported\"=dword:%x\n",
                  (unsigned)features);
    LoadRegistry(text);
    ASSERT_NE(Start(), 0u);
    host::clock::SetScaled(1000);
    // The earlier client belonged to the stopped device, so a new one is opened and takes its
    // place before the queue is drained.
    m_client = OpenClient();
    Radio()->SetWirelessTech(RADIOTECH_CDMA);
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    Drain();
  }
  CRadio* Radio() { return Device()->GetRadio(); }
  // An empty table, then an active call (modem id 3) in slot 0 and a held one
  // (modem id 4) in slot 1.
  void ActiveAndHeldCalls() {
    // Removing a call from a free slot is harmless, so the whole table can be swept without asking
    // which slots are used. Several tests reuse this loop between their cases.
    for (DWORD i = 0; i < CALL_SLOTS; ++i) Radio()->RemCall(i);
    // A failed assertion here returns from this helper alone. Tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they stop as well. The two calls exist in the driver's
    // table, not in the simulated module.
    ASSERT_TRUE(Radio()->AddCall(0, 3, RIL_CALLSTAT_ACTIVE, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_VOICE,
                                 CALL_ADDRESS_SHOWN, u"5551234", 0, 0));
    ASSERT_TRUE(Radio()->AddCall(1, 4, RIL_CALLSTAT_ONHOLD, RIL_CALLDIR_INCOMING, RIL_CALLTYPE_VOICE,
                                 CALL_ADDRESS_SHOWN, u"5550100", 0, 0));
    orlo::ClearCalls();
  }

  void SetService(DWORD state) { Radio()->UpdateCombinedServiceStatus(state, (DWORD)-1); }
  // Emergency numbers; a category above 0 is given with the has-category
  // flag (the entry's first four bytes) and the category (its fifth).
  struct Emergency {
    const char16_t* number;
    BYTE category = 0;
  };
  void SetEmergency(std::initializer_list<Emergency> numbers) {
    std::vector<EMERGENCY_NUM_INFO> entries;
    for (const Emergency& n : numbers) {
      EMERGENCY_NUM_INFO e = {};
      // Copies the characters without a terminator; the zero-initialised entry supplies it. The
      // attributes are written as bytes: a first byte of 1 makes the first four read as 1 in
      // little-endian order.
      std::memcpy(e.wszNumber, n.number, std::char_traits<char16_t>::length(n.number) * 2);
      if (n.category) {
        e.rgbAttributes[0] = 1;
        e.rgbAttributes[4] = n.category;
      }
      entries.push_back(e);
    }
    Radio()->ReplaceEmergencyNumbers(entries.data(), (DWORD)entries.size());
  }
  // Drops every record queued for the client so far.
  void Drain() {
    // Relies on Fetch coming back not ok as soon as the queue is empty, instead of waiting for a
    // new record.
    while (Fetch(m_client.open, 8192).ok) {
    }
  }
  // The codes the client heard, in order, without the service-state records
  // that a refresh of the registration may add.
  std::vector<DWORD> Heard(std::vector<Record>* pRecords = NULL, bool fKeepSystem = false) {
    // Reads until the queue is empty, so a second call returns just what came after the first.
    // Skipped records are left out of pRecords too, which keeps codes[i] and (*pRecords)[i] about
    // the same notification. Registration records are skipped even with fKeepSystem.
    std::vector<DWORD> codes;
    for (;;) {
      const Fetched f = Fetch(m_client.open, 8192);
      if (!f.ok) break;
      Record r;
      r.code = Word(f.bytes, 8);
      if (r.code == RIL_NOTIFY_REGSTATUSCHANGED) continue;
      if (r.code == RIL_NOTIFY_SYSTEMCHANGED && !fKeepSystem) continue;
      // A queued record has a 16-byte header with the code at offset 8, and its blob follows. The
      // smaller of the two sizes is used so that the copy stays inside the bytes fetched. A record
      // of just 16 bytes gives an empty blob.
      const size_t size = std::min<size_t>(f.count, f.bytes.size());
      if (size > 16) r.blob.assign(f.bytes.begin() + 16, f.bytes.begin() + size);
      codes.push_back(r.code);
      if (pRecords) pRecords->push_back(r);
    }
    return codes;
  }
  // Hands the record straight to the driver's call handling on the test's thread. Tests read the
  // client's queue directly afterwards, with no wait.
  void Notify(const VekNotifyVariant& record) { Radio()->UpdateAndBroadcastOnVEKCallNotification(&record); }

  // Runs the dial executor on a request as the dial handler builds it.
  DWORD Dial(const char* number, DWORD type, DWORD options, HRESULT* phr = NULL, std::vector<BYTE>* pBlob = NULL) {
    DialRequest request = {};
    request.dwCallType = type;
    request.dwOptions = options;
    // Filters the number as the handler would before the executor sees it: "+1-2#3" becomes
    // "12#3", and "+-" becomes empty, which the dial then refuses.
    FilterDialString(number, std::strlen(number), request.szText, sizeof(request.szText));
    // A data dial finds its slot already dialling when the executor runs, so the executor has to
    // take the entry out again when it refuses. The DialChecks and data-dial checks on
    // RIL_DATA_CALLID depend on this.
    if (type == RIL_CALLTYPE_DATA) {
      Radio()->AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_DIALING, RIL_CALLDIR_OUTGOING,
                       RIL_CALLTYPE_DATA, CALL_ADDRESS_SHOWN, u"1", 0, CALL_SYSTYPE_DATADIAL);
    }
    CResponse rsp;
    const HRESULT hr = Radio()->Dial(&rsp, reinterpret_cast<const BYTE*>(&request), sizeof(request));
    if (phr) *phr = hr;
    void* pb = NULL;
    DWORD cb = 0;
    rsp.GetBlob(pb, cb);
    if (pBlob) pBlob->assign(static_cast<BYTE*>(pb), static_cast<BYTE*>(pb) + cb);
    // 0 means that the executor has not settled the response: the dial is parked until a later
    // event from the modem answers it. Tests compare with 0 for a dial that went out.
    return rsp.GetResultCode();
  }
  // Looks at the blob's size alone, unlike a check of the result code, so callers compare the
  // result first.
  DWORD ErrorOf(const std::vector<BYTE>& blob) { return blob.size() == 4 ? Word(blob, 0) : 0; }

  Client m_client;
};

// ---- the dial's checks ----

TEST_F(CallTest, DialChecks) {
  // Fields left out of a case take the defaults given here. The designated names in the table must
  // follow this declaration order, so a new field has to go where the cases can still name it in
  // sequence.
  struct Case {
    const char* name;
    const char* number;
    DWORD type = RIL_CALLTYPE_VOICE;
    DWORD service = SERVICE_HOME;
    bool pinLocked = false;
    bool dataDialling = false;  // a failed data dial left slot 7 dialling (port closed)
    DWORD result;               // RIL result
    DWORD error = 0;            // the error of an error result
    bool dialled;               // the modem got DialCall
    BYTE modemCallType = 0;
    BYTE category = 0;          // the emergency category the modem got
  };
  // A leading # or * is ignored when a number is matched with the emergency list, so "*112" is
  // found as 112 and inherits its category 4. The whole number must match after that: "9112"
  // contains 112 but is an ordinary number and fails without service.
  const Case cases[] = {
      {.name = "empty number", .number = "+-", .result = RIL_RESULT_ERROR, .error = (DWORD)E_FAIL, .dialled = false},
      {.name = "voice, home", .number = "5551234", .result = 0, .dialled = true},
      {.name = "no service", .number = "5551234", .service = SERVICE_NONE, .result = RIL_RESULT_NOCARRIER,
       .dialled = false},
      {.name = "no service, *2", .number = "*2", .service = SERVICE_NONE, .result = 0, .dialled = true},
      {.name = "no service, emergency", .number = "911", .service = SERVICE_NONE, .result = 0, .dialled = true,
       .modemCallType = 9},
      {.name = "#911 matches 911", .number = "#911", .service = SERVICE_NONE, .result = 0, .dialled = true,
       .modemCallType = 9},
      {.name = "emergency with a category", .number = "112", .result = 0, .dialled = true, .modemCallType = 9,
       .category = 4},
      {.name = "*112 matches 112 with its category", .number = "*112", .result = 0, .dialled = true,
       .modemCallType = 9, .category = 4},
      {.name = "9112 is no emergency number", .number = "9112", .service = SERVICE_NONE,
       .result = RIL_RESULT_NOCARRIER, .dialled = false},
      {.name = "PIN required, ordinary number", .number = "5551234", .pinLocked = true, .result = RIL_RESULT_ERROR,
       .error = (DWORD)E_FAIL, .dialled = false},
      {.name = "PIN required, emergency", .number = "911", .pinLocked = true, .result = 0, .dialled = true,
       .modemCallType = 9},
      {.name = "failed data dial left behind, emergency", .number = "911", .dataDialling = true, .result = 0,
       .dialled = true, .modemCallType = 9},
      {.name = "failed data dial left behind, voice", .number = "5551234", .dataDialling = true, .result = 0,
       .dialled = true},
      {.name = "fax", .number = "5551234", .type = RIL_CALLTYPE_FAX, .result = RIL_RESULT_ERROR,
       .error = (DWORD)E_FAIL, .dialled = false},
  };
  SetEmergency({{u"911"}, {u"112", 4}});
  // Registered as a program outside the simulation so that starting it succeeds and is recorded.
  // The count at the end of the test reads that record.
  host::process::RegisterOutsideProgram(u"simguard.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::Reset();
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    // Cleared after the connect, so the DialCall count below belongs to this case alone.
    orlo::ClearCalls();
    SetService(c.service);
    if (c.pinLocked) {
      // An R-UIM whose 1x application asks for its PIN.
      orlo::ForceNext("GetRTREConfig", 0, {orlo::Out(0, BYTE{1})});
      QMI_UIM_GET_CARD_STATUS_RESP status = {};
      status.index1xPrimary = 0;
      status.pin1State = 1;
      orlo::ForceNext("UIMGetCardStatus", 0, {orlo::Out(1, status)});
    }
    if (c.dataDialling) {
      // Puts in the table what a failed data dial would leave. If the new dial counted it as a
      // call still dialling, it would be refused, as
      // VoiceDialWhileAnotherDialsFailsAndEntersTheDialledCall shows for a voice call.
      Radio()->AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_DIALING, RIL_CALLDIR_OUTGOING,
                       RIL_CALLTYPE_DATA, CALL_ADDRESS_SHOWN, u"1", 0, CALL_SYSTYPE_DATADIAL);
    }
    std::vector<BYTE> blob;
    EXPECT_EQ(Dial(c.number, c.type, 0, NULL, &blob), c.result);
    if (c.result == RIL_RESULT_ERROR) {
      EXPECT_EQ(ErrorOf(blob), c.error);
    }
    const std::vector<orlo::Call> dials = orlo::CallsTo("DialCall");
    ASSERT_EQ(dials.size(), c.dialled ? 1u : 0u);
    if (c.dialled) {
      const std::optional<tDialReqParam> param = dials[0].Input<tDialReqParam>(0);
      ASSERT_TRUE(param.has_value());
      // The modem gets the number as dialled: "#911" and "*112" keep their first character
      // although matching ignored it. The emergency treatment travels separately, as call type 9
      // and the category.
      EXPECT_EQ(std::string(param->callNumber), std::string(c.number));
      const std::vector<orlo::CallState> calls = orlo::ActiveCalls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].type, c.modemCallType) << "the modem's call type";
      EXPECT_EQ(calls[0].emergencyCategory, c.category);
    }
    EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID), 0u) << "no data slot stays dialling";
    // Back to an empty table.
    for (DWORD i = 0; i < CALL_SLOTS; ++i) Radio()->RemCall(i);
  }
  size_t started = 0;
  for (const host::process::StartRecord& r : host::process::Started()) started += r.exeName == u"simguard.exe";
  // Two cases have the PIN lock. The emergency number passes it without starting the program, so a
  // count of 2 would mean that emergency calls trigger it as well.
  EXPECT_EQ(started, 1u) << "only the ordinary number under a PIN lock starts the lock program";
}

// Products that place special or emergency numbers only: an emergency number
// goes out on either; any other number on neither (no special number is known).
TEST_F(CallTest, EmergencyNumbersPassTheProductsNumberLimits) {
  struct Case {
    const char* name;
    DWORD features;
    const char* number;
    bool dialled;
  };
  // Both values extend the 0x8383 used elsewhere by one bit: 0x8387 adds 0x4 for special numbers
  // only, and 0x838B adds 0x8 for emergency numbers only.
  const Case cases[] = {
      {"special numbers only, emergency", 0x8387, "911", true},
      {"special numbers only, ordinary", 0x8387, "5551234", false},
      {"emergency numbers only, emergency", 0x838B, "911", true},
      {"emergency numbers only, ordinary", 0x838B, "5551234", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(c.features);
    // Set after Restart, since the restarted device no longer has the list or the service state of
    // the previous case.
    SetEmergency({{u"911"}});
    SetService(SERVICE_HOME);
    orlo::ClearCalls();
    std::vector<BYTE> blob;
    EXPECT_EQ(Dial(c.number, RIL_CALLTYPE_VOICE, 0, NULL, &blob), c.dialled ? 0u : RIL_RESULT_ERROR);
    if (!c.dialled) {
      EXPECT_EQ(ErrorOf(blob), (DWORD)E_FAIL);
    }
    EXPECT_EQ(orlo::CallsTo("DialCall").size(), c.dialled ? 1u : 0u);
  }
}

// The first dial stays parked with slot 0 dialling, and that state is what the following dials run
// into. The table holds the filtered number, "12#3", not the text as typed.
TEST_F(CallTest, VoiceDialWhileAnotherDialsFailsAndEntersTheDialledCall) {
  SetService(SERVICE_HOME);
  EXPECT_EQ(Dial("+1-2#3", RIL_CALLTYPE_VOICE, 0), 0u) << "parked";
  RILCALLINFO info = {};
  ASSERT_TRUE(Radio()->GetCallInfo(0, &info));
  EXPECT_EQ(info.dwStatus, RIL_CALLSTAT_DIALING);
  EXPECT_EQ(info.dwDirection, RIL_CALLDIR_OUTGOING);
  EXPECT_EQ(std::u16string(info.raAddress.wszAddress), u"12#3");
  EXPECT_EQ(Radio()->GetLineStatus(), CALL_LINE_CONNECTING);
  std::vector<BYTE> blob;
  EXPECT_EQ(Dial("5551234", RIL_CALLTYPE_VOICE, 0, NULL, &blob), RIL_RESULT_ERROR);
  EXPECT_EQ(ErrorOf(blob), (DWORD)E_FAIL);
  // A data dial while a voice call is up: refused, and no data slot stays.
  EXPECT_EQ(Dial("#777", RIL_CALLTYPE_DATA, 0, NULL, &blob), RIL_RESULT_ERROR);
  EXPECT_EQ(ErrorOf(blob), 0x8100006Eu);
  EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID), 0u);
}

TEST_F(CallTest, ClirStatusReachesTheModemOnlyAsPresentOrRestrict) {
  SetService(SERVICE_HOME);
  struct Case {
    const char* name;
    DWORD options;
    int stored;   // -1: no value
    int sent;     // -1: nothing sent
  };
  // The request's option wins over the registry: with 2 stored, the present option still sends 1.
  // The option's numbers are the reverse of the modem's, 0x1 being sent as 2 and 0x2 as 1. Stored
  // values go out unchanged, but just when they are 1 or 2.
  const Case cases[] = {
      {"restrict option", 0x1, -1, 2}, {"present option", 0x2, 2, 1}, {"stored present", 0, 1, 1},
      {"stored restrict", 0, 2, 2},    {"stored 0", 0, 0, -1},        {"stored 7", 0, 7, -1},
      {"nothing stored", 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored >= 0) {
      ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL\\Supsvc", u"CLIRStatus",
                                   (DWORD)c.stored));
    } else {
      HKEY h = NULL;
      // The value left by the previous case has to go, or "nothing stored" would really be tested
      // with 7. If the key does not exist there is nothing to delete, so a failed open is ignored.
      if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL\\Supsvc", 0, 0, &h) == ERROR_SUCCESS) {
        RegDeleteValueW(h, u"CLIRStatus");
        RegCloseKey(h);
      }
    }
    orlo::Reset();
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    EXPECT_EQ(Dial("5551234", RIL_CALLTYPE_VOICE, c.options), 0u);
    const std::vector<orlo::CallState> calls = orlo::ActiveCalls();
    ASSERT_EQ(calls.size(), 1u);
    // A module that was asked nothing keeps clir at 0, so the expected -1 is compared as 0.
    EXPECT_EQ(calls[0].clir, c.sent < 0 ? 0 : c.sent) << "what the module was asked to do with the caller id";
    // Frees the dialling call of this case; the next dial would be refused otherwise.
    for (DWORD i = 0; i < CALL_SLOTS; ++i) Radio()->RemCall(i);
  }
}

// ---- the call table driven by the modem's events ----

TEST_F(CallTest, RingConnectHoldEnd) {
  SetService(SERVICE_HOME);
  // The steps share one call table and must run in this order: each starts from the state the
  // previous one left. The line and slot 0 are checked after every step, including those that must
  // change nothing.
  struct Step {
    const char* name;
    VekNotifyVariant record;
    std::vector<DWORD> heard;
    DWORD line;
    DWORD status;  // slot 0's status, 0 when free
  };
  // The payload of a disconnect is flags, call id and reason; {0, 5, 5} ends call 5 for reason 5.
  // A hold changes the slot's status without a notification and leaves the line in progress. Call
  // ids 9 and 0 match no entry, so those steps leave the table as it was.
  const Step steps[] = {
      {"ring", Incoming(0, 5, "5550100"),
       {RIL_NOTIFY_RING, RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST, RIL_NOTIFY_CALLERID},
       CALL_LINE_RINGING, RIL_CALLSTAT_INCOMING},
      {"the same ring again", Incoming(0, 5, "5550100"), {}, CALL_LINE_RINGING, RIL_CALLSTAT_INCOMING},
      {"connect", ModemRecord(VEK_NOTIFY_CallConnected, {0x2, 5, 3}),
       {RIL_NOTIFY_CONNECT, RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST}, CALL_LINE_INPROGRESS,
       RIL_CALLSTAT_ACTIVE},
      {"hold", ModemRecord(VEK_NOTIFY_CallOnHold, {0, 5}), {}, CALL_LINE_INPROGRESS, RIL_CALLSTAT_ONHOLD},
      {"hold of an unknown call", ModemRecord(VEK_NOTIFY_CallOnHold, {0, 9}), {}, CALL_LINE_INPROGRESS,
       RIL_CALLSTAT_ONHOLD},
      {"end of call id 0 (no call)", ModemRecord(VEK_NOTIFY_CallDisconnected, {0, 0, 5}), {}, CALL_LINE_INPROGRESS,
       RIL_CALLSTAT_ONHOLD},
      {"end", ModemRecord(VEK_NOTIFY_CallDisconnected, {0, 5, 5}),
       // The activation state follows the end of a call on a module not yet activated.
       {RIL_NOTIFY_DISCONNECT, RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST, RIL_NOTIFY_MIN_ACTIVE_STATE},
       CALL_LINE_READY, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Notify(step.record);
    std::vector<Record> records;
    EXPECT_EQ(Heard(&records), step.heard);
    EXPECT_EQ(Radio()->GetLineStatus(), step.line);
    RILCALLINFO info = {};
    // GetCallInfo returns false for a free slot, and that is turned into status 0 for the last
    // step.
    EXPECT_EQ(Radio()->GetCallInfo(0, &info) ? info.dwStatus : 0u, step.status);
    for (const Record& r : records) {
      if (r.code == RIL_NOTIFY_DISCONNECT) {
        // Reason 5 goes through ConvertCallEndReason and comes out as cause 4, the same pair that
        // EndReasonTable checks.
        EXPECT_EQ(r.blob, Words({4})) << "end reason 5 is busy";
      } else if (r.code == RIL_NOTIFY_CONNECT) {
        EXPECT_EQ(r.blob, Words({16, 1, RIL_CALLTYPE_VOICE, 0}));
      } else if (r.code == RIL_NOTIFY_RING) {
        EXPECT_EQ(r.blob, Words({32, 5, RIL_CALLTYPE_VOICE, 0, 0, 0, 0, 0}));
      }
    }
  }
}

TEST_F(CallTest, WaitingCallAndLineStatusOrder) {
  Notify(Incoming(0, 1, "5550001"));
  Notify(ModemRecord(VEK_NOTIFY_CallConnected, {0x2, 1, 3}));
  Drain();
  // Type 256 announces a second call while call 1 is up. It takes slot 1 with the status waiting,
  // and its modem id 2 is what lets the repeat below be recognised.
  Notify(Incoming(256, 2, "5550002"));
  std::vector<Record> records;
  Heard(&records);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].code, RIL_NOTIFY_CALLWAITING);
  // 1592 is a 16-byte head of four words plus the caller's record of 1576 bytes. The validity is
  // that record's last word, so it lies at 16 + 1572 = 1588.
  ASSERT_EQ(records[0].blob.size(), 1592u);
  EXPECT_EQ(Word(records[0].blob, 0), 1592u);
  EXPECT_EQ(Word(records[0].blob, 12), 2u) << "the modem call id";
  EXPECT_EQ(Word(records[0].blob, 16 + 1572), RIL_REMOTEPARTYINFO_VALID);
  RILCALLINFO info = {};
  ASSERT_TRUE(Radio()->GetCallInfo(1, &info));
  EXPECT_EQ(info.dwStatus, RIL_CALLSTAT_WAITING);
  // A waiting call does not ring the line: one call is in progress.
  EXPECT_EQ(Radio()->GetLineStatus(), CALL_LINE_INPROGRESS);
  Notify(Incoming(256, 2, "5550002"));
  EXPECT_TRUE(Heard().empty()) << "the same waiting call again is ignored";

  // Ringing beats a call in progress, dialling beats ringing.
  Notify(Incoming(0, 3, "5550003"));
  EXPECT_EQ(Radio()->GetLineStatus(), CALL_LINE_RINGING);
  // Added directly to the table, with calls already active, waiting and ringing. With four states
  // present at once, the line status shows which one takes precedence.
  Radio()->AddCall(4, 7, RIL_CALLSTAT_DIALING, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_VOICE, CALL_ADDRESS_SHOWN, u"5",
                   0, 0);
  EXPECT_EQ(Radio()->GetLineStatus(), CALL_LINE_CONNECTING);
}

TEST_F(CallTest, CallerIdRestrictedUnknownAndShown) {
  struct Case {
    const char* name;
    std::u16string number;
    DWORD validity;
    std::u16string description;
  };
  const Case cases[] = {
      {"shown", u"5550100", RIL_REMOTEPARTYINFO_VALID, u""},
      {"restricted", u"Restricted", RIL_REMOTEPARTYINFO_WITHHELD, u"Private"},
      {"unknown", u"", RIL_REMOTEPARTYINFO_UNAVAILABLE, u"Unknown"},
  };
  // Raised before use, so the cases get ids 21, 22 and 23. A new id makes the driver treat each
  // caller id as that of an unknown call; a repeated one would skip the ring.
  BYTE id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Notify(CallerId(VEK_NOTIFY_CallCallerID, ++id, c.number));
    std::vector<Record> records;
    Heard(&records);
    // An unknown call first rings and enters the table.
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0].code, RIL_NOTIFY_RING);
    EXPECT_EQ(Word(records[0].blob, 4), 1u) << "ring params";
    // Searched for by code, because the ring and the table notifications come before it. The
    // pointer refers into records, which must stay unchanged while it is used.
    const Record* pCallerId = NULL;
    for (const Record& r : records)
      if (r.code == RIL_NOTIFY_CALLERID) pCallerId = &r;
    ASSERT_NE(pCallerId, nullptr);
    ASSERT_EQ(pCallerId->blob.size(), sizeof(RILREMOTEPARTYINFO));
    RILREMOTEPARTYINFO info;
    std::memcpy(&info, pCallerId->blob.data(), sizeof(info));
    EXPECT_EQ(info.dwValidity, c.validity);
    EXPECT_EQ(std::u16string(info.wszDescription), c.description);
    // The address is compared just for a shown number. For a withheld or missing one, the validity
    // and the description carry the whole result.
    if (c.validity == RIL_REMOTEPARTYINFO_VALID) {
      EXPECT_EQ(std::u16string(info.raAddress.wszAddress), c.number);
    }
  }
}

TEST_F(CallTest, AWaitingCallCarriesTheCallersRecordAsTheCallerIdDoes) {
  struct Case {
    const char* name;
    const char* number;
    DWORD validity;
    std::u16string description;
  };
  const Case cases[] = {
      {"shown", "5550102", RIL_REMOTEPARTYINFO_VALID, u""},
      {"restricted", "RESTRICTED", RIL_REMOTEPARTYINFO_WITHHELD, u"Private"},
      {"restricted, any case", "restricted", RIL_REMOTEPARTYINFO_WITHHELD, u"Private"},
      {"no number", "", RIL_REMOTEPARTYINFO_UNAVAILABLE, u"Unknown"},
  };
  // Call 1 is connected first and its notifications drained, so the waiting calls arrive beside an
  // active call and records[0] is the call-waiting record of the case.
  Notify(Incoming(0, 1, "5550001"));
  Notify(ModemRecord(VEK_NOTIFY_CallConnected, {0x2, 1, 3}));
  Drain();
  DWORD id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids 11 to 14 make each case a new call. They stay in the table, and together with call 1
    // that makes five, within the seven voice calls it takes.
    Notify(Incoming(256, ++id, c.number));
    std::vector<Record> records;
    Heard(&records);
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records[0].code, RIL_NOTIFY_CALLWAITING);
    ASSERT_EQ(records[0].blob.size(), sizeof(RILCALLWAITINGINFO));
    RILCALLWAITINGINFO waiting;
    std::memcpy(&waiting, records[0].blob.data(), sizeof(waiting));
    EXPECT_EQ(waiting.dwParams, 2u);
    EXPECT_EQ(waiting.dwCallType, RIL_CALLTYPE_VOICE);
    EXPECT_EQ(waiting.dwAddressId, id);
    EXPECT_EQ(waiting.rrpiCallerInfo.cbSize, 1576u);
    // The driver derives the validity from the number's text: "RESTRICTED" in either case means
    // withheld, and an empty number unavailable. In the caller-id notification the same rule is
    // applied to a UTF-16 number.
    EXPECT_EQ(waiting.rrpiCallerInfo.dwValidity, c.validity);
    EXPECT_EQ(std::u16string(waiting.rrpiCallerInfo.wszDescription), c.description);
    if (c.validity == RIL_REMOTEPARTYINFO_VALID) {
      EXPECT_EQ(std::u16string(waiting.rrpiCallerInfo.raAddress.wszAddress), u"5550102");
    }
  }
}

// The modem ends the data call on its side: an end for a call id no voice call
// has, with flags that show no call left, or the packet session going down.
TEST_F(CallTest, AModemSideEndOfTheDataCallFreesTheDataSlotAndIsReported) {
  struct Case {
    const char* name;
    VekNotifyVariant record;
    bool ends;
    DWORD cause = 0;
  };
  VekNotifyVariant sessionDown = ModemRecord(VEK_NOTIFY_PktSessionCall, {0, 0});
  // Set by field name after the record is built from two zero words. The reason 12 becomes cause
  // 3, as it does for an ordinary disconnect.
  sessionDown._PktSessionCall.dwEndReason = 12;
  // The flags decide whether the data call is over. 0x4 means packet data is up, 0x4000 dormant
  // and 0x2 a voice call; with any of these the slot stays. With flags 0 no call is left, so an
  // end for id 0 is taken as the data call's.
  const Case cases[] = {
      {.name = "end, no call left, reason 12", .record = ModemRecord(VEK_NOTIFY_CallDisconnected, {0, 0, 12}),
       .ends = true, .cause = 3},
      {.name = "end while packet data is still up", .record = ModemRecord(VEK_NOTIFY_CallDisconnected, {0x4, 0, 12}),
       .ends = false},
      {.name = "end while the data call is dormant",
       .record = ModemRecord(VEK_NOTIFY_CallDisconnected, {0x4000, 0, 12}), .ends = false},
      {.name = "end of a voice call", .record = ModemRecord(VEK_NOTIFY_CallDisconnected, {0x2, 0, 12}),
       .ends = false},
      {.name = "packet session down", .record = sessionDown, .ends = true, .cause = 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must succeed on a slot still in use as well: the cases that do not end the call leave it
    // there, and the next case enters the same slot again.
    ASSERT_TRUE(Radio()->AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_ACTIVE, RIL_CALLDIR_OUTGOING,
                                 RIL_CALLTYPE_DATA, CALL_ADDRESS_SHOWN, u"#777", 0, CALL_SYSTYPE_DATADIAL));
    Drain();
    Notify(c.record);
    std::vector<Record> records;
    const std::vector<DWORD> heard = Heard(&records);
    if (!c.ends) {
      EXPECT_TRUE(heard.empty());
      // CallExists returns the call's type, not just true, and 0 for a free slot. Comparing with
      // the data type also shows that the entry was not replaced.
      EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID), RIL_CALLTYPE_DATA);
      continue;
    }
    EXPECT_EQ(heard, (std::vector<DWORD>{RIL_NOTIFY_DISCONNECT, RIL_NOTIFY_CALLSTATECHANGED,
                                         RIL_NOTIFY_DEVSPC_CALL_LIST, RIL_NOTIFY_PACKETDATASTATUS_ADV}));
    // The fixed order checked just above makes these indexes sound: 0 is the disconnect with its
    // cause, 2 the call list, which is empty, and 3 the packet-data state.
    EXPECT_EQ(records[0].blob, Words({c.cause}));
    EXPECT_TRUE(records[2].blob.empty()) << "no call left";
    EXPECT_EQ(records[3].blob, Words({0}));
    EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID), 0u);
  }
}

TEST_F(CallTest, IncomingCallWithoutNumberAndAFullTable) {
  Notify(Incoming(0, 1, ""));
  EXPECT_EQ(Heard(), (std::vector<DWORD>{RIL_NOTIFY_RING, RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST}))
      << "no caller id without a number";
  // Ids 2 to 7 join call 1 and make seven voice calls. The one slot beyond them is
  // RIL_DATA_CALLID, kept for a data call, so the eighth voice call finds no place and is dropped
  // without a ring.
  for (DWORD id = 2; id <= 7; ++id) Notify(Incoming(0, id, "5"));
  Drain();
  Notify(Incoming(0, 8, "5550008"));
  EXPECT_TRUE(Heard().empty()) << "the eighth voice call is dropped";
  EXPECT_EQ(Radio()->GetNumOfActiveVoiceCalls(), 7u);
}

TEST_F(CallTest, EndReasonTable) {
  struct Case {
    DWORD reason;
    DWORD cause;
  };
  // Reasons with a RIL cause of their own are mapped, such as 5 to 4 and 12 to 3. The others shown
  // come out as 4100 plus the reason: 0 gives 4100, 14 gives 4114 and 19 gives 4119. Several
  // reasons may share a cause: 4, 13, 144 and 4614 all give 2.
  const Case cases[] = {{0, 4100}, {1, 4101}, {2, 4102}, {3, 4103}, {4, 2},   {5, 4},   {10, 1},
                        {11, 1},   {12, 3},   {13, 2},   {14, 4114}, {19, 4119}, {144, 2}, {4614, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(ConvertCallEndReason(c.reason), c.cause);
  }
  // After a provisioning commit the cause carries 0x10000; in emergency mode
  // the end is an emergency hang-up.
  Notify(Incoming(0, 1, "5"));
  Notify(ModemRecord(VEK_NOTIFY_OTASPState, {8, 1}));
  Drain();
  Notify(ModemRecord(VEK_NOTIFY_CallDisconnected, {0, 1, 5}));
  std::vector<Record> records;
  Heard(&records);
  bool heard = false;
  for (const Record& r : records) {
    if (r.code == RIL_NOTIFY_DISCONNECT) {
      // Reason 5 is cause 4, and the provisioning commit seen earlier adds 0x10000, which makes
      // 0x10004.
      EXPECT_EQ(r.blob, Words({0x10004}));
      heard = true;
    }
  }
  // Without the flag the loop would pass when no disconnect was broadcast at all.
  EXPECT_TRUE(heard);
}

TEST_F(CallTest, UssdRecords) {
  struct Case {
    const char* name;
    DWORD type;
    DWORD coding;
    std::vector<BYTE> text;
    std::vector<BYTE> record;  // empty: nothing broadcast
    bool answerFlag;
  };
  // The record is three words, size, 3 and the type, then UTF-16 text with a terminator. The 8-bit
  // "Ab1" is widened to two bytes a character: 12 + 6 + 2 = 20. The UCS2 "Hi" is already four
  // bytes: 12 + 4 + 2 = 18. Coding 0 produces no record.
  const Case cases[] = {
      {"8-bit, more to come", 2, 1, {'A', 'b', '1'},
       {20, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 'A', 0, 'b', 0, '1', 0, 0, 0}, true},
      {"UCS2, done", 1, 3, {'H', 0, 'i', 0}, {18, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 'H', 0, 'i', 0, 0, 0}, false},
      {"7-bit is not supported", 1, 0, {'x'}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Notify(Ussd(c.type, c.coding, c.text));
    std::vector<Record> records;
    Heard(&records);
    if (c.record.empty()) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, RIL_NOTIFY_SUPSERVICEDATA);
    EXPECT_EQ(records[0].blob, c.record);
  }
}

// Call connecting (1007): a voice call's dial is reported with the slot the
// modem names (a used slot there is taken out first); a circuit-data call the
// modem connects enters the data slot unless one is there.
TEST_F(CallTest, CallConnectingReportsTheDialOrTheModemsDataCall) {
  struct Case {
    const char* name;
    DWORD type;
    DWORD slot;
    bool slotUsed = false;  // a voice call sits in the named slot
    bool dataUsed = false;  // the data slot holds a call
    std::vector<DWORD> heard;
    std::vector<BYTE> first;  // the first notification's blob
    bool slotAfter = false;   // the named slot is used afterwards
    bool dataAfter = false;   // the data slot is used afterwards
  };
  // A voice dial names its slot in the last word of the first notification. The slot is free
  // afterwards even if a call was in it, because the connecting event reports the dial and does
  // not enter the call. Circuit data ignores the named slot 0 and fills the data slot instead.
  const Case cases[] = {
      {.name = "voice, slot 2 in use", .type = 0, .slot = 2, .slotUsed = true,
       .heard = {RIL_NOTIFY_DIAL, RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST},
       .first = Words({16, 3, 0, 2})},
      {.name = "voice type 3, slot 5 free", .type = 3, .slot = 5,
       .heard = {RIL_NOTIFY_DIAL, RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST},
       .first = Words({16, 3, 0, 5})},
      {.name = "circuit data the modem connects", .type = 1, .slot = 0,
       .heard = {RIL_NOTIFY_CONNECT, RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST},
       .first = Words({16, 1, RIL_CALLTYPE_DATA, 0}), .dataAfter = true},
      {.name = "circuit data with a data call there", .type = 1, .slot = 0, .dataUsed = true, .heard = {},
       .dataAfter = true},
      {.name = "type 257", .type = 257, .slot = 0, .heard = {}},
      {.name = "type 9", .type = 9, .slot = 0, .heard = {}},
      {.name = "an unknown type", .type = 42, .slot = 0, .heard = {}},
  };
  SetService(SERVICE_HOME);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frees the data slot along with the others. The circuit-data case leaves a call there, which
    // would change what later cases start from.
    for (DWORD i = 0; i < CALL_SLOTS; ++i) Radio()->RemCall(i);
    if (c.slotUsed) {
      ASSERT_TRUE(Radio()->AddCall(c.slot, 7, RIL_CALLSTAT_DIALING, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_VOICE,
                                   CALL_ADDRESS_SHOWN, u"5551234", 0, 0));
    }
    if (c.dataUsed) {
      Radio()->AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_ACTIVE, RIL_CALLDIR_OUTGOING,
                       RIL_CALLTYPE_DATA, CALL_ADDRESS_SHOWN, u"#777", 0, CALL_SYSTYPE_DATADIAL);
    }
    Drain();
    Notify(ModemRecord(VEK_NOTIFY_CallConnecting, {c.type, 0, c.slot}));
    std::vector<Record> records;
    EXPECT_EQ(Heard(&records), c.heard);
    // The check of the codes above does not stop the test, so an empty list must be caught before
    // records[0] is read.
    if (!c.first.empty() && !records.empty()) {
      EXPECT_EQ(records[0].blob, c.first);
    }
    EXPECT_EQ(Radio()->CallExists(c.slot) != 0, c.slotAfter);
    EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID) != 0, c.dataAfter);
  }
}

// Call dormant (1028): with a data call the packet-data state follows the
// flags, then a phone with voice hears the system type anew (none, then the
// combined one); without a data call nothing is said. A product without voice
// hears the packet-data state alone.
TEST_F(CallTest, CallDormantPublishesThePacketDataState) {
  // Sent before a data call has been entered. System-type records are kept in this check, since
  // Heard would otherwise hide them and the silence would prove less.
  Notify(ModemRecord(VEK_NOTIFY_CallDormant, {0x4000}));
  EXPECT_TRUE(Heard(NULL, true).empty()) << "no data call";

  struct Case {
    const char* name;
    DWORD features;
    DWORD flags;
    DWORD state;  // the packet-data state published
    bool system;  // the two system-type notifications follow
  };
  const Case cases[] = {
      {"dormant", 0x8383, 0x4000, CALL_PACKET_DORMANT, true},
      {"active again", 0x8383, 0x4, CALL_PACKET_ACTIVE, true},
      {"active, the other flag", 0x8383, 0x40, CALL_PACKET_ACTIVE, true},
      {"no packet call", 0x8383, 0, CALL_PACKET_NONE, true},
      {"data only: dormant", 0x8300, 0x4000, CALL_PACKET_DORMANT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarted just when the features change: the four cases with 0x8383 run on the device from
    // SetUp, and the data-only one gets its own start.
    if (Radio()->GetRadioCaps()->GetProductFeatures() != c.features) Restart(c.features);
    SetService(SERVICE_HOME);
    Radio()->AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_ACTIVE, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_DATA,
                     CALL_ADDRESS_SHOWN, u"#777", 0, CALL_SYSTYPE_DATADIAL);
    // Read before the event, as the value the second system-type notification must bring back. The
    // drain after it removes what setting the service and adding the call may have queued.
    const DWORD systemType = Radio()->GetCurrentSystemType();
    Drain();
    Notify(ModemRecord(VEK_NOTIFY_CallDormant, {c.flags}));
    std::vector<Record> records;
    const std::vector<DWORD> heard = Heard(&records, true);
    std::vector<DWORD> expected = {RIL_NOTIFY_PACKETDATASTATUS_ADV};
    if (c.system) expected.insert(expected.end(), {RIL_NOTIFY_SYSTEMCHANGED, RIL_NOTIFY_SYSTEMCHANGED});
    // Stops the test on a mismatch, because the blobs below are read by position: the packet-data
    // state first, then system type 0, then the combined type.
    ASSERT_EQ(heard, expected);
    EXPECT_EQ(records[0].blob, Words({c.state}));
    if (c.system) {
      EXPECT_EQ(records[1].blob, Words({0}));
      EXPECT_EQ(records[2].blob, Words({systemType}));
    }
    EXPECT_EQ(Radio()->GetPacketDataStatus(), c.state);
  }
}

// Connected line (2282): the number is shown in a box captioned "Phone:
// COLP" and goes out as the caller id; a call the table does not know is
// entered as incoming and rung first. The caller-id notification (1010) of a
// call the modem named non-voice is dropped; the connected line is not.
TEST_F(CallTest, ConnectedLineShowsTheNumberAndIsTheCallerId) {
  host::window::ResetMessageBoxes();
  // Type 6 marks call 9 as non-voice for the driver. That mark, not the call table, makes it drop
  // the caller id that follows. The call is not in the table yet, which is why the connected line
  // below still rings.
  Notify(Incoming(6, 9, ""));  // call 9 is a non-voice call
  Drain();
  Notify(CallerId(VEK_NOTIFY_CallCallerID, 9, u"5550199"));
  EXPECT_TRUE(Heard().empty()) << "the caller id of a non-voice call";

  Notify(CallerId(VEK_NOTIFY_COLP, 9, u"5550199"));
  std::vector<Record> records;
  EXPECT_EQ(Heard(&records), (std::vector<DWORD>{RIL_NOTIFY_RING, RIL_NOTIFY_CALLSTATECHANGED,
                                                 RIL_NOTIFY_DEVSPC_CALL_LIST, RIL_NOTIFY_CALLERID}));
  ASSERT_EQ(records.size(), 4u);
  // The second word is 1, as for an unknown call's caller id, whereas a ring from an incoming call
  // with a number carries 5.
  EXPECT_EQ(records[0].blob, Words({32, 1, RIL_CALLTYPE_VOICE, 0, 0, 0, 0, 0}));
  RILREMOTEPARTYINFO party = {};
  ASSERT_EQ(records[3].blob.size(), sizeof(party));
  std::memcpy(&party, records[3].blob.data(), sizeof(party));
  EXPECT_EQ(std::u16string(party.raAddress.wszAddress), u"5550199");
  RILCALLINFO info = {};
  ASSERT_TRUE(Radio()->GetCallInfo(0, &info));
  EXPECT_EQ(info.dwStatus, RIL_CALLSTAT_INCOMING);
  EXPECT_EQ(info.dwID, 9u);

  // Known now: only the caller id.
  Notify(CallerId(VEK_NOTIFY_COLP, 9, u"5550199"));
  EXPECT_EQ(Heard(), std::vector<DWORD>{RIL_NOTIFY_CALLERID});

  // Each connected line was shown, on a thread of its own, without waiting.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The boxes are opened on other threads, so their number is polled. The limit uses the steady
  // clock because the driver's own clock is scaled. If it runs out, the size check after the loop
  // fails instead of the test hanging.
  while (host::window::MessageBoxLog().size() < 2 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
  const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 2u);
  // Both boxes hold the same text, so the order in which the two threads got there does not
  // matter.
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, u"Phone: COLP");
    EXPECT_EQ(box.text, u"5550199");
    EXPECT_EQ(box.type, (UINT)(MB_TOPMOST | MB_ICONINFORMATION));
  }
}

// The GSM manage-calls commands: the supplementary-service type each sends,
// with the call id where the command names a call, and the records changed
// directly on success (no notification); an active and a held call before each.
TEST_F(CallTest, GsmManageCallsSendsEachCommandsType) {
  struct Case {
    const char* name;
    DWORD command;
    DWORD callId = 0;
    int type;          // the type byte sent; -1: nothing sent
    bool sendsId = false;
    ULONG modem = 0;   // the module's status
    DWORD result = RIL_RESULT_OK;
    DWORD status0 = RIL_CALLSTAT_ACTIVE;  // slot 0 afterwards
    DWORD status1 = RIL_CALLSTAT_ONHOLD;  // slot 1 afterwards
    DWORD multiparty = 0;                 // both slots
  };
  // Releases leave both records as they were, since those calls leave the table when the modem
  // reports their end. The other changes are made at once: holding all but call 4 swaps the two
  // states, and adding the held call makes both active with multiparty set. An unknown command
  // sends nothing and still answers OK.
  const Case cases[] = {
      {.name = "release held", .command = RIL_CALLCMD_RELEASEHELD, .type = 1},
      {.name = "release active, accept held", .command = RIL_CALLCMD_RELEASEACTIVE_ACCEPTHELD, .type = 2},
      {.name = "release call 4", .command = RIL_CALLCMD_RELEASECALL, .callId = 4, .type = 9, .sendsId = true},
      {.name = "hold active, accept held", .command = RIL_CALLCMD_HOLDACTIVE_ACCEPTHELD, .type = 3,
       .status0 = RIL_CALLSTAT_ONHOLD},
      {.name = "hold all but call 4", .command = RIL_CALLCMD_HOLDALLBUTONE, .callId = 4, .type = 4, .sendsId = true,
       .status0 = RIL_CALLSTAT_ONHOLD, .status1 = RIL_CALLSTAT_ACTIVE},
      {.name = "add held to the conference", .command = RIL_CALLCMD_ADDHELDTOCONF, .type = 5,
       .status1 = RIL_CALLSTAT_ACTIVE, .multiparty = 1},
      {.name = "explicit transfer", .command = RIL_CALLCMD_ADDHELDTOCONF_DISCONNECT, .type = 6},
      {.name = "call completion", .command = RIL_CALLCMD_INVOKECCBS, .type = -1, .result = RIL_RESULT_ERROR},
      {.name = "an unknown command", .command = 99, .type = -1},
      {.name = "the module refuses", .command = RIL_CALLCMD_HOLDACTIVE_ACCEPTHELD, .type = 3, .modem = 5,
       .result = RIL_RESULT_ERROR},
  };
  Radio()->SetWirelessTech(RADIOTECH_GSM);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ActiveAndHeldCalls());
    // The status is forced in each case, also when it is 0, so the outcome does not depend on the
    // module knowing calls 3 and 4, which exist in the driver's table only.
    orlo::ForceNext("ManageCalls", c.modem);
    Drain();
    const ManageCallsRequest request = {c.command, c.callId};
    CResponse rsp;
    Radio()->ManageCalls(&rsp, reinterpret_cast<const BYTE*>(&request), sizeof(request));
    EXPECT_EQ(rsp.GetResultCode(), c.result);
    const std::vector<orlo::Call> sent = orlo::CallsTo("ManageCalls");
    if (c.type < 0) {
      EXPECT_TRUE(sent.empty());
      // With nothing sent, the forced status was not used up. Left in place, it would answer the
      // next case's command.
      orlo::ClearForced();
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].Input<BYTE>(0), std::optional<BYTE>((BYTE)c.type));
      // A command that names no call must pass no id at all, so the second argument is expected to
      // be absent and not merely 0.
      EXPECT_EQ(sent[0].Input<BYTE>(1), c.sendsId ? std::optional<BYTE>((BYTE)c.callId) : std::nullopt);
    }
    RILCALLINFO first = {};
    RILCALLINFO second = {};
    ASSERT_TRUE(Radio()->GetCallInfo(0, &first));
    ASSERT_TRUE(Radio()->GetCallInfo(1, &second));
    EXPECT_EQ(first.dwStatus, c.status0);
    EXPECT_EQ(second.dwStatus, c.status1);
    EXPECT_EQ(first.dwMultiparty, c.multiparty);
    EXPECT_EQ(second.dwMultiparty, c.multiparty);
    EXPECT_TRUE(Heard().empty()) << "the records change, nothing is broadcast";
  }
  Radio()->SetWirelessTech(RADIOTECH_CDMA);
}

// A CDMA flash goes to the first active call. Digits make the call a
// conference (the call list follows); a plain flash reports the call list
// while the call is not one. Without an active call nothing is sent.
TEST_F(CallTest, SendFlashOnTheActiveCall) {
  SetService(SERVICE_HOME);
  // Runs the executor with a fresh response for each flash and returns its RIL result. An empty
  // string is a plain flash.
  auto flash = [&](const char* digits) {
    DialRequest request = {};
    request.dwCallType = RIL_CALLTYPE_VOICE;
    request.dwFlash = 1;
    std::strcpy(request.szText, digits);
    CResponse rsp;
    Radio()->SendFlash(&rsp, reinterpret_cast<const BYTE*>(&request), sizeof(request));
    return rsp.GetResultCode();
  };
  EXPECT_EQ(flash(""), RIL_RESULT_ERROR) << "no active call";
  EXPECT_TRUE(orlo::CallsTo("SendFlash").empty());

  ASSERT_EQ(Dial("5551234", RIL_CALLTYPE_VOICE, 0), 0u);
  const BYTE id = orlo::ActiveCalls().at(0).id;
  // The far end answers on the module's clock.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The simulated far end answers after a delay of its own, and the module's call must be in
  // conversation before it is flashed. The limit turns a call that does not connect into the
  // failed assertion below instead of an endless loop.
  while (orlo::ActiveCalls().at(0).state != VEK_ORLO_CALL_CONVERSATION && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
  ASSERT_EQ(orlo::ActiveCalls().at(0).state, VEK_ORLO_CALL_CONVERSATION);
  // The driver learns of the answer from this event. Without it the table would still show the
  // call dialling, and the flash would find no active call.
  Notify(ModemRecord(VEK_NOTIFY_CallConnected, {0x2, id, 3}));
  Drain();
  orlo::ForceNext("SendFlash", orlo::kStatusNotAllowed);
  // The refused flash carries digits, so it would make the call a conference if the record were
  // changed before the module answered. The plain flash after it still reports the call list,
  // which shows that the call is not one.
  EXPECT_EQ(flash("5550100"), RIL_RESULT_ERROR) << "the module refuses";
  EXPECT_TRUE(Heard().empty());

  EXPECT_EQ(flash(""), RIL_RESULT_OK);
  EXPECT_EQ(Heard(), (std::vector<DWORD>{RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST}));
  EXPECT_EQ(flash("5550100"), RIL_RESULT_OK);
  EXPECT_EQ(Heard(), (std::vector<DWORD>{RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST}));
  RILCALLINFO info = {};
  ASSERT_TRUE(Radio()->GetCallInfo(0, &info));
  EXPECT_EQ(info.dwMultiparty, 1u);
  EXPECT_EQ(info.dwStatus, RIL_CALLSTAT_ACTIVE);
  EXPECT_EQ(flash(""), RIL_RESULT_OK);
  EXPECT_TRUE(Heard().empty()) << "a plain flash on a conference";
  // The module keeps the three flashes it accepted, in order. The refused "5550100" is not among
  // them.
  EXPECT_EQ(orlo::ActiveCalls().at(0).flashes, (std::vector<std::string>{"", "5550100", ""}));
  for (const orlo::Call& call : orlo::CallsTo("SendFlash")) EXPECT_EQ(call.Input<BYTE>(0), id);
}

// A hang-up with two calls asks the module to end both and waits for the
// disconnect; a call the module cannot end fails it.
TEST_F(CallTest, HangUpEndsEveryVoiceCall) {
  SetService(SERVICE_HOME);
  ASSERT_EQ(Dial("5551234", RIL_CALLTYPE_VOICE, 0), 0u);
  const BYTE first = orlo::ActiveCalls().at(0).id;
  Notify(ModemRecord(VEK_NOTIFY_CallConnected, {0x2, first, 3}));
  // Makes the module itself ring, so that the second EndCall has a real call to end. The driver is
  // told separately by the notification with type 256.
  const BYTE second = orlo::IncomingCall("5550100");
  ASSERT_NE(second, 0);
  Notify(Incoming(256, second, "5550100"));
  ASSERT_EQ(Radio()->GetNumOfActiveVoiceCalls(), 2u);
  orlo::ClearCalls();

  // S_OK with result 0 means the request was accepted but not yet answered: the answer waits for
  // the modem's disconnect. Both ends go out in slot order, the first call before the waiting one.
  CResponse hang;
  EXPECT_EQ(Radio()->HangUp(&hang, NULL, 0), S_OK);
  EXPECT_EQ(hang.GetResultCode(), 0u) << "parked for the disconnect";
  const std::vector<orlo::Call> ends = orlo::CallsTo("EndCall");
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].Input<BYTE>(0), first);
  EXPECT_EQ(ends[1].Input<BYTE>(0), second);
  EXPECT_TRUE(orlo::ActiveCalls().empty());

  // Both tried although the first end fails; the hang-up fails.
  ASSERT_NO_FATAL_FAILURE(ActiveAndHeldCalls());
  // Applies to the first EndCall alone. The count of 2 below shows that a refusal does not keep
  // the driver from trying the other call.
  orlo::ForceNext("EndCall", orlo::kStatusNotAllowed);
  CResponse failed;
  Radio()->HangUp(&failed, NULL, 0);
  EXPECT_EQ(failed.GetResultCode(), RIL_RESULT_ERROR);
  EXPECT_EQ(orlo::CallsTo("EndCall").size(), 2u);
}

// ---- executors of the table ----

TEST_F(CallTest, HangUpAndDtmfAndManageCalls) {
  CResponse none;
  // The two channels differ here: the returned value is E_FAIL while the response says OK, so the
  // client sees no error for hanging up when there is nothing to end.
  EXPECT_EQ(Radio()->HangUp(&none, NULL, 0), E_FAIL) << "no call: reported to the core only";
  EXPECT_EQ(none.GetResultCode(), RIL_RESULT_OK);

  // DTMF needs an active or alerting call and DTMF digits only.
  DialRequest dtmf = {};
  dtmf.dwCallType = RIL_CALLTYPE_VOICE;
  std::strcpy(dtmf.szText, "12");
  CResponse noCall;
  Radio()->SendDTMF(&noCall, reinterpret_cast<const BYTE*>(&dtmf), sizeof(dtmf));
  EXPECT_EQ(noCall.GetResultCode(), RIL_RESULT_ERROR);

  SetService(SERVICE_HOME);
  ASSERT_EQ(Dial("5551234", RIL_CALLTYPE_VOICE, 0), 0u);
  const BYTE callId = orlo::ActiveCalls().at(0).id;
  Notify(ModemRecord(VEK_NOTIFY_CallConnected, {0x2, callId, 3}));
  // The letter makes the string unusable for DTMF although the call is active by now, so this
  // failure comes from the digits and not from the missing call tested before.
  std::strcpy(dtmf.szText, "12A");
  CResponse bad;
  Radio()->SendDTMF(&bad, reinterpret_cast<const BYTE*>(&dtmf), sizeof(dtmf));
  EXPECT_EQ(bad.GetResultCode(), RIL_RESULT_ERROR);
  // Cleared so that the counts below cover the accepted string only: three digits, each started
  // and stopped once.
  orlo::ClearCalls();
  std::strcpy(dtmf.szText, "1#*");
  CResponse good;
  Radio()->SendDTMF(&good, reinterpret_cast<const BYTE*>(&dtmf), sizeof(dtmf));
  EXPECT_EQ(good.GetResultCode(), RIL_RESULT_OK);
  EXPECT_EQ(orlo::CallsTo("StartContDTMF").size(), 3u);
  EXPECT_EQ(orlo::CallsTo("StopContDTMF").size(), 3u);

  // GSM: command 8 is refused; command 4 with no active call changes nothing.
  Radio()->SetWirelessTech(RADIOTECH_GSM);
  ManageCallsRequest ccbs = {RIL_CALLCMD_INVOKECCBS, 0};
  CResponse ccbsRsp;
  Radio()->ManageCalls(&ccbsRsp, reinterpret_cast<const BYTE*>(&ccbs), sizeof(ccbs));
  EXPECT_EQ(ccbsRsp.GetResultCode(), RIL_RESULT_ERROR);
  // Sent twice. The first moves slot 0 from active to on hold; the second finds no active call and
  // must still answer OK without changing anything.
  ManageCallsRequest hold = {RIL_CALLCMD_HOLDACTIVE_ACCEPTHELD, 0};
  CResponse holdRsp;
  Radio()->ManageCalls(&holdRsp, reinterpret_cast<const BYTE*>(&hold), sizeof(hold));
  EXPECT_EQ(holdRsp.GetResultCode(), RIL_RESULT_OK);
  RILCALLINFO info = {};
  ASSERT_TRUE(Radio()->GetCallInfo(0, &info));
  EXPECT_EQ(info.dwStatus, RIL_CALLSTAT_ONHOLD);
  CResponse again;
  Radio()->ManageCalls(&again, reinterpret_cast<const BYTE*>(&hold), sizeof(hold));
  EXPECT_EQ(again.GetResultCode(), RIL_RESULT_OK) << "no active call: nothing to hold, still OK";
  // 7 is neither of the two technologies the executor has a branch for. The response must still be
  // settled with an error, or the client would be left waiting.
  Radio()->SetWirelessTech(7);
  CResponse unknownTech;
  Radio()->ManageCalls(&unknownTech, reinterpret_cast<const BYTE*>(&hold), sizeof(hold));
  EXPECT_EQ(unknownTech.GetResultCode(), RIL_RESULT_ERROR) << "never left unset";
  Radio()->SetWirelessTech(RADIOTECH_CDMA);

  // The hang-up ends the call on the modem and waits for its disconnect.
  orlo::ClearCalls();
  CResponse hang;
  // The call is on hold at this point, so the hang-up must find held calls as well as active ones.
  // The single EndCall matches the one call in the table.
  EXPECT_EQ(Radio()->HangUp(&hang, NULL, 0), S_OK);
  EXPECT_EQ(hang.GetResultCode(), 0u);
  EXPECT_EQ(orlo::CallsTo("EndCall").size(), 1u);
}

// With "DTMFToneType" set, each digit's tone is played on the module instead
// of going to the network: the digit's value, 14 for '#', 15 for '*'. Only the
// M2M family takes a length, 150 ms when the request gives none.
TEST_F(CallTest, LocalDtmfTonesPlayOnTheModule) {
  struct Case {
    const char* name;
    DWORD family;
    DWORD duration;
    WORD played;  // the length the M2M family got
  };
  const Case cases[] = {
      {"basic family", AUDIO_FAMILY_TZ58, 0, 0},
      {"M2M family, no length", AUDIO_FAMILY_M2M, 0, 150},
      {"M2M family, 300 ms", AUDIO_FAMILY_M2M, 300, 300},
  };
  // Set after the device has started, so the setting has to be read when the digits are sent.
  ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL\\Audio", u"DTMFToneType", 1));
  // The call is needed because DTMF is refused without an active one. It is entered in the
  // driver's table once and outlasts the module resets in the loop.
  ASSERT_TRUE(Radio()->AddCall(0, 3, RIL_CALLSTAT_ACTIVE, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_VOICE,
                               CALL_ADDRESS_SHOWN, u"5551234", 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::Reset();
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    Radio()->SetAudioFamily(c.family, 1, 0);
    DialRequest dtmf = {};
    dtmf.dwCallType = RIL_CALLTYPE_VOICE;
    // For a DTMF request this field carries the tone's length in milliseconds, not dial options. 0
    // stands for no length given, and the M2M family then plays 150.
    dtmf.dwOptions = c.duration;
    std::strcpy(dtmf.szText, "1#*0");
    CResponse rsp;
    Radio()->SendDTMF(&rsp, reinterpret_cast<const BYTE*>(&dtmf), sizeof(dtmf));
    EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_OK);
    EXPECT_EQ(orlo::Audio().tones, (std::vector<BYTE>{1, 14, 15, 0}));
    EXPECT_TRUE(orlo::CallsTo("StartContDTMF").empty()) << "nothing goes to the network";
    const std::vector<orlo::Call> m2m = orlo::CallsTo("VekM2MAV_AudioPlayTone");
    // One tone for each of the four characters of "1#*0". The basic family plays its tones by
    // another call, so its list is empty and the loop below checks nothing for it.
    ASSERT_EQ(m2m.size(), c.family == AUDIO_FAMILY_M2M ? 4u : 0u);
    for (const orlo::Call& call : m2m) EXPECT_EQ(call.Input<WORD>(2), c.played);
  }
}

TEST_F(CallTest, AnswerReportsTheModemStatus) {
  const BYTE id = orlo::IncomingCall("5550109");
  ASSERT_NE(id, 0);
  Notify(Incoming(0, id, "5550109"));
  // The refusal serves one call. The incoming call is still there after it, so the second answer
  // succeeds on the same call, which shows that a failed answer does not drop it from the table.
  orlo::ForceNext("AnswerCall", orlo::kStatusNotAllowed);
  CResponse refused;
  Radio()->Answer(&refused, NULL, 0);
  EXPECT_EQ(refused.GetResultCode(), RIL_RESULT_ERROR);
  CResponse ok;
  Radio()->Answer(&ok, NULL, 0);
  EXPECT_EQ(ok.GetResultCode(), RIL_RESULT_OK);
}

}  // namespace
}  // namespace rctest
