// Fuzz target: the bytes are read as the data-profile pages read the modem's
// answers: the NV answer of the Mobile-IP preference, the Mobile-IP profile
// list (the active profile's name) and the 256-byte profile record (its NAI
// as shown, and the record a save builds back from what was shown). Nothing
// may be read or written outside the input or the records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "mipprofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DWORD preference = 1;
  (void)ParseMipPreference(data, static_cast<DWORD>(size), &preference);

  MIPLIST list = {};
  std::memcpy(&list, data, size < sizeof(list) ? size : sizeof(list));
  LPCWSTR name = ActiveProfileName(list);
  if (name == nullptr || name[0] == 0) __builtin_trap();

  MipProfile profile = {};
  std::memcpy(&profile, data, size < sizeof(profile) ? size : sizeof(profile));
  WCHAR nai[kMipNaiChars + 1];
  MipProfileNai(profile, nai);
  const MipProfileTexts texts = {profile.dwIndex, nai, nai, nai, nai, nai, nai, nai, nai, nai,
                                 (profile.bOption & 1) != 0, (profile.bOption & 2) != 0};
  MipProfile saved;
  if (BuildMipProfile(texts, profile, &saved)) {
    if (saved.bHaSecretLength > kMipSecretChars || saved.bAaaSecretLength > kMipSecretChars) __builtin_trap();
  }
  // A record holds all of itself.
  WCHAR names[200];
  MipFieldsNotHeld(profile, profile, names, 200);
  if (names[0] != 0) __builtin_trap();
  // A module that holds what it held before a save keeps its own value of
  // every field the save did not get to it.
  WCHAR notHeld[200];
  WCHAR kept[200];
  WCHAR different[200];
  MipFieldsNotHeld(saved, profile, notHeld, 200);
  MipFieldsKept(saved, profile, profile, kept, 200);
  MipFieldsChanged(saved, profile, profile, different, 200);
  if (std::u16string(notHeld) != kept || different[0] != 0) __builtin_trap();
  // The SPI texts as the page shows them read back as the values shown (the
  // module's "not set" is no value to type).
  WCHAR spi[kSpiChars];
  FormatSpi(1, profile.dwParamA, spi);
  DWORD value = 0;
  if (profile.dwParamA != kSpiNotSet && (!ParseSpi(spi, &value) || value != profile.dwParamA)) __builtin_trap();
  (void)ParseSpi(nai, &value);
  return 0;
}
