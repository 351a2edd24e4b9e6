// The serving network and data service of the simulated module: registration,
// radio interfaces, roaming, data capabilities, RF information, the data
// bearer and the packet session state.
#include <algorithm>
#include <cstring>

#include "host/clock.h"
#include "sim.h"

namespace orlosim {
namespace {

// Expects the caller to hold the model lock. A list set through SetServing() wins, and an empty
// one means "derive it from the technology", so a module with no interfaces at all cannot be
// expressed here. GetServingNetwork and GetRFInfo both go through this function and so agree on
// the interfaces.
std::vector<BYTE> RadioInterfaces(const State& model) {
  if (!model.serving.radioInterfaces.empty()) return model.serving.radioInterfaces;
  if (model.config.technology == Technology::Cdma) return {static_cast<BYTE>(kRadioCdma1x), static_cast<BYTE>(kRadioEvdo)};
  return {static_cast<BYTE>(kRadioUmts)};
}

// Here an empty list counts as an answer, unlike in RadioInterfaces(): after
// SetDataCapabilities({}) the handler reports zero capabilities. The technology's defaults apply
// only while no list has been set.
std::vector<BYTE> DataCaps(const State& model) {
  if (model.dataCaps) return *model.dataCaps;
  if (model.config.technology == Technology::Cdma) return {6, 7};
  return {4, 5};
}

}  // namespace

ULONG Handler<OrloFn::GetServingNetwork>::Call(ULONG* pRegistration, ULONG* pCsDomain, ULONG* pPsDomain,
                                                ULONG* pRadioAccess, BYTE* pCount, BYTE* pInterfaces,
                                                ULONG* pRoaming, WORD* pMcc, WORD* pMnc, BYTE nameSize, CHAR* pName) {
  if (pCount == nullptr || pInterfaces == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  const ServingNetwork& serving = model.serving;
  const std::vector<BYTE> interfaces = RadioInterfaces(model);
  // *pCount is the capacity on entry and the number written on return. With two CDMA interfaces
  // and a capacity of 1 the call fails here, before any output is written, and *pCount still reads
  // 1.
  if (interfaces.size() > *pCount) return kStatusBufferTooSmall;
  std::copy(interfaces.begin(), interfaces.end(), pInterfaces);
  *pCount = static_cast<BYTE>(interfaces.size());
  if (pRegistration) *pRegistration = serving.registration;
  if (pCsDomain) *pCsDomain = serving.csDomain;
  if (pPsDomain) *pPsDomain = serving.psDomain;
  if (pRadioAccess) *pRadioAccess = serving.radioAccess;
  if (pRoaming) *pRoaming = serving.roaming;
  if (pMcc) *pMcc = serving.mcc;
  if (pMnc) *pMnc = serving.mnc;
  // The name comes last because its copy can fail on its own: CopyText's status becomes the result
  // of the call, and by then the other outputs are filled.
  if (pName != nullptr) return CopyText(serving.name, nameSize, pName);
  return kStatusOk;
}

ULONG Handler<OrloFn::GetServingNetworkCapabilities>::Call(BYTE* pCount, BYTE* pCaps) {
  if (pCount == nullptr || pCaps == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const std::vector<BYTE> caps = DataCaps(Model());
  if (caps.size() > *pCount) return kStatusBufferTooSmall;
  std::copy(caps.begin(), caps.end(), pCaps);
  *pCount = static_cast<BYTE>(caps.size());
  return kStatusOk;
}

ULONG Handler<OrloFn::GetRFInfo>::Call(BYTE* pCount, BYTE* pRecords) {
  if (pCount == nullptr || pRecords == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  std::vector<rfInfoElement> records;
  if (model.rfInfo) {
    records = *model.rfInfo;
  } else {
    // Without records from SetRFInfo() one is made up per interface. Adding the interface number
    // to 283 gives different non-UMTS interfaces different channels.
    for (BYTE radioInterface : RadioInterfaces(model)) {
      // Band class and channel of each interface: fixed values of the model.
      records.push_back(rfInfoElement{radioInterface, radioInterface == kRadioUmts ? 9u : 1u,
                                      radioInterface == kRadioUmts ? 10700u : 283u + radioInterface});
    }
  }
  // The capacity counts whole records, not bytes, although pRecords is a byte pointer: the buffer
  // must hold *pCount times sizeof(rfInfoElement).
  if (records.size() > *pCount) return kStatusBufferTooSmall;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!records.empty()) std::memcpy(pRecords, records.data(), records.size() * sizeof(rfInfoElement));
  *pCount = static_cast<BYTE>(records.size());
  return kStatusOk;
}

ULONG Handler<OrloFn::GetDataBearerTechnology>::Call(ULONG* pBearer) {
  if (pBearer == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  // State 1 alone is refused; a session in any other state, connected or not, gets a bearer.
  if (model.sessionState == 1) return kStatusNotAllowed;  // no bearer without a session
  *pBearer = model.config.technology == Technology::Cdma ? 3 : 4;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetSessionState>::Call(ULONG* pState) {
  if (pState == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  *pState = Model().sessionState;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

ServingNetwork Serving() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().serving;
}

// Replaces the whole serving record, roaming and interface list included, and raises no callback;
// SetRoaming() is the setter that tells the client.
void SetServing(const ServingNetwork& serving) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().serving = serving;
}

void SetRoaming(ULONG roaming) {
  {
    // The change and its raise share one hold of the lock, so no other lock holder can come
    // between them. The block then ends to release the lock before AfterRaiseUnderModelLock()
    // runs.
    std::lock_guard lock(orlosim::ModelLock());
    orlosim::Model().serving.roaming = roaming;
    RaiseRoamingIndicator(roaming);
  }
  orlosim::AfterRaiseUnderModelLock();
}

void SetRFInfo(std::vector<rfInfoElement> records) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().rfInfo = std::move(records);
}

void SetDataCapabilities(std::vector<BYTE> caps) {
  {
    std::lock_guard lock(orlosim::ModelLock());
    // Copied, not moved, because the next line still needs the list for the callback.
    orlosim::Model().dataCaps = caps;
    RaiseDataCapabilities(std::move(caps));
  }
  orlosim::AfterRaiseUnderModelLock();
}

void SetPacketSessionState(ULONG state, ULONG endReason) {
  {
    std::lock_guard lock(orlosim::ModelLock());
    orlosim::State& model = orlosim::Model();
    // The start time is taken on the change into the connected state, so setting kSessionConnected
    // twice keeps the first time.
    if (state == orlosim::kSessionConnected && model.sessionState != orlosim::kSessionConnected) {
      model.sessionStartMs = host::clock::NowMs();
    }
    model.sessionState = state;
    // Other states keep the id, and connecting through this function assigns none. If the id was 0
    // it stays 0, and StopDataSession then answers kStatusNotAllowed.
    if (state == 1) model.sessionId = 0;  // the session ended
    RaiseSessionState(state, endReason);
  }
  orlosim::AfterRaiseUnderModelLock();
}

}  // namespace host::orloapi
