// The packet-data and SIM-command requests: the checks of the handlers, the
// records they queue, and the validation tables.
#include "packetdata/packetdata.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <commonkit.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "instance.h"
#include "rildefs.h"
#include "rildrv.h"

// {modem parameter, accepted value}
const PACKETNUMBERENTRY g_rgPrecedenceClasses[4] = {{0, 0x1}, {1, 0x2}, {2, 0x4}, {3, 0x8}};
// The accepted values are single bits, 1 shifted left by the modem parameter. The lookup compares
// for equality, so a combination such as 0x3 is refused. The array sizes must agree with the
// extern declarations in the header.
const PACKETNUMBERENTRY g_rgDelayClasses[5] = {{0, 0x1}, {1, 0x2}, {2, 0x4}, {3, 0x8}, {4, 0x10}};
const PACKETNUMBERENTRY g_rgReliabilityClasses[6] = {{0, 0x1}, {1, 0x2}, {2, 0x4}, {3, 0x8}, {4, 0x10}, {5, 0x20}};
const PACKETNUMBERENTRY g_rgPeakThruClasses[10] = {{0, 0x1},  {1, 0x2},  {2, 0x4},   {3, 0x8},   {4, 0x10},
                                                   {5, 0x20}, {6, 0x40}, {7, 0x80},  {8, 0x100}, {9, 0x200}};
// The parameters run from 0 to 18 and then jump to 31, whose value is 0x80000000. Values between
// them, such as 0x80000, have no entry and are refused.
const PACKETNUMBERENTRY g_rgMeanThruClasses[20] = {
    {0, 0x1},       {1, 0x2},       {2, 0x4},       {3, 0x8},       {4, 0x10},     {5, 0x20},    {6, 0x40},
    {7, 0x80},      {8, 0x100},     {9, 0x200},     {10, 0x400},    {11, 0x800},   {12, 0x1000}, {13, 0x2000},
    {14, 0x4000},   {15, 0x8000},   {16, 0x10000},  {17, 0x20000},  {18, 0x40000}, {31, 0x80000000u}};
const PACKETTEXTENTRY g_rgL2Protocols[4] = {{"PPP", 0x1}, {"PAD", 0x2}, {"X25", 0x4}, {"M-HEX", 0x8}};
const PACKETTEXTENTRY g_rgGprsClasses[5] = {{"A", 0x1}, {"B", 0x2}, {"C", 0x4}, {"CG", 0x8}, {"CC", 0x10}};
const PACKETNUMBERENTRY g_rgMOSMSServices[4] = {{0, 0x1}, {1, 0x2}, {2, 0x4}, {3, 0x8}};

namespace {

// Queues the API id with the record; the command id, E_INVALIDARG without a
// client (wrongInstance for the one request that answers otherwise), E_FAIL
// when it cannot be queued.
HRESULT QueuePacketRequest(DWORD_PTR dwOpenData, DWORD dwAPIID, const void* pData = NULL, DWORD cbData = 0,
                           HRESULT hrNoInstance = E_INVALIDARG) {
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return hrNoInstance;
  DWORD dwCmdID = 0;
  if (!QueueCmd(pHandle, CMDOPT_NONE, dwAPIID, pData, &dwCmdID, cbData)) return E_FAIL;
  // The command id shares the return value with the error codes. Failure codes have the top bit
  // set, so an id can be told from an error as long as it stays below 0x80000000.
  return (HRESULT)dwCmdID;
}

// Checks the client before touching the record, then the record itself. The record serves only for
// the check; what is queued is the API id alone.
HRESULT QueueQoS(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD dwAPIID) {
  if (!ExtractHandle(dwOpenData)) return E_INVALIDARG;
  if (!pbIn || !IsValidQoS(pbIn)) return E_INVALIDARG;
  return QueuePacketRequest(dwOpenData, dwAPIID);
}

}  // namespace

// Takes no length, so the caller must supply a full 32-byte record. A class is looked up only if
// its mask bit is set, and a mask of 0 passes. With mask 0x6, precedence 0x2 and delay 0x8 pass,
// while delay 0x20 fails because that table ends at 0x10.
BOOL IsValidQoS(const BYTE* pbRecord) {
  const DWORD dwParams = ReadLE32(pbRecord + offsetof(PACKETQOS, dwParams));
  // The table is taken by reference to keep its array type, from which FindPacketValue deduces the
  // length.
  auto check = [&](DWORD dwBit, size_t offset, auto& rgTable) {
    return !(dwParams & dwBit) || FindPacketValue(rgTable, ReadLE32(pbRecord + offset)) != NULL;
  };
  return check(PACKET_QOS_PRECEDENCE, offsetof(PACKETQOS, dwPrecedenceClass), g_rgPrecedenceClasses) &&
         check(PACKET_QOS_DELAY, offsetof(PACKETQOS, dwDelayClass), g_rgDelayClasses) &&
         check(PACKET_QOS_RELIABILITY, offsetof(PACKETQOS, dwReliabilityClass), g_rgReliabilityClasses) &&
         check(PACKET_QOS_PEAK, offsetof(PACKETQOS, dwPeakThruClass), g_rgPeakThruClasses) &&
         check(PACKET_QOS_MEAN, offsetof(PACKETQOS, dwMeanThruClass), g_rgMeanThruClasses);
}

HRESULT RILDrv_GetGPRSContextList(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RILDrv_GetGPRSContextList");
  return QueuePacketRequest(dwOpenData, APIID_GETGPRSCONTEXTLIST);
}

// Answers E_FAIL for a missing client or a bad record, where most handlers here use E_INVALIDARG;
// the last argument keeps that code inside QueuePacketRequest too. Input longer than 284 bytes is
// accepted, but only the first 284 are queued.
HRESULT RILDrv_SetGPRSContext(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_SetGPRSContext");
  if (!ExtractHandle(dwOpenData) || !pbIn || cbIn < PACKET_RILGPRSCONTEXT_SIZE) return E_FAIL;
  return QueuePacketRequest(dwOpenData, APIID_SETGPRSCONTEXT, pbIn, PACKET_RILGPRSCONTEXT_SIZE, E_FAIL);
}

// The id is queued, but the executor CRadio::DeleteGPRSContext answers E_NOTIMPL.
HRESULT RILDrv_DeleteGPRSContext(DWORD_PTR dwOpenData, DWORD dwContextID) {
  KWLOG_T(u"RILDrv_DeleteGPRSContext");
  return QueuePacketRequest(dwOpenData, APIID_DELETEGPRSCONTEXT, &dwContextID, sizeof(dwContextID));
}

HRESULT RILDrv_GetRequestedQualityOfServiceList(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RILDrv_GetRequestedQualityOfServiceList");
  return QueuePacketRequest(dwOpenData, APIID_GETREQUESTEDQUALITYOFSERVICELIST);
}

HRESULT RILDrv_SetRequestedQualityOfService(DWORD_PTR dwOpenData, const BYTE* pbIn) {
  KWLOG_T(u"RILDrv_SetRequestedQualityOfService");
  return QueueQoS(dwOpenData, pbIn, APIID_SETREQUESTEDQUALITYOFSERVICE);
}

HRESULT RILDrv_DeleteRequestedQualityOfService(DWORD_PTR dwOpenData, DWORD) {
  KWLOG_T(u"RILDrv_DeleteRequestedQualityOfService");
  return QueuePacketRequest(dwOpenData, APIID_DELETEREQUESTEDQUALITYOFSERVICE);
}

HRESULT RILDrv_GetMinimumQualityOfServiceList(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RILDrv_GetMinimumQualityOfServiceList");
  return QueuePacketRequest(dwOpenData, APIID_GETMINIMUMQUALITYOFSERVICELIST);
}

HRESULT RILDrv_SetMinimumQualityOfService(DWORD_PTR dwOpenData, const BYTE* pbIn) {
  KWLOG_T(u"RILDrv_SetMinimumQualityOfService");
  return QueueQoS(dwOpenData, pbIn, APIID_SETMINIMUMQUALITYOFSERVICE);
}

HRESULT RILDrv_DeleteMinimumQualityOfService(DWORD_PTR dwOpenData, DWORD) {
  KWLOG_T(u"RILDrv_DeleteMinimumQualityOfService");
  return QueuePacketRequest(dwOpenData, APIID_DELETEMINIMUMQUALITYOFSERVICE);
}

HRESULT RILDrv_SetGPRSAttached(DWORD_PTR dwOpenData, DWORD) {
  KWLOG_T(u"RILDrv_SetGPRSAttached");
  return QueuePacketRequest(dwOpenData, APIID_SETGPRSATTACHED);
}

HRESULT RILDrv_GetGPRSAttached(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RILDrv_GetGPRSAttached");
  return QueuePacketRequest(dwOpenData, APIID_GETGPRSATTACHED);
}

// Packs both values little-endian in the layout CRadio::SetGPRSContextActivated reads: id 1 with
// activate 1 gives 01 00 00 00 01 00 00 00. The flag is passed on as given, and the executor
// reduces it to 0 or 1.
HRESULT RILDrv_SetGPRSContextActivated(DWORD_PTR dwOpenData, DWORD dwContextID, DWORD dwActivate) {
  KWLOG_T(u"RILDrv_SetGPRSContextActivated");
  BYTE rgbRecord[8];
  WriteLE32(rgbRecord, dwContextID);
  WriteLE32(rgbRecord + 4, dwActivate);
  return QueuePacketRequest(dwOpenData, APIID_SETGPRSCONTEXTACTIVATED, rgbRecord, sizeof(rgbRecord));
}

HRESULT RILDrv_GetGPRSContextActivatedList(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RILDrv_GetGPRSContextActivatedList");
  return QueuePacketRequest(dwOpenData, APIID_GETGPRSCONTEXTACTIVATEDLIST);
}

// Uses the first context id only when the count is not 0 and the input reaches past that id. A
// count of 1 with id 3 gives "ATD*99***3#" and a CR; null or short input, or a count of 0, gives
// the form without an id.
void BuildGPRSDataModeDial(const BYTE* pbIn, DWORD cbIn, char* pszDial, size_t cchDial) {
  // {size, mask, context count, first context id, ...}
  const DWORD cContexts = (pbIn && cbIn >= 12) ? ReadLE32(pbIn + 8) : 0;
  // The count ends at byte 12 and the first id at byte 16, so an input of 12 to 15 bytes may hold
  // a count but no complete id.
  if (cContexts != 0 && cbIn >= 16) {
    snprintf(pszDial, cchDial, "ATD*99***%u#\r", ReadLE32(pbIn + 12));
  } else {
    snprintf(pszDial, cchDial, "ATD*99***#\r");
  }
}

// Queues nothing and returns E_FAIL for any input; its one effect is the log line with the dial
// text.
HRESULT RILDrv_EnterGPRSDataMode(DWORD_PTR, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_EnterGPRSDataMode");
  // The longest text, with a ten-digit id, is 21 characters and a terminator, so it is not cut.
  char szDial[64];
  BuildGPRSDataModeDial(pbIn, cbIn, szDial, sizeof(szDial));
  // The log shows CR and LF by name.
  WCHAR wszShown[128];
  size_t n = 0;
  // One pass adds at most four characters. Starting from n of 122 or less, it ends at 126 or less,
  // which leaves room for the terminator.
  for (const char* p = szDial; *p && n + 5 < 128; ++p) {
    const char* pszName = *p == '\r' ? "<cr>" : *p == '\n' ? "<lf>" : NULL;
    if (pszName) {
      while (*pszName) wszShown[n++] = (WCHAR)*pszName++;
    } else {
      // Going through BYTE keeps a char above 0x7F from being sign-extended into a different wide
      // character.
      wszShown[n++] = (WCHAR)(BYTE)*p;
    }
  }
  wszShown[n] = 0;
  KWLOG_C(u"APIID_ENTERGPRSDATAMODE Fail to queue %s", wszShown);
  return E_FAIL;
}

HRESULT RILDrv_GetGPRSAddress(DWORD_PTR dwOpenData, DWORD) {
  KWLOG_T(u"RILDrv_GetGPRSAddress");
  return QueuePacketRequest(dwOpenData, APIID_GETGPRSADDRESS);
}

// There is no length argument, so the caller must supply at least the 12 bytes that end with the
// protocol field. The protocol must equal one table value: 0x1, 0x2, 0x4 or 0x8.
HRESULT RILDrv_GPRSAnswer(DWORD_PTR dwOpenData, const BYTE* pbIn) {
  KWLOG_T(u"RILDrv_GPRSAnswer");
  if (!ExtractHandle(dwOpenData) || !pbIn) return E_INVALIDARG;
  if (!FindPacketValue(g_rgL2Protocols, ReadLE32(pbIn + PACKET_ANSWER_L2PROTOCOL_OFFSET))) return E_INVALIDARG;
  return QueuePacketRequest(dwOpenData, APIID_GPRSANSWER);
}

HRESULT RILDrv_GetGPRSRegistrationStatus(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RILDrv_GetGPRSRegistrationStatus");
  return QueuePacketRequest(dwOpenData, APIID_GETGPRSREGISTRATIONSTATUS);
}

HRESULT RILDrv_GetGPRSClass(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RILDrv_GetGPRSClass");
  return QueuePacketRequest(dwOpenData, APIID_GETGPRSCLASS);
}

// Accepts exactly one class bit from 0x1 to 0x10; 0 and combinations are refused with
// E_INVALIDARG.
HRESULT RILDrv_SetGPRSClass(DWORD_PTR dwOpenData, DWORD dwClass) {
  KWLOG_T(u"RILDrv_SetGPRSClass");
  if (!ExtractHandle(dwOpenData)) return E_INVALIDARG;
  if (!FindPacketValue(g_rgGprsClasses, dwClass)) return E_INVALIDARG;
  return QueuePacketRequest(dwOpenData, APIID_SETGPRSCLASS);
}

HRESULT RILDrv_GetMOSMSService(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RILDrv_GetMOSMSService");
  return QueuePacketRequest(dwOpenData, APIID_GETMOSMSSERVICE);
}

// Accepts exactly one of 0x1, 0x2, 0x4 and 0x8, and refuses 0, before anything is queued.
HRESULT RILDrv_SetMOSMSService(DWORD_PTR dwOpenData, DWORD dwService) {
  KWLOG_T(u"RILDrv_SetMOSMSService");
  if (!ExtractHandle(dwOpenData)) return E_INVALIDARG;
  if (!FindPacketValue(g_rgMOSMSServices, dwService)) return E_INVALIDARG;
  return QueuePacketRequest(dwOpenData, APIID_SETMOSMSSERVICE);
}

// Puts an eight-byte header before the command bytes. Five bytes of input give a 13-byte record:
// length 5, then 13, then the bytes. The size limit is tested first, so an oversized command is
// refused before memory is allocated.
HRESULT RILDrv_SendSimCmd(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_SendSimCmd");
  if (!ExtractHandle(dwOpenData)) return E_INVALIDARG;
  if (cbIn > PACKET_SIMCMD_MAX_INPUT) {
    KWLOG_C(u"RILDrv_SendSimCmd: a command of %u bytes is longer than the modem takes (%u)", cbIn,
            PACKET_SIMCMD_MAX_INPUT);
    return E_INVALIDARG;
  }
  // {DWORD length (0 when none), DWORD length + 8, the bytes}
  std::vector<BYTE> record;
  // A failed allocation becomes a return code here, so that no exception leaves the handler.
  try {
    record.resize(8 + (size_t)cbIn);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // With a null pointer the first length is 0, while the second still counts cbIn; the space after
  // the header then stays zero from the resize.
  WriteLE32(record.data(), pbIn ? cbIn : 0);
  WriteLE32(record.data() + 4, cbIn + 8);
  if (pbIn && cbIn) std::memcpy(record.data() + 8, pbIn, cbIn);
  return QueuePacketRequest(dwOpenData, APIID_SENDSIMCMD, record.data(), (DWORD)record.size());
}

// Inserts a data length between the 28-byte header and the data. An input of 30 bytes gives a
// 34-byte record: the header at 0, the length 2 at 28 and the two data bytes at 32.
HRESULT RILDrv_SendRestrictedSimCmd(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_SendRestrictedSimCmd");
  if (!ExtractHandle(dwOpenData)) return E_INVALIDARG;
  // This minimum must be tested before the header size is subtracted below. The subtraction is
  // unsigned, so an input of 20 bytes would otherwise give a data length of 4294967288.
  if (!pbIn || cbIn < PACKET_SIMCMD_HEADER_SIZE) return E_INVALIDARG;
  if (cbIn > PACKET_RESTRICTED_MAX_INPUT) {
    KWLOG_C(u"RILDrv_SendRestrictedSimCmd: %u bytes of data are more than the modem takes (%u)",
            cbIn - PACKET_SIMCMD_HEADER_SIZE, VEK_SIM_MAX_RESTRICTED_DATA_BYTES);
    return E_INVALIDARG;
  }
  // {DWORD command, the 24-byte parameter record, DWORD data length, the data}
  const DWORD cbData = cbIn - PACKET_SIMCMD_HEADER_SIZE;
  std::vector<BYTE> record;
  try {
    record.resize(PACKET_SIMCMD_HEADER_SIZE + 4 + (size_t)cbData);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(record.data(), pbIn, PACKET_SIMCMD_HEADER_SIZE);
  // The length is written even when there is no data, so the smallest record is 32 bytes and ends
  // with a length of 0.
  WriteLE32(record.data() + PACKET_SIMCMD_HEADER_SIZE, cbData);
  if (cbData) std::memcpy(record.data() + PACKET_SIMCMD_HEADER_SIZE + 4, pbIn + PACKET_SIMCMD_HEADER_SIZE, cbData);
  return QueuePacketRequest(dwOpenData, APIID_SENDRESTRICTEDSIMCMD, record.data(), (DWORD)record.size());
}

// Queues the file id as a four-byte record without checking its range here.
HRESULT RILDrv_GetSimRecordStatus(DWORD_PTR dwOpenData, DWORD dwFileID) {
  KWLOG_T(u"RILDrv_GetSimRecordStatus");
  return QueuePacketRequest(dwOpenData, APIID_GETSIMRECORDSTATUS, &dwFileID, sizeof(dwFileID));
}
