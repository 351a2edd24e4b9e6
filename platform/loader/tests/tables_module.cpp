// Test module "LoaderTables": no DllMain; an ordinal table, a string table and a
// version resource.
#include "host/module.h"
#include "windows.h"

extern "C" {
// The two functions return different values, so a caller can tell which one a lookup reached.
HR_MODULE_EXPORT int TablesFuncA() { return 1; }
HR_MODULE_EXPORT int TablesFuncB() { return 2; }
}

// Two ordinals may share a function, as 2 and 106 do. Nothing here defines the name given for 7,
// so that ordinal resolves to nothing.
HR_MODULE_ORDINALS({1, "TablesFuncA"}, {2, "TablesFuncB"}, {106, "TablesFuncB"}, {7, "TablesNotExported"});

// 102 is present but empty, unlike an absent id. 103 ends in a character outside the 16-bit range,
// which takes two char16_t units: 19 characters, 20 units.
HR_MODULE_STRINGS({101, u"First string"}, {102, u""}, {103, u"Connexion \u00e9tablie \U0001F4F6"},
                  {1296, u"TablesWindowClass"});

// The four numbers and the FileVersion text are separate entries; change them together.
HR_MODULE_VERSION(1, 2, 3, 4,
                  {{u"CompanyName", u"Handset Radio Team"},
                   {u"FileDescription", u"Loader test tables"},
                   {u"FileVersion", u"1.2.3.4"},
                   {u"InternalName", u"LoaderTables"},
                   {u"LegalCopyright", u"(c) the handset radio team"},
                   {u"OriginalFilename", u"LoaderTables.dll"},
                   {u"ProductName", u"Handset radio"},
                   {u"ProductVersion", u"1.2"},
                   {u"Date&Time", u"2024-05-06 07:08"}});
