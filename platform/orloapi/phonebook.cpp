// The phonebooks of the simulated module: books on the SIM and in the
// module's memory, their capacity, and records read back through the
// phonebook-record callback as the module delivers them.
#include <algorithm>
#include <cstring>

#include "sim.h"

namespace orlosim {
namespace {

// The books a fresh module holds: the SIM's own phonebook, fixed dialling and
// own numbers on the SIM, last dialled in the module's memory.
std::vector<Phonebook> DefaultBooks(const ModuleConfig& config) {
  Phonebook adn;
  adn.type = 1;
  Phonebook fdn;
  fdn.type = 2;
  fdn.capacity = 5;
  Phonebook msisdn;
  msisdn.type = 4;
  msisdn.capacity = 2;
  // The number is copied from the configuration when the books are first loaded; a later change of
  // the configuration does not reach this record.
  msisdn.records.push_back(PhonebookRecord{1, 0, 1, config.mdn, {}});
  Phonebook lnd;
  lnd.type = 64;
  lnd.onSim = false;
  lnd.capacity = 10;
  return {adn, fdn, msisdn, lnd};
}

// The book of a type (model lock held); nullptr when the module has none.
Phonebook* FindBook(State& model, WORD type) {
  // The books are made on the first lookup, so code that reads model.phonebooks has to come
  // through here first. A flag records this instead of testing for an empty list.
  if (!model.phonebooksLoaded) {
    model.phonebooks = DefaultBooks(model.config);
    model.phonebooksLoaded = true;
  }
  for (Phonebook& book : model.phonebooks) {
    // The pointer leads into the model's vector: it holds while the lock is held and until a book
    // is added, which may move the books.
    if (book.type == type) return &book;
  }
  return nullptr;
}

// One callback's records, as the module hands them over.
arrPBInfo PackRecords(const std::vector<PhonebookRecord>& records, size_t first, size_t count) {
  arrPBInfo info;
  // Entries beyond the count, and the unused tail of each number and name, reach the client as
  // zeros.
  std::memset(&info, 0, sizeof(info));
  // The count must not exceed VEK_PB_MAX_RECORDS, the capacity of one callback;
  // ReadPhonebookRecords cuts its batches accordingly.
  info.numberOfRecords = static_cast<BYTE>(count);
  for (size_t i = 0; i < count; ++i) {
    const PhonebookRecord& record = records[first + i];
    pbRecordEntry& entry = info.records[i];
    entry.recordID = record.recordId;
    entry.numType = record.numberType;
    entry.numPlan = record.numberPlan;
    // A longer number is cut to the field. One that fills it has no terminating zero, so a reader
    // has to go by numLen, and likewise by nameLen for the name.
    const size_t cchNumber = std::min<size_t>(record.number.size(), VEK_PB_TEXT_SIZE);
    if (cchNumber) std::memcpy(entry.number, record.number.data(), cchNumber);
    entry.numLen = static_cast<BYTE>(cchNumber);
    const size_t cbName = std::min<size_t>(record.name.size(), VEK_PB_TEXT_SIZE);
    if (cbName) std::memcpy(entry.name, record.name.data(), cbName);
    entry.nameLen = static_cast<BYTE>(cbName);
  }
  return info;
}

}  // namespace

ULONG Handler<OrloFn::GetPhonebookCapabilities>::Call(BYTE* /*pSession*/, WORD* pType, WORD* pUsed, WORD* pTotal,
                                                       BYTE* pMaxNumber, BYTE* pMaxName) {
  if (pType == nullptr || pUsed == nullptr || pTotal == nullptr || pMaxNumber == nullptr || pMaxName == nullptr) {
    return kStatusBadArgument;
  }
  std::lock_guard lock(ModelLock());
  const Phonebook* book = FindBook(Model(), *pType);
  if (book == nullptr) return kStatusBadArgument;
  *pUsed = static_cast<WORD>(book->records.size());
  *pTotal = book->capacity;
  *pMaxNumber = book->maxNumberLength;
  *pMaxName = book->maxNameLength;
  return kStatusOk;
}

ULONG Handler<OrloFn::ReadPhonebookRecords>::Call(BYTE* pSession, WORD* pType, WORD* pFirst, WORD* pLast,
                                                   WORD* pCount) {
  if (pSession == nullptr || pType == nullptr || pFirst == nullptr || pLast == nullptr || pCount == nullptr) {
    return kStatusBadArgument;
  }
  if (*pFirst > *pLast) return kStatusBadArgument;
  // Matches are copied out under the lock so that the callbacks below can be raised after it is
  // released, unaffected by later changes to the book.
  std::vector<PhonebookRecord> found;
  bool hold = false;
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    const Phonebook* book = FindBook(model, *pType);
    if (book == nullptr) return kStatusBadArgument;
    for (const PhonebookRecord& record : book->records) {
      // Both ends are included and gaps are skipped: asking for 2 to 4 in a book with records 1,
      // 3, 4 and 9 finds 3 and 4. If nothing matches, the call succeeds with a count of 0 and no
      // callback.
      if (record.recordId >= *pFirst && record.recordId <= *pLast) found.push_back(record);
    }
    hold = model.holdPhonebookRecords;
  }
  *pCount = static_cast<WORD>(found.size());
  // The count is still answered while records are held back, but the records found are dropped,
  // not queued.
  if (hold) return kStatusOk;
  // One callback per full batch and one for the rest: if a batch held 10, 23 records would go out
  // as 10, 10 and 3.
  for (size_t first = 0; first < found.size(); first += VEK_PB_MAX_RECORDS) {
    const size_t count = std::min<size_t>(found.size() - first, VEK_PB_MAX_RECORDS);
    RaisePhonebookRecordRead(*pSession, *pType, PackRecords(found, first, count));
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::WritePhonebookRecord>::Call(BYTE* /*pSession*/, WORD* pType, WORD* pRecordId,
                                                   BYTE* pNumberType, BYTE* pNumberPlan, BYTE* pNumberLength,
                                                   BYTE* pNumber, BYTE* pNameLength, BYTE* pName) {
  if (pType == nullptr || pRecordId == nullptr || pNumberType == nullptr || pNumberPlan == nullptr ||
      pNumberLength == nullptr || pNameLength == nullptr) {
    return kStatusBadArgument;
  }
  // A null text pointer is fine as long as its length is 0, which stores an empty number or name.
  if ((*pNumberLength && pNumber == nullptr) || (*pNameLength && pName == nullptr)) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  Phonebook* book = FindBook(Model(), *pType);
  if (book == nullptr) return kStatusBadArgument;
  // The name's length is counted in bytes and may be twice maxNameLength: with a limit of 14, 28
  // bytes pass and 29 are refused. The number gets no such doubling.
  if (*pNumberLength > book->maxNumberLength || *pNameLength > 2u * book->maxNameLength) return kStatusBadArgument;
  // Built from scratch, so overwriting a record replaces it whole: a length of 0 empties the old
  // number or name instead of keeping it.
  PhonebookRecord record;
  record.numberType = *pNumberType;
  record.numberPlan = *pNumberPlan;
  if (*pNumberLength) record.number.assign(reinterpret_cast<const char*>(pNumber), *pNumberLength);
  if (*pNameLength) record.name.assign(pName, pName + *pNameLength);
  // Zero asks for a free record, and the id chosen goes back through the same pointer; any other
  // value names the record to write or overwrite.
  WORD id = *pRecordId;
  if (id == 0) {
    // The first free record.
    for (WORD candidate = 1; candidate <= book->capacity && id == 0; ++candidate) {
      // Ids are tried upwards from 1, so gaps left by deletions are filled first: with records 1,
      // 2 and 4 in a book of five, the new one becomes 3.
      if (std::none_of(book->records.begin(), book->records.end(),
                       [&](const PhonebookRecord& r) { return r.recordId == candidate; })) {
        id = candidate;
      }
    }
    if (id == 0) return kStatusNotAllowed;  // full
  } else if (id > book->capacity) {
    return kStatusBadArgument;
  }
  record.recordId = id;
  // Finds the record itself or the place that keeps the book sorted by id. With records 1 and 4,
  // writing 4 overwrites it, writing 3 inserts before 4, and writing 5 appends at the end.
  auto it = std::find_if(book->records.begin(), book->records.end(),
                         [&](const PhonebookRecord& r) { return r.recordId >= id; });
  if (it != book->records.end() && it->recordId == id) {
    *it = record;
  } else {
    book->records.insert(it, record);
  }
  *pRecordId = id;
  return kStatusOk;
}

ULONG Handler<OrloFn::DeletePhonebookRecord>::Call(BYTE* /*pSession*/, WORD* pType, WORD* pRecordId) {
  if (pType == nullptr || pRecordId == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  Phonebook* book = FindBook(Model(), *pType);
  if (book == nullptr) return kStatusBadArgument;
  auto it = std::find_if(book->records.begin(), book->records.end(),
                         [&](const PhonebookRecord& r) { return r.recordId == *pRecordId; });
  // Deleting a record that does not exist is an error. After a deletion the other records keep
  // their ids, leaving a gap.
  if (it == book->records.end()) return kStatusBadArgument;
  book->records.erase(it);
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

std::vector<Phonebook> Phonebooks() {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::State& model = orlosim::Model();
  orlosim::FindBook(model, 0);  // loads the default books
  return model.phonebooks;
}

void PutPhonebook(const Phonebook& book) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::State& model = orlosim::Model();
  // The lookup also loads the default books if nothing has done so yet. Without that, a later
  // first lookup would replace the whole list and lose the book put here.
  if (orlosim::Phonebook* existing = orlosim::FindBook(model, book.type)) {
    *existing = book;
  } else {
    model.phonebooks.push_back(book);
  }
  // Looked up again because a newly added book had no pointer before, and push_back may have moved
  // the others.
  orlosim::Phonebook& stored = *orlosim::FindBook(model, book.type);
  // WritePhonebookRecord finds its place by assuming ascending ids, so a book given in another
  // order is sorted before use.
  std::sort(stored.records.begin(), stored.records.end(),
            [](const PhonebookRecord& a, const PhonebookRecord& b) { return a.recordId < b.recordId; });
}

// Applies to reads made from now on; switching it off does not deliver the records of earlier
// reads.
void HoldPhonebookRecords(bool hold) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().holdPhonebookRecords = hold;
}

}  // namespace host::orloapi
