// Control interface of the simulated modem module behind "OrloApi.dll".
//
// The module (platform/orloapi, built as OrloApi.so in the module folder)
// exports every OrloApi function and answers it from one model of a module:
// identity and firmware texts, technology (CDMA or GSM), power, calls and
// signal. Its callbacks are raised on the module's own thread, as a real module
// raises them. Tests and scripts link the module and drive it through the
// functions below: force the next status or outputs of a named function, raise
// a callback, play the network's side of a call, switch technology, remove the
// module; the module keeps a log of the calls it received.
//
// Configuration: on first use and at Reset() the model reads HKEY_LOCAL_MACHINE
// "Software\Halvard Inc\Simulation\OrloApi": "Model" (text, default "QX4100"),
// "Technology" ("CDMA" or "GSM", default "CDMA") and "Carrier" (text, default
// "101" for CDMA and "12" for GSM).
//
// Time: delayed events (a dialled call being answered) are scheduled on the
// host clock, so tests move them with host::testing::ManualClock.
//
// Users of this header need modembridge/include on their include path for the
// records; linking the `orloapi` target gives it. The functions only the
// service programs call (by ordinal and by name) and their controls are in
// host/orloapi_tools.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "../windows.h"
#include "orlofunctions.h"
#include "vekorlorecords.h"

#define ORLOAPI_SIM_API __attribute__((visibility("default")))

namespace host::orloapi {

// ---- Statuses the simulated module answers with (0 is success).
inline constexpr ULONG kStatusOk = 0;
inline constexpr ULONG kStatusGeneralFailure = 1;
inline constexpr ULONG kStatusBadArgument = 2;
inline constexpr ULONG kStatusNotConnected = 3;
inline constexpr ULONG kStatusNoDevice = 4;
inline constexpr ULONG kStatusBufferTooSmall = 5;
inline constexpr ULONG kStatusModuleBusy = 15;
inline constexpr ULONG kStatusWrongTechnology = 1025;
inline constexpr ULONG kStatusNoEffect = 1026;
inline constexpr ULONG kStatusNotAllowed = 1082;
// No call is up: the answer to a dormancy query once the data call has ended.
inline constexpr ULONG kStatusOutOfCall = 1015;
// The answer of GetLastMobileIPError while a data session is up.
inline constexpr ULONG kStatusSessionConnected = 1023;

// Outside operating modes (GetPower / SetPower).
inline constexpr ULONG kPowerOnline = 0;
inline constexpr ULONG kPowerLowPower = 1;
inline constexpr ULONG kPowerFactoryTest = 2;
inline constexpr ULONG kPowerOffline = 3;
inline constexpr ULONG kPowerReset = 4;
inline constexpr ULONG kPowerOff = 5;
inline constexpr ULONG kPowerPersistentLowPower = 6;

// Radio interfaces of the signal answers.
inline constexpr ULONG kRadioCdma1x = 1;
inline constexpr ULONG kRadioEvdo = 2;
inline constexpr ULONG kRadioGsm = 4;
inline constexpr ULONG kRadioUmts = 5;

enum class Technology : uint32_t { Cdma = 1, Gsm = 2 };

// ---- The call log.

// How an argument appears in the log: a pointer as its address, a number as
// its bits widened without sign.
template <typename T>
uint64_t ArgBits(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<uint64_t>(static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value));
  } else {
    return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
  }
}

// One call the module received.
struct Call {
  OrloFn function;                           // OrloFn::Count: a function only the service programs call
  std::string name;
  std::vector<uint64_t> args;                // ArgBits of each argument, in order
  std::vector<std::vector<uint8_t>> inputs;  // for a pointer to a value or record: its bytes at the call
                                             // (empty for null, text and callback pointers)
  ULONG status = 0;                          // what the module answered
  DWORD threadId = 0;

  // The value a pointer argument pointed at when the call came in.
  template <typename T>
  std::optional<T> Input(size_t arg) const {
    if (arg >= inputs.size() || inputs[arg].size() < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, inputs[arg].data(), sizeof(T));
    return value;
  }
};

// The log keeps the newest kCallLogKept calls (older ones drop out), so that
// a handset that runs for months keeps a log of a fixed size.
inline constexpr size_t kCallLogKept = 8192;
ORLOAPI_SIM_API std::vector<Call> Calls();
ORLOAPI_SIM_API std::vector<Call> CallsTo(std::string_view function);
ORLOAPI_SIM_API std::optional<Call> LastCall();
ORLOAPI_SIM_API void ClearCalls();
// The records of the PIN requests (ordinals 318 to 321) carry the codes and are
// not kept in the log; a test that checks the bytes a program built keeps them
// until Reset.
ORLOAPI_SIM_API void KeepPinRequestsInLog(bool keep);

// ---- Forced answers.

// Bytes written through pointer argument `arg` (0-based) before the answer.
struct Output {
  unsigned arg;
  std::vector<uint8_t> bytes;
};
template <typename T>
Output Out(unsigned arg, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>, "outputs are plain values or records");
  Output out{arg, std::vector<uint8_t>(sizeof(T))};
  std::memcpy(out.bytes.data(), &value, sizeof(T));
  return out;
}
// A text and its terminator.
inline Output OutText(unsigned arg, std::string_view text) {
  Output out{arg, std::vector<uint8_t>(text.begin(), text.end())};
  out.bytes.push_back(0);
  return out;
}

// The next `times` calls of the named function answer `status` after writing
// `outputs`; the model is not asked (so nothing changes in it). Forced answers
// of one function are used in the order they were given. false for a name that
// is not an OrloApi function.
ORLOAPI_SIM_API bool ForceNext(std::string_view function, ULONG status, std::vector<Output> outputs = {},
                               unsigned times = 1);
// As ForceNext, for the next `times` calls of the named function whose first
// argument has the bits `firstArg` (as Call::args holds them); its calls with
// another first argument are answered as if it was not given (SetPower of one
// mode refused while the others reach the module).
ORLOAPI_SIM_API bool ForceNextWith(std::string_view function, uint64_t firstArg, ULONG status,
                                   std::vector<Output> outputs = {}, unsigned times = 1);
ORLOAPI_SIM_API void ClearForced();

// ---- The model.

struct ModuleConfig {
  std::string model = "QX4100";
  Technology technology = Technology::Cdma;
  std::string carrier = "101";
  std::string manufacturer = "Orlo Wireless";
  std::string firmwareRevision = "ORL-QX4100-1.2.3 [2009-05-12]";
  std::string bootRevision = "BOOT-1.2.3";
  std::string priRevision = "PRI-101-02";
  std::string hardwareRevision = "2";
  std::string deviceId = "QX4100";
  std::string esn = "A1B2C3D4";
  std::string meid = "A1000012345678";
  std::string imei = "351234567890123";
  std::string imsi = "310150123456789";
  std::string mdn = "8585550100";
  std::string min = "8585550100";
  std::string iccid = "89014103211118510720";
};

// Back to a fresh module: configuration from the registry, disconnected, power
// online, no calls, signal -75 dBm; the call log, forced answers, registered
// callbacks and pending events are dropped.
ORLOAPI_SIM_API void Reset();
ORLOAPI_SIM_API ModuleConfig Config();
ORLOAPI_SIM_API void Configure(const ModuleConfig& config);
// Switches technology (and the carrier to the technology's default).
ORLOAPI_SIM_API void SetTechnology(Technology technology);

ORLOAPI_SIM_API bool IsConnected();
ORLOAPI_SIM_API ULONG PowerMode();

// Removal: the device-removal callback is raised and every function but the
// registrations answers kStatusNoDevice until Insert(), which brings the module
// back booted (power mode online, low power under a critical power condition).
ORLOAPI_SIM_API void Remove(ULONG status = 0);
ORLOAPI_SIM_API void Insert();
ORLOAPI_SIM_API bool IsPresent();

// Restarts. A reset (SetPower with kPowerReset) restarts the module: it leaves
// (the USB bus, when it is on one) and comes back booted. While restarts are
// held, a module that a restart took away stays away; releasing brings it
// back. Reset() releases without bringing anything back.
ORLOAPI_SIM_API void HoldRestarts(bool hold);
// The module restarts once it has answered the next call of the named
// function (as a module that restarts to apply what it was given): it answers
// no call from then on until it is back. false for a name that is not an
// OrloApi function.
ORLOAPI_SIM_API bool RestartAfterNext(std::string_view function);

// Holds the caller of the next call of the named function once the module has
// answered it, inside the module library's call, until ReleaseHeldCaller(): a
// test keeps a client's thread in a call into its module library. false for a
// name that is not an OrloApi function. WaitForHeldCaller waits, in real time
// and for at most realTimeoutMs, until a caller is held.
ORLOAPI_SIM_API bool HoldCallerAfterNext(std::string_view function);
ORLOAPI_SIM_API bool WaitForHeldCaller(uint32_t realTimeoutMs = 10000);
ORLOAPI_SIM_API void ReleaseHeldCaller();

// Signal: the strength GetSignalStrengths answers; raises the signal callback.
ORLOAPI_SIM_API void SetSignal(INT8 dBm);

// Calls. Dialling raises the call-information callback with the call
// originating, then alerting, and answers it after kAnswerDelayMs.
inline constexpr DWORD kAnswerDelayMs = 2000;
struct CallState {
  BYTE id;
  BYTE state;  // VEK_ORLO_CALL_*
  BYTE type;
  BYTE direction;  // 1 mobile originated, 2 mobile terminated
  std::string number;
  bool multiParty = false;  // part of a conference
  // What a dial asked for: caller-id presentation (1 present, 2 restrict, 0
  // not given) and the emergency category (with an emergency call type).
  BYTE clir = 0;
  BYTE emergencyCategory = 0;
  // The flashes sent on the call (SendFlash; CDMA): the digits of each, empty
  // for a plain flash. The module takes a flash on a call in conversation.
  std::vector<std::string> flashes;
};
ORLOAPI_SIM_API std::vector<CallState> ActiveCalls();
// An incoming call from `number`; returns its call id (0 when no slot is free
// or the module cannot take calls).
ORLOAPI_SIM_API BYTE IncomingCall(std::string_view number);
// The far end hangs up; false for an unknown call id.
ORLOAPI_SIM_API bool RemoteHangUp(BYTE callId, WORD endReason = 0);
// Dialled calls are answered by the far end (default) or left alerting.
ORLOAPI_SIM_API void SetAutoAnswer(bool answer);
// How long the far end lets a dialled call alert before it answers (host
// clock; kAnswerDelayMs until Reset sets it back).
ORLOAPI_SIM_API void SetAnswerDelay(DWORD delayMs);

// Supplementary call control (ManageCalls, its type byte as the module takes
// it): 1 release the held calls (or reject a waiting one), 2 release the active
// calls and accept the waiting or held one, 3 hold the active calls and accept
// the waiting or held one (retrieve), 4 hold every call but the one named, 5
// join the active and held calls in a conference, 6 connect the two calls and
// leave (both end), 9 release the call named. Calls ended this way end with
// the client's reason (2). An unknown type, or a call id that names no call,
// is refused (kStatusBadArgument, kStatusNotAllowed); a hold or retrieve with
// nothing to change succeeds and changes nothing. Each change is reported
// through the call-information callback.

// ---- The dial-up data port: a stand-in serial port (host/serial.h) whose far
// end is this module. A dial command ("ATD..." or "ATZD...", ended by CR) is
// answered on the module's thread as the test chooses; any other command line
// is answered "OK".
enum class DataDialAnswer { Connect, NoCarrier, Silence };
// Attaches the port under `name` ("COM7:"), replacing one attached before;
// false when the name is taken by another port. Reset detaches it.
ORLOAPI_SIM_API bool AttachDataPort(const std::u16string& name);
ORLOAPI_SIM_API void DetachDataPort();
// The answer to every later dial command (Connect until Reset).
ORLOAPI_SIM_API void SetDataDialAnswer(DataDialAnswer answer);
// The command lines the port received, in order, without their CR.
ORLOAPI_SIM_API std::vector<std::string> DataPortCommands();
// The data session a dial answered with CONNECT starts: it is up until the
// handset drops DTR on the port (EscapeCommFunction; a close does not end it)
// or the port goes (a dial on the USB module's AT interface likewise, see
// host/usbmodule.h). While it is up the module answers GetDormancyState and
// the dial-up call information (GetDunCallInfo: connection status 2, the
// dormancy status) with the session's dormancy, and GetLastMobileIPError with
// kStatusSessionConnected, as it does while a packet session is connected;
// without a session GetDormancyState answers kStatusOutOfCall and
// GetDunCallInfo the connection status 1 (disconnected).
inline constexpr ULONG kDormancyDormant = 1;
inline constexpr ULONG kDormancyActive = 2;
// The dormancy the session reports (kDormancyActive until Reset): the network
// lets it go dormant or wakes it.
ORLOAPI_SIM_API void SetDataSessionDormancy(ULONG dormancy);
ORLOAPI_SIM_API bool DataSessionUp();
// Whether dropping DTR hangs a dial-up call up, on this port and on the USB
// module's AT interface (true until Reset). false: the module ignores DTR, as
// a command line's "&D0" sets it, and the call stays up after the handset's
// hang-up.
ORLOAPI_SIM_API void SetDtrHangsUp(bool hangsUp);

// ---- Audio. The module keeps one profile record, which the basic audio
// functions (AudioGetProfile/AudioSetProfile: generator, profile, speaker
// mute, microphone mute, volume) and the M2M ones (all seven fields) read and
// write, and settings per audio mode (profile 0 to 5; other profiles are
// refused with kStatusBadArgument): the basic family's path settings, filters
// and receive gain levels (AudioSetAudioPath, AudioSetVolTLBConfig), the M2M
// family's transmit volume, echo cancelling, noise suppression, side tone,
// volume per generator and volume table (VekM2MAV_AudioSet...). Both
// families' tones are kept in the order played.
inline constexpr BYTE kAudioModes = 6;
struct AudioModeSettings {
  BYTE echoCancel = 0;
  BYTE noiseSuppression = 0;
  WORD txGain = 0;  // AudioSetAudioPath's microphone gain, VekM2MAV_AudioSetTxVolume
  WORD sideToneGain = 0;
  BYTE autoInputGain = 0;
  BYTE autoOutputGain = 0;
  WORD txFilterStages = 0;
  std::vector<ULONG> txFilter;  // as the last AudioSetAudioPath gave it (table size entries)
  WORD rxFilterStages = 0;
  std::vector<ULONG> rxFilter;
  std::map<BYTE, WORD> rxGainLevels;  // AudioSetVolTLBConfig: level index -> gain
  std::map<BYTE, BYTE> volume;        // VekM2MAV_AudioSetVolume: generator -> level
  std::map<std::pair<BYTE, BYTE>, WORD> volumeDb;  // VekM2MAV_AudioSetVolDB: (generator, index) -> gain
};
struct AudioState {
  BYTE generator = 0;
  BYTE profile = 0;
  BYTE speakerMute = 0;  // the M2M family's EarMute
  BYTE micMute = 0;
  BYTE fifth = 0;
  BYTE volume = 4;
  BYTE cwtMute = 0;
  std::map<BYTE, AudioModeSettings> modes;
  std::vector<BYTE> tones;
};
ORLOAPI_SIM_API AudioState Audio();
ORLOAPI_SIM_API void SetAudio(const AudioState& audio);

// Serving network and data service: what GetServingNetwork,
// GetServingNetworkCapabilities, GetRFInfo, GetDataBearerTechnology and
// GetSessionState answer.
struct ServingNetwork {
  ULONG registration = 1;  // 1 registered
  ULONG csDomain = 1;      // 1 attached
  ULONG psDomain = 1;
  ULONG radioAccess = 1;
  std::vector<BYTE> radioInterfaces;  // empty: the technology's own ({1, 2} CDMA, {5} GSM)
  ULONG roaming = 1;                  // 0 roaming, 1 home, 2 partner, 3.. operator values
  WORD mcc = 310;
  WORD mnc = 150;
  std::string name = "Orlo Net";
};
ORLOAPI_SIM_API ServingNetwork Serving();
ORLOAPI_SIM_API void SetServing(const ServingNetwork& serving);
// Sets the roaming indicator and raises the roaming callback with it.
ORLOAPI_SIM_API void SetRoaming(ULONG roaming);
// Sets the data capabilities the module reports (default: {6, 7} CDMA, {4, 5}
// GSM) and raises the data-capability callback with them.
ORLOAPI_SIM_API void SetDataCapabilities(std::vector<BYTE> caps);
// Sets the packet session state (1 disconnected, 2 connected, 4 connecting)
// and raises the session-state callback.
ORLOAPI_SIM_API void SetPacketSessionState(ULONG state, ULONG endReason = 0);

// Signal per radio interface: GetSignalStrengths answers these entries (in
// order) instead of the ones derived from SetSignal, until the next SetSignal
// or Reset. Nothing is raised. An empty list means no measurement at all.
struct SignalEntry {
  INT8 dBm;
  ULONG radioInterface;
};
ORLOAPI_SIM_API void SetSignalStrengths(std::vector<SignalEntry> entries);
// RF information: GetRFInfo answers these records instead of the model's
// fixed ones (one per radio interface) until Reset; an empty list means none.
ORLOAPI_SIM_API void SetRFInfo(std::vector<rfInfoElement> records);

// Packet data counters: GetConnectionRate answers the rates; GetSessionDuration
// answers the time on the host clock since the session state last became
// connected (2), and kStatusNotAllowed while it is not connected.
struct ConnectionRates {
  ULONG tx = 0;  // current transmit rate (the bridge counts it as bytes a second)
  ULONG rx = 0;
  ULONG maxTx = 153600;
  ULONG maxRx = 3100000;
};
ORLOAPI_SIM_API void SetConnectionRates(const ConnectionRates& rates);

// ---- The CDMA subscription, preferences and files of the module: what
// GetCDMANetworkParameters, GetHomeNetwork, GetACCOLC, GetNetworkPreference,
// GetERIFile, GetPRLVersion, Get3Gpp2SubscriptionInfo and GetNetworkTime
// answer, and what SetCDMANetworkParameters and SetNetworkPreference change.
// The CDMA-only functions answer kStatusWrongTechnology on a GSM module.
struct CdmaNetworkParameters {
  BYTE slotCycleIndex = 2;
  BYTE param2 = 0;
  BYTE homeSidRegistration = 1;
  BYTE foreignSidRegistration = 1;
  BYTE foreignNidRegistration = 1;
  BYTE param6 = 0;   // parameters six to ten: only written back by the bridge
  BYTE param7 = 0;
  ULONG param8 = 0;
  ULONG param9 = 0;
  ULONG param10 = 0;
  ULONG roamingPreference = 0;  // 0 automatic, 1 home only, 2 roam on affiliated, 3 any
};
struct HomeNetwork {
  WORD mcc = 310;
  WORD mnc = 0;  // IMSI digits 11 and 12
  std::string name = "Orlo Home";
  WORD sid = 4120;
  WORD nid = 65535;
};
struct CdmaSubscription {
  CdmaNetworkParameters parameters;
  HomeNetwork home;
  BYTE accolc = 5;
  ULONG techPreference = 0;  // GetNetworkPreference: technology preference, duration, persistent one
  ULONG techDuration = 0;
  ULONG persistentTechPreference = 0;
  std::vector<BYTE> eriFile;  // empty: a file of 0 bytes
  WORD prlVersion = 20515;
  // Network time: 1.25 ms units since 1980-01-06 00:00:00 UTC, and its source.
  ULONGLONG networkTime = 0;
  ULONG timeSource = 0;
};
ORLOAPI_SIM_API CdmaSubscription Cdma();
ORLOAPI_SIM_API void SetCdma(const CdmaSubscription& cdma);

// ---- Phonebooks: what GetPhonebookCapabilities, ReadPhonebookRecords,
// WritePhonebookRecord and DeletePhonebookRecord answer and change. Each book
// is one phonebook type (1 the SIM's own phonebook, 2 fixed dialling, 4 own
// numbers, 64 last dialled), kept on the SIM or in the module's memory. A read
// answers how many records the range holds and then raises the
// phonebook-record callback with them, at most VEK_PB_MAX_RECORDS a call.
struct PhonebookRecord {
  WORD recordId = 0;   // 1 and up
  BYTE numberType = 0;
  BYTE numberPlan = 0;
  std::string number;
  std::vector<BYTE> name;  // 16-bit characters, little-endian, as the writer gave them
};
struct Phonebook {
  WORD type = 1;
  bool onSim = true;
  WORD capacity = 10;
  BYTE maxNumberLength = 40;
  BYTE maxNameLength = 28;
  std::vector<PhonebookRecord> records;  // in record-id order
};
ORLOAPI_SIM_API std::vector<Phonebook> Phonebooks();
// Adds the book or replaces the one of its type.
ORLOAPI_SIM_API void PutPhonebook(const Phonebook& book);
// While held, a read announces its records but raises no callback (a read
// that waits in vain).
ORLOAPI_SIM_API void HoldPhonebookRecords(bool hold);

// ---- The serving cell: what GetCellLocationInfo answers. A CDMA module
// reports its CDMA cell; a GSM module its GERAN cell and, while umtsCellId is
// not 0, that UMTS cell.
struct CellLocation {
  geranCellInfo geran{};
  umtsCellInfo umts{};
  cdmaCellInfo cdma{};
  ULONG umtsCellId = 0;
};
ORLOAPI_SIM_API CellLocation Cell();
ORLOAPI_SIM_API void SetCell(const CellLocation& cell);

// ---- Critical power: while raised, the module's supply cannot carry its
// radio. SetPower to online is refused (kStatusNotAllowed); raising it drops
// an online module to low power with the power callback. The board's power
// line reads unpowered meanwhile.
ORLOAPI_SIM_API void SetCriticalPower(bool critical);
ORLOAPI_SIM_API bool IsCriticalPower();

// ---- Short messages. Two stores, the SIM (0) and the module's memory (1),
// each holding messages with their index, tag and format as the module reads
// them; sends are kept in order and answered with a result a test chooses;
// the service-centre address.
inline constexpr ULONG kSmsStorageSim = 0;
inline constexpr ULONG kSmsStorageModule = 1;
inline constexpr ULONG kSmsTagRead = 0;    // mobile terminated, read
inline constexpr ULONG kSmsTagUnread = 1;  // mobile terminated, not read
inline constexpr ULONG kSmsFormatCdma = 0;     // a CDMA point-to-point message
inline constexpr ULONG kSmsFormatGsm = 6;      // a GSM PDU
inline constexpr ULONG kSmsFormatWaiting = 8;  // a message-waiting indication (one count byte)
inline constexpr const char* kDefaultSmscAddress = "+12063130004";
inline constexpr const char* kDefaultSmscType = "145";

struct StoredSms {
  ULONG index;
  ULONG tag;
  ULONG format;
  std::vector<BYTE> bytes;
};
struct SentSms {
  ULONG format;
  std::vector<BYTE> bytes;
  BYTE linkTimer;
};
// A received message put into a store (the next index of that store); when
// `announce`, the new-message callback is raised with its store and index.
// Returns the index.
ORLOAPI_SIM_API ULONG ReceiveSms(ULONG storage, ULONG format, std::vector<BYTE> bytes, bool announce = true,
                                 ULONG tag = kSmsTagUnread);
// The messages of a store, in index order.
ORLOAPI_SIM_API std::vector<StoredSms> SmsStore(ULONG storage);
// The messages given to SendSMS, in order.
ORLOAPI_SIM_API std::vector<SentSms> SentMessages();
// What every later SendSMS answers: its status (0 sent) and failure code.
ORLOAPI_SIM_API void SetSmsSendResult(ULONG status, ULONG failureCode = 0);
ORLOAPI_SIM_API std::string SmscAddress();
ORLOAPI_SIM_API std::string SmscType();
ORLOAPI_SIM_API void SetSmsc(std::string_view address, std::string_view type);

// Messages as the network hands them to the module. Each builder gives the
// bytes the module stores; each Deliver puts them into a store as an unread
// message (ReceiveSms) and, when `announce`, raises the new-message callback.
// A GSM SMS-DELIVER (TS 23.040) behind its service-centre field.
struct GsmDeliver {
  std::string smsc = "12063130004";  // digits; empty: the field is the one octet 0
  BYTE smscType = 0x91;               // type-of-address octet
  std::string sender = "15551234";    // digits, '*' and '#'; the text of an alphanumeric sender
  BYTE senderType = 0x91;             // 0xD0 (type of number 5): `sender` is text, packed as septets
  BYTE pid = 0x00;                    // TP-PID
  BYTE dcs = 0x00;                    // TP-DCS: it also decides how `text` is packed
  BYTE timeStamp[7] = {0x42, 0x10, 0x72, 0x21, 0x43, 0x65, 0x00};  // TP-SCTS as on the air
  std::vector<BYTE> header;           // user-data header elements (without UDHL); empty: none
  std::vector<BYTE> text;             // 7-bit alphabet: one septet a byte; else the octets
};
ORLOAPI_SIM_API std::vector<BYTE> GsmDeliverPdu(const GsmDeliver& message);
// Septets of a text whose characters have the same code in the GSM default
// alphabet ('A'-'Z', 'a'-'z', '0'-'9', space and ".,!?'()+-/:;<=>%&*"#").
ORLOAPI_SIM_API std::vector<BYTE> GsmSeptets(std::string_view text);
// The header element of one part of a concatenated message (8-bit reference).
ORLOAPI_SIM_API std::vector<BYTE> ConcatenationHeader(BYTE reference, BYTE parts, BYTE part);
ORLOAPI_SIM_API ULONG DeliverGsmSms(const GsmDeliver& message, ULONG storage = kSmsStorageSim, bool announce = true);
// A CDMA point-to-point SMS deliver (C.S0015).
struct CdmaDeliver {
  std::string origin = "5551234";   // DTMF digits, '*' and '#'
  WORD teleservice = 4098;          // 4098 messaging, 4099 voice-mail notification, 4100 WAP
  WORD messageId = 1;
  BYTE encoding = 2;                // MSG_ENCODING: 0 octets, 2 7-bit ASCII, 4 Unicode (UTF-16BE octets)
  std::vector<BYTE> text;           // the characters in their encoding
  std::optional<std::vector<BYTE>> timeStamp;  // six BCD octets, year to second
  std::optional<BYTE> priority;     // 0 normal .. 3 emergency
  std::optional<BYTE> messageCount; // NUMBER OF MESSAGES, two BCD digits
  std::string callback;             // digits; empty: none
};
ORLOAPI_SIM_API std::vector<BYTE> CdmaDeliverBytes(const CdmaDeliver& message);
ORLOAPI_SIM_API ULONG DeliverCdmaSms(const CdmaDeliver& message, bool announce = true);
// A message-waiting indication of the module's memory: one count byte.
ORLOAPI_SIM_API ULONG DeliverWaitingIndication(BYTE count, bool announce = true);
// A cell-broadcast page (TS 23.041 9.4.1.2: serial number, message
// identifier, data coding, page parameter, then the content), raised through
// the cell-broadcast callback.
ORLOAPI_SIM_API std::vector<BYTE> CellBroadcastPage(WORD serial, WORD messageId, BYTE dcs, BYTE pageParameter,
                                                    const std::vector<BYTE>& content);
ORLOAPI_SIM_API void DeliverCellBroadcast(WORD serial, WORD messageId, BYTE dcs, BYTE pageParameter,
                                          const std::vector<BYTE>& content);

// ---- Provisioning: the service programming code (SPC) the module accepts,
// activation, and the Mobile IP settings kept in its NV memory. The MDN and
// MIN are the configuration's `mdn` and `min`; the ACCOLC and home SID are the
// CDMA subscription's. Writes that take an SPC (SetACCOLC, ActivateManual,
// ResetToFactoryDefaults, SetActiveMobileIPProfile, SetMobileIPProfile) answer
// kStatusWrongCode unless it is the module's; ValidateSPC answers the same.
// These functions answer kStatusWrongTechnology on a GSM module.
inline constexpr ULONG kStatusWrongCode = 1012;
inline constexpr ULONG kStatusNoSession = 1065;  // no OMA-DM session or alert

// Outside activation states (GetActivationState): 1 is activated.
inline constexpr ULONG kActivationNone = 0;
inline constexpr ULONG kActivationDone = 1;

inline constexpr size_t kMobileIPProfiles = 6;
inline constexpr size_t kMaxNaiLength = 72;     // characters
inline constexpr size_t kMaxSecretLength = 16;  // characters of a shared secret
inline constexpr ULONG kSpiNotSet = 0xFFFFFFFF;

struct MobileIPProfile {
  BYTE enabled = 0;
  ULONG homeAddress = 0;
  ULONG primaryHomeAgent = 0;
  ULONG secondaryHomeAgent = 0;
  BYTE reverseTunneling = 0;
  std::string nai;
  ULONG mnHaSpi = kSpiNotSet;
  ULONG mnAaaSpi = kSpiNotSet;
  std::string mnHaSecret;  // write only: no function reads the secrets back
  std::string mnAaaSecret;
  bool readable = true;  // false: GetMobileIPProfile of this profile fails
};

// One ActivateManual as the module received it.
struct ManualActivation {
  std::string spc;
  WORD homeSid = 0;
  std::string mdn;
  std::string min;
  ULONG prlSize = 0;
  bool prlGiven = false;
  bool mnHaKeyGiven = false;
  bool mnAaaKeyGiven = false;
};

struct Provisioning {
  std::string spc = "000000";
  ULONG activationState = kActivationDone;
  ULONG mobileIPMode = 1;  // 0 Simple IP only, 1 Mobile IP preferred, 2 Mobile IP only
  BYTE activeMobileIPProfile = 0;
  MobileIPProfile profiles[kMobileIPProfiles];
  ULONG lastMobileIPError = 0;
  // Outcomes a test chooses: the status each activation answers and, for a
  // successful automatic activation, the state it ends in (raised as the
  // activation-status callback). A successful manual activation takes the MDN,
  // MIN and home SID, ends in kActivationDone and raises the callback too.
  ULONG manualActivationStatus = kStatusOk;
  ULONG automaticActivationStatus = kStatusOk;
  ULONG automaticActivationState = kActivationDone;
  // What the module received, in order.
  std::vector<ManualActivation> manualActivations;
  std::vector<std::string> activationCodes;
  unsigned factoryResets = 0;  // a reset empties MDN and MIN, activation and profiles
};
ORLOAPI_SIM_API Provisioning ProvisioningState();
ORLOAPI_SIM_API void SetProvisioning(const Provisioning& provisioning);

// ---- OMA-DM: the client's feature settings, one session at a time, and
// network-initiated alerts. A session plays its steps on the host clock,
// raising the OMA-DM state callback at each one.
// Outside session types: 0 and 1 client-initiated device configuration and
// PRL update, 4 and 5 network-initiated PRL update and device configuration.
inline constexpr ULONG kOmadmClientConfig = 0;
inline constexpr ULONG kOmadmClientPrl = 1;
inline constexpr ULONG kOmadmNetworkPrl = 4;
inline constexpr ULONG kOmadmNetworkConfig = 5;
// Outside session states: below 3 no session runs.
inline constexpr ULONG kOmadmComplete = 0;
inline constexpr ULONG kOmadmUpdateComplete = 1;
inline constexpr ULONG kOmadmFailed = 2;
inline constexpr ULONG kOmadmRetrying = 3;
inline constexpr ULONG kOmadmConnecting = 4;
inline constexpr ULONG kOmadmConnected = 5;
inline constexpr ULONG kOmadmAuthenticated = 6;
inline constexpr ULONG kOmadmMdnDownloaded = 7;
inline constexpr ULONG kOmadmMsidDownloaded = 8;
inline constexpr ULONG kOmadmPrlDownloaded = 9;
inline constexpr ULONG kOmadmMipDownloaded = 10;

struct OmadmStep {
  ULONG state;
  ULONG failureReason = 0;
  DWORD delayMs = 0;  // after the previous step (the first: after the start)
};
struct OmadmAlertAnswer {
  ULONG selection;
  WORD sessionId;
};
struct OmadmStatus {
  bool provisioningEnabled = true;  // device configuration
  bool prlUpdateEnabled = true;
  ULONG state = kOmadmComplete;
  ULONG sessionType = 0;
  ULONG failureReason = 0;
  BYTE retryCount = 0;
  WORD retryPause = 0;
  WORD timeRemaining = 0;
  bool running = false;
  std::optional<std::pair<ULONG, WORD>> pendingAlert;  // session type and id
  std::vector<OmadmAlertAnswer> answers;               // OMADMSendSelection calls the module took
  std::vector<ULONG> startedTypes;                     // every session that started, in order
};
ORLOAPI_SIM_API OmadmStatus Omadm();
// The client's feature settings (OMADMGetFeatureSettings answers them).
ORLOAPI_SIM_API void SetOmadmFeatures(bool provisioningEnabled, bool prlUpdateEnabled);
// The steps every later session plays (empty: the default steps, which connect,
// authenticate, download and complete at 1000 ms intervals).
ORLOAPI_SIM_API void SetOmadmSteps(std::vector<OmadmStep> steps);
// A network-initiated alert: kept as the pending alert and raised as the
// OMA-DM alert callback. Answering it with a non-zero selection starts a
// session of its type; selection 0 declines it.
ORLOAPI_SIM_API void NetworkInitiatedAlert(ULONG sessionType, WORD sessionId);

// OMA extension service: refused with kStatusNotAllowed until VEKOMAEXInitApi;
// the six settings bytes that VEKOMAEXSetSettings writes and VEKOMAEXGetSettings reads.
struct OmaExtension {
  bool initialised = false;
  bool eventReport = false;
  BYTE settings[6] = {};
  std::vector<BYTE> selections;
};
ORLOAPI_SIM_API OmaExtension OmaEx();

// ---- Firmware images and GPS settings. The module keeps its image
// preference as the list bytes {count, then per image: type, 16 id bytes,
// build-id length, build-id characters}: GetImagesPreference answers it (a
// fresh module has none: 0 bytes) and SetImagesPreference replaces it with a
// well-formed list (anything else is refused with kStatusBadArgument and
// changes nothing), answering the images of the new list that the old one
// lacked as {type, 16 id bytes} entries. Every preference it was given and
// every firmware folder UpgradeFirmware2kW was pointed at are recorded in
// order. The GPS settings are what SetPDSDefaults, SetNMEAConfig and
// SetXTRAEmbeddedClient last set, and what GetPDSDefaults and GetNMEAConfig
// answer.
struct FirmwareRecord {
  std::vector<BYTE> imagePreference;
  std::vector<std::vector<BYTE>> preferenceRequests;  // the accepted lists, in order
  std::vector<std::u16string> upgradePaths;
};
struct GpsSettings {
  ULONG operation = 0;
  BYTE timeoutFlag = 0;
  ULONG interval = 1;
  ULONG accuracy = 50;
  BYTE nmeaConfig = 0;
  BYTE nmeaPort = 0;
  BYTE nmeaReporting = 0;
  WORD nmeaSentenceMask = 0;
  BYTE xtraEnable = 0;  // SetXTRAEmbeddedClient's two flags
  BYTE xtraSecond = 0;
};
ORLOAPI_SIM_API FirmwareRecord Firmware();
// Sets the module's preference as if it had been running on it (nothing recorded).
ORLOAPI_SIM_API void SetImagePreferenceList(std::vector<BYTE> list);
ORLOAPI_SIM_API GpsSettings Gps();
ORLOAPI_SIM_API void SetGps(const GpsSettings& settings);

// ---- Callbacks.

enum class Callback : unsigned {
  SessionState,
  DataBearer,
  DormancyStatus,
  MobileIPStatus,
  ActivationStatus,
  Power,
  RoamingIndicator,
  SignalStrength,
  RFInfo,
  NewSMS,
  NewSMSBroadcast,
  MsgWaiting,
  DataCapabilities,
  ByteTotals,
  OMADMState,
  OMADMAlert,
  CallInfo,
  InfoRec,
  USSDInfo,
  PhonebookRecordRead,
  AllPhonebookInitDone,
  EmergencyList,
  NetworkTime,
  SystemSelectionPref,
  OMAEXEvent,
  DeviceRemoval,
  Count
};
ORLOAPI_SIM_API bool IsRegistered(Callback callback);
// Signal thresholds and byte-totals interval given at registration.
ORLOAPI_SIM_API std::vector<INT8> SignalThresholds();
ORLOAPI_SIM_API BYTE ByteTotalsInterval();

// Each Raise queues one call of the registered callback on the module's thread
// (nothing happens when none is registered at delivery). Records are copied.
ORLOAPI_SIM_API void RaiseSessionState(ULONG state, ULONG endReason);
ORLOAPI_SIM_API void RaiseDataBearer(ULONG bearer);
ORLOAPI_SIM_API void RaiseDormancyStatus(ULONG status);
ORLOAPI_SIM_API void RaiseMobileIPStatus(ULONG status);
ORLOAPI_SIM_API void RaiseActivationStatus(ULONG status);
ORLOAPI_SIM_API void RaisePower(ULONG mode);
ORLOAPI_SIM_API void RaiseRoamingIndicator(ULONG roaming);
ORLOAPI_SIM_API void RaiseSignalStrength(INT8 dBm, ULONG radioInterface);
ORLOAPI_SIM_API void RaiseRFInfo(ULONG radioInterface, ULONG bandClass, ULONG channel);
ORLOAPI_SIM_API void RaiseNewSMS(ULONG storageType, ULONG index);
ORLOAPI_SIM_API void RaiseNewSMSBroadcast(BYTE format, ULONG messageId, BYTE pageParam, std::vector<BYTE> page);
struct WaitingMessage {
  BYTE type;
  BYTE indication;
  BYTE count;
};
ORLOAPI_SIM_API void RaiseMsgWaiting(std::vector<WaitingMessage> messages);
ORLOAPI_SIM_API void RaiseDataCapabilities(std::vector<BYTE> caps);
ORLOAPI_SIM_API void RaiseByteTotals(ULONGLONG tx, ULONGLONG rx);
ORLOAPI_SIM_API void RaiseOMADMState(ULONG state, ULONG failureReason);
ORLOAPI_SIM_API void RaiseOMADMAlert(ULONG sessionType, WORD sessionId);
// The call-information callback with the given records; a record left empty is
// passed as a null pointer.
struct CallInfoRecords {
  std::optional<arrCallInfo> callInfo;
  std::optional<arrRemotePartyNum> remoteNumbers;
  std::optional<arrSvcOption> serviceOptions;
  std::optional<arrCallEndReason> endReasons;
};
ORLOAPI_SIM_API void RaiseCallInfo(const CallInfoRecords& records);
// The information-record callback: call id, call-waiting flag (null when
// absent), connected and calling numbers (null when absent).
ORLOAPI_SIM_API void RaiseInfoRec(BYTE callId, std::optional<BYTE> callWaiting, std::optional<peerNumInfo> connected,
                                  std::optional<peerNumInfo> calling);
ORLOAPI_SIM_API void RaiseUSSD(BYTE type, const USSInfo& info);
ORLOAPI_SIM_API void RaisePhonebookRecordRead(BYTE sessionType, WORD phonebookType, std::optional<arrPBInfo> records);
ORLOAPI_SIM_API void RaiseAllPhonebookInitDone(std::vector<BYTE> sessionTypes, std::vector<WORD> phonebookTypes);
ORLOAPI_SIM_API void RaiseEmergencyList(std::vector<emergencyNumberEntry> entries);
ORLOAPI_SIM_API void RaiseNetworkTime(const SYSTEMTIME& time, BYTE timeZone, BYTE daylightSaving);
ORLOAPI_SIM_API void RaiseSystemSelectionPref(BYTE emergencyMode);
ORLOAPI_SIM_API void RaiseOMAEXEvent(std::optional<FUMOInfo> fumo, std::optional<OMAInfo> oma);
ORLOAPI_SIM_API void RaiseDeviceRemoval(ULONG status);

// Waits until every callback that is due now has been delivered (to every
// client: each hears its events on a delivery thread of its own, in order).
// Events held by HoldEvents wait for their release.
ORLOAPI_SIM_API void WaitIdle();
// While held, the module raises nothing: its events queue up in order and go
// out once released. Reset() releases them.
ORLOAPI_SIM_API void HoldEvents(bool hold);
// Whether the thread is one the module raises its events on: its event
// thread, or a client's delivery thread.
ORLOAPI_SIM_API bool IsCallbackThread(DWORD threadId);
// No client waits for another: each event goes to every client's queue at
// once, however slow a client's callbacks are. A client that keeps up hears
// every event. One that falls behind by more than this many events keeps a
// bounded queue: past it, its oldest state reports that a later one of their
// kind replaces (signal, roaming, byte totals, RF information, data bearer,
// dormancy, data capabilities, and the power report of a SetPower that left
// the mode as it was) are dropped, never a one-time event (a new SMS, a call,
// a power change, a removal...); it hears every one-time event and the latest
// of each report. The first drop of each burst is logged. Other clients lose
// nothing.
inline constexpr size_t kEventsKeptPerClient = 4096;
// One-time events are bounded where they are raised: a program (the calls
// through its instance of the module library, from all its threads and its
// callbacks together) or the raises from outside the programs (a test's),
// with this many one-time events that some client has not taken yet, waits,
// holding no lock of the module, until the clients have taken half of them.
// A program waits at the end of its call, once the module has answered; a
// raise in a callback or on the module's own thread never waits: a program's
// call in its callback that would raise events is answered kStatusModuleBusy
// while the program is past the bound, or while the module's backlog holds
// half of the 65,536 events at which a raise from outside waits until it is
// half that again.
inline constexpr size_t kRaisedEventsPending = 16384;
// How many events the module has dropped, in all, for clients that did not
// take them.
ORLOAPI_SIM_API uint64_t DroppedEvents();
// Waits, in real time and for at most realTimeoutMs, until a thread waits
// because the clients have not taken kRaisedEventsPending of its events.
ORLOAPI_SIM_API bool WaitForWaitingRaiser(uint32_t realTimeoutMs = 10000);
// Waits, in real time and for at most realTimeoutMs, until a client's
// withdrawal of a callback (or its disconnect) waits for a call of that
// callback under way on another thread: once the withdrawal returns, the
// callback runs no more.
ORLOAPI_SIM_API bool WaitForWaitingWithdrawal(uint32_t realTimeoutMs = 10000);

// Runs `hook` on a client's delivery thread before each of its callbacks, as
// part of that delivery, with the client's process and the callback (a device
// state change passes Callback::Count): a hook that waits holds the client in
// its callback, as a callback that does not return would. The callback is
// looked up after the hook: one withdrawn while the hook ran is not called.
// None when empty; Reset() clears it.
ORLOAPI_SIM_API void OnDelivery(std::function<void(DWORD processId, Callback callback)> hook);

// Runs `hook` on the thread that frees the last loader reference on the
// module, while the loader detaches it (its DllMain; the loader's lock is not
// held); none when empty. Reset() clears it.
ORLOAPI_SIM_API void OnUnload(std::function<void()> hook);

// ---- The AT-command port.
//
// While connected, the module plays the far end of the serial port that
// "ComPort" (HKEY_LOCAL_MACHINE "Software\Microsoft\RIL") names: the port is
// created at connect time when the value is set and no port of that name
// exists, and it goes away with Remove() and Reset(). A command ends in CR; the
// module echoes it (ATE0 stops the echo), sends "+PACSP1" once before its first
// answer after a connect, and answers as 3GPP TS 27.007 says: information lines
// between CR LF, then "OK", or "+CME ERROR: n" after AT+CMEE=1 ("ERROR" with
// AT+CMEE=0). Commands: AT, ATE0/1, +CMEE, +CLIP, +CLIR, +COLP, +COLR, +CHLD=1x,
// !UNLOCK, !NVENUM, !AVCODECSTG, !RESET, $RTN, +MDN, +CRSM, +CSIM, +CPOL.

// The port's name ("COM7:"), empty when the module plays none.
ORLOAPI_SIM_API std::u16string AtPortName();
// Command lines received (without their CR), in order.
ORLOAPI_SIM_API std::vector<std::string> AtCommands();
ORLOAPI_SIM_API void ClearAtCommands();

// Scripted answers, used by the next command lines in the order given: the
// next `times` commands get no answer at all (not even their echo); get
// "+CME ERROR: n" (or "ERROR", as +CMEE says) instead of their answer; or get
// `bytes` exactly as given instead of echo and answer (garbage, an endless
// reply, a reply split or shaped by hand).
ORLOAPI_SIM_API void AtSilenceNext(unsigned times = 1);
ORLOAPI_SIM_API void AtFailNext(unsigned cmeError, unsigned times = 1);
ORLOAPI_SIM_API void AtAnswerNext(std::string bytes, unsigned times = 1);
// Bytes sent just before the next answer (before its echo), as an unsolicited line.
ORLOAPI_SIM_API void AtUnsolicitedNext(std::string bytes);
ORLOAPI_SIM_API void ClearAtScript();

// Settings and state the AT commands read and change.
struct AtSettings {
  bool echo = true;
  unsigned cmee = 0;           // +CMEE
  unsigned clip = 0;           // +CLIP <n>
  unsigned clipStatus = 1;     // <m>: 1 provisioned
  unsigned clir = 0;           // +CLIR <n>
  unsigned clirStatus = 4;     // <m>: 4 temporary mode, presentation allowed
  unsigned colp = 0;           // +COLP <n>
  unsigned colpStatus = 1;     // <m>
  unsigned colrStatus = 0;     // +COLR <m>: 0 not provisioned
  std::string unlockCode = "R294";
  bool unlocked = false;       // until !RESET
  std::vector<std::string> emergencyNumbers;  // set by !NVENUM
  unsigned sideToneGain = 0;   // !AVCODECSTG
  unsigned sideToneValue = 0;
  unsigned resets = 0;         // !RESET
  std::string spc = "000000";  // $RTN's code
  unsigned rtnResets = 0;
};
ORLOAPI_SIM_API AtSettings AtModel();
ORLOAPI_SIM_API void SetAtModel(const AtSettings& settings);

// The SIM's preferred-operator list (+CPOL), at most kMaxPreferredOperators
// entries numbered from 1.
inline constexpr unsigned kMaxPreferredOperators = 8;
struct PreferredOperator {
  unsigned index;
  std::string numeric;  // MCC and MNC digits ("00101")
  bool gsm = true;
  bool gsmCompact = false;
  bool utran = false;
  bool operator==(const PreferredOperator&) const = default;
};
ORLOAPI_SIM_API std::vector<PreferredOperator> PreferredOperators();
ORLOAPI_SIM_API void SetPreferredOperators(std::vector<PreferredOperator> entries);

// SIM files (+CRSM, +CSIM): the master file, dedicated files and elementary
// files, transparent or made of records. The store starts with MF 3F00, DF
// 7F10 and 7F20, EF ICCID 2FE2, IMSI 6F07, SPN 6F46, ADN 6F3A (10 records of
// 28 bytes), MSISDN 6F40 (2 records of 28) and ACM 6F39 (cyclic, 5 of 3).
enum class SimFileKind { Master, Dedicated, Transparent, LinearFixed, Cyclic };
struct SimFile {
  WORD id = 0;
  SimFileKind kind = SimFileKind::Transparent;
  std::vector<uint8_t> data;                  // transparent
  std::vector<std::vector<uint8_t>> records;  // linear fixed and cyclic, of one length
};
// Which GET RESPONSE layout the card gives, and the status words it uses: a
// UICC's FCP template (TS 102 221) or the GSM 11.11 layout.
enum class SimResponseLayout { Fcp, Gsm1111 };
ORLOAPI_SIM_API void SetSimResponseLayout(SimResponseLayout layout);
ORLOAPI_SIM_API std::optional<SimFile> GetSimFile(WORD id);
ORLOAPI_SIM_API void PutSimFile(const SimFile& file);
ORLOAPI_SIM_API bool RemoveSimFile(WORD id);

// ---- Supplementary services: call forwarding per reason and class, call
// waiting per class, call barring per reason and class behind its password
// (GetCallForwarding, GetCallWaiting, GetCallBarring, SetSupsService,
// SetCallBarringPassword), and USSD sessions (OrigUSSD, AnsUSSD, AbortsUSSD)
// answered as a test scripts them. Service classes are the eight class bits
// (1 voice, 2 data, 4 fax, 8 SMS, ...); a request without a class means all
// eight. A refusal answers kStatusGeneralFailure with a failure cause.
inline constexpr BYTE kSupsActivate = 1;
inline constexpr BYTE kSupsDeactivate = 2;
inline constexpr BYTE kSupsRegister = 3;
inline constexpr BYTE kSupsErase = 4;
// Forwarding reasons 1 unconditional, 2 busy, 3 no reply, 4 not reachable;
// 5 all forwarding and 6 all conditional act on their members. Reason 15 is
// call waiting. Barring reasons 7 to 11 (all outgoing, outgoing international,
// outgoing international except home, all incoming, incoming when roaming);
// 12 all barring, 13 all outgoing and 14 all incoming act on their members.
inline constexpr BYTE kSupsReasonCallWaiting = 15;
inline constexpr BYTE kAllServiceClasses = 0xFF;
// Failure causes of the refusals.
inline constexpr WORD kCauseNegativePasswordCheck = 38;
inline constexpr WORD kCausePasswordMismatch = 43;
inline constexpr WORD kCauseNotRegistered = 30;
struct Forwarding {
  BYTE reason;
  BYTE serviceClass;  // one class bit
  bool active = false;
  std::string number;
  BYTE noReplyTimer = 0;  // seconds, reason 3
  bool operator==(const Forwarding&) const = default;
};
struct SupsSettings {
  std::vector<Forwarding> forwarding;   // registered forwardings
  BYTE waitingClasses = 0;              // classes with call waiting active
  std::map<BYTE, BYTE> barring;         // barring reason 7..11 -> classes barred
  std::string barringPassword = "0000";
};
ORLOAPI_SIM_API SupsSettings Sups();
ORLOAPI_SIM_API void SetSups(const SupsSettings& settings);

// How the network answers the next USSD strings: a reply ending the session,
// a request for further action (the text comes through the USSD callback as
// type 2 after an empty immediate reply to OrigUSSD), or a failure with a cause.
enum class UssdOutcome { Reply, FurtherAction, Failure };
struct UssdAnswer {
  UssdOutcome outcome = UssdOutcome::Reply;
  std::string text;
  WORD cause = 0;
};
// Answers used by the next OrigUSSD and AnsUSSD calls in order; once they are
// used up an originated string gets an empty reply and an answer nothing.
ORLOAPI_SIM_API void ScriptUssd(std::vector<UssdAnswer> answers);
struct UssdTraffic {
  std::vector<std::string> originated;  // OrigUSSD texts, in order
  std::vector<std::string> answered;    // AnsUSSD texts
  unsigned aborted = 0;                 // AbortsUSSD calls
};
ORLOAPI_SIM_API UssdTraffic Ussd();

// ---- The SIM's PINs (DMSUIMGetPINStatus, DMSUIMVerifyPIN, DMSUIMSetPINProtection,
// DMSUIMChangePIN, DMSUIMUnblockPIN; PIN id 1 is PIN1, 2 is PIN2).

// Statuses of a PIN as DMSUIMGetPINStatus reports them.
inline constexpr ULONG kPinNotInitialised = 0;
inline constexpr ULONG kPinEnabledNotVerified = 1;
inline constexpr ULONG kPinEnabledVerified = 2;
inline constexpr ULONG kPinDisabled = 3;
inline constexpr ULONG kPinBlocked = 4;             // the PUK is needed
inline constexpr ULONG kPinPermanentlyBlocked = 5;  // the PUK is used up too
// Refusals of the PIN functions.
inline constexpr ULONG kStatusIncorrectPin = 1012;
inline constexpr ULONG kStatusPinBlocked = 1035;
// Attempts a PIN and its PUK start with, and after a successful entry.
inline constexpr ULONG kPinAttempts = 3;
inline constexpr ULONG kPukAttempts = 10;

// One PIN with its unblocking key. A wrong PIN costs a verify attempt (none
// left: blocked); a wrong PUK costs an unblock attempt (none left: blocked for
// good). Enabling protection or entering the PIN verifies it.
struct SimPin {
  std::string code;
  std::string puk;
  bool enabled = false;
  bool verified = false;
  ULONG verifyLeft = kPinAttempts;
  ULONG unblockLeft = kPukAttempts;
};
struct SimPins {
  SimPin pin1{"1234", "12345678"};
  SimPin pin2{"5678", "87654321"};
};
ORLOAPI_SIM_API SimPins Pins();
ORLOAPI_SIM_API void SetPins(const SimPins& pins);

// ---- Networks of a scan (PerformNetworkScan, PerformNetworkRATScan) and
// network selection (InitiateNetworkRegistration, InitiateDomainAttach).

// Access technologies of the RAT scan.
inline constexpr ULONG kRatGsm = 2;
inline constexpr ULONG kRatUmts = 3;
// Registration types of InitiateNetworkRegistration.
inline constexpr ULONG kRegistrationAutomatic = 1;
inline constexpr ULONG kRegistrationManual = 2;

// One network the module can see. The scan reports a network in use when the
// module is registered on it (the serving MCC and MNC).
struct PlmnNetwork {
  WORD mcc = 0;
  WORD mnc = 0;
  std::string description;
  ULONG rat = kRatUmts;
  ULONG roaming = 1;  // 1 home, as in the serving network
  bool forbidden = false;
  bool preferred = false;
};
// Default: the home network "Orlo Net" 310/150 (UMTS) and two others.
ORLOAPI_SIM_API std::vector<PlmnNetwork> Networks();
ORLOAPI_SIM_API void SetNetworks(std::vector<PlmnNetwork> networks);
// Registration type last applied (kRegistrationAutomatic at first).
ORLOAPI_SIM_API ULONG RegistrationMode();

// ---- The default packet-data profile (GetDefaultProfile, SetDefaultProfile)
// and the packet session (StartDataSession2, StopDataSession, GetIPAddress,
// GetIPConfiguration, GetByteTotals). A started session raises the
// session-state callback with state 2, a stopped one with state 1. While a
// session is up GetIPConfiguration answers its address, the mask
// 255.255.255.0, the gateway .1 of that network and the profile's name
// servers (the gateway when it names none), each in network byte order.
struct PacketProfile {
  ULONG pdpType = 0;
  ULONG address = 0;  // fixed IPv4 address, first octet high; 0 dynamic
  ULONG primaryDns = 0;
  ULONG secondaryDns = 0;
  ULONG authentication = 0;
  std::string name = "Orlo";
  std::string apn = "internet";
  std::string user;
  std::string password;
};
ORLOAPI_SIM_API PacketProfile DataProfile();
ORLOAPI_SIM_API void SetDataProfile(const PacketProfile& profile);
// Id of the active session, 0 when none.
ORLOAPI_SIM_API ULONG DataSessionId();
// The address a session is given (default 10.20.30.40) and the byte totals
// GetByteTotals answers (default 0, 0).
ORLOAPI_SIM_API void SetSessionAddress(ULONG address);
ORLOAPI_SIM_API void SetByteTotals(ULONG transmitted, ULONG received);

}  // namespace host::orloapi
