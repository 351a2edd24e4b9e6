// Resource ids of the firmware image selection program: its strings, icon,
// menu bar, accelerators, the "Orlo Firmware Carrier Select" dialog and the
// About box. The program carries these resources itself.
#pragma once

#include <toolshell.h>

#define IDS_IMGP_APP_TITLE 1     // "imagepicker"
#define IDS_IMGP_WINDOW_CLASS 2  // "IMAGEPICKER"

// Icon, menu bar, accelerators and commands: the carrier tools' own (toolshell.h)
#define IDI_IMGP_ICON TOOL_IDI_ICON
#define IDR_IMGP_MENUBAR TOOL_IDR_MENUBAR
#define IDR_IMGP_ACCELERATORS TOOL_IDR_ACCELERATORS
#define IDM_IMGP_OK TOOL_IDM_OK        // closes the program
#define IDM_IMGP_HELP TOOL_IDM_HELP    // opens the "Help" popup
#define IDM_IMGP_ABOUT TOOL_IDM_ABOUT  // the About box

#define IDD_IMGP_SELECT 129
#define IDC_IMGP_CURRENT 1000     // read-only edit: current carrier
#define IDC_IMGP_CARRIERS 1001    // drop-down list: carrier display names
#define IDC_IMGP_SWITCH 1002      // default button "Switch"
#define IDC_IMGP_NUMBER 1003      // read-only edit: phone number
#define IDC_IMGP_TECHNOLOGY 1004  // read-only edit: "CDMA", "UMTS" or "Unknown"
#define IDC_IMGP_NETWORK 1005     // read-only edit: "Roaming", "Home" or "Unknown"
#define IDC_IMGP_FORCE 1006       // check box "Force Download"
#define IDC_IMGP_ROOT 1007        // edit: the firmware root

#define IDD_IMGP_ABOUT TOOL_IDD_ABOUT

