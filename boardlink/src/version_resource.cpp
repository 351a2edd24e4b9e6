// What the boardlink module carries for the loader: its version resource.
#include <host/module.h>

#include <kw_buildstamp.h>

HR_MODULE_VERSION(1, 0, 0, 0,
                  {{u"ProductName", u"boardlink"},
                   {u"FileDescription", u"Board auxiliary library"},
                   {u"FileVersion", u"1.0.0.0"},
                   {u"ProductVersion", u"1.0.0.0"},
                   {u"Date&Time", KW_BUILD_STAMP}});
