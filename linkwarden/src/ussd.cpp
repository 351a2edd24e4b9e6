// The USSD dialog: the network's message and, when it asks for more, the
// user's reply; closing it without a reply ends the session.
#include <cstring>

#include "app.h"
#include "bytes.h"
#include "commonkit.h"
#include "dialogpack/linkwarden_ids.h"
#include "mainframe.h"

namespace linkwarden {

namespace {

using namespace dialogpack::linkwarden;

// The text shown and the reply read, in characters with the terminator.
constexpr int kUssdTextRoom = 520;
constexpr DWORD kUssdStatusMore = RIL_SUPSVCDATASTATUS_FURTHERINFOREQUIRED;
constexpr UINT kUssdInitFlags = 132;

// The message of a status (its low 16 bits).
std::u16string UssdMessage(CMainFrame& frame, HINSTANCE hResources, DWORD dwStatus) {
  // Starts zeroed, so without a resource module the message is simply empty.
  WCHAR szText[kUssdTextRoom] = {};
  auto load = [&](WORD wId) {
    if (hResources != nullptr) LoadStringW(hResources, wId, szText, kUssdTextRoom);
    return std::u16string(szText);
  };
  (void)frame;
  switch (dwStatus & 0xFFFF) {
    case 1:
      return load(kStrUssdDone);
    case 2:
      return load(kStrUssdMore);
    case 3:
      return load(kStrUssdTerminated);
    case 4:
      return load(kStrUssdOtherClient);
    case 5:
      return load(kStrUssdNotSupported);
    case 6:
      return load(kStrUssdTimeout);
    // The high 16 bits carry a number that is put after the text: 0x00030007 selects this case by
    // its low half, 7, and appends "3". The number is at most 65535, so 16 characters are ample.
    case 7: {
      std::u16string text = load(kStrUssdStatus);
      WCHAR szNumber[16];
      swprintf(szNumber, 16, u"%d", static_cast<int>(dwStatus >> 16));
      return text + szNumber;
    }
    case 0xFFFF:
      return load(kStrError);
    default:
      return load(kStrUssdUnknown);
  }
}

// The command of soft key `index` of a menu bar (0 when none).
int SoftKeyCommand(HWND hMenuBar, int nIndex) {
  TBBUTTON button{};
  // TB_GETBUTTON takes a position, while TB_ENABLEBUTTON takes a command id; this turns the first
  // into the second for Fill.
  if (hMenuBar == nullptr || !SendMessageW(hMenuBar, TB_GETBUTTON, nIndex, reinterpret_cast<LPARAM>(&button))) return 0;
  return button.idCommand;
}

}  // namespace

LRESULT CMainFrame::OnUssd(const BYTE* pbRecord) {
  m_ussd.OnNotification(*this, m_pApp->m_hResources, pbRecord);
  return 1;
}

// Takes over one notification: status, parameters and text are copied out of the record first, so
// that nothing points into it afterwards. Then the dialog is created if none is open, or the open
// one is reused, and Fill shows the new state. TellReplyNotSent comes through here too, with a
// record it builds itself.
void CUSSDDialog::OnNotification(CMainFrame& owner, HINSTANCE hResources, const BYTE* pbRecord) {
  m_pOwner = &owner;
  m_hResources = hResources;
  // The client hands at least the 12-byte head, its size within what arrived.
  const DWORD cbSize = DwordAt(pbRecord, sizeof(RILSUPSERVICEDATA), 0);
  m_dwParams = DwordAt(pbRecord, sizeof(RILSUPSERVICEDATA), offsetof(RILSUPSERVICEDATA, dwParams));
  m_dwStatus = DwordAt(pbRecord, sizeof(RILSUPSERVICEDATA), offsetof(RILSUPSERVICEDATA, dwStatus));
  KWLOG_T(u"OnUSSDNotification: Status = %d", static_cast<int>(m_dwStatus));
  m_strText.clear();
  m_bHasText = false;
  // The size test also protects the subtraction below: both values are unsigned, and a smaller
  // size would wrap to a huge character count.
  if ((m_dwParams & RIL_PARAM_SSDI_DATA) != 0 && cbSize >= sizeof(RILSUPSERVICEDATA)) {
    // With the 12-byte head, a size of 17 leaves 5 bytes, which makes 2 characters; an odd last
    // byte is ignored.
    const DWORD cchText = (cbSize - sizeof(RILSUPSERVICEDATA)) / sizeof(WCHAR);
    const BYTE* pbText = pbRecord + sizeof(RILSUPSERVICEDATA);
    for (DWORD i = 0; i < cchText; ++i) {
      // The characters are put together from bytes, low byte first, so the text may start at any
      // address. A zero character ends it early.
      const WCHAR ch = static_cast<WCHAR>(pbText[2 * i] | (pbText[2 * i + 1] << 8));
      if (ch == 0) break;
      m_strText.push_back(ch);
    }
    m_bHasText = true;
  }

  if (m_hDlg == nullptr) {
    HRSRC hInfo = FindResourceW(hResources, MAKEINTRESOURCEW(kDlgUssd), RT_DIALOG);
    HGLOBAL hTemplate = hInfo != nullptr ? LoadResource(hResources, hInfo) : nullptr;
    auto* pTemplate = hTemplate != nullptr ? static_cast<LPCDLGTEMPLATEW>(LockResource(hTemplate)) : nullptr;
    if (pTemplate != nullptr) {
      // The return value is not needed: DlgProc stores the handle in m_hDlg during WM_INITDIALOG,
      // and the test below looks at that.
      CreateDialogIndirectParamW(hResources, pTemplate, nullptr, &CUSSDDialog::DlgProc, reinterpret_cast<LPARAM>(this));
    }
    if (m_hDlg == nullptr) {
      KWLOG_C(u"Create dialog failed, error = %d", static_cast<int>(GetLastError()));
      return;
    }
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.hwndParent = m_hDlg;
    bar.nToolBarId = kBarUssd;
    bar.hInstRes = hResources;
    // A dialog without a menu bar still works as a message box: with a null handle SoftKeyCommand
    // returns 0 and the soft key steps are skipped.
    m_hMenuBar = SHCreateMenuBar(&bar) ? bar.hwndMB : nullptr;
    SHINITDLGINFO init{};
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = m_hDlg;
    init.dwFlags = kUssdInitFlags;
    if (!SHInitDialog(&init)) KWLOG_C(u"Failed SHInitDialog");
    if (m_hMenuBar != nullptr) ShowWindow(m_hMenuBar, SW_SHOW);
    HWND hText = GetDlgItem(m_hDlg, kCtlUssdText);
    EnableWindow(hText, TRUE);
    ShowWindow(hText, SW_SHOW);
  }
  Fill();
  ShowWindow(m_hDlg, SW_SHOW);
  SetForegroundWindow(m_hDlg);
}

// Brings the controls in line with the stored notification. It first disables the reply key and
// hides the reply box, then turns them on again only for a status that asks for more, so nothing
// is left over from an earlier message in a reused dialog.
void CUSSDDialog::Fill() {
  if (m_hDlg == nullptr) return;
  const int nReplyKey = SoftKeyCommand(m_hMenuBar, 1);
  if (nReplyKey != 0) SendMessageW(m_hMenuBar, TB_ENABLEBUTTON, nReplyKey, FALSE);
  ShowWindow(GetDlgItem(m_hDlg, kCtlUssdReply), SW_HIDE);
  const std::u16string strMessage = UssdMessage(*m_pOwner, m_hResources, m_dwStatus);
  if ((m_dwStatus & 0xFFFF) == kUssdStatusMore) {
    // Each further question needs its own reply; an earlier one must not count when WM_DESTROY
    // decides whether to cancel the session.
    m_bReplySent = FALSE;
    if (nReplyKey != 0) SendMessageW(m_hMenuBar, TB_ENABLEBUTTON, nReplyKey, TRUE);
    ShowWindow(GetDlgItem(m_hDlg, kCtlUssdReply), SW_SHOW);
  }
  std::u16string strShown;
  // Without network text the status message stands alone; with a request for more it goes in front
  // of the network's text; otherwise the network's text is shown by itself.
  if ((m_dwParams & RIL_PARAM_SSDI_DATA) == 0) {
    strShown = strMessage;
  } else if (m_dwStatus == kUssdStatusMore) {
    strShown = strMessage + m_strText;
  } else {
    strShown = m_strText;
  }
  // Leaves room for the terminator: at most 519 characters are shown.
  if (strShown.size() > kUssdTextRoom - 1) strShown.resize(kUssdTextRoom - 1);
  SetDlgItemTextW(m_hDlg, kCtlUssdText, strShown.c_str());
}

bool CUSSDDialog::SendReply() {
  WCHAR szReply[kUssdTextRoom] = {};
  const UINT cch = GetDlgItemTextW(m_hDlg, kCtlUssdReply, szReply, kUssdTextRoom);
  // The length from GetDlgItemTextW does not count the terminator, so the terminator is not sent.
  // A negative result from the client means that the request was not accepted.
  const bool bSent = m_pOwner != nullptr && m_pOwner->SendUssd(szReply, cch) >= 0;
  m_bReplySent = bSent ? TRUE : FALSE;
  if (!bSent) KWLOG_C(u"The USSD reply could not be sent");
  return bSent;
}

// Reports a failed send by passing OnNotification a record of its own, made of the head alone.
// Only the status parameter is set, so Fill shows the message for the unsupported status, and
// closing that dialog does not cancel a session.
void CUSSDDialog::TellReplyNotSent() {
  if (m_pOwner == nullptr) return;
  BYTE rgbRecord[sizeof(RILSUPSERVICEDATA)];
  WriteDword(rgbRecord, sizeof(RILSUPSERVICEDATA));
  WriteDword(rgbRecord + offsetof(RILSUPSERVICEDATA, dwParams), RIL_PARAM_SSDI_STATUS);
  WriteDword(rgbRecord + offsetof(RILSUPSERVICEDATA, dwStatus), RIL_SUPSVCDATASTATUS_UNSUPPORTED);
  OnNotification(*m_pOwner, m_hResources, rgbRecord);
}

BOOL CALLBACK CUSSDDialog::DlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto* pThis = reinterpret_cast<CUSSDDialog*>(GetWindowLongPtrW(hDlg, DWLP_USER));
  switch (uMsg) {
    case WM_INITDIALOG:
      pThis = reinterpret_cast<CUSSDDialog*>(lParam);
      // Stored for the later messages, which carry no pointer to the object. Messages that arrive
      // before this one find null, hence the tests of pThis in the other cases.
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      if (pThis != nullptr) pThis->m_hDlg = hDlg;
      return TRUE;
    case WM_SIZE:
      if (pThis != nullptr) {
        RelayoutDialog(pThis->m_hResources, hDlg, MAKEINTRESOURCEW(InWideMode() ? kDlgUssdWide : kDlgUssd));
        // Fill runs after the new layout so that the text, the reply box and the soft key again
        // match the stored status.
        pThis->Fill();
      }
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hDlg);
      return TRUE;
    case WM_COMMAND: {
      const WORD wCommand = LOWORD(wParam);
      // The high word is 0 for a menu or soft key command and 1 for an accelerator.
      if (HIWORD(wParam) == 0 || HIWORD(wParam) == 1) {
        if (wCommand == kCmdUssdClose) {
          DestroyWindow(hDlg);
        } else if (wCommand == kCmdUssdSend && pThis != nullptr) {
          // The order matters. The reply is read from the control, so it must be sent before the
          // window goes, and WM_DESTROY needs the flag that SendReply sets. The failure is told
          // only after the destruction has cleared m_hDlg, so that OnNotification opens a new
          // dialog instead of filling the one that is closing.
          const bool bSent = pThis->SendReply();
          DestroyWindow(hDlg);
          if (!bSent) pThis->TellReplyNotSent();
        }
      } else if (wCommand == IDCANCEL) {
        DestroyWindow(hDlg);
      }
      return TRUE;
    }
    case WM_DESTROY:
      if (pThis != nullptr) {
        // Runs for every way of closing the dialog. The network still waits for an answer if it
        // asked for more and no reply went out, which includes a reply whose send failed.
        if (pThis->m_dwStatus == kUssdStatusMore && !pThis->m_bReplySent && pThis->m_pOwner != nullptr) {
          pThis->m_pOwner->CancelUssd();
        }
        // Cleared so that the next notification creates a new window.
        pThis->m_hDlg = nullptr;
        pThis->m_hMenuBar = nullptr;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace linkwarden
