// libFuzzer target over the QMI message readers: the QMUX frame, the CTL and
// service SDUs, the TLV walk, the check that a client's SDU is one whole
// message, the result and version replies, the routing of
// a module frame, and the client id releases and grants of the control
// service. The input, in a heap block of exactly its size, is read both as a
// frame from the module and as a client's SDU.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qmimsg.h"

namespace {

void Check(bool f) {
  if (!f) std::abort();
}

// Every view of an SDU stays inside it.
void ReadSdu(const BYTE* pSdu, DWORD cbSdu) {
  QMI_SDU sdu = {};
  for (BOOL (*read)(const BYTE*, DWORD, QMI_SDU*) : {QmiReadCtlSdu, QmiReadSvcSdu}) {
    if (!read(pSdu, cbSdu, &sdu)) continue;
    Check(sdu.pTlvs >= pSdu && sdu.pTlvs + sdu.cbTlvs <= pSdu + cbSdu);
    CQmiTlvReader reader(sdu.pTlvs, sdu.cbTlvs);
    BYTE type = 0;
    const BYTE* pValue = nullptr;
    WORD wLength = 0;
    while (reader.Next(&type, &pValue, &wLength)) Check(pValue + wLength <= sdu.pTlvs + sdu.cbTlvs);
    WORD wResult = 0, wError = 0;
    QmiReadResult(sdu.pTlvs, sdu.cbTlvs, &wResult, &wError);
    if (QmiFindTlv(sdu.pTlvs, sdu.cbTlvs, 0x01, &pValue, &wLength)) Check(pValue + wLength <= sdu.pTlvs + sdu.cbTlvs);
    auto versions = std::make_unique<QMI_VERSION_REPLY>();
    if (QmiReadVersionReply(sdu.pTlvs, sdu.cbTlvs, versions.get(), &wResult, &wError))
      Check(versions->dwCount <= 255 && versions->dwAddendumCount <= 255);
  }
  // A client's write is whole only when its message and TLVs fill it exactly.
  for (BOOL bCtl : {TRUE, FALSE}) {
    if (!QmiSduIsWhole(pSdu, cbSdu, bCtl)) continue;
    Check((bCtl ? QmiReadCtlSdu : QmiReadSvcSdu)(pSdu, cbSdu, &sdu) != FALSE);
    Check(sdu.pTlvs + sdu.cbTlvs == pSdu + cbSdu);
    CQmiTlvReader reader(sdu.pTlvs, sdu.cbTlvs);
    BYTE type = 0;
    const BYTE* pValue = nullptr;
    WORD wLength = 0;
    while (reader.Next(&type, &pValue, &wLength)) {
    }
    Check(!reader.Malformed() && reader.Offset() == sdu.cbTlvs);
    // A client sends requests only: the SDU's flags byte is the request flags.
    Check(QmiSduIsRequest(pSdu, cbSdu, bCtl) == (sdu.bControlFlags == 0x00));
  }
  BYTE bService = 0, bClientId = 0;
  QmiReadCtlRelease(pSdu, cbSdu, &bService, &bClientId);
  QmiReadCtlGrant(pSdu, cbSdu, &bService, &bClientId);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  const DWORD cb = static_cast<DWORD>(size);
  auto block = std::make_unique<BYTE[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(block.get(), data, size);
  const BYTE* p = block.get();

  // As a frame from the module.
  const DWORD cbFrame = QmuxFrameSize(p, cb);
  Check(cbFrame <= cb);
  QMUX_HEADER header = {};
  const BYTE* pSdu = nullptr;
  DWORD cbSdu = 0;
  if (QmuxReadFrame(p, cbFrame, &header, &pSdu, &cbSdu)) {
    Check(pSdu + cbSdu == p + cbFrame);
    const QMI_OWN_CLIENTS own = {TRUE, 3, TRUE, 5};
    const QMI_ROUTE route = QmiRouteFrame(header, own);
    Check(route.eDrop == QMI_DROP_NONE || (!route.bCtl && !route.bDms && !route.bWds && !route.bHandles));
    ReadSdu(pSdu, cbSdu);
  }
  // As a client's SDU.
  ReadSdu(p, cb);
  if (cb >= 4) {
    DWORD dwShare = 0;
    std::memcpy(&dwShare, p, 4);
    BYTE bService = 0;
    QmiServiceFromShareMode(dwShare, &bService);
  }
  return 0;
}
