// A board auxiliary library for the executor tests: the twelve functions,
// scripted results of VekHWSetPower, HWSetDevicePowerState, VekHWGetOEMIDStrA
// and HWGetAudioPath, and a log of the power operations and device power
// changes asked for.
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include <host/module.h>

namespace {
std::mutex g_lock;
std::vector<DWORD> g_powerOps;
std::deque<DWORD> g_powerResults;  // the next results, then 0
std::vector<DWORD> g_deviceChanges;  // {old, new, equipment state} per call
std::deque<DWORD> g_deviceResults;   // the next verdicts, then 0
std::string g_oemText;
DWORD g_oemResult = 0;
DWORD g_audioPathResult = 0;  // HWGetAudioPath's answer
DWORD g_audioPath = 0;        // the path it gives back when it answers non-zero; 0 keeps the caller's
std::vector<DWORD> g_tethered;        // the on/off asked for, in order
std::deque<BOOL> g_tetheredResults;   // the next results, then TRUE
std::vector<DWORD> g_hostBoots;       // the boot types asked for
BOOL g_hostBootResult = TRUE;
}  // namespace

extern "C" {
HR_MODULE_EXPORT void RcExecBoardReset() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_powerOps.clear();
  g_powerResults.clear();
  g_deviceChanges.clear();
  g_deviceResults.clear();
  g_oemText.clear();
  g_oemResult = 0;
  g_audioPathResult = 0;
  g_audioPath = 0;
  g_tethered.clear();
  g_tetheredResults.clear();
  g_hostBoots.clear();
  g_hostBootResult = TRUE;
}
HR_MODULE_EXPORT void RcExecBoardQueueTetheredResult(BOOL fResult) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_tetheredResults.push_back(fResult);
}
// Copies up to cMax of the on/off values asked for; returns how many there are.
HR_MODULE_EXPORT DWORD RcExecBoardTetheredCalls(DWORD* pdwCalls, DWORD cMax) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (DWORD i = 0; i < cMax && i < g_tethered.size(); ++i) pdwCalls[i] = g_tethered[i];
  return (DWORD)g_tethered.size();
}
HR_MODULE_EXPORT void RcExecBoardSetHostBootResult(BOOL fResult) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_hostBootResult = fResult;
}
HR_MODULE_EXPORT DWORD RcExecBoardHostBoots(DWORD* pdwTypes, DWORD cMax) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (DWORD i = 0; i < cMax && i < g_hostBoots.size(); ++i) pdwTypes[i] = g_hostBoots[i];
  return (DWORD)g_hostBoots.size();
}
HR_MODULE_EXPORT void RcExecBoardQueuePowerResult(DWORD dwResult) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_powerResults.push_back(dwResult);
}
// Copies up to cMax operations; returns how many were asked for.
HR_MODULE_EXPORT DWORD RcExecBoardPowerOps(DWORD* pdwOps, DWORD cMax) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (DWORD i = 0; i < cMax && i < g_powerOps.size(); ++i) pdwOps[i] = g_powerOps[i];
  return (DWORD)g_powerOps.size();
}
HR_MODULE_EXPORT void RcExecBoardQueueDevicePowerResult(DWORD dwResult) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_deviceResults.push_back(dwResult);
}
// Copies up to cMax words of the device power changes (three per call);
// returns how many words there are.
HR_MODULE_EXPORT DWORD RcExecBoardDevicePowerChanges(DWORD* pdwWords, DWORD cMax) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (DWORD i = 0; i < cMax && i < g_deviceChanges.size(); ++i) pdwWords[i] = g_deviceChanges[i];
  return (DWORD)g_deviceChanges.size();
}
HR_MODULE_EXPORT void RcExecBoardSetOem(const char* pszText, DWORD dwResult) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_oemText = pszText ? pszText : "";
  g_oemResult = dwResult;
}

HR_MODULE_EXPORT void RcExecBoardSetAudioPath(DWORD dwResult, DWORD dwPath) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_audioPathResult = dwResult;
  g_audioPath = dwPath;
}

HR_MODULE_EXPORT HRESULT VekHWInitialize() { return S_OK; }
HR_MODULE_EXPORT void VekHWUnInitialize() {}
HR_MODULE_EXPORT DWORD VekHWSetPower(DWORD dwOperation) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_powerOps.push_back(dwOperation);
  if (g_powerResults.empty()) return 0;
  const DWORD dwResult = g_powerResults.front();
  g_powerResults.pop_front();
  return dwResult;
}
HR_MODULE_EXPORT DWORD VekHWGetPower(DWORD* pdwState) {
  if (pdwState) *pdwState = 0;
  return 0;
}
// Fills the caller's 256-byte buffer; the text is cut to fit.
HR_MODULE_EXPORT DWORD VekHWGetOEMIDStrA(char* pszBuffer) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (pszBuffer) {
    const size_t cch = g_oemText.size() < 255 ? g_oemText.size() : 255;
    std::memcpy(pszBuffer, g_oemText.data(), cch);
    pszBuffer[cch] = 0;
  }
  return g_oemResult;
}
HR_MODULE_EXPORT DWORD VekHWRegisterCallback(void*) { return 0; }
HR_MODULE_EXPORT BOOL HWEnableAudio(BOOL) { return TRUE; }
HR_MODULE_EXPORT BOOL HWGetAudioPath(DWORD* pdwPath) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (pdwPath && (g_audioPathResult == 0 || g_audioPath != 0)) *pdwPath = g_audioPath;
  return g_audioPathResult;
}
HR_MODULE_EXPORT BOOL HWSetVolumnLevel(DWORD, DWORD) { return TRUE; }
HR_MODULE_EXPORT BOOL HWSetTetheredMode(BOOL fEnable, DWORD) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_tethered.push_back(fEnable ? 1 : 0);
  if (g_tetheredResults.empty()) return TRUE;
  const BOOL fResult = g_tetheredResults.front();
  g_tetheredResults.pop_front();
  return fResult;
}
HR_MODULE_EXPORT DWORD HWSetDevicePowerState(DWORD dwOldDx, DWORD dwNewDx, DWORD dwEqState) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_deviceChanges.insert(g_deviceChanges.end(), {dwOldDx, dwNewDx, dwEqState});
  if (g_deviceResults.empty()) return 0;
  const DWORD dwResult = g_deviceResults.front();
  g_deviceResults.pop_front();
  return dwResult;
}
HR_MODULE_EXPORT BOOL HWInitiateHostBoot(DWORD dwBootType) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_hostBoots.push_back(dwBootType);
  return g_hostBootResult;
}
}
