// "OMALog.log": the dialog's command trace, emptied at every start of the
// program. Each line is written and flushed at once (UTF-8 text).
#pragma once

#include <string>

#include <windows.h>

#define PROV_OMALOG_FILE u"OMALog.log"

// Opens the file for writing, emptying it; FALSE when it cannot be opened
// (the trace is then not written).
BOOL OmaLogOpen();
void OmaLogClose();
// Writes one piece of text as it stands.
void OmaLogWrite(const std::u16string& text);
