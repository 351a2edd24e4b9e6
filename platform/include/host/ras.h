// Host settings of the remote-access stand-in (ras.h): the names its data-call
// connection carries, and how long it waits for the radio driver.
#pragma once

#include <string>

#include "../wintypes.h"

namespace host::ras {

// The device and entry names of the data-call connection; Reset restores them.
inline constexpr char16_t kDefaultDeviceName[] = u"Norvane Modem";
inline constexpr char16_t kDefaultEntryName[] = u"Cellular Data";
// The waits on the host clock for the driver's answers: a call list, and the
// hang-up of a data call (the driver drops DTR on the port for two seconds).
inline constexpr DWORD kQueryWaitMs = 8000;
inline constexpr DWORD kHangUpWaitMs = 60000;

// Names longer than the record's fields are cut to them.
void SetDeviceName(const std::u16string& name);
void SetEntryName(const std::u16string& name);

// Closes the stand-in's RIL session and forgets its connection and settings.
void Reset();

}  // namespace host::ras
