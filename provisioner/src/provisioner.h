// provisioner: activates the CDMA module on its carrier's network and
// refreshes its preferred roaming list. Started with a mode number on its
// command line: 0 (or none) shows the "Module Activation" dialog, 1 to 3 run
// one silent operation and end with an exit code that tells the caller what
// happened. It reaches the module only through modembridge, loaded by name.
#pragma once

#include <atomic>

#include <windows.h>

#include <toolshell.h>
#include <vekbridge.h>

class CVekBinding;

// ---- Command-line modes
enum ProvisionerMode : int {
  PROV_MODE_DIALOG = 0,
  PROV_MODE_ACTIVATE = 1,    // silent activation
  PROV_MODE_PRL_UPDATE = 2,  // silent PRL update
  PROV_MODE_QUERY = 3,       // silent query of the activation state
};

// ---- Exit codes of the silent modes
#define PROV_EXIT_NOTHING_DONE 0x00000000u      // carrier index neither 1 nor 3
#define PROV_EXIT_PRL_FAILED 0x20000002u
#define PROV_EXIT_PRL_DONE 0x20000003u
#define PROV_EXIT_ACTIVATION_FAILED 0x20000004u
#define PROV_EXIT_ACTIVATION_DONE 0x20000005u
#define PROV_EXIT_ACTIVATED 0x20000006u
#define PROV_EXIT_NOT_ACTIVATED 0x20000007u
#define PROV_EXIT_NO_EVENT 0x20000009u          // "DEVICE_CONFIGURATION_EVENT" not created
#define PROV_EXIT_NO_MODEM 0x2000000Au          // ConnectModem failed
#define PROV_EXIT_TIMEOUT 0x2000000Bu           // no end of session in time
#define PROV_EXIT_BAD_ARGUMENT 0x2000000Cu      // a mode the program does not know
#define PROV_EXIT_GSM 0x2000000Du               // the module reports GSM
#define PROV_EXIT_OMADM_FAILED 0x2000000Eu      // OMA-DM session failed (result code 1 and default)
#define PROV_EXIT_OMADM_FAILED_256 0x2000000Fu  // OMA-DM session failed with result code 256
#define PROV_EXIT_OMADM_PASSED_FIRST 0x20000010u  // result codes 0x20000010..0x20000015 are passed through
#define PROV_EXIT_OMADM_PASSED_LAST 0x20000015u

// How long a silent mode waits for the end of its session.
#define PROV_SESSION_WAIT_MS 240000
// The time-out argument of every bridge call that takes one.
#define PROV_BRIDGE_TIMEOUT_MS 3000

// ---- The firmware carrier index: the DWORD "CarrierIndex" under HKLM
// "Software\Halvard Inc\QDL", written from the module's carrier id. Not the
// carrier index of the shared utility library.
enum FirmwareCarrierIndex : DWORD {
  FIRMWARE_CARRIER_UNKNOWN = 0,
  FIRMWARE_CARRIER_OTASP = 1,  // activated by an OTASP dial string
  FIRMWARE_CARRIER_OMADM = 3,  // activated by an OMA-DM session
};
#define PROV_QDL_KEY u"Software\\Halvard Inc\\QDL"
#define PROV_CARRIER_INDEX_VALUE u"CarrierIndex"

// ---- Notifications the program takes from the bridge
#define PROV_NOTIFY_OMADM_CONFIG 2268  // OMA-DM configuration (only logged)

// The dialog's private messages.
#define WM_ACTIVATION_NOTIFY 1424   // wParam: the notification id
#define WM_ACTIVATION_SHOW 38179    // a second instance asks the first to show itself

// The named event a silent session's end sets.
#define PROV_CONFIG_EVENT_NAME u"DEVICE_CONFIGURATION_EVENT"

// Kinds of OMA-DM session (the session request's type).
enum OmaSessionType : DWORD {
  OMA_SESSION_NONE = 0,
  OMA_SESSION_ACTIVATION = 1,
  OMA_SESSION_PRL_UPDATE = 2,
  OMA_SESSION_FUMO = 3,
};

// Answers to an OMA prompt (SendOmaSelection).
enum OmaSelection : BYTE {
  OMA_SELECT_NO = 0,
  OMA_SELECT_OK = 1,
  OMA_SELECT_LATER = 2,
  OMA_SELECT_WAIT_1_HOUR = 3,
  OMA_SELECT_WAIT_4_HOURS = 4,
  OMA_SELECT_WAIT_UNTIL_2AM = 5,
};

// ---- Globals shared by the command-line flow, the notification callback and
// the dialog. Reset at every start.
extern std::atomic<int> g_nMode;
extern std::atomic<BOOL> g_bSilent;
extern std::atomic<DWORD> g_dwCarrierIndex;        // FirmwareCarrierIndex
extern std::atomic<HWND> g_hNotifyWnd;             // receives WM_ACTIVATION_NOTIFY (none when silent)
extern std::atomic<BOOL> g_bSessionSuccess;
extern std::atomic<DWORD> g_dwSilentResult;        // initially PROV_EXIT_OMADM_FAILED
extern std::atomic<DWORD> g_dwConnectExitCode;     // PROV_EXIT_GSM once ConnectModem met a GSM module
extern std::atomic<DWORD> g_dwRequestedType;       // OmaSessionType of the session last started
extern CVekBinding* g_pBinding;                    // the one binding object while the program runs

// ---- Program start (program.cpp)
// The mode of a command line: one decimal number ("%d"); empty or not a
// number counts as 0.
int ParseMode(LPCWSTR pszCmdLine);
// The whole program: `pszBridgeModule` is the bridge's module name
// ("modembridge.dll"; tests name a stand-in). Returns the exit code.
int RunProvisioner(HINSTANCE hInstance, LPCWSTR pszCmdLine, LPCWSTR pszBridgeModule);

// Reads "CarrierIndex"; FALSE (and 0) when it cannot be read.
BOOL ReadCarrierIndex(DWORD* pdwCarrierIndex);

// ---- Modem operations (modem.cpp). Each fails at once when not connected,
// keeps the call's result as the binding's last result and succeeds when it
// is 0. `hWnd` is the dialog in the dialog mode (connection failures are
// also shown in a message box), NULL otherwise.
// `bShowErrors`: the dialog's connection failures also show a message box.
BOOL ConnectModem(HWND hWnd, BOOL bShowErrors = TRUE);
BOOL DisconnectModem();
BOOL ActivateByOtasp();
WORD GetActivationState();
BOOL StartOmaDmSession(OmaSessionType type);
BOOL CancelOmaDmSession();
BOOL ResetModem();
BOOL SendOmaSelection(OmaSelection selection);
// Retry number and retry limit of the OMA extension session; FALSE outside
// the OMA extension mode or when the call fails.
BOOL GetOmaSessionInfo(WORD* pwRetry, WORD* pwRetryLimit);
// The type of the session last started (OMA_SESSION_NONE before any).
OmaSessionType RequestedSessionType();

// The OTASP activation code of the carrier with firmware carrier index 1.
#define PROV_OTASP_ACTIVATION_CODE u"*22801"

// ---- Silent modes (silent.cpp)
DWORD RunSilentMode(int nMode);

// ---- Dialog mode (mainwnd.cpp)
// When the program's main window exists already, asks it to show itself and
// returns TRUE.
BOOL HandOverToRunningInstance(HINSTANCE hInstance);
int RunDialogMode(HINSTANCE hInstance);
