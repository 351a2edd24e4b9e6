// The creators of handsetkit's pages (see pageindex.h for the index that
// reaches them). Each runs its page as a modal dialog over the parent and
// returns once the page has ended; FALSE when the page could not be shown.
#pragma once

#include "windows.h"

// Provisioning codes.
BOOL CreateAuthKeyDlg(HWND hParent);
BOOL CreateRTNDlg(HWND hParent);
BOOL CreateIOTADlg(HWND hParent);
BOOL CreateMslDlg(HWND hParent);
BOOL CreateOtkslDlg(HWND hParent);
BOOL CreateSPCValidation(HWND hParent);

// CDMA and EV-DO.
BOOL CreateNetworkDlg(HWND hParent);
BOOL CreateFingerDlg(HWND hParent);
BOOL CreateEVDODlg(HWND hParent);
BOOL CreateVocoderDlg(HWND hParent);
BOOL CreateAdvanceDlg(HWND hParent);
BOOL CreateSystemDlg(HWND hParent);

// GSM and UMTS.
BOOL CreateGSM2G(HWND hParent);
BOOL CreateGSM3G(HWND hParent);
BOOL CreateGSMBand(HWND hParent);

// GPS.
BOOL CreateGpsSettingsDlg(HWND hParent);
BOOL CreateGpsDataDlg(HWND hParent);

// Diagnostics, information, test calls, data profiles.
BOOL CreateLoopBackDlg(HWND hParent);
BOOL CreatePassThruDlg(HWND hParent);
BOOL CreateVersionInfoDlg(HWND hParent);
BOOL CreateUsernameDlg(HWND hParent);
BOOL CreateBrowserDlg(HWND hParent);
BOOL CreateSipDlg(HWND hParent);
BOOL CreateSimpleIPDlg(HWND hParent);
BOOL CreateBWMeterDlg(HWND hParent);
BOOL CreateConfigDlg(HWND hParent);
// The version page is the shared one; it learns the program's module, resources
// and carrier once they are known.
void SetUpVersionPage();
