// Resource ids of the tool: its templates, controls and icon.
#pragma once

#define IDD_RADIOPROBE_DIALOG 102
#define IDR_MAINFRAME 128  // icon

#define IDC_FUNCTION_COMBO 1000    // drop-down combo: the RIL functions
#define IDC_NOTIFY_COMBO 1001      // drop-down combo: the notifications
#define IDC_BUILTIN_COMBO 1002     // drop-down combo: the built-in scripts
#define IDC_EXECUTE_FUNCTION 1003  // "Execute"
#define IDC_SEND_MSG 1004          // "Send Msg"
#define IDC_BUILTIN_EXECUTE 1005   // "Execute" / "Abort"
#define IDC_OPEN_SCRIPT 1006       // "Open"
#define IDC_SCRIPT_EXECUTE 1007    // "Execute" / "Abort"
#define IDC_GO 1008                // "Go"
#define IDC_LOG2FILE 1009          // check box "Log2File"
#define IDC_STATUS_LIST 1010       // list view: script status
#define IDC_OUTPUT_LIST 1011       // list view: output log
#define IDC_SCRIPT_STATUS_GROUP 1012
#define IDC_OUTPUT_GROUP 1015
#define IDC_BUILDER 1018           // "Builder"
#define IDC_USER_SCRIPTS_GROUP 1019

// The parameter prompt, the Script Builder, the notification picker and the
// script editor.
#define IDD_PARMENTRY 129
#define IDD_NEWSCRIPT 130
#define IDD_NOTIFYSEL 131
#define IDD_OLDEDIT 132

#define IDC_PARM_VALUE 1013        // edit: the entered value
#define IDC_PARM_LABEL 1014        // static: the parameter's label
#define IDC_SCRIPT_NAME 1016       // edit: the script's name
#define IDC_EDIT_OLD 1020          // "Edit Old"
#define IDC_BUILDER_FUNCTION 1021  // drop-down combo: functions and wait verbs
#define IDC_ADD_ITEM 1022          // "Add it"
#define IDC_SCRIPT_ITEMS 1023      // list view: the script's items
#define IDC_NOTIFY_PICK 1024       // drop-down combo: the notifications
#define IDC_NAME_LABEL 1025        // static "Script Name:" (Builder), "Select a Notifcation" (picker)
#define IDC_CONTENTS_LABEL 1026    // static "Script Contents"
#define IDC_CHOOSE_LABEL 1027      // static "Choose a function"
#define IDC_SCRIPT_TEXT 1028       // multi-line edit: the script's text
