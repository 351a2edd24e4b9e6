// Resource ids of the activation program: its strings, icon, menu bar,
// accelerators, the "Module Activation" dialog with its controls, and the
// About box. The program carries these resources itself.
#pragma once

#include <toolshell.h>

// Strings
#define IDS_PROV_APP_TITLE 1    // "provisioner": the main window's title
#define IDS_PROV_WINDOW_CLASS 2 // "PROVISIONER": the main window's class

// Icon, menu bar, accelerators and commands: the carrier tools' own (toolshell.h)
#define IDI_PROV_ICON TOOL_IDI_ICON
#define IDR_PROV_MENUBAR TOOL_IDR_MENUBAR          // soft keys OK and HELP
#define IDR_PROV_ACCELERATORS TOOL_IDR_ACCELERATORS
#define IDM_PROV_OK TOOL_IDM_OK                    // closes the main window
#define IDM_PROV_HELP TOOL_IDM_HELP                // opens the "Help" popup
#define IDM_PROV_ABOUT TOOL_IDM_ABOUT              // the About box

// The "Module Activation" dialog
#define IDD_PROV_ACTIVATION 129
#define IDC_PROV_CARRIER 1000       // read-only edit: carrier name
#define IDC_PROV_ACTIVATE 1001      // button "Activate"
#define IDC_PROV_PRL_UPDATE 1002    // button "PRL Update"
#define IDC_PROV_STATUS 1003        // read-only multi-line edit: status text
#define IDC_PROV_OMA_NO 1004        // button "NO"
#define IDC_PROV_OMA_OK 1005        // button "OK"
#define IDC_PROV_OMA_CANCEL 1008    // button "Cancel": cancels the OMA-DM session
#define IDC_PROV_EXIT 1009          // button "Exit"
#define IDC_PROV_OMA_LATER 1010     // button "Later"
#define IDC_PROV_WAIT_1_HOUR 1011   // button "Wait 1 Hour"
#define IDC_PROV_WAIT_4_HOURS 1012  // button "Wait 4 Hours"
#define IDC_PROV_WAIT_UNTIL_2 1014  // button "Wait until 2:00"
#define IDC_PROV_FUMO 1015          // button "Update FUMO"

// The About box
#define IDD_PROV_ABOUT TOOL_IDD_ABOUT

