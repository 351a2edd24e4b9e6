// The DEVSPECIFICDATA record as the C API builds it: head word, command id,
// payload, one spare zero byte. Payload sizes come from one table, by
// command id.
#pragma once

#include <vector>

#include "ModemStat.h"

namespace modemstat {

// The payload size of a command's record, or -1 for a command the table
// does not know.
long DevSpecificPayloadSize(DWORD dwCid);

class CDevSpecificRecord {
 public:
  // PrepareDevSpecificBuffer: the zeroed record for the command with
  // dwExtra more payload bytes; not Valid() for an unknown command.
  CDevSpecificRecord(DWORD dwCid, DWORD dwExtra = 0);

  bool Valid() const { return !m_bytes.empty(); }
  void SetHead(DWORD dwHead) { WriteLE32(m_bytes.data(), dwHead); }
  size_t PayloadSize() const { return m_bytes.size() - DEVSPECIFICDATA_HEADER - 1; }
  // Writes into the payload at `at`; false (nothing written) when it does not fit.
  bool PutDword(size_t at, DWORD dwValue);
  bool PutWord(size_t at, WORD wValue);
  bool PutBytes(size_t at, const void* pData, size_t cb);
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

// Sends a record; a record that could not be built answers
// {-9998, "could not prepare for data"}.
BOOL SendRecord(ModemStat& client, const CDevSpecificRecord& record, const CRilRequest& request,
                std::vector<BYTE>* pAnswer, RilApiStatus* pStatus);

}  // namespace modemstat
