// What the radiocore module carries for the loader: its version resource.
#include <host/module.h>

#include <kw_buildstamp.h>

HR_MODULE_VERSION(2, 0, 6925, 0,
                  {{u"ProductName", u"radiocore"},
                   {u"FileDescription", u"RIL driver"},
                   {u"FileVersion", u"2.0.6925.0"},
                   {u"ProductVersion", u"2.0.6925.0"},
                   {u"Date&Time", KW_BUILD_STAMP}});
