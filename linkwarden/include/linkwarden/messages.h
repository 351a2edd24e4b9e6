// The registered window messages that the handset's programs share
// (`RegisteredMessageSet`): the arbitration protocol through which the service
// tools ask linkwarden for the modem, and the device notifications that
// commonkit's RIL client re-broadcasts. Every message of the set is posted to
// HWND_BROADCAST, never sent; the number of a name is what
// RegisterWindowMessageW gives for it, the same in every program.
//
// The arbitration, as linkwarden runs it:
//   client -> IOTA_BEGIN / HANDSETKIT_BEGIN / SG_BEGIN / UPDATER_BEGIN
//   linkwarden -> ..._BEGIN_ACK (admitted) or ..._BEGIN_NACK (wParam: the
//   refusal code; HANDSETKIT_BEGIN_NACK carries 0)
//   client -> ..._END when it is done (the updater is answered with
//   UPDATER_END_ACK or UPDATER_END_NACK)
//   linkwarden -> ITOA_EXIT / HANDSETKIT_EXIT / SG_EXIT: the client must leave
// The provisioning client's requests are spelled "IOTA_", what linkwarden
// sends it "ITOA_"; both spellings are the names.
//
// linkwarden does not check who posted a message: any program may post any
// message of the set, as the outside clients (airsetup, setupguide, the
// firmware updater) rely on.
//
// Header only: a program includes it (CMake target `linkwarden_messages`) and
// keeps one RegisteredMessageSet for the names it knows:
//   static const linkwarden::RegisteredMessageSet g_messages(linkwarden::kProgramHandsetKit);
//   if (message == g_messages[linkwarden::HANDSETKIT_EXIT]) ...
//   g_messages.Broadcast(linkwarden::HANDSETKIT_BEGIN);
#pragma once

#include <cstddef>

#include <windows.h>

namespace linkwarden {

// ---- the programs that register names of the set ----
enum EMessageProgram : DWORD {
  kProgramLinkwarden = 0x1,
  kProgramHandsetKit = 0x2,
  kProgramShellPanel = 0x4,
  kProgramCommonKit = 0x8,  // commonkit's RIL client, in every process that uses it
};
inline constexpr DWORD kProgramsArbitration = kProgramLinkwarden | kProgramHandsetKit;
inline constexpr DWORD kProgramsRilStatus = kProgramLinkwarden | kProgramHandsetKit | kProgramCommonKit;

// ---- the 61 names: {name, programs that register it} ----
#define LINKWARDEN_REGISTERED_MESSAGES(X)                                  \
  /* the provisioning client (airsetup), nId 0 */                          \
  X(IOTA_BEGIN, kProgramsArbitration)                                      \
  X(ITOA_BEGIN_ACK, kProgramsArbitration)                                  \
  X(ITOA_BEGIN_NACK, kProgramsArbitration)                                 \
  X(IOTA_END, kProgramsArbitration)                                        \
  X(ITOA_EXIT, kProgramsArbitration)                                       \
  X(IOTA_DIAL, kProgramsArbitration)                                       \
  X(IOTA_1012_ERR, kProgramsArbitration)                                   \
  X(IOTA_ALIVE_MESSAGE, kProgramsArbitration)                              \
  X(IOTA_PING_MESSAGE, kProgramsArbitration)                               \
  X(IOTA_PING_ACK, kProgramsArbitration)                                   \
  X(IOTA_CRITICAL_ERROR, kProgramsArbitration)                             \
  X(IOTA_NON_CRITICAL_ERROR, kProgramsArbitration)                         \
  X(KILL_IOTA_PLEASE, kProgramsArbitration)                                \
  X(IOTA_UPDATE_STATUS, kProgramsArbitration)                              \
  X(IOTA_Data_Port_InUse, kProgramsArbitration)                            \
  X(IOTA_PROVISIONING_DONE, kProgramsArbitration)                          \
  X(ITOA_END_ACK, kProgramsArbitration)                                    \
  /* handsetkit, nId 1 */                                                  \
  X(HANDSETKIT_BEGIN, kProgramsArbitration)                                \
  X(HANDSETKIT_BEGIN_ACK, kProgramsArbitration)                            \
  X(HANDSETKIT_BEGIN_NACK, kProgramsArbitration)                           \
  X(HANDSETKIT_END, kProgramsArbitration)                                  \
  X(HANDSETKIT_EXIT, kProgramsArbitration)                                 \
  X(HANDSETKIT_END_NACK, kProgramsArbitration)                             \
  X(HANDSETKIT_ALIVE_MESSAGE, kProgramsArbitration)                        \
  X(HANDSETKIT_PING_MESSAGE, kProgramsArbitration)                         \
  X(HANDSETKIT_PING_ACK, kProgramsArbitration)                             \
  /* the activation wizard (setupguide), nId 2 */                          \
  X(SG_BEGIN, kProgramsArbitration)                                        \
  X(SG_BEGIN_ACK, kProgramsArbitration)                                    \
  X(SG_BEGIN_NACK, kProgramsArbitration)                                   \
  X(SG_END, kProgramsArbitration)                                          \
  X(SG_EXIT, kProgramsArbitration)                                         \
  X(SG_END_ACK, kProgramsArbitration)                                      \
  X(SG_ALIVE_MESSAGE, kProgramsArbitration)                                \
  X(SG_PING_MESSAGE, kProgramsArbitration)                                 \
  X(SG_PING_ACK, kProgramsArbitration)                                     \
  /* a firmware updater, nId 3 */                                          \
  X(UPDATER_BEGIN, kProgramsArbitration)                                   \
  X(UPDATER_BEGIN_ACK, kProgramsArbitration)                               \
  X(UPDATER_BEGIN_NACK, kProgramsArbitration)                              \
  X(UPDATER_END, kProgramsArbitration)                                     \
  X(UPDATER_END_ACK, kProgramsArbitration)                                 \
  X(UPDATER_END_NACK, kProgramsArbitration)                                \
  X(POWER_ON, kProgramsArbitration)                                        \
  X(POWER_OFF, kProgramsArbitration)                                       \
  /* commonkit's device notifications */                                   \
  X(RIL_STATUS_CHANGED, kProgramsRilStatus | kProgramShellPanel)           \
  X(RIL_DBG_NOTIFY, kProgramsRilStatus | kProgramShellPanel)               \
  X(RIL_TECHHDR_NOTIFY, kProgramsRilStatus)                                \
  X(RIL_IOTA_STATUS_CHANGED, kProgramsRilStatus)                           \
  X(RIL_IOTA_WAP_URI, kProgramsRilStatus)                                  \
  X(RIL_PDSM_PD_DATA, kProgramsRilStatus)                                  \
  X(RIL_PDSM_PD_DONE, kProgramsRilStatus)                                  \
  X(RIL_PDSM_PD_END, kProgramsRilStatus)                                   \
  X(RIL_PDSM_PD_BEGIN, kProgramsRilStatus)                                 \
  X(RIL_PDSM_PD_UPDATE_FAILURE, kProgramsRilStatus)                        \
  X(RIL_PDSM_PD_DLD_DATA, kProgramsRilStatus)                              \
  X(RIL_PDSM_PD_DLD_DONE, kProgramsRilStatus)                              \
  X(RIL_PDSM_PD_DLD_END, kProgramsRilStatus)                               \
  X(RIL_PDSM_PD_DLD_BEGIN, kProgramsRilStatus)                             \
  X(RIL_PDSM_PA_PARAM, kProgramsRilStatus)                                 \
  X(RIL_CALL_BYTE_CTR, kProgramsRilStatus)                                 \
  /* registered by one program each, handled by none */                    \
  X(RIL_CREATE_MAIN_LIST, kProgramHandsetKit)                              \
  X(RIL_SET_ERITEXT, kProgramShellPanel)

#define LINKWARDEN_MESSAGE_ENUM_(name, programs) name,
enum ERegisteredMessage : int { LINKWARDEN_REGISTERED_MESSAGES(LINKWARDEN_MESSAGE_ENUM_) kRegisteredMessageCount };
#undef LINKWARDEN_MESSAGE_ENUM_
static_assert(kRegisteredMessageCount == 61, "the set holds 61 names");

struct CRegisteredMessageName {
  ERegisteredMessage eMessage;
  LPCWSTR pszName;  // the registered text: the name itself
  DWORD dwPrograms;
};
#define LINKWARDEN_MESSAGE_ROW_(name, programs) {name, u## #name, programs},
inline constexpr CRegisteredMessageName g_rgRegisteredMessageNames[kRegisteredMessageCount] = {
    LINKWARDEN_REGISTERED_MESSAGES(LINKWARDEN_MESSAGE_ROW_)};
#undef LINKWARDEN_MESSAGE_ROW_

// The members the service tools broadcast (their requests and ends), as
// against what linkwarden broadcasts.
inline bool IsToolRequest(int nMessage) {
  switch (nMessage) {
    case IOTA_BEGIN:
    case IOTA_END:
    case IOTA_DIAL:
    case IOTA_1012_ERR:
    case HANDSETKIT_BEGIN:
    case HANDSETKIT_END:
    case SG_BEGIN:
    case SG_END:
    case UPDATER_BEGIN:
    case UPDATER_END:
      return true;
    default:
      return false;
  }
}

// The name of a member for logs, "?" for anything else.
inline LPCWSTR RegisteredMessageName(int nMessage) {
  if (nMessage < 0 || nMessage >= kRegisteredMessageCount) return u"?";
  return g_rgRegisteredMessageNames[nMessage].pszName;
}

// ---- the arbitration clients: `nId` and `szAppName` ----
enum EArbitrationClient : int {
  kClientIota = 0,        // airsetup, the over-the-air provisioning client
  kClientHandsetKit = 1,  // handsetkit
  kClientSetupGuide = 2,  // setupguide, the activation wizard
  kClientUpdater = 3,     // a firmware updater
  kArbitrationClientCount
};
inline constexpr LPCWSTR szAppName[kArbitrationClientCount] = {u"IOTA", u"HandsetKit", u"SG", u"UPDATER"};

// wParam of IOTA_BEGIN: the session was started by a WAP push (acknowledged
// even when refused, unless the refusal is kRcWizardRunning or
// kRcRequesterEnded).
inline constexpr WPARAM kIotaBeginWapPush = 1;
// wParam of IOTA_END: launch the provisioning client again later.
inline constexpr WPARAM kIotaEndRelaunch = 3;

// ---- refusal codes (`dwRC`): wParam of the ..._BEGIN_NACK messages and of
// the orders to leave ----
enum EArbitrationRefusal : DWORD {
  kRcAdmitted = 0,
  kRcPhoneOff = 1,              // the modem is off and the client is not the updater
  kRcVoiceCall = 2,             // a voice call is in progress
  kRcVoiceAndDataCall = 4,      // a voice call and a packet-data call together
  kRcDormantNotHungUp = 5,      // a dormant packet-data call could not be hung up
  kRcSyncWindowOpen = 7,        // the desktop synchronisation window did not close within 15 s
  kRcNotActivated = 8,          // the modem is not activated (provisioning client only)
  kRcSessionExists = 10,        // a session of the same client exists
  kRcWizardRunning = 11,        // the activation wizard holds a session
  kRcProvisioningRunning = 12,  // the provisioning client holds a session
  kRcUpdaterRunning = 14,       // the firmware updater holds a session
  kRcNoMemory = 15,             // the session record could not be allocated
  // The request was posted while a process of the client's program name ran,
  // and none runs any more as it is taken: its sender has ended.
  kRcRequesterEnded = 16,
};

// The updater's outcomes of the diagnostic-mode switch (not admission codes).
inline constexpr LONG kUpdaterDmNotStarted = -3010;  // UPDATER_BEGIN_NACK
inline constexpr LONG kUpdaterDmStillOn = -3011;     // UPDATER_END_NACK

struct CRefusalName {
  DWORD dwCode;
  LPCWSTR pszName;
};
inline constexpr CRefusalName g_rgRefusalNames[] = {
    {kRcAdmitted, u"admitted"},
    {kRcPhoneOff, u"phone off"},
    {kRcVoiceCall, u"voice call"},
    {kRcVoiceAndDataCall, u"voice and data call"},
    {kRcDormantNotHungUp, u"dormant data call not hung up"},
    {kRcSyncWindowOpen, u"synchronisation window open"},
    {kRcNotActivated, u"not activated"},
    {kRcSessionExists, u"session exists"},
    {kRcWizardRunning, u"activation wizard running"},
    {kRcProvisioningRunning, u"provisioning client running"},
    {kRcUpdaterRunning, u"updater running"},
    {kRcNoMemory, u"no memory"},
    {kRcRequesterEnded, u"requester ended"},
};
static_assert(std::size(g_rgRefusalNames) == 13, "one name per refusal code");

inline LPCWSTR RefusalName(DWORD dwCode) {
  for (const CRefusalName& row : g_rgRefusalNames) {
    if (row.dwCode == dwCode) return row.pszName;
  }
  return u"unknown";
}

// ---- a program's numbers of the set ----
class RegisteredMessageSet {
 public:
  // Registers every name that `dwProgram` (an EMessageProgram bit) knows;
  // the other members keep number 0, which no message carries.
  explicit RegisteredMessageSet(DWORD dwProgram) {
    for (const CRegisteredMessageName& row : g_rgRegisteredMessageNames) {
      m_rguNumber[row.eMessage] = (row.dwPrograms & dwProgram) != 0 ? RegisterWindowMessageW(row.pszName) : 0;
    }
  }

  UINT operator[](ERegisteredMessage eMessage) const { return m_rguNumber[eMessage]; }
  UINT Number(ERegisteredMessage eMessage) const { return m_rguNumber[eMessage]; }

  // The member whose number `uMessage` is, or -1.
  int Find(UINT uMessage) const {
    if (uMessage == 0) return -1;
    for (int i = 0; i < kRegisteredMessageCount; ++i) {
      if (m_rguNumber[i] == uMessage) return i;
    }
    return -1;
  }

  // Posts the member to every top-level window; FALSE when it is not
  // registered here or the post failed.
  BOOL Broadcast(ERegisteredMessage eMessage, WPARAM wParam = 0, LPARAM lParam = 0) const {
    if (m_rguNumber[eMessage] == 0) return FALSE;
    return PostMessageW(HWND_BROADCAST, m_rguNumber[eMessage], wParam, lParam);
  }

 private:
  UINT m_rguNumber[kRegisteredMessageCount] = {};
};

}  // namespace linkwarden
