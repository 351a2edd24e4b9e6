// The SIM's status words and the file descriptions of GET RESPONSE: a UICC's
// FCP template (ETSI TS 102 221) or the GSM 11.11 layout (3GPP TS 51.011).
#include "commonkit.h"
#include "vekatreplies.h"
#include "vekparse.h"
#include "vektext.h"

namespace {

// Interprets what a SIM answers: ClassifySimStatus turns the two status bytes into a result, and
// the two parsers turn a file description into a VEK_STRUCT_SimRecordStatus. ParseSimFcp reads
// nested tag-length-value objects, ParseSimGsm1111 reads fixed byte positions, and both report
// type, record count and size in the same form. Each collects its findings in locals and writes
// the caller's structure only at the end, so a failed parse leaves it unchanged. dwParams says
// which of the fields are meaningful.
constexpr DWORD kFcpTag = 0x62;
constexpr DWORD kFileDescriptorTag = 0x82;
constexpr DWORD kFileSizeTag = 0x80;
constexpr DWORD kFileIdTag = 0x83;
constexpr DWORD kMasterFileId = 0x3F00;

// The record type of an FCP file descriptor byte.
DWORD FcpRecordType(BYTE descriptor) {
  // Must come before the switch: with all three of these bits set the byte means a directory,
  // whatever its low bits say. 0x78 is dedicated, while 0x41, 0x42 and 0x46 go on to transparent,
  // linear and cyclic.
  if ((descriptor & 0x38) == 0x38) return VEK_SIMRECORD_TYPE_DEDICATED;
  switch (descriptor & 0x07) {
    case 1:
      return VEK_SIMRECORD_TYPE_TRANSPARENT;
    case 2:
      return VEK_SIMRECORD_TYPE_LINEAR;
    case 6:
      return VEK_SIMRECORD_TYPE_CYCLIC;
    default:
      return VEK_SIMRECORD_TYPE_UNKNOWN;
  }
}

// The record type of a GSM 11.11 structure byte.
DWORD Gsm1111RecordType(BYTE structure) {
  switch (structure) {
    case 0:
    case 2:
      return VEK_SIMRECORD_TYPE_TRANSPARENT;
    case 1:
      return VEK_SIMRECORD_TYPE_LINEAR;
    case 3:
      return VEK_SIMRECORD_TYPE_CYCLIC;
    default:
      return VEK_SIMRECORD_TYPE_UNKNOWN;
  }
}

// Only these types have a record count, and for them the size is that of one record, not of the
// file.
bool HasRecords(DWORD type) { return type == VEK_SIMRECORD_TYPE_LINEAR || type == VEK_SIMRECORD_TYPE_CYCLIC; }

}  // namespace

// TRUE means success. phrError may be null, and otherwise it is written in either case, with S_OK
// on success.
BOOL ClassifySimStatus(DWORD dwSw1, DWORD dwSw2, HRESULT* phrError) {
  HRESULT error = S_OK;
  switch (dwSw1) {
    case 0x90:
    case 0x91:
    case 0x9F:
    // 0x61 announces that response data is waiting, so it counts as success.
    case 0x61:
      break;
    case 0x92:
      if ((dwSw2 & 0xF0) != 0) {
        KWLOG_C(u"RestrictedSim Rsp contains error code that suggest Memory problem");
        error = VEK_HR_SIM_MEMORY_PROBLEM;
      }
      break;
    case 0x94:
      KWLOG_C(u"RestrictedSim Rsp contains error code that suggest problem with file - filetype or index");
      error = VEK_HR_SIM_FILE_PROBLEM;
      break;
    case 0x98:
      KWLOG_C(u"RestrictedSim Rsp contains error code that suggest Security and/or authentication problems");
      error = VEK_HR_SIM_SECURITY_PROBLEM;
      break;
    case 0x6F:
      KWLOG_C(u"RestrictedSim Rsp contains error code that suggest Internal SIM error, no further information given");
      error = VEK_HR_SIM_INTERNAL_ERROR;
      break;
    case 0x6A:
      // These four second bytes mean that something addressed was not found; all others under 0x6A
      // are put down to the arguments of the command.
      if (dwSw2 == 0x81 || dwSw2 == 0x82 || dwSw2 == 0x83 || dwSw2 == 0x88) {
        KWLOG_C(u"RestrictedSim Rsp contains error code that suggest NOT FOUND Error");
        error = VEK_HR_SIM_NOT_FOUND;
      } else {
        KWLOG_C(u"RestrictedSim Rsp contains error code that suggest Invalid ARG error");
        error = VEK_HR_INVALID_ARGUMENT;
      }
      break;
    case 0x93:
      KWLOG_C(u"RestrictedSim Rsp contains error code that suggest SIM TOOLKIT BUSY");
      error = VEK_HR_SIM_TOOLKIT_BUSY;
      break;
    default:
      KWLOG_C(u"Rest of possible failures");
      error = VEK_HR_FAIL;
      break;
  }
  if (phrError != nullptr) *phrError = error;
  return error == S_OK;
}

VEK_RCODE ParseSimFcp(const BYTE* pbPayload, DWORD cbPayload, VEK_STRUCT_SimRecordStatus* pStatus) {
  if (pStatus == nullptr || pbPayload == nullptr || cbPayload < 2) {
    KWLOG_C(u"ExtraPayloadSize is less 2 Bytes ");
    return VEK_RCODE_FAILED;
  }
  VEK_STRUCT_Tlv fcp;
  if (!ParseTlv(fcp, pbPayload, cbPayload) || fcp.dwTag != kFcpTag) {
    KWLOG_C(u"TAG != FCP_TAG ");
    return VEK_RCODE_FAILED;
  }
  KW_ASSERT(cbPayload == fcp.dwTotalSize);
  const DWORD cbFcpDataSize = fcp.dwLength;
  VEK_STRUCT_Tlv descriptor;
  // The descriptor has to be the first object inside the template; in any other position the parse
  // fails.
  if (!ParseTlv(descriptor, fcp.pbValue, cbFcpDataSize) || descriptor.dwTag != kFileDescriptorTag) {
    KWLOG_C(u"FILE_DESCRIPTOR_TAG != TAG ");
    return VEK_RCODE_FAILED;
  }
  DWORD cbDataUsed = descriptor.dwTotalSize;
  if (cbDataUsed > cbFcpDataSize) {
    KWLOG_C(u"cbDataUsed > cbFcpDataSize ");
    return VEK_RCODE_FAILED;
  }
  const DWORD cbFileDescDataSize = descriptor.dwLength;
  KW_ASSERT(cbFileDescDataSize == 2 || cbFileDescDataSize == 5);
  // The type is read from the first byte of this value, so the length has to be checked before.
  if (cbFileDescDataSize < 2) {
    KWLOG_C(u"cbFileDescDataSize is less 2 Bytes ");
    return VEK_RCODE_FAILED;
  }
  DWORD params = VEK_SIMRECORD_PARAM_TYPE;
  DWORD type = FcpRecordType(descriptor.pbValue[0]);
  DWORD count = 0;
  DWORD size = 0;
  const BYTE* rest = fcp.pbValue + cbDataUsed;
  if (HasRecords(type)) {
    // Record size and count are in bytes 3 to 5 of the descriptor, which the shorter form lacks.
    if (cbFileDescDataSize < 5) {
      KWLOG_C(u"cbFileDescDataSize is less 5 Bytes ");
      return VEK_RCODE_FAILED;
    }
    count = descriptor.pbValue[4];
    // The size has its high byte first. The value 42 21 00 1C 0A describes a linear file with 10
    // records of 28 bytes.
    size = descriptor.pbValue[2] * 256u + descriptor.pbValue[3];
    params |= VEK_SIMRECORD_PARAM_COUNT | VEK_SIMRECORD_PARAM_SIZE;
  } else if (type == VEK_SIMRECORD_TYPE_TRANSPARENT) {
    // For a transparent file the size is in an object of its own, so the remaining ones are walked
    // until its tag turns up. If it never does, the parse still succeeds, with size 0 and without
    // the size flag.
    while (cbDataUsed < cbFcpDataSize) {
      VEK_STRUCT_Tlv current;
      if (!ParseTlv(current, fcp.pbValue + cbDataUsed, cbFcpDataSize - cbDataUsed)) {
        KWLOG_C(u"tlvCurrent.Parse failed ");
        return VEK_RCODE_FAILED;
      }
      cbDataUsed += current.dwTotalSize;
      if (current.dwTag == kFileSizeTag) {
        if (current.dwLength < 2) {
          KWLOG_C(u"tlvCurrent.GetLength() is less 2 Bytes ");
          return VEK_RCODE_FAILED;
        }
        // Reads the first two bytes, high byte first: 01 00 is 256.
        size = current.pbValue[0] * 256u + current.pbValue[1];
        params |= VEK_SIMRECORD_PARAM_SIZE;
        break;
      }
    }
  } else if (type == VEK_SIMRECORD_TYPE_UNKNOWN) {
    // An unknown descriptor is accepted for the master file alone, and only if the very next
    // object is its file id, 83 02 3F 00. A dedicated file takes none of these branches and
    // reports just its type.
    VEK_STRUCT_Tlv fileId;
    if (!ParseTlv(fileId, rest, cbFcpDataSize - cbDataUsed) || fileId.dwTag != kFileIdTag) {
      KWLOG_C(u"FILE_ID_TAG != tlvFileId.GetTag ");
      return VEK_RCODE_FAILED;
    }
    if (fileId.dwLength != 2) {
      KWLOG_C(u"tlvFileId.GetLength != 2 ");
      return VEK_RCODE_FAILED;
    }
    if (fileId.pbValue[0] * 256u + fileId.pbValue[1] != kMasterFileId) {
      KWLOG_C(u"MASTER_FILE_ID != uFileId ");
      return VEK_RCODE_FAILED;
    }
    type = VEK_SIMRECORD_TYPE_MASTER;
  }
  pStatus->dwParams = params;
  pStatus->dwRecordType = type;
  pStatus->dwItemCount = count;
  pStatus->dwSize = size;
  return VEK_RCODE_OK;
}

VEK_RCODE ParseSimGsm1111(const BYTE* pbPayload, DWORD cbPayload, VEK_STRUCT_SimRecordStatus* pStatus) {
  // Byte n of the layout is pbPayload[n - 1].
  if (pStatus == nullptr || pbPayload == nullptr || cbPayload < 7) {
    KWLOG_C(u"SIM RESPONSE data not present or less the 7 bytes");
    return VEK_RCODE_FAILED;
  }
  // The check above covers the bytes up to index 6, which is all that is read before the file id
  // is known.
  const DWORD fileId = pbPayload[4] * 256u + pbPayload[5];
  DWORD params = VEK_SIMRECORD_PARAM_TYPE | VEK_SIMRECORD_PARAM_SIZE;
  DWORD type = VEK_SIMRECORD_TYPE_UNKNOWN;
  DWORD count = 0;
  DWORD size = 0;
  // An id with one of the file prefixes is a data file and needs the longer layout. For other ids,
  // byte 7 tells the master file from a directory.
  if (IsSimFileId(fileId)) {
    if (cbPayload < 14) {
      KWLOG_C(u"SIM RESPONSE data less the 14 bytes");
      return VEK_RCODE_FAILED;
    }
    // Index 13 is the 14th byte, hence the length check above; the record length one further on
    // needs 15.
    type = Gsm1111RecordType(pbPayload[13]);
    const DWORD fileSize = pbPayload[2] * 256u + pbPayload[3];
    if (type == VEK_SIMRECORD_TYPE_TRANSPARENT) {
      size = fileSize;
    } else if (HasRecords(type)) {
      if (cbPayload < 15) {
        KWLOG_C(u"SIM RESPONSE data less the 15 bytes");
        return VEK_RCODE_FAILED;
      }
      size = pbPayload[14];
      // This layout gives the size of the whole file, so the count is derived: 280 bytes in
      // records of 28 make 10. A record length of 0 gives a count of 0 in place of a division by
      // zero.
      count = size != 0 ? fileSize / size : 0;
      params |= VEK_SIMRECORD_PARAM_COUNT;
    }
  } else if (pbPayload[6] == 1) {
    type = VEK_SIMRECORD_TYPE_MASTER;
  } else if (pbPayload[6] == 2) {
    type = VEK_SIMRECORD_TYPE_DEDICATED;
  }
  pStatus->dwParams = params;
  pStatus->dwRecordType = type;
  pStatus->dwItemCount = count;
  pStatus->dwSize = size;
  return VEK_RCODE_OK;
}
