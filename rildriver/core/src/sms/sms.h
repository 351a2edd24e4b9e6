// The messaging family: the short-message requests (send, service centre,
// message-service options, and the read, write, delete, send-stored and
// acknowledgement requests that are accepted and answered E_NOTIMPL), the
// validation of an outgoing message, the send that waits for the modem's send
// status, the readers that take new messages off the module, and the
// RILMESSAGE records built from the modem's records for the clients.
//
// A send is stored in the bridge's one message slot, then sent; the command
// stays parked until the send status that belongs to it (its CDMA message id,
// or for GSM its place among the sends) answers it, or until its time-out.
//
// A received message is taken off the module only while a client can take it:
// with no client ready it stays on the module and is read again when a client
// opens its notification queue or the next message arrives.
#pragma once

#include <ril.h>
#include <veknotifyvariant.h>
#include <veksms.h>
#include <windows.h>

#include <atomic>
#include <cstddef>

#include "cmdtimeouts.h"  // SMS_SEND_TIMEOUT_MS

class CRadio;

// ---- request inputs ----
#define SMS_SERVICEINFO_SIZE 52u      // RILMSGSERVICEINFO
#define SMS_MSGCONFIG_SIZE 536u       // RILMSGCONFIG
#define SMS_SENDMSG_INPUT_SIZE 2760u  // RILMESSAGE and the send options (not used)
#define SMS_CBCONFIG_MIN_INPUT 16u    // the cell-broadcast configuration's head
#define SMS_CBCONFIG_RANGES 0x4u      // its parameter bit that must be present
static_assert(sizeof(RILMSGSERVICEINFO) == SMS_SERVICEINFO_SIZE, "service options are 52 bytes");
static_assert(sizeof(RILMSGCONFIG) == SMS_MSGCONFIG_SIZE, "message configuration is 536 bytes");
static_assert(sizeof(RILMESSAGE) + 4 == SMS_SENDMSG_INPUT_SIZE, "a send is a message and its options");

// The message-service locations (1 to 3) and the classes the module reports.
#define SMS_MSGLOCATIONS 4u
#define SMS_MSGCLASSES_ALL 0x30000u

// The modem calls' time-out (the send's own is with the other waits for the
// module's answers, cmdtimeouts.h).
#define SMS_MODEM_TIMEOUT_MS 8000u
// The pause between storing a message and sending it.
#define SMS_STORE_SEND_PAUSE_MS 100u
// The CDMA body buffer; longer bodies are cut to it.
#define SMS_CDMA_BODY_MAX 240u
// The service-centre text the modem gives (with its terminator).
#define SMS_SMSC_TEXT_BYTES 256u

// ---- RILMESSAGE parameter bits of the IS-637 message types ----
#define IS637_PARAM_TYPE 0x00000002u
#define IS637_PARAM_ORIGADDRESS 0x00000008u
#define IS637_PARAM_CALLBACK 0x00000010u
#define IS637_PARAM_DESTADDRESS 0x00000020u
#define IS637_PARAM_SCRECEIVETIME 0x00000040u
#define IS637_PARAM_NUMMSGS 0x00000080u
#define IS637_PARAM_PRIVACY 0x00000100u
#define IS637_PARAM_PRIORITY 0x00000200u
#define IS637_PARAM_TELESERVICE 0x00000400u
#define IS637_PARAM_LANGUAGE 0x00000800u
#define IS637_PARAM_VALIDITYABS 0x00001000u
#define IS637_PARAM_DEFERREDABS 0x00004000u
#define IS637_PARAM_ENCODING 0x00020000u
#define IS637_PARAM_BEARERREPLY 0x00200000u
#define IS637_PARAM_MSGLENGTH 0x01000000u
#define IS637_PARAM_MSG 0x08000000u
#define IS637_PARAM_MSGID 0x20000000u
#define IS637_PARAM_MODEMFLAG 0x40000000u

// IS-637 teleservices and encodings of RILMESSAGE.
#define IS637_TELESERVICE_PAGING 1u
#define IS637_TELESERVICE_MESSAGING 2u
#define IS637_TELESERVICE_VOICEMAIL 3u
#define IS637_TELESERVICE_WAP 4u
#define IS637_ENCODING_IA5 1u
#define IS637_ENCODING_ASCII7 2u
#define IS637_ENCODING_UNICODE 3u
#define IS637_ENCODING_GSM7 4u
#define IS637_ENCODING_OCTET 5u
// Status kinds of an IS-637 status message.
#define IS637_STATUS_DELIVERYACK 2u
#define IS637_STATUS_USERACK 3u

// The platform's protocol ids (RILMESSAGE dwProtocolID) below this value.
#define SMS_PROTOCOLID_LIMIT 39u
// Delivery statuses below this value; command types 1 to 4.
#define SMS_DLVSTATUS_LIMIT 25u
#define SMS_COMMANDTYPE_MAX 4u
#define SMS_MSGREFERENCE_MAX 255u

// The voice-mail counters the messaging family keeps.
#define SMS_VMAIL_LINE1_KEY u"System\\State\\Messages\\vmail\\Line1\\Unread"
#define SMS_VMAIL_TOTAL_KEY u"System\\State\\Messages\\vmail\\Total\\Unread"
#define SMS_VMAIL_COUNT_VALUE u"Count"
// A count of waiting voice messages that is not known.
#define SMS_VMAIL_COUNT_UNKNOWN 0xFFFFFFFFu

// The destination that the GSM send turns into the operator's service number.
#define SMS_SERVICE_NUMBER u"6245"
#define SMS_SERVICE_NUMBER_ROUTED u"36245"
#define SMS_SERVICE_NUMBER_MARIDEL u"500"
#define SMS_OPERATOR_MARIDEL u"Maridel"
// The carrier whose alphanumeric CDMA destinations are all letters.
#define SMS_CARRIER_LETTER_ADDRESSES 2u

// The id of the last outgoing CDMA message (its RILMESSAGE message id).
extern std::atomic<DWORD> g_nMsgID;

// ---- request handlers (IOCTL functions) ----
HRESULT RILDrv_GetMsgServiceOptions(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetMsgServiceOptions(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_GetMsgConfig(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetMsgConfig(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_ReadMsg(DWORD_PTR dwOpenData, DWORD dwIndex);
HRESULT RILDrv_DeleteMsg(DWORD_PTR dwOpenData, DWORD dwIndex);
HRESULT RILDrv_WriteMsg(DWORD_PTR dwOpenData);
HRESULT RILDrv_SendMsg(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_SendStoredMsg(DWORD_PTR dwOpenData, DWORD dwIndex);
HRESULT RILDrv_SendMsgAcknowledgement(DWORD_PTR dwOpenData);
HRESULT RILDrv_GetCellBroadcastMsgConfig(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetCellBroadcastMsgConfig(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);

// ---- validation of an outgoing message (S_OK or the failure code) ----
HRESULT ValidateMessage(const RILMESSAGE* pMsg);
HRESULT ValidateSubmitMsg(const RILMESSAGE* pMsg);
HRESULT ValidateIS637SubmitMsg(const RILMESSAGE* pMsg);
HRESULT ValidateCmdMsg(const RILMESSAGE* pMsg);
HRESULT ValidateDeliverMsg(const RILMESSAGE* pMsg);
HRESULT EncodeStatusMsg(const RILMESSAGE* pMsg);
HRESULT ValidateRawMsg(const RILMESSAGE* pMsg);
HRESULT ValidateMsgAddress(const RILADDRESS* pAddress);
HRESULT ValidateMsgDCS(const RILMSGDCS* pDcs);
HRESULT ValidateMsgProtocolID(DWORD dwProtocolID);
HRESULT ValidateMsgDlvStatus(DWORD dwStatus);
HRESULT ValidateMsgValidityPeriod(DWORD dwFormat);

// ---- outgoing records ----
// The GSM destination digits of an address text: a text equal to the
// operator's service number is replaced first (pszOperator: the registered
// operator's name), then only the decimal digits are kept and packed two to a
// byte, the first in the low half, an odd count ending with 0xF. S_OK with the
// digits in pbPacked (VEK_GSM_ADDRESS_BYTES) and their count; E_INVALIDARG
// for an empty text, no digit or more digits than the record holds.
HRESULT PackGsmDestination(LPCWSTR pszAddress, LPCWSTR pszOperator, BYTE* pbPacked, DWORD* pcDigits);
// The GSM record of a validated submit (everything but the service centre,
// which the modem's default fills). S_OK or E_INVALIDARG / E_FAIL.
HRESULT BuildGsmSubmitRecord(const RILMESSAGE* pMsg, LPCWSTR pszOperator, VEK_STRUCT_GsmSmsOut* pOut);
// The CDMA record of an IS-637 submit; pbBody (SMS_CDMA_BODY_MAX bytes) takes
// the body and pOut points at it. pszOwnNumber is the default call-back
// number, dwCarrierIndex decides which destinations are alphanumeric. S_OK or
// E_INVALIDARG for a destination or call-back number the record cannot hold.
HRESULT BuildCdmaSubmitRecord(const RILMESSAGE* pMsg, LPCWSTR pszOwnNumber, DWORD dwCarrierIndex,
                              VEK_STRUCT_CdmaSmsOut* pOut, BYTE* pbBody);

// ---- received records ----
// A GSM deliver as the platform's message: addresses, data coding, protocol
// id, the service centre's time stamp in UTC, header and body.
void BuildGsmDeliverMessage(const VEK_STRUCT_GsmSmsIn& in, RILMESSAGE* pMsg);
// A CDMA deliver or acknowledgement; FALSE when the record is skipped (a WAP
// push, a message type the driver does not take, an empty record).
BOOL BuildCdmaMessage(const VEK_STRUCT_CdmaSmsIn& in, RILMESSAGE* pMsg);
// The IS-637 deliver that carries a count of waiting voice messages.
void BuildVoiceMailMessage(DWORD dwCount, RILMESSAGE* pMsg);
// The notification a received message is broadcast with (the class-2 and
// message-waiting messages the phone is to keep have codes of their own).
DWORD ReceivedMessageCode(const RILMESSAGE* pMsg);
// The platform's protocol id of a TP-PID octet.
DWORD ProtocolIdFromTpPid(BYTE bTpPid);

// ---- reader threads (the thread procedures of the two technologies) ----
DWORD MsgReceiveOnNotifyThreadProcGsm(LPVOID pVoid);
DWORD MsgReceiveOnNotifyThreadProc(LPVOID pVoid);
