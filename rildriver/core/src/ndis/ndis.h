// The RIL-NDIS packet path: the platform's cellular network stack asks for a
// packet-data context; the driver writes the credentials into the modem's
// profile, activates it, opens the packet device "KWD1", hands the stack's
// callbacks to the device and the device's entry points (with the IP
// configuration) to the stack. Packets then pass between the stack and the
// device directly.
//
// At most three contexts. Requests run on the client's IOCTL thread and only
// fill a slot, register the answer and post an event; everything else - the
// modem activation, the channel, the IP configuration, every close - runs on
// the one RIL-NDIS event thread, so closes are serialised by construction.
// The end of the modem's packet session is handed to that thread as a
// request, and every activation still in flight is answered with a failure.
//
// One channel serves every context, and the device passes packets to one set
// of callbacks: those of the context it was last given. When that context
// closes, the device is given those of a context still connected, or the
// channel closes with the last connected one (the device forgets the
// callbacks with its handle). A module may keep one packet session for all
// profiles: a context the modem refused is not deactivated while another
// context holds the session.
#pragma once

#include <atomic>
#include <list>

#include <windows.h>

#include <rilndis.h>

class CRilHandle;
class CRilInstanceHandle;
class Channel;

#define RILNDIS_MAX_CONTEXTS 3u
#define RILNDIS_WAIT_HANDLES 5u  // the NDIS event, the cancel event, three contexts
#define RILNDIS_IPCONFIG_CALLS 4u
#define RILNDIS_IPCONFIG_RETRY_MS 2000u
#define RILNDIS_MODEM_TIMEOUT_MS 8000u
#define RILNDIS_EVENT_QUEUE 4u  // events of one context waiting for the event thread
#define RILNDIS_CHANNEL_NAME u"KWD1"
#define RILNDIS_CHANNEL_BAUD 115200u

// Event types (the platform's OEM_NDIS numbering).
enum : DWORD {
  OEM_NDIS_NULL_EVENT = 0,
  OEM_NDIS_RX_PACKET = 1,
  OEM_NDIS_TX_PACKET_COMPLETE = 2,
  OEM_NDIS_IP_CONFIGURATION = 3,
  OEM_NDIS_XOFF = 4,
  OEM_NDIS_XON = 5,
  OEM_NDIS_INITIALISE_COMPLETE = 6,
  OEM_NDIS_OPEN_COMPLETE = 7,
  OEM_NDIS_CLOSE_COMPLETE = 8,
  OEM_NDIS_TX_PACKET = 9,
  OEM_NDIS_RX_PACKET_COMPLETE = 10,
  OEM_NDIS_OPEN_CONNECTION = 11,
  OEM_NDIS_CLOSE_CONNECTION = 12,
};

// One address of the IP configuration: length 0 none, 4 IPv4, 16 IPv6.
typedef struct {
  BYTE bLength;
  BYTE rgbAddress[16];  // in transmission order
} RILNDISADDRESS;
enum RILNDIS_ITEM { RILNDIS_ITEM_ADDRESS, RILNDIS_ITEM_DNS1, RILNDIS_ITEM_DNS2, RILNDIS_ITEM_GATEWAY,
                    RILNDIS_ITEM_MASK, RILNDIS_ITEM_COUNT };

// One event of a context.
typedef struct {
  DWORD dwType;
  DWORD dwStatus;  // 0 success, else a failure code
  RILNDISADDRESS rgItems[RILNDIS_ITEM_COUNT];
} RILNDISEVENT;

// Builds the answer's IP configuration from the five items (IPv6 when the
// address item has 16 bytes; the IPv4 subnet mask 255.255.255.0 when none).
void BuildRilNdisIpConfig(DWORD dwContextID, const RILNDISEVENT& event, RILNDISIPCONFIG* pConfig);
// A dotted-decimal DNS text as an item: each part's low 8 bits, at most four
// parts; an empty text gives length 0.
void ParseDnsText(const WCHAR* pszText, size_t cchText, RILNDISADDRESS* pItem);

// IOCTL function 159: a context request of exactly sizeof(RILNDISGPRSCONTEXT)
// bytes whose size field says so (else E_INVALIDARG).
HRESULT RILDrv_NdisSetGPRSContextActivated(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);

class CRilNdis {
 public:
  explicit CRilNdis(CRilHandle* pDevice);
  ~CRilNdis();
  CRilNdis(const CRilNdis&) = delete;
  CRilNdis& operator=(const CRilNdis&) = delete;

  BOOL IsReady() const { return m_hNdisEvent != NULL; }
  // A request of the client (its IOCTL thread): the command id of its later
  // answer, 0 for context id 0, or E_FAIL.
  HRESULT SetContextActivated(CRilInstanceHandle* pInstance, const RILNDISGPRSCONTEXT* pRequest);
  // Asks the event thread to close every context (reason 1 when the packet
  // session ended, else 4). Any thread; does not wait.
  void RequestCloseAll(BOOL fSessionEnded);
  // A closing client: its answers are dropped; its contexts stay open.
  void ForgetInstance(CRilInstanceHandle* pInstance);
  // The event thread's body; returns when the cancel event is set, after
  // closing every context.
  DWORD Run(HANDLE hCancelEvent);

  // Open contexts and waiting answers (tests).
  DWORD OpenContexts();
  DWORD PendingAnswers();

 private:
  struct Slot {
    DWORD dwContextID;
    HANDLE hEvent;  // manual-reset; NULL: the slot is free
    RILNDISGPRSCONTEXT request;
    CRilInstanceHandle* pInstance;
    RILNDISEVENT rgEvents[RILNDIS_EVENT_QUEUE];  // posted and not yet taken, oldest first
    DWORD cEvents;
    BOOL fModemActive;  // the modem activated the context
    BOOL fConnected;    // the device gave its entry points for the context
  };
  struct Pending {
    DWORD dwCmdID;
    CRilInstanceHandle* pInstance;
    DWORD dwType;  // OEM_NDIS_OPEN_COMPLETE (activation) or OEM_NDIS_CLOSE_COMPLETE (deactivation)
    HANDLE hEvent;
  };

  void UpdateProfile(const RILNDISGPRSCONTEXT* pRequest);
  BOOL RegisterPending(DWORD dwCmdID, CRilInstanceHandle* pInstance, DWORD dwType, HANDLE hEvent);
  // Answers the first waiting answer of the type and event: error 0 with the
  // response for a successful activation, else the error code.
  void Complete(DWORD dwType, HANDLE hEvent, DWORD dwError, const RILNDISCONTEXTRESPONSE* pResponse);
  // Answers every waiting answer of the event: activations with the error, deactivations OK.
  void CompleteAll(HANDLE hEvent, DWORD dwActivationError);
  BOOL AddWaitHandle(HANDLE hEvent);
  void RemoveWaitHandle(HANDLE hEvent);
  void RebuildWorkingSet();
  // Writes the event into the context's record and sets its event.
  BOOL Post(HANDLE hEvent, DWORD dwType);
  BOOL FindContext(HANDLE hEvent, DWORD* pdwContextID, Slot* pCopy = nullptr);
  void BroadcastStatus(DWORD dwReason, DWORD dwContextID, DWORD fActivated);

  // Event handlers (the event thread).
  void HandleInitialiseComplete(HANDLE hEvent, const RILNDISEVENT& event);
  void HandleOpenComplete(HANDLE hEvent, const RILNDISEVENT& event);
  void HandleIpConfiguration(HANDLE hEvent, const RILNDISEVENT& event);
  void HandleCloseComplete(HANDLE hEvent, const RILNDISEVENT& event);
  // Closes the context (reason 1 or 4) and deactivates it on the modem, moves
  // the device's packets to a context still connected or closes the channel,
  // and answers what still waits for it: activations with the error code.
  // The deactivation's result (S_OK when none was due).
  HRESULT CloseContext(HANDLE hEvent, BOOL fSessionEnded, DWORD dwActivationError);
  void QueueEventLocked(Slot* pSlot, const RILNDISEVENT& event);
  void SetSlotFlag(HANDLE hEvent, BOOL Slot::*pfFlag);
  void CloseAllContexts(BOOL fSessionEnded);
  void CloseChannel();
  // Gives the device the context's callbacks and takes its entry points for
  // the context's id: 0, or RILNDIS_ERROR_FUNCTIONS.
  DWORD BindDevice(const Slot& slot);
  BOOL ReadIpConfiguration(DWORD dwContextID, DWORD* prgdwValues);

  CRilHandle* m_pDevice;
  // Lock order: the context lock first; inside it the responses lock or the
  // wait-set lock (never both); a client's queue lock inside the responses lock.
  CRITICAL_SECTION m_csResponses;
  CRITICAL_SECTION m_csContexts;
  CRITICAL_SECTION m_csWaitSet;
  Slot m_rgSlots[RILNDIS_MAX_CONTEXTS];  // m_csContexts
  WCHAR m_szDns1[RILNDIS_MAXLENGTH_TEXT];  // the DNS override texts, m_csContexts
  WCHAR m_szDns2[RILNDIS_MAXLENGTH_TEXT];
  std::list<Pending> m_lstPending;  // m_csResponses
  HANDLE m_rghMaster[RILNDIS_WAIT_HANDLES];  // m_csWaitSet
  DWORD m_cMaster;
  HANDLE m_rghWorking[RILNDIS_WAIT_HANDLES];  // the event thread's copy
  DWORD m_cWorking;
  HANDLE m_hNdisEvent;  // auto-reset: the wait set changed or a close-all is asked for
  std::atomic<DWORD> m_dwCloseAll{0};  // 0 none, 1 session ended, 2 any other reason
  // The event thread's alone.
  Channel* m_pIPChannel;
  RILNDISFUNCTIONS m_NDISGetPtr;
  HANDLE m_hRouted;  // the context whose callbacks the device was last given, NULL for none
};
