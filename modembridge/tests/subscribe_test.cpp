// Subscriptions of the notification engine checked against the simulated
// module's call log: the outside callbacks are registered on the first
// subscription of a handler and withdrawn on its last; suspend and resume.
#include "bridge_test_support.h"

using namespace bridgetest;

namespace {

using Key = CVekNotify::HandlerKey;

// Lists the ids held under one handler in the engine's own order. Comparing the result with a
// literal vector therefore checks the order as well as the members.
std::vector<DWORD> IdsOf(Key handler) {
  std::vector<DWORD> ids;
  for (const auto& item : g_VekNotify.CallbacksOf(handler)) ids.push_back(item.aNotify);
  return ids;
}
// The engine groups subscriptions by the handler's member function, not by id. Two ids with the
// same handler share one key and so one set of outside registrations.
const Key kSignal = VekHandlerKey(&CVekNotify::OrloAPISignalStrengthCallback);
const Key kPower = VekHandlerKey(&CVekNotify::OrloAPIPowerCallback);

// The tests rely on the fixture to start them with a selected client, an empty call log and
// VEK_NOTIFY_Power already subscribed.
class Subscriptions : public BridgeTest {};

// Registrations gives the on and off calls of one function in order, so {true} means registered
// once and {true, false} means registered and then withdrawn.
TEST_F(Subscriptions, SignalHandlerRegistersOnFirstIdAndWithdrawsOnLast) {
  EXPECT_EQ(VekNotify(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekNotify(VEK_NOTIFY_ServiceIndication, 8000), VEK_RCODE_OK);
  // Two ids were subscribed but one registration is logged: the second id found its handler
  // already in use.
  EXPECT_EQ(Registrations("SetSignalStrengthCallback"), std::vector<bool>{true});
  EXPECT_EQ(Registrations("SetNetworkTimeCallback"), std::vector<bool>{true});
  EXPECT_EQ(Registrations("SetDataCapabilitiesCallback"), std::vector<bool>{true});
  EXPECT_EQ(Registrations("SetSystemSelectionPrefCallback"), std::vector<bool>{true});
  // The thresholds go to the module together with the signal registration; no separate call from
  // the client is needed.
  EXPECT_EQ(orlo::SignalThresholds(), (std::vector<INT8>{-105, -95, -85, -75, -65}));
  EXPECT_EQ(IdsOf(kSignal), (std::vector<DWORD>{VEK_NOTIFY_Rssi, VEK_NOTIFY_ServiceIndication}));

  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
  // The history is unchanged because the service indication id still sits under the signal
  // handler. Withdrawing here would silence that id too.
  EXPECT_EQ(Registrations("SetSignalStrengthCallback"), std::vector<bool>{true});
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::SignalStrength));

  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_ServiceIndication, 8000), VEK_RCODE_OK);
  // Now the handler has no id left, so the withdrawal goes out. Signal strength and data
  // capabilities are the two that the chain takes back.
  EXPECT_EQ(Registrations("SetSignalStrengthCallback"), (std::vector<bool>{true, false}));
  EXPECT_EQ(Registrations("SetDataCapabilitiesCallback"), (std::vector<bool>{true, false}));
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::SignalStrength));
  // Network time and emergency mode stay registered.
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::NetworkTime));
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::SystemSelectionPref));
  EXPECT_TRUE(IdsOf(kSignal).empty());
}

// The count is kept per id and runs 1, 2, 1, 0. The outside callback follows it only at the ends:
// registered on the way from 0 to 1, withdrawn on the way from 1 to 0.
TEST_F(Subscriptions, SameIdTwiceIsCountedAndWithdrawnOnTheSecondStop) {
  EXPECT_EQ(VekNotify(VEK_NOTIFY_RoamingStatus, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekNotify(VEK_NOTIFY_RoamingStatus, 8000), VEK_RCODE_OK);
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_RoamingStatus), 2u);
  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_RoamingStatus, 8000), VEK_RCODE_OK);
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_RoamingStatus), 1u);
  EXPECT_EQ(Registrations("SetRoamingIndicatorCallback"), std::vector<bool>{true});
  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_RoamingStatus, 8000), VEK_RCODE_OK);
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_RoamingStatus), 0u);
  EXPECT_EQ(Registrations("SetRoamingIndicatorCallback"), (std::vector<bool>{true, false}));
}

// Ids without a row are refused by both calls with the same code. VEK_NOTIFY_Device_Time is among
// them although clients do receive it: it comes with network time and is not subscribed.
TEST_F(Subscriptions, IdsOutsideTheTableAreRefusedAndRecordNothing) {
  const DWORD ids[] = {2268, VEK_NOTIFY_CallCallerID, VEK_NOTIFY_CallExtendedCallerID, VEK_NOTIFY_CallPrivacy,
                       VEK_NOTIFY_E911Mode, VEK_NOTIFY_PowerSaveEnter, VEK_NOTIFY_Device_Time, 0, 0xFFFFFFFF};
  for (DWORD id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(VekNotify(id, 8000), VEK_RCODE_NOT_APPLICABLE);
    EXPECT_EQ(VekStopNotify(id, 8000), VEK_RCODE_NOT_APPLICABLE);
    EXPECT_EQ(g_VekNotify.SubscriptionCount(id), 0u);
  }
  // The refusal happens before the module is reached, so neither a registration nor a withdrawal
  // is logged.
  EXPECT_TRUE(orlo::Calls().empty());
}

TEST_F(Subscriptions, RefusedAndNeverEnabledIdsAreLogged) {
  EXPECT_EQ(VekNotify(2268, 8000), VEK_RCODE_NOT_APPLICABLE);
  // This id has a row but no subscription, so the stop is carried out and succeeds with a log
  // line, unlike 2268, which has no row and is refused.
  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_Hdr_Roam_Status, 8000), VEK_RCODE_OK);
  EXPECT_TRUE(LogHas(u"VEK_NOTIFY = 2268 is NOT supported"));
  EXPECT_TRUE(LogHas(u"VekNotify = 1041 has never been enabled yet. Stop notification with modem anyway"));
}

TEST_F(Subscriptions, StoppingAnotherPowerIdKeepsThePowerCallback) {
  // Selection subscribed id 5 on the client's behalf.
  EXPECT_EQ(IdsOf(kPower), std::vector<DWORD>{VEK_NOTIFY_Power});
  // The stopped id was not subscribed itself, but id 5 is still held under the same handler. That
  // is what keeps the withdrawal from being sent; compare the next test, where the handler is
  // empty.
  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_PowerSave, 8000), VEK_RCODE_OK);
  EXPECT_EQ(CallCount("SetPowerCallback"), 0u);
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::Power));
}

TEST_F(Subscriptions, StoppingAnIdNeverSubscribedWithdrawsAnyway) {
  // 1025 is one of the statuses that the map does not turn into the general failure. Getting its
  // code back shows that the stop reached the module and returned the status of that very call.
  ASSERT_TRUE(orlo::ForceNext("SetRoamingIndicatorCallback", 1025));
  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_RoamingStatus, 8000), VEK_RCODE_NOT_APPLICABLE);
  // A lone false: a withdrawal with no registration before it.
  EXPECT_EQ(Registrations("SetRoamingIndicatorCallback"), std::vector<bool>{false});
  // The forced status is used up by one call, so the same stop now succeeds.
  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_RoamingStatus, 8000), VEK_RCODE_OK);
}

// Subscribing this id also subscribes the four session ids, and one stop takes all five back. The
// callbacks split on the stop: dormancy and session state are withdrawn, while call info, info
// records and USSD stay registered.
TEST_F(Subscriptions, CallNotificationStatusBringsTheSessionIdsAndKeepsCallCallbacksOnStop) {
  EXPECT_EQ(VekNotify(VEK_NOTIFY_CallNotificationStatus, 8000), VEK_RCODE_OK);
  for (DWORD id : {VEK_NOTIFY_CallDormant, VEK_NOTIFY_CallConnecting, VEK_NOTIFY_CallConnected,
                   VEK_NOTIFY_CallDisconnected, VEK_NOTIFY_CallNotificationStatus}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(g_VekNotify.SubscriptionCount(id), 1u);
  }
  // Three ids share the session state path, yet each function is called once, because the
  // registration is made for the handler and not for each id.
  for (const char* fn : {"SetDormancyStatusCallback", "SetSessionStateCallback", "SetCallInfoCallback",
                         "SetInfoRecCallback", "SetUSSDNotificationCallback"}) {
    SCOPED_TRACE(fn);
    EXPECT_EQ(Registrations(fn), std::vector<bool>{true});
  }
  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_CallNotificationStatus, 8000), VEK_RCODE_OK);
  for (DWORD id : {VEK_NOTIFY_CallDormant, VEK_NOTIFY_CallConnecting, VEK_NOTIFY_CallConnected,
                   VEK_NOTIFY_CallDisconnected, VEK_NOTIFY_CallNotificationStatus}) {
    // One stop is enough since each of these ids was counted once. Had the client subscribed one
    // of them itself as well, its count would be higher.
    SCOPED_TRACE(id);
    EXPECT_EQ(g_VekNotify.SubscriptionCount(id), 0u);
  }
  EXPECT_EQ(Registrations("SetDormancyStatusCallback"), (std::vector<bool>{true, false}));
  EXPECT_EQ(Registrations("SetSessionStateCallback"), (std::vector<bool>{true, false}));
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::CallInfo));
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::InfoRec));
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::USSDInfo));
}

// The phonebook callbacks are not the messaging ones: they were registered
// with the client's callback and stay, so that a handset without messaging
// reads its phonebook too.
TEST_F(Subscriptions, NewMessageIdRegistersTheMessagingCallbacksAndKeepsTheEmergencyList) {
  // Asserted first, because the closing checks that these two are still registered would say
  // nothing if they had not been registered to begin with.
  ASSERT_TRUE(orlo::IsRegistered(orlo::Callback::PhonebookRecordRead));
  ASSERT_TRUE(orlo::IsRegistered(orlo::Callback::AllPhonebookInitDone));
  EXPECT_EQ(VekNotify(VEK_NOTIFY_SmsStatus, 8000), VEK_RCODE_OK);
  // The whole list is compared, so an additional call or another order fails too. The emergency
  // list comes last, and its status decides the subscription, as the chain test further down
  // shows.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"SetNewSMSCBCallback", "SetNewSMSCallback", "SetMsgWaitingCallback",
                                                   "SetEmergencyListCallback"}));
  // Cleared so that the next list holds the calls of the stop alone.
  orlo::ClearCalls();
  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_SmsStatus, 8000), VEK_RCODE_OK);
  // The withdrawal order is not the reverse of the registration order, and the emergency list is
  // missing from it on purpose: it has to outlive the messaging subscription.
  EXPECT_EQ(CallNames(),
            (std::vector<std::string>{"SetNewSMSCBCallback", "SetMsgWaitingCallback", "SetNewSMSCallback"}));
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::EmergencyList));
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::PhonebookRecordRead));
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::AllPhonebookInitDone));
}

TEST_F(Subscriptions, IdsWithoutOutsideCallbacksAreKeptUnderTheirOwnHandler) {
  for (DWORD id : {VEK_NOTIFY_SmsSendStatus, VEK_NOTIFY_PhonebookReady, VEK_NOTIFY_NetworkSelection,
                   VEK_NOTIFY_PlmnAvailable, VEK_NOTIFY_NetworkScan}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(VekNotify(id, 8000), VEK_RCODE_OK);
    DWORD change = 7;
    WORD row = 0;
    // The query succeeds while the id is subscribed and reports its row in the table, which the
    // next line checks by reading the id back from that row.
    EXPECT_TRUE(g_VekNotify.UpdateNotifyList(id, CVekNotify::kOpQuery, &change, &row));
    EXPECT_EQ(CVekNotify::VekNotifyTable[row].aNotify, id);
  }
  // Each is its own key: five subscriptions, no outside registration.
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_EQ(VekStopNotify(VEK_NOTIFY_PlmnAvailable, 8000), VEK_RCODE_OK);
  // The query accepts null for both outputs when just the answer is wanted.
  EXPECT_FALSE(g_VekNotify.UpdateNotifyList(VEK_NOTIFY_PlmnAvailable, CVekNotify::kOpQuery, nullptr, nullptr));
  // Stopping one id must not touch its neighbours, which would happen if ids without outside
  // callbacks shared one empty key.
  EXPECT_TRUE(g_VekNotify.UpdateNotifyList(VEK_NOTIFY_SmsSendStatus, CVekNotify::kOpQuery, nullptr, nullptr));
}

// An id leads to a single row number, as the query above shows, so a duplicate row would make the
// lookup depend on the order of the table. Comparing with j above i covers each pair once.
TEST_F(Subscriptions, TheTableHoldsEachIdOnce) {
  for (int i = 0; i < CVekNotify::kTableRows; ++i) {
    for (int j = i + 1; j < CVekNotify::kTableRows; ++j) {
      EXPECT_NE(CVekNotify::VekNotifyTable[i].aNotify, CVekNotify::VekNotifyTable[j].aNotify) << i << " " << j;
    }
  }
}

// A registration the module refuses is not kept as a live subscription: the
// next subscription tries the registration again.
// Each chain of registrations takes the status of one named step; only a
// failure of that step fails the subscription (which is then not kept and is
// tried again by the next subscription). A failure of another step is logged
// and the subscription is kept.
TEST_F(Subscriptions, OnlyTheNamedRegistrationOfAChainDecidesTheSubscription) {
  struct Case {
    DWORD id;
    const char* function;  // the OrloApi registration forced to fail once
    bool fails;
  };
  // Rows with the same id and different functions belong together: they show which step of the
  // chain decides and that the others do not.
  const Case cases[] = {
      {VEK_NOTIFY_RoamingStatus, "SetRoamingIndicatorCallback", true},
      // Signal: the emergency-mode registration's status is taken.
      {VEK_NOTIFY_Rssi, "SetSystemSelectionPrefCallback", true},
      {VEK_NOTIFY_Rssi, "SetSignalStrengthCallback", false},
      {VEK_NOTIFY_Rssi, "SetNetworkTimeCallback", false},
      // Messaging: the last one's, the emergency list.
      {VEK_NOTIFY_SmsStatus, "SetEmergencyListCallback", true},
      {VEK_NOTIFY_SmsStatus, "SetNewSMSCallback", false},
      {VEK_NOTIFY_CallByteCounter, "SetByteTotalsCallback", true},
      // OMA-DM state: the second one's.
      {VEK_NOTIFY_OMADM_State, "SetVEKOMAEXEventCallback", true},
      {VEK_NOTIFY_OMADM_State, "SetOMADMStateCallback", false},
      // 1027: the last one's, USSD.
      {VEK_NOTIFY_CallNotificationStatus, "SetUSSDNotificationCallback", true},
      {VEK_NOTIFY_CallNotificationStatus, "SetInfoRecCallback", false},
  };
  // The cases run one after another on the same engine, so each has to end with no subscription of
  // its own left. Otherwise the handler would still count as registered and the next forced
  // failure might not be met.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // Without this the count of two calls checked below would include calls from earlier cases on
    // the same function.
    orlo::ClearCalls();
    // Forces a single failure with status 1, which the status map turns into the general failure.
    // The retry further down then meets a normal module.
    ASSERT_TRUE(orlo::ForceNext(c.function, 1));
    EXPECT_EQ(VekNotify(c.id, 8000), c.fails ? VEK_RCODE_FAILED : VEK_RCODE_OK);
    // A failed subscription must leave a count of 0. With a count of 1 the next call would take
    // the handler as registered and never try again.
    EXPECT_EQ(g_VekNotify.SubscriptionCount(c.id), c.fails ? 0u : 1u);
    if (c.id == VEK_NOTIFY_CallNotificationStatus) {
      // The ids subscribed along with 1027 stand on their own registrations.
      EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_CallConnected), 1u);
      EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_CallDormant), 1u);
    }
    if (c.fails) {
      // The next subscription registers again and is kept.
      EXPECT_EQ(VekNotify(c.id, 8000), VEK_RCODE_OK);
      // Two calls: the one that was refused and the retry.
      EXPECT_EQ(CallCount(c.function), 2u);
      EXPECT_EQ(g_VekNotify.SubscriptionCount(c.id), 1u);
    }
    // This also covers the cases where a minor step failed: the subscription was kept, so a single
    // stop brings it to 0.
    EXPECT_EQ(VekStopNotify(c.id, 8000), VEK_RCODE_OK);
    EXPECT_EQ(g_VekNotify.SubscriptionCount(c.id), 0u);
    if (c.id == VEK_NOTIFY_CallNotificationStatus && c.fails) {
      // The failed 1027 left its own ids subscribed once more.
      for (DWORD id : {VEK_NOTIFY_CallDormant, VEK_NOTIFY_CallConnecting, VEK_NOTIFY_CallConnected,
                       VEK_NOTIFY_CallDisconnected}) {
        // Traced for the failing 1027 row: the first attempt leaves the session ids at 1 and 1027
        // at 0, the retry makes them 2 and 1, and the stop takes one off each. The session ids
        // remain at 1, so each needs one more stop.
        EXPECT_EQ(VekStopNotify(id, 8000), VEK_RCODE_OK);
      }
    }
  }
}

TEST_F(Subscriptions, UnboundRegistrationIsReportedAndNotKept) {
  // A module that lacks the registration function: the static pointer is empty.
  const auto saved = CVekOrloDll::mpFNSetOMADMNIAlertCB;
  // The pointer is static and shared by the whole test program, so it has to be put back before
  // the test ends.
  CVekOrloDll::mpFNSetOMADMNIAlertCB = nullptr;
  // An empty pointer is reported as a failure instead of being called, and the subscription is
  // dropped just as after a refusal by the module.
  EXPECT_EQ(VekNotify(VEK_NOTIFY_OMADM_NI_Alert, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_OMADM_NI_Alert), 0u);
  CVekOrloDll::mpFNSetOMADMNIAlertCB = saved;
  // The earlier failure leaves nothing behind that blocks a later attempt.
  EXPECT_EQ(VekNotify(VEK_NOTIFY_OMADM_NI_Alert, 8000), VEK_RCODE_OK);
}

// Startup clears two separate things, the subscription lists and the engine's callback slot. The
// client callback is held in a second place as well, which startup leaves alone.
TEST_F(Subscriptions, StartupEmptiesTheSubscriptionsAndTheEngineSlot) {
  EXPECT_EQ(VekNotify(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekApiStartup(), VEK_RCODE_OK);
  // Called twice to show that startup may be repeated and succeeds on an engine that is already
  // empty.
  EXPECT_EQ(VekApiStartup(), VEK_RCODE_OK);
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_Rssi), 0u);
  // The power subscription made during selection goes as well, not just those the client asked
  // for.
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_Power), 0u);
  EXPECT_EQ(CVekNotify::GetClientCallback(), nullptr);
  // The C functions' copy stays: network time still reaches the client, a
  // signal event does not (no subscription, no engine slot).
  SYSTEMTIME time = {2009, 5, 2, 12, 10, 20, 30, 0};
  // Both events are raised, and the single id expected below shows that one path is open and the
  // other closed.
  orlo::RaiseNetworkTime(time, 8, 1);
  orlo::RaiseSignalStrength(-70, orlo::kRadioCdma1x);
  Settle();
  EXPECT_EQ(Capture::Ids(Capture::Take()), std::vector<DWORD>{VEK_NOTIFY_Device_Time});
}

// Subscribing does not depend on a client callback being present. The event then finds nobody to
// deliver to and is dropped without an error.
TEST_F(Subscriptions, NotifyBeforeTheEngineHasACallbackStillSubscribes) {
  VekDeRegisterCallback(0);
  EXPECT_EQ(VekNotify(VEK_NOTIFY_CallByteCounter, 8000), VEK_RCODE_OK);
  orlo::RaiseByteTotals(1, 2);
  Settle();
  EXPECT_TRUE(Capture::Take().empty());
}

class SuspendResume : public BridgeTest {};

// Suspend withdraws the outside callbacks but keeps the subscriptions. Resume uses those kept
// subscriptions to decide what to register again.
TEST_F(SuspendResume, SuspendWithdrawsTheSuspendSetAndResumeRestoresIt) {
  ASSERT_EQ(VekNotify(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
  ASSERT_EQ(VekNotify(VEK_NOTIFY_RFInfo, 8000), VEK_RCODE_OK);
  ASSERT_EQ(VekNotify(VEK_NOTIFY_RoamingStatus, 8000), VEK_RCODE_OK);
  orlo::ClearCalls();

  // 2 is the power state that triggers the withdrawal; the last test shows that 1 and 3 do
  // nothing.
  EXPECT_EQ(VekHandleSuspend(2), VEK_RCODE_OK);
  // Network time, emergency mode and power are registered at this point too but do not appear, so
  // they stay active during suspend. The exact list also shows that handlers without a
  // subscription are skipped.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"SetSignalStrengthCallback", "SetDataCapabilitiesCallback",
                                                   "SetRFInfoCallback", "SetRoamingIndicatorCallback"}));
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::SignalStrength));
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::RFInfo));
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::RoamingIndicator));
  // The count has to survive suspend, or resume would have nothing to restore.
  EXPECT_EQ(g_VekNotify.SubscriptionCount(VEK_NOTIFY_Rssi), 1u);

  orlo::ClearCalls();
  EXPECT_EQ(VekHandleResume(0), VEK_RCODE_OK);
  // Resume finishes its work on another thread, so the test has to settle before it looks at
  // registrations or deliveries.
  Settle();
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::SignalStrength));
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::RFInfo));
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::RoamingIndicator));
  // The thresholds are sent again with the signal registration, so the module need not remember
  // them across suspend.
  EXPECT_EQ(orlo::SignalThresholds(), (std::vector<INT8>{-105, -95, -85, -75, -65}));
  // The signal records are refreshed on the resume thread, under the lock.
  const std::vector<Received> received = Capture::Take();
  // Three ids are subscribed but only the signal one is delivered: resume refreshes the signal
  // records and merely registers the others again.
  ASSERT_EQ(Capture::Ids(received), std::vector<DWORD>{VEK_NOTIFY_Rssi});
  EXPECT_TRUE(received[0].lockHeld);
  // The record arrives neither on the thread that called resume nor on the module's callback
  // thread, so a client callback must be ready for a third one.
  EXPECT_NE(received[0].threadId, GetCurrentThreadId());
  EXPECT_FALSE(orlo::IsCallbackThread(received[0].threadId));
}

TEST_F(SuspendResume, NothingSubscribedWithdrawsAndDeliversNothing) {
  // Selection subscribed the power id, so it must be stopped first to have an engine with no
  // subscriptions at all.
  ASSERT_EQ(VekStopNotify(VEK_NOTIFY_Power, 0), VEK_RCODE_OK);
  // The stop above may log a withdrawal of its own, which the empty log expected below must not
  // include.
  orlo::ClearCalls();
  EXPECT_EQ(VekHandleSuspend(2), VEK_RCODE_OK);
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_EQ(VekHandleResume(0), VEK_RCODE_OK);
  Settle();
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_TRUE(Capture::Take().empty());
}

// A signal subscription is present here, so the empty log proves that the states are ignored and
// not that there was nothing to withdraw.
TEST_F(SuspendResume, OtherPowerStatesDoNothing) {
  ASSERT_EQ(VekNotify(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
  orlo::ClearCalls();
  EXPECT_EQ(VekHandleSuspend(1), VEK_RCODE_OK);
  EXPECT_EQ(VekHandleSuspend(3), VEK_RCODE_OK);
  EXPECT_EQ(VekHandleResume(4), VEK_RCODE_OK);
  Settle();
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_TRUE(Capture::Take().empty());
}

}  // namespace
