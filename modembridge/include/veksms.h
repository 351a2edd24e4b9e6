// The short-message records and C functions of modembridge: the CDMA
// point-to-point message records, the GSM message records, the message-status
// records, and the storage, sending, retrieval and service-centre functions of
// both technologies.
//
// Outgoing messages go through the bridge's one stored-message slot: a store
// function encodes the record into it, a send function hands it to the module
// and, when the client subscribed to notification 501, reports the outcome of
// that send about 100 ms later from a short-lived thread. Retrieval takes one
// unread message from the module, decodes it into the caller's record and
// deletes it from the module; a message that cannot be decoded stays there.
//
// Results are VEK_RCODE values. Trailing time-out arguments are ignored.
#pragma once

#include <cstddef>

#include <windows.h>

#include "vekorlorecords.h"
#include "vekrcode.h"

#ifndef VEKAPI
#define VEKAPI extern "C" MODEMBRIDGE_API
#endif

// ---------------------------------------------------------------------------
// CDMA point-to-point messages
// ---------------------------------------------------------------------------

#define VEK_CDMA_ADDRESS_CHARS 50   // address text, without the terminator
#define VEK_CDMA_CALLBACK_CHARS 31  // call-back number text, without the terminator
#define VEK_CDMA_BODY_MAX 160       // outgoing body bytes

// eParamMask bits: which optional fields of the parameter block are valid.
#define VEK_CDMA_PARAM_REPLY_SEQ 0x1
#define VEK_CDMA_PARAM_VALIDITY 0x2
#define VEK_CDMA_PARAM_DEFERRED 0x8
#define VEK_CDMA_PARAM_STATUS 0x20
#define VEK_CDMA_PARAM_ADDRESS 0x40
#define VEK_CDMA_PARAM_DRIVER_FLAG 0x80
#define VEK_CDMA_PARAM_USER_DATA 0x100
#define VEK_CDMA_PARAM_PRIORITY 0x200
#define VEK_CDMA_PARAM_PRIVACY 0x400
#define VEK_CDMA_PARAM_ACK_REQUESTS 0x800
#define VEK_CDMA_PARAM_NUM_MESSAGES 0x1000
#define VEK_CDMA_PARAM_LANGUAGE 0x4000
#define VEK_CDMA_PARAM_CALLBACK 0x8000
#define VEK_CDMA_PARAM_TIMESTAMP 0x10000

// Teleservice kinds.
#define VEK_CDMA_TELESERVICE_PAGING 0
#define VEK_CDMA_TELESERVICE_MESSAGING 1
#define VEK_CDMA_TELESERVICE_VOICEMAIL 2
#define VEK_CDMA_TELESERVICE_WAP 7

// Message types (MESSAGE_TYPE of the message identifier).
#define VEK_CDMA_MSGTYPE_DELIVER 1
#define VEK_CDMA_MSGTYPE_SUBMIT 2
#define VEK_CDMA_MSGTYPE_DELIVERY_ACK 4
#define VEK_CDMA_MSGTYPE_USER_ACK 5

// MSG_ENCODING values.
#define VEK_CDMA_ENCODING_OCTET 0
#define VEK_CDMA_ENCODING_ASCII7 2
#define VEK_CDMA_ENCODING_UNICODE 4
#define VEK_CDMA_ENCODING_GSM7 9

// The parameter block shared by the outgoing and the incoming record.
typedef struct {
  DWORD dwSize;                                   // 0: written by the decoder
  DWORD eParamMask;                               // 4: VEK_CDMA_PARAM_*
  DWORD eTeleservice;                             // 8: VEK_CDMA_TELESERVICE_*
  BYTE bReplySeq;                                 // 12: bearer-reply sequence number (incoming)
  BYTE abPad1[3];
  DWORD eMsgType;                                 // 16: VEK_CDMA_MSGTYPE_*
  BYTE bDigitMode;                                // 20: 0 DTMF digits, 1 8-bit characters
  BYTE bNumberMode;                               // 21: 0 telephone number, 1 data-network address
  BYTE bNumberType;                               // 22
  BYTE bNumberPlan;                               // 23
  BYTE bAddressLength;                            // 24: characters in wszAddress
  BYTE bPad2;
  WCHAR wszAddress[VEK_CDMA_ADDRESS_CHARS + 1];   // 26: origin (incoming) or destination (outgoing)
  BYTE bCallbackLength;                           // 128: characters in wszCallback
  BYTE bPad3;
  WCHAR wszCallback[VEK_CDMA_CALLBACK_CHARS + 1]; // 130
  BYTE abPad4[2];
  DWORD ePriority;                                // 196: 0 normal .. 3 emergency
  DWORD ePrivacy;                                 // 200: 0 .. 3
  DWORD dwLanguage;                               // 204: 1 English
  BYTE bUserAckRequest;                           // 208
  BYTE bDeliveryAckRequest;                       // 209
  BYTE bStatus;                                   // 210: copied into a status report
  BYTE bNumMessages;                              // 211: MESSAGE_CT octet, two BCD digits
  DWORD eEncoding;                                // 212: VEK_CDMA_ENCODING_*
  BYTE abTimeStamp[6];                            // 216: year 0..99, then BCD month .. second
  BYTE abValidity[6];                             // 222: BCD year-2000, month .. second
  BYTE abDeferred[6];                             // 228: the same form
  BYTE abPad5[2];
} VEK_STRUCT_CdmaSmsParams;
static_assert(sizeof(VEK_STRUCT_CdmaSmsParams) == 236, "CDMA parameter block is 236 bytes");
static_assert(offsetof(VEK_STRUCT_CdmaSmsParams, eMsgType) == 16 &&
                  offsetof(VEK_STRUCT_CdmaSmsParams, wszAddress) == 26 &&
                  offsetof(VEK_STRUCT_CdmaSmsParams, bCallbackLength) == 128 &&
                  offsetof(VEK_STRUCT_CdmaSmsParams, wszCallback) == 130 &&
                  offsetof(VEK_STRUCT_CdmaSmsParams, ePriority) == 196 &&
                  offsetof(VEK_STRUCT_CdmaSmsParams, bUserAckRequest) == 208 &&
                  offsetof(VEK_STRUCT_CdmaSmsParams, eEncoding) == 212 &&
                  offsetof(VEK_STRUCT_CdmaSmsParams, abTimeStamp) == 216 &&
                  offsetof(VEK_STRUCT_CdmaSmsParams, abValidity) == 222 &&
                  offsetof(VEK_STRUCT_CdmaSmsParams, abDeferred) == 228,
              "CDMA parameter block fields");

// An outgoing CDMA message (read by VekStoreCdmaSMSMessage). The caller owns the body.
typedef struct {
  DWORD dwSize;
  WORD nSMSId;                      // 4: MESSAGE_ID
  BYTE abPad[2];
  VEK_STRUCT_CdmaSmsParams params;  // 8
  BYTE* pSMSBody;                   // body bytes
  DWORD sizeSMSBody;                // body length in bytes
} VEK_STRUCT_CdmaSmsOut;
static_assert(offsetof(VEK_STRUCT_CdmaSmsOut, params) == 8, "outgoing CDMA parameters at 8");
static_assert(offsetof(VEK_STRUCT_CdmaSmsOut, pSMSBody) == 8 + sizeof(VEK_STRUCT_CdmaSmsParams) + 4,
              "outgoing CDMA body pointer after the parameters, pointer-aligned");
static_assert(sizeof(VEK_STRUCT_CdmaSmsOut) == 264, "outgoing CDMA record");

// An incoming CDMA message (filled by VekRetrieveCdmaSMSMessage). The body is
// allocated with malloc by the decoder; the receiver releases it with free.
typedef struct {
  DWORD dwSize;
  VEK_STRUCT_CdmaSmsParams params;  // 4
  WORD nSMSId;                      // 240
  BYTE abPad[2];
  DWORD dwMsgsLeft;                 // 244: unread messages still on the module
  BYTE* pSMSBody;                   // 248
  DWORD sizeSMSBody;                // 256
} VEK_STRUCT_CdmaSmsIn;
static_assert(offsetof(VEK_STRUCT_CdmaSmsIn, params) == 4 && offsetof(VEK_STRUCT_CdmaSmsIn, nSMSId) == 240 &&
                  offsetof(VEK_STRUCT_CdmaSmsIn, dwMsgsLeft) == 244 &&
                  offsetof(VEK_STRUCT_CdmaSmsIn, pSMSBody) == 248 &&
                  offsetof(VEK_STRUCT_CdmaSmsIn, sizeSMSBody) == 256,
              "incoming CDMA record fields");
static_assert(sizeof(VEK_STRUCT_CdmaSmsIn) == 264, "incoming CDMA record");

// CDMA message status (VekGetCdmaSMSMessageStatus): the caller adds the counts.
typedef struct {
  DWORD dwSize;  // written as 16
  DWORD dwCount1;
  DWORD dwUnread;
  DWORD dwCount3;
} VEK_STRUCT_CdmaSmsStatus;
static_assert(sizeof(VEK_STRUCT_CdmaSmsStatus) == 16, "CDMA message status is 16 bytes");

// ---------------------------------------------------------------------------
// GSM messages
// ---------------------------------------------------------------------------

#define VEK_GSM_ADDRESS_BYTES 20    // packed semi-octets (outgoing) or one digit a byte (incoming)
#define VEK_GSM_USER_DATA_BYTES 1024
#define VEK_GSM_HEADER_BYTES 12     // user-data header elements, without the length octet

// Alphabets.
#define VEK_GSM_ALPHABET_DEFAULT 0  // GSM 7-bit default alphabet, packed septets
#define VEK_GSM_ALPHABET_8BIT 1
#define VEK_GSM_ALPHABET_UCS2 2
// Message class 0..3, or none.
#define VEK_GSM_CLASS_NONE 4

// Numbering-plan codes of the records (each stands for a numbering-plan
// identification of the type-of-address octet).
#define VEK_GSM_PLAN_UNKNOWN 0
#define VEK_GSM_PLAN_ISDN 1
#define VEK_GSM_PLAN_DATA 2
#define VEK_GSM_PLAN_TELEX 3
#define VEK_GSM_PLAN_PRIVATE 4
#define VEK_GSM_PLAN_ERMES 5
#define VEK_GSM_PLAN_NATIONAL 6

// Type of number of an alphanumeric address (TS 23.040 9.1.2.5): a received
// sender of this type is text, not digits.
#define VEK_GSM_TYPE_ALPHANUMERIC 5

// An outgoing GSM message (read by VekStoreSMSMessageOrlo).
typedef struct {
  DWORD dwSize;
  DWORD dwUserDataLength;                      // 4: septets, octets or UCS2 characters
  DWORD dwSmscType;                            // 8: type of number 0..7
  DWORD dwSmscPlan;                            // 12: VEK_GSM_PLAN_*
  DWORD dwSmscDigits;                          // 16: 0 selects the default service centre
  BYTE abSmsc[VEK_GSM_ADDRESS_BYTES];          // 20: semi-octets, first digit low, 0xF fill
  DWORD dwDestType;                            // 40
  DWORD dwDestPlan;                            // 44
  DWORD dwDestDigits;                          // 48
  BYTE abDest[VEK_GSM_ADDRESS_BYTES];          // 52
  DWORD eAlphabet;                             // 72: VEK_GSM_ALPHABET_*
  DWORD eDataCodingClass;                      // 76: 0..3, VEK_GSM_CLASS_NONE
  DWORD dwCompressed;                          // 80
  BYTE abUserData[VEK_GSM_USER_DATA_BYTES];    // 84: as it goes on the air
  DWORD dwHeaderLength;                        // 1108: 0 for none
  BYTE abHeader[VEK_GSM_HEADER_BYTES];         // 1112
} VEK_STRUCT_GsmSmsOut;
static_assert(offsetof(VEK_STRUCT_GsmSmsOut, abSmsc) == 20 && offsetof(VEK_STRUCT_GsmSmsOut, abDest) == 52 &&
                  offsetof(VEK_STRUCT_GsmSmsOut, eAlphabet) == 72 && offsetof(VEK_STRUCT_GsmSmsOut, abUserData) == 84 &&
                  offsetof(VEK_STRUCT_GsmSmsOut, dwHeaderLength) == 1108 &&
                  offsetof(VEK_STRUCT_GsmSmsOut, abHeader) == 1112,
              "outgoing GSM record fields");
static_assert(sizeof(VEK_STRUCT_GsmSmsOut) == 1124, "outgoing GSM record is 1124 bytes");

// An incoming GSM message (filled by VekRetrieveSMSMessageOrlo and
// VekRetrieveCBSMSMessageOrlo).
typedef struct {
  DWORD dwSize;
  DWORD dwMsgIndex;                            // 4: the module's storage index
  DWORD dwSmscType;                            // 8
  DWORD dwSmscPlan;                            // 12
  DWORD dwSmscDigits;                          // 16
  BYTE abSmsc[VEK_GSM_ADDRESS_BYTES];          // 20: one digit 0..15 a byte
  DWORD dwSenderType;                          // 40: 5 (alphanumeric): abSender holds text
  DWORD dwSenderPlan;                          // 44
  DWORD dwSenderDigits;                        // 48: digits, or bytes of the text
  BYTE abSender[VEK_GSM_ADDRESS_BYTES];        // 52: one digit a byte, or the sender's text in UTF-8
  DWORD dwPidHigh;                             // 72: TP-PID & 0xF0
  DWORD dwPidLow;                              // 76: TP-PID & 0x0F
  DWORD eAlphabet;                             // 80
  DWORD eDataCodingClass;                      // 84
  DWORD dwCompressed;                          // 88
  BYTE bMoreMessage;                           // 92: more unread messages follow
  BYTE abTimeStamp[7];                         // 93: TP-SCTS, packed BCD with the tens high
  DWORD dwUserDataLength;                      // 100: TP-UDL as received (as the kept header gives it, when a header
                                               //      over 12 bytes was cut to the elements it keeps)
  BYTE abUserData[VEK_GSM_USER_DATA_BYTES];    // 104: after the header, 7-bit data from bit 0
  DWORD dwHeaderLength;                        // 1128: UDHL, 0 without a header (of a cut header: the kept length)
  BYTE abHeader[VEK_GSM_HEADER_BYTES];         // 1132: the information elements, without the UDHL octet
  DWORD dwHeaderPresent;                       // 1144: 1 when TP-UDHI is set, also for a header of length 0
  DWORD dwReserved;                            // 1148: set to 0 by the bridge after decoding
} VEK_STRUCT_GsmSmsIn;
static_assert(offsetof(VEK_STRUCT_GsmSmsIn, abSender) == 52 && offsetof(VEK_STRUCT_GsmSmsIn, dwPidHigh) == 72 &&
                  offsetof(VEK_STRUCT_GsmSmsIn, bMoreMessage) == 92 &&
                  offsetof(VEK_STRUCT_GsmSmsIn, abTimeStamp) == 93 &&
                  offsetof(VEK_STRUCT_GsmSmsIn, dwUserDataLength) == 100 &&
                  offsetof(VEK_STRUCT_GsmSmsIn, abUserData) == 104 &&
                  offsetof(VEK_STRUCT_GsmSmsIn, dwHeaderLength) == 1128 &&
                  offsetof(VEK_STRUCT_GsmSmsIn, abHeader) == 1132 &&
                  offsetof(VEK_STRUCT_GsmSmsIn, dwHeaderPresent) == 1144 &&
                  offsetof(VEK_STRUCT_GsmSmsIn, dwReserved) == 1148,
              "incoming GSM record fields");
static_assert(sizeof(VEK_STRUCT_GsmSmsIn) == 1152, "incoming GSM record is 1152 bytes");

// GSM message status (VekGetSMSMessageStatus), 28 bytes.
typedef struct {
  DWORD dwSize;      // 0: 28
  BYTE bReserved;    // 4: written 0
  BYTE abPad[3];
  DWORD dwReserved1; // 8: not touched
  DWORD dwReserved2; // 12: not touched
  DWORD dwReserved3; // 16: written 0
  DWORD dwUnread;    // 20: unread messages on the SIM and in the module's memory
  DWORD dwCapacity;  // 24: written 100
} VEK_STRUCT_SmsStatus;
static_assert(sizeof(VEK_STRUCT_SmsStatus) == 28 && offsetof(VEK_STRUCT_SmsStatus, dwUnread) == 20,
              "GSM message status is 28 bytes, unread count at 20");

// Notification 501 (SMS sent): CDMA member {size 16, message id, error class
// (0 sent, 2 not sent), cause code}; GSM member {size 44, 0, result (0 sent,
// 1 not sent), zeros}.
#define VEK_SMS_SENT_SIZE_CDMA 16
#define VEK_SMS_SENT_SIZE_GSM 44
#define VEK_SMS_ERROR_CLASS_NONE 0
#define VEK_SMS_ERROR_CLASS_PERMANENT 2
#define VEK_SMS_RESULT_SENT 0
#define VEK_SMS_RESULT_NOT_SENT 1

typedef struct {     // the member of notification 501
  DWORD dwSize;       // 16 (CDMA) or 44 (GSM), counting this word
  DWORD dwMessageId;  // 8: CDMA message id of the stored message; GSM 0
  DWORD dwResult;     // 12: CDMA error class; GSM result
  DWORD dwCauseCode;  // 16: CDMA cause code (0)
  BYTE abReserved[28];
} VEK_NOTIFY_STRUCT_SmsSendStatus;
static_assert(sizeof(VEK_NOTIFY_STRUCT_SmsSendStatus) == VEK_SMS_SENT_SIZE_GSM, "send-status member is 44 bytes");

// ---- CDMA
VEKAPI VEK_RCODE VekGetCdmaSMSMessageStatus(VEK_STRUCT_CdmaSmsStatus* pStatus, DWORD dwTimeout);
VEKAPI VEK_RCODE VekRetrieveCdmaSMSMessage(VEK_STRUCT_CdmaSmsIn* pMsg, DWORD dwTimeout);
VEKAPI VEK_RCODE VekStoreCdmaSMSMessage(VEK_STRUCT_CdmaSmsOut* pMsg, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSendCdmaSMS(DWORD dwTimeout);

// ---- GSM
VEKAPI VEK_RCODE VekGetSMSMessageStatus(VEK_STRUCT_SmsStatus* pStatus, DWORD dwTimeout);
VEKAPI VEK_RCODE VekRetrieveSMSMessageOrlo(VEK_STRUCT_GsmSmsIn* pMsg, DWORD dwTimeout);
// Decodes a page handed in by the caller (at most 500 bytes); nothing is read
// from or deleted on the module.
VEKAPI VEK_RCODE VekRetrieveCBSMSMessageOrlo(VEK_STRUCT_GsmSmsIn* pMsg, BYTE* pPdu, DWORD dwPduLength);
VEKAPI VEK_RCODE VekStoreSMSMessageOrlo(VEK_STRUCT_GsmSmsOut* pMsg, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSendSMS(DWORD dwTimeout);
// The service-centre address as 8-bit text in a buffer of bSize bytes, and
// whether it is an international number (type of address 145).
VEKAPI VEK_RCODE VekGetGsmSMSCAddr(BYTE bSize, CHAR* pszAddress, DWORD* pdwInternational, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetGsmSMSCAddr(CHAR* pszAddress, DWORD dwInternational, DWORD dwTimeout);
