// Start-up, air-server enumeration and selection, the information record,
// shutdown and callback registration, against the simulated module with
// failures forced through its controls; and the device-information functions.
#include "bridge_test_support.h"
#include "vekorlodll.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// Stores the registry value that VekGetAvailAirServers takes the module's identity from. The
// asserts sit in a void helper, so a failing one leaves only this function and the calling test
// goes on with the device id it had before.
void SetDeviceId(const std::u16string& text) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc", 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  // REG_SZ data is measured in bytes and includes the terminating null: the 17 characters of
  // "VID_3D21&PID_68C0" are stored as 18 * 2 = 36 bytes.
  ASSERT_EQ(RegSetValueExW(hKey, u"DeviceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

// Leaves the bridge started but with no module selected and no client callback registered, because
// the tests differ in when and in which order they do those two things.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry, the simulated module and the captured records outlive a single test, so each
    // is emptied before the start-up. The enumeration test without a device id depends on the
    // registry reset.
    host::registry::Reset();
    orlo::Reset();
    Capture::Take();
    ASSERT_EQ(VekApiStartup(), VEK_RCODE_OK);
  }
  void TearDown() override {
    // The order matters: events still on their way are delivered first, then the callback goes,
    // then the module. The shutdown's result is not checked, since some tests have already shut
    // the bridge down themselves.
    Settle();
    VekDeRegisterCallback(0);
    VekApiShutdown();
    orlo::Reset();
  }
  // Builds the selection argument in the shape enumeration reports, with a size of 20. Tests for
  // unknown modules pass another id and leave the rest as it is, so only the id can be the cause
  // of a refusal.
  VEK_STRUCT_AirServer Server(DWORD id = VEK_PID_MODULE_A) { return VEK_STRUCT_AirServer{20, {1, 2, 3}, id}; }
};

// SetUp has already started the bridge, so these are the second and third start-ups. Starting a
// started bridge must answer OK and not an error.
TEST_F(Startup, StartupTwiceSucceeds) {
  EXPECT_EQ(VekApiStartup(), VEK_RCODE_OK);
  EXPECT_EQ(VekApiStartup(), VEK_RCODE_OK);
}

// Runs device-id texts through enumeration and checks two results for each: the caller's list and
// the bridge's own g_stAirServerList. A text is accepted only with both a known vendor and a known
// product id.
TEST_F(Startup, EnumerationReportsTheAcceptedModule) {
  struct Case {
    std::u16string deviceId;
    VEK_RCODE rc;
    DWORD pid;
  };
  // The ids are found inside a longer path (first case), and the vendor's hex digits may be lower
  // case (third case). The product id is read as hexadecimal, so "PID_68C0" gives 0x68C0. A wrong
  // vendor, an unlisted product and a text without ids all end in VEK_RCODE_FAILED.
  const Case cases[] = {
      {u"USB\\VID_3D21&PID_9001\\0001", VEK_RCODE_OK, 0x9001},
      {u"VID_3D21&PID_68C0", VEK_RCODE_OK, 0x68C0},
      {u"VID_3d21&PID_9041", VEK_RCODE_OK, 0x9041},
      {u"VID_1234&PID_9001", VEK_RCODE_FAILED, 0},
      {u"VID_3D21&PID_9002", VEK_RCODE_FAILED, 0},
      {u"no ids here", VEK_RCODE_FAILED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deviceId.begin(), c.deviceId.end()));
    SetDeviceId(c.deviceId);
    VEK_STRUCT_AirServerList list;
    // The fill makes untouched fields recognisable: one the call leaves alone still reads
    // 0xA5A5A5A5, which neither a zero nor a real value could be mistaken for. dwSize has to be
    // set after it, as the call checks it.
    std::memset(&list, 0xA5, sizeof(list));
    list.dwSize = sizeof(list);
    // The global keeps the result of the case before. Without this a failing case after a
    // successful one would find a count of 1.
    std::memset(&g_stAirServerList, 0, sizeof(g_stAirServerList));
    EXPECT_EQ(VekGetAvailAirServers(&list), c.rc);
    if (c.rc == VEK_RCODE_OK) {
      EXPECT_EQ(list.dwCount, 1u);
      EXPECT_EQ(list.aServers[0].dwDeviceId, c.pid);
      EXPECT_EQ(list.aServers[0].dwSize, 0xA5A5A5A5u);  // nothing else of the list is written
      // Unlike the caller's list, the bridge's own copy is filled in completely, with the size of
      // the list and of its entry.
      EXPECT_EQ(g_stAirServerList.dwSize, 1008u);
      EXPECT_EQ(g_stAirServerList.dwCount, 1u);
      EXPECT_EQ(g_stAirServerList.aServers[0].dwSize, 20u);
      EXPECT_EQ(g_stAirServerList.aServers[0].dwDeviceId, c.pid);
    } else {
      // A refusal leaves the caller's count as it was and does not set it to zero, so a client
      // must look at the return code before the count.
      EXPECT_EQ(list.dwCount, 0xA5A5A5A5u);
      EXPECT_EQ(g_stAirServerList.dwCount, 0u);
    }
  }
}

TEST_F(Startup, EnumerationWithoutDeviceIdOrRoomFails) {
  VEK_STRUCT_AirServerList list = {};
  list.dwSize = sizeof(list);
  EXPECT_EQ(VekGetAvailAirServers(&list), VEK_RCODE_FAILED);
  // From here on a valid device id is present, so the two refusals that follow can only come from
  // the argument. The size of 12 is below the 20 bytes of a single entry.
  SetDeviceId(u"VID_3D21&PID_9001");
  list.dwSize = 12;  // no room for one entry
  EXPECT_EQ(VekGetAvailAirServers(&list), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(list.dwCount, 0u);
  EXPECT_EQ(VekGetAvailAirServers(nullptr), VEK_RCODE_BAD_ARGUMENT);
}

// Uses the product id that enumeration refuses as well. The empty call log shows that the argument
// is checked before the module is contacted at all, so a refused selection has nothing to undo.
TEST_F(Startup, SelectionOfAnUnknownModuleConnectsNothing) {
  VEK_STRUCT_AirServer server = Server(0x9002);
  EXPECT_EQ(VekSelectAirServer(&server), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekSelectAirServer(nullptr), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_FALSE(orlo::IsConnected());
}

// Follows a successful selection through its effects: the connection, the removal callback, the
// technology, the three revision texts and the power subscription.
TEST_F(Startup, CdmaSelection) {
  VEK_STRUCT_AirServer server = Server();
  EXPECT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  EXPECT_TRUE(orlo::IsConnected());
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::DeviceRemoval));
  EXPECT_EQ(g_dwWirelessTech.load(), static_cast<DWORD>(VEK_WIRELESSTECH_Cdma));
  // The revision texts are kept in globals at selection time. VekGetFirmwareVersion and
  // VekGetPriInfo later answer from them, which is why the device-information tests can change
  // their results by writing to these globals.
  EXPECT_STREQ(g_szAppRevision, orlo::Config().firmwareRevision.c_str());
  EXPECT_STREQ(g_szBootRevision, orlo::Config().bootRevision.c_str());
  EXPECT_STREQ(g_szPriRevision, orlo::Config().priRevision.c_str());
  // The power notification is subscribed on the client's behalf.
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_Power), 1u);
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::Power));
  // This is the counterpart of the next test: without a forced GetRTREConfig answer the pin type
  // ends as 0, with the answer {1, 1} it ends as 1.
  EXPECT_EQ(g_dwPinType, 0u);
}

TEST_F(Startup, CdmaSelectionWithCardConfiguredSetsThePinType) {
  const BYTE rtre[2] = {1, 1};
  // ForceNext takes the function's name, the code it returns, the values of its output parameters
  // by position from 0, and optionally for how many calls this holds. Here one call succeeds and
  // answers 1 in both of its first outputs.
  ASSERT_TRUE(orlo::ForceNext("GetRTREConfig", 0, {Out(0, rtre[0]), Out(1, rtre[1])}));
  VEK_STRUCT_AirServer server = Server();
  EXPECT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  EXPECT_EQ(g_bRuimConfigured, 1);
  EXPECT_EQ(g_dwPinType, 1u);
}

TEST_F(Startup, GsmSelectionWithoutAtPortStillSucceeds) {
  orlo::SetTechnology(orlo::Technology::Gsm);
  // Both globals are set here so that the zeros expected after the selection do not depend on what
  // an earlier test left in them.
  g_bCmeNumeric = 0;
  g_dwPinType = 0;
  VEK_STRUCT_AirServer server = Server(VEK_PID_MODULE_B);
  EXPECT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  EXPECT_EQ(g_dwWirelessTech.load(), static_cast<DWORD>(VEK_WIRELESSTECH_Gsm));
  EXPECT_EQ(g_bCmeNumeric, 0u);
  EXPECT_EQ(g_dwPinType, 0u);
}

// The failure is forced at the very first step. Comparing the whole call log, and not just looking
// for one name, also rules out a second attempt or any follow-up call after the failed connect.
TEST_F(Startup, FailedConnectChangesNothing) {
  ASSERT_TRUE(orlo::ForceNext("QCWWANConnect", 1));
  VEK_STRUCT_AirServer server = Server();
  EXPECT_EQ(VekSelectAirServer(&server), VEK_RCODE_FAILED);
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::DeviceRemoval));
  EXPECT_EQ(CallNames(), std::vector<std::string>{"QCWWANConnect"});
}

TEST_F(Startup, UndeterminableTechnologyFailsAfterFourRoundsAndStaysConnected) {
  // The number of forced failures equals the number of rounds. A fifth round would get the
  // simulation's ordinary answers and the selection would succeed, as the next test shows for a
  // third round after two failures.
  ASSERT_TRUE(orlo::ForceNext("VekGetTpkPkgsInfo", 1, {}, 4));
  ASSERT_TRUE(orlo::ForceNext("GetFirmwareInfo", 1, {}, 4));
  VEK_STRUCT_AirServer server = Server();
  EXPECT_EQ(VekSelectAirServer(&server), VEK_RCODE_FAILED);
  EXPECT_EQ(CallCount("GetFirmwareInfo"), 4u);
  EXPECT_EQ(CallCount("GetRTREConfig"), 4u);
  // The failed selection does not undo its earlier steps: the module stays connected with its
  // removal callback in place, and a shutdown is needed to let go of it. The power subscription is
  // missing because it comes after the technology is known.
  EXPECT_TRUE(orlo::IsConnected());
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::DeviceRemoval));
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_Power), 0u);
}

TEST_F(Startup, TechnologyFoundInALaterRound) {
  ASSERT_TRUE(orlo::ForceNext("VekGetTpkPkgsInfo", 1, {}, 2));
  ASSERT_TRUE(orlo::ForceNext("GetFirmwareInfo", 1, {}, 2));
  VEK_STRUCT_AirServer server = Server();
  EXPECT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  // Two failing rounds and one good one make three calls. The rounds stop as soon as the
  // technology is found.
  EXPECT_EQ(CallCount("GetFirmwareInfo"), 3u);
}

TEST_F(Startup, AirServerInformation) {
  VEK_STRUCT_AirServer server = Server();
  ASSERT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  VEK_STRUCT_AirServerInfo info = {};
  EXPECT_EQ(VekGetAirServerInfo(server, &info), VEK_RCODE_OK);
  EXPECT_EQ(std::u16string(info.wszName), u"QX4100");
  EXPECT_EQ(info.dwClass, 0u);
  EXPECT_EQ(info.dwInterface, 3u);
  EXPECT_EQ(info.dwWirelessTech, 1u);

  // A connected module does not help here: the id in the argument is checked on its own, and an
  // unknown one is refused.
  EXPECT_EQ(VekGetAirServerInfo(Server(0x1234), &info), VEK_RCODE_BAD_ARGUMENT);
  // Any trouble in reading the device id from the module reaches the client as one code here: the
  // forced 5 comes out as VEK_RCODE_BUFFER_TOO_SMALL. The record is cleared first so that an empty
  // name proves nothing was written to it.
  ASSERT_TRUE(orlo::ForceNext("QCWWANGetConnectedDeviceID", 5));
  info = {};
  EXPECT_EQ(VekGetAirServerInfo(server, &info), VEK_RCODE_BUFFER_TOO_SMALL);
  EXPECT_EQ(info.wszName[0], 0);

  // A long device id is cut to 19 characters.
  orlo::ModuleConfig config = orlo::Config();
  config.deviceId = std::string(19, 'D');
  // The configuration changes after the selection, and the new name still shows up: the name is
  // asked from the module at the time of the call and not remembered from the selection.
  orlo::Configure(config);
  EXPECT_EQ(VekGetAirServerInfo(server, &info), VEK_RCODE_OK);
  EXPECT_EQ(std::u16string(info.wszName), std::u16string(19, u'D'));
}

TEST_F(Startup, ShutdownDisconnectsAndClearsOnlyOnSuccess) {
  VEK_STRUCT_AirServer server = Server();
  ASSERT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  // The two globals are given nonzero values by hand, since zeros could not show whether a
  // shutdown cleared them or left them alone.
  g_dwPinType = 1;
  g_dwDataSessionId.store(5);

  // A failed disconnect must leave the whole state in place, so that the client can simply call
  // the shutdown again. The failure is forced for one call only, so the second shutdown goes
  // through.
  ASSERT_TRUE(orlo::ForceNext("QCWWANDisconnect", 1));
  EXPECT_EQ(VekApiShutdown(), VEK_RCODE_FAILED);
  EXPECT_EQ(g_dwWirelessTech.load(), 1u);
  EXPECT_EQ(g_dwPinType, 1u);
  EXPECT_EQ(g_dwDataSessionId.load(), 5u);
  EXPECT_TRUE(g_VekOrloDll.IsInitialized());  // still connected: still bound

  EXPECT_EQ(VekApiShutdown(), VEK_RCODE_OK);
  EXPECT_FALSE(orlo::IsConnected());
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::DeviceRemoval));
  EXPECT_EQ(g_dwWirelessTech.load(), 0u);
  EXPECT_EQ(g_dwPinType, 0u);
  EXPECT_EQ(g_dwDataSessionId.load(), 0u);
  // The outside library is released with the module, so that no exit-time
  // destructor is left to do it: a new selection needs a new start-up.
  EXPECT_FALSE(g_VekOrloDll.IsInitialized());
  // A selection does not load the outside library by itself. After the shutdown it is refused
  // until VekApiStartup has bound the library again, and then the same argument works.
  EXPECT_EQ(VekSelectAirServer(&server), VEK_RCODE_NOT_STARTED);
  ASSERT_EQ(VekApiStartup(), VEK_RCODE_OK);
  EXPECT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
}

TEST_F(Startup, ShutdownWithdrawsTheCallbacksBeforeTheRelease) {
  VEK_STRUCT_AirServer server = Server();
  ASSERT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  ASSERT_EQ(VekRegisterCallback(&Capture::OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  ASSERT_EQ(VekNotify(VEK_NOTIFY_CallNotificationStatus, 8000), VEK_RCODE_OK);
  ASSERT_EQ(VekNotify(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
  // These two are preconditions for the loop below: had nothing been registered before the
  // shutdown, finding nothing registered afterwards would prove nothing.
  ASSERT_TRUE(orlo::IsRegistered(orlo::Callback::CallInfo));
  ASSERT_TRUE(orlo::IsRegistered(orlo::Callback::SignalStrength));
  ASSERT_EQ(VekApiShutdown(), VEK_RCODE_OK);
  // Goes through every value of the enumeration up to Count, so a callback added later is covered
  // without a change here.
  for (unsigned i = 0; i < static_cast<unsigned>(orlo::Callback::Count); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(orlo::IsRegistered(static_cast<orlo::Callback>(i)));
  }
  // Events after the shutdown reach nothing.
  orlo::RaiseSignalStrength(-70, 1);
  Settle();
  EXPECT_TRUE(Capture::Take().empty());
}

// The loader frees a library under its own lock, and an unload of the bridge
// (under that lock) takes the library lock: the shutdown must free the outside
// library with the library lock left, or the two locks are taken in both orders.
TEST_F(Startup, ShutdownFreesTheOutsideLibraryWithTheLibraryLockLeft) {
  VEK_STRUCT_AirServer server = Server();
  ASSERT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  // Both starting values are the failing ones: if the hook never ran, the count would stay 0 and
  // lockHeld would stay true. The hook runs in the thread that unloads, so it can ask whether that
  // same thread holds the lock.
  int unloads = 0;
  bool lockHeld = true;
  orlo::OnUnload([&] {
    ++unloads;
    lockHeld = g_VekSyncLock.IsHeldByCurrentThread();
  });
  ASSERT_EQ(VekApiShutdown(), VEK_RCODE_OK);
  // The hook refers to local variables of this test, and TearDown shuts the bridge down once more
  // after they are gone. It therefore has to be withdrawn here.
  orlo::OnUnload(nullptr);
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(lockHeld);
  EXPECT_FALSE(g_VekOrloDll.IsInitialized());
}

// The emergency list, network time, emergency mode and the phonebook's
// readiness and records reach the client from its registration on, before it
// has subscribed anything: the client subscribes only after its session
// reports ready, and a handset without messaging never subscribes the ids
// that register the emergency list.
TEST_F(Startup, TheClientHearsTheKeptEventsBeforeItSubscribes) {
  VEK_STRUCT_AirServer server = Server();
  ASSERT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  const orlo::Callback kept[] = {orlo::Callback::EmergencyList, orlo::Callback::NetworkTime,
                                 orlo::Callback::SystemSelectionPref, orlo::Callback::PhonebookRecordRead,
                                 orlo::Callback::AllPhonebookInitDone};
  // After the selection alone none of the five is registered. The same loop after
  // VekRegisterCallback finds them all, which ties their registration to the client's callback and
  // not to the selection.
  for (orlo::Callback callback : kept) EXPECT_FALSE(orlo::IsRegistered(callback)) << static_cast<unsigned>(callback);
  ASSERT_EQ(VekRegisterCallback(&Capture::OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  for (orlo::Callback callback : kept) EXPECT_TRUE(orlo::IsRegistered(callback)) << static_cast<unsigned>(callback);
  // Drops whatever the registration itself may have delivered, so that the list compared below
  // holds only the events raised from here on.
  Settle();
  Capture::Take();

  emergencyNumberEntry entry = {};
  // The number is copied without a terminator and its length is given separately. The record must
  // offer both forms, the length 3 and the text "112" ended by a null.
  entry.numLen = 3;
  std::memcpy(entry.number, "112", 3);
  orlo::RaiseEmergencyList({entry});
  // SYSTEMTIME puts the day of the week before the day of the month, so 5, 2, 12 means month 5,
  // weekday 2, day 12.
  orlo::RaiseNetworkTime(SYSTEMTIME{2009, 5, 2, 12, 10, 20, 30, 0}, 8, 1);
  orlo::RaiseSystemSelectionPref(1);
  orlo::RaiseAllPhonebookInitDone({1}, {1});
  Settle();
  const std::vector<Received> received = Capture::Take();
  // The comparison covers the order too: the records arrive in the order in which the events were
  // raised. The assert also guards the indexing that follows.
  ASSERT_EQ(Capture::Ids(received), (std::vector<DWORD>{VEK_NOTIFY_EmergencyList, VEK_NOTIFY_Device_Time,
                                                        VEK_NOTIFY_E911Mode, VEK_NOTIFY_PhonebookReady}));
  EXPECT_EQ(received[0].record._EmergencyList.dwCount, 1u);
  EXPECT_EQ(received[0].record._EmergencyList.abNumberLength[0], 3);
  EXPECT_STREQ(received[0].record._EmergencyList.aszNumber[0], "112");
  EXPECT_EQ(received[1].record._DeviceTime.nYear, 2009u);
  EXPECT_EQ(received[2].record._Value.dwValue, 1u);
  // Nothing else was subscribed on the way.
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_SmsStatus), 0u);
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_Rssi), 0u);
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::NewSMS));
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::SignalStrength));
}

// The client's callback is held in two places, g_pfnClientCallback and CVekNotify, and both must
// agree at all times. A null pointer is an error and not a way to deregister; only
// VekDeRegisterCallback clears both, together with the library pointer in CVekNotify.
TEST_F(Startup, NullCallbackIsRefusedAndKeepsTheEarlierOne) {
  ASSERT_EQ(VekRegisterCallback(&Capture::OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  EXPECT_EQ(VekRegisterCallback(nullptr, 0, 0), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(g_pfnClientCallback.load(), &Capture::OnRecord);
  EXPECT_EQ(CVekNotify::GetClientCallback(), &Capture::OnRecord);
  EXPECT_EQ(CVekNotify::GetOrloDll(), &g_VekOrloDll);
  EXPECT_EQ(VekDeRegisterCallback(0), VEK_RCODE_OK);
  EXPECT_EQ(g_pfnClientCallback.load(), nullptr);
  EXPECT_EQ(CVekNotify::GetClientCallback(), nullptr);
  EXPECT_EQ(CVekNotify::GetOrloDll(), nullptr);
}

// Registration must also work with no module connected, and a selection that follows must carry
// the callback over. The single expected id shows that nothing but the removal is reported.
TEST_F(Startup, CallbackRegisteredBeforeSelectionGetsTheRemoval) {
  ASSERT_EQ(VekRegisterCallback(&Capture::OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  VEK_STRUCT_AirServer server = Server();
  ASSERT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  orlo::Remove();
  Settle();
  EXPECT_EQ(Capture::Ids(Capture::Take()), std::vector<DWORD>{VEK_NOTIFY_AirServerChange});
}

// ---- Device information

class DeviceInfo : public BridgeTest {};

// The sizes count characters, not bytes. The parts are 13, 6 and 1 characters long, so with two
// colons the full text has 22 and its null makes 23. The revision is nevertheless refused at 23
// and accepted at 24. At 22 and 15 the text ends before a colon and the answer is still OK, so OK
// does not promise the full text.
TEST_F(DeviceInfo, HardwareVersionJoinsTheThreeTexts) {
  struct Case {
    DWORD size;
    std::u16string text;
    VEK_RCODE rc;
  };
  const Case cases[] = {
      {64, u"Orlo Wireless:QX4100:2", VEK_RCODE_OK},
      {24, u"Orlo Wireless:QX4100:2", VEK_RCODE_OK},
      {23, u"Orlo Wireless:QX4100:", VEK_RCODE_BUFFER_TOO_SMALL},  // the revision no longer fits
      {22, u"Orlo Wireless:QX4100", VEK_RCODE_OK},                 // no room after the second colon
      {15, u"Orlo Wireless", VEK_RCODE_OK},                        // no room after the colon
      {10, u"", VEK_RCODE_BUFFER_TOO_SMALL},
      {1, u"", VEK_RCODE_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Eight more characters than the function is told about serve as a guard zone. The loop below
    // finds any '#' there that was overwritten.
    std::vector<WCHAR> buffer(c.size + 8, u'#');
    EXPECT_EQ(VekGetHardwareVersion(buffer.data(), c.size), c.rc);
    EXPECT_EQ(std::u16string(buffer.data()), c.text);
    for (size_t i = c.size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#') << "written past the buffer at " << i;
  }
  WCHAR one[4];
  EXPECT_EQ(VekGetHardwareVersion(nullptr, 4), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekGetHardwareVersion(one, 0), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(DeviceInfo, RevisionTextsAreCopiedAndCutToTheBuffer) {
  using Fn = VEK_RCODE (*)(WCHAR*, DWORD);
  struct Case {
    const char* name;
    Fn fn;
    std::string text;
  };
  const Case cases[] = {{"firmware", VekGetFirmwareVersion, orlo::Config().firmwareRevision},
                        {"boot", VekGetBootVersion, orlo::Config().bootRevision},
                        {"PRI", VekGetPriVersion, orlo::Config().priRevision}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR buffer[100];
    EXPECT_EQ(c.fn(buffer, 100), VEK_RCODE_OK);
    EXPECT_EQ(std::u16string(buffer), std::u16string(c.text.begin(), c.text.end()));
    // Only five of the six places are offered: four characters and the null fit, and the sixth
    // shows a write past the end. Cutting a revision text answers OK, unlike the hardware version,
    // which can answer VEK_RCODE_BUFFER_TOO_SMALL.
    WCHAR small[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(c.fn(small, 5), VEK_RCODE_OK);
    // This needs a configured text of at least four characters; a shorter one would put the end
    // iterator out of range.
    EXPECT_EQ(std::u16string(small), std::u16string(c.text.begin(), c.text.begin() + 4));
    EXPECT_EQ(small[5], u'#');
    EXPECT_EQ(c.fn(small, 0), VEK_RCODE_BAD_ARGUMENT);
  }
  // Before a selection the texts are empty: 17 and nothing written.
  g_szAppRevision[0] = '\0';
  WCHAR untouched[4] = {u'x', 0, 0, 0};
  EXPECT_EQ(VekGetFirmwareVersion(untouched, 4), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(untouched[0], u'x');
}

TEST_F(DeviceInfo, PriInformationFromTheRevisionText) {
  struct Case {
    const char* text;
    DWORD part1, part2, part3;
  };
  // A text of digits is split after two and after six characters: "01234567" gives 01, 2345 and
  // 67, read as decimal numbers. With "0123" the second part is just 23 and the third, having no
  // characters, is 0. A text that starts with letters gives three zeros and is still answered with
  // OK.
  const Case cases[] = {{"01234567", 1, 2345, 67}, {"0123", 1, 23, 0}, {"PRI-101", 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::snprintf(g_szPriRevision, sizeof(g_szPriRevision), "%s", c.text);
    VEK_STRUCT_PriInfo info;
    // The fill shows that the function writes the whole record itself, including dwSize and the
    // reserved words; the caller need not prepare anything.
    std::memset(&info, 0xEE, sizeof(info));
    EXPECT_EQ(VekGetPriInfo(&info), VEK_RCODE_OK);
    EXPECT_EQ(info.dwSize, 24u);
    EXPECT_EQ(info.dwPart1, c.part1);
    EXPECT_EQ(info.dwPart2, c.part2);
    EXPECT_EQ(info.dwPart3, c.part3);
    EXPECT_EQ(info.adwReserved[0], 0u);
    EXPECT_EQ(info.adwReserved[1], 0u);
  }
  g_szPriRevision[0] = '\0';
  VEK_STRUCT_PriInfo info = {};
  EXPECT_EQ(VekGetPriInfo(&info), VEK_RCODE_NOT_STARTED_OR_MISSING);
}

TEST_F(DeviceInfo, RadioPower) {
  VEK_STRUCT_RadioPower power = {};
  EXPECT_EQ(VekGetRadioPower(&power), VEK_RCODE_OK);
  EXPECT_EQ(power.dwSize, 20u);
  EXPECT_EQ(power.dwRadioOn, 1u);

  // A flag other than on (1) or off (0) is refused, not taken as off.
  struct Case {
    DWORD flag;
    VEK_RCODE rc;
    std::vector<uint64_t> modes;  // of the SetPower calls made
  };
  // The order is deliberate in effect: the off case comes last, and the read after the loop and
  // the reset both rely on the radio being off. On becomes SetPower mode 0 and off becomes mode 6,
  // while a refused flag must not cause a SetPower call at all.
  const Case cases[] = {{1, VEK_RCODE_OK, {0}},
                        {2, VEK_RCODE_BAD_ARGUMENT, {}},
                        {0xFFFFFFFF, VEK_RCODE_BAD_ARGUMENT, {}},
                        {0, VEK_RCODE_OK, {6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    orlo::ClearCalls();
    power.dwRadioOn = c.flag;
    EXPECT_EQ(VekSetRadioPower(&power), c.rc);
    std::vector<uint64_t> modes;
    for (const orlo::Call& call : orlo::CallsTo("SetPower")) modes.push_back(call.args[0]);
    EXPECT_EQ(modes, c.modes);
  }
  EXPECT_EQ(VekGetRadioPower(&power), VEK_RCODE_OK);
  EXPECT_EQ(power.dwRadioOn, 0u);

  // The reset is the module's reset mode (4), not its off mode (5): the module
  // switched off above restarts and comes back online.
  orlo::ClearCalls();
  EXPECT_EQ(VekModemReset(), VEK_RCODE_OK);
  ASSERT_EQ(orlo::CallsTo("SetPower").size(), 1u);
  EXPECT_EQ(orlo::CallsTo("SetPower")[0].args[0], orlo::kPowerReset);
  // The restart goes on after VekModemReset has returned, so the power mode may be read only once
  // the simulation is idle.
  orlo::WaitIdle();
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
}

TEST_F(DeviceInfo, ServingNetworkMask) {
  const BYTE caps[4] = {1, 4, 9, 12};
  ASSERT_TRUE(orlo::ForceNext("GetServingNetworkCapabilities", 0, {Out(0, BYTE{4}), Out(1, caps)}));
  DWORD mask = 0;
  EXPECT_EQ(VekGetServingNetworkOrlo(&mask), VEK_RCODE_OK);
  // Capability n sets bit n - 1: 1, 4 and 9 give 0x001 + 0x008 + 0x100 = 0x109. The 12 has no
  // place in the mask and is left out without an error.
  EXPECT_EQ(mask, 0x109u);
  // A count beyond the buffer is cut to it.
  ASSERT_TRUE(orlo::ForceNext("GetServingNetworkCapabilities", 0, {Out(0, BYTE{250})}));
  EXPECT_EQ(VekGetServingNetworkOrlo(&mask), VEK_RCODE_OK);
  ASSERT_TRUE(orlo::ForceNext("GetServingNetworkCapabilities", 1));
  // The odd value shows that a failing call leaves the caller's mask alone.
  mask = 77;
  EXPECT_EQ(VekGetServingNetworkOrlo(&mask), VEK_RCODE_FAILED);
  EXPECT_EQ(mask, 77u);
  EXPECT_EQ(VekGetServingNetworkOrlo(nullptr), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(DeviceInfo, IpConfigurationInHostByteOrder) {
  // The module answers with the first byte of each address lowest, and the bridge turns the four
  // bytes round: 0x0100A8C0 becomes 0xC0A80001. The position in this array is also the index in
  // adwValue.
  const ULONG values[5] = {0x0100A8C0, 0x00FFFFFF, 0x0200A8C0, 0x08080808, 0x04040808};
  std::vector<orlo::Output> outputs;
  for (unsigned i = 0; i < 5; ++i) outputs.push_back(Out(i, values[i]));
  ASSERT_TRUE(orlo::ForceNext("GetIPConfiguration", 0, outputs));
  VEK_STRUCT_IPConfig config = {};
  EXPECT_EQ(VekGetIPConfigurationOrlo(&config, 8000), VEK_RCODE_OK);
  EXPECT_EQ(config.bValid, 1);
  EXPECT_EQ(config.adwValue[0], 0xC0A80001u);
  EXPECT_EQ(config.adwValue[1], 0xFFFFFF00u);
  EXPECT_EQ(config.adwValue[4], 0x08080404u);
}

// Checks for each thin wrapper that it calls exactly its one outside function and translates that
// function's code.
TEST_F(DeviceInfo, ForwardingFunctionsReachTheirOutsideFunction) {
  struct Case {
    const char* orlo;
    std::function<VEK_RCODE()> call;
  };
  // The table's functions capture these by reference, so they have to be declared before it and
  // live until the loop is done.
  BYTE callId = 1, reserved = 0, supsType = 1;
  WORD cause = 0;
  ULONG result = 0, sessionId = 0, reason = 0;
  BYTE buffer[64] = {};
  WCHAR path[] = u"\\Windows\\image.cwe";
  tDialReqParam dial = {};
  std::memcpy(dial.callNumber, "611", 3);
  const Case cases[] = {
      {"SetNetworkPreference", [] { return VekSetNetworkPreferenceOrlo(3); }},
      {"StartDataSession2", [&] { return VekStartDataSession(nullptr, nullptr, nullptr, &sessionId, &reason); }},
      {"StopDataSession", [] { return VekStopDataSession(4); }},
      {"GetImagesPreference", [&] { return VekGetImagePreference(&result, buffer); }},
      {"SetImagesPreference", [&] { return VekSetImagePreference(1, buffer, 0, 0, &result, buffer); }},
      {"UpgradeFirmware2kW", [&] { return VekUpgradeFirmware(path); }},
      {"DialCall", [&] { return VekDialCall(&dial, &callId, nullptr, nullptr, nullptr); }},
      {"AnswerCall", [&] { return VekAnserCall(&callId, &reserved); }},
      {"EndCall", [&] { return VekEndCall(&callId, &reserved); }},
      {"ManageCalls", [&] { return VekManageCalls(&supsType, &callId, &cause); }},
      {"GetModelID", [&] { return VekGetModelID(sizeof(buffer), buffer); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orlo);
    orlo::ClearCalls();
    // The code 1025 is neither success nor the plain failure 1, so getting
    // VEK_RCODE_NOT_APPLICABLE back shows that the outside result was really passed on and
    // translated.
    ASSERT_TRUE(orlo::ForceNext(c.orlo, 1025));
    EXPECT_EQ(c.call(), VEK_RCODE_NOT_APPLICABLE);
    EXPECT_EQ(CallNames(), std::vector<std::string>{c.orlo});
  }
  orlo::ClearCalls();
  // The audio mode is answered by the bridge alone: both calls report OK, the 7 stays in place and
  // the call log remains empty.
  WORD mode = 7;
  EXPECT_EQ(VekGetAudioMode(&mode, 8000), VEK_RCODE_OK);
  EXPECT_EQ(mode, 7);
  EXPECT_EQ(VekSetAudioMode(2, 8000), VEK_RCODE_OK);
  EXPECT_TRUE(orlo::Calls().empty());
}

}  // namespace
