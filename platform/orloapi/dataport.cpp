// The module's dial-up data port: a stand-in serial port whose far end reads
// the handset's command lines and answers them on the module's thread, a dial
// as the test chose (CONNECT, NO CARRIER or nothing), anything else "OK".
#include <memory>
#include <mutex>
#include <string>

#include "host/serial.h"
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
};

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
      } else if (port.answer == DataDialAnswer::Connect) {
        answers.push_back(kConnect);
      } else if (port.answer == DataDialAnswer::NoCarrier) {
        answers.push_back(kNoCarrier);
      }
    }
  }
  for (const char* text : answers) PostAnswer(text);
}

// Takes the peer out (the port goes when the last reference does, outside the lock).
std::shared_ptr<host::serial::Peer> TakePeerLocked(DataPort& port) {
  std::shared_ptr<host::serial::Peer> peer;
  peer.swap(port.peer);
  port.line.clear();
  return peer;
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
  }
}

host::orloapi::DataDialAnswer DataDialAnswerNow() {
  std::lock_guard guard(Port().lock);
  return Port().answer;
}

}  // namespace orlosim

namespace host::orloapi {

bool AttachDataPort(const std::u16string& name) {
  DetachDataPort();
  std::shared_ptr<host::serial::Peer> peer = host::serial::CreatePort(name);
  if (!peer) return false;
  peer->SetWriteHandler(orlosim::OnHandsetWrite);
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

}  // namespace host::orloapi
