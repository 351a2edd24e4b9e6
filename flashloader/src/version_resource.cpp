// What the flashloader module carries for the loader: its version resource,
// of the version its attach reports.
#include <host/module.h>

#include <kw_buildstamp.h>

#include "qdldevice.h"

HR_MODULE_VERSION(2, 3, 0, 248,
                  {{u"ProductName", u"flashloader"},
                   {u"FileDescription", u"Firmware download driver"},
                   {u"FileVersion", QDL_VERSION_TEXT},
                   {u"ProductVersion", QDL_VERSION_TEXT},
                   {u"Date&Time", KW_BUILD_STAMP}});
