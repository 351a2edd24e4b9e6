// GSM/UMTS identity and network selection against the simulated module: the
// PLMN selection modes with their notifications, the scan thread and the
// entry-by-entry read, the host start-up, the IMSI split, the IMEI, the own
// number and the serving network's name.
#include <atomic>
#include <optional>
#include <thread>

#include "gsm_test_support.h"
#include "host/testing.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// A mode value that no case below expects the bridge to store. A selection that leaves
// g_dwPlmnMode alone therefore reads back as 9, which tells it from one that stored 0, 1 or 2.
constexpr DWORD kUntouchedMode = 9;

// The technology of a registration follows from dwMode: ModeTable expects 5 for mode 1 and 4 for
// mode 2 although dwAccessTech is 7 throughout.
VEK_STRUCT_PlmnSelection Request(DWORD mode, DWORD mcc, DWORD mnc) {
  VEK_STRUCT_PlmnSelection selection = {};
  selection.dwSize = sizeof(selection);
  selection.dwMode = mode;
  selection.dwMCC = mcc;
  selection.dwMNC = mnc;
  selection.dwAccessTech = 7;  // not looked at
  return selection;
}

// Table tests call Reselect at the top of each case, because a case may leave the module on
// another network, detached or powered off.
class NetworkSelection : public GsmBridgeTest {
 protected:
  // A fresh GSM module, selected again.
  void Reselect() {
    orlo::Reset();
    orlo::SetTechnology(orlo::Technology::Gsm);
    VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_A};
    // ASSERT_EQ needs a function that returns void, so Reselect reports a failure through the test
    // framework and not through a result.
    ASSERT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
    Settle();
    // Calls and notifications are dropped after Settle, so what the selection itself caused is not
    // counted against the case that follows.
    orlo::ClearCalls();
    Capture::Take();
  }
};

TEST_F(NetworkSelection, ModeTable) {
  // Three variants of what a serving-network read can find. The second and third each differ from
  // the first in one field, MNC or radio access, so a refusal can be traced to that field.
  orlo::ServingNetwork sameNetwork = orlo::Serving();
  sameNetwork.radioAccess = 2;
  sameNetwork.mcc = 310;
  sameNetwork.mnc = 260;
  orlo::ServingNetwork otherNetwork = sameNetwork;
  otherNetwork.mnc = 150;
  orlo::ServingNetwork cdmaFamily = sameNetwork;
  cdmaFamily.radioAccess = 1;

  // The defaults describe a request for 310/260 that returns OK, makes no module request, sends
  // nothing and leaves the mode at 9. A case names what departs from that, in declaration order as
  // designated initializers require.
  struct Case {
    const char* name;
    DWORD mode;
    DWORD mcc = 310;
    DWORD mnc = 260;
    std::optional<ULONG> forced;                  // the module's answer to the registration, when forced
    std::optional<orlo::ServingNetwork> serving;  // what a serving-network read then finds
    bool servingReadFails = false;
    VEK_RCODE rc = VEK_RCODE_OK;
    std::vector<uint64_t> registration;  // type, MCC, MNC, technology; empty: no request
    bool detach = false;
    std::vector<DWORD> notifications;
    DWORD modeAfter = kUntouchedMode;
  };
  // Answer 1026 is success in automatic mode. In a manual mode it counts as success if the serving
  // network is the one asked for: 310/260 gives OK and stores the mode, while 310/150, radio
  // access 1 or a failed read gives VEK_RCODE_NO_EFFECT and the mode stays 9.
  const Case cases[] = {
      // The module is in automatic mode already and answers 1026.
      {.name = "automatic, the module already automatic",
       .mode = 0,
       .registration = {1, 310, 260, 4},
       .notifications = {2016},
       .modeAfter = 0},
      {.name = "automatic answered 1026",
       .mode = 0,
       .forced = 1026,
       .registration = {1, 310, 260, 4},
       .notifications = {2016},
       .modeAfter = 0},
      {.name = "manual UMTS",
       .mode = 1,
       .registration = {2, 310, 260, 5},
       .notifications = {2016, 2019},
       .modeAfter = 1},
      {.name = "manual GSM",
       .mode = 2,
       .registration = {2, 310, 260, 4},
       .notifications = {2016, 2019},
       .modeAfter = 2},
      {.name = "MCC and MNC cut to 16 bits",
       .mode = 2,
       .mcc = 0x10000 + 310,
       .mnc = 0x30000 + 260,
       .registration = {2, 310, 260, 4},
       .notifications = {2016, 2019},
       .modeAfter = 2},
      {.name = "manual 1026 on the same network",
       .mode = 1,
       .forced = 1026,
       .serving = sameNetwork,
       .registration = {2, 310, 260, 5},
       .notifications = {2016, 2019},
       .modeAfter = 1},
      {.name = "manual 1026 on another network",
       .mode = 2,
       .forced = 1026,
       .serving = otherNetwork,
       .rc = VEK_RCODE_NO_EFFECT,
       .registration = {2, 310, 260, 4}},
      {.name = "manual 1026 on a CDMA-family network",
       .mode = 2,
       .forced = 1026,
       .serving = cdmaFamily,
       .rc = VEK_RCODE_NO_EFFECT,
       .registration = {2, 310, 260, 4}},
      {.name = "manual 1026, serving network unreadable",
       .mode = 1,
       .forced = 1026,
       .servingReadFails = true,
       .rc = VEK_RCODE_NO_EFFECT,
       .registration = {2, 310, 260, 5}},
      {.name = "forbidden network refused",
       .mode = 1,
       .mcc = 310,
       .mnc = 410,
       .rc = VEK_RCODE_FAILED,
       .registration = {2, 310, 410, 5}},
      {.name = "mode 3", .mode = 3, .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "detach", .mode = VEK_PLMNMODE_DETACH, .detach = true},
  };
  // Subscribed once for the whole table, since the subscriptions outlast Reselect. No case expects
  // the scan's 2017, so a stray one would make the id comparison fail.
  Subscribe({VEK_NOTIFY_NetworkSelection, VEK_NOTIFY_PlmnAvailable, VEK_NOTIFY_NetworkScan});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reselect();
    // Stored after Reselect, so nothing the module selection does to the mode can hide whether
    // VekSetPLMNMode wrote it.
    g_dwPlmnMode.store(kUntouchedMode);
    if (c.forced) {
      ASSERT_TRUE(orlo::ForceNext("InitiateNetworkRegistration", *c.forced));
    }
    // Without a forced 1026 the serving network is left as the reset made it. The forced read
    // failure is set up after Reselect, so that the selection cannot use it up.
    if (c.serving) orlo::SetServing(*c.serving);
    if (c.servingReadFails) {
      ASSERT_TRUE(orlo::ForceNext("GetServingNetwork", 1));
    }

    EXPECT_EQ(VekSetPLMNMode(Request(c.mode, c.mcc, c.mnc), 8000), c.rc);

    const std::vector<orlo::Call> registrations = orlo::CallsTo("InitiateNetworkRegistration");
    if (c.registration.empty()) {
      EXPECT_TRUE(registrations.empty());
    } else {
      // Asserted, not just expected, because the next line indexes the first call.
      ASSERT_EQ(registrations.size(), 1u);
      // The MCC and MNC arrive as 16-bit values: 0x10000 + 310 is passed on as 310 and 0x30000 +
      // 260 as 260.
      EXPECT_EQ(registrations[0].args, c.registration);
    }
    // Checked in the other modes too, so a selection that also touched the domain attach would be
    // caught.
    const std::vector<orlo::Call> attaches = orlo::CallsTo("InitiateDomainAttach");
    ASSERT_EQ(attaches.size(), c.detach ? 1u : 0u);
    if (c.detach) {
      // Action 2 is the detach, the same value HostStartupTable expects when the host stops; 1 is
      // the attach.
      EXPECT_EQ(attaches[0].args, (std::vector<uint64_t>{2}));
    }

    // Delivered on the caller's thread before the call returned.
    const std::vector<Received> received = Capture::Take();
    // Compared as a sequence, so both the number of notifications and their order count: a manual
    // selection gives 2016 before 2019. Nothing waits for the bridge here, so a late delivery
    // would be missed and fail the case.
    EXPECT_EQ(Capture::Ids(received), c.notifications);
    for (const Received& r : received) {
      EXPECT_EQ(r.threadId, GetCurrentThreadId());
      EXPECT_FALSE(r.lockHeld);
      if (r.record.aNotify == 2016) {
        // The payload is the same whether the module took the request or answered 1026, so a
        // subscriber sees no difference between the two.
        EXPECT_TRUE(SameRecord(r.record, Golden(2016, 8).U32(8, 0)));
      }
      if (r.record.aNotify == 2019) {
        EXPECT_TRUE(SameRecord(r.record, Golden(2019, 8).U8(8, 1)));
      }
    }
    EXPECT_EQ(g_dwPlmnMode.load(), c.modeAfter);
  }
}

// A selection succeeds without subscribers and sends nothing. With one subscription the filter
// works per notification: a manual change would give 2016 and 2019, and just 2019 arrives.
TEST_F(NetworkSelection, NotificationsOnlyWhenSubscribed) {
  ASSERT_EQ(VekSetPLMNMode(Request(2, 310, 260), 8000), VEK_RCODE_OK);
  EXPECT_TRUE(Capture::Take().empty());
  Subscribe({VEK_NOTIFY_NetworkScan});
  ASSERT_EQ(VekSetPLMNMode(Request(1, 310, 150), 8000), VEK_RCODE_OK);
  EXPECT_EQ(Capture::Ids(Capture::Take()), std::vector<DWORD>{2019});
}

TEST_F(NetworkSelection, ModeReadBack) {
  // Preset to a value other than the expected 2, so the read has to write it.
  DWORD mode = 5;
  ASSERT_EQ(VekSetPLMNMode(Request(2, 310, 260), 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekGetPLMNMode(&mode, 8000), VEK_RCODE_OK);
  EXPECT_EQ(mode, 2u);
  // The module's answer: registered on the network asked for, over GSM.
  EXPECT_EQ(orlo::RegistrationMode(), orlo::kRegistrationManual);
  EXPECT_EQ(orlo::Serving().mnc, 260);
  EXPECT_EQ(orlo::Serving().radioInterfaces, std::vector<BYTE>{4});
}

// ---- The scan

std::vector<orlo::PlmnNetwork> ThreeNetworks() {
  // Each network exercises other fields. Two share MCC 310 but just one is in use, so matching on
  // the MCC alone would show. Roaming is 1, 0 and 2, of which 1 alone reads back as home, and RATs
  // 3, 2 and 5 become technologies 7, 1 and 0.
  return {
      {.mcc = 310, .mnc = 150, .description = "Orlo Net", .rat = 3, .roaming = 1, .preferred = true},
      {.mcc = 234, .mnc = 15, .description = "A Network Of Twenty!", .rat = 2, .roaming = 0},
      {.mcc = 310, .mnc = 410, .description = "Barred", .rat = 5, .roaming = 2, .forbidden = true},
  };
}

// Reads entries until the bridge answers something else than 0.
std::vector<VEK_STRUCT_PlmnSelection> ReadAll(VEK_RCODE* pLast) {
  // The answer that ended the loop is left in *pLast and its record is not kept. The limit of 60
  // leaves room for the 50 entries a list can hold plus the closing answer, and still stops if the
  // bridge never reports an end.
  std::vector<VEK_STRUCT_PlmnSelection> entries;
  for (int i = 0; i < 60; ++i) {
    VEK_STRUCT_PlmnSelection entry;
    // The marker makes a field the bridge forgets to write show up as 0xCD, for example in
    // bReserved, which must read 0.
    std::memset(&entry, 0xCD, sizeof(entry));
    *pLast = VekGetPLMNSelection(&entry, 8000);
    if (*pLast != VEK_RCODE_OK) break;
    entries.push_back(entry);
  }
  return entries;
}

class PlmnScan : public GsmBridgeTest {
 protected:
  // The search runs on its own thread and VekStartPLMNSearch does not wait for it. Settle does, so
  // that reads after Scan see the new list and its notification has been captured.
  void Scan() {
    ASSERT_EQ(VekStartPLMNSearch(8000), VEK_RCODE_OK);
    Settle();
  }
};

TEST_F(PlmnScan, ThreeNetworksReadToTheEnd) {
  // Module B is the one whose scan fills in access technologies, as ScanFormByModule shows; on the
  // others the expected 7 and 1 would be 0.
  UseAirServer(VEK_PID_MODULE_B);
  orlo::SetNetworks(ThreeNetworks());
  Subscribe({VEK_NOTIFY_PlmnAvailable});
  Scan();

  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  // The payload byte says whether networks were found: 1 here, 0 in FailedOrEmptyScans.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(2017, 8).U8(8, 1)));
  EXPECT_NE(received[0].threadId, GetCurrentThreadId());  // the scan thread's
  EXPECT_FALSE(received[0].lockHeld);
  EXPECT_EQ(CallCount("PerformNetworkRATScan"), 1u);
  EXPECT_EQ(CallCount("PerformNetworkScan"), 0u);

  struct Expected {
    std::u16string shortName;
    DWORD mcc, mnc, accessTech;
    BYTE inUse, forbidden, home, preferred, more;
  };
  // The last column is bMore: 1 while another entry follows and 0 on the final one, so the three
  // entries give 1, 1, 0.
  const Expected expected[] = {
      {u"Orlo Net", 310, 150, 7, 1, 0, 1, 1, 1},      // UMTS, serving, home
      {u"A Network Of ", 234, 15, 1, 0, 0, 0, 0, 1},  // GSM; 20 characters cut to 13
      {u"Barred", 310, 410, 0, 0, 1, 0, 0, 0},        // RAT 5: no technology
  };
  VEK_RCODE last = VEK_RCODE_OK;
  const std::vector<VEK_STRUCT_PlmnSelection> entries = ReadAll(&last);
  // VEK_RCODE_NO_EFFECT means a list exists and is read out. Having no usable list gives
  // VEK_RCODE_FAILED instead, and the two must stay distinct for clients.
  EXPECT_EQ(last, VEK_RCODE_NO_EFFECT);
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const VEK_STRUCT_PlmnSelection& e = entries[i];
    EXPECT_EQ(e.dwSize, 120u);
    EXPECT_EQ(e.dwMode, 1u);
    // The module's one description goes to the short name; the long name is set to empty, not left
    // at the marker.
    EXPECT_EQ(e.wszLongName[0], u'\0');
    EXPECT_EQ(std::u16string(e.wszShortName), expected[i].shortName);
    EXPECT_EQ(e.dwMCC, expected[i].mcc);
    EXPECT_EQ(e.dwMNC, expected[i].mnc);
    EXPECT_EQ(e.dwAccessTech, expected[i].accessTech);
    EXPECT_EQ(e.bInUse, expected[i].inUse);
    EXPECT_EQ(e.bForbidden, expected[i].forbidden);
    EXPECT_EQ(e.bHome, expected[i].home);
    EXPECT_EQ(e.bPreferred, expected[i].preferred);
    EXPECT_EQ(e.bReserved, 0);
    EXPECT_EQ(e.bMore, expected[i].more);
  }
  // Every further read finds the list read out, until the next scan.
  VEK_STRUCT_PlmnSelection entry = {};
  EXPECT_EQ(VekGetPLMNSelection(&entry, 8000), VEK_RCODE_NO_EFFECT);
  // A new scan puts the read position back to the start, so the next entry is the first network
  // again, MNC 150.
  Scan();
  EXPECT_EQ(VekGetPLMNSelection(&entry, 8000), VEK_RCODE_OK);
  EXPECT_EQ(entry.dwMNC, 150u);
}

// The device id decides which scan function is called and whether the technologies in its answer
// are believed. Modules C and D use the RAT scan, yet their entries read 0 where module B gives 7
// and 1 for the same networks.
TEST_F(PlmnScan, ScanFormByModule) {
  struct Case {
    const char* name;
    DWORD deviceId;
    const char* function;
    std::vector<DWORD> accessTech;
  };
  const Case cases[] = {
      {"module A: networks only", VEK_PID_MODULE_A, "PerformNetworkScan", {0, 0, 0}},
      {"module B: with access technologies", VEK_PID_MODULE_B, "PerformNetworkRATScan", {7, 1, 0}},
      {"module C: technologies asked, not reported", VEK_PID_MODULE_C, "PerformNetworkRATScan", {0, 0, 0}},
      {"module D: technologies asked, not reported", VEK_PID_MODULE_D, "PerformNetworkRATScan", {0, 0, 0}},
  };
  orlo::SetNetworks(ThreeNetworks());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseAirServer(c.deviceId);
    // Cleared after the air server is chosen, so the count of one below covers the scan alone: no
    // second scan form is tried and no serving-network read goes with it.
    orlo::ClearCalls();
    Scan();
    EXPECT_EQ(orlo::Calls().size(), 1u);
    EXPECT_EQ(CallCount(c.function), 1u);
    VEK_RCODE last = VEK_RCODE_OK;
    std::vector<DWORD> accessTech;
    for (const VEK_STRUCT_PlmnSelection& e : ReadAll(&last)) accessTech.push_back(e.dwAccessTech);
    EXPECT_EQ(accessTech, c.accessTech);
  }
}

TEST_F(PlmnScan, FailedOrEmptyScans) {
  struct Case {
    const char* name;
    DWORD deviceId;
    const char* failing;  // the scan function forced to fail, or null
    std::vector<orlo::PlmnNetwork> networks;
    std::vector<DWORD> notifications;
    BYTE found;
  };
  // A failed scan and one that finds nothing look alike to the client: 2017 with 0, then
  // VEK_RCODE_FAILED on reading. Without an air server no scan takes place, so nothing is sent.
  const Case cases[] = {
      {"network scan fails", VEK_PID_MODULE_A, "PerformNetworkScan", ThreeNetworks(), {2017}, 0},
      {"RAT scan fails", VEK_PID_MODULE_B, "PerformNetworkRATScan", ThreeNetworks(), {2017}, 0},
      {"no network found", VEK_PID_MODULE_B, nullptr, {}, {2017}, 0},
      {"no air server", 0, nullptr, ThreeNetworks(), {}, 0},
  };
  Subscribe({VEK_NOTIFY_PlmnAvailable});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A readable list from an earlier scan.
    UseAirServer(VEK_PID_MODULE_B);
    orlo::SetNetworks(ThreeNetworks());
    Scan();
    // Drops the 2017 of the preparing scan, which would otherwise be counted in the case.
    Capture::Take();

    UseAirServer(c.deviceId);
    orlo::SetNetworks(c.networks);
    if (c.failing) {
      // The failing call also writes a count of 3, to show that the count is ignored when the
      // status is not 0.
      ASSERT_TRUE(orlo::ForceNext(c.failing, 1, {Out(0, BYTE{3})}));
    }
    Scan();
    const std::vector<Received> received = Capture::Take();
    EXPECT_EQ(Capture::Ids(received), c.notifications);
    if (!received.empty()) {
      EXPECT_TRUE(SameRecord(received[0].record, Golden(2017, 8).U8(8, c.found)));
    }
    VEK_STRUCT_PlmnSelection entry = {};
    // No notification, no new list: the earlier one is still there.
    EXPECT_EQ(VekGetPLMNSelection(&entry, 8000), c.notifications.empty() ? VEK_RCODE_OK : VEK_RCODE_FAILED);
  }
  // Logged by the last case, the one with device id 0.
  EXPECT_TRUE(LogContains(u"OrloPerformNetworkScan:: There are no AirServers available."));
}

// Counts the module gives are bounded by the lists' 50 entries.
TEST_F(PlmnScan, OversizedCountFromTheModule) {
  // Module A scans with PerformNetworkScan, the function forced here. Its count of 200 is cut to
  // 50, and after those the list ends in the normal way with VEK_RCODE_NO_EFFECT.
  UseAirServer(VEK_PID_MODULE_A);
  ASSERT_TRUE(orlo::ForceNext("PerformNetworkScan", 0, {Out(0, BYTE{200})}));
  Scan();
  VEK_RCODE last = VEK_RCODE_OK;
  EXPECT_EQ(ReadAll(&last).size(), 50u);
  EXPECT_EQ(last, VEK_RCODE_NO_EFFECT);
}

// Readers racing new scans only ever see whole entries of one list: each
// network's name matches its code.
TEST_F(PlmnScan, ReaderNeverSeesAHalfWrittenList) {
  UseAirServer(VEK_PID_MODULE_B);
  std::vector<orlo::PlmnNetwork> first, second;
  // Both lists use MNC 0 to 39, so a mixed entry is recognisable: 234/7 must be named F7, and S7
  // there would mean fields from two lists. The names have at most three characters, well below
  // the cut at 13.
  for (WORD i = 0; i < 40; ++i) {
    first.push_back({.mcc = 234, .mnc = i, .description = "F" + std::to_string(i)});
    second.push_back({.mcc = 235, .mnc = i, .description = "S" + std::to_string(i)});
  }
  std::atomic<bool> done{false};
  // The reader counts mismatches, and the test's own thread checks the total once the reader has
  // ended.
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      VEK_STRUCT_PlmnSelection entry = {};
      // No list yet and a list read out are both normal while scans come and go, so the reader
      // just tries again.
      if (VekGetPLMNSelection(&entry, 8000) != VEK_RCODE_OK) continue;
      const std::u16string name(entry.wszShortName);
      const char16_t prefix = entry.dwMCC == 234 ? u'F' : u'S';
      std::u16string expected(1, prefix);
      for (char c : std::to_string(entry.dwMNC)) expected.push_back(static_cast<char16_t>(c));
      if (name != expected) bad.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    orlo::SetNetworks(round % 2 == 0 ? first : second);
    // Scans are started back to back without Settle, so that lists are replaced while the reader
    // is in the middle of one.
    ASSERT_EQ(VekStartPLMNSearch(8000), VEK_RCODE_OK);
  }
  // Waits for the scans before stopping the reader, so it also races the last replacement. The
  // flag has to be set before join, or the reader's loop would not end.
  Settle();
  done.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

// ---- Host start-up

TEST_F(NetworkSelection, HostStartupTable) {
  struct Case {
    const char* name;
    BYTE start;
    std::optional<ULONG> attachFails;
    std::optional<ULONG> powerFails;
    VEK_RCODE rc;
    uint64_t action;
    ULONG psDomainAfter;
    bool poweredOff;
  };
  // The result follows the step that matters. A failed attach fails the start, but a failed detach
  // is ignored: psDomain stays 1, the power-off still happens and the call returns OK. A failed
  // power-off gives VEK_RCODE_FAILED although the detach has already brought psDomain to 0.
  const Case cases[] = {
      {"start: attach", 1, std::nullopt, std::nullopt, VEK_RCODE_OK, 1, 1, false},
      {"start: the attach fails", 1, 1082, std::nullopt, VEK_RCODE_FAILED, 1, 0, false},
      {"stop: detach and power off", 0, std::nullopt, std::nullopt, VEK_RCODE_OK, 2, 0, true},
      {"stop: a failed detach is ignored", 0, 1082, std::nullopt, VEK_RCODE_OK, 2, 1, true},
      {"stop: the power-off fails", 0, std::nullopt, 1, VEK_RCODE_FAILED, 2, 0, false},
      {"flag 2: detach only", 2, std::nullopt, std::nullopt, VEK_RCODE_OK, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed between cases because some leave the module powered off, while later ones expect it
    // online.
    Reselect();
    orlo::ServingNetwork serving = orlo::Serving();
    // Starts from the opposite of what is asked, detached before a start and attached before a
    // stop, so that an attach or detach that did nothing would show.
    serving.psDomain = c.start == 1 ? 0 : 1;
    orlo::SetServing(serving);
    UseAirServer(VEK_PID_MODULE_A);
    // Builds a readable list, and the mode is then set to 2, so there is something to drop. This
    // comes before ClearCalls and the forced answers, which must apply to the start-up call alone.
    ASSERT_EQ(VekStartPLMNSearch(8000), VEK_RCODE_OK);
    Settle();
    g_dwPlmnMode.store(2);
    orlo::ClearCalls();
    if (c.attachFails) {
      ASSERT_TRUE(orlo::ForceNext("InitiateDomainAttach", *c.attachFails));
    }
    if (c.powerFails) {
      ASSERT_TRUE(orlo::ForceNext("SetPower", *c.powerFails));
    }

    EXPECT_EQ(VekSetHostStartup(c.start, 8000), c.rc);
    const std::vector<orlo::Call> attaches = orlo::CallsTo("InitiateDomainAttach");
    ASSERT_EQ(attaches.size(), 1u);
    EXPECT_EQ(attaches[0].args, std::vector<uint64_t>{c.action});
    EXPECT_EQ(orlo::Serving().psDomain, c.psDomainAfter);
    // Power is touched for flag 0 only, also when the detach before it failed.
    EXPECT_EQ(CallCount("SetPower"), c.start == 0 ? 1u : 0u);
    EXPECT_EQ(orlo::PowerMode(), c.poweredOff ? orlo::kPowerOff : orlo::kPowerOnline);
    // The selection mode and the scan result are dropped in every case.
    EXPECT_EQ(g_dwPlmnMode.load(), 0u);
    VEK_STRUCT_PlmnSelection entry = {};
    // VEK_RCODE_FAILED is the answer for no list; a list merely read out would give
    // VEK_RCODE_NO_EFFECT.
    EXPECT_EQ(VekGetPLMNSelection(&entry, 8000), VEK_RCODE_FAILED);
  }
}

// ---- Identity

class GsmIdentity : public GsmBridgeTest {
 protected:
  // Changes the IMSI in a copy of the current configuration, so the module's other settings stay
  // as they are.
  void SetImsi(const std::string& imsi) {
    orlo::ModuleConfig config = orlo::Config();
    config.imsi = imsi;
    orlo::Configure(config);
  }
};

TEST_F(GsmIdentity, ImsiTable) {
  struct Case {
    const char* name;
    std::string imsi;
    DWORD size = 50;
    VEK_RCODE rc = VEK_RCODE_OK;
    DWORD mcc = 0;
    DWORD mnc = 0;
    std::u16string msin;
  };
  // The MCC decides how many digits the MNC has: three for 310, two for 234 and 001. So
  // 310150123456789 splits into 310, 150 and 123456789, but 234150123456789 into 234, 15 and
  // 0123456789. The codes are returned as numbers, which drops leading zeros (004 becomes 4); the
  // MSIN is text and keeps them. The size counts characters with the terminator, so nine digits
  // need 10.
  const Case cases[] = {
      {.name = "three-digit MNC", .imsi = "310150123456789", .mcc = 310, .mnc = 150, .msin = u"123456789"},
      {.name = "three-digit MNC with leading zeros",
       .imsi = "310004123456789",
       .mcc = 310,
       .mnc = 4,
       .msin = u"123456789"},
      {.name = "two-digit MNC", .imsi = "234150123456789", .mcc = 234, .mnc = 15, .msin = u"0123456789"},
      {.name = "test network 001/01", .imsi = "00101123456789", .mcc = 1, .mnc = 1, .msin = u"123456789"},
      {.name = "MSIN and terminator fit exactly",
       .imsi = "310150123456789",
       .size = 10,
       .mcc = 310,
       .mnc = 150,
       .msin = u"123456789"},
      {.name = "no room for the terminator", .imsi = "310150123456789", .size = 9, .rc = VEK_RCODE_BUFFER_TOO_SMALL},
      {.name = "size 8", .imsi = "310150123456789", .size = 8, .rc = VEK_RCODE_BUFFER_TOO_SMALL},
      {.name = "size 0", .imsi = "310150123456789", .size = 0, .rc = VEK_RCODE_BUFFER_TOO_SMALL},
      {.name = "a letter in the MNC", .imsi = "3101A0123456789", .rc = VEK_RCODE_FAILED},
      {.name = "shorter than MCC and MNC", .imsi = "3101", .rc = VEK_RCODE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetImsi(c.imsi);
    WCHAR msin[50];
    // The # and 7777 occur in no expected result, so they show that a refused call has written
    // neither the text nor the MCC.
    std::fill(std::begin(msin), std::end(msin), u'#');
    DWORD mcc = 7777, mnc = 7777;
    EXPECT_EQ(VekGetGsmIMSI(msin, c.size, &mcc, &mnc, 8000), c.rc);
    if (c.rc != VEK_RCODE_OK) {
      EXPECT_EQ(mcc, 7777u);
      EXPECT_EQ(msin[0], u'#');
      continue;
    }
    EXPECT_EQ(mcc, c.mcc);
    EXPECT_EQ(mnc, c.mnc);
    EXPECT_EQ(std::u16string(msin), c.msin);
  }
  ASSERT_TRUE(orlo::ForceNext("GetIMSI", 1));
  WCHAR msin[50] = {};
  DWORD mcc = 0, mnc = 0;
  EXPECT_EQ(VekGetGsmIMSI(msin, 50, &mcc, &mnc, 8000), VEK_RCODE_FAILED);
}

TEST_F(GsmIdentity, Imei) {
  VEK_STRUCT_Imei imei;
  std::memset(&imei, 0xEE, sizeof(imei));
  EXPECT_EQ(VekGetImei(&imei, 8000), VEK_RCODE_OK);
  EXPECT_EQ(imei.dwSize, 76u);
  EXPECT_EQ(std::u16string(imei.wszImei), u"351234567890123");
  EXPECT_EQ(imei.wszImei[16], 0xEEEE);  // nothing past the text and its terminator

  // Sixteen characters without a terminator from the module: all sixteen.
  char sixteen[16];
  // Copied with memcpy because a literal of sixteen characters also has a terminator and could not
  // initialise this array.
  std::memcpy(sixteen, "3512345678901234", 16);
  ASSERT_TRUE(orlo::ForceNext("GetSerialNumbers", 0, {Out(3, sixteen)}));
  EXPECT_EQ(VekGetImei(&imei, 8000), VEK_RCODE_OK);
  // The bridge has to add the terminator itself, since the module's buffer has none.
  EXPECT_EQ(std::u16string(imei.wszImei), u"3512345678901234");

  // An empty IMEI leaves the record alone.
  std::memset(&imei, 0xEE, sizeof(imei));
  // Success with no output forced leaves the IMEI empty. The call still returns OK, so a caller
  // can tell this case only by the record not having been written.
  ASSERT_TRUE(orlo::ForceNext("GetSerialNumbers", 0));
  EXPECT_EQ(VekGetImei(&imei, 8000), VEK_RCODE_OK);
  EXPECT_EQ(imei.dwSize, 0xEEEEEEEEu);
  // The module's three buffers are the sizes it is told.
  const std::vector<orlo::Call> calls = orlo::CallsTo("GetSerialNumbers");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().args[0], 16u);
  EXPECT_EQ(calls.back().args[2], 16u);
  EXPECT_EQ(calls.back().args[4], 32u);
}

// The 0xAA fill shows which fields the bridge writes: bReserved1 and abReserved must keep it,
// while bReserved2 must become 0.
VEK_STRUCT_PhonebookEntry OwnNumberRequest() {
  VEK_STRUCT_PhonebookEntry entry;
  std::memset(&entry, 0xAA, sizeof(entry));
  entry.dwSize = sizeof(entry);
  entry.dwPhonebook = VEK_PHONEBOOK_OWN_NUMBER;
  return entry;
}

TEST_F(GsmIdentity, OwnNumber) {
  struct Case {
    const char* name;
    std::string number;
    DWORD length;
    BYTE international;
  };
  // A leading plus makes a number international and stays part of the text and its length, so
  // +18585550100 counts 12. The field holds 40 characters, hence at most 39 and a terminator.
  const Case cases[] = {
      {"national", "8585550100", 10, 0},
      {"international", "+18585550100", 12, 1},
      {"39 characters, the most the field holds", std::string(39, '5'), 39, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::ModuleConfig config = orlo::Config();
    config.mdn = c.number;
    orlo::Configure(config);
    VEK_STRUCT_PhonebookEntry entry = OwnNumberRequest();
    EXPECT_EQ(VekGetPhonebookEntry(&entry, 8000), VEK_RCODE_OK);
    EXPECT_EQ(entry.dwValid, 1u);
    EXPECT_EQ(entry.dwNumberLength, c.length);
    EXPECT_EQ(std::string(entry.szNumber, c.length), c.number);
    EXPECT_EQ(entry.szNumber[c.length], '\0');
    EXPECT_EQ(entry.bValid, 1);
    EXPECT_EQ(entry.bInternational, c.international);
    EXPECT_EQ(entry.bReserved1, 0xAA);
    EXPECT_EQ(entry.bReserved2, 0);
    EXPECT_EQ(entry.dwStatus, 0u);
    EXPECT_EQ(entry.abReserved[0], 0xAA);
    EXPECT_EQ(entry.abReserved[63], 0xAA);
  }

  // Forty characters without a terminator: cut so that one fits the field.
  char forty[40];
  std::memset(forty, '7', sizeof(forty));
  ASSERT_TRUE(orlo::ForceNext("GetVoiceNumber", 0, {Out(1, forty)}));
  VEK_STRUCT_PhonebookEntry entry = OwnNumberRequest();
  EXPECT_EQ(VekGetPhonebookEntry(&entry, 8000), VEK_RCODE_OK);
  EXPECT_EQ(entry.dwNumberLength, 39u);
  EXPECT_EQ(entry.szNumber[39], '\0');
}

TEST_F(GsmIdentity, OwnNumberRefusals) {
  VEK_STRUCT_PhonebookEntry entry = OwnNumberRequest();
  entry.dwPhonebook = 2;
  EXPECT_EQ(VekGetPhonebookEntry(&entry, 8000), VEK_RCODE_NOT_APPLICABLE);
  // The phonebook type is refused before the module is asked.
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_TRUE(LogContains(u"PhoneBookType = 2 is not supported"));

  // Outside statuses 1016 and 1037 end the read at once.
  for (ULONG status : {1016u, 1037u}) {
    SCOPED_TRACE(status);
    orlo::ClearCalls();
    ASSERT_TRUE(orlo::ForceNext("GetVoiceNumber", status));
    entry = OwnNumberRequest();
    EXPECT_EQ(VekGetPhonebookEntry(&entry, 8000), VEK_RCODE_FAILED);
    // One attempt, in contrast to status 1, which OwnNumberRetriesTwoSecondsApart shows being
    // tried up to five times.
    EXPECT_EQ(CallCount("GetVoiceNumber"), 1u);
    EXPECT_EQ(entry.bValid, 0);
    EXPECT_EQ(entry.dwStatus, 5u);
    EXPECT_EQ(entry.szNumber[0], '\0');  // zero-filled before the attempt
  }
}

TEST_F(GsmIdentity, OwnNumberRetriesTwoSecondsApart) {
  // With the manual clock the five pauses, ten seconds in all, take no real time.
  host::testing::ManualClock clock;
  struct Case {
    const char* name;
    unsigned failures;  // failed attempts before the module answers
    VEK_RCODE rc;
    size_t attempts;
    unsigned pauses;
  };
  const Case cases[] = {
      {"second attempt succeeds", 1, VEK_RCODE_OK, 2, 1},
      {"five failures, a pause after each", 5, VEK_RCODE_FAILED, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::ClearCalls();
    ASSERT_TRUE(orlo::ForceNext("GetVoiceNumber", 1, {}, c.failures));
    VEK_STRUCT_PhonebookEntry entry = OwnNumberRequest();
    VEK_RCODE rc = VEK_RCODE_OK;
    // The call blocks in its pauses, so it runs on its own thread while this one moves the clock.
    std::thread caller([&] { rc = VekGetPhonebookEntry(&entry, 8000); });
    // There is a pause after the fifth failure too, although no attempt follows. With one advance
    // fewer, the join below would wait for a call still in its pause.
    for (unsigned i = 0; i < c.pauses; ++i) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(2000));
    caller.join();
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(CallCount("GetVoiceNumber"), c.attempts);
    EXPECT_EQ(entry.bValid, c.rc == VEK_RCODE_OK ? 1 : 0);
  }
}

TEST_F(GsmIdentity, NetworkName) {
  struct Case {
    const char* name;
    DWORD size;
    const char* forcedName;  // what the module writes, when forced
    VEK_RCODE rc;
    std::u16string text;
    uint64_t sizeGiven;  // the name size the module is told
  };
  // The size includes the terminator, so a buffer of 4 takes Orl from Orlo. The module is told at
  // most 255, whatever the caller offers.
  const Case cases[] = {
      {"the serving network's name", 50, nullptr, VEK_RCODE_OK, u"Orlo Net", 50},
      {"name and terminator fit the buffer", 4, "Orlo", VEK_RCODE_OK, u"Orl", 4},
      {"a large buffer is offered as 255", 1000, nullptr, VEK_RCODE_OK, u"Orlo Net", 255},
      {"the module cannot read it", 50, "", VEK_RCODE_FAILED, u"", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.forcedName) {
      ASSERT_TRUE(
          orlo::ForceNext("GetServingNetwork", c.rc == VEK_RCODE_OK ? 0 : 1, {orlo::OutText(10, c.forcedName)}));
    }
    // The extra last element is always zero, so building the string ends inside the vector even if
    // the bridge wrote no terminator; the text would then contain # and fail the comparison.
    std::vector<WCHAR> name(c.size + 1, u'#');
    name[c.size] = u'\0';
    EXPECT_EQ(VekGetNetworkProviderID(name.data(), c.size, 8000), c.rc);
    if (c.rc == VEK_RCODE_OK) {
      EXPECT_EQ(std::u16string(name.data()), c.text);
    } else {
      EXPECT_EQ(name[0], u'#');
    }
    // The calls of earlier cases are still recorded, so the latest one is looked at. Argument 9 is
    // the size of the name buffer, which is output 10.
    EXPECT_EQ(orlo::CallsTo("GetServingNetwork").back().args[9], c.sizeGiven);
  }
  WCHAR name[4] = {};
  EXPECT_EQ(VekGetNetworkProviderID(name, 0, 8000), VEK_RCODE_BUFFER_TOO_SMALL);
}

}  // namespace
