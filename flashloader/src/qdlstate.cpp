// The download: the state machine thread, the requests it builds, the image
// streaming, the handling of each response and the error handling with its
// retries.
#include <cstring>

#include "qdldevice.h"

namespace {

// A response is awaited for the request (or the image) last sent; the state
// machine counts it as lost after QDL_RESPONSE_TIMEOUT_MS.
std::atomic<BOOL> g_fAwaiting(FALSE);

// Returned for states that carry no image. It must not be used as an index: BuildPacket looks up
// the image for each state but uses the result only in the open and write cases.
constexpr DWORD kNoImage = 0xFFFFFFFFu;
constexpr DWORD kAmssTrailerBytes = 8;

// The open and the write state of one image give the same index, which selects the entry in
// kImageTypes, kImageNames and g_QdlDevice.images alike.
DWORD ImageOfState(DWORD dwState) {
  switch (dwState) {
    case STATE_OPEN_AMSS:
    case STATE_WRITE_AMSS:
      return QDL_IMAGE_AMSS;
    case STATE_OPEN_APPS:
    case STATE_WRITE_APPS:
      return QDL_IMAGE_APPS;
    case STATE_OPEN_UQCN:
    case STATE_WRITE_UQCN:
      return QDL_IMAGE_UQCN;
    default:
      return kNoImage;
  }
}

// Indexed by the QDL_IMAGE_ values that ImageOfState returns, so both arrays must keep the same
// order as those constants.
const BYTE kImageTypes[QDL_IMAGE_COUNT] = {qdl::kImageAmss, qdl::kImageApps, qdl::kImageUqcn};
const WCHAR* const kImageNames[QDL_IMAGE_COUNT] = {u"amss.mbn", u"apps.mbn", u"uqcn.mbn"};

// The length announced and sent: amss.mbn without its last 8 bytes.
DWORD ImageLength(DWORD dwImage) {
  // The open request, the write header and SendData's countdown all take their length from here,
  // so the module is told exactly what is then streamed. An amss.mbn of 1000 bytes is announced
  // and sent as 992; apps.mbn of the same size as 1000. The subtraction is unsigned, so it needs
  // an amss.mbn of at least 8 bytes.
  const DWORD dwSize = g_QdlDevice.images[dwImage].dwSize;
  return dwImage == QDL_IMAGE_AMSS ? dwSize - kAmssTrailerBytes : dwSize;
}

// The state is stored before the event is set because the state machine reads dwState after it
// wakes. The event resets itself and does not count: two transitions before the thread wakes give
// one pass, which sees only the later state.
void Transition(DWORD dwState) {
  g_QdlDevice.dwState = dwState;
  SetEvent(g_QdlDevice.hStateChangeEvent);
}

// Builds the request of the state into the channel's out buffer (framed, or
// unframed for the write header); FALSE when there is nothing to send.
BOOL BuildPacket(QDL_CHANNEL* pChannel, DWORD dwState) {
  // The buffer is missing when the state machine runs on the channel used after a failed attach;
  // nothing can be built then.
  if (WaitForSingleObject(g_hDeviceCloseEvent, 0) != WAIT_TIMEOUT || !pChannel->m_pBuffer) return FALSE;
  BYTE payload[qdl::kHelloPayload];
  size_t cb = 0;
  BOOL fFramed = TRUE;
  const DWORD dwImage = ImageOfState(dwState);
  switch (dwState) {
    case STATE_HELLO:
      cb = qdl::BuildHello(payload, sizeof(payload), g_fSecondGen ? qdl::kVersionSecondGen : qdl::kVersionFirstGen);
      break;
    case STATE_OPEN_AMSS:
    case STATE_OPEN_APPS:
    case STATE_OPEN_UQCN:
      cb = qdl::BuildOpen(payload, sizeof(payload), kImageTypes[dwImage], ImageLength(dwImage));
      break;
    case STATE_WRITE_AMSS:
    case STATE_WRITE_APPS:
    case STATE_WRITE_UQCN:
      cb = qdl::BuildWriteHeader(payload, sizeof(payload), ImageLength(dwImage));
      fFramed = FALSE;
      break;
    case STATE_DONE:
      cb = qdl::BuildBare(payload, sizeof(payload), qdl::kCmdDone);
      break;
    case STATE_DONE_FINAL:
      QDLMSG("BuildPacket", u"%s STATE_DONE_FINAL .\r\n");
      cb = qdl::BuildBare(payload, sizeof(payload), qdl::kCmdClose);
      break;
    default:
      return FALSE;
  }
  size_t cbOut = 0;
  if (fFramed) {
    cbOut = qdl::Frame(payload, cb, pChannel->m_pBuffer, QDL_OUT_BUFFER_BYTES);
  } else {
    std::memcpy(pChannel->m_pBuffer, payload, cb);
    cbOut = cb;
  }
  // BulkOutThread takes the length from this field after it is woken, so it is filled in before
  // the caller sets hSendRequestEvent. On a zero length the caller sends nothing and does not
  // start awaiting an answer.
  pChannel->dwBytesToSend = static_cast<DWORD>(cbOut);
  return cbOut != 0;
}

// Streams the image of a write state through the channel's out buffer.
BOOL SendData(QDL_CHANNEL* pChannel, DWORD dwState) {
  // Runs on the state machine thread and blocks it until the image is out, the stream is aborted
  // or the module leaves. The write header must already have been handed to BulkOutThread, because
  // the first wait below is for the end of that transfer.
  const DWORD dwImage = ImageOfState(dwState);
  QDL_IMAGE* pImage = &g_QdlDevice.images[dwImage];
  DWORD dwRemaining = ImageLength(dwImage);
  // The file stays open across retries, so an earlier attempt may have left its position anywhere.
  SetFilePointer(pImage->hFile, 0, NULL, FILE_BEGIN);
  QDLMSG("SendData", u"%s Start downloading %s, tc = %d.\r\n", kImageNames[dwImage], GetTickCount());
  // The event is manual-reset: one left set by an earlier error would end this stream at a wait
  // below.
  ResetEvent(g_hAbort);
  const DWORD dwMaxPacket = pChannel->outEndpoint.wMaxPacketSize;
  // When several of these are signalled, the wait reports the lowest index. A failed transfer
  // still stops the stream, because BulkOutThread raises the abort before it marks the buffer
  // free.
  const HANDLE rgh[] = {pChannel->hSendCompleteEvent, g_hDeviceCloseEvent, g_hAbort};
  while (WaitForSingleObject(g_hDeviceCloseEvent, 0) == WAIT_TIMEOUT) {
    const DWORD dwWait = WaitForMultipleObjects(3, rgh, FALSE, INFINITE);
    if (dwWait == WAIT_OBJECT_0 + 1) {
      QDLMSG("SendData", u"%s Device is out during send data.\r\n");
      return FALSE;
    }
    if (dwWait == WAIT_OBJECT_0 + 2) {
      QDLMSG("SendData", u"%s Send data aborted. tc = %d\r\n", GetTickCount());
      return FALSE;
    }
    if (dwWait != WAIT_OBJECT_0) return FALSE;
    // The previous chunk (or the write header) is out: the buffer is free.
    if (dwRemaining == 0) {
      QDLMSG("SendData", u"%s Finish downloading %s, tc = %d.\r\n", kImageNames[dwImage], GetTickCount());
      return TRUE;
    }
    DWORD dwChunk = dwRemaining < QDL_OUT_BUFFER_BYTES ? dwRemaining : QDL_OUT_BUFFER_BYTES;
    // A chunk of exactly one full packet would make BulkOutThread add a zero-length transfer. One
    // byte less makes it a short packet, and the byte held back goes out in the next pass: with a
    // packet size of 512 and 512 bytes left, 511 go first and then 1.
    if (dwChunk == dwMaxPacket) {
      QDLMSG("SendData", u"%s Bytes to send is 512 bytes, force it to 511.\r\n");
      --dwChunk;
    }
    DWORD dwRead = 0;
    // The caller does not look at the result of this function. It starts awaiting an answer in any
    // case, so a stream that ends here on a read failure runs into the response timeout and is
    // retried from there.
    if (!ReadFile(pImage->hFile, pChannel->m_pBuffer, dwChunk, &dwRead, NULL)) {
      QDLMSG("SendData", u"%s Failed to read data from %s, remaining payload %d bytes.\r\n", pImage->szPath,
             dwRemaining);
      return FALSE;
    }
    if (dwRead != dwChunk) {
      QDLMSG("SendData", u"%s Error to read %d bytes from %s, actually read %d bytes.\r\n", dwChunk, pImage->szPath,
             dwRead);
      return FALSE;
    }
    pChannel->dwBytesToSend = dwChunk;
    // Cleared before the request is signalled; the other way round, a quick transfer could finish
    // first and its completion would be wiped out, leaving the next wait hanging.
    ResetEvent(pChannel->hSendCompleteEvent);
    SetEvent(pChannel->hSendRequestEvent);
    // Counted when the chunk is handed over, not when it has gone out. After the last chunk the
    // loop therefore makes one more pass, waits for that transfer and only then returns TRUE.
    dwRemaining -= dwChunk;
  }
  return FALSE;
}

// An open response: 0 downloads the image; 7 on a second-generation module
// skips it; any other status refuses it and the download starts over.
void OnOpenResponse(DWORD dwState, BYTE bStatus) {
  static const WCHAR* const kReceived[] = {u"%s Open amss response received.\r\n",
                                           u"%s Open apps response received.\r\n",
                                           u"%s Open uqcn response received.\r\n"};
  const DWORD dwImage = ImageOfState(dwState);
  NKDbgPrintfW(kReceived[dwImage], QDL_TAG("ProcessPacket"));
  // The step to dwState + 1 relies on each write state directly following its open state. A
  // first-generation module that answers "not needed" gets the image all the same.
  if (bStatus == qdl::kOpenOk || (bStatus == qdl::kOpenNotNeeded && !g_fSecondGen)) {
    Transition(dwState + 1);
    return;
  }
  // Only a second-generation module gets this far with "not needed". Its sequence goes from amss
  // straight to uqcn, so a skip has no meaning for apps and falls through to the error path.
  if (bStatus == qdl::kOpenNotNeeded && dwState != STATE_OPEN_APPS) {
    QDLMSG("ProcessPacket", dwState == STATE_OPEN_AMSS ? u"%s No need to download amss file.\r\n"
                                                        : u"%s no need to download UQCN file.\r\n");
    Transition(dwState == STATE_OPEN_AMSS ? STATE_OPEN_UQCN : STATE_DONE);
    return;
  }
  if (dwState == STATE_OPEN_AMSS) {
    QDLMSG("ProcessPacket", u"%s Open AMSS response error received, ec = %x.\r\n", bStatus);
  } else if (dwState == STATE_OPEN_UQCN) {
    QDLMSG("ProcessPacket", u"%s Open UQCN response error received, ec = %x.\r\n", bStatus);
  } else {
    QDLMSG("ProcessPacket", u"%s Open apps response error received, ec = %x.\r\n", bStatus);
  }
  HandleErrorResponse(TRUE);
}

// Runs on the bulk-in thread and needs at least the command byte; a payload without a second byte
// counts as code 0. A response that does not fit the state is only logged, so a late or repeated
// answer cannot advance the download, and the response timeout keeps running.
void ProcessPacket(const BYTE* pb, size_t cb) {
  const BYTE bCommand = pb[0];
  const BYTE bCode = cb > 1 ? pb[1] : 0;
  QDLMSG("ProcessPacket", u"%s command = %x ec = %x.\r\n", bCommand, bCode);
  const DWORD dwState = g_QdlDevice.dwState;
  switch (bCommand) {
    case qdl::kCmdHelloResponse:
      if (dwState == STATE_HELLO) {
        Transition(STATE_OPEN_AMSS);
      } else {
        QDLMSG("ProcessPacket", u"%s Hello response doens't match the current state (%d).\r\n", dwState);
      }
      break;
    case qdl::kCmdOpenResponse:
      if (dwState == STATE_OPEN_AMSS || dwState == STATE_OPEN_APPS || dwState == STATE_OPEN_UQCN) {
        OnOpenResponse(dwState, bCode);
      } else {
        QDLMSG("ProcessPacket", u"%s Open response doens't match the current state (%d).\r\n", dwState);
      }
      break;
    case qdl::kCmdWriteResponse:
      if (dwState == STATE_WRITE_AMSS) {
        QDLMSG("ProcessPacket", u"%s Write amss response received.\r\n");
        // Second-generation modules get no apps image, so the sequence goes on with uqcn.
        Transition(g_fSecondGen ? STATE_OPEN_UQCN : STATE_OPEN_APPS);
      } else if (dwState == STATE_WRITE_APPS) {
        QDLMSG("ProcessPacket", u"%s Write apps response received.\r\n");
        Transition(STATE_OPEN_UQCN);
      } else if (dwState == STATE_WRITE_UQCN) {
        QDLMSG("ProcessPacket", u"%s Write uqcn response received.\r\n");
        Transition(STATE_DONE);
      } else {
        QDLMSG("ProcessPacket", u"%s Write response doesn't match the current state (%d).\r\n", dwState);
      }
      break;
    case qdl::kCmdDoneResponse: {
      QDLMSG("ProcessPacket", u"%s done response received, ec = %x.\r\n", bCode);
      if (bCode == 0) {
        Transition(STATE_DONE_FINAL);
        break;
      }
      char szReason[128] = {};
      // The text starts at byte 3, after the command, the code and the image type, and ends at a
      // zero byte, the end of the payload or 127 characters. The zeroed buffer keeps it
      // terminated. A payload of 10 bytes gives at most 7 characters.
      for (size_t i = 3, n = 0; i < cb && n + 1 < sizeof(szReason) && pb[i]; ++i, ++n) szReason[n] = (char)pb[i];
      QDLMSG("ProcessPacket", u"%s done response error: %x, image type: %x, reason: %S.\r\n", bCode,
             cb > 2 ? pb[2] : 0, szReason);
      HandleErrorResponse(FALSE);
      break;
    }
    // Accepted in any state. The code only selects the log text; unknown codes also abort the
    // stream and restart the download.
    case qdl::kCmdError:
      if (bCode == qdl::kErrTargetTimeout) {
        QDLMSG("ProcessPacket", u"%s Target time out error received, trying to restart data transfer.\r\n");
      } else if (bCode == qdl::kErrInvalidLength) {
        QDLMSG("ProcessPacket", u"%s Invalid length error received.\r\n");
      } else if (bCode == qdl::kErrBadCrc) {
        QDLMSG("ProcessPacket", u"%s Bad CRC error received.\r\n");
      }
      HandleErrorResponse(TRUE);
      break;
    default:
      break;
  }
}

}  // namespace

// Called from the state machine thread on a timeout and from the bulk threads on a refusal or a
// failed transfer, which is why the retry count is atomic. The pause blocks the calling thread: on
// the bulk-in thread no read is issued meanwhile. Returning early on removal uses up no retry.
void HandleErrorResponse(BOOL fAbortAndPause) {
  if (fAbortAndPause) {
    SetEvent(g_hAbort);
    // The pause ends early when the module leaves the bus.
    if (WaitForSingleObject(g_hDeviceCloseEvent, QDL_ERROR_PAUSE_MS) == WAIT_OBJECT_0) return;
  }
  // fetch_add gives the count before this error. With a maximum of 10, the counts 0 to 9 are
  // logged as retries #1 to #10 and the eleventh error gives up; a maximum of 0 gives up at the
  // first. Only a new attach resets the count, so the retries are shared by the whole download.
  const DWORD dwCount = g_dwRetryCount.fetch_add(1);
  if (dwCount < g_QdlSettings.dwMaximumRetries) {
    QDLMSG("HandleErrorResponse", u"%s Firmware download retry #%d.\r\n", dwCount + 1);
    // A retry begins again with the hello and sends the images anew, whichever step failed.
    Transition(STATE_HELLO);
    return;
  }
  QDLMSG("HandleErrorResponse", u"%s No more firmware download retries as it hits the maximum %d times.\r\n",
         g_QdlSettings.dwMaximumRetries);
  if (g_hModemNeedsShutdown) {
    QDLMSG("HandleErrorResponse", u"%s Signal shut dowm modem event. tc = %d\r\n", GetTickCount());
    SetEvent(g_hModemNeedsShutdown);
  }
}

// Nothing is queued: the frame is checked and acted on before the bulk-in thread issues its next
// read. One transfer must hold one whole frame, with a flag byte at each end. A frame dropped here
// causes no retry by itself; the state machine's response timeout does that.
void ParseAndAddToReadQueue(QDL_CHANNEL*, const BYTE* pb, DWORD cb) {
  if (cb < 2 || pb[0] != qdl::kFlag || pb[cb - 1] != qdl::kFlag) {
    QDLMSG("ParseAndAddToReadQueue", u"%s Frame header is missing in the response packet.\r\n");
    return;
  }
  BYTE payload[QDL_IN_BUFFER_BYTES];
  size_t cbPayload = 0;
  if (qdl::VerifyFrame(pb, cb, payload, sizeof(payload), &cbPayload) != qdl::Verify::Ok) {
    // If the command byte was escaped in the frame, its real value is the following byte with the
    // escape undone.
    QDLMSG("ParseAndAddToReadQueue", u"%s Packet CRC verification failure for command 0x%x.\r\n",
           pb[1] == qdl::kEscape && cb > 2 ? pb[2] ^ qdl::kEscapeXor : pb[1]);
    return;
  }
  ProcessPacket(payload, cbPayload);
}

// Each wake-up sends the request of the current state; the answers arrive on the bulk-in thread,
// which moves the state on and sets the event again. The handles are copied once into the array,
// so they must exist before the thread starts and may be closed only after it has ended.
DWORD StateMachineThread(LPVOID pvChannel) {
  QDL_CHANNEL* pChannel = static_cast<QDL_CHANNEL*>(pvChannel);
  g_fAwaiting = FALSE;
  const HANDLE rgh[] = {g_QdlDevice.hStateChangeEvent, g_hDeviceCloseEvent, g_hShutdownRequest};
  for (;;) {
    const DWORD dwTimeout = g_fAwaiting ? QDL_RESPONSE_TIMEOUT_MS : INFINITE;
    // The shutdown request is last in the array so that it can be left out of the count when its
    // creation failed.
    const DWORD dwWait = WaitForMultipleObjects(g_hShutdownRequest ? 3 : 2, rgh, FALSE, dwTimeout);
    if (dwWait == WAIT_OBJECT_0 + 1) {
      QDLMSG("StateMachineThread", u"%s State machine exits due to the device removal.\r\n");
      break;
    }
    if (dwWait == WAIT_OBJECT_0 + 2) {
      QDLMSG("StateMachineThread", u"%s Signal shut down modem event.\r\n");
      if (g_hModemNeedsShutdown) SetEvent(g_hModemNeedsShutdown);
      // This event is manual-reset; left set, it would wake the loop again at once, over and over.
      ResetEvent(g_hShutdownRequest);
      continue;
    }
    if (dwWait == WAIT_TIMEOUT) {
      if (g_fAwaiting.exchange(FALSE)) {
        QDLMSG("StateMachineThread", u"%s No response in state %d within %d ms.\r\n", (DWORD)g_QdlDevice.dwState,
               QDL_RESPONSE_TIMEOUT_MS);
        HandleErrorResponse(TRUE);
      }
      continue;
    }
    if (dwWait != WAIT_OBJECT_0) {
      QDLMSG("StateMachineThread", u"%s Wait failed, GLE = %d.\r\n", GetLastError());
      break;
    }
    g_fAwaiting = FALSE;
    const DWORD dwState = g_QdlDevice.dwState;
    if (dwState > STATE_DONE_FINAL) continue;
    // The module may answer a request before its transfer has completed: the
    // out buffer is written only once the transfer of its last contents ended.
    const HANDLE rghFree[] = {pChannel->hSendCompleteEvent, g_hDeviceCloseEvent};
    // On removal this goes back to the wait at the top, which sees the close event and ends the
    // thread.
    if (WaitForMultipleObjects(2, rghFree, FALSE, INFINITE) != WAIT_OBJECT_0) continue;
    switch (dwState) {
      case STATE_HELLO:
      case STATE_OPEN_AMSS:
      case STATE_OPEN_APPS:
      case STATE_OPEN_UQCN:
      case STATE_DONE:
      case STATE_DONE_FINAL:
        if (BuildPacket(pChannel, dwState)) {
          // No answer is awaited for the final close request, so after it the thread waits without
          // a timeout until the module leaves.
          g_fAwaiting = dwState != STATE_DONE_FINAL;
          ResetEvent(pChannel->hSendCompleteEvent);
          SetEvent(pChannel->hSendRequestEvent);
        }
        break;
      case STATE_WRITE_AMSS:
      case STATE_WRITE_APPS:
      case STATE_WRITE_UQCN:
        if (BuildPacket(pChannel, dwState)) {
          // The old completion is cleared before SendData runs. Otherwise its first wait would
          // pass at once and the first chunk would overwrite the write header still being sent.
          ResetEvent(pChannel->hSendCompleteEvent);
          SetEvent(pChannel->hSendRequestEvent);
          SendData(pChannel, dwState);
          // The write response, the module's error or the removal moves on;
          // nothing at all counts as a lost answer.
          g_fAwaiting = TRUE;
        }
        break;
      default:
        break;
    }
  }
  return 0;
}
