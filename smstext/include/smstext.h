// The SMS text provider's exports. The SMS router loads the module by name
// ("smstext.dll") and binds these by name; their types are the router's
// contract (smsprovider.h).
#pragma once

#include <type_traits>

#include "smsprovider.h"

#define SMSTEXT_API extern "C" __attribute__((visibility("default")))

SMSTEXT_API HRESULT Text_Initialize(void);
SMSTEXT_API HRESULT Text_Deinitialize(void);
// TRUE for an IS-637 deliver of the paging or messaging teleservice.
SMSTEXT_API BOOL Text_RecognizeMessage(const RILMESSAGE* pMessage);
// Clears the router's 1044-byte record and writes its size; S_FALSE.
SMSTEXT_API HRESULT Text_GetMessageInfo(const RILMESSAGE* pMessage, SmsMessageInfo* pInfo);
// The text buffer Text_Read needs for the largest text a message can carry.
SMSTEXT_API HRESULT Text_GetSize(const RILMESSAGE* pMessage, const BYTE* pbProviderData, DWORD cbProviderData,
                                 DWORD* pcbText);
// Cuts the user data into numbered segments of 7-bit text, fills pMessage for
// each and hands it to pfnSend; the result of the last send.
SMSTEXT_API HRESULT Text_Send(DWORD_PTR dwRouterContext, const BYTE* pbUserData, DWORD cbUserData,
                              const BYTE* pbProviderData, DWORD cbProviderData, DWORD dwEncoding,
                              RILMESSAGE* pMessage, PFN_SMS_SENDMESSAGE pfnSend);
// Decodes a received message's text into 16-bit characters and its options
// into the provider data.
SMSTEXT_API HRESULT Text_Read(DWORD_PTR dwRouterContext, const SmsReceivedRecord* pReceived, BYTE* pbText,
                              DWORD cbText, BYTE* pbProviderData, DWORD cbProviderData, DWORD dwReserved,
                              DWORD* pcbWritten);

static_assert(std::is_same_v<decltype(&Text_Initialize), PFN_TEXT_INITIALIZE>);
static_assert(std::is_same_v<decltype(&Text_Deinitialize), PFN_TEXT_DEINITIALIZE>);
static_assert(std::is_same_v<decltype(&Text_RecognizeMessage), PFN_TEXT_RECOGNIZEMESSAGE>);
static_assert(std::is_same_v<decltype(&Text_GetMessageInfo), PFN_TEXT_GETMESSAGEINFO>);
static_assert(std::is_same_v<decltype(&Text_GetSize), PFN_TEXT_GETSIZE>);
static_assert(std::is_same_v<decltype(&Text_Send), PFN_TEXT_SEND>);
static_assert(std::is_same_v<decltype(&Text_Read), PFN_TEXT_READ>);
