// The CDMA subscription of the simulated module: network parameters, home
// network, ACCOLC, technology preference, the ERI file, the PRL version, the
// MIN-based and true IMSI records and the network time.
#include <algorithm>
#include <cstring>

#include "sim.h"

namespace orlosim {
namespace {

// The CDMA-only functions: refused on a GSM module.
bool IsCdma(const State& model) { return model.config.technology == Technology::Cdma; }

// `count` decimal digits of `value` (leading zeros kept) into a field without terminator.
void PutDigits(CHAR* field, size_t count, unsigned value) {
  // Digits are written from the last position back to the first: 7 in a field of three gives 007,
  // and 1234 keeps its last three digits, 234.
  for (size_t i = count; i-- > 0; value /= 10) field[i] = static_cast<CHAR>('0' + value % 10);
}

// The MIN's ten characters: the first three at bytes 12..14, the other seven at 5..11.
template <typename Record>
void FillImsi(const State& model, Record* pRecord) {
  // The fill is the character '0', not a zero byte, so digits that a short or empty MIN does not
  // supply read as 0.
  std::memset(pRecord, '0', sizeof(Record));
  PutDigits(pRecord->mcc, sizeof(pRecord->mcc), model.cdma.home.mcc);
  PutDigits(pRecord->imsi11_12, sizeof(pRecord->imsi11_12), model.cdma.home.mnc);
  const std::string& min = model.config.min;
  for (size_t i = 0; i < sizeof(pRecord->imsiS2) && i < min.size(); ++i) pRecord->imsiS2[i] = min[i];
  // The offset of 3 skips what went into imsiS2: a MIN of 1234567890 puts 123 there and 4567890
  // here. With the MIN 12345 this field begins with 45 and the rest stays '0'.
  for (size_t i = 0; i < sizeof(pRecord->imsiS1) && i + 3 < min.size(); ++i) pRecord->imsiS1[i] = min[i + 3];
}

}  // namespace

ULONG Handler<OrloFn::GetCDMANetworkParameters>::Call(BYTE* pSci, BYTE* pParam2, BYTE* pHomeSid, BYTE* pForeignSid,
                                                       BYTE* pForeignNid, BYTE* pParam6, BYTE* pParam7, ULONG* pParam8,
                                                       ULONG* pParam9, ULONG* pParam10, ULONG* pRoaming) {
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  const CdmaNetworkParameters& p = model.cdma.parameters;
  // Each output is optional, so a client can ask for a single value and pass null for the others.
  if (pSci) *pSci = p.slotCycleIndex;
  if (pParam2) *pParam2 = p.param2;
  if (pHomeSid) *pHomeSid = p.homeSidRegistration;
  if (pForeignSid) *pForeignSid = p.foreignSidRegistration;
  if (pForeignNid) *pForeignNid = p.foreignNidRegistration;
  if (pParam6) *pParam6 = p.param6;
  if (pParam7) *pParam7 = p.param7;
  if (pParam8) *pParam8 = p.param8;
  if (pParam9) *pParam9 = p.param9;
  if (pParam10) *pParam10 = p.param10;
  if (pRoaming) *pRoaming = p.roamingPreference;
  return kStatusOk;
}

ULONG Handler<OrloFn::SetCDMANetworkParameters>::Call(CHAR* /*pSpc*/, BYTE* pParam6, BYTE* pParam7, ULONG* pParam8,
                                                       ULONG* pParam9, ULONG* pParam10, ULONG* pRoaming) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  // The range is checked before the first write, so a refused call leaves all parameters as they
  // were. The values 0 to 3 pass, and null means no change.
  if (pRoaming != nullptr && *pRoaming > 3) return kStatusBadArgument;
  CdmaNetworkParameters& p = model.cdma.parameters;
  // A null pointer keeps the stored value. The slot cycle index, param2 and the registration
  // settings are not changed by this call.
  if (pParam6) p.param6 = *pParam6;
  if (pParam7) p.param7 = *pParam7;
  if (pParam8) p.param8 = *pParam8;
  if (pParam9) p.param9 = *pParam9;
  if (pParam10) p.param10 = *pParam10;
  if (pRoaming) p.roamingPreference = *pRoaming;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetHomeNetwork>::Call(WORD* pMcc, WORD* pMnc, BYTE nameSize, CHAR* pName, WORD* pSid,
                                             WORD* pNid) {
  std::lock_guard lock(ModelLock());
  const HomeNetwork& home = Model().cdma.home;
  if (pName != nullptr) {
    // The name goes first because it is the one output that can fail; on failure the function
    // returns before writing the codes. Without a name buffer, nameSize is not looked at.
    if (const ULONG status = CopyText(home.name, nameSize, pName); status != kStatusOk) return status;
  }
  if (pMcc) *pMcc = home.mcc;
  if (pMnc) *pMnc = home.mnc;
  if (pSid) *pSid = home.sid;
  if (pNid) *pNid = home.nid;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetACCOLC>::Call(BYTE* pAccolc) {
  if (pAccolc == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  *pAccolc = model.cdma.accolc;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetNetworkPreference>::Call(ULONG* pTechPref, ULONG* pDuration, ULONG* pPersistent) {
  if (pTechPref == nullptr || pDuration == nullptr || pPersistent == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const CdmaSubscription& cdma = Model().cdma;
  *pTechPref = cdma.techPreference;
  *pDuration = cdma.techDuration;
  *pPersistent = cdma.persistentTechPreference;
  return kStatusOk;
}

ULONG Handler<OrloFn::SetNetworkPreference>::Call(ULONG techPref, ULONG duration) {
  std::lock_guard lock(ModelLock());
  CdmaSubscription& cdma = Model().cdma;
  cdma.techPreference = techPref;
  cdma.techDuration = duration;
  // A preference with a duration replaces the current one and leaves the persistent one alone.
  // Setting 2 with duration 0 and then 4 with duration 5 leaves 4 as current and 2 as persistent.
  if (duration == 0) cdma.persistentTechPreference = techPref;  // 0: permanent
  return kStatusOk;
}

ULONG Handler<OrloFn::GetERIFile>::Call(ULONG* pSize, BYTE* pBuffer) {
  if (pSize == nullptr || pBuffer == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  const std::vector<BYTE>& file = model.cdma.eriFile;
  // The room must be read before the size is written, as both use the same variable. For a file of
  // 300 bytes and a room of 100, the client gets 300 back with the too-small status and can call
  // again with a larger buffer.
  const ULONG room = *pSize;
  // The size goes out as the file's size; a file that does not fit is not written.
  *pSize = static_cast<ULONG>(file.size());
  // A file exactly as large as the room still fits.
  if (file.size() > room) return kStatusBufferTooSmall;
  std::copy(file.begin(), file.end(), pBuffer);
  return kStatusOk;
}

ULONG Handler<OrloFn::GetPRLVersion>::Call(WORD* pVersion) {
  if (pVersion == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  *pVersion = model.cdma.prlVersion;
  return kStatusOk;
}

ULONG Handler<OrloFn::Get3Gpp2SubscriptionInfo>::Call(BYTE* /*pNamIndex*/, MinBasedImsi* pMinImsi,
                                                       TrueImsi* pTrueImsi, BYTE* pMdnLength, BYTE* pMdn) {
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  if (pMinImsi) FillImsi(model, pMinImsi);
  if (pTrueImsi) {
    FillImsi(model, pTrueImsi);
    // FillImsi left the character '0' here, but this field is a number, so it must be set after
    // that call.
    pTrueImsi->imsiAddrNum = 0;
  }
  if (pMdn != nullptr) {
    // The length comes in as the room and goes out as the digits written.
    if (pMdnLength == nullptr) return kStatusBadArgument;
    const std::string& mdn = model.config.mdn;
    // A number longer than the room is cut, and the call still succeeds.
    const size_t written = std::min<size_t>(mdn.size(), *pMdnLength);
    std::memcpy(pMdn, mdn.data(), written);
    // The terminator is written only where room is left, and is not counted in the length. Ten
    // digits in a room of 11 get one; in a room of 10 they do not, so the client must go by the
    // returned length.
    if (written < *pMdnLength) pMdn[written] = 0;
    *pMdnLength = static_cast<BYTE>(written);
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::GetNetworkTime>::Call(ULONGLONG* pTime, ULONG* pSource) {
  if (pTime == nullptr || pSource == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  // The time is handed out as stored in the model; this call does not advance it.
  const CdmaSubscription& cdma = Model().cdma;
  *pTime = cdma.networkTime;
  *pSource = cdma.timeSource;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

CdmaSubscription Cdma() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().cdma;
}

// The whole subscription is replaced. To change one field, take Cdma(), edit it and pass it back;
// the lock is released in between, so a change made by a client meanwhile is overwritten.
void SetCdma(const CdmaSubscription& cdma) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().cdma = cdma;
}

}  // namespace host::orloapi
