// The device handle: start-up settings, ready state, unattended mode, the end
// of a modem bring-up, waits and the launched threads.
#include <host/clock.h>

#include "byteorder.h"
#include "rctest_util.h"

namespace rctest {
namespace {

// Starts the driver and then calls the device handle directly, so most outcomes are set up without
// a modem. Effects are read back through the handle and from outside it: the published ready
// state, the records a client fetches, the power policy notices and the init event.
// FinishInit(TRUE) counts as success only if SetSessionOpen(TRUE) came first, so tests that need a
// ready device call them in that order and clear the session flag before they end.
class RilHandleTest : public CoreTest {};

// The id under which the host is asked for the ready-state word the device published.
const DWORD kReadyStateId = 0x70013;

TEST_F(RilHandleTest, StartUpReadsTheNetworkTypeAndTheFeatureWord) {
  // The lock and phonebook bits are 0x18, so network type 1 turns 0x4000 into 0x4018, while type 2
  // leaves 0x2B200 as it is. Without a configured feature word type 1 adds nothing and the result
  // stays 0.
  const struct {
    const char* name;
    std::string registry;
    DWORD networkType;
    DWORD features;
  } cases[] = {
      {"nothing configured", "", 0, 0},
      {"CDMA with phone features",
       "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"NetworkType\"=dword:2\n"
       "[HKEY_CURRENT_USER\\ControlPanel\\Phone]\n\"Features\"=dword:0002b200\n",
       2, 0x2B200},
      {"GSM adds the lock and phonebook bits",
       "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"NetworkType\"=dword:1\n"
       "[HKEY_CURRENT_USER\\ControlPanel\\Phone]\n\"Features\"=dword:00004000\n",
       1, 0x4018},
      {"GSM without phone features", "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"NetworkType\"=dword:1\n", 1, 0},
      {"a network type that is not 4 bytes", "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"NetworkType\"=hex:01\n",
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with an empty registry, otherwise the settings of the one before would
    // still be there.
    host::registry::Reset();
    if (!c.registry.empty()) LoadRegistry(c.registry);
    // This global outlives the device, so a value from the previous case could pass for one read
    // in this start.
    g_dwNetworkType = 0;
    ASSERT_NE(Start(), 0u);
    EXPECT_EQ(g_dwNetworkType.load(), c.networkType);
    EXPECT_EQ(g_dwDriverFeatures.load(), c.features);
    Stop();
  }
}

TEST_F(RilHandleTest, TheApiDefaultTimeOutComesFromTheRegistry) {
  LoadRegistry("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"TimeoutAPIDefault\"=dword:00000bb8\n");
  ASSERT_NE(Start(), 0u);
  // 0xbb8 is 3000. The second start, with the registry reset, shows the 10000 used when no value
  // is configured.
  EXPECT_EQ(Device()->GetTimeoutAPIDefault(), 3000u);
  Stop();
  host::registry::Reset();
  ASSERT_NE(Start(), 0u);
  EXPECT_EQ(Device()->GetTimeoutAPIDefault(), 10000u);
}

TEST_F(RilHandleTest, StartUpLaunchesItsThreadsAndHoldsTheUnattendedMode) {
  ASSERT_NE(Start(), 0u);
  // Command, response, RIL-NDIS and initialisation threads.
  EXPECT_EQ(RilLiveDriverThreads(), 4);
  EXPECT_NE(g_pCmdQ.load(), nullptr);
  EXPECT_NE(g_pModemNotifyQ.load(), nullptr);
  EXPECT_TRUE(Device()->IsUnattendedModeOn());
  EXPECT_FALSE(Device()->FCancelSet());
  EXPECT_FALSE(Device()->IsInited());
  // -1 stands for no API call in progress.
  EXPECT_EQ(Device()->GetCurrentAPIID(), -1);
  Stop();
  EXPECT_EQ(g_pCmdQ.load(), nullptr);
  EXPECT_EQ(g_pModemNotifyQ.load(), nullptr);
  // Added at start, removed at unload.
  const auto notices = host::process::PowerPolicyNotices();
  // Fatal on a mismatch, because the lines below index both entries. Data 1 enters the unattended
  // mode and 0 leaves it.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].message, PPN_UNATTENDEDMODE);
  EXPECT_EQ(notices[0].data, 1u);
  EXPECT_EQ(notices[1].data, 0u);
}

// A test that runs the clock fast starts the device all the same: the start
// runs on the real clock (the start-up gives its threads 10 s of handset
// time, a moment of a loaded machine's time on a fast clock), and the clock
// runs as fast as before once the device has started.
TEST_F(RilHandleTest, ADeviceStartedWhileTheClockRunsFastStartsAndTheClockRunsFastAgain) {
  SetFastClock(1e6);  // the start-up's 10 s would be 10 microseconds
  const DWORD_PTR started = Start();
  // Read before SetReal below changes the mode. The clock goes back to real time ahead of the
  // first fatal check, so a failed start cannot leave it running fast.
  const bool fastAgain = host::clock::GetMode() == host::clock::Mode::Scaled;
  host::clock::SetReal();
  ASSERT_NE(started, 0u) << "the device did not start";
  EXPECT_EQ(RilLiveDriverThreads(), 4);
  EXPECT_TRUE(fastAgain);
}

TEST_F(RilHandleTest, TheUnattendedModeIsRequestedOnceAndRetriedAfterARefusal) {
  ASSERT_NE(Start(), 0u);
  // Start has already requested the mode, so this repeat sends nothing and the notice count stays
  // at 1.
  Device()->SetUnattendedMode(TRUE);
  EXPECT_EQ(host::process::PowerPolicyNotices().size(), 1u);
  host::process::SetPowerPolicyRefused(true);
  Device()->SetUnattendedMode(FALSE);
  // A refused request leaves the flag unchanged. Had it been cleared, the next call with FALSE
  // would look like a repeat and never reach the power manager.
  EXPECT_TRUE(Device()->IsUnattendedModeOn());
  host::process::SetPowerPolicyRefused(false);
  Device()->SetUnattendedMode(FALSE);
  EXPECT_FALSE(Device()->IsUnattendedModeOn());
  Device()->SetUnattendedMode(FALSE);
  Device()->SetUnattendedMode(TRUE);
  EXPECT_TRUE(Device()->IsUnattendedModeOn());
}

TEST_F(RilHandleTest, TheReadyStateIsCombinedBroadcastAndPublished) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  Device()->UpdateReadyState(RIL_READYSTATE_SIM, FALSE);
  // Adds its bit to the SIM bit set just before instead of replacing it; the published word holds
  // both.
  Device()->UpdateReadyState(RIL_READYSTATE_UNLOCKED, TRUE);
  DWORD published = 0;
  ASSERT_TRUE(host::process::PublishedState(kReadyStateId, &published));
  EXPECT_EQ(published, RIL_READYSTATE_SIM | RIL_READYSTATE_UNLOCKED);

  // Only the notifying update reaches the clients: the 20-byte equipment-state record.
  const Fetched fetched = Fetch(client.open, 64);
  ASSERT_TRUE(fetched.ok);
  // A 16-byte header and the 20-byte record make 36. The record starts at offset 16 with its own
  // size, followed by the parameter mask at 20 and the ready state in its last word at 32.
  EXPECT_EQ(fetched.count, 36u);
  EXPECT_EQ(Word(fetched.bytes, 8), RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
  EXPECT_EQ(Word(fetched.bytes, 16), 20u);
  EXPECT_EQ(Word(fetched.bytes, 20), RIL_PARAM_EQUIPMENTSTATE_READYSTATE);
  EXPECT_EQ(Word(fetched.bytes, 24), 0u);
  EXPECT_EQ(Word(fetched.bytes, 28), 0u);
  EXPECT_EQ(Word(fetched.bytes, 32), RIL_READYSTATE_SIM | RIL_READYSTATE_UNLOCKED);
  // Nothing further is queued: two updates were made, but the one with FALSE published its state
  // without telling the clients.
  EXPECT_FALSE(Fetch(client.open, 64).ok);

  // Zero is not combined with the old bits, which would change nothing; it clears the whole state.
  Device()->UpdateReadyState(0, FALSE);
  ASSERT_TRUE(host::process::PublishedState(kReadyStateId, &published));
  EXPECT_EQ(published, 0u);
}

TEST_F(RilHandleTest, AFinishedBringUpWithoutASessionIsAFailure) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  // Gives the failed bring-up something to clear, so the zero published afterwards is a real
  // change.
  Device()->UpdateReadyState(RIL_READYSTATE_SIM, FALSE);
  Device()->FinishInit(TRUE);  // the modem session is not open
  EXPECT_FALSE(Device()->IsInited());
  // The init event is signalled on failure too, so a waiter wakes either way and has to ask
  // IsInited for the outcome.
  EXPECT_TRUE(IsSignalled(Device()->GetInitEvent()));
  DWORD published = 0xFF;
  ASSERT_TRUE(host::process::PublishedState(kReadyStateId, &published));
  EXPECT_EQ(published, 0u);
  // The failure also reaches the clients, as an equipment-state record whose ready state at offset
  // 32 is 0.
  const Fetched fetched = Fetch(client.open, 64);
  ASSERT_TRUE(fetched.ok);
  EXPECT_EQ(Word(fetched.bytes, 8), RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
  EXPECT_EQ(Word(fetched.bytes, 32), 0u);
}

TEST_F(RilHandleTest, ASuccessfulBringUpMarksTheModemReady) {
  ASSERT_NE(Start(), 0u);
  // Set beforehand so that the test can see a successful bring-up clear the suspended flag.
  Device()->SetSuspendFlag(TRUE);
  Device()->SetSessionOpen(TRUE);
  Device()->FinishInit(TRUE);
  EXPECT_TRUE(Device()->IsInited());
  EXPECT_FALSE(Device()->IsSuspended());
  EXPECT_TRUE(IsSignalled(Device()->GetInitEvent()));
  DWORD published = 0;
  ASSERT_TRUE(host::process::PublishedState(kReadyStateId, &published));
  // Only the INITIALIZED bit is compared, so other ready bits may be set beside it.
  EXPECT_EQ(published & RIL_READYSTATE_INITIALIZED, RIL_READYSTATE_INITIALIZED);
  Device()->SetSessionOpen(FALSE);
  Device()->UpdateReadyState(0, FALSE);
}

TEST_F(RilHandleTest, CancelWinsOverAQueuedCommand) {
  ASSERT_NE(Start(), 0u);
  // The queue's event and the cancel event both signalled: the wait reports cancel.
  SetEvent(Device()->GetCancelEvent());
  EXPECT_TRUE(Device()->FCancelSet());
  // FALSE is the answer for a cancel. The event is set before the call, so the wait ends at once.
  EXPECT_FALSE(Device()->WaitForCommandOrCancel());
}

TEST_F(RilHandleTest, TheCurrentApiIdAndTheSuspendedFlag) {
  ASSERT_NE(Start(), 0u);
  Device()->SetCurrentAPIID(74);
  EXPECT_EQ(Device()->GetCurrentAPIID(), 74);
  Device()->SetCurrentAPIID(-1);
  EXPECT_FALSE(Device()->IsSuspended());
  Device()->SetSuspendFlag(TRUE);
  EXPECT_TRUE(Device()->IsSuspended());
  Device()->SetSuspendFlag(FALSE);
  EXPECT_FALSE(Device()->IsSuspended());
}

TEST_F(RilHandleTest, TheCarrierIndexKeepsThePreviousOne) {
  ASSERT_NE(Start(), 0u);
  Device()->SetCarrierIndex(3);
  Device()->SetCarrierIndex(5);
  EXPECT_EQ(Device()->GetCarrierIndex(), 5);
  EXPECT_EQ(Device()->GetPreviousCarrierIndex(), 3);
}

TEST_F(RilHandleTest, AStartedDeviceStartsOnlyOnce) {
  ASSERT_NE(Start(), 0u);
  Device()->SetSessionOpen(TRUE);
  Device()->FinishInit(TRUE);
  // Counted after the bring-up has finished, then compared: StartInit on a ready device reports
  // TRUE but launches no further thread.
  const LONG threads = RilLiveDriverThreads();
  EXPECT_TRUE(Device()->StartInit());
  EXPECT_EQ(RilLiveDriverThreads(), threads);
  Device()->SetSessionOpen(FALSE);
}

TEST_F(RilHandleTest, TheModemPresenceEventStartsTheBringUp) {
  ASSERT_NE(Start(), 0u);
  // Opens the event by name without creating it, so a NULL here means the running driver holds no
  // event of that name.
  HANDLE present = OpenEventW(EVENT_ALL_ACCESS, FALSE, RIL_MODEM_PRESENT_EVENT);
  ASSERT_NE(present, nullptr);
  SetEvent(present);
  // The bring-up ends, successfully or not, and says so.
  EXPECT_EQ(WaitForSingleObject(Device()->GetInitEvent(), 10000), WAIT_OBJECT_0);
  CloseHandle(present);
}

}  // namespace
}  // namespace rctest
