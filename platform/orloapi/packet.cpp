// Packet data of the simulated module: the default profile, the packet
// session with its address, and the byte totals.
#include <cstring>

#include "host/clock.h"
#include "sim.h"

namespace orlosim {
namespace {

// The same code that GetDataBearerTechnology and SetPacketSessionState compare as a plain 1, so it
// cannot be changed here alone.
constexpr ULONG kSessionDisconnected = 1;

// Longest texts the profile takes.
constexpr size_t kMaxNameChars = 31;
// The limits leave out the terminating zero: an APN of 101 characters is accepted and one of 102
// is refused.
constexpr size_t kMaxApnChars = 101;
constexpr size_t kMaxUserChars = 128;
constexpr size_t kMaxPasswordChars = 128;

// A text the module takes, read up to one character past its limit; false
// when it is longer than the limit.
bool ReadText(const CHAR* pText, size_t limit, std::string* pOut) {
  // Null and empty differ: null keeps the stored text, while an empty string replaces it with
  // nothing.
  if (pText == nullptr) return true;  // left as it is
  // The extra character tells a text of exactly the limit from a longer one. With a limit of 31, a
  // text of 31 gives 31 and passes; one of 32 or of 500 gives 32 and is refused. Reading stops
  // there even if no terminator has been found.
  const size_t length = strnlen(pText, limit + 1);
  if (length > limit) return false;
  pOut->assign(pText, length);
  return true;
}

// A 32-bit value as the module sends it: most significant byte first in memory.
ULONG NetworkOrder(ULONG value) {
  ULONG out = 0;
  BYTE* bytes = reinterpret_cast<BYTE*>(&out);
  // Storing byte by byte gives the same memory layout on any host. 0x0A000005 is stored as 0A 00
  // 00 05, which a little-endian host reads back as the number 0x0500000A.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(value >> (24 - 8 * i));
  return out;
}

}  // namespace

ULONG Handler<OrloFn::GetDefaultProfile>::Call(ULONG type, ULONG* pPdpType, ULONG* pAddress, ULONG* pPrimaryDns,
                                               ULONG* pSecondaryDns, ULONG* pAuthentication, BYTE nameSize, CHAR* pName,
                                               BYTE apnSize, CHAR* pApn, BYTE userSize, CHAR* pUser) {
  if (type != 0) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  // The reference stays valid for the whole call because the lock is held. Numbers go out as
  // stored, without the byte swap that GetIPConfiguration applies, and the password is not among
  // the outputs.
  const PacketProfile& profile = Model().profile;
  if (pPdpType) *pPdpType = profile.pdpType;
  if (pAddress) *pAddress = profile.address;
  if (pPrimaryDns) *pPrimaryDns = profile.primaryDns;
  if (pSecondaryDns) *pSecondaryDns = profile.secondaryDns;
  if (pAuthentication) *pAuthentication = profile.authentication;
  const struct {
    const std::string& text;
    BYTE size;
    CHAR* buffer;
  } texts[] = {{profile.name, nameSize, pName}, {profile.apn, apnSize, pApn}, {profile.user, userSize, pUser}};
  // A null buffer skips its text. The first text that does not fit ends the call with its status,
  // after the numbers and the earlier texts have been written.
  for (const auto& text : texts) {
    if (text.buffer == nullptr) continue;
    if (const ULONG status = CopyText(text.text, text.size, text.buffer); status != kStatusOk) return status;
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::SetDefaultProfile>::Call(ULONG type, ULONG* pPdpType, ULONG* pAddress, ULONG* pPrimaryDns,
                                               ULONG* pSecondaryDns, ULONG* pAuthentication, CHAR* pName, CHAR* pApn,
                                               CHAR* pUser, CHAR* pPassword) {
  if (type != 0) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  // All changes go into a copy that is stored at the end, so a call with a good name and an
  // overlong APN leaves the profile entirely as it was.
  PacketProfile profile = Model().profile;
  if (!ReadText(pName, kMaxNameChars, &profile.name) || !ReadText(pApn, kMaxApnChars, &profile.apn) ||
      !ReadText(pUser, kMaxUserChars, &profile.user) || !ReadText(pPassword, kMaxPasswordChars, &profile.password)) {
    return kStatusBadArgument;
  }
  if (pPdpType) profile.pdpType = *pPdpType;
  // The one field where null does not mean "keep": it resets the address to 0, and the address
  // queries then fall back to the one from SetSessionAddress().
  profile.address = pAddress != nullptr ? *pAddress : 0;  // no address: a dynamic one
  if (pPrimaryDns) profile.primaryDns = *pPrimaryDns;
  if (pSecondaryDns) profile.secondaryDns = *pSecondaryDns;
  if (pAuthentication) profile.authentication = *pAuthentication;
  Model().profile = profile;
  return kStatusOk;
}

// The unnamed parameters are ignored; the session runs with the stored default profile whatever
// the caller passes in them.
ULONG Handler<OrloFn::StartDataSession2>::Call(ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, CHAR*, ULONG*, ULONG*, CHAR*,
                                               CHAR*, ULONG* pSessionId, ULONG* pFailureReason) {
  if (pSessionId == nullptr) return kStatusBadArgument;
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    if (!RadioOn(model)) return kStatusNotAllowed;
    // A session already connected is left alone, and *pSessionId is not written, so the caller
    // does not learn the existing id from this call.
    if (model.sessionState == kSessionConnected) return kStatusNoEffect;
    // The counter outlives the session, so a restart gets a new number: after session 4 ends, the
    // next one is 5, and an old 4 no longer stops anything.
    model.sessionId = ++model.lastSessionId;
    model.sessionState = kSessionConnected;
    model.sessionStartMs = host::clock::NowMs();
    *pSessionId = model.sessionId;
    if (pFailureReason) *pFailureReason = 0;
    RaiseSessionState(kSessionConnected, 0);
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::StopDataSession>::Call(ULONG sessionId) {
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    // Checked before the id is compared, so stopping the same session twice gives
    // kStatusNotAllowed the second time, not kStatusBadArgument.
    if (model.sessionId == 0 || model.sessionState != kSessionConnected) return kStatusNotAllowed;
    if (sessionId != model.sessionId) return kStatusBadArgument;
    model.sessionId = 0;
    model.sessionState = kSessionDisconnected;
    RaiseSessionState(kSessionDisconnected, 0);
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::GetIPAddress>::Call(ULONG* pAddress) {
  if (pAddress == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  // The address is answered as a plain number, without NetworkOrder(), so on a little-endian host
  // its value differs from the one GetIPConfiguration gives for the same session.
  if (model.sessionState != kSessionConnected) return kStatusNotAllowed;
  *pAddress = model.profile.address != 0 ? model.profile.address : model.sessionAddress;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetIPConfiguration>::Call(ULONG* pAddress, ULONG* pMask, ULONG* pGateway, ULONG* pPrimaryDns,
                                                ULONG* pSecondaryDns) {
  if (!pAddress || !pMask || !pGateway || !pPrimaryDns || !pSecondaryDns) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (model.sessionState != kSessionConnected) return kStatusNotAllowed;
  // The session's network: a /24 with its gateway at .1; the profile's name
  // servers, or the gateway when it names none. The module answers in
  // network byte order.
  const ULONG address = model.profile.address != 0 ? model.profile.address : model.sessionAddress;
  const ULONG mask = 0xFFFFFF00;
  // For address 0x0A000005 the mask leaves 0x0A000000 and the gateway becomes 0x0A000001. The
  // arithmetic needs the plain number, so the byte order is changed only when the results are
  // stored. The gateway stands in for a missing primary name server; a missing secondary one stays
  // 0.
  const ULONG gateway = (address & mask) | 1;
  *pAddress = NetworkOrder(address);
  *pMask = NetworkOrder(mask);
  *pGateway = NetworkOrder(gateway);
  *pPrimaryDns = NetworkOrder(model.profile.primaryDns != 0 ? model.profile.primaryDns : gateway);
  *pSecondaryDns = NetworkOrder(model.profile.secondaryDns);
  return kStatusOk;
}

// Needs no session: the totals are answered as stored, also while disconnected.
ULONG Handler<OrloFn::GetByteTotals>::Call(ULONG* pTransmitted, ULONG* pReceived) {
  if (pTransmitted == nullptr || pReceived == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  *pTransmitted = Model().txBytes;
  *pReceived = Model().rxBytes;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

PacketProfile DataProfile() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().profile;
}

// Replaces the profile without the text limits of SetDefaultProfile. The address queries read the
// profile at each call, so a new address shows at once in a connected session.
void SetDataProfile(const PacketProfile& profile) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().profile = profile;
}

ULONG DataSessionId() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().sessionId;
}

// Takes the plain number, not network order. It has an effect only while the profile's own address
// is 0.
void SetSessionAddress(ULONG address) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().sessionAddress = address;
}

void SetByteTotals(ULONG transmitted, ULONG received) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().txBytes = transmitted;
  orlosim::Model().rxBytes = received;
}

}  // namespace host::orloapi
