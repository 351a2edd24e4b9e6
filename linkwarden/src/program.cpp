// The program linkwarden: its global objects, in the order they are made
// (and destroyed in reverse), and its entry point.
#include "app.h"
#include "host/module.h"
#include "linkwarden/messages.h"
#include "mainframe.h"
#include "linkwarden/state.h"
#include "rasapi.h"
#include "resultlist.h"
#include "winmodemstat.h"

HR_PROGRAM_VERSION(1, 0, 0, 1, {{u"ProductName", u"Session arbitrator"},
                                {u"ProductVersion", u"1.0.0.1"},
                                {u"FileVersion", u"1.0.0.1"},
                                {u"Date&Time", u"2009-06-30 12:00"}});

namespace linkwarden {

// What the application works through: the handset's RIL proxy and remote access.
CRilProxy g_rilProxy;
CRasApi g_rasApi;

// Defined after the objects that refer to them: an object only keeps a
// reference until its entry point runs.
extern CResultList g_resultList;
extern const RegisteredMessageSet g_messages;
extern CMainFrame g_mainFrame;

// 1. The application object (the RIL client, "MODEM_ON_OFF_EVENT", the arbitrator).
CLINKWARDENApp theApp(g_resultList, g_messages, g_mainFrame, g_rilProxy, g_rasApi);
// 2. The main window's object with its dialogs.
CMainFrame g_mainFrame;
// 3. The registered message numbers.
const RegisteredMessageSet g_messages(kProgramLinkwarden);
// 4. The pending RIL requests.
CResultList g_resultList;

}  // namespace linkwarden

extern "C" {

int WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int) {
  using linkwarden::theApp;
  if (!theApp.InitInstance(hInstance)) return 0;
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  theApp.ExitInstance();
  return static_cast<int>(message.wParam);
}

// What the program's state is now, for the handset's tests and run command.
HR_MODULE_EXPORT BOOL Linkwarden_GetState(linkwarden::CLinkwardenState* pState) {
  using namespace linkwarden;
  if (pState == nullptr) return FALSE;
  Arbitrator& arbitrator = theApp.m_Arbitrator;
  CStateMachineMgr& state = arbitrator.State();
  *pState = CLinkwardenState{};
  pState->dwCallStatus = state.GetCallStatus();
  pState->dwPacketDataState = state.GetPacketDataState();
  pState->dwServiceState = state.GetServiceState();
  pState->bActivated = state.GetActivated();
  pState->bWizardLaunchDue = state.GetWizardLaunchDue();
  pState->dwNonCriticalErrorCount = state.GetNonCriticalErrorCount();
  pState->dwPowerState = theApp.m_Modem.PowerState();
  pState->dwCallType = theApp.m_Modem.CallType();
  pState->dwNonDataCallStatus = theApp.m_Modem.NonDataCallStatus();
  pState->dwDataCallStatus = theApp.m_Modem.DataCallStatus();
  pState->bDmModeOn = theApp.m_Modem.IsDMModeOn();
  for (int nId = 0; nId < kArbitrationClientCount; ++nId) {
    if (arbitrator.Sessions().HasSession(nId)) pState->dwSessions |= 1u << nId;
  }
  pState->bUpdaterMark = arbitrator.GetUpdaterMark();
  pState->bProvisioningMark = arbitrator.GetProvisioningMark();
  pState->bWizardMark = arbitrator.GetWizardMark();
  pState->bNumberChangedMark = arbitrator.GetNumberChangedMark();
  pState->dwPendingRequests = static_cast<DWORD>(g_resultList.Count());
  pState->dwIssuedRequests = theApp.m_Modem.IssuedRequests();
  pState->dwRefusedRequests = theApp.m_Modem.RefusedRequests();
  return TRUE;
}

}  // extern "C"
