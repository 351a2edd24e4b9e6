// The main dialog's template, which the program's resources carry and the
// dialog is made from.
#pragma once

#include <host/resource.h>

namespace radioprobe {

host::resource::Dialog MainDialogTemplate();

}  // namespace radioprobe
