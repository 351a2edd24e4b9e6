// The module's serial functions on the USB bus: AT commands and dial-up data
// on the AT interface, NMEA sentences while the GPS session runs, and the
// diagnostic frames.
#include <mutex>
#include <string>
#include <string_view>

#include "host/orloapi.h"
#include "host/usbmodule.h"
#include "sim.h"

namespace orlosim {
namespace {

using namespace host::usbmodule;

constexpr char kOk[] = "\r\nOK\r\n";
constexpr char kConnect[] = "\r\nCONNECT\r\n";
constexpr char kNoCarrier[] = "\r\nNO CARRIER\r\n";
constexpr char kGpsStart[] = "$GPS_START";
constexpr char kGpsStop[] = "$GPS_STOP";
// The fix the module reports first when its session starts.
constexpr char kFirstFix[] = "$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
// A command line longer than this is dropped unanswered.
constexpr size_t kMaxLine = 600;
constexpr uint8_t kDmFlag = 0x7E;
// SERIAL_STATE bits: DCD 0x01, DSR 0x02.
constexpr uint16_t kLinesIdle = 0x02, kLinesInCall = 0x03;

// Guarded by its own lock, a leaf: the bus is called after it is released.
struct Channels {
  std::string line;
  std::vector<std::string> atCommands;
  bool dataCall = false;
  bool ignoreDtr = false;  // "&D0"; otherwise a DTR drop hangs the data call up
  std::vector<uint8_t> atData;
  bool gps = false;
  std::string nmeaPending;  // a command not yet whole
  std::vector<uint8_t> dmPending;
  std::vector<std::vector<uint8_t>> dmFrames;
};

std::mutex& ChannelLock() {
  static std::mutex lock;
  return lock;
}

Channels& ChannelState() {
  static Channels channels;
  return channels;
}

std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text)); }

bool IsDial(const std::string& line) {
  return line.rfind("ATD", 0) == 0 || line.rfind("ATZD", 0) == 0 || line.rfind("atd", 0) == 0 ||
         line.rfind("atzd", 0) == 0;
}

// "&D0" in a command line: the module ignores DTR; "&D1" or "&D2": a DTR
// drop hangs a data call up (the default).
void TakeDtrSetting(const std::string& line, Channels& c) {
  size_t at = line.find("&D");
  if (at == std::string::npos) at = line.find("&d");
  if (at == std::string::npos || at + 2 >= line.size()) return;
  const char value = line[at + 2];
  if (value == '0') c.ignoreDtr = true;
  if (value == '1' || value == '2') c.ignoreDtr = false;
}

// What the module sends for bytes on its AT interface.
struct AtAnswer {
  std::vector<std::vector<uint8_t>> pieces;
  std::optional<uint16_t> lines;  // a SERIAL_STATE notice after them
};

AtAnswer AtReceived(const std::vector<uint8_t>& data) {
  AtAnswer answer;
  const host::orloapi::DataDialAnswer dial = DataDialAnswerNow();
  std::lock_guard guard(ChannelLock());
  Channels& c = ChannelState();
  if (c.dataCall) {
    c.atData.insert(c.atData.end(), data.begin(), data.end());
    return answer;
  }
  for (uint8_t ch : data) {
    if (ch == '\n') continue;
    if (ch != '\r') {
      if (c.line.size() < kMaxLine) c.line.push_back(static_cast<char>(ch));
      continue;
    }
    std::string line;
    line.swap(c.line);
    if (line.empty()) continue;
    c.atCommands.push_back(line);
    TakeDtrSetting(line, c);
    if (!IsDial(line)) {
      answer.pieces.push_back(Bytes(kOk));
    } else if (dial == host::orloapi::DataDialAnswer::Connect) {
      answer.pieces.push_back(Bytes(kConnect));
      answer.lines = kLinesInCall;
      c.dataCall = true;
      c.atData.clear();  // what the host sends in this call
      break;  // what follows in the transfer is data
    } else if (dial == host::orloapi::DataDialAnswer::NoCarrier) {
      answer.pieces.push_back(Bytes(kNoCarrier));
    }
  }
  return answer;
}

// The session's commands, read as a stream: one transfer may carry several
// commands or part of one. A start that begins a session reports the first fix.
bool NmeaReceived(const std::vector<uint8_t>& data) {
  std::lock_guard guard(ChannelLock());
  Channels& c = ChannelState();
  std::string& pending = c.nmeaPending;
  pending.append(data.begin(), data.end());
  const std::string_view start = kGpsStart, stop = kGpsStop;
  bool starting = false;
  while (!pending.empty()) {
    const std::string_view rest = pending;
    if (rest.starts_with(start)) {
      starting |= !c.gps;
      c.gps = true;
      pending.erase(0, start.size());
    } else if (rest.starts_with(stop)) {
      c.gps = false;
      pending.erase(0, stop.size());
    } else if (start.starts_with(rest) || stop.starts_with(rest)) {
      break;  // the rest of the command comes with the next transfer
    } else {
      pending.erase(0, 1);  // not a command the module knows
    }
  }
  return starting;
}

// Complete frames (ending in the flag byte) are kept and echoed back.
std::vector<std::vector<uint8_t>> DmReceived(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> frames;
  std::lock_guard guard(ChannelLock());
  Channels& c = ChannelState();
  for (uint8_t b : data) {
    c.dmPending.push_back(b);
    if (b != kDmFlag) continue;
    if (c.dmPending.size() > 1) {
      c.dmFrames.push_back(c.dmPending);
      frames.push_back(c.dmPending);
    }
    c.dmPending.clear();
  }
  return frames;
}

}  // namespace

void UsbChannelReceived(uint8_t endpoint, const std::vector<uint8_t>& data) {
  if (endpoint == kAtBulkOut) {
    AtAnswer answer = AtReceived(data);
    for (auto& piece : answer.pieces) host::usb::Send(kAtBulkIn, std::move(piece));
    if (answer.lines) SendSerialState(kAtInterface, *answer.lines);
  } else if (endpoint == kNmeaBulkOut) {
    if (NmeaReceived(data)) host::usb::Send(kNmeaBulkIn, Bytes(kFirstFix));
  } else if (endpoint == kDmBulkOut) {
    for (auto& frame : DmReceived(data)) host::usb::Send(kDmBulkIn, std::move(frame));
  }
}

void UsbChannelDtrDropped() {
  if (!DtrHangsUpNow()) return;
  {
    std::lock_guard guard(ChannelLock());
    if (ChannelState().ignoreDtr) return;
  }
  host::usbmodule::EndDataCall();
}

void ResetUsbChannels() {
  std::lock_guard guard(ChannelLock());
  ChannelState() = Channels{};
}

}  // namespace orlosim

namespace host::usbmodule {

std::vector<std::string> AtCommands() {
  std::lock_guard guard(orlosim::ChannelLock());
  return orlosim::ChannelState().atCommands;
}

bool InDataCall() {
  std::lock_guard guard(orlosim::ChannelLock());
  return orlosim::ChannelState().dataCall;
}

std::vector<uint8_t> AtDataReceived() {
  std::lock_guard guard(orlosim::ChannelLock());
  return orlosim::ChannelState().atData;
}

bool SendAtData(std::vector<uint8_t> bytes) { return host::usb::Send(kAtBulkIn, std::move(bytes)); }

bool EndDataCall() {
  {
    std::lock_guard guard(orlosim::ChannelLock());
    if (!orlosim::ChannelState().dataCall) return false;
    orlosim::ChannelState().dataCall = false;
  }
  host::usb::Send(kAtBulkIn, orlosim::Bytes(orlosim::kNoCarrier));
  return SendSerialState(kAtInterface, orlosim::kLinesIdle);
}

bool GpsRunning() {
  std::lock_guard guard(orlosim::ChannelLock());
  return orlosim::ChannelState().gps;
}

bool SendNmeaSentence(const std::string& sentence) {
  if (!GpsRunning()) return false;
  return host::usb::Send(kNmeaBulkIn, std::vector<uint8_t>(sentence.begin(), sentence.end()));
}

std::vector<std::vector<uint8_t>> DmFrames() {
  std::lock_guard guard(orlosim::ChannelLock());
  return orlosim::ChannelState().dmFrames;
}

}  // namespace host::usbmodule
