// ImagePickerApi: the modem API library "OrloApi.dll" loaded by name and its
// eight functions the program calls, bound by name all or none.
#pragma once

#include <vector>

#include <windows.h>

#include <orlotools.h>

#define IMGP_ORLO_MODULE u"OrloApi.dll"

struct ImagePickerApi {
  HMODULE hModule = nullptr;
#define IMGP_API_ENTRY_(Name, Params) PFN_ORLO_BYNAME_##Name Name = nullptr;
  ORLO_BY_NAME_FUNCTIONS(IMGP_API_ENTRY_)
#undef IMGP_API_ENTRY_
};

// Loads the library and binds the eight names in their order. FALSE, with
// every entry cleared and the library freed, when the library or any name is
// missing.
BOOL LoadOrloApi(ImagePickerApi* pApi, LPCWSTR pszModule = IMGP_ORLO_MODULE);
// Clears the entries and frees the library.
void UnloadOrloApi(ImagePickerApi* pApi);

// Room given to GetImagesPreference for the module's list.
#define IMGP_PREFERENCE_BYTES 255
// The module's image preference as GetImagesPreference answers it (empty on a
// module that has none); FALSE when the call fails.
BOOL ReadImagesPreference(const ImagePickerApi& api, std::vector<BYTE>* pList);
