// What the activation dialog shows for each notification: status texts and
// button layouts, as tables read by one function per notification. The
// dialog applies them; the tests read them against the texts users see.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "notify.h"
#include "provisioner.h"
#include "records.h"

// What the dialog's buttons become. "Idle": Activate, PRL Update and Update
// FUMO disabled and every answer button (OK, NO, Later, the three delays,
// Cancel, Exit) hidden; "actions on": Activate, PRL Update and Update FUMO
// enabled.
enum ButtonLayout {
  LAYOUT_UNCHANGED,
  LAYOUT_IDLE,
  LAYOUT_IDLE_EXIT,           // idle, Exit shown
  LAYOUT_IDLE_PROMPT,         // idle, OK, NO and Later shown
  LAYOUT_IDLE_CANCEL,         // idle, Cancel shown
  LAYOUT_IDLE_DELAYS,         // idle, the three delays and Cancel shown
  LAYOUT_IDLE_OK,             // idle, OK shown
  LAYOUT_IDLE_ACTIONS_ON,     // idle, then actions on
  LAYOUT_ACTIONS_ON,          // actions on, nothing hidden
  LAYOUT_SHOW_WINDOWS_IDLE,   // the windows shown and brought forward, idle
  LAYOUT_COUNT
};

struct ButtonLayoutRow {
  ButtonLayout layout;
  BOOL bIdle;          // idle buttons first
  BOOL bActionsOn;     // then the action buttons enabled
  BOOL bShowWindows;   // dialog and main window shown, main window brought forward
  int aShown[4];       // answer buttons shown (0 ends the list)
};
// One row per layout, in the enumeration's order.
const ButtonLayoutRow& LayoutRow(ButtonLayout layout);

// A status change: the texts set in order (the last stays on screen) and the
// buttons' new layout.
struct StatusUpdate {
  std::vector<std::u16string> texts;
  ButtonLayout layout = LAYOUT_UNCHANGED;
};

// 2283: by the FUMO state of the copied payload.
StatusUpdate DescribeFumo(const BYTE* pPayload, size_t cbPayload);

// 2284: the information text by DM state. `currentStatus` is the status text
// on screen (state 23 adds to it); the retry number and limit are those the
// OMA extension reported last (state 13).
StatusUpdate DescribeOmaInfo(const OmaInfo& info, const std::u16string& currentStatus, WORD wRetry,
                             WORD wRetryLimit);

// The operation the user started by OTASP.
enum OtaspOperation { OTASP_OP_NONE = 0, OTASP_OP_ACTIVATION = 1, OTASP_OP_PRL_UPDATE = 2 };

// 1032: the OTASP progress, by state, success flag, the voice-supported
// feature bit and the operation. bReset: the modem is reset afterwards.
struct OtaspUpdate {
  StatusUpdate status;
  BOOL bReset = FALSE;
};
OtaspUpdate DescribeOtasp(DWORD dwState, DWORD dwSuccess, BOOL bVoiceSupported, OtaspOperation operation);

// 2269: the OMA-DM session's progress for the session type requested.
struct SessionUpdate {
  StatusUpdate status;
  BOOL bReset = FALSE;
};
SessionUpdate DescribeSessionState(const SessionStateCopy& session, OmaSessionType requested);

// Status texts the dialog sets itself.
#define PROV_TEXT_PREPARE_ACTIVATE u"Preparing To Activate"
#define PROV_TEXT_FAILED_ACTIVATE u"Failed To Activate"
#define PROV_TEXT_PREPARE_PRL u"Preparing To Update PRL"
#define PROV_TEXT_FAILED_PRL u"Failed To Update PRL"
#define PROV_TEXT_PREPARE_FUMO u"Preparing To Update FUMO"
#define PROV_TEXT_FAILED_FUMO u"Failed To Update FUMO"
#define PROV_TEXT_NOT_ACTIVE u"Modem is not active!!! \r\nPlease activate the modem and \r\nthen update the PRL."
#define PROV_TEXT_OMADM_DONE_RECONNECT \
  u"OMADM Activation is Complete!!!\r\nModem will reset!!! Now preparing \r\nto update PRL.....please wait"
#define PROV_TEXT_PROGRAMMING_DONE u"Programming successful!\r\nPlease exit the application. "
#define PROV_TEXT_NO_THREAD \
  u"Failed to create thread to wait for modem arrival \r\nand then doing a PRL update. \r\nExiting!!!"
#define PROV_TEXT_LOST_MODEM u"Lost communication with the modem. \r\nExiting!!!"
#define PROV_TEXT_ACTIVATION_PROBLEM                                                                         \
  u"There was a problem with activating your device.\r\rIf you are not able to activate your device, please " \
  u"contact the customer care."
#define PROV_TEXT_PRL_DOWNLOADED u"PRL dwnld OK!"
