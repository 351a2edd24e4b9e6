// The SMS router's contract with a text-message provider: the exports a
// provider module carries (the router loads the module by name and binds them
// by name) and the records they exchange.
//
// Sending: the router fills a RIL message record with the destination and
// hands the provider the user's text; the provider fills the record's content
// and passes it, once per segment, to the router's send function, which sends
// it through the RIL proxy. Receiving: for each RIL message the driver
// delivers, the router asks the provider whether it is its own and has it
// decode the text into a buffer of the size the provider names.
#pragma once

#include <cstddef>

#include "ril.h"

// The protocol name a text provider gives the router's send function.
#define SMS_TEXT_PROTOCOL u"Microsoft Text SMS Protocol"

// Encodings of the user data handed to Text_Send.
#define SMS_DATA_ENCODING_DEFAULT 0u  // 16-bit characters
#define SMS_DATA_ENCODING_8BIT 1u     // one byte per character
#define SMS_DATA_ENCODING_UNICODE 2u  // 16-bit characters

// The provider-specific data the router passes with a message (688 bytes).
typedef struct TextProviderData {
  DWORD dwMessageOptions;      // bit 0x2: a user acknowledgement is asked for
  DWORD dwMessageClass;        // set on read: 0 or 1
  DWORD dwReplaceOption;       // set to 0 on read
  BYTE rgbOther[152];          // the router's, not read by a text provider
  DWORD dwCdmaOptions;         // TEXT_CDMA_OPTION_*; above 3 the provider takes neither
  DWORD dwPriority;            // 1 to 4
  DWORD dwCallbackType;        // 0 to 6, as a RIL address type
  WCHAR wszCallbackNumber[256];
} TextProviderData;
static_assert(sizeof(TextProviderData) == 688, "TextProviderData is 688 bytes");
static_assert(offsetof(TextProviderData, dwCdmaOptions) == 164, "CDMA options at 164");
static_assert(offsetof(TextProviderData, dwPriority) == 168, "priority at 168");
static_assert(offsetof(TextProviderData, dwCallbackType) == 172, "call-back number at 172");

#define TEXT_MESSAGE_OPTION_USERACK 0x2u
#define TEXT_CDMA_OPTION_CALLBACK 0x1u
#define TEXT_CDMA_OPTION_PRIORITY 0x2u

// The router's message-information record, which Text_GetMessageInfo clears
// and sizes (1044 bytes); its other fields are the router's.
typedef struct SmsMessageInfo {
  DWORD cbSize;
  BYTE rgbRouterData[1040];
} SmsMessageInfo;
static_assert(sizeof(SmsMessageInfo) == 1044, "the message-information record is 1044 bytes");

// The record of a received message that Text_Read decodes: the RIL message
// from byte 4 on, behind the record's size.
typedef struct SmsReceivedRecord {
  DWORD cbSize;  // sizeof(SmsReceivedRecord)
  RILMESSAGE rmMessage;
} SmsReceivedRecord;
static_assert(offsetof(SmsReceivedRecord, rmMessage) == 4, "the RIL message from byte 4 on");

// The router's send function, given to Text_Send: sends one RIL message record
// and returns the result.
typedef HRESULT (*PFN_SMS_SENDMESSAGE)(DWORD_PTR dwRouterContext, const RILMESSAGE* pMessage, LPCWSTR pszProtocol);

// The exports of a text provider, bound by these names.
typedef HRESULT (*PFN_TEXT_INITIALIZE)(void);
typedef HRESULT (*PFN_TEXT_DEINITIALIZE)(void);
typedef BOOL (*PFN_TEXT_RECOGNIZEMESSAGE)(const RILMESSAGE* pMessage);
// Clears the record and writes its size.
typedef HRESULT (*PFN_TEXT_GETMESSAGEINFO)(const RILMESSAGE* pMessage, SmsMessageInfo* pInfo);
// The size in bytes of the buffer Text_Read needs for a message's text.
typedef HRESULT (*PFN_TEXT_GETSIZE)(const RILMESSAGE* pMessage, const BYTE* pbProviderData, DWORD cbProviderData,
                                    DWORD* pcbText);
// Fills pMessage for each segment of the user data and hands it to pfnSend
// with dwRouterContext; the result of the last send (or the first failure).
typedef HRESULT (*PFN_TEXT_SEND)(DWORD_PTR dwRouterContext, const BYTE* pbUserData, DWORD cbUserData,
                                 const BYTE* pbProviderData, DWORD cbProviderData, DWORD dwEncoding,
                                 RILMESSAGE* pMessage, PFN_SMS_SENDMESSAGE pfnSend);
// Decodes the text of a received record into pbText (cbText bytes) and its
// provider data; *pcbWritten is the size of the text, also when it did not fit.
typedef HRESULT (*PFN_TEXT_READ)(DWORD_PTR dwRouterContext, const SmsReceivedRecord* pReceived, BYTE* pbText,
                                 DWORD cbText, BYTE* pbProviderData, DWORD cbProviderData, DWORD dwReserved,
                                 DWORD* pcbWritten);
