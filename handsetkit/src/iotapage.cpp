// The IOTA page (page index 18): an empty page that no menu row or dial code
// opens.
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

BOOL InitIOTADlg(HWND hDlg) { return InitPageFrame(hDlg, u"InitIOTADlg", 0, kBarIota, nullptr); }

BOOL CALLBACK IOTADlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) return RunPageInit(hDlg, u"InitIOTADlg", InitIOTADlg);
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kIotaPage = {u"CreateIOTADlg", u"IOTADlgClass", kDlgIota, IOTADlgProc, FALSE};

}  // namespace

BOOL CreateIOTADlg(HWND hParent) { return RunPageDialog(kIotaPage, hParent); }
