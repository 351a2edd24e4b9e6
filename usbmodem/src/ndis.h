// The network adapter over the "PDP" interface, as the attach and removal
// reach it.
#pragma once

#include "windows.h"

// Registers the adapter ("KWOrloUSBNDIS", instance "KWOrloUSBNDIS1"); the
// NDIS status, 0 on success.
DWORD RegisterNdisAdapter();
DWORD DeregisterNdisAdapter();
// The "PDP" interface's send thread (argument: the USB_CHANNEL).
DWORD BulkOutMiniportThread(LPVOID pChannel);
// The bytes of one bulk-in transfer of the "PDP" interface, for the adapter.
struct USB_CHANNEL;
void DeliverPacketTransfer(USB_CHANNEL* pChannel, const BYTE* pBytes, DWORD dwLength);
