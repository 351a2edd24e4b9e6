// The SIM-command executors: a raw APDU, a restricted command (with the
// remaining-attempt counts of a STATUS answer taken from the modem's PIN
// status) and a file's record status. The file ids from 28400 up need the
// voice feature. Neither the commands nor their answers are logged: they may
// carry a PIN.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <commonkit.h>
#include <vekat.h>
#include <vekgsm.h>

#include "byteorder.h"
#include "packetdata/packetdata.h"
#include "radio.h"
#include "radiocaps.h"
#include "response.h"

namespace {

// These four types give signatures to the untyped entries in m_ModemApi, which BridgeFn turns into
// callable pointers. An entry can be null, so each executor tests the pointer before calling. The
// callers below take a return of 0 as success.
typedef VEK_RCODE (*PFN_VEKSENDGENERICSIMCOMMAND)(DWORD dwPayloadSize, const BYTE* pPayload,
                                                  VEK_STRUCT_GenericSimRsp* pRsp);
typedef VEK_RCODE (*PFN_VEKSENDRESTRICTEDSIMCMD)(DWORD dwCommand, DWORD dwParamMask, DWORD dwFileId, DWORD dwP1,
                                                 DWORD dwP2, DWORD dwP3, DWORD dwDataSize, const BYTE* pbData,
                                                 VEK_STRUCT_RestrictedSimRsp* pRsp);
typedef VEK_RCODE (*PFN_VEKGETSIMRECORDSTATUS)(DWORD dwFileId, VEK_STRUCT_SimRecordStatus* pStatus);
typedef VEK_RCODE (*PFN_VEKGETPINSTATUS)(DWORD dwKind, BYTE* pbCount);

// The SIM instruction of each restricted command 1 to 6.
constexpr BYTE kInstructions[] = {0xB0, 0xB2, 0xC0, 0xD6, 0xDC, PACKET_SIMINS_STATUS};
// Entries are single bytes, so sizeof is also their count. The range check in SendRestrictedSimCmd
// relies on this match when it indexes the table with command - 1.
static_assert(sizeof(kInstructions) == PACKET_SIMCMD_STATUS, "one instruction per restricted command");

// The PIN kinds whose counts go into the STATUS bytes 18 to 21, in order.
constexpr DWORD kStatusPinKinds[] = {VEK_PINSTATUS_PIN1, VEK_PINSTATUS_PUK1, VEK_PINSTATUS_PIN2, VEK_PINSTATUS_PUK2};

// Records the error in the response and hands the same code back, so that an executor can leave
// with one return statement and the two cannot differ.
HRESULT Fail(CResponse* pRsp, HRESULT hr) {
  pRsp->MakeError(hr);
  return hr;
}

// Frees what the bridge allocated for an answer.
struct BridgeBytes {
  // Stays null when the bridge gave no buffer, and delete[] on null does nothing. The buffer must
  // come from new[] to match the destructor.
  BYTE* pb = nullptr;
  ~BridgeBytes() { delete[] pb; }
};

}  // namespace

// With the limit at 28400, file 28399 passes without a look at the capabilities, while 28400 needs
// the voice feature bit. A radio without a capabilities object refuses the upper range.
BOOL CRadio::IsSimFileAllowed(DWORD dwFileID) const {
  if (dwFileID < PACKET_SIM_RESTRICTED_FILEID) return TRUE;
  return m_pRadioCaps && (m_pRadioCaps->GetProductFeatures() & PRODUCT_FEATURE_VOICESUPPORTED);
}

// Checks the two length words, passes the bytes unchanged to the bridge and answers with the raw
// response bytes. Unlike SendRestrictedSimCmd, it puts no header in front of them.
HRESULT CRadio::SendSimCmd(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SendSimCmd");
  // {DWORD length, DWORD length + 8, the bytes}
  const DWORD cbCommand = (pData && cbData >= 8) ? ReadLE32(pData) : 0;
  const DWORD cbRecord = (pData && cbData >= 8) ? ReadLE32(pData + 4) : 0;
  // Input shorter than 8 bytes has left cbCommand at 0, so the first test ends the condition
  // before cbData - 8 could wrap. With cbData = 20 there is room for 12 bytes: a length of 12
  // passes and 13 is refused.
  if (cbCommand == 0 || cbRecord == 0 || cbCommand > cbData - 8) {
    KWLOG_C(u"SendSimCmd::ERROR command with length = %d, received", cbCommand);
    return Fail(pRsp, E_FAIL);
  }
  auto pfn = BridgeFn<PFN_VEKSENDGENERICSIMCOMMAND>(m_ModemApi.mpFnVekSendGenericSimCommand);
  if (!pfn) return Fail(pRsp, E_NOTIMPL);
  std::vector<BYTE> command(pData + 8, pData + 8 + cbCommand);
  VEK_STRUCT_GenericSimRsp rsp = {};
  const VEK_RCODE rc = pfn(cbCommand, command.data(), &rsp);
  // Takes ownership before rc is looked at, so that the buffer is freed on the failure returns
  // too.
  BridgeBytes answer{rsp.pbResponse};
  std::memset(command.data(), 0, command.size());
  if (rc != 0) {
    KWLOG_C(u"SendSimCmd::VekSendGenericSimCommand failed, error = %d", rc);
    return Fail(pRsp, E_FAIL);
  }
  // A successful call with nothing in its answer still counts as a failure, because the caller
  // expects at least some response bytes.
  if (rsp.dwSize == 0 || !rsp.pbResponse) {
    KWLOG_C(u"SendSimCmd::ERROR VekSendGenericSimCommand response length = %d", rsp.dwSize);
    return Fail(pRsp, E_FAIL);
  }
  if (!pRsp->SetBlob(rsp.pbResponse, rsp.dwSize)) return Fail(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

// Unpacks the parameters, checks the file id, runs the command and builds an answer of status
// words plus optional payload. For STATUS it then overwrites the attempt counts inside the copied
// payload.
HRESULT CRadio::SendRestrictedSimCmd(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SendRestrictedSimCmd");
  // {DWORD command, the 24-byte parameter record, DWORD data length, the data}
  if (!pData || cbData < PACKET_SIMCMD_HEADER_SIZE + 4) return Fail(pRsp, E_FAIL);
  const DWORD dwCommand = ReadLE32(pData);
  const BYTE* pbParams = pData + 4;
  // The parameter record's first word is not read; the fields used start at its offset 4 with the
  // parameter mask.
  const DWORD dwParams = ReadLE32(pbParams + 4);
  const DWORD dwFileID = ReadLE32(pbParams + 8);
  const DWORD cbCmdData = ReadLE32(pData + PACKET_SIMCMD_HEADER_SIZE);
  // Subtracting from cbData cannot wrap after the minimum size check above. Adding to cbCmdData
  // instead could overflow for a length near 0xFFFFFFFF and let it through.
  if (cbCmdData > cbData - PACKET_SIMCMD_HEADER_SIZE - 4) return Fail(pRsp, E_FAIL);
  if (!IsSimFileAllowed(dwFileID)) {
    KWLOG_C(u"SendRestrictedSimCmd called with file id = %d", dwFileID);
    return Fail(pRsp, RIL_E_NOTFOUND);
  }
  auto pfn = BridgeFn<PFN_VEKSENDRESTRICTEDSIMCMD>(m_ModemApi.mpFnVekSendRestrictedSIMCmd);
  if (!pfn) return Fail(pRsp, E_NOTIMPL);
  // Command 1 becomes 0xB0 and command 5 becomes 0xDC. A number outside the table is not refused
  // here but goes to the bridge as instruction 0.
  const DWORD dwInstruction =
      (dwCommand >= 1 && dwCommand <= PACKET_SIMCMD_STATUS) ? kInstructions[dwCommand - 1] : 0;
  std::vector<BYTE> data(pData + PACKET_SIMCMD_HEADER_SIZE + 4, pData + PACKET_SIMCMD_HEADER_SIZE + 4 + cbCmdData);
  VEK_STRUCT_RestrictedSimRsp rsp = {};
  // The data bit is added to the caller's mask whenever data bytes follow, so the bridge is told
  // of them even if the caller left the bit out.
  const VEK_RCODE rc = pfn(dwInstruction, dwParams | (cbCmdData ? PACKET_SIMCMD_PARAM_DATA : 0), dwFileID,
                           ReadLE32(pbParams + 12), ReadLE32(pbParams + 16), ReadLE32(pbParams + 20), cbCmdData,
                           data.empty() ? nullptr : data.data(), &rsp);
  BridgeBytes payload{rsp.pbExtraPayload};
  if (!data.empty()) std::memset(data.data(), 0, data.size());
  if (rc != 0) {
    KWLOG_C(u"VekSendRestrictedSIMCmd FAILED, error = %d", rc);
    return Fail(pRsp, E_FAIL);
  }

  // Stays 0 unless the mask bit, the size and the pointer all report a payload. The later steps
  // depend on this count alone, so the copy never sees a null pointer. A command without payload
  // still succeeds and returns its status words.
  DWORD cbPayload = 0;
  if (!(rsp.dwParamsMask & VEK_SR_Param_ExtraPayload)) {
    KWLOG_T(u"VekRestrictedSimCmd did not return any payload");
  } else if (rsp.dwExtraPayloadSize == 0 || !rsp.pbExtraPayload) {
    KWLOG_T(u"VekRestrictedSimCmdRsp.dwExtraPayloadSize is ZERO");
  } else {
    cbPayload = rsp.dwExtraPayloadSize;
  }
  std::vector<BYTE> answer;
  try {
    answer.assign(PACKET_SIMRSP_HEADER_SIZE + (size_t)cbPayload, 0);
  } catch (const std::bad_alloc&) {
    return Fail(pRsp, E_OUTOFMEMORY);
  }
  // The first word counts the whole answer, header included: a 10-byte payload gives
  // PACKET_SIMRSP_HEADER_SIZE + 10.
  WriteLE32(answer.data(), (DWORD)answer.size());
  WriteLE32(answer.data() + 4, PACKET_SIMRSP_STATUSWORDS | (cbPayload ? PACKET_SIMRSP_PAYLOAD : 0));
  WriteLE32(answer.data() + 8, rsp.dwStatusWord1);
  WriteLE32(answer.data() + 12, rsp.dwStatusWord2);
  if (cbPayload) {
    BYTE* pbPayload = answer.data() + PACKET_SIMRSP_HEADER_SIZE;
    std::memcpy(pbPayload, rsp.pbExtraPayload, cbPayload);
    // A shorter STATUS payload is passed on as the card sent it, since the count bytes may lie
    // beyond its end.
    if (dwInstruction == PACKET_SIMINS_STATUS && cbPayload >= PACKET_STATUS_MIN_PAYLOAD) {
      // The attempt counts of CHV1, UNBLOCK CHV1, CHV2 and UNBLOCK CHV2 as the modem keeps them.
      auto pfnPin = BridgeFn<PFN_VEKGETPINSTATUS>(m_ModemApi.mpFnVekGetPinStatus);
      if (!pfnPin) {
        KWLOG_C(u"mpFnVekGetPinStatus is NULL");
      } else {
        for (size_t i = 0; i < sizeof(kStatusPinKinds) / sizeof(kStatusPinKinds[0]); ++i) {
          BYTE bCount = 0;
          // A count that cannot be read leaves the card's own byte in place, and the remaining
          // kinds are still tried.
          if (pfnPin(kStatusPinKinds[i], &bCount) != 0) continue;
          BYTE& b = pbPayload[PACKET_STATUS_ATTEMPTS_OFFSET + i];
          // Replaces the low four bits, which hold the count, and keeps the high four: 0x83 with a
          // modem count of 2 becomes 0x82.
          b = (BYTE)((b & 0xF0) | (bCount & 0x0F));
        }
      }
    }
  }
  const BOOL fSet = pRsp->SetBlob(answer.data(), (DWORD)answer.size());
  std::memset(answer.data(), 0, answer.size());
  if (!fSet) return Fail(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

// Applies the same file rule as SendRestrictedSimCmd, then asks the bridge for the record layout
// of one file id.
HRESULT CRadio::GetSimRecordStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::GetSimRecordStatus");
  if (!pData || cbData < 4) return Fail(pRsp, E_FAIL);
  const DWORD dwFileID = ReadLE32(pData);
  if (!IsSimFileAllowed(dwFileID)) {
    KWLOG_C(u"GetSimRecordStatus called with file id = %d", dwFileID);
    return Fail(pRsp, RIL_E_NOTFOUND);
  }
  auto pfn = BridgeFn<PFN_VEKGETSIMRECORDSTATUS>(m_ModemApi.mpFnVekGetSIMRecordStatus);
  if (!pfn) return Fail(pRsp, E_NOTIMPL);
  VEK_STRUCT_SimRecordStatus status = {};
  const VEK_RCODE rc = pfn(dwFileID, &status);
  // The call reports failure in two places, the return value and the record's own error code; both
  // must be 0 before the other fields are used.
  if (rc != 0 || status.dwErrorCode != 0) {
    KWLOG_C(u"VekGetSIMRecordStatus fails, Return value = %d, Error code = %d", rc, status.dwErrorCode);
    return Fail(pRsp, E_FAIL);
  }
  // Five little-endian words, the first being the size of the record itself. PACKET_SIMRECORD_SIZE
  // has to cover the last write, which ends at byte 20.
  BYTE rgb[PACKET_SIMRECORD_SIZE];
  WriteLE32(rgb, PACKET_SIMRECORD_SIZE);
  WriteLE32(rgb + 4, status.dwParams);
  WriteLE32(rgb + 8, status.dwRecordType);
  WriteLE32(rgb + 12, status.dwItemCount);
  WriteLE32(rgb + 16, status.dwSize);
  if (!pRsp->SetBlob(rgb, sizeof(rgb))) return Fail(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}
