// The short messages of the simulated module: the SIM store and the module's
// memory with their unread and read messages, message-waiting indications,
// sends answered with the result a test chose, and the service-centre address.
#include <algorithm>
#include <cstring>

#include "sim.h"

namespace orlosim {
namespace {

// Keeps the simulated module's short messages and answers the SMS calls from them, while a second
// group of functions lets a test feed the stores and inspect the results. ReceiveSms appends a
// message under a fresh index, and the list, read and delete handlers then reach it by storage and
// index. SendSMS records what goes out for SentMessages and answers with the result
// SetSmsSendResult left. Both groups work on the one Model().sms, so each access takes ModelLock()
// first, and a storage number is checked before it selects a store.
constexpr ULONG kListEntryBytes = 8;  // {32-bit index, 32-bit tag}

// Writes the low byte first whatever the host's byte order, and needs no alignment of p:
// 0x01020304 becomes 04 03 02 01.
void PutLE32(BYTE* p, ULONG value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

bool ValidStorage(ULONG storage) { return storage == kSmsStorageSim || storage == kSmsStorageModule; }

// The message of a store with the index, or null (model lock held).
StoredSms* FindLocked(ULONG storage, ULONG index) {
  // The caller has already passed the storage through ValidStorage. The pointer returned leads
  // into this vector, so it must not be used after a message is added or erased, or after the lock
  // is released.
  std::vector<StoredSms>& store = Model().sms.stores[storage];
  auto it = std::find_if(store.begin(), store.end(), [index](const StoredSms& m) { return m.index == index; });
  return it != store.end() ? &*it : nullptr;
}

}  // namespace

// *pCount comes in as the room in entries and goes out as the number written. Matches beyond the
// room are left out and the status is still kStatusOk: with room for 2 and 3 matches, 16 bytes are
// written and *pCount is 2.
ULONG Handler<OrloFn::GetSMSList>::Call(ULONG storage, ULONG* pTag, ULONG* pCount, BYTE* pList) {
  if (!ValidStorage(storage) || pCount == nullptr || (pList == nullptr && *pCount > 0)) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  ULONG written = 0;
  for (const StoredSms& message : Model().sms.stores[storage]) {
    if (pTag != nullptr && message.tag != *pTag) continue;
    // Tested before the write, so a count of 0 with a null list never touches pList.
    if (written == *pCount) break;
    PutLE32(pList + written * kListEntryBytes, message.index);
    PutLE32(pList + written * kListEntryBytes + 4, message.tag);
    ++written;
  }
  *pCount = written;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetSMS>::Call(ULONG storage, ULONG index, ULONG* pTag, ULONG* pFormat, ULONG* pSize,
                                    BYTE* pBuffer) {
  if (!ValidStorage(storage) || pTag == nullptr || pFormat == nullptr || pSize == nullptr || pBuffer == nullptr)
    return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const StoredSms* pMessage = FindLocked(storage, index);
  if (pMessage == nullptr) return kStatusBadArgument;
  // Decided before any output is set, so a short buffer leaves *pTag, *pFormat and *pSize as the
  // caller passed them.
  if (pMessage->bytes.size() > *pSize) return kStatusBufferTooSmall;
  *pTag = pMessage->tag;
  *pFormat = pMessage->format;
  *pSize = static_cast<ULONG>(pMessage->bytes.size());
  std::copy(pMessage->bytes.begin(), pMessage->bytes.end(), pBuffer);
  return kStatusOk;
}

// An index takes precedence: when pIndex is set, pTag is not looked at. An index that matches
// nothing is a bad argument, whereas clearing a store without a match succeeds.
ULONG Handler<OrloFn::DeleteSMS>::Call(ULONG storage, ULONG* pIndex, ULONG* pTag) {
  if (!ValidStorage(storage)) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  std::vector<StoredSms>& store = Model().sms.stores[storage];
  if (pIndex == nullptr) {
    // Without an index: every message of the store (of the tag, when given).
    std::erase_if(store, [pTag](const StoredSms& m) { return pTag == nullptr || m.tag == *pTag; });
    return kStatusOk;
  }
  const size_t before = store.size();
  std::erase_if(store, [pIndex](const StoredSms& m) { return m.index == *pIndex; });
  return store.size() < before ? kStatusOk : kStatusBadArgument;
}

ULONG Handler<OrloFn::SendSMS>::Call(ULONG format, ULONG size, BYTE* pBytes, BYTE linkTimer, ULONG* pFailureCode) {
  if (pBytes == nullptr && size > 0) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  if (!RadioOn(Model())) return kStatusNotAllowed;  // nothing goes out while the radio is off
  SmsState& sms = Model().sms;
  // Recorded before the chosen result is looked at, so a send that is told to fail still shows up
  // in SentMessages.
  sms.sent.push_back(SentSms{format, std::vector<BYTE>(pBytes, pBytes + size), linkTimer});
  if (pFailureCode != nullptr) *pFailureCode = sms.sendStatus == kStatusOk ? 0 : sms.sendFailureCode;
  return sms.sendStatus;
}

ULONG Handler<OrloFn::GetSMSCAddress>::Call(BYTE addressSize, CHAR* pAddress, BYTE typeSize, CHAR* pType) {
  std::lock_guard lock(ModelLock());
  const SmsState& sms = Model().sms;
  if (const ULONG status = CopyText(sms.smscAddress, addressSize, pAddress); status != kStatusOk) return status;
  return CopyText(sms.smscType, typeSize, pType);
}

ULONG Handler<OrloFn::SetSMSCAddress>::Call(CHAR* pAddress, CHAR* pType) {
  if (pAddress == nullptr || pType == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  SmsState& sms = Model().sms;
  sms.smscAddress = pAddress;
  sms.smscType = pType;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

ULONG ReceiveSms(ULONG storage, ULONG format, std::vector<BYTE> bytes, bool announce, ULONG tag) {
  if (!orlosim::ValidStorage(storage)) storage = kSmsStorageModule;
  ULONG index = 0;
  {
    std::lock_guard lock(orlosim::ModelLock());
    orlosim::SmsState& sms = orlosim::Model().sms;
    // Each store counts for itself, and DeleteSMS does not turn the counter back, so a new message
    // does not take over the index of a deleted one.
    index = sms.nextIndex[storage]++;
    sms.stores[storage].push_back(StoredSms{index, tag, format, std::move(bytes)});
    if (announce) RaiseNewSMS(storage, index);
  }
  // Runs after the inner scope has released the model lock, and also when nothing was announced.
  orlosim::AfterRaiseUnderModelLock();
  return index;
}

std::vector<StoredSms> SmsStore(ULONG storage) {
  if (!orlosim::ValidStorage(storage)) return {};
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().sms.stores[storage];
}

std::vector<SentSms> SentMessages() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().sms.sent;
}

// SendSMS reads both values without clearing them, so one setting serves repeated sends.
void SetSmsSendResult(ULONG status, ULONG failureCode) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::SmsState& sms = orlosim::Model().sms;
  sms.sendStatus = status;
  sms.sendFailureCode = failureCode;
}

std::string SmscAddress() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().sms.smscAddress;
}

std::string SmscType() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().sms.smscType;
}

void SetSmsc(std::string_view address, std::string_view type) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::SmsState& sms = orlosim::Model().sms;
  sms.smscAddress = address;
  sms.smscType = type;
}

}  // namespace host::orloapi
