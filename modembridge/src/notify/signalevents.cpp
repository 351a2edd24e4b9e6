// Signal, service, roaming, power, activation, network-time, emergency-mode and
// RF events. The signal, data-capability, roaming, power and RF callbacks only
// store their arguments and start a worker, because the workers query the
// modem again; the activation callback walks under the lock on OrloApi's
// thread; network time and emergency mode are delivered at once.
#include <cstdlib>

#include "delivery.h"
#include "vekarrays.h"

std::atomic<INT8> g_signalStrength{6};
std::atomic<DWORD> g_radioInterface{0};
// The RSSI and Ec/Io globals hold zero or negative values, and most records carry their magnitude.
// The starting values equal kUnknownRssi and kUnknownEcio.
std::atomic<LONG> g_n1xRssi{-250};
std::atomic<LONG> g_n1xEcio{-50};
std::atomic<LONG> g_nHdrRssi{-250};
std::atomic<LONG> g_nHdrEcio{-50};
// Replaced as a whole by OrloAPIDataCapabilities, extended with further bits by the signal worker,
// and cleared by that worker when no radio interface is in use.
std::atomic<DWORD> g_DataCapsMask{0};

using veknotify::DeliverToEngineSlot;
using veknotify::InitRecord;

namespace {

constexpr DWORD DataSystem_NO_SERVICE = 0;
constexpr DWORD kCaps1xData = 0x20;
constexpr DWORD kCapsEvdoRev0 = 0x40;
constexpr DWORD kCapsEvdoRevA = 0x80;

constexpr ULONG kRadio1x = 1;
constexpr ULONG kRadioEvdo = 2;
constexpr ULONG kRadioGsm = 4;
constexpr ULONG kRadioUmts = 5;
constexpr ULONG kRadioUmtsAlt = 8;

constexpr LONG kUnknownRssi = -250;
constexpr LONG kUnknownEcio = -50;
constexpr ULONG kMaxStrengths = 10;
constexpr BYTE kMaxCaps = 20;
constexpr BYTE kMaxRadioInterfaces = 10;
constexpr BYTE kNetworkNameRoom = 50;

// Provisioning state of each outside activation state 1..10.
constexpr DWORD kProvisioningState[10] = {9, 0, 1, 2, 4, 5, 6, 7, 3, 8};

// Swaps 0 and 1 between the modem's numbering and the client's: 0 becomes 1 and 1 becomes 0.
DWORD MapRoaming(ULONG roaming) {
  switch (roaming) {
    case 0:
      return 1;
    case 1:
      return 0;
    default:
      return roaming;  // 2 stays 2, operator values pass unchanged
  }
}

// Makes the code independent of the sign the modem uses: 75 and -75 both give 75, and callers
// negate the result where they need -75. An INT8 of -128 is widened to LONG first, so it cannot
// overflow here.
LONG Magnitude(LONG value) { return value < 0 ? -value : value; }

// Serves both the signal strength and the data capability callbacks, always under the signal
// strength handler's key. Strength and interface are read when the worker gets to run, so after a
// burst of events several workers may report the latest values.
DWORD SignalThread(LPVOID) {
  veknotify::RunLockedWorker([](CVekNotify* pThis) {
    CVekNotify::HandleSignalStrengthCallback(pThis, VekHandlerKey(&CVekNotify::OrloAPISignalStrengthCallback),
                                             g_signalStrength.load(), g_radioInterface.load());
  });
  return 0;
}

DWORD RoamingThread(LPVOID) {
  veknotify::RunLockedWorker([](CVekNotify* pThis) {
    CVekNotify::HandleRoamingIndicatorCallback(pThis, VekHandlerKey(&CVekNotify::OrloAPIRoamingIndicatorCallback));
  });
  return 0;
}

// Run by the power worker with the module's mode before it takes the lock: a
// test's hold point (none in the handset).
std::atomic<void (*)(ULONG)> g_pfnPowerWorkerHook{nullptr};

// The mode travels in the thread parameter, so a later power event does not change what this
// worker reports.
DWORD PowerThread(LPVOID pMode) {
  const ULONG mode = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pMode));
  // Loads the hook once, so the pointer tested is the pointer called even if the hook is replaced
  // meanwhile.
  if (auto pfnHook = g_pfnPowerWorkerHook.load()) pfnHook(mode);
  veknotify::RunLockedWorker([mode](CVekNotify* pThis) {
    CVekNotify::HandlePowerCallback(pThis, VekHandlerKey(&CVekNotify::OrloAPIPowerCallback), mode);
  });
  return 0;
}

DWORD RFInfoThread(LPVOID pRadioInterface) {
  const ULONG radioInterface = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pRadioInterface));
  KWLOG_W(u"CVekNotify::RFinfoCallback: radioInterface = %d", radioInterface);
  veknotify::RunLockedWorker([](CVekNotify* pThis) {
    CVekNotify::HandleRFInfoCallback(pThis, VekHandlerKey(&CVekNotify::RFinfoCallback));
  });
  return 0;
}

// Puts the strength, interface, RSSI and Ec/Io globals back to their starting values. The
// capability mask is left to the caller, which has just stored 0 in it.
void ResetSignalState() {
  g_signalStrength.store(6);
  g_radioInterface.store(0);
  g_n1xRssi.store(kUnknownRssi);
  g_n1xEcio.store(kUnknownEcio);
  g_nHdrRssi.store(kUnknownRssi);
  g_nHdrEcio.store(kUnknownEcio);
}

}  // namespace

// Passing null removes the hook. It runs before the worker takes the lock, so a test can hold the
// worker there without that worker blocking the library.
VEKAPI void VekTestSetPowerWorkerHook(void (*pfnHook)(ULONG mode)) { g_pfnPowerWorkerHook.store(pfnHook); }

// ---- Callbacks on OrloApi's thread

void CVekNotify::OrloAPISignalStrengthCallback(INT8 signalStrength, ULONG radioInterface) {
  CallbackEntry entry;
  // Store before starting the worker, which takes both values from the globals.
  g_signalStrength.store(signalStrength);
  g_radioInterface.store(radioInterface);
  KWLOG_W(u"OrloAPISignalStrengthCallback: signalStrength = %d, radioInterface = %d", signalStrength, radioInterface);
  StartWorker(SignalThread, nullptr);
}

void CVekNotify::OrloAPIDataCapabilities(BYTE dataCapsSize, BYTE* pDataCaps) {
  CallbackEntry entry;
  const DWORD mask = DataCapsToMask(dataCapsSize, pDataCaps);
  // Replaces the old mask, so capabilities that are gone disappear here; the worker's later merge
  // can only add bits.
  g_DataCapsMask.store(mask);
  KWLOG_W(u"OrloAPIDataCapabilities: g_DataCapsMask = %d", mask);
  // The reset must come before StartWorker, so that the worker starts from interface 0 rather than
  // the last known radio.
  if (mask == DataSystem_NO_SERVICE) ResetSignalState();
  StartWorker(SignalThread, nullptr);
}

void CVekNotify::OrloAPIRoamingIndicatorCallback(ULONG roaming) {
  CallbackEntry entry;
  KWLOG_W(u"OrloAPIRoamingIndicatorCallback: roaming = %d", roaming);
  // The roaming argument is used just for the log; the worker asks the modem for the serving
  // network and reports that answer.
  StartWorker(RoamingThread, nullptr);
}

void CVekNotify::OrloAPIPowerCallback(ULONG operatingMode) {
  CallbackEntry entry;
  KWLOG_W(u"OrloAPIPowerCallback: operatingMode = %d", operatingMode);
  StartWorker(PowerThread, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(operatingMode)));
}

void CVekNotify::RFinfoCallback(ULONG radioInterface, ULONG, ULONG) {
  CallbackEntry entry;
  StartWorker(RFInfoThread, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(radioInterface)));
}

void CVekNotify::ActivationStatusCallback(ULONG activationStatus) {
  CallbackEntry entry;
  // Taken before the instance is fetched and held until return, because the handler walks the
  // subscription list on this same thread.
  CVekSyncBlock block(&g_VekSyncLock);
  CVekNotify* pThis = GetInstance();
  if (pThis == nullptr || GetClientCallback() == nullptr || GetOrloDll() == nullptr) return;
  KWLOG_W(u"Activation Status State = %d", activationStatus);
  HandleActivationStatusCallback(pThis, VekHandlerKey(&CVekNotify::ActivationStatusCallback), activationStatus);
}

void CVekNotify::NITZCallback(WORD year, BYTE month, BYTE day, BYTE hour, BYTE minute, BYTE second, BYTE dayOfWeek,
                              BYTE timeZone, BYTE daylightSaving) {
  CallbackEntry entry;
  VekNotifyVariant record;
  InitRecord(record, VEK_NOTIFY_Device_Time, sizeof(VEK_NOTIFY_STRUCT_DeviceTime));
  VEK_NOTIFY_STRUCT_DeviceTime& time = record._DeviceTime;
  // The fields are passed on as received, with no conversion for time zone or daylight saving.
  time.nYear = year;
  time.nMonth = month;
  time.nDay = day;
  time.nDayOfWeek = dayOfWeek;
  time.nHour = hour;
  time.nMinute = minute;
  time.nSecond = second;
  time.nTimeZone = timeZone;
  time.nDaylightSavings = daylightSaving;
  DeliverThroughClientCopy(record);
}

void CVekNotify::EmergencyModeCallback(BYTE* pEmergencyMode) {
  CallbackEntry entry;
  if (pEmergencyMode == nullptr) return;
  KWLOG_C(u"Emergency Mode Callback");
  VekNotifyVariant record;
  InitRecord(record, VEK_NOTIFY_E911Mode, sizeof(VEK_NOTIFY_STRUCT_Value));
  record._Value.dwValue = *pEmergencyMode;
  DeliverThroughClientCopy(record);
}

// ---- Workers (library lock held)

BOOL CVekNotify::HandleSignalStrengthCallback(CVekNotify* pThis, HandlerKey pfnHandler, INT8 strength,
                                              ULONG radioInterface) {
  // Reads the modem's state once, settles on one radio interface r, then walks the subscriptions
  // and sends each id the record that fits r and the capability mask. An id whose conditions are
  // not met gets no record.
  if (pThis->IsListEmptyLocked()) {
    veknotify::LogEmptyList();
    return FALSE;
  }
  CVekOrloDll* pOrlo = GetOrloDll();
  if (pOrlo == nullptr) {
    KWLOG_C(u"m_pOrlo is NULL. RETURN!!");
    return FALSE;
  }

  // GSM status records, built only for a GSM module.
  const DWORD tech = g_dwWirelessTech.load();
  VEK_STRUCT_GsmSystemStatus gsmStatus = {};
  DWORD dwAttached = 0;
  // The short circuit keeps FillGsmSystemStatus from being called for other technologies; section
  // f relies on this flag before using gsmStatus or dwAttached.
  const bool gsmStatusRead = tech == VEK_WIRELESSTECH_Gsm && FillGsmSystemStatus(&gsmStatus, &dwAttached) == 0;

  // The modem's strength list.
  ULONG count = kMaxStrengths;
  INT8 strengths[kMaxStrengths] = {};
  ULONG interfaces[kMaxStrengths] = {};
  const bool listRead = pOrlo->GetSignalStrengths(&count, strengths, interfaces) == 0;
  // A failed query counts as an empty list, and a count above the array size is cut to 10, so the
  // loops below stay inside the arrays.
  if (!listRead || count > kMaxStrengths) count = listRead ? kMaxStrengths : 0;
  bool seen1x = false, seenHdr = false, seenUmtsAlt = false;
  for (ULONG i = 0; i < count; ++i) {
    if (interfaces[i] == kRadioEvdo) {
      g_nHdrRssi.store(-Magnitude(strengths[i]));
      seenHdr = true;
    } else if (interfaces[i] == kRadio1x) {
      g_n1xRssi.store(-Magnitude(strengths[i]));
      seen1x = true;
    } else if (interfaces[i] == kRadioUmtsAlt && tech == VEK_WIRELESSTECH_Gsm) {
      seenUmtsAlt = true;
    }
  }

  // The strength list overrides the interface named by the event. Interface 8 on a GSM module
  // wins, then EV-DO when both CDMA radios are listed, then whichever one is listed. With none of
  // these, the event's interface stands.
  ULONG r = radioInterface;
  if (seenUmtsAlt) {
    r = kRadioUmtsAlt;
  } else if (seen1x && seenHdr) {
    r = kRadioEvdo;
  } else if (seen1x) {
    r = kRadio1x;
    // A radio missing from the list must not keep its old reading, so its values go back to
    // unknown.
    g_nHdrRssi.store(kUnknownRssi);
    g_nHdrEcio.store(kUnknownEcio);
  } else if (seenHdr) {
    r = kRadioEvdo;
    g_n1xRssi.store(kUnknownRssi);
    g_n1xEcio.store(kUnknownEcio);
  }

  // The serving network's data capabilities.
  BYTE capsCount = kMaxCaps;
  BYTE caps[kMaxCaps] = {};
  const ULONG capsStatus = pOrlo->GetServingNetworkCaps(&capsCount, caps);
  if (capsCount > kMaxCaps) capsCount = kMaxCaps;
  // Adds bits to the mask without removing any, and leaves it alone when the query failed.
  if (capsStatus == 0) g_DataCapsMask.fetch_or(DataCapsToMask(capsCount, caps));

  for (const szCallbackItem& item : pThis->CallbacksOfLocked(pfnHandler)) {
    const DWORD id = item.aNotify;
    VekNotifyVariant record;

    // a. CDMA signal records.
    if ((r == kRadio1x || r == kRadioEvdo) &&
        (id == VEK_NOTIFY_Rssi || id == VEK_NOTIFY_Hdr_Rssi || id == VEK_NOTIFY_Rssi_Ecio)) {
      // Both Ec/Io values are set to 0 for each CDMA record; below, the one belonging to a radio
      // missing from the list becomes -50. With r as 1x and a list holding just 1x at -75, the
      // combined record carries 75 and 0 for 1x, and 250 and 50 for HDR.
      g_n1xEcio.store(0);
      g_nHdrEcio.store(0);
      // Without a fresh list the other radio's stored RSSI is kept rather than marked unknown.
      if (listRead) {
        const ULONG other = r == kRadio1x ? kRadioEvdo : kRadio1x;
        std::atomic<LONG>& otherRssi = r == kRadio1x ? g_nHdrRssi : g_n1xRssi;
        std::atomic<LONG>& otherEcio = r == kRadio1x ? g_nHdrEcio : g_n1xEcio;
        bool found = false;
        for (ULONG i = 0; i < count && !found; ++i) {
          if (interfaces[i] == other) {
            otherRssi.store(-Magnitude(strengths[i]));
            found = true;
          }
        }
        if (!found) {
          otherRssi.store(kUnknownRssi);
          otherEcio.store(kUnknownEcio);
        }
      }
      if (id == VEK_NOTIFY_Rssi) {
        InitRecord(record, id, sizeof(VEK_NOTIFY_STRUCT_Rssi));
        record._Rssi.nRssi = Magnitude(g_n1xRssi.load());
      } else if (id == VEK_NOTIFY_Hdr_Rssi) {
        InitRecord(record, id, sizeof(VEK_NOTIFY_STRUCT_Value));
        record._Value.dwValue = static_cast<DWORD>(Magnitude(g_nHdrRssi.load()));
      } else {
        InitRecord(record, id, sizeof(VEK_NOTIFY_STRUCT_RssiEcio));
        record._RssiEcio.w1xRssi = static_cast<WORD>(Magnitude(g_n1xRssi.load()));
        record._RssiEcio.w1xEcio = static_cast<WORD>(Magnitude(g_n1xEcio.load()));
        record._RssiEcio.wHdrRssi = static_cast<WORD>(Magnitude(g_nHdrRssi.load()));
        record._RssiEcio.wHdrEcio = static_cast<WORD>(Magnitude(g_nHdrEcio.load()));
      }
      DeliverToEngineSlot(record);
    }

    // b. GSM/UMTS signal record.
    if ((r == kRadioGsm || r == kRadioUmts || r == kRadioUmtsAlt) && id == VEK_NOTIFY_Rssi) {
      InitRecord(record, id, sizeof(VEK_NOTIFY_STRUCT_Rssi));
      // Uses the event's strength, not the list's, and sends it as a negative value, whereas the
      // CDMA record above carries a positive magnitude in the same field. Ec/Io is the fixed value
      // -50.
      record._Rssi.nRssi = -Magnitude(strength);
      record._Rssi.nEcio = -50;
      DeliverToEngineSlot(record);
    }

    // c. Service bookkeeping.
    if (r == 0) {
      TBD_Assert(g_DataCapsMask.load() == DataSystem_NO_SERVICE,
                 u"ASSERTION FAILURE: ===>g_DataCapsMask == DataSystem_NO_SERVICE", KW_FILE, __LINE__);
      // With no radio in use the mask is forced to no service, which also drops bits merged from
      // the capability query above. Sections d and e then report 0 for this subscription.
      g_DataCapsMask.store(DataSystem_NO_SERVICE);
    } else if (g_DataCapsMask.load() == DataSystem_NO_SERVICE) {
      if (capsStatus != 0) {
        KWLOG_C(u"GetServingNetworkCaps returns status = %d", capsStatus);
      } else {
        // The data capability callback can store 0 after the merge above, so the capabilities
        // already read are merged once more when a radio is in use but the mask is empty.
        const DWORD mask = g_DataCapsMask.load() | DataCapsToMask(capsCount, caps);
        if (mask != g_DataCapsMask.load()) {
          g_DataCapsMask.store(mask);
          KWLOG_C(u"Received radioInterface = %d, SS = %d, but g_DataCapsMask was NO SERVICE and now updated to %d", r,
                  strength, mask);
        }
      }
    }
    // One snapshot serves sections d and e, so a test and the value derived from it agree even if
    // the global changes in between.
    const DWORD mask = g_DataCapsMask.load();

    // d. Service indication.
    if (id == VEK_NOTIFY_ServiceIndication && ((mask & kCaps1xData) != 0 || mask == 0)) {
      InitRecord(record, id, sizeof(VEK_NOTIFY_STRUCT_Value));
      // 0x20 gives 2 and an empty mask gives 0. A mask such as 0x40, with service but no 1x data
      // bit, sends no record.
      record._Value.dwValue = mask != 0 ? 2 : 0;
      DeliverToEngineSlot(record);
    }

    // e. EV-DO service state.
    if (id == VEK_NOTIFY_Hdr_Srv_State && ((mask & (kCapsEvdoRev0 | kCapsEvdoRevA)) != 0 || mask == 0)) {
      InitRecord(record, id, sizeof(VEK_NOTIFY_STRUCT_Word));
      // Rev 0 is tested first: 0x40 and 0xC0 both give 2, 0x80 alone gives 4, and an empty mask
      // gives 0.
      record._Word.wValue = mask == 0 ? 0 : ((mask & kCapsEvdoRev0) != 0 ? 2 : 4);
      DeliverToEngineSlot(record);
    }

    // f. GSM status and service icon.
    if (tech == VEK_WIRELESSTECH_Gsm && gsmStatusRead) {
      if (id == VEK_NOTIFY_GsmSystemStatus) {
        InitRecord(record, id, sizeof(VEK_STRUCT_GsmSystemStatus));
        record._GsmSystemStatus = gsmStatus;
        DeliverToEngineSlot(record);
      } else if (id == VEK_NOTIFY_ServiceIcon) {
        InitRecord(record, id, sizeof(VEK_NOTIFY_STRUCT_ServiceIcon));
        record._ServiceIcon.bValid = 1;
        // Interface 4 gives 2, interfaces 5 and 8 give 3, and other interfaces give 0.
        record._ServiceIcon.dwServiceType = r == kRadioGsm ? 2 : (r == kRadioUmts || r == kRadioUmtsAlt) ? 3 : 0;
        record._ServiceIcon.bPacketAttached = static_cast<BYTE>(dwAttached);
        ULONG sessionState = 1;
        // A failed call may have changed the variable, so it is set back to 1, which the next line
        // reports as not active.
        if (pOrlo->GetSessionState(&sessionState) != 0) sessionState = 1;
        record._ServiceIcon.bSessionActive = sessionState != 1 ? 1 : 0;
        DeliverToEngineSlot(record);
      }
    }
  }
  return TRUE;
}

// Queries the serving network before looking at the list, so a failed query sends nothing. Each
// roaming id needs radioAccess 1 and its own radio among the interfaces: 1x for RoamingStatus,
// EV-DO for Hdr_Roam_Status. When both are present, both ids get the same mapped value.
BOOL CVekNotify::HandleRoamingIndicatorCallback(CVekNotify* pThis, HandlerKey pfnHandler) {
  CVekOrloDll* pOrlo = GetOrloDll();
  if (pOrlo == nullptr) {
    KWLOG_C(u"m_pOrlo is NULL. RETURN!!");
    return FALSE;
  }
  ULONG registration = 0, csDomain = 0, psDomain = 0, radioAccess = 0, roaming = 0;
  BYTE interfaceCount = kMaxRadioInterfaces;
  BYTE interfaces[kMaxRadioInterfaces] = {};
  WORD mcc = 0, mnc = 0;
  CHAR name[kNetworkNameRoom] = {};
  const ULONG status = pOrlo->GetServingNetwork(&registration, &csDomain, &psDomain, &radioAccess, &interfaceCount,
                                                interfaces, &roaming, &mcc, &mnc, kNetworkNameRoom, name);
  if (status != 0) {
    KWLOG_C(u"RICB: GetServingNetwork failed, status = %d", status);
    return FALSE;
  }
  // The count goes in as the array's capacity and comes back as the number of entries, so it is
  // limited before the searches use it.
  if (interfaceCount > kMaxRadioInterfaces) interfaceCount = kMaxRadioInterfaces;
  if (pThis->IsListEmptyLocked()) {
    veknotify::LogEmptyList();
    return FALSE;
  }
  // Every subscribed roaming id gets its record.
  for (const szCallbackItem& item : pThis->CallbacksOfLocked(pfnHandler)) {
    VekNotifyVariant record;
    BYTE index = 0;
    if (item.aNotify == VEK_NOTIFY_RoamingStatus && radioAccess == 1 &&
        FindRadioInterfaceIndex(kRadio1x, interfaceCount, interfaces, &index)) {
      InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_Value));
      record._Value.dwValue = MapRoaming(roaming);
      DeliverToEngineSlot(record);
    } else if (item.aNotify == VEK_NOTIFY_Hdr_Roam_Status && radioAccess == 1 &&
               FindRadioInterfaceIndex(kRadioEvdo, interfaceCount, interfaces, &index)) {
      InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_Word));
      record._Word.wValue = static_cast<WORD>(MapRoaming(roaming));
      DeliverToEngineSlot(record);
    }
  }
  return TRUE;
}

// Different ids get different records for the same mode. For mode 4, Power gets the converted
// mode, Reset gets an empty record and PowerSave gets 0.
BOOL CVekNotify::HandlePowerCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONG operatingMode) {
  if (pThis->IsListEmptyLocked()) return FALSE;
  if (GetOrloDll() == nullptr) {
    KWLOG_C(u"m_pOrlo is NULL. RETURN!!");
    return FALSE;
  }
  // Every subscribed power id that has a record for this mode gets it.
  for (const szCallbackItem& item : pThis->CallbacksOfLocked(pfnHandler)) {
    VekNotifyVariant record;
    if (item.aNotify == VEK_NOTIFY_Power) {
      InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_Power));
      record._Power.State = ConvertOrlo2VekOperatingMode(operatingMode);
      record._Power.dwValid = 1;
      DeliverToEngineSlot(record);
    } else if (item.aNotify == VEK_NOTIFY_Reset && operatingMode == 4) {
      InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_Empty));
      DeliverToEngineSlot(record);
    } else if (item.aNotify == VEK_NOTIFY_PowerSave) {
      InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_Byte));
      // Sent for every mode, so the client also learns when power saving ends: modes 5 and 6 give
      // 1, the others 0.
      record._Byte.bValue = operatingMode == 5 || operatingMode == 6 ? 1 : 0;
      DeliverToEngineSlot(record);
    }
  }
  return TRUE;
}

BOOL CVekNotify::HandleActivationStatusCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONG state) {
  if (pThis->IsListEmptyLocked()) {
    veknotify::LogEmptyList();
    return FALSE;
  }
  for (const szCallbackItem& item : pThis->CallbacksOfLocked(pfnHandler)) {
    if (item.aNotify != VEK_NOTIFY_OTASPState) continue;
    // Must come before the table lookup, which has entries just for states 1 to 10. The method
    // still returns TRUE in this case.
    if (state > 10) {
      KWLOG_C(u"Unknown activation state = %d, no OTASP record", state);
      break;
    }
    VekNotifyVariant record;
    InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_OTASPState));
    // State 3 reads entry 2 and gives 1. States 0 and 10 both give 8 and are told apart by
    // nSuccess, which is 0 for state 0 alone.
    record._OTASPState.eState = state == 0 ? 8 : kProvisioningState[state - 1];
    record._OTASPState.nSuccess = state == 0 ? 0 : 1;
    DeliverToEngineSlot(record);
    break;
  }
  return TRUE;
}

// The result says whether the handler has any subscription.
BOOL CVekNotify::HandleRFInfoCallback(CVekNotify* pThis, HandlerKey pfnHandler) {
  // RF information is never reported to the client.
  return pThis->CallbacksOfLocked(pfnHandler).empty() ? FALSE : TRUE;
}
