// CDatERI: reads, looks up and writes the roaming-indicator (ERI) file. The
// file comes from the modem and is read byte by byte, every length checked
// against what is left; an image with any fault is refused whole.
#include <array>
#include <cstring>

#include <kw_carrier.h>

#include "eri/eri.h"
#include "toolbox/byteorder.h"

namespace {

// Reader and writer both go through CalcCrc16, so a change to this, the start value or the final
// complement makes files written before fail ParseFile's check.
const WORD kCrcPolynomial = 0x1021;
const WORD kCrcInitial = 0xFFFF;
// With this carrier index the icon index's classes 0 and 1 are exchanged.
const DWORD kCarrierSwappedClasses = 2;
const DWORD kLastClass = 2;

// Each entry is the 16-bit register after the eight bits of one byte have been shifted out at the
// top. For i = 1 the register starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth
// drops the top bit and leaves 0x1021.
constexpr std::array<WORD, 256> MakeCrcTable() {
  std::array<WORD, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    WORD crc = (WORD)(i << 8);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (WORD)((crc << 1) ^ kCrcPolynomial) : (WORD)(crc << 1);
    table[i] = crc;
  }
  return table;
}
constexpr std::array<WORD, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[255] == 0x1EF0, "CRC table of the polynomial 0x1021");

// The fields of a record's first four bytes that both record kinds share.
WORD EncodingOf(const BYTE* pbRecord) { return pbRecord[2] & 0x1F; }

}  // namespace

// A result of 0 marks an encoding that cannot be used. ReadText divides by the result, so it has
// to be tested first.
DWORD EriBytesPerChar(WORD wEncoding) {
  switch (wEncoding) {
    case 0: case 2: case 3: case 7: case 8: return 1;
    case 4: case 5: case 6: return 2;
    default: return 0;
  }
}

CDatERI::CDatERI() { Clear(); }

CDatERI::~CDatERI() { Clear(); }

// The constructor has no initialiser list and relies on this for its plain members, so a new
// scalar field must be zeroed here too.
void CDatERI::Clear() {
  m_CallPrompts.clear();
  m_RoamInds.clear();
  m_wVersion = 0;
  m_wIndicatorCount = 0;
  m_wFieldA = 0;
  m_wFieldB = 0;
  m_wFieldC = 0;
  m_wStoredCrc = 0;
  m_bLoaded = 0;
}

void CDatERI::GetHeaderFields(WORD* pwA, WORD* pwB, WORD* pwC) const {
  if (pwA) *pwA = m_wFieldA;
  if (pwB) *pwB = m_wFieldB;
  if (pwC) *pwC = m_wFieldC;
}

// Whole bytes go through the table and the remaining bits one at a time, highest first. With cBits
// = 12, pb[0] takes one table step and the top four bits of pb[1] take four shifts. For cBits = 0
// nothing is read and the result is 0.
WORD CDatERI::CalcCrc16(const BYTE* pb, DWORD cBits) {
  WORD crc = kCrcInitial;
  const DWORD cBytes = cBits / 8;
  for (DWORD i = 0; i < cBytes; ++i) crc = (WORD)((crc << 8) ^ kCrcTable[((crc >> 8) ^ pb[i]) & 0xFF]);
  const DWORD cRest = cBits % 8;
  if (cRest) {
    const BYTE b = pb[cBytes];
    for (DWORD bit = 0; bit < cRest; ++bit) {
      const bool fIn = (b >> (7 - bit)) & 1;
      const bool fTop = (crc & 0x8000) != 0;
      crc = (WORD)(crc << 1);
      // Comparing the input bit with the outgoing top bit has the same effect as XORing the input
      // into the register before the shift.
      if (fIn != fTop) crc ^= kCrcPolynomial;
    }
  }
  return (WORD)~crc;
}

// Precondition: cbLeft is at least 4, which both callers check. Otherwise pb[3] would be out of
// reach and the subtraction below would wrap.
BOOL CDatERI::ReadText(const BYTE* pb, DWORD cbLeft, WORD wEncoding, WCHAR* pszText, DWORD* pcbUsed) {
  const DWORD cbText = pb[3];
  *pcbUsed = ERI_RECORD_HEADER_BYTES;
  pszText[0] = 0;
  // This comes before the encoding check, so a record without text is accepted whatever its
  // encoding says.
  if (cbText == 0) return TRUE;
  if (cbText > cbLeft - ERI_RECORD_HEADER_BYTES) return FALSE;
  const DWORD cbChar = EriBytesPerChar(wEncoding);
  if (cbChar == 0) return FALSE;
  // An odd length in a two-byte encoding rounds down: 5 bytes give 2 characters. *pcbUsed still
  // grows by all 5, so the next record is looked for where the length says.
  const DWORD cch = cbText / cbChar;
  // The record holds 99 characters and the terminator: a longer text is refused.
  if (cch > ERI_TEXT_MAX) return FALSE;
  const BYTE* pbText = pb + ERI_RECORD_HEADER_BYTES;
  for (DWORD i = 0; i < cch; ++i) {
    // The values are widened or byte-swapped only; no character set conversion takes place for any
    // encoding.
    pszText[i] = cbChar == 1 ? (WCHAR)pbText[i] : (WCHAR)ReadBE16(pbText + 2 * i);
  }
  pszText[cch] = 0;
  *pcbUsed += cbText;
  return TRUE;
}

BOOL CDatERI::ParseCallPrompt(const BYTE* pb, DWORD cbLeft, VEK_STRUCT_CallPrompt* pRecord, DWORD* pcbUsed) {
  if (cbLeft < ERI_RECORD_HEADER_BYTES) return FALSE;
  std::memset(pRecord, 0, sizeof(*pRecord));
  pRecord->nID = pb[1] >> 4;
  pRecord->wEncoding = EncodingOf(pb);
  return ReadText(pb, cbLeft, pRecord->wEncoding, pRecord->szText, pcbUsed);
}

// The second byte packs three fields: 0x16 is icon index 1, icon mode 1 and call prompt id 2.
// WriteRoamInd packs them the same way.
BOOL CDatERI::ParseRoamInd(const BYTE* pb, DWORD cbLeft, VEK_STRUCT_RoamInd* pRecord, DWORD* pcbUsed) {
  if (cbLeft < ERI_RECORD_HEADER_BYTES) return FALSE;
  std::memset(pRecord, 0, sizeof(*pRecord));
  pRecord->nID = pb[0];
  pRecord->wIconIndex = pb[1] >> 4;
  pRecord->wIconMode = (pb[1] >> 2) & 0x3;
  pRecord->wCallPromptId = pb[1] & 0x3;
  pRecord->wEncoding = EncodingOf(pb);
  return ReadText(pb, cbLeft, pRecord->wEncoding, pRecord->szText, pcbUsed);
}

int CDatERI::ParseFile(const BYTE* pbFile, WORD cbFile) {
  if (!pbFile || cbFile < ERI_HEADER_BYTES) return ERI_PARSE_BAD_RECORD;
  const WORD wVersion = ReadBE16(pbFile);
  const WORD wCount = pbFile[2] >> 2;
  // Field A straddles two bytes. Header bytes 0x0B 0x9A give count 2, A = 7 (two bits 11, then 1),
  // B = 3 and C = 2.
  const WORD wA = (WORD)(((pbFile[2] & 0x3) << 1) | (pbFile[3] >> 7));
  const WORD wB = (pbFile[3] >> 3) & 0xF;
  const WORD wC = pbFile[3] & 0x7;
  DWORD off = ERI_HEADER_BYTES;

  // The records are collected apart and enter the tables only when the whole
  // image is sound.
  CallPromptMap prompts;
  RoamIndMap indicators;
  bool fHavePrevious = false;
  WORD wPrevious = 0;
  for (DWORD i = 0; i < ERI_CALL_PROMPTS; ++i) {
    auto pRecord = std::make_unique<VEK_STRUCT_CallPrompt>();
    DWORD cbUsed = 0;
    // cbFile - off cannot wrap, because a record is accepted only when it fits in what is left. At
    // the end of the image the difference is 0 and the record parser refuses it.
    if (!ParseCallPrompt(pbFile + off, cbFile - off, pRecord.get(), &cbUsed)) return ERI_PARSE_BAD_RECORD;
    off += cbUsed;
    const WORD wId = pRecord->nID;
    // A record repeating the id of the one just before it is dropped.
    if (!(fHavePrevious && wId == wPrevious)) prompts[wId] = std::move(pRecord);
    fHavePrevious = true;
    wPrevious = wId;
  }
  // Without this reset, a first indicator with the same id as the last call prompt would be
  // dropped.
  fHavePrevious = false;
  for (DWORD i = 0; i < wCount; ++i) {
    auto pRecord = std::make_unique<VEK_STRUCT_RoamInd>();
    DWORD cbUsed = 0;
    if (!ParseRoamInd(pbFile + off, cbFile - off, pRecord.get(), &cbUsed)) return ERI_PARSE_BAD_RECORD;
    off += cbUsed;
    const WORD wId = pRecord->nID;
    // Only neighbours count as repeats: ids 1, 1, 2 keep the first record of id 1, while 1, 2, 1
    // keep the last, which replaces the earlier one in the map.
    if (!(fHavePrevious && wId == wPrevious)) indicators[wId] = std::move(pRecord);
    fHavePrevious = true;
    wPrevious = wId;
  }

  WORD wStoredCrc = 0;
  DWORD cbLeft = cbFile - off;
  if (cbLeft != 0) {
    // The tail is either 2 bytes after an even offset or 3 after an odd one. The pad step below
    // turns the second case into the first, and a mismatched pair fails the test for 2.
    if (cbLeft == 1 || cbLeft > 3) return ERI_PARSE_BAD_TAIL;
    if (off & 1) {
      ++off;  // the pad byte
      --cbLeft;
    }
    // off has moved past the pad byte by now, so the pad is part of the checksum, as it is in
    // BuildFile.
    const WORD wCrc = CalcCrc16(pbFile, off * 8);
    if (cbLeft != 2) return ERI_PARSE_BAD_TAIL;
    wStoredCrc = ReadBE16(pbFile + off);
    if (wStoredCrc != wCrc) return ERI_PARSE_BAD_TAIL;
  }

  m_wVersion = wVersion;
  m_wIndicatorCount = wCount;
  m_wFieldA = wA;
  m_wFieldB = wB;
  m_wFieldC = wC;
  m_wStoredCrc = wStoredCrc;
  // From here nothing is refused any more. Records of an earlier image whose ids do not occur in
  // this one stay, so a caller that wants only the new image calls Clear first.
  for (auto& entry : prompts) m_CallPrompts[entry.first] = std::move(entry.second);
  for (auto& entry : indicators) m_RoamInds[entry.first] = std::move(entry.second);
  m_bLoaded = 1;
  return ERI_PARSE_OK;
}

int CDatERI::GetRoamIndInfo(WORD wId, ERI_INDICATOR_INFO* pInfo) const {
  const VEK_STRUCT_RoamInd* pRecord = FindRoamInd(wId);
  if (!pRecord || !pInfo || pRecord->nID != wId) return 0;
  std::memcpy(pInfo->szText, pRecord->szText, sizeof(pInfo->szText));
  pInfo->szText[ERI_TEXT_CHARS - 1] = 0;
  DWORD dwClass = pRecord->wIconIndex <= kLastClass ? pRecord->wIconIndex : kLastClass;
  // XOR with 1 exchanges classes 0 and 1. Class 2, which also stands for every icon index above 2,
  // is left out of the exchange.
  if (GetCarrierIndex() == kCarrierSwappedClasses && dwClass < kLastClass) dwClass ^= 1;
  pInfo->dwClass = dwClass;
  return 1;
}

// A miss is -1, which is true in a condition, so compare the result with 1.
int CDatERI::HasRoamInd(WORD wId) const { return m_RoamInds.count(wId) ? 1 : -1; }

const VEK_STRUCT_CallPrompt* CDatERI::FindCallPrompt(WORD wId) const {
  auto it = m_CallPrompts.find(wId);
  return it == m_CallPrompts.end() ? NULL : it->second.get();
}

// The table keeps ownership. The pointer dies when Clear runs or when a record with the same id is
// put or parsed in its place.
const VEK_STRUCT_RoamInd* CDatERI::FindRoamInd(WORD wId) const {
  auto it = m_RoamInds.find(wId);
  return it == m_RoamInds.end() ? NULL : it->second.get();
}

void CDatERI::PutCallPrompt(const VEK_STRUCT_CallPrompt& record) {
  m_CallPrompts[record.nID] = std::make_unique<VEK_STRUCT_CallPrompt>(record);
}

void CDatERI::PutRoamInd(const VEK_STRUCT_RoamInd& record) {
  m_RoamInds[record.nID] = std::make_unique<VEK_STRUCT_RoamInd>(record);
}

void CDatERI::SetHeader(WORD wVersion, WORD wA, WORD wB, WORD wC) {
  m_wVersion = wVersion;
  m_wFieldA = wA & 0x7;
  m_wFieldB = wB & 0xF;
  m_wFieldC = wC & 0x7;
}

BOOL CDatERI::WriteText(const WCHAR* pszText, WORD wEncoding, BYTE* pbOut, DWORD cbLeft, DWORD* pcbUsed) {
  const DWORD cbChar = EriBytesPerChar(wEncoding);
  // Unlike ReadText, this refuses an unusable encoding for an empty text as well.
  if (cbChar == 0) return FALSE;
  DWORD cch = 0;
  while (cch < ERI_TEXT_MAX && pszText[cch]) ++cch;
  const DWORD cbText = cch * cbChar;
  if (cbText > 0xFF || cbText > cbLeft) return FALSE;
  for (DWORD i = 0; i < cch; ++i) {
    if (cbChar == 1) {
      // A character that does not fit the one-byte encoding is not written.
      if (pszText[i] > 0xFF) return FALSE;
      pbOut[i] = (BYTE)pszText[i];
    } else {
      WriteBE16(pbOut + 2 * i, (WORD)pszText[i]);
    }
  }
  *pcbUsed = cbText;
  return TRUE;
}

BOOL CDatERI::WriteCallPrompt(const VEK_STRUCT_CallPrompt& record, BYTE* pbOut, DWORD cbLeft, DWORD* pcbUsed) {
  if (cbLeft < ERI_RECORD_HEADER_BYTES || record.nID > 0xF || record.wEncoding > 0x1F) return FALSE;
  DWORD cbText = 0;
  // The text is written first because its length goes into the header. On failure the four header
  // bytes stay unwritten.
  if (!WriteText(record.szText, record.wEncoding, pbOut + ERI_RECORD_HEADER_BYTES, cbLeft - ERI_RECORD_HEADER_BYTES,
                 &cbText)) {
    return FALSE;
  }
  pbOut[0] = 0;
  pbOut[1] = (BYTE)(record.nID << 4);
  pbOut[2] = (BYTE)record.wEncoding;
  pbOut[3] = (BYTE)cbText;
  *pcbUsed = ERI_RECORD_HEADER_BYTES + cbText;
  return TRUE;
}

BOOL CDatERI::WriteRoamInd(const VEK_STRUCT_RoamInd& record, BYTE* pbOut, DWORD cbLeft, DWORD* pcbUsed) {
  if (cbLeft < ERI_RECORD_HEADER_BYTES || record.nID > 0xFF || record.wIconIndex > 0xF || record.wIconMode > 0x3 ||
      record.wCallPromptId > 0x3 || record.wEncoding > 0x1F) {
    return FALSE;
  }
  DWORD cbText = 0;
  if (!WriteText(record.szText, record.wEncoding, pbOut + ERI_RECORD_HEADER_BYTES, cbLeft - ERI_RECORD_HEADER_BYTES,
                 &cbText)) {
    return FALSE;
  }
  pbOut[0] = (BYTE)record.nID;
  pbOut[1] = (BYTE)((record.wIconIndex << 4) | (record.wIconMode << 2) | record.wCallPromptId);
  pbOut[2] = (BYTE)record.wEncoding;
  pbOut[3] = (BYTE)cbText;
  *pcbUsed = ERI_RECORD_HEADER_BYTES + cbText;
  return TRUE;
}

int CDatERI::BuildFile(BYTE* pbOut, DWORD cbCapacity, DWORD* pcbOut, WORD* pwCrc) const {
  DWORD cbOut = 0;
  if (pcbOut) *pcbOut = 0;
  if (!pbOut || cbCapacity < ERI_HEADER_BYTES) return 0;
  // The file holds exactly three call prompts and a 6-bit indicator count.
  if (m_CallPrompts.size() != ERI_CALL_PROMPTS || m_RoamInds.size() > ERI_MAX_INDICATORS) return 0;
  const BYTE bCount = (BYTE)m_RoamInds.size();
  WriteBE16(pbOut, m_wVersion);
  pbOut[2] = (BYTE)((bCount << 2) | ((m_wFieldA >> 1) & 0x3));
  pbOut[3] = (BYTE)(((m_wFieldA & 1) << 7) | ((m_wFieldB & 0xF) << 3) | (m_wFieldC & 0x7));
  cbOut = ERI_HEADER_BYTES;
  BOOL fOK = TRUE;
  for (const auto& entry : m_CallPrompts) {
    DWORD cbUsed = 0;
    if (!(fOK = WriteCallPrompt(*entry.second, pbOut + cbOut, cbCapacity - cbOut, &cbUsed))) break;
    cbOut += cbUsed;
  }
  for (const auto& entry : m_RoamInds) {
    if (!fOK) break;
    DWORD cbUsed = 0;
    if (!(fOK = WriteRoamInd(*entry.second, pbOut + cbOut, cbCapacity - cbOut, &cbUsed))) break;
    cbOut += cbUsed;
  }
  // Set before the failure return, so after a record that cannot be written the caller gets the
  // length of the header and the whole records before it.
  if (pcbOut) *pcbOut = cbOut;
  if (!fOK) return 0;
  if (cbOut == cbCapacity) return 1;  // no room for pad and CRC: a file without them
  if (cbOut & 1) {
    pbOut[cbOut++] = 0;
    if (pcbOut) *pcbOut = cbOut;
  }
  // Room for only part of the tail is a failure: records ending at 20 succeed with a capacity of
  // 20 (no CRC) or 22, but not with 21.
  if (cbCapacity - cbOut < 2) return 0;
  const WORD wCrc = CalcCrc16(pbOut, cbOut * 8);
  if (pwCrc) *pwCrc = wCrc;
  WriteBE16(pbOut + cbOut, wCrc);
  cbOut += 2;
  if (pcbOut) *pcbOut = cbOut;
  return 1;
}
