// Inside of the simulated OrloApi module: the model, the call log and forced
// answers, the callback thread, and the dispatch that every export goes through.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/orloapi.h"
#include "toolstate.h"

#define ORLOSIM_EXPORT __attribute__((visibility("default")))

namespace orlosim {

using namespace host::orloapi;

// ---- The module's short messages (sms.cpp): two stores, the sends it was
// given and the answer it gives them, the service-centre address.
struct SmsState {
  std::vector<StoredSms> stores[2];  // kSmsStorageSim, kSmsStorageModule
  ULONG nextIndex[2] = {0, 0};
  std::vector<SentSms> sent;
  ULONG sendStatus = kStatusOk;
  ULONG sendFailureCode = 0;
  std::string smscAddress = kDefaultSmscAddress;
  std::string smscType = kDefaultSmscType;
};

// The networks a fresh module can see (plmn.cpp).
std::vector<PlmnNetwork> DefaultNetworks();

// ---- The model of the module. Lock order: the model lock may be held while
// posting an event (the queue has its own lock), never while a callback runs.
struct State {
  ModuleConfig config;
  // The library is connected while any of its clients (the bridge, a service
  // program) holds a connection: each connect counts, each disconnect gives
  // one back, so one client's disconnect leaves the others connected.
  unsigned connections = 0;  // the clients' connections together
  bool connected = false;
  bool present = true;
  ULONG power = kPowerOnline;
  INT8 signal = -75;
  std::vector<CallState> calls;
  BYTE lastCallId = 0;
  bool autoAnswer = true;
  ServingNetwork serving;
  std::optional<std::vector<BYTE>> dataCaps;  // unset: the technology's own
  ULONG sessionState = 1;
  std::optional<std::vector<SignalEntry>> signals;   // unset: derived from `signal`
  std::optional<std::vector<rfInfoElement>> rfInfo;  // unset: fixed records per interface
  ConnectionRates rates;
  uint64_t sessionStartMs = 0;  // host clock when the session state last became connected
  CdmaSubscription cdma;
  SmsState sms;
  DWORD answerDelayMs = kAnswerDelayMs;
  AudioState audio;
  std::vector<Phonebook> phonebooks;  // empty until first used: the default books
  bool phonebooksLoaded = false;
  bool holdPhonebookRecords = false;
  std::optional<CellLocation> cell;   // unset: the technology's default cell
  bool criticalPower = false;
  SupsSettings sups;
  std::vector<UssdAnswer> ussdScript;
  UssdTraffic ussd;
  Provisioning provisioning;
  OmadmStatus omadm;
  std::vector<OmadmStep> omadmSteps;  // empty: the default steps
  uint64_t omadmGeneration = 0;       // a session's posted steps run only while it is current
  OmaExtension omaex;
  // SIM (simcard.cpp), network selection (plmn.cpp), packet data (packet.cpp).
  SimPins pins;
  std::vector<PlmnNetwork> networks = DefaultNetworks();
  ULONG registrationMode = kRegistrationAutomatic;
  PacketProfile profile;
  ULONG sessionId = 0;
  ULONG lastSessionId = 0;
  ULONG sessionAddress = 0x0A141E28;  // 10.20.30.40
  ULONG txBytes = 0;
  ULONG rxBytes = 0;
  // Firmware images and GPS settings (firmware.cpp).
  FirmwareRecord firmware;
  GpsSettings gps;
  // What only the tool surface reads and changes (tools.cpp and its families).
  ToolModel tools;
};
// Packet session state: connected.
inline constexpr ULONG kSessionConnected = 2;

// The model's lock. It knows whether the calling thread holds it: a raise
// made under it never waits for the event thread, whose work may need it.
class ModelMutex {
 public:
  void lock();
  void unlock();
  bool try_lock();
  // Whether the calling thread holds it.
  static bool HeldHere();

 private:
  std::mutex m_mutex;
};
ModelMutex& ModelLock();
// The model; the first use loads the configuration from the registry. Call
// with ModelLock() held.
State& Model();
// A fresh model from the registry (ModelLock() held).
void ResetModel(State& state);
// Whether the radio is on (ModelLock() held). A module that is not online
// refuses what needs the air interface: calls, SMS, data, OTASP, OMA-DM
// sessions and PRL updates.
inline bool RadioOn(const State& model) { return model.power == kPowerOnline; }

// ---- The module's clients (clients.cpp). Each loaded instance of the module
// library is a client of its own, as a process's QMI clients are: it connects,
// registers its callbacks and hears every event it registered for; its
// disconnect or its unload ends only its own connection. A call that comes
// through no instance (a test's own call, the USB path) is the default client's.
// Each client hears its events in order on a delivery thread of its own, so a
// callback that does not return holds back no other client.
struct ClientDelivery;
// The raises of one program (of the calls through one client, whichever
// thread makes them), or of the calls from outside the module's programs (a
// test's, a script's): its one-time events that some client has not taken yet.
struct Raiser {
  std::atomic<uint64_t> pending{0};
  unsigned waiters = 0;  // threads waiting for its pending to come down; guarded by the client lock
};
struct Client {
  DWORD processId = 0;                 // the process whose instance it is
  // Changed under ModelLock(); read at delivery too (a module reports to a
  // client only while it is connected).
  std::atomic<unsigned> connections{0};
  // How often its own disconnect ended its last connection: what was raised
  // for it before that is not delivered (what a reset or removal drops, the
  // module had sent already).
  std::atomic<uint64_t> disconnects{0};
  std::array<void (*)(), static_cast<size_t>(Callback::Count)> callbacks{};  // guarded by the client lock
  tFNDeviceStateChange stateCallback = nullptr;  // guarded by the client lock
  bool closed = false;                 // set under the model lock and the client lock; read under either
  bool freed = false;                  // its instance let it go; guarded by the client lock
  std::shared_ptr<ClientDelivery> delivery;  // its queue and thread, once it heard an event
  // What its program raised, counted toward the program's bound.
  const std::shared_ptr<Raiser> raiser = std::make_shared<Raiser>();
};
// The client of the calling export (the default client outside one).
Client& Caller();
// Whether the caller holds a connection (ModelLock() held).
bool CallerConnectedLocked();
// A connection of the caller taken or given back (ModelLock() held). A
// closed client's connect is refused (false) and takes nothing.
bool ConnectCallerLocked(State& model);
void DisconnectCallerLocked(State& model);
// After the caller's disconnect, with the model lock let go: waits until a
// call of its callbacks that the disconnect ended, under way on another
// thread, has returned.
void WaitForCallsDisconnectEnded();
// Every client's connection ends (a removal) (ModelLock() held).
void DropConnectionsLocked(State& model);

// ---- Registered callbacks (the client lock; read at delivery).
// Once a registration changed (withdrawn, say), the callback it replaced runs
// no more: a call of it under way on another thread is waited for (not under
// the model lock).
void SetRegistered(Callback callback, void (*fn)());
// Whether any client has registered the callback.
void (*Registered(Callback callback))();
// Queues `call` for each client that registered the callback; each client's
// delivery thread runs it with the client's registration, in the client's
// process. `call` owns what it passes (it runs later, once per client); a
// client that closes meanwhile hears no more.
// `stateKind` is 0 for a one-time event, or the kind of state it reports
// (StateKind): a client that does not take its events loses the older reports
// of a kind the latest replaces, never a one-time event.
void DeliverEach(Callback callback, std::function<void(void (*)())> call, uint64_t stateKind = 0);
template <typename Fn, typename Call>
void DeliverAs(Callback callback, Call call, uint64_t stateKind = 0) {
  DeliverEach(callback, [call = std::move(call)](void (*fn)()) { call(reinterpret_cast<Fn>(fn)); }, stateKind);
}
// The kind of a state report: the callback and what tells reports of it
// apart (a signal's radio interface, say).
inline uint64_t StateKind(Callback callback, ULONG variant = 0) {
  return (static_cast<uint64_t>(callback) + 1) << 32 | variant;
}
void SetStateCallback(tFNDeviceStateChange fn);
bool AnyStateCallback();
void DeliverStateChange(DWORD state);
void SetSignalThresholds(std::vector<INT8> thresholds);
void SetByteTotalsInterval(BYTE interval);
// Every client's registrations go (the thresholds and interval with them).
void ClearRegistrations();
void ClearRegistrationSettings();

// ---- The event thread: runs posted work in due order on the host clock.
void Post(std::function<void()> work, uint64_t delayMs = 0);
// Drops every event not yet run or delivered, and waits for deliveries under way.
void DropPending();
// The clients' deliveries (clients.cpp): queued ones dropped; waited for.
void DropQueuedDeliveries();
void WaitClientsIdle();
bool ClientsIdle();
bool IsDeliveryThread(DWORD threadId);
// Events dropped, in all, for clients whose queue was full.
uint64_t DroppedDeliveries();
// Whether a raise on the calling thread may wait for the event thread's
// backlog to shrink: not in a callback, an export or under the model lock.
bool RaiserMayWait();
// Whose raise the calling thread makes: in an export, the program's whose
// client it calls through (from any of its threads, its callbacks too); in a
// callback outside an export, nobody's (null: not counted); elsewhere the
// raises from outside the module's programs.
std::shared_ptr<Raiser> RaiserOfThisThread();
// The raiser of the work the event thread runs now (null for the module's own).
const std::shared_ptr<Raiser>& RaiserOfWork();
// Waits while the calling thread's raiser (RaiserOfThisThread) has too many
// one-time events pending (host::orloapi::kRaisedEventsPending), until the
// clients took half of them.
void WaitForRaisedRoom();
// Waits while the event thread's backlog is long (events.cpp).
void WaitForBacklogRoom();
// Whether the event thread's backlog holds half the events at which a raise
// from outside the module waits, or more (events.cpp).
bool BacklogPastHalf();
// At the end of a program's call into the module through `client`: it waits
// while what the program raised keeps the module past its bounds (not in a
// callback, nor under the model lock).
void AfterCall(Client& client);
// A raise made under the model lock (which never waits) by a thread that may
// wait: once the lock is let go, it waits as a raise without it would have.
void AfterRaiseUnderModelLock();
// Whether an export that raises events, called now, is answered busy: it is
// called in a callback (which cannot wait: its own queue may hold what it
// would wait for) while its program is past its bound of one-time events not
// taken, or the module's backlog is past half its bound.
bool CallbackPastItsBound();
// Counts every event posted and every delivery queued (WaitIdle's check that
// nothing started while it looked).
std::atomic<uint64_t>& Activity();

// Download mode of the module on the USB bus (download.cpp).
std::vector<uint8_t> DownloadConfiguration();
void DownloadReceived(const std::vector<uint8_t>& data);

// The power report of a SetPower that left the mode as it was: a state report
// of the power mode (callbacks.cpp).
void RaisePowerUnchanged(ULONG mode);

// Raise helpers of the call model (calls.cpp).
void PostCallInfo(const std::vector<CallState>& calls, WORD endReason);
// Reports the calls with `ended` in state END and takes those out of the
// table (ModelLock() held).
void EndCallsLocked(State& model, const std::vector<BYTE>& ended, WORD reason);

// The dial-up data port (dataport.cpp): Reset detaches it (no model lock held).
void DetachDataPortForReset();
// A data session is up: the dial-up one or a connected packet session. Takes
// the data port's lock and then the model lock, one after the other: call it
// with neither held.
bool DataSessionUpNow();
// How the module answers a dial now (also on its USB AT interface).
host::orloapi::DataDialAnswer DataDialAnswerNow();
// A dropped DTR hangs a dial-up call up (also on its USB AT interface), unless
// the test set the module to ignore it.
bool DtrHangsUpNow();

// The serial functions on the USB bus (usbchannels.cpp): the bytes of a bulk
// OUT transfer, and the return to a fresh state.
void UsbChannelReceived(uint8_t endpoint, const std::vector<uint8_t>& data);
void ResetUsbChannels();
// DTR went off on the AT interface: a data call ends as the far end's hang-up does.
void UsbChannelDtrDropped();
// Packet data on interface 0's bulk endpoints (usbpacket.cpp): one frame of
// the host's, and the return to a fresh state.
void PacketReceived(const std::vector<uint8_t>& frame);
void ResetPacket();
// QMI on the control interface (usbqmi.cpp): one frame of a
// SEND_ENCAPSULATED_COMMAND, answered outside the USB state's lock.
void QmiCommandReceived(const std::vector<uint8_t>& frame);
void ResetQmi();

// ---- Call log and forced answers.
struct Forced {
  ULONG status;
  std::vector<Output> outputs;
  std::optional<uint64_t> firstArg;  // set: only for a call whose first argument has these bits
};
// The first forced answer of the named function that applies to a call with
// these arguments.
std::optional<Forced> TakeForced(std::string_view name, const std::vector<uint64_t>& args);
// Whether the name is one of the functions only the tools call (tools.cpp).
bool IsToolFunction(std::string_view name);
// Hooks of the tool surface, called without the model lock: the state-change
// callback raised on the module's thread (tools.cpp), and a reset of the
// module that may switch its images (imageswitch.cpp).
void PostDeviceStateChange(DWORD state);
void OnModuleReset();
// A call was answered: the restart a test asked for after it (imageswitch.cpp).
void OnCallAnswered(const std::string& name);
// Restarts neither held nor asked for (imageswitch.cpp; a Reset()).
void ResetRestarts();
// The download mode received its close request (takes the model lock).
void OnDownloadClosed();
void AppendCall(Call call);
void ClearCallLog();
void ClearForcedAnswers();

// ---- Types of the functions and the model's answers.
template <OrloFn F>
struct OrloFnType;
#define ORLOSIM_FN_TYPE_BOUND_(Orlo, Member, Params) \
  template <>                                        \
  struct OrloFnType<OrloFn::Orlo> {                  \
    using Type = ULONG Params;                       \
  };
#define ORLOSIM_FN_TYPE_REG_(Method, Orlo, Member, Params, Log) ORLOSIM_FN_TYPE_BOUND_(Orlo, Member, Params)
ORLO_BOUND_FUNCTIONS(ORLOSIM_FN_TYPE_BOUND_)
ORLO_REGISTRATION_FUNCTIONS(ORLOSIM_FN_TYPE_REG_)
#undef ORLOSIM_FN_TYPE_BOUND_
#undef ORLOSIM_FN_TYPE_REG_

// A function the model answers has a Handler specialization; every other
// function succeeds and writes nothing.
template <OrloFn F>
struct Handler {
  static constexpr bool kHandled = false;
};
#define ORLOSIM_HANDLES(Orlo)                       \
  template <>                                       \
  struct Handler<OrloFn::Orlo> {                    \
    static constexpr bool kHandled = true;          \
    static OrloFnType<OrloFn::Orlo>::Type Call;     \
  };
// Connection and identity (model.cpp)
ORLOSIM_HANDLES(QCWWANConnect)
ORLOSIM_HANDLES(QCWWANDisconnect)
ORLOSIM_HANDLES(QCWWANGetConnectedDeviceID)
ORLOSIM_HANDLES(GetManufacturer)
ORLOSIM_HANDLES(GetModelID)
ORLOSIM_HANDLES(GetFirmwareRevision)
ORLOSIM_HANDLES(GetHardwareRevision)
ORLOSIM_HANDLES(GetFirmwareRevisions)
ORLOSIM_HANDLES(GetFirmwareInfo)
ORLOSIM_HANDLES(VekGetTpkPkgsInfo)
ORLOSIM_HANDLES(GetSerialNumbers)
ORLOSIM_HANDLES(GetVoiceNumber)
ORLOSIM_HANDLES(GetIMSI)
ORLOSIM_HANDLES(DMSUIMGetICCID)
ORLOSIM_HANDLES(GetRTREConfig)
// The card service and the EV-DO authentication status (uimcard.cpp, engineering.cpp)
ORLOSIM_HANDLES(UIMGetCardStatus)
ORLOSIM_HANDLES(GetANAAAAuthenticationStatus)
// Power and signal (model.cpp)
ORLOSIM_HANDLES(GetPower)
ORLOSIM_HANDLES(SetPower)
ORLOSIM_HANDLES(GetSignalStrengths)
// Serving network and data service (network.cpp)
ORLOSIM_HANDLES(GetServingNetwork)
ORLOSIM_HANDLES(GetServingNetworkCapabilities)
ORLOSIM_HANDLES(GetRFInfo)
ORLOSIM_HANDLES(GetDataBearerTechnology)
ORLOSIM_HANDLES(GetSessionState)
// Packet data counters (counters.cpp)
ORLOSIM_HANDLES(GetConnectionRate)
ORLOSIM_HANDLES(GetSessionDuration)
// CDMA subscription, preferences and files (cdma.cpp)
ORLOSIM_HANDLES(GetCDMANetworkParameters)
ORLOSIM_HANDLES(SetCDMANetworkParameters)
ORLOSIM_HANDLES(GetHomeNetwork)
ORLOSIM_HANDLES(GetACCOLC)
ORLOSIM_HANDLES(GetNetworkPreference)
ORLOSIM_HANDLES(SetNetworkPreference)
ORLOSIM_HANDLES(GetERIFile)
ORLOSIM_HANDLES(GetPRLVersion)
ORLOSIM_HANDLES(Get3Gpp2SubscriptionInfo)
ORLOSIM_HANDLES(GetNetworkTime)
// SIM PINs (simcard.cpp)
ORLOSIM_HANDLES(DMSUIMGetPINStatus)
ORLOSIM_HANDLES(DMSUIMVerifyPIN)
ORLOSIM_HANDLES(DMSUIMSetPINProtection)
ORLOSIM_HANDLES(DMSUIMChangePIN)
ORLOSIM_HANDLES(DMSUIMUnblockPIN)
// Network scan and selection (plmn.cpp)
ORLOSIM_HANDLES(PerformNetworkScan)
ORLOSIM_HANDLES(PerformNetworkRATScan)
ORLOSIM_HANDLES(InitiateNetworkRegistration)
ORLOSIM_HANDLES(InitiateDomainAttach)
// Packet profile and session (packet.cpp)
ORLOSIM_HANDLES(GetDefaultProfile)
ORLOSIM_HANDLES(SetDefaultProfile)
ORLOSIM_HANDLES(StartDataSession2)
ORLOSIM_HANDLES(StopDataSession)
ORLOSIM_HANDLES(GetIPAddress)
ORLOSIM_HANDLES(GetIPConfiguration)
ORLOSIM_HANDLES(GetByteTotals)
// Calls (calls.cpp)
ORLOSIM_HANDLES(DialCall)
ORLOSIM_HANDLES(AnswerCall)
ORLOSIM_HANDLES(EndCall)
ORLOSIM_HANDLES(GetAllCallInfo)
ORLOSIM_HANDLES(SendFlash)
// Supplementary call control (callmanage.cpp)
ORLOSIM_HANDLES(ManageCalls)
// Audio (audio.cpp)
ORLOSIM_HANDLES(AudioGetProfile)
ORLOSIM_HANDLES(AudioSetProfile)
ORLOSIM_HANDLES(AudioSetAudioPath)
ORLOSIM_HANDLES(AudioGetPathByte)
ORLOSIM_HANDLES(AudioGetPathWord)
ORLOSIM_HANDLES(AudioGetPathPCMFilter)
ORLOSIM_HANDLES(AudioSetVolTLBConfig)
ORLOSIM_HANDLES(AudioPlayAudioTone)
ORLOSIM_HANDLES(VekM2MAV_AudioGetProfile)
ORLOSIM_HANDLES(VekM2MAV_AudioSetProfile)
ORLOSIM_HANDLES(VekM2MAV_AudioGetVolume)
ORLOSIM_HANDLES(VekM2MAV_AudioSetVolume)
ORLOSIM_HANDLES(VekM2MAV_AudioGetSTG)
ORLOSIM_HANDLES(VekM2MAV_AudioSetSTG)
ORLOSIM_HANDLES(VekM2MAV_AudioGetTxVolume)
ORLOSIM_HANDLES(VekM2MAV_AudioSetTxVolume)
ORLOSIM_HANDLES(VekM2MAV_AudioGetVolDB)
ORLOSIM_HANDLES(VekM2MAV_AudioSetVolDB)
ORLOSIM_HANDLES(VekM2MAV_AudioGetAVEC)
ORLOSIM_HANDLES(VekM2MAV_AudioSetAVEC)
ORLOSIM_HANDLES(VekM2MAV_AudioGetAVNS)
ORLOSIM_HANDLES(VekM2MAV_AudioSetAVNS)
ORLOSIM_HANDLES(VekM2MAV_AudioPlayTone)
// Phonebooks and the serving cell (phonebook.cpp, cell.cpp)
ORLOSIM_HANDLES(GetPhonebookCapabilities)
ORLOSIM_HANDLES(ReadPhonebookRecords)
ORLOSIM_HANDLES(WritePhonebookRecord)
ORLOSIM_HANDLES(DeletePhonebookRecord)
ORLOSIM_HANDLES(GetCellLocationInfo)
// Supplementary services and USSD (supsvc.cpp)
ORLOSIM_HANDLES(GetCallForwarding)
ORLOSIM_HANDLES(GetCallWaiting)
ORLOSIM_HANDLES(GetCallBarring)
ORLOSIM_HANDLES(SetSupsService)
ORLOSIM_HANDLES(SetCallBarringPassword)
ORLOSIM_HANDLES(OrigUSSD)
ORLOSIM_HANDLES(AnsUSSD)
ORLOSIM_HANDLES(AbortsUSSD)
// Short messages (sms.cpp)
ORLOSIM_HANDLES(GetSMSList)
ORLOSIM_HANDLES(GetSMS)
ORLOSIM_HANDLES(DeleteSMS)
ORLOSIM_HANDLES(SendSMS)
ORLOSIM_HANDLES(GetSMSCAddress)
ORLOSIM_HANDLES(SetSMSCAddress)
// Provisioning, activation and Mobile IP (provisioning.cpp)
ORLOSIM_HANDLES(ValidateSPC)
ORLOSIM_HANDLES(SetACCOLC)
ORLOSIM_HANDLES(Set3Gpp2SubscriptionInfo)
ORLOSIM_HANDLES(ActivateManual)
ORLOSIM_HANDLES(ActivateAutomatic)
ORLOSIM_HANDLES(GetActivationState)
ORLOSIM_HANDLES(ResetToFactoryDefaults)
ORLOSIM_HANDLES(SetMobileIP)
ORLOSIM_HANDLES(GetMobileIP)
ORLOSIM_HANDLES(SetActiveMobileIPProfile)
ORLOSIM_HANDLES(GetActiveMobileIPProfile)
ORLOSIM_HANDLES(SetMobileIPProfile)
ORLOSIM_HANDLES(GetMobileIPProfile)
ORLOSIM_HANDLES(GetLastMobileIPError)
// The dial-up data session's dormancy and call information (dataport.cpp)
ORLOSIM_HANDLES(GetDormancyState)
ORLOSIM_HANDLES(GetDunCallInfo)
// OMA-DM sessions and alerts, OMA extension service (omadm.cpp)
ORLOSIM_HANDLES(OMADMGetFeatureSettings)
ORLOSIM_HANDLES(OMADMSetProvisioningFeature)
ORLOSIM_HANDLES(OMADMSetPRLUpdateFeature)
ORLOSIM_HANDLES(OMADMStartSession)
ORLOSIM_HANDLES(OMADMCancelSession)
ORLOSIM_HANDLES(OMADMGetSessionInfo)
ORLOSIM_HANDLES(OMADMGetPendingNIA)
ORLOSIM_HANDLES(OMADMSendSelection)
ORLOSIM_HANDLES(VEKOMAEXSetEventReport)
ORLOSIM_HANDLES(VEKOMAEXSessionStart)
ORLOSIM_HANDLES(VEKOMAEXSessionCancel)
ORLOSIM_HANDLES(VEKOMAEXSelection)
ORLOSIM_HANDLES(VEKOMAEXGetSettings)
ORLOSIM_HANDLES(VEKOMAEXSetSettings)
ORLOSIM_HANDLES(VEKOMAEXSessionGetInfo)
ORLOSIM_HANDLES(VEKOMAEXInitApi)
ORLOSIM_HANDLES(VEKOMAEXShutdownApi)
// Firmware images and GPS settings (firmware.cpp)
ORLOSIM_HANDLES(GetImagesPreference)
ORLOSIM_HANDLES(SetImagesPreference)
ORLOSIM_HANDLES(UpgradeFirmware2kW)
ORLOSIM_HANDLES(GetPDSDefaults)
ORLOSIM_HANDLES(SetPDSDefaults)
ORLOSIM_HANDLES(GetNMEAConfig)
ORLOSIM_HANDLES(SetNMEAConfig)
ORLOSIM_HANDLES(SetXTRAEmbeddedClient)
// Callback registrations (callbacks.cpp)
ORLOSIM_HANDLES(VekSetDeviceRemovalCallback)
#define ORLOSIM_HANDLES_REG_(Method, Orlo, Member, Params, Log) ORLOSIM_HANDLES(Orlo)
ORLO_REGISTRATION_FUNCTIONS(ORLOSIM_HANDLES_REG_)
#undef ORLOSIM_HANDLES_REG_
#undef ORLOSIM_HANDLES

constexpr bool IsRegistration(OrloFn fn) {
  return static_cast<unsigned>(fn) >= kOrloBoundFunctionCount || fn == OrloFn::VekSetDeviceRemovalCallback;
}

// The PINs (simcard.cpp), all with ModelLock() held: the PIN a PIN id names
// (1 PIN1, or the universal PIN while the application uses it; 2 PIN2; 3 the
// universal PIN), its status as the card reports it, and the four operations,
// which count attempts as the card does.
SimPin* PinOfLocked(State& model, ULONG pinId);
ULONG PinStatusOf(const SimPin& pin);
ULONG VerifyPinLocked(SimPin& pin, std::string_view code);
ULONG SetPinProtectionLocked(SimPin& pin, bool enable, std::string_view code);
ULONG ChangePinLocked(SimPin& pin, std::string_view oldCode, std::string_view newCode);
ULONG UnblockPinLocked(SimPin& pin, std::string_view puk, std::string_view newCode);

// The functions whose answer raises events (a change the clients hear, a
// report of what was asked): in a callback past its program's bound they are
// answered busy (CallbackPastItsBound). A function that only reads or keeps
// a setting raises nothing and is answered as ever.
constexpr bool RaisesEvents(OrloFn fn) {
  switch (fn) {
    case OrloFn::SetPower:
    case OrloFn::DialCall:
    case OrloFn::AnswerCall:
    case OrloFn::EndCall:
    case OrloFn::ManageCalls:
    case OrloFn::OrigUSSD:
    case OrloFn::AnsUSSD:
    case OrloFn::ReadPhonebookRecords:
    case OrloFn::OMADMStartSession:
    case OrloFn::OMADMCancelSession:
    case OrloFn::OMADMSendSelection:
    case OrloFn::VEKOMAEXSessionStart:
    case OrloFn::StartDataSession2:
    case OrloFn::StopDataSession:
    case OrloFn::ActivateManual:
    case OrloFn::ActivateAutomatic:
    case OrloFn::InitiateNetworkRegistration:
      return true;
    default:
      return false;
  }
}

// Whether the module takes the call now: a removed module takes only the
// registrations and the disconnect; a module not connected only those and the
// connect; a callback's call that raises events, unless past its program's
// bound (CallbackPastItsBound: busy).
ULONG Admit(OrloFn fn);

// The tool surface's records that carry a PIN or PUK: not kept in the call log,
// unless a test that checks the records a program built asks for them.
bool KeepPinRequests();
extern std::atomic<bool> g_bKeepPinRequests;
template <typename T>
inline constexpr bool kIsSecretRecord = std::is_same_v<T, OrloUimVerifyPin> || std::is_same_v<T, OrloUimUnblockPin> ||
                                        std::is_same_v<T, OrloUimSetPinProtection> ||
                                        std::is_same_v<T, OrloUimChangePin>;

// Bytes a pointer argument points at (for the log): values and records only.
template <typename T>
std::vector<uint8_t> InputBytes(T value) {
  if constexpr (std::is_pointer_v<T>) {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (!std::is_function_v<Pointee> && !std::is_void_v<Pointee> && !std::is_same_v<Pointee, char> &&
                  !kIsSecretRecord<Pointee>) {
      if (value != nullptr) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(value);
        return std::vector<uint8_t>(bytes, bytes + sizeof(Pointee));
      }
    } else if constexpr (kIsSecretRecord<Pointee>) {
      if (value != nullptr && KeepPinRequests()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(value);
        return std::vector<uint8_t>(bytes, bytes + sizeof(Pointee));
      }
    }
  }
  return {};
}

template <typename T>
void* AsWritablePointer(T value) {
  if constexpr (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>) {
    return const_cast<void*>(static_cast<const void*>(value));
  } else {
    return nullptr;
  }
}

void ApplyOutputs(const Forced& forced, const void* const* pointers, size_t count);

// Logs a call of the export `name` (`fn`, or OrloFn::Count for a function
// the bridge does not bind), then answers it: forced, refused by `admit`, or
// by `answer`.
template <typename AdmitFn, typename AnswerFn, typename... Args>
ULONG LogAndAnswer(OrloFn fn, const char* name, AdmitFn admit, AnswerFn answer, Args... args) {
  Call call;
  call.function = fn;
  call.name = name;
  call.args = {ArgBits(args)...};
  call.inputs = {InputBytes(args)...};
  call.threadId = GetCurrentThreadId();

  ULONG status = kStatusOk;
  if (std::optional<Forced> forced = TakeForced(call.name, call.args)) {
    const std::array<const void*, sizeof...(Args)> pointers = {AsWritablePointer(args)...};
    ApplyOutputs(*forced, pointers.data(), pointers.size());
    status = forced->status;
  } else if (const ULONG refused = admit(); refused != kStatusOk) {
    status = refused;
  } else {
    status = answer();
  }
  call.status = status;
  const std::string answered = call.name;
  AppendCall(std::move(call));
  OnCallAnswered(answered);
  return status;
}

// Every export of a bridge function: log the call, then answer it (forced, or from the model).
template <OrloFn F, typename... Args>
ULONG Dispatch(Args... args) {
  return LogAndAnswer(
      F, kOrloFnNames[static_cast<unsigned>(F)], [] { return Admit(F); },
      [&] {
        if constexpr (Handler<F>::kHandled) {
          return Handler<F>::Call(args...);
        } else {
          return kStatusOk;
        }
      },
      args...);
}

// A text into a caller's buffer of `size` bytes, terminated.
ULONG CopyText(const std::string& text, ULONG size, CHAR* buffer);

}  // namespace orlosim
