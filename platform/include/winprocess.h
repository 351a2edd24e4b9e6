// Processes and system services of the handset OS: CreateProcessW and process
// handles, toolhelp process snapshots, memory and store figures, the kernel I/O
// control, system power states and power notifications, the API permission
// check and the state publication that drivers use.
//
// Every "process" runs in the one handset process: a program of ours is a module
// in the module folder exporting
//   extern "C" int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);
// which CreateProcessW starts on a new thread with its own process id. An outside
// program is a stand-in that records how it was started (host/process.h).
#pragma once

#include <cstddef>

#include "wintypes.h"
#include "winerror.h"
#include "windevice.h"

// ---- processes ----
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_ALL_ACCESS 0x001F0FFFu

// CreateProcessW flags (CREATE_SUSPENDED is in winbase.h); others are accepted.
#define DEBUG_PROCESS 0x00000001u
#define DEBUG_ONLY_THIS_PROCESS 0x00000002u
#define CREATE_NEW_CONSOLE 0x00000010u
#define INHERIT_CALLER_PRIORITY 0x00020000u

#define STARTF_USESHOWWINDOW 0x00000001u

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;      // STARTF_USESHOWWINDOW: wShowWindow is the show command
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
typedef STARTUPINFOW STARTUPINFO;
typedef LPSTARTUPINFOW LPSTARTUPINFO;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;
static_assert(sizeof(PROCESS_INFORMATION) == 24, "PROCESS_INFORMATION carries native handles");

// The entry point of a program of ours.
typedef int (*PFN_WINMAIN)(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);

// ---- toolhelp ----
#define TH32CS_SNAPHEAPLIST 0x00000001u
#define TH32CS_SNAPPROCESS 0x00000002u
#define TH32CS_SNAPTHREAD 0x00000004u
#define TH32CS_SNAPMODULE 0x00000008u
#define TH32CS_SNAPALL (TH32CS_SNAPHEAPLIST | TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD | TH32CS_SNAPMODULE)
#define TH32CS_SNAPNOHEAPS 0x40000000u

typedef struct tagPROCESSENTRY32W {
  DWORD dwSize;                // sizeof(PROCESSENTRY32W), set by the caller
  DWORD cntUsage;
  DWORD th32ProcessID;
  DWORD th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];   // "linkwarden.exe"
  DWORD th32MemoryBase;
  DWORD th32AccessKey;
} PROCESSENTRY32W, *PPROCESSENTRY32W, *LPPROCESSENTRY32W;
static_assert(sizeof(PROCESSENTRY32W) == 564, "PROCESSENTRY32W is 564 bytes");
static_assert(offsetof(PROCESSENTRY32W, szExeFile) == 36, "executable name at 36");
static_assert(offsetof(PROCESSENTRY32W, th32MemoryBase) == 556, "memory base at 556");
typedef PROCESSENTRY32W PROCESSENTRY32;
typedef LPPROCESSENTRY32W LPPROCESSENTRY32;

// ---- memory and store ----
typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;   // percent in use
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;
static_assert(sizeof(MEMORYSTATUS) == 32, "MEMORYSTATUS is 32 bytes");

typedef struct _STORE_INFORMATION {
  DWORD dwStoreSize;
  DWORD dwFreeSize;
} STORE_INFORMATION, *LPSTORE_INFORMATION;
static_assert(sizeof(STORE_INFORMATION) == 8, "STORE_INFORMATION is 8 bytes");

// ---- kernel I/O control ----
#define IOCTL_HAL_REBOOT CTL_CODE(FILE_DEVICE_HAL, 15, METHOD_BUFFERED, FILE_ANY_ACCESS)
static_assert(IOCTL_HAL_REBOOT == 0x0101003Cu, "reboot code");

// ---- system power ----
#define POWER_STATE_ON 0x00010000u
#define POWER_STATE_OFF 0x00020000u
#define POWER_STATE_CRITICAL 0x00040000u
#define POWER_STATE_BOOT 0x00080000u
#define POWER_STATE_IDLE 0x00100000u
#define POWER_STATE_SUSPEND 0x00200000u
#define POWER_STATE_UNATTENDED 0x00400000u
#define POWER_STATE_RESET 0x00800000u
#define POWER_STATE_USERIDLE 0x01000000u
#define POWER_STATE_BACKLIGHTON 0x02000000u
#define POWER_STATE_PASSWORD 0x10000000u

#define POWER_FORCE 0x00001000u
#define POWER_NAME 0x00000001u

// Power notifications: messages and RequestPowerNotifications filters.
#define PBT_TRANSITION 0x00000001u
#define PBT_RESUME 0x00000002u
#define PBT_POWERSTATUSCHANGE 0x00000004u
#define PBT_POWERINFOCHANGE 0x00000100u
#define POWER_NOTIFY_ALL 0xFFFFFFFFu

// One notification as written into the caller's message queue. For
// PBT_TRANSITION, SystemPowerState holds the new state's name with its
// terminator and Length its size in bytes; otherwise Length is 0. A message is
// never shorter than sizeof(POWER_BROADCAST).
typedef struct _POWER_BROADCAST {
  DWORD Message;
  DWORD Flags;   // POWER_STATE_* of the new state
  DWORD Length;
  WCHAR SystemPowerState[1];
} POWER_BROADCAST, *PPOWER_BROADCAST;
static_assert(sizeof(POWER_BROADCAST) == 16, "POWER_BROADCAST is 16 bytes");
static_assert(offsetof(POWER_BROADCAST, SystemPowerState) == 12, "state name at 12");

// Power-policy notices (PowerPolicyNotify).
#define PPN_REEVALUATESTATE 0x00000001u
#define PPN_POWERCHANGE 0x00000002u
#define PPN_UNATTENDEDMODE 0x00000003u
#define PPN_SUSPENDKEYPRESSED 0x00000004u
#define PPN_POWERBUTTONPRESSED 0x00000004u
#define PPN_SUSPENDKEYRELEASED 0x00000005u
#define PPN_APPBUTTONPRESSED 0x00000006u
#define PPN_OEMBASE 0x00010000u

// ---- state publication ----
// A published system state: a 32-bit word per state identifier, changed under a
// mask. Obtained from GetStatePublisher and given back with Release.
struct IStatePublisher {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Sets the bits of dwMask in the state dwStateId to those of dwValue.
  virtual HRESULT SetState(DWORD dwStateId, DWORD dwFlags, DWORD dwValue, DWORD dwMask) = 0;

 protected:
  ~IStatePublisher() = default;
};

extern "C" {

// Starts a program. pszImageName is the program's name, bare or under \Windows
// ("linkwarden.exe", "\Windows\airsetup.exe"); when NULL, the first token of
// pszCmdLine is the name and the rest the command line. The security
// attributes, handle inheritance, environment, current folder and the start-up
// information other than the show command are ignored; CREATE_SUSPENDED holds
// the primary thread until ResumeThread. ERROR_FILE_NOT_FOUND when no module
// and no outside program has the name, ERROR_BAD_EXE_FORMAT for a module
// without WinMain. Both handles in *pProcInfo must be closed by the caller.
BOOL CreateProcessW(LPCWSTR pszImageName, LPWSTR pszCmdLine, LPSECURITY_ATTRIBUTES psaProcess,
                    LPSECURITY_ATTRIBUTES psaThread, BOOL fInheritHandles, DWORD fdwCreate, LPVOID pvEnvironment,
                    LPCWSTR pszCurDir, LPSTARTUPINFOW psiStartInfo, LPPROCESS_INFORMATION pProcInfo);
// A new handle to a process that runs or whose handle is still open.
HANDLE OpenProcess(DWORD fdwAccess, BOOL fInheritHandle, DWORD IDProcess);
// Records the request. A thread cannot be stopped from outside: the process is
// marked ended with uExitCode (its handle signals, toolhelp no longer lists it)
// and its thread runs on until it returns.
BOOL TerminateProcess(HANDLE hProcess, DWORD uExitCode);
// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

// Toolhelp: a snapshot of the processes that run now (TH32CS_SNAPPROCESS).
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL CloseToolhelp32Snapshot(HANDLE hSnapshot);
// ERROR_NO_MORE_FILES past the last entry; lppe->dwSize must be at least
// sizeof(PROCESSENTRY32W).
BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
BOOL Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);

void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);
BOOL GetStoreInformation(LPSTORE_INFORMATION lpsi);

// IOCTL_HAL_REBOOT is recorded (host::process::RebootRequests) and succeeds;
// other codes fail with ERROR_NOT_SUPPORTED.
BOOL KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf, DWORD nOutBufSize,
                     LPDWORD lpBytesReturned);

// System power states by name ("on", "useridle", "systemidle", "unattended",
// "suspend", "resuming", "reboot", "shutdown") or, with a NULL name, by
// POWER_STATE_* flag. Returns an error code. "suspend" runs a whole suspend and
// resume (devices powered down and up, PBT_RESUME) and ends in "on"; "reboot"
// is recorded as a reboot request.
DWORD SetSystemPowerState(LPCWSTR psState, DWORD StateFlags, DWORD Options);
// Copies the state's name (Length in characters); ERROR_INSUFFICIENT_BUFFER when
// it does not fit.
DWORD GetSystemPowerState(LPWSTR pBuffer, DWORD Length, PDWORD pFlags);
// Notifications of the kinds in Flags are written to the message queue whose
// read end hMsgQ is (without waiting; a full queue misses them). NULL with
// ERROR_INVALID_PARAMETER or ERROR_INVALID_HANDLE on a bad request.
HANDLE RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags);
DWORD StopPowerNotifications(HANDLE h);
// Recorded; FALSE when the host refuses them (host::process::SetPowerPolicyRefused).
BOOL PowerPolicyNotify(DWORD dwMessage, DWORD dwData);
void SystemIdleTimerReset(void);

// The API permission check: S_OK, or E_ACCESSDENIED (negative) when the host
// refuses (host::process::SetPermissionRefused); E_INVALIDARG without names.
HRESULT ValidateAPIPermission(LPCWSTR pszGroupName, LPCWSTR pszApiName, DWORD dwAccess, DWORD_PTR dwContext);

// Hands out the state-publication object (*ppPublisher, released by the
// caller); E_FAIL and NULL when the service is unavailable.
HRESULT GetStatePublisher(IStatePublisher** ppPublisher);

}  // extern "C"

#define CreateProcess CreateProcessW
