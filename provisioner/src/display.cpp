// The dialog's status texts and button layouts per notification.
#include "display.h"

#include "provisioner_ids.h"

namespace {

// Turns the module's records and notification values into status texts, a button layout and, for
// OTASP and session states, a possible request to reset the modem. The functions touch no window
// and keep no state: the dialog passes in what they need, the current status and retry counts
// included, and applies the result. Firmware and OMA information states are looked up in tables,
// while OTASP and session states are decided in code. A layout named in a result stands for a row
// here, which LayoutRow hands to the dialog.
const ButtonLayoutRow kLayouts[] = {
    // {layout, idle, actions on, show windows, answer buttons shown}
    {LAYOUT_UNCHANGED, FALSE, FALSE, FALSE, {}},
    {LAYOUT_IDLE, TRUE, FALSE, FALSE, {}},
    {LAYOUT_IDLE_EXIT, TRUE, FALSE, FALSE, {IDC_PROV_EXIT}},
    {LAYOUT_IDLE_PROMPT, TRUE, FALSE, FALSE, {IDC_PROV_OMA_OK, IDC_PROV_OMA_NO, IDC_PROV_OMA_LATER}},
    {LAYOUT_IDLE_CANCEL, TRUE, FALSE, FALSE, {IDC_PROV_OMA_CANCEL}},
    {LAYOUT_IDLE_DELAYS, TRUE, FALSE, FALSE,
     {IDC_PROV_WAIT_1_HOUR, IDC_PROV_WAIT_4_HOURS, IDC_PROV_WAIT_UNTIL_2, IDC_PROV_OMA_CANCEL}},
    {LAYOUT_IDLE_OK, TRUE, FALSE, FALSE, {IDC_PROV_OMA_OK}},
    {LAYOUT_IDLE_ACTIONS_ON, TRUE, TRUE, FALSE, {}},
    {LAYOUT_ACTIONS_ON, FALSE, TRUE, FALSE, {}},
    {LAYOUT_SHOW_WINDOWS_IDLE, TRUE, FALSE, TRUE, {}},
};
// Checks only the number of rows. LayoutRow picks a row by position, so the rows must also stand
// in the order of the enum.
static_assert(sizeof(kLayouts) / sizeof(kLayouts[0]) == LAYOUT_COUNT, "one row per button layout");

// Digits come out last first and are put in front: 205 grows from 5 to 05 to 205. The loop body
// runs once even for 0, which gives "0" and not an empty text.
std::u16string Dec(unsigned long long value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

StatusUpdate Update(std::u16string text, ButtonLayout layout) {
  StatusUpdate update;
  update.texts.push_back(std::move(text));
  update.layout = layout;
  return update;
}

// ---- FUMO states
struct FumoRow {
  BYTE bState;
  const char16_t* pszText;  // null: built from the record
  ButtonLayout layout;
};
// A row without text needs its own branch in DescribeFumo. A state with no row, such as 2 or 6,
// brings no text.
const FumoRow kFumoRows[] = {
    {1, u"No firmware update available", LAYOUT_IDLE_EXIT},
    {3, nullptr, LAYOUT_IDLE_EXIT},
    {5, nullptr, LAYOUT_IDLE_PROMPT},
    {7, nullptr, LAYOUT_IDLE_EXIT},
    {8, u"The network is preparing your services. Please wait...", LAYOUT_IDLE_CANCEL},
    {9,
     u"Downloading the firmware update...\r\nYou will be asked to install the update on the next screen.\r\n"
     u"Download Progress (%): 0",
     LAYOUT_IDLE_CANCEL},
    {10,
     u"The package has been saved on your device. To update the software at a later date, select Update "
     u"Firmware under the settings menu.",
     LAYOUT_IDLE_EXIT},
    {11, u"FUMO session fail", LAYOUT_IDLE_EXIT},
    {12, u"Reporting update status to server...", LAYOUT_IDLE_EXIT},
    {13, u"Repor to servier success!", LAYOUT_IDLE_EXIT},
    {14, u"Repor to servier fail!", LAYOUT_IDLE_EXIT},
    {16, u"Firmware update is cancelled", LAYOUT_IDLE_EXIT},
    {17,
     u"Selecting one of the options below, will delay this update for the period of time specied. At that "
     u"time, your device will prompt you. if no response is made within 5 minutes from that time, the update "
     u"will install automatically.",
     LAYOUT_IDLE_DELAYS},
};

// ---- OMA-DM information states: the buttons
struct OmaButtonsRow {
  BYTE bFirst, bLast;
  ButtonLayout layout;
};
// Both ends are included and the ranges do not overlap, so the loop in DescribeOmaInfo, which does
// not stop at a match, finds one layout at most. A state in no range, such as 32, keeps
// LAYOUT_UNCHANGED.
const OmaButtonsRow kOmaButtons[] = {
    {4, 7, LAYOUT_IDLE_ACTIONS_ON},    {10, 10, LAYOUT_IDLE_ACTIONS_ON}, {17, 17, LAYOUT_IDLE_ACTIONS_ON},
    {19, 19, LAYOUT_IDLE_ACTIONS_ON},  {22, 25, LAYOUT_IDLE_ACTIONS_ON}, {8, 8, LAYOUT_IDLE_CANCEL},
    {11, 11, LAYOUT_IDLE_CANCEL},      {13, 14, LAYOUT_IDLE_CANCEL},     {16, 16, LAYOUT_IDLE_CANCEL},
    {20, 21, LAYOUT_IDLE_CANCEL},      {9, 9, LAYOUT_IDLE_OK},           {12, 12, LAYOUT_IDLE_OK},
    {15, 15, LAYOUT_IDLE_OK},          {18, 18, LAYOUT_IDLE},            {26, 31, LAYOUT_SHOW_WINDOWS_IDLE},
    {33, 34, LAYOUT_SHOW_WINDOWS_IDLE},
};

bool IsHandsFreeState(BYTE bState) { return (bState >= 8 && bState <= 15) || bState == 22; }

}  // namespace

const ButtonLayoutRow& LayoutRow(ButtonLayout layout) {
  // A value outside the table gives the row that changes nothing, so the index stays within
  // bounds.
  return kLayouts[layout >= 0 && layout < LAYOUT_COUNT ? layout : LAYOUT_UNCHANGED];
}

StatusUpdate DescribeFumo(const BYTE* pPayload, size_t cbPayload) {
  // The state is read ahead of the rest because it decides how long a description ReadFumoInfo may
  // take. An empty or null payload counts as state 0 here.
  const BYTE bState = cbPayload > 0 && pPayload != nullptr ? pPayload[FUMO_OFFSET_STATE] : 0;
  const size_t maxDescription = bState == 7 ? FUMO_RESULT_DESCRIPTION_CHARS : FUMO_PROMPT_DESCRIPTION_CHARS;
  const FumoInfo fumo = ReadFumoInfo(pPayload, cbPayload, maxDescription);
  for (const FumoRow& row : kFumoRows) {
    if (row.bState != fumo.bState) continue;
    StatusUpdate update;
    update.layout = row.layout;
    if (row.pszText != nullptr) {
      update.texts.push_back(row.pszText);
    } else if (fumo.bState == 3) {
      // A zero in either field leaves the texts empty and the old status standing; it also keeps a
      // zero divisor out of the next line.
      if (fumo.dwPackageSize != 0 && fumo.dwDownloaded != 0) {
        // 100ULL makes the product 64 bits wide; in 32 bits it would wrap above 42949672 bytes.
        // 50000000 of 200000000 gives 25, and fractions are dropped.
        const unsigned long long percent = 100ULL * fumo.dwDownloaded / fumo.dwPackageSize;
        update.texts.push_back(
            u"Downloading the firmware update...\r\nYou will be asked to install the update on the next "
            u"screen.\r\nDownload Progress (%): " +
            Dec(percent));
      }
    } else if (fumo.bState == 5) {
      update.texts.push_back(fumo.description + u"\r\n Would you like to continue?");
    } else if (fumo.wResult == FUMO_RESULT_SUCCESS) {
      // Only state 7 gets this far, as the one other row without a text; a new row without one
      // would be read as an install result too.
      update.texts.push_back(u"Firmware Update Complete\r\nPackage Name: " + fumo.name + u"\r\nPackage Version:" +
                             fumo.version + u"\r\nPackage size: " + Dec(fumo.dwPackageSize) +
                             u"\r\nPackage Download Info\r\nPackageDescription: " + fumo.description);
    } else {
      update.texts.push_back(u"Firmware Update fail");
    }
    return update;
  }
  return StatusUpdate{};
}

StatusUpdate DescribeOmaInfo(const OmaInfo& info, const std::u16string& currentStatus, WORD wRetry,
                             WORD wRetryLimit) {
  std::u16string text;
  if (info.bDmState == 23) {
    text = currentStatus + u"\r\n" + info.text;
  } else if (info.bDmState == 13) {
    // State 13 is tested before IsHandsFreeState, which covers it as well and would drop the
    // count. 0xFFFF means there is no count to show; retry 1 with a limit of 3 ends the text in
    // "Retry 1 of 3".
    text = wRetry == 0xFFFF ? u"HandsFree Activation\r\n" + info.text + u"\r\n"
                            : u"HandsFree Activation\r\n" + info.text + u"\r\nRetry " + Dec(wRetry) + u" of " +
                                  Dec(wRetryLimit);
  } else if (IsHandsFreeState(info.bDmState)) {
    text = u"HandsFree Activation\r\n" + info.text;
  } else {
    text = info.text;
    if (info.bDmState == 6) {
      // Puts the letters right in the text of state 6; only the first match is replaced, and a
      // text without one stays as it is.
      const size_t at = text.find(u"RPL");
      if (at != std::u16string::npos) text.replace(at, 3, u"PRL");
    }
  }
  StatusUpdate update = Update(std::move(text), LAYOUT_UNCHANGED);
  for (const OmaButtonsRow& row : kOmaButtons) {
    if (info.bDmState >= row.bFirst && info.bDmState <= row.bLast) update.layout = row.layout;
  }
  return update;
}

OtaspUpdate DescribeOtasp(DWORD dwState, DWORD dwSuccess, BOOL bVoiceSupported, OtaspOperation operation) {
  OtaspUpdate update;
  StatusUpdate& status = update.status;
  // A success flag of 0 counts as failure only in the committed state, not in the states before
  // it.
  const bool bFailed = dwState == OTASP_STATE_COMMITTED && dwSuccess == 0;
  if (!bVoiceSupported) {
    if (dwState == 0) status.texts.push_back(u"Programming in progress");
    if (dwState == 1) status.texts.push_back(u"SPL unlocked");
    if (dwState == 4 && operation == OTASP_OP_ACTIVATION) status.texts.push_back(u"NAM dwnld OK!");
  } else if (dwState == 0) {
    status.texts.push_back(u"Programming in progress");
  }
  // A failed activation or PRL download shows its failure and lets the user
  // try again; it never reports the PRL as downloaded.
  if (bFailed) {
    const bool bPrl = operation == OTASP_OP_PRL_UPDATE;
    status.texts.push_back(bPrl ? PROV_TEXT_FAILED_PRL : PROV_TEXT_ACTIVATION_PROBLEM);
    status.layout = LAYOUT_ACTIONS_ON;
    // Returns before the success texts, so a failure asks for no reset.
    return update;
  }
  if (!bVoiceSupported || operation == OTASP_OP_PRL_UPDATE) {
    status.texts.push_back(PROV_TEXT_PRL_DOWNLOADED);
  } else if (dwState == OTASP_STATE_ENDED) {
    status.texts.push_back(u"Please wait. Phone is resetting");
    update.bReset = TRUE;
  }
  return update;
}

SessionUpdate DescribeSessionState(const SessionStateCopy& session, OmaSessionType requested) {
  SessionUpdate update;
  StatusUpdate& status = update.status;
  const bool bActivation = requested == OMA_SESSION_ACTIVATION;
  if (session.State() == OMADM_SESSION_IN_PROGRESS) {
    status.texts.push_back(bActivation ? u"OMADM Activation is in Progress" : u"PRL Update is in Progress");
  } else if (session.State() == OMADM_SESSION_ENDED && session.LastResult() != 0) {
    // A nonzero result is caught here first, so the two ENDED branches below can take the session
    // as successful.
    status.texts.push_back(u"OMADM Session Failed, Check Account \r\n or Try Again");
    status.layout = LAYOUT_ACTIONS_ON;
  } else if (session.State() == OMADM_SESSION_ENDED && bActivation) {
    status.texts.push_back(u"OMADM Activation is Complete");
    update.bReset = TRUE;
  } else if (session.State() == OMADM_SESSION_ENDED) {
    status.texts.push_back(u"PRL Update is Complete!!! \r\nModem will now reset. \r\nPlease exit the application. ");
  }
  return update;
}
