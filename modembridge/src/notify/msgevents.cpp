// New message, cell broadcast, voice mail, SIM phonebook and emergency number
// events. All run on OrloApi's thread without the library lock; 500, 502 and
// 2020 go through the C functions' copy of the client callback, the others
// through the engine's slot.
#include <cstring>

#include "delivery.h"

// Storage type of the latest new-message event. NewSMSCallback writes it after confirming that a
// client callback exists, and does not copy it into the record it sends.
std::atomic<DWORD> g_GsmSmsSource{0};

using veknotify::BoundedCopy;
using veknotify::DeliverToEngineSlot;
using veknotify::InitRecord;

namespace {

constexpr DWORD kSmsStatusSizeCdma = 16;
constexpr DWORD kSmsStatusSizeGsm = 28;
// An instance count of exactly this value is logged as possibly incomplete, but the entries are
// still delivered.
constexpr BYTE kEmergencyListLimit = 50;

}  // namespace

// Returns before storing anything when no client callback is set, so g_GsmSmsSource then keeps its
// earlier value. The first log line runs ahead of the store and therefore shows the previous
// source beside the new one.
void CVekNotify::NewSMSCallback(ULONG storageType, ULONG) {
  CallbackEntry entry;
  KWLOG_C(u"Orlo SMS CALLBACK Received, storageType = %lu, g_GsmSmsSource = %lu", storageType, g_GsmSmsSource.load());
  if (GetClientCallback() == nullptr) return;
  g_GsmSmsSource.store(storageType);
  KWLOG_C(u"Orlo SMS CALLBACK Received, storage Type = %lu", storageType);
  const DWORD tech = g_dwWirelessTech.load();
  // The record size follows the wireless technology: 16 for CDMA, 28 for GSM. With neither, the
  // record still goes out, with size 0.
  const DWORD size = tech == VEK_WIRELESSTECH_Cdma  ? kSmsStatusSizeCdma
                     : tech == VEK_WIRELESSTECH_Gsm ? kSmsStatusSizeGsm
                                                    : 0;
  VekNotifyVariant record;
  InitRecord(record, VEK_NOTIFY_SmsStatus, size);
  DeliverThroughClientCopy(record);
}

void CVekNotify::NewSMSCBCallback(BYTE, ULONG, BYTE pageParam, WORD pageLength, BYTE* pPage) {
  CallbackEntry entry;
  VekNotifyVariant record;
  InitRecord(record, VEK_NOTIFY_SmsCB, sizeof(VEK_NOTIFY_STRUCT_SmsCB));
  record._SmsCB.dwParam = pageParam;
  // A page longer than the member's room is cut to it.
  record._SmsCB.dwPageLength = BoundedCopy(record._SmsCB.abPage, VEK_SMSCB_PAGE_ROOM, pPage, pageLength, pageLength);
  DeliverThroughClientCopy(record);
}

// Reduces the parallel arrays to one count. An entry matters when its type is 0 and its indication
// is 1; if several match, the last one wins. With no match, or with a null array, the record is
// still sent with count 0.
void CVekNotify::VoiceMessageCallback(BYTE numInstances, BYTE* pMsgType, BYTE* pIndication, BYTE* pMsgCount) {
  CallbackEntry entry;
  KWLOG_C(u"VoiceMessageCallback");
  const bool arrays = pMsgType != nullptr && pIndication != nullptr && pMsgCount != nullptr;
  if (!arrays) KWLOG_C(u"VoiceMessageCallback with NULL pointer!!!!");
  VekNotifyVariant record;
  InitRecord(record, VEK_NOTIFY_VoiceMessage, sizeof(VEK_NOTIFY_STRUCT_VoiceMessage));
  record._VoiceMessage.bValid = 1;
  LONG count = 0;
  // The outside arrays hold at most VEK_WAITING_MSG_MAX entries.
  const BYTE entries = numInstances < VEK_WAITING_MSG_MAX ? numInstances : VEK_WAITING_MSG_MAX;
  for (BYTE i = 0; arrays && i < entries; ++i) {
    if (pMsgType[i] == 0 && pIndication[i] == 1) {
      // A count of 0 or 255 on an active entry is reported as -1, which keeps it apart from the 0
      // that means no active entry. For example, 3 stays 3, while 255 becomes -1.
      count = pMsgCount[i] == 0 || pMsgCount[i] == 255 ? -1 : pMsgCount[i];
    }
  }
  record._VoiceMessage.nCount = count;
  DeliverThroughClientCopy(record);
}

void CVekNotify::ReadSIMPhoneBookCallback(BYTE, WORD, arrPBInfo* pRecords) {
  CallbackEntry entry;
  KWLOG_C(u"ReadSIMPhoneBookCallback");
  if (pRecords == nullptr) {
    KWLOG_C(u"NULL Pointer!!");
    return;
  }
  VekNotifyVariant record;
  InitRecord(record, VEK_NOTIFY_PhonebookEntry, sizeof(VEK_NOTIFY_STRUCT_PhonebookEntry));
  VEK_NOTIFY_STRUCT_PhonebookEntry& pb = record._PhonebookEntry;
  // The record has ten slots; further entries are not carried.
  const BYTE count = pRecords->numberOfRecords < VEK_PB_NOTIFY_SLOTS ? pRecords->numberOfRecords : VEK_PB_NOTIFY_SLOTS;
  pb.dwCount = count;
  for (BYTE i = 0; i < count; ++i) {
    // Hides the CallbackEntry object of the same name inside the loop body; that outer object
    // still lives until the method returns.
    const pbRecordEntry& entry = pRecords->records[i];
    pb.adwRecordId[i] = entry.recordID;
    pb.adwType[i] = entry.numType;
    pb.adwPlan[i] = entry.numPlan;
    // The copy is offered one byte less than the slot's room, which keeps the last byte of the
    // slot out of its reach. The stored length is what BoundedCopy returns, not the length the
    // entry claims.
    pb.adwNumberLength[i] =
        BoundedCopy(pb.aszNumber[i], VEK_PB_NOTIFY_TEXT_ROOM - 1, entry.number, entry.numLen, VEK_PB_TEXT_SIZE);
    pb.adwNameLength[i] =
        BoundedCopy(pb.abName[i], VEK_PB_NOTIFY_TEXT_ROOM - 1, entry.name, entry.nameLen, VEK_PB_TEXT_SIZE);
  }
  KWLOG_C(u"SIM record id = %d, type=%d, NumLen=%d, NameLen=%d!!", pb.adwRecordId[0], pb.adwType[0],
          pb.adwNumberLength[0], pb.adwNameLength[0]);
  DeliverToEngineSlot(record);
}

void CVekNotify::AllSIMPhonebookInitDoneCallback(BYTE, BYTE*, WORD*) {
  CallbackEntry entry;
  KWLOG_C(u"AllSIMPhonebookInitDoneCallback");
  VekNotifyVariant record;
  InitRecord(record, VEK_NOTIFY_PhonebookReady, sizeof(VEK_NOTIFY_STRUCT_Byte));
  record._Byte.bValue = 1;
  DeliverToEngineSlot(record);
}

void CVekNotify::EmergencyListCallback(BYTE numInstances, emergencyNumberEntry* pEntries) {
  CallbackEntry entry;
  if (numInstances == 0 || pEntries == nullptr) {
    KWLOG_C(u"EmergencyListCallback: noOfInstance = %d, noOfInstance is 0 or arrEmergencyNumberEntry is NULL!",
            numInstances);
    return;
  }
  if (numInstances == kEmergencyListLimit) {
    KWLOG_C(u"EmergencyListCallback: noOfInstance = 50, some entries may be missing");
  }
  VekNotifyVariant record;
  // Splits the list into records of at most VEK_ECC_NOTIFY_SLOTS entries. If that were 10, 23
  // entries would give records of 10, 10 and 3.
  for (unsigned first = 0; first < numInstances; first += VEK_ECC_NOTIFY_SLOTS) {
    const unsigned batch = numInstances - first < VEK_ECC_NOTIFY_SLOTS ? numInstances - first : VEK_ECC_NOTIFY_SLOTS;
    // The one record object is reused, so it is set up again for each batch before being filled.
    InitRecord(record, VEK_NOTIFY_EmergencyList, sizeof(VEK_NOTIFY_STRUCT_EmergencyList));
    VEK_NOTIFY_STRUCT_EmergencyList& list = record._EmergencyList;
    // Counts this batch alone; the total over all batches is not sent.
    list.dwCount = batch;
    for (unsigned j = 0; j < batch; ++j) {
      const emergencyNumberEntry& entry = pEntries[first + j];
      // The attribute array is indexed by attribute first and entry second, the reverse of the
      // source layout.
      for (int k = 0; k < 5; ++k) list.abAttribute[k][j] = entry.attributes[k];
      list.abNumberLength[j] = static_cast<BYTE>(
          BoundedCopy(list.aszNumber[j], VEK_ECC_DIGIT_ROOM, entry.number, entry.numLen, VEK_CALL_NUMBER_SIZE));
    }
    DeliverToEngineSlot(record);
  }
}
