// The application object of linkwarden (`CLINKWARDENApp`): start-up in
// InitInstance (one instance only, the wait for the welcome sequence, the
// resource library, the hidden main window, the settings, the RIL client and
// the arbitration worker) and the end in ExitInstance.
#pragma once

#include <windows.h>

#include "arbitrator.h"
#include "linkwarden/messages.h"
#include "rasapi.h"
#include "winmodemstat.h"

namespace linkwarden {

class CMainFrame;

inline constexpr DWORD kDefaultProductFeatures = 0x8183;
inline constexpr DWORD kWelcomePollMs = 5000;
// ExitInstance's wait for the worker.
inline constexpr DWORD kWorkerStopBoundMs = 5000;

class CLINKWARDENApp {
 public:
  // The objects it works with; all outlive it.
  CLINKWARDENApp(CResultList& results, const RegisteredMessageSet& messages, CMainFrame& mainFrame,
                 CRilProxy& proxy, CRasApi& ras);
  virtual ~CLINKWARDENApp();
  CLINKWARDENApp(const CLINKWARDENApp&) = delete;
  CLINKWARDENApp& operator=(const CLINKWARDENApp&) = delete;

  // TRUE to run the message loop, FALSE to end the program. The program's
  // module handle is kept once this start is the only instance.
  virtual BOOL InitInstance(HINSTANCE hInstance = nullptr);
  virtual BOOL ExitInstance();

  // The automatic-time flag read again from the settings.
  void RefreshAutoTime();

  HINSTANCE m_hInstance = nullptr;   // the program's module
  HINSTANCE m_hResources = nullptr;  // "dialogpack.dll"
  CWinModemStat m_Modem;
  WCHAR m_szModemName[MAX_PATH] = {};
  WCHAR m_strConnProfileName[MAX_PATH] = {};
  DWORD m_dwAutoTime = 0;
  int m_nCarrier = -1;
  DWORD m_dwProductFeatures = kDefaultProductFeatures;
  Arbitrator m_Arbitrator;

 private:
  void ReadSettings();
  BOOL CreateMainWindow();

  CMainFrame& m_mainFrame;
  const RegisteredMessageSet& m_messages;
  HANDLE m_hMutex = nullptr;
  WCHAR m_szClassName[MAX_PATH] = {};
};

}  // namespace linkwarden
