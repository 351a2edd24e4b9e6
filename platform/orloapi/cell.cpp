// The serving cell of the simulated module: the CDMA cell of a CDMA module,
// the GERAN cell of a GSM module and, while it camps on one, its UMTS cell.
#include "sim.h"

namespace orlosim {
namespace {

// The cell a fresh module reports: the CDMA cell of its home system, or a
// GERAN cell and a UMTS cell in the serving network's location area.
CellLocation DefaultCell(const State& model) {
  CellLocation cell;
  if (model.config.technology == Technology::Cdma) {
    cell.cdma.sid = model.cdma.home.sid;
    cell.cdma.nid = model.cdma.home.nid;
    cell.cdma.baseID = 2301;
    cell.cdma.refPN = 168;
  } else {
    cell.geran.cellID = 20481;
    cell.geran.lac = 4101;
    cell.geran.arfcn = 512;
    cell.geran.bsic = 37;
    cell.geran.rxLev = 42;
    cell.umts.mcc = model.serving.mcc;
    cell.umts.lac = 4101;
    cell.umts.uarfcn = 10700;
    cell.umts.psc = 211;
    cell.umts.rscp = 56;
    cell.umtsCellId = 0x01A2B3C;
  }
  return cell;
}

}  // namespace

ULONG Handler<OrloFn::GetCellLocationInfo>::Call(geranCellInfo* pGeran, umtsCellInfo* pUmts, cdmaCellInfo* pCdma,
                                                  ULONG* pUmtsCellId) {
  if (pGeran == nullptr || pUmts == nullptr || pCdma == nullptr || pUmtsCellId == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  const CellLocation cell = model.cell ? *model.cell : DefaultCell(model);
  *pGeran = cell.geran;
  *pUmts = cell.umts;
  *pCdma = cell.cdma;
  *pUmtsCellId = cell.umtsCellId;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

CellLocation Cell() {
  std::lock_guard lock(orlosim::ModelLock());
  const orlosim::State& model = orlosim::Model();
  return model.cell ? *model.cell : orlosim::DefaultCell(model);
}

void SetCell(const CellLocation& cell) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().cell = cell;
}

}  // namespace host::orloapi
