/*
 * Runs the main dialog only when the RIL proxy has loaded and bound. The dialogs live in an inner
 * scope, so they are destroyed before the proxy they call into is freed.
 */
#include "app.h"

#include "builder_dlg.h"
#include "probe_dlg.h"
#include "rilapi.h"
#include "winloader.h"

namespace radioprobe {

BOOL CRadioProbeApp::InitInstance() {
  HMODULE proxy = LoadLibraryW(kRilProxyModule);
  RilApi ril;
  const char16_t* missing = nullptr;
  if (proxy == nullptr || !BindRilApi(proxy, &ril, &missing)) {
    MessageBoxW(nullptr, u"Failed to load the RIL proxy (ril.dll)", u"RadioProbe", MB_OK | MB_ICONERROR);
    if (proxy != nullptr) FreeLibrary(proxy);
    return FALSE;
  }
  {
    CParmEntryDlg prompt;
    CRadioProbeDlg dlg(ril, &prompt);
    dlg.DoModal(nullptr);
  }
  FreeLibrary(proxy);
  return FALSE;
}

}  // namespace radioprobe
