// The handset OS's cellular packet interface (RIL-NDIS): the records through
// which the cellular network stack asks the RIL driver for a packet-data
// context, the driver's answer with the packet device's entry points, the
// packet and flow-control records that pass between the stack and the packet
// device, and the two I/O controls of the packet device.
//
// Records that carry a function or a callback context keep native pointers;
// their sizes (and the IOCTL size checks that involve them) are sizeof.
#pragma once

#include <cstddef>

#include "windows.h"

// ---- the packet device's I/O controls ----

// Input: the 4-byte context id. Output: RILNDISFUNCTIONS.
#define IOCTL_RILNDIS_GET_FN_PTR 0x001B00A0u
// Input: RILNDISCALLBACKS. No output.
#define IOCTL_RILNDIS_SET_CB_FN_PTR 0x001B00A4u

// ---- packets ----

typedef struct {
  BYTE* pbyBytes;
  DWORD cByteCount;
} RILNDISBUFFER;

// One IP packet in cBufferCount buffers (one for a packet the device makes).
// dwSize is the record's size with its buffers: sizeof(RILNDISPACKET) for one.
typedef struct {
  DWORD dwContextId;
  DWORD dwSize;
  DWORD cBufferCount;
  RILNDISBUFFER NDISBuffer[1];
} RILNDISPACKET, *PRILNDISPACKET;
static_assert(offsetof(RILNDISPACKET, cBufferCount) == 8, "buffer count at 8");

// A flow-control record of the status callback (valid only during the call).
typedef struct {
  DWORD dwContextId;
  DWORD dwSize;        // 16
  DWORD dwStatusType;  // RILNDIS_STATUS_FLOWCONTROL
  DWORD dwFlowControl; // RILNDIS_XOFF or RILNDIS_XON
} RILNDISSTATUS, *PRILNDISSTATUS;
static_assert(sizeof(RILNDISSTATUS) == 16, "a status record is 16 bytes");
#define RILNDIS_STATUS_FLOWCONTROL 2u
#define RILNDIS_XOFF 0u
#define RILNDIS_XON 1u

// The stack's callbacks; every one gets the stack's callback context first.
typedef void (*PFN_RILNDIS_RECEIVE_PACKET_CB)(PVOID pCallbackContext, PRILNDISPACKET pPacket);
typedef void (*PFN_RILNDIS_TRANSMIT_COMPLETE_CB)(PVOID pCallbackContext, PRILNDISPACKET pPacket);
typedef void (*PFN_RILNDIS_STATUS_CB)(PVOID pCallbackContext, PRILNDISSTATUS pStatus);
// The packet device's entry points.
typedef void (*PFN_RILNDIS_SEND_PACKET)(PRILNDISPACKET pPacket);
typedef void (*PFN_RILNDIS_RECEIVE_PACKET_DONE)(PRILNDISPACKET pPacket);

// Input of IOCTL_RILNDIS_SET_CB_FN_PTR, in this order.
typedef struct {
  PFN_RILNDIS_TRANSMIT_COMPLETE_CB pfnNdisTransmitCompleteCB;
  PFN_RILNDIS_RECEIVE_PACKET_CB pfnNdisReceivingPacketCB;
  PFN_RILNDIS_STATUS_CB pfnNdisStatusCB;
  PVOID pRilCallbackContext;
} RILNDISCALLBACKS;
static_assert(sizeof(RILNDISCALLBACKS) == 4 * sizeof(void*), "four pointers");

// Output of IOCTL_RILNDIS_GET_FN_PTR.
typedef struct {
  PFN_RILNDIS_SEND_PACKET pfnNdisSendPacket;
  PFN_RILNDIS_RECEIVE_PACKET_DONE pfnNdisReceivePacketDone;
} RILNDISFUNCTIONS;
static_assert(sizeof(RILNDISFUNCTIONS) == 2 * sizeof(void*), "two pointers");

// ---- the context request (RIL IOCTL function 159) ----

#define RILNDIS_MAXLENGTH_TEXT 64
// dwParams bits.
#define RILNDIS_PARAM_USERNAME 0x1u
#define RILNDIS_PARAM_PASSWORD 0x2u
#define RILNDIS_PARAM_DNS1 0x4u
#define RILNDIS_PARAM_DNS2 0x8u
#define RILNDIS_PARAM_AUTHTYPE 0x10u

typedef struct {
  DWORD cbSize;  // sizeof(RILNDISGPRSCONTEXT)
  DWORD dwParams;
  DWORD dwContextID;  // the modem profile is its low 8 bits
  DWORD fContextActivation;  // non-zero activate, 0 deactivate
  WCHAR tszUserName[RILNDIS_MAXLENGTH_TEXT];
  WCHAR tszPassword[RILNDIS_MAXLENGTH_TEXT];
  WCHAR tszDNS1[RILNDIS_MAXLENGTH_TEXT];  // dotted decimal
  WCHAR tszDNS2[RILNDIS_MAXLENGTH_TEXT];
  PFN_RILNDIS_RECEIVE_PACKET_CB pfnNdisReceive;
  PFN_RILNDIS_TRANSMIT_COMPLETE_CB pfnNdisTransmit;
  PFN_RILNDIS_STATUS_CB pfnNdisStatus;
  PVOID pCallbackContext;
  DWORD dwAuthentication;
} RILNDISGPRSCONTEXT, *PRILNDISGPRSCONTEXT;
static_assert(offsetof(RILNDISGPRSCONTEXT, tszUserName) == 16 && offsetof(RILNDISGPRSCONTEXT, tszPassword) == 144 &&
                  offsetof(RILNDISGPRSCONTEXT, tszDNS1) == 272 && offsetof(RILNDISGPRSCONTEXT, tszDNS2) == 400 &&
                  offsetof(RILNDISGPRSCONTEXT, pfnNdisReceive) == 528 &&
                  offsetof(RILNDISGPRSCONTEXT, pCallbackContext) == 528 + 3 * sizeof(void*) &&
                  offsetof(RILNDISGPRSCONTEXT, dwAuthentication) == 528 + 4 * sizeof(void*),
              "context request layout");

// ---- the answer of a successful activation ----

#define RILNDIS_IPV4 1u
#define RILNDIS_IPV6 2u
// RILNDISIPCONFIG dwParams bits.
#define RILNDIS_IP_ADDRESS 0x1u
#define RILNDIS_IP_PRIMARYDNS 0x2u
#define RILNDIS_IP_SECONDARYDNS 0x4u
#define RILNDIS_IP_GATEWAY 0x8u
#define RILNDIS_IP_SUBNETMASK 0x10u

typedef struct {
  DWORD cbSize;  // 104
  DWORD dwContextId;
  DWORD dwProtocol;  // RILNDIS_IPV4 or RILNDIS_IPV6
  DWORD dwParams;
  union {
    struct {
      DWORD dwIpAddress;  // first octet in the most significant byte
      DWORD dwPrimaryDNS;
      DWORD dwSecondaryDNS;
      DWORD dwDefaultGateway;
      DWORD dwSubnetMask;
    } ipv4;
    struct {
      BYTE rgbyIpAddress[16];
      BYTE rgbyPrimaryDNS[16];
      BYTE rgbySecondaryDNS[16];
      BYTE rgbyDefaultGateway[16];
      BYTE rgbySubnetMask[16];
    } ipv6;
  };
  BYTE rgbReserved[104 - 16 - 80];
} RILNDISIPCONFIG;
static_assert(sizeof(RILNDISIPCONFIG) == 104, "an IP configuration is 104 bytes");
static_assert(offsetof(RILNDISIPCONFIG, ipv4) == 16, "addresses at 16");

typedef struct {
  DWORD cbSize;  // sizeof(RILNDISCONTEXTRESPONSE)
  DWORD dwParams;  // 3
  DWORD dwContextId;
  DWORD dwError;   // 0
  PFN_RILNDIS_SEND_PACKET pfnNdisSendPacket;
  PFN_RILNDIS_RECEIVE_PACKET_DONE pfnNdisReceivePacketDone;
  RILNDISIPCONFIG IPConfig;
} RILNDISCONTEXTRESPONSE;
static_assert(offsetof(RILNDISCONTEXTRESPONSE, pfnNdisSendPacket) == 16 &&
                  offsetof(RILNDISCONTEXTRESPONSE, IPConfig) == 16 + 2 * sizeof(void*),
              "context response layout");
#define RILNDIS_RESPONSE_PARAMS 3u

// Error codes of a failed activation (the 4-byte blob of its error answer).
#define RILNDIS_ERROR_ACTIVATION 1u    // the modem context could not be activated
#define RILNDIS_ERROR_CHANNEL 2u       // the packet device could not be opened
#define RILNDIS_ERROR_IPCONFIG 3u      // no IP configuration
#define RILNDIS_ERROR_FUNCTIONS 4u     // the entry-point exchange failed

// ---- the context-status notification (RIL_NOTIFY_GPRSCONNECTIONSTATUS) ----

typedef struct {
  DWORD cbSize;  // 16
  DWORD dwReason;
  DWORD dwContextId;
  DWORD fActivated;  // 1 connected, 0 closed
} RILNDISCONTEXTSTATUS;
static_assert(sizeof(RILNDISCONTEXTSTATUS) == 16, "a context status is 16 bytes");
#define RILNDIS_REASON_SESSIONENDED 1u  // the packet session ended, or no such context
#define RILNDIS_REASON_CLOSED 4u        // closed for any other reason
#define RILNDIS_REASON_CONNECTED 5u

// ---- the RIL proxy's call ----

// IOCTL function 159 of the RIL driver.
#define IOCTL_RIL_NDISSETGPRSCONTEXTACTIVATED ((DWORD)(0x03000000u + 4u * 159u))

typedef HANDLE HRIL;
extern "C" {
// Asks the driver to activate or deactivate the context: the command id of the
// later answer (RILNDISCONTEXTRESPONSE for a successful activation, a 4-byte
// error code for a failed one), 0 for context 0, or a failure HRESULT.
HRESULT RIL_NdisSetGPRSContextActivated(HRIL hRil, const RILNDISGPRSCONTEXT* lpGprsContext);
}  // extern "C"
