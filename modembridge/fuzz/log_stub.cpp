// The fuzz target does not log: the few logging entry points the parsers use,
// as no-ops, so that a run tests parsing alone at full speed.
#include "commonkit.h"

void LogStoreFileLine(LPCWSTR, int) {}
void WriteLog(DWORD, LPCWSTR, ...) {}
void LogC(LPCWSTR, ...) {}
void LogW(LPCWSTR, ...) {}
bool TBD_Assert(bool bCond, LPCWSTR, LPCWSTR, int) { return bCond; }
