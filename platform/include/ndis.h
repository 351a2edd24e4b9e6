// The NDIS 5.1 miniport interface of the handset OS, as far as the system's
// network adapter uses it: the wrapper and the miniport's registration, the
// adapter's attributes, configuration reading, spin locks, events, timers,
// memory, the error log, packets and buffers, status and receive indications,
// send completion, and the OS's adapter registration that loads a miniport.
//
// The wrapper is a stand-in (host/ndis.h): it loads the miniport named by the
// adapter's registry key, initialises one adapter and plays the protocol side.
#pragma once

#include "windows.h"

typedef int NDIS_STATUS, *PNDIS_STATUS;
typedef void* NDIS_HANDLE;
typedef NDIS_HANDLE* PNDIS_HANDLE;
typedef ULONG NDIS_OID;
typedef unsigned char BOOLEAN;

#define NDIS_STATUS_SUCCESS ((NDIS_STATUS)0x00000000)
#define NDIS_STATUS_PENDING ((NDIS_STATUS)0x00000103)
#define NDIS_STATUS_NOT_ACCEPTED ((NDIS_STATUS)0x00010003)
#define NDIS_STATUS_MEDIA_CONNECT ((NDIS_STATUS)0x4001000B)
#define NDIS_STATUS_MEDIA_DISCONNECT ((NDIS_STATUS)0x4001000C)
#define NDIS_STATUS_HARD_ERRORS ((NDIS_STATUS)0x80010004)
#define NDIS_STATUS_FAILURE ((NDIS_STATUS)0xC0000001)
#define NDIS_STATUS_RESOURCES ((NDIS_STATUS)0xC000009A)
#define NDIS_STATUS_NOT_SUPPORTED ((NDIS_STATUS)0xC00000BB)
#define NDIS_STATUS_OPEN_FAILED ((NDIS_STATUS)0xC0010007)
#define NDIS_STATUS_MULTICAST_FULL ((NDIS_STATUS)0xC0010009)
#define NDIS_STATUS_INVALID_LENGTH ((NDIS_STATUS)0xC0010014)
#define NDIS_STATUS_BUFFER_TOO_SHORT ((NDIS_STATUS)0xC0010016)
#define NDIS_STATUS_UNSUPPORTED_MEDIA ((NDIS_STATUS)0xC0010019)

#define NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION 0xC0001391u
#define NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER 0xC0001393u

#define NDIS_ATTRIBUTE_DESERIALIZE 0x00000020u

typedef enum { NdisMedium802_3 = 0, NdisMedium802_5 = 1, NdisMediumWan = 3 } NDIS_MEDIUM, *PNDIS_MEDIUM;
typedef enum { NdisInterfaceInternal = 0 } NDIS_INTERFACE_TYPE;
typedef enum { NdisParameterInteger = 0, NdisParameterString = 2 } NDIS_PARAMETER_TYPE;

typedef struct {
  USHORT Length;         // bytes, without a terminating zero
  USHORT MaximumLength;  // bytes
  WCHAR* Buffer;
} NDIS_STRING, *PNDIS_STRING;

typedef struct {
  NDIS_PARAMETER_TYPE ParameterType;
  union {
    ULONG IntegerData;
    NDIS_STRING StringData;
  } ParameterData;
} NDIS_CONFIGURATION_PARAMETER, *PNDIS_CONFIGURATION_PARAMETER;

// ---- packets and buffers
typedef struct NDIS_BUFFER {
  struct NDIS_BUFFER* Next;
  void* VirtualAddress;
  UINT Length;
} NDIS_BUFFER, *PNDIS_BUFFER;

typedef struct {
  PNDIS_BUFFER Head;
  NDIS_STATUS Status;
  alignas(void*) BYTE MiniportReserved[2 * sizeof(void*)];  // the miniport's while it holds the packet
} NDIS_PACKET, *PNDIS_PACKET;

// Buffers, their count, the first buffer and the total length.
void NdisQueryPacket(PNDIS_PACKET Packet, PUINT PhysicalBufferCount, PUINT BufferCount, PNDIS_BUFFER* FirstBuffer,
                     PUINT TotalPacketLength);
void NdisQueryBuffer(PNDIS_BUFFER Buffer, PVOID* VirtualAddress, PUINT Length);
void NdisGetNextBuffer(PNDIS_BUFFER CurrentBuffer, PNDIS_BUFFER* NextBuffer);
#define NDIS_SET_PACKET_STATUS(packet, status) ((packet)->Status = (status))
#define NDIS_GET_PACKET_STATUS(packet) ((packet)->Status)

// ---- locks, events, timers, memory
typedef struct {
  CRITICAL_SECTION cs;
} NDIS_SPIN_LOCK, *PNDIS_SPIN_LOCK;
void NdisAllocateSpinLock(PNDIS_SPIN_LOCK SpinLock);
void NdisFreeSpinLock(PNDIS_SPIN_LOCK SpinLock);
void NdisAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock);
void NdisReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock);

typedef struct {
  HANDLE hEvent;  // manual reset
} NDIS_EVENT, *PNDIS_EVENT;
void NdisInitializeEvent(PNDIS_EVENT Event);
void NdisFreeEvent(PNDIS_EVENT Event);
void NdisSetEvent(PNDIS_EVENT Event);
void NdisResetEvent(PNDIS_EVENT Event);
// TRUE when the event was set within the time (0: no time-out).
BOOLEAN NdisWaitEvent(PNDIS_EVENT Event, UINT MsToWait);

typedef void (*PNDIS_TIMER_FUNCTION)(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                                     PVOID SystemSpecific3);
struct NdisTimerState;
typedef struct {
  NdisTimerState* State;  // the wrapper's
} NDIS_MINIPORT_TIMER, *PNDIS_MINIPORT_TIMER;
void NdisMInitializeTimer(PNDIS_MINIPORT_TIMER Timer, NDIS_HANDLE MiniportAdapterHandle,
                          PNDIS_TIMER_FUNCTION TimerFunction, PVOID FunctionContext);
// Arms the timer (again) to run its function once after MillisecondsToDelay
// on the host clock, on a thread of the wrapper.
void NdisMSetTimer(PNDIS_MINIPORT_TIMER Timer, UINT MillisecondsToDelay);
// *TimerCancelled TRUE when the armed timer was stopped before its function
// began; FALSE when it was not armed or its function is running or ran.
void NdisMCancelTimer(PNDIS_MINIPORT_TIMER Timer, BOOLEAN* TimerCancelled);
// Ends the timer's thread (waiting for a running function); the timer must
// not be set again. The miniport calls it before it frees the timer.
void NdisMFreeTimer(PNDIS_MINIPORT_TIMER Timer);
void NdisMSleep(ULONG MicrosecondsToSleep);

NDIS_STATUS NdisAllocateMemoryWithTag(PVOID* VirtualAddress, UINT Length, ULONG Tag);
void NdisFreeMemory(PVOID VirtualAddress, UINT Length, UINT MemoryFlags);
void NdisZeroMemory(PVOID Destination, ULONG Length);
void NdisMoveMemory(PVOID Destination, const void* Source, ULONG Length);

// ---- configuration
void NdisOpenConfiguration(PNDIS_STATUS Status, PNDIS_HANDLE ConfigurationHandle,
                           NDIS_HANDLE WrapperConfigurationContext);
// The parameter lives until the configuration is closed.
void NdisReadConfiguration(PNDIS_STATUS Status, PNDIS_CONFIGURATION_PARAMETER* ParameterValue,
                           NDIS_HANDLE ConfigurationHandle, PNDIS_STRING Keyword, NDIS_PARAMETER_TYPE ParameterType);
void NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle);
void NdisInitUnicodeString(PNDIS_STRING Destination, const WCHAR* Source);

void NdisWriteErrorLogEntry(NDIS_HANDLE MiniportAdapterHandle, ULONG ErrorCode, ULONG NumberOfErrorValues, ...);

// ---- the miniport's registration
typedef BOOLEAN (*W_CHECK_FOR_HANG_HANDLER)(NDIS_HANDLE MiniportAdapterContext);
typedef void (*W_HALT_HANDLER)(NDIS_HANDLE MiniportAdapterContext);
typedef NDIS_STATUS (*W_INITIALIZE_HANDLER)(PNDIS_STATUS OpenErrorStatus, PUINT SelectedMediumIndex,
                                            PNDIS_MEDIUM MediumArray, UINT MediumArraySize,
                                            NDIS_HANDLE MiniportAdapterHandle,
                                            NDIS_HANDLE WrapperConfigurationContext);
typedef NDIS_STATUS (*W_QUERY_INFORMATION_HANDLER)(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                                   PVOID InformationBuffer, ULONG InformationBufferLength,
                                                   PULONG BytesWritten, PULONG BytesNeeded);
typedef NDIS_STATUS (*W_RESET_HANDLER)(BOOLEAN* AddressingReset, NDIS_HANDLE MiniportAdapterContext);
typedef NDIS_STATUS (*W_SEND_HANDLER)(NDIS_HANDLE MiniportAdapterContext, PNDIS_PACKET Packet, UINT Flags);
typedef NDIS_STATUS (*W_SET_INFORMATION_HANDLER)(NDIS_HANDLE MiniportAdapterContext, NDIS_OID Oid,
                                                 PVOID InformationBuffer, ULONG InformationBufferLength,
                                                 PULONG BytesRead, PULONG BytesNeeded);
typedef NDIS_STATUS (*W_TRANSFER_DATA_HANDLER)(PNDIS_PACKET Packet, PUINT BytesTransferred,
                                               NDIS_HANDLE MiniportAdapterContext,
                                               NDIS_HANDLE MiniportReceiveContext, UINT ByteOffset,
                                               UINT BytesToTransfer);
typedef void (*W_PNP_EVENT_NOTIFY_HANDLER)(NDIS_HANDLE MiniportAdapterContext, int PnPEvent, PVOID InformationBuffer,
                                           ULONG InformationBufferLength);
typedef void (*ADAPTER_SHUTDOWN_HANDLER)(PVOID ShutdownContext);

typedef struct {
  UCHAR MajorNdisVersion;
  UCHAR MinorNdisVersion;
  UINT Reserved;
  W_CHECK_FOR_HANG_HANDLER CheckForHangHandler;
  void* DisableInterruptHandler;
  void* EnableInterruptHandler;
  W_HALT_HANDLER HaltHandler;
  void* HandleInterruptHandler;
  W_INITIALIZE_HANDLER InitializeHandler;
  void* ISRHandler;
  W_QUERY_INFORMATION_HANDLER QueryInformationHandler;
  void* ReconfigureHandler;
  W_RESET_HANDLER ResetHandler;
  W_SEND_HANDLER SendHandler;
  W_SET_INFORMATION_HANDLER SetInformationHandler;
  W_TRANSFER_DATA_HANDLER TransferDataHandler;
  void* ReturnPacketHandler;
  void* SendPacketsHandler;
  void* AllocateCompleteHandler;
  void* CancelSendPacketsHandler;
  W_PNP_EVENT_NOTIFY_HANDLER PnPEventNotifyHandler;
  ADAPTER_SHUTDOWN_HANDLER AdapterShutdownHandler;
} NDIS51_MINIPORT_CHARACTERISTICS, NDIS_MINIPORT_CHARACTERISTICS, *PNDIS_MINIPORT_CHARACTERISTICS;

// The miniport module's entry (exported by name "DriverEntry").
typedef NDIS_STATUS (*NDIS_DRIVER_ENTRY)(PVOID DriverObject, PVOID RegistryPath);

void NdisMInitializeWrapper(PNDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific1, PVOID SystemSpecific2,
                            PVOID SystemSpecific3);
NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE NdisWrapperHandle, PNDIS_MINIPORT_CHARACTERISTICS Characteristics,
                                  UINT CharacteristicsLength);
void NdisTerminateWrapper(NDIS_HANDLE NdisWrapperHandle, PVOID SystemSpecific);
void NdisMSetAttributesEx(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportAdapterContext,
                          UINT CheckForHangTimeInSeconds, ULONG AttributeFlags, NDIS_INTERFACE_TYPE AdapterType);
void NdisMRegisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle, PVOID ShutdownContext,
                                         ADAPTER_SHUTDOWN_HANDLER ShutdownHandler);
void NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE MiniportHandle);

// ---- indications to the protocol side
void NdisMIndicateStatus(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS GeneralStatus, PVOID StatusBuffer,
                         UINT StatusBufferSize);
void NdisMIndicateStatusComplete(NDIS_HANDLE MiniportAdapterHandle);
void NdisMEthIndicateReceive(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportReceiveContext, PVOID HeaderBuffer,
                             UINT HeaderBufferSize, PVOID LookaheadBuffer, UINT LookaheadBufferSize, UINT PacketSize);
void NdisMEthIndicateReceiveComplete(NDIS_HANDLE MiniportAdapterHandle);
void NdisMSendComplete(NDIS_HANDLE MiniportAdapterHandle, PNDIS_PACKET Packet, NDIS_STATUS Status);

// ---- the OS's adapter registration: loads the miniport module that the
// adapter's key names (HKEY_LOCAL_MACHINE "Comm\<AdapterName>" "ImageName"),
// calls its DriverEntry and initialises the instance with the parameters of
// "Comm\<InstanceName>\Parms". Deregistration halts it and frees the module.
void NdisRegisterAdapter(PNDIS_STATUS Status, const WCHAR* AdapterName, const WCHAR* InstanceName);
void NdisDeregisterAdapter(PNDIS_STATUS Status, const WCHAR* InstanceName);
