// Reading dialog templates (the standard form) within their bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/resource.h"

namespace host::dialog {

// Reads a template of `size` bytes into its parts; item creation data keeps
// its leading size word. False for a short or inconsistent template and for
// the extended form, which this window manager does not read.
bool ParseTemplate(const uint8_t* data, size_t size, host::resource::Dialog* out);

}  // namespace host::dialog
