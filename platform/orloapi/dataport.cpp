// The module's dial-up data port: a stand-in serial port whose far end reads
// the handset's command lines and answers them on the module's thread, a dial
// as the test chose (CONNECT, NO CARRIER or nothing), anything else "OK"; and
// the data session a CONNECT starts, which the handset ends by dropping DTR,
// with its dormancy and call information.
#include <memory>
#include <mutex>
#include <string>

#include "host/serial.h"
#include "host/usbmodule.h"
#include "sim.h"

namespace orlosim {
namespace {

constexpr char kConnect[] = "\r\nCONNECT\r\n";
constexpr char kNoCarrier[] = "\r\nNO CARRIER\r\n";
constexpr char kOk[] = "\r\nOK\r\n";
// A command line longer than this is dropped unanswered.
constexpr size_t kMaxLine = 600;

// Lock order: taken alone (never with the model lock); the peer's own calls
// are made after it is released.
struct DataPort {
  std::mutex lock;
  std::shared_ptr<host::serial::Peer> peer;
  std::string line;  // the command line being received
  DataDialAnswer answer = DataDialAnswer::Connect;
  std::vector<std::string> commands;
  bool sessionUp = false;  // a dial was answered CONNECT and DTR has not dropped since
  ULONG dormancy = host::orloapi::kDormancyActive;
  bool dtrHangsUp = true;  // false: the module ignores DTR (as "&D0" sets it)
};

// What GetDunCallInfo answers: its mask bits and connection states.
constexpr ULONG kDunMaskConnectionStatus = 0x01;
constexpr ULONG kDunMaskDormancyStatus = 0x08;
constexpr BYTE kDunDisconnected = 1;
constexpr BYTE kDunConnected = 2;

DataPort& Port() {
  static DataPort port;
  return port;
}

bool IsDial(const std::string& line) {
  return line.rfind("ATD", 0) == 0 || line.rfind("ATZD", 0) == 0 || line.rfind("atd", 0) == 0 ||
         line.rfind("atzd", 0) == 0;
}

// Answers on the module's thread, to the port that is attached then.
void PostAnswer(const char* text) {
  Post([text] {
    std::shared_ptr<host::serial::Peer> peer;
    {
      std::lock_guard guard(Port().lock);
      peer = Port().peer;
    }
    if (peer) peer->Write(text);
  });
}

// Each write of the handset: complete lines are taken as commands.
void OnHandsetWrite(std::string_view bytes) {
  std::vector<const char*> answers;
  const DataDialAnswer dial = DataDialAnswerNow();
  {
    std::lock_guard guard(Port().lock);
    DataPort& port = Port();
    for (char ch : bytes) {
      if (ch == '\n') continue;
      if (ch != '\r') {
        if (port.line.size() < kMaxLine) port.line.push_back(ch);
        continue;
      }
      std::string line;
      line.swap(port.line);
      if (line.empty()) continue;
      port.commands.push_back(line);
      if (!IsDial(line)) {
        answers.push_back(kOk);
      } else if (dial == DataDialAnswer::Connect) {
        answers.push_back(kConnect);
        port.sessionUp = true;
      } else if (dial == DataDialAnswer::NoCarrier) {
        answers.push_back(kNoCarrier);
      }
    }
  }
  for (const char* text : answers) PostAnswer(text);
}

// The handset drives DTR: dropping it ends the data session (as a modem set
// to hang up on DTR does).
void OnHandsetDtr(bool dtr) {
  if (dtr) return;
  std::lock_guard guard(Port().lock);
  if (Port().dtrHangsUp) Port().sessionUp = false;
}

// Takes the peer out (the port goes when the last reference does, outside the
// lock); the session ends with it.
std::shared_ptr<host::serial::Peer> TakePeerLocked(DataPort& port) {
  std::shared_ptr<host::serial::Peer> peer;
  peer.swap(port.peer);
  port.line.clear();
  port.sessionUp = false;
  return peer;
}

// The session as the module reports it: up (a dial-up call on this port or on
// the USB module's AT interface, or the packet session connected) and its
// dormancy. The locks are taken one after the other.
struct SessionView {
  bool up = false;
  ULONG dormancy = host::orloapi::kDormancyActive;
};
SessionView ViewSession() {
  SessionView view;
  {
    std::lock_guard guard(Port().lock);
    view.up = Port().sessionUp;
    view.dormancy = Port().dormancy;
  }
  // A dial on the USB module's AT interface, or a packet session.
  if (!view.up) view.up = host::usbmodule::InDataCall();
  if (!view.up) {
    std::lock_guard lock(ModelLock());
    view.up = Model().sessionState == kSessionConnected;
  }
  return view;
}

}  // namespace

void DetachDataPortForReset() {
  std::shared_ptr<host::serial::Peer> peer;
  {
    std::lock_guard guard(Port().lock);
    DataPort& port = Port();
    peer = TakePeerLocked(port);
    port.answer = DataDialAnswer::Connect;
    port.commands.clear();
    port.dormancy = host::orloapi::kDormancyActive;
    port.dtrHangsUp = true;
  }
}

bool DataSessionUpNow() { return ViewSession().up; }

ULONG Handler<OrloFn::GetDormancyState>::Call(ULONG* pState) {
  if (pState == nullptr) return kStatusBadArgument;
  const SessionView session = ViewSession();
  if (!session.up) return host::orloapi::kStatusOutOfCall;
  *pState = session.dormancy;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetDunCallInfo>::Call(ULONG* pMask, BYTE* pConnection, BYTE*, ULONG*, BYTE*, BYTE*, BYTE*,
                                            BYTE*, ULONGLONG*, WORD*, ULONGLONG*, ULONGLONG*, BYTE* pDormancy, BYTE*,
                                            ULONG*, ULONG*, ULONG*, ULONG*, ULONGLONG*, ULONGLONG*, ULONGLONG*,
                                            BYTE*) {
  if (pMask == nullptr) return kStatusBadArgument;
  const SessionView session = ViewSession();
  // Only what the mask asks for; the dormancy only of a session that is up.
  if ((*pMask & kDunMaskConnectionStatus) && pConnection != nullptr) {
    *pConnection = session.up ? kDunConnected : kDunDisconnected;
  }
  if ((*pMask & kDunMaskDormancyStatus) && pDormancy != nullptr && session.up) {
    *pDormancy = static_cast<BYTE>(session.dormancy);
  }
  return kStatusOk;
}

host::orloapi::DataDialAnswer DataDialAnswerNow() {
  {
    // A dial needs the radio: with it off the module answers no carrier.
    std::lock_guard lock(ModelLock());
    if (!RadioOn(Model())) return host::orloapi::DataDialAnswer::NoCarrier;
  }
  std::lock_guard guard(Port().lock);
  return Port().answer;
}

bool DtrHangsUpNow() {
  std::lock_guard guard(Port().lock);
  return Port().dtrHangsUp;
}

}  // namespace orlosim

namespace host::orloapi {

bool AttachDataPort(const std::u16string& name) {
  DetachDataPort();
  std::shared_ptr<host::serial::Peer> peer = host::serial::CreatePort(name);
  if (!peer) return false;
  peer->SetWriteHandler(orlosim::OnHandsetWrite);
  peer->SetDtrHandler(orlosim::OnHandsetDtr);
  std::lock_guard guard(orlosim::Port().lock);
  orlosim::Port().peer = std::move(peer);
  return true;
}

void DetachDataPort() {
  std::shared_ptr<host::serial::Peer> peer;
  {
    std::lock_guard guard(orlosim::Port().lock);
    peer = orlosim::TakePeerLocked(orlosim::Port());
  }
}

void SetDataDialAnswer(DataDialAnswer answer) {
  std::lock_guard guard(orlosim::Port().lock);
  orlosim::Port().answer = answer;
}

std::vector<std::string> DataPortCommands() {
  std::lock_guard guard(orlosim::Port().lock);
  return orlosim::Port().commands;
}

void SetDataSessionDormancy(ULONG dormancy) {
  std::lock_guard guard(orlosim::Port().lock);
  orlosim::Port().dormancy = dormancy;
}

bool DataSessionUp() { return orlosim::DataSessionUpNow(); }

void SetDtrHangsUp(bool hangsUp) {
  std::lock_guard guard(orlosim::Port().lock);
  orlosim::Port().dtrHangsUp = hangsUp;
}

}  // namespace host::orloapi
