// What the usbmodem module carries for the loader: its version resource, of
// the version its attach reports.
#include <host/module.h>

#include <kw_buildstamp.h>

#include "usbmodem.h"

HR_MODULE_VERSION(2, 3, 0, 248,
                  {{u"ProductName", u"usbmodem"},
                   {u"FileDescription", u"USB modem driver"},
                   {u"FileVersion", USBMODEM_VERSION},
                   {u"ProductVersion", USBMODEM_VERSION},
                   {u"Date&Time", KW_BUILD_STAMP}});
