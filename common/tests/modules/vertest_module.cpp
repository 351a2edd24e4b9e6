// A module with this system's version resource, for the version tests.
#include "host/module.h"
#include "kw_buildstamp.h"

HR_MODULE_VERSION(2, 5, 0, 17, {{u"ProductName", u"Commonkit Test Module"},
                                {u"FileVersion", u"2.5.0.17"},
                                {u"ProductVersion", u"2.5"},
                                {u"Date&Time", KW_BUILD_STAMP}});

extern "C" HR_MODULE_EXPORT int KwVerTestAnswer() { return 42; }
