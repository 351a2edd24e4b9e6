// Callback registrations of the simulated module and the control functions
// that raise each callback on the module's thread.
#include <array>

#include "sim.h"

namespace orlosim {
namespace {

// The settings given with the last registration that carries them.
struct Registrations {
  // Being innermost means that no other lock may be taken while this one is held, so the functions
  // below only copy or assign under it.
  std::mutex lock;  // innermost
  std::vector<INT8> thresholds;
  BYTE byteTotalsInterval = 0;
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// no start-up order is needed.
Registrations& Regs() {
  static Registrations regs;
  return regs;
}

// The callback's type is erased to void (*)() for storage. Whatever raises the callback must
// therefore name the same tFN type that its registration function takes, since calling through
// another type is undefined. A null fn stays null through the cast and reads as "not registered".
template <typename Fn>
ULONG Register(Callback callback, Fn fn) {
  SetRegistered(callback, reinterpret_cast<void (*)()>(fn));
  return kStatusOk;
}

// Queues one call of each client's registered callback of type Fn with the arguments.
template <typename Fn, typename... Args>
void Raise(Callback callback, Args... args) {
  // The arguments are captured by value because the call happens later on the module's thread,
  // when the raising function has returned. The captured copies are const, so callbacks that take
  // pointers to writable data get their own functions further down.
  Post([callback, args...] { DeliverAs<Fn>(callback, [args...](Fn fn) { fn(args...); }); });
}

// The same for a state report, which the next report of its kind (the
// callback and `variant`) replaces.
template <typename Fn, typename... Args>
void RaiseState(Callback callback, ULONG variant, Args... args) {
  // The variant separates reports that share a callback but must not replace each other, such as
  // the signal of two radio interfaces. Callbacks with a single kind of report pass 0.
  Post([callback, variant, args...] {
    DeliverAs<Fn>(callback, [args...](Fn fn) { fn(args...); }, StateKind(callback, variant));
  });
}

}  // namespace

// Reports the power mode as a replaceable state, whereas RaisePower queues each report as an event
// that is not replaced.
void RaisePowerUnchanged(ULONG mode) { RaiseState<tFNPower>(Callback::Power, 0, mode); }

// Taken by value and moved in, so the caller's list is copied at most once and that copy is made
// before the lock is taken.
void SetSignalThresholds(std::vector<INT8> thresholds) {
  Registrations& regs = Regs();
  std::lock_guard guard(regs.lock);
  regs.thresholds = std::move(thresholds);
}

void SetByteTotalsInterval(BYTE interval) {
  Registrations& regs = Regs();
  std::lock_guard guard(regs.lock);
  regs.byteTotalsInterval = interval;
}

// Resets only the settings that came with registrations; the registered callbacks themselves are
// not touched here.
void ClearRegistrationSettings() {
  Registrations& regs = Regs();
  std::lock_guard guard(regs.lock);
  regs.thresholds.clear();
  regs.byteTotalsInterval = 0;
}

// ---- The registration functions.

ULONG Handler<OrloFn::VekSetDeviceRemovalCallback>::Call(tFNDeviceRemoval fn) {
  return Register(Callback::DeviceRemoval, fn);
}
ULONG Handler<OrloFn::SetSessionStateCallback>::Call(tFNSessionState fn) { return Register(Callback::SessionState, fn); }
ULONG Handler<OrloFn::SetDataBearerCallback>::Call(tFNDataBearer fn) { return Register(Callback::DataBearer, fn); }
ULONG Handler<OrloFn::SetDormancyStatusCallback>::Call(tFNDormancyStatus fn) {
  return Register(Callback::DormancyStatus, fn);
}
ULONG Handler<OrloFn::SetMobileIPStatusCallback>::Call(tFNMobileIPStatus fn) {
  return Register(Callback::MobileIPStatus, fn);
}
ULONG Handler<OrloFn::SetActivationStatusCallback>::Call(tFNActivationStatus fn) {
  return Register(Callback::ActivationStatus, fn);
}
ULONG Handler<OrloFn::SetPowerCallback>::Call(tFNPower fn) { return Register(Callback::Power, fn); }
ULONG Handler<OrloFn::SetRoamingIndicatorCallback>::Call(tFNRoamingIndicator fn) {
  return Register(Callback::RoamingIndicator, fn);
}
ULONG Handler<OrloFn::SetSignalStrengthCallback>::Call(tFNSignalStrength fn, BYTE count, INT8* pThresholds) {
  // A count without an array is refused before anything changes, so the earlier thresholds and
  // callback stay in force. A count of 0 with a null array is accepted and means no thresholds.
  if (fn != nullptr && count > 0 && pThresholds == nullptr) return kStatusBadArgument;
  std::vector<INT8> thresholds;
  // When unregistering, fn is null and the list stays empty whatever the other arguments say, so
  // old thresholds do not outlive the callback.
  if (fn != nullptr && pThresholds != nullptr) thresholds.assign(pThresholds, pThresholds + count);
  // The thresholds are stored before the callback is registered, so code that sees the new
  // registration also finds its thresholds.
  SetSignalThresholds(std::move(thresholds));
  return Register(Callback::SignalStrength, fn);
}
ULONG Handler<OrloFn::SetRFInfoCallback>::Call(tFNRFInfo fn) { return Register(Callback::RFInfo, fn); }
ULONG Handler<OrloFn::SetNewSMSCallback>::Call(tFNNewSMS fn) { return Register(Callback::NewSMS, fn); }
ULONG Handler<OrloFn::SetNewSMSCBCallback>::Call(tFNNewSMSBroadcast fn) {
  return Register(Callback::NewSMSBroadcast, fn);
}
ULONG Handler<OrloFn::SetMsgWaitingCallback>::Call(tFNMsgWaiting fn) { return Register(Callback::MsgWaiting, fn); }
ULONG Handler<OrloFn::SetDataCapabilitiesCallback>::Call(tFNDataCapabilities fn) {
  return Register(Callback::DataCapabilities, fn);
}
ULONG Handler<OrloFn::SetByteTotalsCallback>::Call(tFNByteTotals fn, BYTE interval) {
  // Unregistering resets the interval to 0 even if the caller passes another value, so a non-zero
  // interval goes with a callback.
  SetByteTotalsInterval(fn != nullptr ? interval : 0);
  return Register(Callback::ByteTotals, fn);
}
ULONG Handler<OrloFn::SetOMADMStateCallback>::Call(tFNOMADMState fn) { return Register(Callback::OMADMState, fn); }
ULONG Handler<OrloFn::SetOMADMAlertCallback>::Call(tFNOMADMAlert fn) { return Register(Callback::OMADMAlert, fn); }
ULONG Handler<OrloFn::SetCallInfoCallback>::Call(tFNCallInfo fn) { return Register(Callback::CallInfo, fn); }
ULONG Handler<OrloFn::SetInfoRecCallback>::Call(tFNInfoRec fn) { return Register(Callback::InfoRec, fn); }
ULONG Handler<OrloFn::SetUSSDNotificationCallback>::Call(tFNUSSDInfo fn) { return Register(Callback::USSDInfo, fn); }
ULONG Handler<OrloFn::SetPhonebookRecordReadCallback>::Call(tFNPhonebookRecordRead fn) {
  return Register(Callback::PhonebookRecordRead, fn);
}
ULONG Handler<OrloFn::SetAllPhonebookInitDoneCallback>::Call(tFNAllPhonebookInitDone fn) {
  return Register(Callback::AllPhonebookInitDone, fn);
}
ULONG Handler<OrloFn::SetEmergencyListCallback>::Call(tFNEmergencyList fn) {
  return Register(Callback::EmergencyList, fn);
}
ULONG Handler<OrloFn::SetNetworkTimeCallback>::Call(tFNNetworkTime fn) { return Register(Callback::NetworkTime, fn); }
ULONG Handler<OrloFn::SetSystemSelectionPrefCallback>::Call(tFNSystemSelectionPref fn) {
  return Register(Callback::SystemSelectionPref, fn);
}
ULONG Handler<OrloFn::SetVEKOMAEXEventCallback>::Call(tFNOMAEXEvent fn) { return Register(Callback::OMAEXEvent, fn); }

}  // namespace orlosim

namespace host::orloapi {

using orlosim::Post;
using orlosim::Raise;
using orlosim::RaiseState;
using orlosim::DeliverAs;

// True only while a function is set: registering null makes this false again.
bool IsRegistered(Callback callback) { return orlosim::Registered(callback) != nullptr; }

// Returns a copy taken under the lock, so it stays usable if a client registers anew in the
// meantime.
std::vector<INT8> SignalThresholds() {
  orlosim::Registrations& regs = orlosim::Regs();
  std::lock_guard guard(regs.lock);
  return regs.thresholds;
}

BYTE ByteTotalsInterval() {
  orlosim::Registrations& regs = orlosim::Regs();
  std::lock_guard guard(regs.lock);
  return regs.byteTotalsInterval;
}

// Queued as an event, not as a replaceable state, so a connect followed quickly by a disconnect
// reaches the client as two calls in that order.
void RaiseSessionState(ULONG state, ULONG endReason) {
  Raise<tFNSessionState>(Callback::SessionState, state, endReason);
}
// Only the latest bearer matters to a client, so a newer report may replace one that is still
// waiting.
void RaiseDataBearer(ULONG bearer) { RaiseState<tFNDataBearer>(Callback::DataBearer, 0, bearer); }
void RaiseDormancyStatus(ULONG status) { RaiseState<tFNDormancyStatus>(Callback::DormancyStatus, 0, status); }
void RaiseMobileIPStatus(ULONG status) { Raise<tFNMobileIPStatus>(Callback::MobileIPStatus, status); }
void RaiseActivationStatus(ULONG status) { Raise<tFNActivationStatus>(Callback::ActivationStatus, status); }
void RaisePower(ULONG mode) { Raise<tFNPower>(Callback::Power, mode); }
void RaiseRoamingIndicator(ULONG roaming) {
  RaiseState<tFNRoamingIndicator>(Callback::RoamingIndicator, 0, roaming);
}
// The interface is passed twice: first as the variant, then as the callback's own second argument.
// A new report for one interface thus leaves a waiting report for another in place.
void RaiseSignalStrength(INT8 dBm, ULONG radioInterface) {
  RaiseState<tFNSignalStrength>(Callback::SignalStrength, radioInterface, dBm, radioInterface);
}
// As with the signal strength, the first radioInterface is the variant and the second is the
// callback's first argument.
void RaiseRFInfo(ULONG radioInterface, ULONG bandClass, ULONG channel) {
  RaiseState<tFNRFInfo>(Callback::RFInfo, radioInterface, radioInterface, bandClass, channel);
}
void RaiseNewSMS(ULONG storageType, ULONG index) { Raise<tFNNewSMS>(Callback::NewSMS, storageType, index); }

void RaiseNewSMSBroadcast(BYTE format, ULONG messageId, BYTE pageParam, std::vector<BYTE> page) {
  Post([=] {
    DeliverAs<tFNNewSMSBroadcast>(Callback::NewSMSBroadcast, [=](tFNNewSMSBroadcast fn) {
      // The callback takes a writable pointer, so each call gets a fresh copy and a client that
      // changes the page does not affect the next one. The pointer is valid only during the call;
      // an empty page is given as length 0 and null.
      std::vector<BYTE> copy = page;
      fn(format, messageId, pageParam, static_cast<WORD>(copy.size()), copy.empty() ? nullptr : copy.data());
    });
  });
}

void RaiseMsgWaiting(std::vector<WaitingMessage> messages) {
  Post([messages] {
    DeliverAs<tFNMsgWaiting>(Callback::MsgWaiting, [=](tFNMsgWaiting fn) {
      // The callback gets three parallel arrays instead of records: entry i of each describes
      // message i. Entries past the count are zero, and the array pointers are not null even when
      // there are no messages.
      BYTE types[VEK_WAITING_MSG_MAX] = {}, indications[VEK_WAITING_MSG_MAX] = {}, counts[VEK_WAITING_MSG_MAX] = {};
      // Messages beyond the arrays' capacity are dropped, which keeps the loop below within
      // bounds.
      const size_t n = messages.size() < VEK_WAITING_MSG_MAX ? messages.size() : VEK_WAITING_MSG_MAX;
      for (size_t i = 0; i < n; ++i) {
        types[i] = messages[i].type;
        indications[i] = messages[i].indication;
        counts[i] = messages[i].count;
      }
      fn(static_cast<BYTE>(n), types, indications, counts);
    });
  });
}

void RaiseDataCapabilities(std::vector<BYTE> caps) {
  Post([caps] {
    DeliverAs<tFNDataCapabilities>(
        Callback::DataCapabilities,
        [=](tFNDataCapabilities fn) {
          std::vector<BYTE> copy = caps;
          // The count is a single byte, so it is capped: 300 capabilities are reported as 255.
          // Without the cap, 256 would be narrowed to 0.
          fn(static_cast<BYTE>(copy.size() < 255 ? copy.size() : 255), copy.empty() ? nullptr : copy.data());
        },
        orlosim::StateKind(Callback::DataCapabilities));
  });
}

void RaiseByteTotals(ULONGLONG tx, ULONGLONG rx) { RaiseState<tFNByteTotals>(Callback::ByteTotals, 0, tx, rx); }
void RaiseOMADMState(ULONG state, ULONG failureReason) {
  Raise<tFNOMADMState>(Callback::OMADMState, state, failureReason);
}
void RaiseOMADMAlert(ULONG sessionType, WORD sessionId) {
  Raise<tFNOMADMAlert>(Callback::OMADMAlert, sessionType, sessionId);
}

void RaiseCallInfo(const CallInfoRecords& given) {
  // The records come by reference but are captured by value, since the caller's object may be gone
  // when the call is made.
  Post([given] {
    DeliverAs<tFNCallInfo>(Callback::CallInfo, [=](tFNCallInfo fn) {
      CallInfoRecords records = given;
      // Each optional part becomes a pointer into the local copy, or null when absent. The
      // callback has twelve positional parameters and only the first, second, fifth and sixth are
      // ever filled; the rest are passed as null.
      fn(records.callInfo ? &*records.callInfo : nullptr, records.remoteNumbers ? &*records.remoteNumbers : nullptr,
         nullptr, nullptr, records.serviceOptions ? &*records.serviceOptions : nullptr,
         records.endReasons ? &*records.endReasons : nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  });
}

void RaiseInfoRec(BYTE callId, std::optional<BYTE> callWaiting, std::optional<peerNumInfo> connected,
                  std::optional<peerNumInfo> calling) {
  Post([=] {
    DeliverAs<tFNInfoRec>(Callback::InfoRec, [=](tFNInfoRec fn) {
      // Local copies are needed because the captured values are const while the callback expects
      // writable pointers.
      BYTE id = callId;
      std::optional<BYTE> waiting = callWaiting;
      std::optional<peerNumInfo> connectedCopy = connected, callingCopy = calling;
      // The place of each argument gives it its meaning: the call id is first, call waiting
      // seventh, the connected number eighth and the calling number ninth of seventeen. The other
      // places are null, as is any of the three optional values that was not given.
      fn(&id, nullptr, nullptr, nullptr, nullptr, nullptr, waiting ? &*waiting : nullptr,
         connectedCopy ? &*connectedCopy : nullptr, callingCopy ? &*callingCopy : nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  });
}

void RaiseUSSD(BYTE type, const USSInfo& given) {
  Post([type, given] {
    DeliverAs<tFNUSSDInfo>(Callback::USSDInfo, [=](tFNUSSDInfo fn) {
      // Both arguments are mandatory here, so the client always gets two valid pointers, good
      // until its callback returns.
      BYTE t = type;
      USSInfo info = given;
      fn(&t, &info);
    });
  });
}

void RaisePhonebookRecordRead(BYTE sessionType, WORD phonebookType, std::optional<arrPBInfo> records) {
  Post([=] {
    DeliverAs<tFNPhonebookRecordRead>(Callback::PhonebookRecordRead, [=](tFNPhonebookRecordRead fn) {
      // Without records the client still gets the call with the session type and phonebook type,
      // but a null record pointer.
      std::optional<arrPBInfo> copy = records;
      fn(sessionType, phonebookType, copy ? &*copy : nullptr);
    });
  });
}

void RaiseAllPhonebookInitDone(std::vector<BYTE> sessionTypes, std::vector<WORD> phonebookTypes) {
  Post([sessionTypes, phonebookTypes] {
    DeliverAs<tFNAllPhonebookInitDone>(Callback::AllPhonebookInitDone, [=](tFNAllPhonebookInitDone fn) {
      std::vector<BYTE> sessions = sessionTypes;
      std::vector<WORD> books = phonebookTypes;
      // The two lists are read as pairs by index, so the shorter one sets the count: three session
      // types with two phonebook types give two pairs, and the third session type is not reported.
      const size_t n = sessions.size() < books.size() ? sessions.size() : books.size();
      // The count is capped at 255 to fit its byte, and both pointers are null when there are no
      // pairs.
      fn(static_cast<BYTE>(n < 255 ? n : 255), n ? sessions.data() : nullptr, n ? books.data() : nullptr);
    });
  });
}

void RaiseEmergencyList(std::vector<emergencyNumberEntry> entries) {
  Post([entries] {
    DeliverAs<tFNEmergencyList>(Callback::EmergencyList, [=](tFNEmergencyList fn) {
      std::vector<emergencyNumberEntry> copy = entries;
      // The same byte-sized count as for the data capabilities: at most 255 entries are announced,
      // and an empty list is passed as 0 and null.
      fn(static_cast<BYTE>(copy.size() < 255 ? copy.size() : 255), copy.empty() ? nullptr : copy.data());
    });
  });
}

void RaiseNetworkTime(const SYSTEMTIME& time, BYTE timeZone, BYTE daylightSaving) {
  Post([time, timeZone, daylightSaving] {
    DeliverAs<tFNNetworkTime>(Callback::NetworkTime, [=](tFNNetworkTime fn) {
      // SYSTEMTIME holds each field as a WORD while the callback takes bytes for all but the year.
      // Month to second and the day of week fit a byte for any valid time; the milliseconds are
      // not passed on.
      fn(time.wYear, static_cast<BYTE>(time.wMonth), static_cast<BYTE>(time.wDay), static_cast<BYTE>(time.wHour),
         static_cast<BYTE>(time.wMinute), static_cast<BYTE>(time.wSecond), static_cast<BYTE>(time.wDayOfWeek),
         timeZone, daylightSaving);
    });
  });
}

void RaiseSystemSelectionPref(BYTE emergencyMode) {
  Post([emergencyMode] {
    DeliverAs<tFNSystemSelectionPref>(Callback::SystemSelectionPref, [=](tFNSystemSelectionPref fn) {
      // The callback takes a pointer, so the value is put in a local that lives for the length of
      // the call; the pointer is never null.
      BYTE mode = emergencyMode;
      fn(&mode);
    });
  });
}

void RaiseOMAEXEvent(std::optional<FUMOInfo> fumo, std::optional<OMAInfo> oma) {
  Post([fumo, oma] {
    DeliverAs<tFNOMAEXEvent>(Callback::OMAEXEvent, [=](tFNOMAEXEvent fn) {
      // Either part may be missing and is then passed as null; with neither given, the callback is
      // still called, with two nulls.
      std::optional<FUMOInfo> fumoCopy = fumo;
      std::optional<OMAInfo> omaCopy = oma;
      fn(fumoCopy ? &*fumoCopy : nullptr, omaCopy ? &*omaCopy : nullptr);
    });
  });
}

// Goes through the same queue as the other reports, so the client is told on the module's thread
// and not from within this function.
void RaiseDeviceRemoval(ULONG status) { Raise<tFNDeviceRemoval>(Callback::DeviceRemoval, status); }

}  // namespace host::orloapi
