// Network scan and selection of the simulated module: the networks it can
// see, automatic or manual registration, and the packet-domain attach. Only a
// GSM/UMTS module scans and selects; a CDMA module refuses with the
// wrong-technology status.
#include <algorithm>
#include <cstring>

#include "sim.h"

namespace orlosim {
namespace {

constexpr ULONG kTechnologyGsm = 4;
constexpr ULONG kTechnologyUmts = 5;
constexpr ULONG kRadioAccessGsmFamily = 2;
constexpr ULONG kAttach = 1;
constexpr ULONG kDetach = 2;

bool IsServing(const State& model, const PlmnNetwork& network) {
  return model.serving.registration == 1 && model.serving.mcc == network.mcc && model.serving.mnc == network.mnc;
}

// The records of a scan, at most `room` of them.
std::vector<networkScanInfo> ScanRecords(const State& model, size_t room) {
  std::vector<networkScanInfo> records;
  for (const PlmnNetwork& network : model.networks) {
    if (records.size() == room) break;
    networkScanInfo record = {};
    record.mcc = network.mcc;
    record.mnc = network.mnc;
    record.inUse = IsServing(model, network) ? 1 : 0;
    record.roaming = network.roaming;
    record.forbidden = network.forbidden ? 1 : 0;
    record.preferred = network.preferred ? 1 : 0;
    const size_t length = std::min(network.description.size(), sizeof(record.description) - 1);
    std::memcpy(record.description, network.description.data(), length);
    records.push_back(record);
  }
  return records;
}

// Registers on a network with the given radio interface (ModelLock() held).
void RegisterOn(State& model, const PlmnNetwork& network, ULONG radioInterface) {
  ServingNetwork& serving = model.serving;
  serving.registration = 1;
  serving.radioAccess = kRadioAccessGsmFamily;
  serving.radioInterfaces = {static_cast<BYTE>(radioInterface)};
  serving.roaming = network.roaming;
  serving.mcc = network.mcc;
  serving.mnc = network.mnc;
  serving.name = network.description;
}

ULONG RadioInterfaceOf(ULONG rat) { return rat == kRatGsm ? kRadioGsm : kRadioUmts; }

// What the module reports once it serves on another network, as a module does
// after a system change: the new network's roaming indicator and a signal
// report on its radio interface, from which the host reads the serving system
// again. Posted with the change, under the model lock, so reports follow the
// module's state in order (ModelLock() held).
void ReportMoveLocked(const State& model) {
  host::orloapi::RaiseRoamingIndicator(model.serving.roaming);
  host::orloapi::RaiseSignalStrength(model.signal, model.serving.radioInterfaces.front());
}

ULONG Register(ULONG type, WORD mcc, WORD mnc, ULONG technology);

}  // namespace

std::vector<PlmnNetwork> DefaultNetworks() {
  return {
      PlmnNetwork{310, 150, "Orlo Net", kRatUmts, 1, false, true},
      PlmnNetwork{310, 260, "Test PLMN 310-260", kRatGsm, 0, false, false},
      PlmnNetwork{310, 410, "Test PLMN 310-410", kRatUmts, 0, true, false},
  };
}

ULONG Handler<OrloFn::PerformNetworkScan>::Call(BYTE* pCount, BYTE* pRecords) {
  if (pCount == nullptr || pRecords == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (model.config.technology != Technology::Gsm) return kStatusWrongTechnology;
  const std::vector<networkScanInfo> records = ScanRecords(model, *pCount);
  std::copy(records.begin(), records.end(), reinterpret_cast<networkScanInfo*>(pRecords));
  *pCount = static_cast<BYTE>(records.size());
  return kStatusOk;
}

ULONG Handler<OrloFn::PerformNetworkRATScan>::Call(BYTE* pCount, BYTE* pRecords, BYTE* pRatCount, BYTE* pRats) {
  if (pCount == nullptr || pRecords == nullptr || pRatCount == nullptr || pRats == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (model.config.technology != Technology::Gsm) return kStatusWrongTechnology;
  const std::vector<networkScanInfo> records = ScanRecords(model, std::min(*pCount, *pRatCount));
  std::vector<networkRATInfo> rats;
  for (size_t i = 0; i < records.size(); ++i)
    rats.push_back(networkRATInfo{model.networks[i].mcc, model.networks[i].mnc, model.networks[i].rat});
  std::copy(records.begin(), records.end(), reinterpret_cast<networkScanInfo*>(pRecords));
  std::copy(rats.begin(), rats.end(), reinterpret_cast<networkRATInfo*>(pRats));
  *pCount = static_cast<BYTE>(records.size());
  *pRatCount = static_cast<BYTE>(rats.size());
  return kStatusOk;
}

ULONG Handler<OrloFn::InitiateNetworkRegistration>::Call(ULONG type, WORD mcc, WORD mnc, ULONG technology) {
  return Register(type, mcc, mnc, technology);
}

namespace {

// Applies a registration request, reporting the move when the module
// now serves on another network.
ULONG Register(ULONG type, WORD mcc, WORD mnc, ULONG technology) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (model.config.technology != Technology::Gsm) return kStatusWrongTechnology;
  if (type == kRegistrationAutomatic) {
    if (model.registrationMode == kRegistrationAutomatic) return kStatusNoEffect;
    model.registrationMode = kRegistrationAutomatic;
    // Back to the home network when the module can see it.
    auto home = std::find_if(model.networks.begin(), model.networks.end(),
                             [](const PlmnNetwork& n) { return n.roaming == 1 && !n.forbidden; });
    if (home == model.networks.end()) return kStatusOk;
    RegisterOn(model, *home, RadioInterfaceOf(home->rat));
    ReportMoveLocked(model);
    return kStatusOk;
  }
  if (type != kRegistrationManual || (technology != kTechnologyGsm && technology != kTechnologyUmts))
    return kStatusBadArgument;
  auto network = std::find_if(model.networks.begin(), model.networks.end(),
                              [&](const PlmnNetwork& n) { return n.mcc == mcc && n.mnc == mnc; });
  if (network == model.networks.end()) return kStatusGeneralFailure;
  if (network->forbidden) return kStatusNotAllowed;
  const ULONG radioInterface = technology == kTechnologyGsm ? kRadioGsm : kRadioUmts;
  if (model.registrationMode == kRegistrationManual && IsServing(model, *network) &&
      model.serving.radioInterfaces == std::vector<BYTE>{static_cast<BYTE>(radioInterface)}) {
    return kStatusNoEffect;
  }
  model.registrationMode = kRegistrationManual;
  RegisterOn(model, *network, radioInterface);
  ReportMoveLocked(model);
  return kStatusOk;
}

}  // namespace

ULONG Handler<OrloFn::InitiateDomainAttach>::Call(ULONG action) {
  if (action != kAttach && action != kDetach) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (model.config.technology != Technology::Gsm) return kStatusWrongTechnology;
  model.serving.psDomain = action == kAttach ? 1 : 0;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

std::vector<PlmnNetwork> Networks() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().networks;
}

void SetNetworks(std::vector<PlmnNetwork> networks) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().networks = std::move(networks);
}

ULONG RegistrationMode() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().registrationMode;
}

}  // namespace host::orloapi
