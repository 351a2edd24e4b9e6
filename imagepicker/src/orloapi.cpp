// Binding of the modem API library's functions by name.
#include "orloapi.h"

#include "imagepicker.h"

// Fills a table of function pointers from a library loaded at run time and wraps one of its calls.
// A load succeeds only with the table complete; otherwise LoadOrloApi undoes it through
// UnloadOrloApi, so callers need no check of single entries.
BOOL LoadOrloApi(ImagePickerApi* pApi, LPCWSTR pszModule) {
  *pApi = ImagePickerApi{};
  pApi->hModule = LoadLibraryW(pszModule);
  if (pApi->hModule == nullptr) {
    ToolTrace(u"\r\nLoadOrloApi:: Failed to load %s, error = %d\n", pszModule, (int)GetLastError());
    return FALSE;
  }
  BOOL bAll = TRUE;
// Binding goes on after a missing name, so the trace names each one that failed.
#define IMGP_API_BIND_(Name, Params)                                                                  \
  pApi->Name = reinterpret_cast<PFN_ORLO_BYNAME_##Name>(GetProcAddressW(pApi->hModule, u"" #Name)); \
  if (pApi->Name == nullptr) {                                                                        \
    ToolTrace(u"\r\nLoadOrloApi:: GetProcAddress failed for: %s\n", u"" #Name);                        \
    bAll = FALSE;                                                                                     \
  }
  ORLO_BY_NAME_FUNCTIONS(IMGP_API_BIND_)
#undef IMGP_API_BIND_
  if (!bAll) UnloadOrloApi(pApi);
  return bAll;
}

void UnloadOrloApi(ImagePickerApi* pApi) {
  // The handle is saved because the next line clears it. A second call then finds a null handle
  // and frees nothing.
  HMODULE hModule = pApi->hModule;
  *pApi = ImagePickerApi{};
  if (hModule != nullptr) FreeLibrary(hModule);
}

BOOL ReadImagesPreference(const ImagePickerApi& api, std::vector<BYTE>* pList) {
  pList->clear();
  BYTE abList[IMGP_PREFERENCE_BYTES] = {};
  ULONG ulSize = sizeof(abList);
  if (api.GetImagesPreference(&ulSize, abList) != 0) return FALSE;
  // The size comes from the module: never more than the room given.
  pList->assign(abList, abList + (ulSize < sizeof(abList) ? ulSize : sizeof(abList)));
  return TRUE;
}
