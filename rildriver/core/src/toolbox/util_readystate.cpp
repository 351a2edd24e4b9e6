// Publication of the driver's ready-state bits to the platform.
#include "toolbox.h"

std::atomic<DWORD> g_dwReadyState(0);

namespace {

const DWORD kReadyStateId = 0x70013;   // the platform's RIL ready state
const DWORD kReadyStateBits = 0x1F;

}  // namespace

void PublishReadyState() {
  IStatePublisher* pPublisher = NULL;
  if (FAILED(GetStatePublisher(&pPublisher)) || !pPublisher) return;
  const DWORD dwBits = g_dwReadyState.load() & kReadyStateBits;
  pPublisher->SetState(kReadyStateId, 0, dwBits, kReadyStateBits);
  pPublisher->Release();
}
