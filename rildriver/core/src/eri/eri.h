// The ERI family: the carrier's roaming-indicator file (ERI file) and its
// reader. CDatERI reads a file image into two id-keyed tables (roaming
// indicators and call prompts), answers look-ups by indicator id and writes
// the tables back into the same format.
//
// File format (big-endian numbers, bit 7 the most significant bit):
//   0  2  version
//   2  1  bits 7..2: roaming-indicator count N; bits 1..0: bits 2..1 of field A
//   3  1  bit 7: bit 0 of field A; bits 6..3: field B; bits 2..0: field C
//   4     three call-prompt records, then N roaming-indicator records
//         {byte 0; id/icon byte; encoding (bits 4..0); text length L; L bytes}
//         one pad byte when the records end at an odd offset, then the
//         CRC-16 over everything before it; a file may end right after the
//         records (no pad, no CRC).
#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include <windows.h>

#define ERI_TEXT_CHARS 100u
// Characters a record's text holds besides its terminator.
#define ERI_TEXT_MAX 99u
#define ERI_HEADER_BYTES 4u
#define ERI_RECORD_HEADER_BYTES 4u
#define ERI_CALL_PROMPTS 3u
// The header's 6-bit count.
#define ERI_MAX_INDICATORS 63u

// ParseFile's results.
#define ERI_PARSE_OK 1
#define ERI_PARSE_BAD_RECORD (-1)
#define ERI_PARSE_BAD_TAIL (-2)

// One call prompt.
typedef struct {
  WORD nID;        // 4 bits in the file
  WORD wEncoding;  // 5 bits
  WCHAR szText[ERI_TEXT_CHARS];
} VEK_STRUCT_CallPrompt;
static_assert(sizeof(VEK_STRUCT_CallPrompt) == 204, "a call-prompt record is 204 bytes");
static_assert(offsetof(VEK_STRUCT_CallPrompt, szText) == 4, "call-prompt text at 4");

// One roaming indicator.
typedef struct {
  WORD nID;            // the roaming indicator value (8 bits)
  WORD wIconIndex;     // 4 bits
  WORD wIconMode;      // 2 bits
  WORD wCallPromptId;  // 2 bits
  WORD wEncoding;      // 5 bits
  WCHAR szText[ERI_TEXT_CHARS];
} VEK_STRUCT_RoamInd;
static_assert(sizeof(VEK_STRUCT_RoamInd) == 210, "a roaming-indicator record is 210 bytes");
static_assert(offsetof(VEK_STRUCT_RoamInd, szText) == 10, "roaming-indicator text at 10");

// The answer of a look-up: the text and the indicator class (0, 1 or 2; 1 and
// 2 are roaming).
typedef struct {
  WCHAR szText[ERI_TEXT_CHARS];
  DWORD dwClass;
} ERI_INDICATOR_INFO;
static_assert(sizeof(ERI_INDICATOR_INFO) == 204 && offsetof(ERI_INDICATOR_INFO, dwClass) == 200,
              "an indicator answer is the 200-byte text and the class");

// Bytes per character of a text encoding: 1 for 0, 2, 3, 7 and 8, 2 for 4, 5
// and 6, 0 for an encoding the file may not use (1 and above 8).
DWORD EriBytesPerChar(WORD wEncoding);

class CDatERI {
 public:
  CDatERI();
  ~CDatERI();
  CDatERI(const CDatERI&) = delete;
  CDatERI& operator=(const CDatERI&) = delete;

  // Releases every record and zeroes the header fields and the loaded flag.
  void Clear();
  // Reads a file image. ERI_PARSE_OK, ERI_PARSE_BAD_RECORD (short image, bad
  // record, unknown encoding, a text past the image or longer than a record
  // holds) or ERI_PARSE_BAD_TAIL (wrong bytes after the records, CRC
  // mismatch). A refused image changes nothing; an accepted one adds its
  // records to the tables (an id already there is replaced), takes its header
  // and sets the loaded flag.
  int ParseFile(const BYTE* pbFile, WORD cbFile);
  // 1 and the answer filled when the id is a roaming indicator of the file,
  // else 0 with the answer untouched.
  int GetRoamIndInfo(WORD wId, ERI_INDICATOR_INFO* pInfo) const;
  // 1 when the id is a roaming indicator of the file, else -1.
  int HasRoamInd(WORD wId) const;
  WORD GetVersion() const { return m_wVersion; }
  BYTE IsLoaded() const { return m_bLoaded; }
  WORD GetStoredCrc() const { return m_wStoredCrc; }
  WORD GetIndicatorCount() const { return m_wIndicatorCount; }
  // Header fields A, B and C (3, 4 and 3 bits), kept as read.
  void GetHeaderFields(WORD* pwA, WORD* pwB, WORD* pwC) const;
  size_t CallPromptCount() const { return m_CallPrompts.size(); }
  size_t RoamIndCount() const { return m_RoamInds.size(); }
  // The stored record of an id, or NULL.
  const VEK_STRUCT_CallPrompt* FindCallPrompt(WORD wId) const;
  const VEK_STRUCT_RoamInd* FindRoamInd(WORD wId) const;

  // Writes the tables in the file format (records in ascending id order, pad
  // and CRC). 1 on success; 0 when the output does not hold it, the tables do
  // not hold exactly three call prompts or more indicators than the header
  // counts, or a record's encoding or text cannot be written. *pcbOut counts
  // what was written.
  int BuildFile(BYTE* pbOut, DWORD cbCapacity, DWORD* pcbOut, WORD* pwCrc) const;

  // CRC-16 (polynomial 0x1021, most significant bit first, initial 0xFFFF,
  // result complemented) over the first cBits bits.
  static WORD CalcCrc16(const BYTE* pb, DWORD cBits);

  // Inserts a record (tests and the writer's callers); replaces one of the id.
  void PutCallPrompt(const VEK_STRUCT_CallPrompt& record);
  void PutRoamInd(const VEK_STRUCT_RoamInd& record);
  void SetHeader(WORD wVersion, WORD wA, WORD wB, WORD wC);

 private:
  typedef std::map<WORD, std::unique_ptr<VEK_STRUCT_CallPrompt>> CallPromptMap;
  typedef std::map<WORD, std::unique_ptr<VEK_STRUCT_RoamInd>> RoamIndMap;

  // Each decodes one record from cbLeft bytes; FALSE when it is bad. *pcbUsed
  // is the bytes it took.
  static BOOL ParseCallPrompt(const BYTE* pb, DWORD cbLeft, VEK_STRUCT_CallPrompt* pRecord, DWORD* pcbUsed);
  static BOOL ParseRoamInd(const BYTE* pb, DWORD cbLeft, VEK_STRUCT_RoamInd* pRecord, DWORD* pcbUsed);
  // Reads the text of a record whose 4-byte header is at pb.
  static BOOL ReadText(const BYTE* pb, DWORD cbLeft, WORD wEncoding, WCHAR* pszText, DWORD* pcbUsed);
  // Each writes one record at pbOut, FALSE when it does not fit or cannot be
  // written; *pcbUsed is the bytes it took.
  static BOOL WriteCallPrompt(const VEK_STRUCT_CallPrompt& record, BYTE* pbOut, DWORD cbLeft, DWORD* pcbUsed);
  static BOOL WriteRoamInd(const VEK_STRUCT_RoamInd& record, BYTE* pbOut, DWORD cbLeft, DWORD* pcbUsed);
  static BOOL WriteText(const WCHAR* pszText, WORD wEncoding, BYTE* pbOut, DWORD cbLeft, DWORD* pcbUsed);

  WORD m_wVersion;
  WORD m_wIndicatorCount;
  WORD m_wFieldA;
  WORD m_wFieldB;
  WORD m_wFieldC;
  WORD m_wStoredCrc;
  CallPromptMap m_CallPrompts;
  RoamIndMap m_RoamInds;
  BYTE m_bLoaded;
};
