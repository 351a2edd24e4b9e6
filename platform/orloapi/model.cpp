// The model of the simulated module: configuration from the registry,
// connection, presence, identity and firmware texts, power and signal.
#include <algorithm>
#include <cstring>

#include "atsim.h"
#include "sim.h"

namespace orlosim {
namespace {

constexpr const WCHAR* kConfigKey = u"Software\\Halvard Inc\\Simulation\\OrloApi";

// The carrier a technology runs when the configuration names none.
std::string DefaultCarrier(Technology technology) { return technology == Technology::Cdma ? "101" : "12"; }

// A REG_SZ value as narrow text (characters outside 8 bits become '?').
std::optional<std::string> ReadText(HKEY hKey, const WCHAR* name) {
  WCHAR buffer[128] = {};
  DWORD type = 0;
  DWORD size = sizeof(buffer) - sizeof(WCHAR);
  if (RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  std::string text;
  for (size_t i = 0; i < size / sizeof(WCHAR) && buffer[i] != u'\0'; ++i)
    text.push_back(buffer[i] < 0x100 ? static_cast<char>(buffer[i]) : '?');
  return text;
}

ModuleConfig ConfigFromRegistry() {
  ModuleConfig config;
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return config;
  if (auto model = ReadText(hKey, u"Model")) {
    config.model = *model;
    config.deviceId = *model;
  }
  if (auto technology = ReadText(hKey, u"Technology")) {
    if (*technology == "GSM" || *technology == "gsm" || *technology == "UMTS") config.technology = Technology::Gsm;
  }
  config.carrier = DefaultCarrier(config.technology);
  if (auto carrier = ReadText(hKey, u"Carrier")) config.carrier = *carrier;
  RegCloseKey(hKey);
  return config;
}

bool g_fModelLoaded = false;  // guarded by ModelLock()

// GetFirmwareInfo's technology: 0 CDMA firmware, 3 UMTS firmware.
ULONG FirmwareTechnology(Technology technology) { return technology == Technology::Cdma ? 0 : 3; }

}  // namespace

namespace {
thread_local unsigned t_modelLockHeld = 0;
}  // namespace

void ModelMutex::lock() {
  m_mutex.lock();
  ++t_modelLockHeld;
}
void ModelMutex::unlock() {
  --t_modelLockHeld;
  m_mutex.unlock();
}
bool ModelMutex::try_lock() {
  if (!m_mutex.try_lock()) return false;
  ++t_modelLockHeld;
  return true;
}
bool ModelMutex::HeldHere() { return t_modelLockHeld > 0; }

ModelMutex& ModelLock() {
  static ModelMutex lock;
  return lock;
}

State& Model() {
  static State state;
  if (!g_fModelLoaded) {
    ResetModel(state);
  }
  return state;
}

void ResetModel(State& state) {
  state = State{};
  state.config = ConfigFromRegistry();
  g_fModelLoaded = true;
}

ULONG Admit(OrloFn fn) {
  if (IsRegistration(fn)) return kStatusOk;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (!model.present) return fn == OrloFn::QCWWANDisconnect ? kStatusOk : kStatusNoDevice;
  if (!CallerConnectedLocked() && fn != OrloFn::QCWWANConnect && fn != OrloFn::QCWWANDisconnect)
    return kStatusNotConnected;
  // A program's callback that would raise past its program's bound: the
  // module is busy (the callback cannot wait for its own queue to shrink).
  if (RaisesEvents(fn) && CallbackPastItsBound()) return kStatusModuleBusy;
  return kStatusOk;
}

ULONG CopyText(const std::string& text, ULONG size, CHAR* buffer) {
  if (buffer == nullptr || size == 0) return kStatusBadArgument;
  if (text.size() + 1 > size) return kStatusBufferTooSmall;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return kStatusOk;
}

// ---- Connection

ULONG Handler<OrloFn::QCWWANConnect>::Call() {
  {
    std::lock_guard lock(ModelLock());
    // The client's instance is being unloaded (or its program ended).
    if (!ConnectCallerLocked(Model())) return kStatusGeneralFailure;
  }
  AtPortOnConnect();
  return kStatusOk;
}

ULONG Handler<OrloFn::QCWWANDisconnect>::Call() {
  {
    std::lock_guard lock(ModelLock());
    DisconnectCallerLocked(Model());
  }
  // Once disconnected, no callback of the connection runs any more.
  WaitForCallsDisconnectEnded();
  return kStatusOk;
}

ULONG Handler<OrloFn::QCWWANGetConnectedDeviceID>::Call(ULONG size, CHAR* pDeviceId) {
  std::lock_guard lock(ModelLock());
  return CopyText(Model().config.deviceId, size, pDeviceId);
}

// ---- Identity and firmware

ULONG Handler<OrloFn::GetManufacturer>::Call(BYTE size, CHAR* pText) {
  std::lock_guard lock(ModelLock());
  return CopyText(Model().config.manufacturer, size, pText);
}

ULONG Handler<OrloFn::GetModelID>::Call(BYTE size, CHAR* pText) {
  std::lock_guard lock(ModelLock());
  return CopyText(Model().config.model, size, pText);
}

ULONG Handler<OrloFn::GetFirmwareRevision>::Call(BYTE size, CHAR* pText) {
  std::lock_guard lock(ModelLock());
  return CopyText(Model().config.firmwareRevision, size, pText);
}

ULONG Handler<OrloFn::GetHardwareRevision>::Call(BYTE size, CHAR* pText) {
  std::lock_guard lock(ModelLock());
  return CopyText(Model().config.hardwareRevision, size, pText);
}

ULONG Handler<OrloFn::GetFirmwareRevisions>::Call(BYTE appSize, CHAR* pApp, BYTE bootSize, CHAR* pBoot, BYTE priSize,
                                                   CHAR* pPri) {
  std::lock_guard lock(ModelLock());
  const ModuleConfig& config = Model().config;
  for (ULONG status : {CopyText(config.firmwareRevision, appSize, pApp), CopyText(config.bootRevision, bootSize, pBoot),
                       CopyText(config.priRevision, priSize, pPri)}) {
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::GetFirmwareInfo>::Call(ULONG* pFirmwareId, ULONG* pTechnology, ULONG* pCarrier, ULONG* pRegion,
                                              ULONG* pGpsCapability) {
  std::lock_guard lock(ModelLock());
  const ModuleConfig& config = Model().config;
  if (pFirmwareId) *pFirmwareId = 1;
  if (pTechnology) *pTechnology = FirmwareTechnology(config.technology);
  if (pCarrier) *pCarrier = static_cast<ULONG>(std::strtoul(config.carrier.c_str(), nullptr, 10));
  if (pRegion) *pRegion = 1;
  if (pGpsCapability) *pGpsCapability = 1;
  return kStatusOk;
}

ULONG Handler<OrloFn::VekGetTpkPkgsInfo>::Call(WORD* pLen1, BYTE* pText1, WORD* pLen2, BYTE* pText2, WORD* pLen3,
                                                BYTE* pText3, WORD* pLen4, BYTE* pText4, WORD* pLen5, BYTE* pText5,
                                                WORD* pLen6, BYTE* pText6, WORD* pLen7, BYTE* pText7) {
  std::lock_guard lock(ModelLock());
  const ModuleConfig& config = Model().config;
  // Model, firmware package, PRI package, region, build date, carrier, package revision.
  const std::string texts[7] = {config.model,    config.firmwareRevision, config.priRevision, "NA",
                                "20090512",      config.carrier,          "01"};
  WORD* lengths[7] = {pLen1, pLen2, pLen3, pLen4, pLen5, pLen6, pLen7};
  BYTE* buffers[7] = {pText1, pText2, pText3, pText4, pText5, pText6, pText7};
  for (int i = 0; i < 7; ++i) {
    if (lengths[i] == nullptr || buffers[i] == nullptr) return kStatusBadArgument;
  }
  for (int i = 0; i < 7; ++i) {
    // The length comes in as the capacity and goes out as the bytes written.
    const size_t written = std::min<size_t>(texts[i].size(), *lengths[i]);
    std::memcpy(buffers[i], texts[i].data(), written);
    if (written < *lengths[i]) buffers[i][written] = 0;
    *lengths[i] = static_cast<WORD>(written);
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::GetSerialNumbers>::Call(BYTE esnSize, CHAR* pEsn, BYTE imeiSize, CHAR* pImei, BYTE meidSize,
                                               CHAR* pMeid) {
  std::lock_guard lock(ModelLock());
  const ModuleConfig& config = Model().config;
  const bool cdma = config.technology == Technology::Cdma;
  for (ULONG status : {CopyText(cdma ? config.esn : "", esnSize, pEsn), CopyText(cdma ? "" : config.imei, imeiSize, pImei),
                       CopyText(cdma ? config.meid : "", meidSize, pMeid)}) {
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::GetVoiceNumber>::Call(BYTE numberSize, CHAR* pNumber, BYTE minSize, CHAR* pMin) {
  std::lock_guard lock(ModelLock());
  const ModuleConfig& config = Model().config;
  if (const ULONG status = CopyText(config.mdn, numberSize, pNumber); status != kStatusOk) return status;
  return pMin != nullptr ? CopyText(config.min, minSize, pMin) : kStatusOk;
}

ULONG Handler<OrloFn::GetIMSI>::Call(BYTE size, CHAR* pImsi) {
  std::lock_guard lock(ModelLock());
  return CopyText(Model().config.imsi, size, pImsi);
}

ULONG Handler<OrloFn::DMSUIMGetICCID>::Call(BYTE size, CHAR* pIccid) {
  std::lock_guard lock(ModelLock());
  return CopyText(Model().config.iccid, size, pIccid);
}

ULONG Handler<OrloFn::GetRTREConfig>::Call(BYTE* pCurrent, BYTE* pConfigured) {
  if (pCurrent == nullptr || pConfigured == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const UimCard& card = Model().tools.card;  // by default the subscription is held in the module
  *pCurrent = card.rtreCurrent;
  *pConfigured = card.rtreConfigured;
  return kStatusOk;
}

// ---- Power and signal

ULONG Handler<OrloFn::GetPower>::Call(ULONG* pMode) {
  if (pMode == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  *pMode = Model().power;
  return kStatusOk;
}

ULONG Handler<OrloFn::SetPower>::Call(ULONG mode) {
  if (mode > kPowerPersistentLowPower) return kStatusBadArgument;
  {
    // The reports are posted with the change, under the model lock: two
    // programs' changes are reported in the order they were made, and every
    // client last hears the mode the module is in.
    std::lock_guard lock(ModelLock());
    State& model = Model();
    // The supply cannot carry the radio.
    if (model.criticalPower && mode == kPowerOnline) return kStatusNotAllowed;
    // A reset restarts the module whatever its mode.
    const bool changes = model.power != mode || mode == kPowerReset;
    model.power = mode;
    if (mode != kPowerOnline && !model.calls.empty()) {
      // The radio goes down: every call ends.
      for (CallState& call : model.calls) call.state = VEK_ORLO_CALL_END;
      PostCallInfo(model.calls, 0);
      model.calls.clear();
    }
    // The power report follows every call. A mode the module was in already
    // is no change: its report is one of the power mode, which a later one
    // replaces for a client that has fallen behind (a program that sets its
    // mode again and again keeps the module bounded); a change is a one-time
    // event, which every client hears.
    if (changes) {
      RaisePower(mode);
    } else {
      RaisePowerUnchanged(mode);
    }
  }
  if (mode == kPowerReset) OnModuleReset();
  return kStatusOk;
}

ULONG Handler<OrloFn::GetSignalStrengths>::Call(ULONG* pCount, INT8* pStrengths, ULONG* pInterfaces) {
  if (pCount == nullptr || pStrengths == nullptr || pInterfaces == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  struct Entry {
    INT8 strength;
    ULONG radioInterface;
  };
  std::vector<Entry> entries;
  if (model.signals) {
    for (const SignalEntry& entry : *model.signals) entries.push_back({entry.dBm, entry.radioInterface});
  } else if (model.config.technology == Technology::Cdma) {
    entries = {{model.signal, kRadioCdma1x}, {static_cast<INT8>(model.signal > -123 ? model.signal - 5 : -128), kRadioEvdo}};
  } else {
    entries = {{model.signal, kRadioUmts}};
  }
  const size_t written = std::min<size_t>(entries.size(), *pCount);
  for (size_t i = 0; i < written; ++i) {
    pStrengths[i] = entries[i].strength;
    pInterfaces[i] = entries[i].radioInterface;
  }
  *pCount = static_cast<ULONG>(written);
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

void Reset() {
  OnUnload(nullptr);
  OnDelivery(nullptr);
  HoldEvents(false);
  orlosim::DropPending();
  orlosim::ClearRegistrations();
  orlosim::ClearCallLog();
  orlosim::g_bKeepPinRequests = false;
  orlosim::ClearForcedAnswers();
  orlosim::ResetRestarts();
  orlosim::AtPortReset();
  orlosim::DetachDataPortForReset();
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::ResetModel(orlosim::Model());
  orlosim::DropConnectionsLocked(orlosim::Model());
}

ModuleConfig Config() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().config;
}

void Configure(const ModuleConfig& config) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().config = config;
}

void SetTechnology(Technology technology) {
  std::lock_guard lock(orlosim::ModelLock());
  ModuleConfig& config = orlosim::Model().config;
  config.technology = technology;
  config.carrier = orlosim::DefaultCarrier(technology);
}

bool IsConnected() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().connected;
}

ULONG PowerMode() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().power;
}

void Remove(ULONG status) {
  {
    std::lock_guard lock(orlosim::ModelLock());
    orlosim::State& model = orlosim::Model();
    model.present = false;
    orlosim::DropConnectionsLocked(model);
    model.calls.clear();
  }
  orlosim::AtPortOnRemove();
  RaiseDeviceRemoval(status);
  orlosim::PostDeviceStateChange(ORLO_DEVICE_STATE_DISCONNECTED);
}

void Insert() {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::State& model = orlosim::Model();
  // A module that comes onto the bus has booted: online, unless its supply
  // cannot carry the radio.
  if (!model.present) model.power = model.criticalPower ? kPowerLowPower : kPowerOnline;
  model.present = true;
}

bool IsPresent() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().present;
}

void SetSignal(INT8 dBm) {
  {
    std::lock_guard lock(orlosim::ModelLock());
    orlosim::State& model = orlosim::Model();
    model.signal = dBm;
    model.signals.reset();
    RaiseSignalStrength(dBm, model.config.technology == Technology::Gsm ? kRadioUmts : kRadioCdma1x);
  }
  orlosim::AfterRaiseUnderModelLock();
}

void SetCriticalPower(bool critical) {
  {
    std::lock_guard lock(orlosim::ModelLock());
    orlosim::State& model = orlosim::Model();
    model.criticalPower = critical;
    if (critical && model.power == kPowerOnline) {
      model.power = kPowerLowPower;
      RaisePower(kPowerLowPower);
    }
  }
  orlosim::AfterRaiseUnderModelLock();
}

bool IsCriticalPower() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().criticalPower;
}

void SetSignalStrengths(std::vector<SignalEntry> entries) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().signals = std::move(entries);
}

}  // namespace host::orloapi

// ---- The module's unload, as the loader tells it.

namespace {

std::mutex& UnloadHookLock() {
  static std::mutex lock;
  return lock;
}

std::function<void()>& UnloadHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void host::orloapi::OnUnload(std::function<void()> hook) {
  std::lock_guard lock(UnloadHookLock());
  UnloadHook() = std::move(hook);
}

// An instance of the module library is being unloaded (its DllMain).
extern "C" ORLOSIM_EXPORT void OrloSimModuleDetached() {
  std::function<void()> hook;
  {
    std::lock_guard lock(UnloadHookLock());
    hook = UnloadHook();
  }
  if (hook) hook();
}
