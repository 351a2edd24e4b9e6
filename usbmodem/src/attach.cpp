// USBDeviceAttach: the module is checked, described, configured from the
// registry and set up, channel by channel, with its stream devices, threads,
// named events and registry values. An attach that fails part way takes down
// what it built (teardown.cpp).
#include <atomic>

#include "miniport.h"
#include "serial.h"
#include "settings.h"
#include "teardown.h"
#include "transport.h"

namespace {

constexpr DWORD kGuardWaits = 10;
constexpr DWORD kGuardSleepMs = 1000;
constexpr DWORD kVersionQueries = 11;
constexpr BYTE kMdlmType = 0x24;
constexpr BYTE kMdlmFunctional = 0x12;
constexpr BYTE kMdlmDetail = 0x13;

// The notification context of the next attach (usbmodem.h, notifyContext).
std::atomic<uintptr_t> g_nextNotifyContext{0};

// What an attach that gives up mid-way reports.
BOOL Refuse(LPBOOL fAcceptControl) {
  if (fAcceptControl != nullptr) *fAcceptControl = FALSE;
  gModem.hDevice = nullptr;
  gModem.lpUSBDIFuncs = nullptr;
  return FALSE;
}

// A refusal after the attach built something: the teardown forgets the
// device itself (perhaps later, once a thread it left running has ended).
BOOL TearDownAndRefuse(LPBOOL fAcceptControl) {
  TearDownInstance(TeardownCause::FailedAttach);
  *fAcceptControl = FALSE;
  return FALSE;
}

// The device left while the attach was under way: nothing it asks of the
// device is answered any more, and its removal is still to come.
BOOL DeviceLeft(LPBOOL fAcceptControl) {
  NKDbgPrintfW(u"usbmodem USBDeviceAttach: the device left during the attach.\r\n");
  return TearDownAndRefuse(fAcceptControl);
}

BOOL IsAcceptedProduct(WORD idProduct) {
  for (WORD id : kAcceptedProductIds)
    if (id == idProduct) return TRUE;
  return FALSE;
}

// Step 6: the configuration descriptor, read whole, for its attributes and
// the capabilities of its MDLM detail descriptors.
BOOL ReadConfiguration(LPCUSB_CONFIGURATION pConfig) {
  const WORD wTotal = pConfig->Descriptor.wTotalLength;
  BYTE* pBuffer = static_cast<BYTE*>(VEKCreateMemory(wTotal));
  if (pBuffer == nullptr) return FALSE;
  USB_TRANSFER hTransfer = gModem.lpUSBDIFuncs->lpGetDescriptor(gModem.hDevice, nullptr, nullptr, 0,
                                                                USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, wTotal, pBuffer);
  DWORD dwBytes = 0, dwStatus = USB_NOT_COMPLETE_ERROR, dwError = 0;
  if (hTransfer == nullptr) {
    dwError = GetLastError();
  } else {
    gModem.lpUSBDIFuncs->lpGetTransferStatus(hTransfer, &dwBytes, &dwStatus);
    gModem.lpUSBDIFuncs->lpCloseTransfer(hTransfer);
    if (dwStatus != USB_NO_ERROR && dwStatus != USB_DATA_UNDERRUN_ERROR)
      dwError = dwStatus == USB_STALL_ERROR ? ERROR_NOT_SUPPORTED : ERROR_GEN_FAILURE;  // 50, 31
  }
  if (hTransfer == nullptr || dwError != 0) {
    NKDbgPrintfW(u"Error getting descriptor %u, %u. Err=%u\r\n", USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, dwError);
    VEKFreeMemory(pBuffer);
    return FALSE;
  }
  // Only the bytes that arrived are walked, each descriptor by its own length.
  if (dwBytes > wTotal) dwBytes = wTotal;
  gModem.Attributes = dwBytes >= sizeof(USB_CONFIGURATION_DESCRIPTOR) ? pBuffer[7] : pConfig->Descriptor.bmAttributes;
  gModem.ControlCapabilities = 0;
  gModem.DataCapabilities = 0;
  bool bAfterFunctional = false;
  for (DWORD at = 0; at + 2 <= dwBytes;) {
    const BYTE bLength = pBuffer[at];
    if (bLength < 2 || at + bLength > dwBytes) break;
    const BYTE bType = pBuffer[at + 1];
    const BYTE bSubtype = bLength >= 3 ? pBuffer[at + 2] : 0;
    if (bType == kMdlmType && bSubtype == kMdlmDetail && bLength >= 6 && bAfterFunctional) {
      gModem.ControlCapabilities |= pBuffer[at + 4];
      gModem.DataCapabilities |= pBuffer[at + 5];
      NKDbgPrintfW(u"usbmodem USBDeviceAttach: Discriminator 0x%x ControlCapabilities 0x%x DataCapabilities 0x%x\r\n",
                   pBuffer[at + 3], gModem.ControlCapabilities, gModem.DataCapabilities);
    }
    bAfterFunctional = bType == kMdlmType && bSubtype == kMdlmFunctional;
    at += bLength;
  }
  VEKFreeMemory(pBuffer);
  return TRUE;
}

void ClassifyEndpoints(USB_CHANNEL* pChannel, LPCUSB_INTERFACE pInterface) {
  for (DWORD i = 0; i < pInterface->Descriptor.bNumEndpoints; ++i) {
    LPCUSB_ENDPOINT_DESCRIPTOR d = &pInterface->lpEndpoints[i].Descriptor;
    const BYTE type = d->bmAttributes & USB_ENDPOINT_TYPE_MASK;
    const bool in = USB_ENDPOINT_DIRECTION_IN(d->bEndpointAddress);
    if (type == USB_ENDPOINT_TYPE_BULK && in) {
      pChannel->BulkInEndpoint = *d;
      pChannel->pBulkInEndpoint = &pChannel->BulkInEndpoint;
      pChannel->bBulkInAddress = d->bEndpointAddress;
      NKDbgPrintfW(u"Endpoint %x bulk in\r\n", d->bEndpointAddress);
    } else if (type == USB_ENDPOINT_TYPE_BULK) {
      pChannel->BulkOutEndpoint = *d;
      pChannel->pBulkOutEndpoint = &pChannel->BulkOutEndpoint;
      pChannel->bBulkOutAddress = d->bEndpointAddress;
      NKDbgPrintfW(u"Endpoint %x bulk out\r\n", d->bEndpointAddress);
    } else if (type == USB_ENDPOINT_TYPE_INTERRUPT && in) {
      pChannel->InterruptEndpoint = *d;
      pChannel->pInterruptEndpoint = &pChannel->InterruptEndpoint;
      pChannel->bInterruptAddress = d->bEndpointAddress;
      NKDbgPrintfW(u"Endpoint %x interrupt\r\n", d->bEndpointAddress);
    }
  }
}

// The stream device of a channel (or of the QMI channel) from its device key.
HANDLE ActivateChannelDevice(LPCWSTR pszDeviceKey, LPCWSTR pszName, void* pContext) {
  HANDLE hActivation = ActivateDeviceEx(pszDeviceKey, nullptr, 0, pContext);
  if (hActivation != nullptr) {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: %s channel activated.\r\n", pszName);
  } else {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: ActivateDevice FAIL, PortRegistry = %s\r\n", pszDeviceKey);
  }
  return hActivation;
}

// The data port's name for the radio driver: "Index" and the Unimodem
// "FriendlyName" of the "ATPPP" device key.
void PublishDataPort(LPCWSTR pszDeviceKey) {
  DWORD dwIndex = 0;
  if (RegReadDword(HKEY_LOCAL_MACHINE, pszDeviceKey, u"Index", &dwIndex) != ERROR_SUCCESS) return;
  if (RegWriteDword(HKEY_CURRENT_USER, KW_CDMADATA_KEY, u"Index", dwIndex) != ERROR_SUCCESS) return;
  WCHAR szUnimodem[KW_MAX_KEY_CHARS + 16];
  StringCchPrintfW(szUnimodem, sizeof(szUnimodem) / sizeof(szUnimodem[0]), u"%s\\Unimodem", pszDeviceKey);
  WCHAR szFriendly[50] = {};  // at most 100 bytes
  if (RegReadString(HKEY_LOCAL_MACHINE, szUnimodem, u"FriendlyName", szFriendly, sizeof(szFriendly)) == ERROR_SUCCESS)
    RegWriteString(HKEY_CURRENT_USER, KW_CDMADATA_KEY, u"FriendlyName", szFriendly,
                   static_cast<DWORD>((wcslen(szFriendly) + 1) * sizeof(WCHAR)));
}

// Step 12 for one interface that gets a USB_CHANNEL. FALSE only when its record
// cannot be had.
BOOL SetUpInterface(LPCUSB_INTERFACE pInterface, LPCWSTR pszModulePath) {
  const BYTE bNumber = pInterface->Descriptor.bInterfaceNumber;
  auto* pChannel = static_cast<USB_CHANNEL*>(LocalAlloc(LPTR, sizeof(USB_CHANNEL)));
  if (pChannel == nullptr) {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to allocate memory for interface %d.\r\n", bNumber);
    return FALSE;
  }
  pChannel->bInterfaceNumber = bNumber;
  AppendChannel(pChannel);
  ClassifyEndpoints(pChannel, pInterface);

  WCHAR szKey[KW_MAX_KEY_CHARS + 8];
  StringCchPrintfW(szKey, sizeof(szKey) / sizeof(szKey[0]), u"%s\\%d", pszModulePath, bNumber);
  if (RegReadString(HKEY_LOCAL_MACHINE, szKey, u"Function", pChannel->Function, sizeof(pChannel->Function)) !=
      ERROR_SUCCESS) {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to retrieve channel function for interface %d.\r\n", bNumber);
    StringCchCopyW(pChannel->Function, KW_FUNCTION_CHARS, u"UNSUPPORTED");
  }

  struct Clear {
    const char16_t* value;
    const char16_t* line;  // these three lines have no line end
    BYTE address;
  };
  const Clear clears[] = {{u"ClearInEPFeature", u"Clearing IN EP %x", pChannel->bBulkInAddress},
                          {u"ClearOutEPFeature", u"Clearing OUT EP %x", pChannel->bBulkOutAddress},
                          {u"ClearIntEPFeature", u"Clearing INT EP %x", pChannel->bInterruptAddress}};
  for (const Clear& c : clears) {
    DWORD dwClear = 0;
    RegReadDword(HKEY_LOCAL_MACHINE, szKey, c.value, &dwClear);
    if (dwClear == 0) continue;
    NKDbgPrintfW(c.line, c.address);
    SendInitControlRequests(c.address, KW_MODEM_CLEAR_EP_FEATURE, 0);
  }

  DWORD dwValue = 0;
  if (RegReadDword(HKEY_LOCAL_MACHINE, szKey, u"SetControlLineState", &dwValue) == ERROR_SUCCESS) {
    pChannel->bSetControlLineState = TRUE;
    if (dwValue != 0 && !SendInitControlRequests(bNumber, KW_MODEM_SET_CONTROL_LINE_STATE, 1))
      NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to set line control state to %s channel.\r\n", pChannel->Function);
  }
  dwValue = 0;
  RegReadDword(HKEY_LOCAL_MACHINE, szKey, u"SetLineCoding", &dwValue);
  if (dwValue != 0 && !SendInitControlRequests(bNumber, KW_MODEM_SET_LINE_CODING, 0))
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to set line coding for %s channel.\r\n", pChannel->Function);

  WCHAR szDeviceKey[KW_MAX_KEY_CHARS];
  StringCchPrintfW(szDeviceKey, KW_MAX_KEY_CHARS, u"%s%s", KW_DEVICE_KEY_PREFIX, pChannel->Function);
  if (_wcsicmp(pChannel->Function, u"UNSUPPORTED") == 0) {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: skipping interface %d\r\n", bNumber);
    return TRUE;
  }
  if (_wcsicmp(pChannel->Function, u"PDP") != 0) {
    const bool bDataPort = _wcsicmp(pChannel->Function, u"ATPPP") == 0;
    if (!bDataPort)
      NKDbgPrintfW(u"usbmodem USBDeviceAttach: Activating generic serial interface on USB interface %d from registry %s\r\n",
                   bNumber, szDeviceKey);
    pChannel->hActivation = ActivateChannelDevice(szDeviceKey, pChannel->Function, pChannel);
    if (bDataPort) PublishDataPort(szDeviceKey);
    if (pChannel->hActivation == nullptr) return TRUE;
  }
  NKDbgPrintfW(u"usbmodem USBDeviceAttach: Done setting up USB interface %d\r\n", bNumber);
  return TRUE;
}

// Step 14: the channel's pipes and events.
void OpenChannel(USB_CHANNEL* p) {
  p->Owner = &gModem;
  p->hBulkInThread = p->hBulkOutThread = p->hInterruptThread = nullptr;
  if (p->pBulkOutEndpoint != nullptr) p->hBulkOutPipe = OpenBulkPipe(p->pBulkOutEndpoint);
  if (p->pBulkInEndpoint != nullptr) p->hBulkInPipe = OpenBulkPipe(p->pBulkInEndpoint);
  if (p->pInterruptEndpoint != nullptr) p->hInterruptPipe = OpenInterruptPipe(p->pInterruptEndpoint);
  for (HANDLE* h : {&p->hStopEvent, &p->hBulkInCompleteEvent, &p->hBulkOutCompleteEvent, &p->hInterruptCompleteEvent,
                    &p->hCommandSentEvent})
    *h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

DWORD ChannelPriority(const USB_CHANNEL* p, LPCWSTR pszModulePath, LPCWSTR pszValue, DWORD dwDefault) {
  WCHAR szKey[KW_MAX_KEY_CHARS + 8];
  StringCchPrintfW(szKey, sizeof(szKey) / sizeof(szKey[0]), u"%s\\%d", pszModulePath, p->bInterfaceNumber);
  DWORD dwPriority = dwDefault;
  RegReadDword(HKEY_LOCAL_MACHINE, szKey, pszValue, &dwPriority);
  return dwPriority;
}

void SetPriority(HANDLE hThread, const USB_CHANNEL* p, DWORD dwPriority, LPCWSTR pszDirection) {
  if (CeSetThreadPriority(hThread, static_cast<int>(dwPriority))) {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: %s Channel %d %s thread priority is set to %d.\r\n", p->Function,
                 p->bInterfaceNumber, pszDirection, dwPriority);
  } else {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: %s Failed to set channel %d %s thread priority to %d.\r\n", p->Function,
                 p->bInterfaceNumber, pszDirection, dwPriority);
  }
}

// Step 18: the channel's threads.
void StartChannelThreads(USB_CHANNEL* p, LPCWSTR pszModulePath) {
  if (p->hInterruptPipe != nullptr) p->hInterruptStartedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (p->hBulkInPipe != nullptr) p->hBulkInStartedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (p->hBulkOutPipe != nullptr) p->hBulkOutStartedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (p->hInterruptPipe != nullptr) p->hInterruptThread = CreateThread(nullptr, 0, InterruptThread, p, 0, nullptr);
  if (p->hBulkInPipe != nullptr) {
    p->hBulkInThread = CreateThread(nullptr, 0, BulkInThread, p, 0, nullptr);
    if (p->hBulkInThread != nullptr)
      SetPriority(p->hBulkInThread, p, ChannelPriority(p, pszModulePath, u"InThreadPriority", 106), u"bulkin");
  }
  if (p->hBulkOutPipe != nullptr) {
    const bool bPdp = _wcsicmp(p->Function, u"PDP") == 0;
    if (!bPdp) {
      p->hBulkOutThread = CreateThread(nullptr, 0, BulkOutThread, p, 0, nullptr);
    } else if (gUseNdisConfiguration == 1) {
      p->hBulkOutThread = CreateThread(nullptr, 0, BulkOutMiniportThread, p, 0, nullptr);
    }
    if (p->hBulkOutThread != nullptr)
      SetPriority(p->hBulkOutThread, p, ChannelPriority(p, pszModulePath, u"OutThreadPriority", 251), u"bulkout");
  }
}

// Step 21: the network adapter, or the packet-service handler of the Plainlink path.
void StartPacketServices() {
  if (gUseNdisConfiguration == 1) {
    const BOOL bDms = StartDmsService();
    const BOOL bWds = bDms && StartWdsService();
    if (!bWds) {
      if (bDms) StopDmsService();
      return;
    }
    const DWORD dwStatus = RegisterNdisAdapter();
    if (dwStatus != 0) {
      NKDbgPrintfW(u"usbmodem USBDeviceAttach: NdisRegisterAdapter failed, nstatus %x\r\n", dwStatus);
      StopWdsService();
      StopDmsService();
      return;
    }
    RegWriteString(HKEY_CURRENT_USER, KW_ROOT_KEY, u"MiniportName", u"KWOrloUSBNDIS1", 30);
    gModem.bNdisAdapterRegistered = TRUE;
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: NDIS configuration registered.\r\n");
  } else if (gbMobilePlatform && StartWdsService()) {
    WdsSetPacketStatusCallback(OnPacketServiceStatus, &gModem);
  }
}

// Step 23: the named events other components follow.
void AnnounceModule() {
  gModem.hAcInsertedEvent = CreateEventW(nullptr, TRUE, FALSE, u"AC_INSERTED");
  gModem.hAcEjectedEvent = CreateEventW(nullptr, TRUE, FALSE, u"AC_EJECTED");
  if (gModem.hAcInsertedEvent != nullptr) PulseEvent(gModem.hAcInsertedEvent);
  gModem.hHardwarePresentEvent = CreateEventW(nullptr, TRUE, FALSE, u"VekUsbHardwarePresent");
  gModem.hHardwareAbsentEvent = CreateEventW(nullptr, TRUE, FALSE, u"VekUsbHardwareAbsent");
  if (gModem.hHardwarePresentEvent != nullptr && gModem.hHardwareAbsentEvent != nullptr) {
    SetEvent(gModem.hHardwarePresentEvent);
    ResetEvent(gModem.hHardwareAbsentEvent);
  } else {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to create device availability events.\r\n");
  }
}

// The host-sleep hold the threads started under (step 13) ends: the module is
// told the host is awake, and the hold is released in any case.
void ReleaseHold() {
  if (!gModem.bQmiEnabled || !UsbSetHostSleepPowerState(HOST_SLEEP_NONE)) {
    SetTerminalSuspended(HOST_SLEEP_NONE);
    PulseEvent(gModem.hHostSleepPulseEvent);
  }
}

BOOL Attach(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface, LPBOOL fAcceptControl,
            LPCUSB_DRIVER_SETTINGS lpDriverSettings) {
  NKDbgPrintfW(u"usbmodem %s USBDeviceAttach() called, tickCount = %d\r\n", USBMODEM_VERSION, GetTickCount());
  DisplayMemoryStatus();

  // An earlier attach still in force: a further call for the device held is
  // accepted; a teardown still running is waited for, 1 s at a time, and so is
  // one put off until threads left behind have ended, to its very end: nothing
  // of it runs beside this attach.
  for (DWORD dwWaits = 0; IsEventSet(hInstanceEvent) || DeferredWorkPending(); ++dwWaits) {
    TestHold(TestHoldPoint::AttachWait, dwWaits);
    if (!IsDeviceRemoved()) {
      if (gModem.hDevice == hDevice) {
        *fAcceptControl = TRUE;
        return TRUE;
      }
      // Another device: the one held has left the bus without its removal
      // reaching the driver (a notice of it that still comes changes
      // nothing). Its instance is taken down first, every thread of it ended,
      // before anything of it is used again.
      NKDbgPrintfW(u"usbmodem USBDeviceAttach: the device held left unreported; taking its instance down\r\n");
      TearDownInstance(TeardownCause::Removal);
      continue;
    }
    if (dwWaits >= kGuardWaits) {
      // A teardown that waits for threads it told to end finishes once they
      // have: the module is attached then, however long they take (given up
      // here, it would stay on the bus unattached).
      if (!DeferredWorkPending()) {
        NKDbgPrintfW(u"usbmodem USBDeviceAttach failed because previous driver instance is still loaded\r\n");
        return FALSE;
      }
      if (dwWaits == kGuardWaits)
        NKDbgPrintfW(u"usbmodem USBDeviceAttach: previous driver instance is still loaded; waiting for its threads\r\n");
    }
    Sleep(kGuardSleepMs);
  }
  if (gModem.hDevice != nullptr) {
    *fAcceptControl = TRUE;
    return TRUE;
  }

  gModem.hDevice = hDevice;
  gModem.lpUSBDIFuncs = lpUsbFuncs;
  LPCUSB_DEVICE pInfo = lpUsbFuncs->lpGetDeviceInfo(hDevice);
  if (pInfo == nullptr) return Refuse(fAcceptControl);
  const USB_DEVICE_DESCRIPTOR& dd = pInfo->Descriptor;
  if (dd.idVendor != KW_VENDOR_ID || !IsAcceptedProduct(dd.idProduct)) {
    NKDbgPrintfW(u"\r\n Non-supported Orlo modem detected. Vendor: %x, Product: %x.\r\n", dd.idVendor, dd.idProduct);
    return Refuse(fAcceptControl);
  }
  LPCUSB_CONFIGURATION pConfig = pInfo->lpActiveConfig;
  if ((dd.bDeviceClass != 0 && dd.bDeviceClass != 2 && dd.bDeviceClass != 0xFF) || pConfig == nullptr ||
      pConfig->dwNumInterfaces == 0 || pConfig->lpInterfaces[0].Descriptor.bNumEndpoints == 0)
    return Refuse(fAcceptControl);
  if (!ReadConfiguration(pConfig)) return Refuse(fAcceptControl);

  WCHAR szModulePath[KW_MAX_KEY_CHARS];
  if (lpDriverSettings == nullptr || !BuildModuleSettingPath(lpDriverSettings, szModulePath, KW_MAX_KEY_CHARS))
    return Refuse(fAcceptControl);
  const ModuleSettings module = ReadModuleSettings(szModulePath);
  const BYTE bQmiInterface = static_cast<BYTE>(module.dwQmiChannel);
  if (module.dwDisableQmiChannel != 0 || pConfig->dwNumInterfaces == 1) {
    gModem.bQmiEnabled = FALSE;
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Qmi channel disabled dwNumInterfaces %d, DisableQMIChannel %d\r\n",
                 pConfig->dwNumInterfaces, module.dwDisableQmiChannel);
  } else {
    gModem.bQmiEnabled = TRUE;
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Qmi channel no:%d\r\n", module.dwQmiChannel);
  }
  gdwEnableDataBundle = module.dwEnableDataBundle;
  gdwDeviceRemoteWakeup = module.dwDeviceRemoteWakeup;

  gModem.dwNumOfInterfaces = pConfig->dwNumInterfaces;
  ReadDriverSettings();

  LPCUSB_INTERFACE pPower = lpInterface != nullptr ? lpInterface : &pConfig->lpInterfaces[0];
  if (pPower->Descriptor.bInterfaceClass != 2 && pPower->Descriptor.bInterfaceClass != 0xFF)
    return Refuse(fAcceptControl);
  gModem.bPowerInterfaceNumber = pPower->Descriptor.bInterfaceNumber;

  // From here on the attach has built something: a failure takes it down.
  CreateInstanceObjects();
  ClearOpenHandles();
  if (gModem.bQmiEnabled) {
    if (!InitializeQMIChannel(bQmiInterface)) {
      NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to initialize QMI channel.\r\n");
      return TearDownAndRefuse(fAcceptControl);
    }
  } else {
    CreateControlRequestLock();
  }

  for (DWORD i = 0; i < pConfig->dwNumInterfaces; ++i) {
    LPCUSB_INTERFACE pInterface = &pConfig->lpInterfaces[i];
    const USB_INTERFACE_DESCRIPTOR& id = pInterface->Descriptor;
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: iteration %d Interface Number=0x%x, #EndPoint=0x%x, Interface Class=0x%x, "
                 u"Interface SubClass=0x%x, InterfacProtocol=0x%x\r\n",
                 i, id.bInterfaceNumber, id.bNumEndpoints, id.bInterfaceClass, id.bInterfaceSubClass,
                 id.bInterfaceProtocol);
    if (id.bInterfaceNumber == bQmiInterface && gUseNdisConfiguration == 0) {
      NKDbgPrintfW(u"usbmodem USBDeviceAttach: initializing Plainlink channel.\r\n");
      if (!InitializePlainlinkChannel(pInterface, szModulePath))
        NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to initialize Plainlink channel.\r\n");
      continue;
    }
    if (!SetUpInterface(pInterface, szModulePath)) {
      return TearDownAndRefuse(fAcceptControl);
    }
  }

  NKDbgPrintfW(u"usbmodem USBDeviceAttach: Done scanning all %d USB interfaces\r\n", pConfig->dwNumInterfaces);
  *fAcceptControl = TRUE;
  SetTerminalSuspended(HOST_SLEEP_TOTALLY);  // the threads about to start hold back until step 19

  FOR_EACH_CHANNEL(p) { OpenChannel(p); }
  // Read before the instance event lets the threads already started (the
  // Plainlink ones) go on: they read the transfer size among these settings.
  ReadIdleSettings();
  SetEvent(hInstanceEvent);
  // The device's removal must reach this instance, or nothing would end its
  // threads: a device the stack no longer takes a notice for (it left, and
  // another came meanwhile) is not attached.
  const uintptr_t context = ++g_nextNotifyContext;
  gModem.notifyContext = context;
  if (!lpUsbFuncs->lpRegisterNotificationRoutine(hDevice, USBDeviceNotifications, reinterpret_cast<LPVOID>(context))) {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to register for the device's notifications, error %d.\r\n",
                 GetLastError());
    return TearDownAndRefuse(fAcceptControl);
  }
  if (gdwIdleTimeout != 0 && lpUsbFuncs->lpSuspendDevice != nullptr && lpUsbFuncs->lpResumeDevice != nullptr) {
    gModem.hActivityThread = CreateThread(nullptr, 0, ActivityThread, &gModem, 0, nullptr);
    if (gModem.hActivityThread == nullptr)
      NKDbgPrintfW(u"usbmodem: Error %08x In ActivityThread CreateThread\r\n", GetLastError());
  }
  FOR_EACH_CHANNEL(p) { StartChannelThreads(p, szModulePath); }

  if (gModem.bQmiEnabled) {
    if (gdwDeviceRemoteWakeup != 0) {
      NKDbgPrintfW(u"Enabling device remote wakeup 0\r\n");
      SendInitControlRequests(bQmiInterface, KW_MODEM_SET_DEVICE_REMOTE_WAKEUP, 0);
    }
    if (gdwEnableDataBundle != 0) {
      NKDbgPrintfW(u"Enabling data bundle 1\r\n");
      SendInitControlRequests(bQmiInterface, KW_MODEM_ENABLE_DATA_BUNDLE, 0);
    }
  }
  ReleaseHold();

  if (gModem.bQmiEnabled) {
    QMI_CHANNEL& qmi = gModem.QmiChannel;
    StringCchCopyW(qmi.Name, 16, u"QMI");
    DWORD dwTry = 0;
    while (dwTry < kVersionQueries && !IsDeviceGone() && !GetQmiVersionInfo()) ++dwTry;
    if (IsDeviceGone()) return DeviceLeft(fAcceptControl);
    if (dwTry < kVersionQueries) {
      NKDbgPrintfW(u"usbmodem USBDeviceAttach: Got QMI service versions from the modem after %d retries.\r\n", dwTry);
      // Opens check the version table: the device comes once it is filled.
      qmi.hActivation = ActivateChannelDevice(KW_DEVICE_KEY_PREFIX u"QMI", qmi.Name, &qmi);
    } else {
      NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to get QMI version info after 10 retries.\r\n");
      gModem.bQmiEnabled = FALSE;
    }
  }
  if (gModem.bQmiEnabled) StartPacketServices();
  // A device that has left is not announced: its arrival would be undone at once.
  if (IsDeviceGone()) return DeviceLeft(fAcceptControl);

  WCHAR szDeviceId[32];
  StringCchPrintfW(szDeviceId, 32, u"VID_%4.4X&PID_%4.4X", dd.idVendor, dd.idProduct);
  RegWriteString(HKEY_CURRENT_USER, KW_ROOT_KEY, u"DeviceID", szDeviceId,
                 static_cast<DWORD>((wcslen(szDeviceId) + 1) * sizeof(WCHAR)));
  // Each arrival is counted before the presence event is set: the radio
  // driver tells from the count that the module left and came back while it
  // was not looking, as the event reads set before and after.
  DWORD dwArrivals = 0;
  RegReadDword(HKEY_CURRENT_USER, KW_ROOT_KEY, u"ModuleArrivals", &dwArrivals);
  RegWriteDword(HKEY_CURRENT_USER, KW_ROOT_KEY, u"ModuleArrivals", dwArrivals + 1);
  AnnounceModule();

  gModem.hPresenceEvent = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  if (gModem.hPresenceEvent == nullptr) {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to create device notification event.\r\n");
    return TearDownAndRefuse(fAcceptControl);
  }
  if (!SetEvent(gModem.hPresenceEvent)) {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Failed to set device notification event. Error code: %d\r\n", GetLastError());
  } else {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: Set device notification event successfully.\r\n");
  }
  NKDbgPrintfW(u"usbmodem USBDeviceAttach: Done, %d\r\n", GetTickCount());
  return TRUE;
}

}  // namespace

extern "C" BOOL USBDeviceAttach(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
                                LPCWSTR, LPBOOL fAcceptControl, LPCUSB_DRIVER_SETTINGS lpDriverSettings, DWORD) {
  if (lpUsbFuncs == nullptr || fAcceptControl == nullptr) return FALSE;
  Hold lock(AttachLock());
  return Attach(hDevice, lpUsbFuncs, lpInterface, fAcceptControl, lpDriverSettings);
}
