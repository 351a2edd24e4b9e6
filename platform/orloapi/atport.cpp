// The simulated module's AT-command port: the serial port it plays, command
// lines out of the bytes written to it, echo, scripted answers, the answer's
// framing, and the control functions of the port.
#include <algorithm>
#include <cctype>

#include "atsim.h"

namespace orlosim {
namespace {

// Plays the module's end of a serial port. AtPortOnConnect opens the port named in the registry
// and installs OnBytesWritten, which cuts the written bytes into lines at each carriage return.
// AnswerLine then lets a queued script step decide, or parses and runs the command, and Frame
// shapes the reply. All of this shares At(), guarded by AtLock; the mutex is not recursive, so it
// is released before commands run and before a port is written to, removed or destroyed.
constexpr const WCHAR* kRilKey = u"Software\\Microsoft\\RIL";
constexpr char kPacspLine[] = "+PACSP1\r\n";

// The "ComPort" value, empty when it is not set.
std::u16string ComPortName() {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRilKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return {};
  WCHAR buffer[64] = {};
  DWORD type = 0;
  // One WCHAR is held back, so 126 of the 128 bytes can be filled and the zeroed last element
  // always ends the string.
  DWORD size = sizeof(buffer) - sizeof(WCHAR);
  const LONG result = RegQueryValueExW(hKey, u"ComPort", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(hKey);
  // A value of another type, or one too long for the buffer, counts as not set, and no port is
  // opened.
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  return std::u16string(buffer);
}

// "COM7" and "COM7:" name one port.
std::u16string Canonical(std::u16string name) {
  if (!name.empty() && name.back() != u':') name.push_back(u':');
  return name;
}

const char* VerboseError(unsigned error) {
  switch (error) {
    case kCmeNotAllowed:
      return "operation not allowed";
    case kCmeNotSupported:
      return "operation not supported";
    case kCmeIncorrectPassword:
      return "incorrect password";
    case kCmeMemoryFull:
      return "memory full";
    case kCmeInvalidIndex:
      return "invalid index";
    case kCmeNotFound:
      return "not found";
    case kCmeIncorrectParameters:
      return "incorrect parameters";
    default:
      return "unknown";
  }
}

// The answer as the module frames it, with the +CMEE mode in force.
std::string Frame(const AtAnswer& answer, unsigned cmee) {
  std::string out;
  // The information lines share one leading line break, and the result code brings its own: a
  // +CMEE query gives "\r\n+CMEE: 1\r\n\r\nOK\r\n".
  if (!answer.lines.empty()) {
    out += "\r\n";
    for (size_t i = 0; i < answer.lines.size(); ++i) out += answer.lines[i] + "\r\n";
  }
  switch (answer.result) {
    case AtAnswer::Result::Ok:
      out += "\r\nOK\r\n";
      break;
    case AtAnswer::Result::Error:
      out += "\r\nERROR\r\n";
      break;
    case AtAnswer::Result::CmeError:
      if (cmee == 1) {
        out += "\r\n+CME ERROR: " + std::to_string(answer.cmeError) + "\r\n";
      } else if (cmee == 2) {
        out += std::string("\r\n+CME ERROR: ") + VerboseError(answer.cmeError) + "\r\n";
      } else {
        // Mode 0 hides the error number behind a plain ERROR.
        out += "\r\nERROR\r\n";
      }
      break;
  }
  return out;
}

bool StartsWithAt(const std::string& line) {
  return line.size() >= 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'A' &&
         std::toupper(static_cast<unsigned char>(line[1])) == 'T';
}

// What the module sends for one command line (empty: nothing).
std::string AnswerLine(const std::string& raw) {
  std::string line = raw;
  // Lines are split at "\r" only, so after "\r\n" the next one starts with "\n". A line of nothing
  // but these characters is dropped here, without being recorded or using up a script step.
  line.erase(0, line.find_first_not_of("\n "));
  if (line.find_first_not_of("\n ") == std::string::npos) return {};

  std::optional<AtScriptStep> step;
  std::string out;
  bool echo = true;
  {
    std::lock_guard lock(AtLock());
    AtState& at = At();
    // Recorded before the script is looked at, so commands met with silence or a forced failure
    // are listed too.
    at.commands.push_back(line);
    if (!at.script.empty()) {
      step = at.script.front();
      at.script.pop_front();
    }
    // Returns before the swap below, so pending unsolicited text waits for the next line that is
    // answered.
    if (step && step->kind == AtScriptStep::Kind::Silence) return {};
    out.swap(at.unsolicited);
    echo = at.settings.echo;
  }
  // Scripted bytes go out as they are, without echo or framing, and the command is not run.
  if (step && step->kind == AtScriptStep::Kind::Answer) return out + step->bytes;
  if (echo) out += line + "\r";
  if (!StartsWithAt(line)) return out;  // not a command: only echoed

  // A scripted failure replaces the command, which therefore has no effect. AtLock must be free
  // here, because handlers take it.
  AtAnswer answer = step ? AtAnswer::Cme(step->cmeError) : RunAtCommand(ParseAtRequest(line.substr(2)));
  unsigned cmee = 0;
  {
    // Read after the command has run, so the framing follows the mode as it stands then.
    std::lock_guard lock(AtLock());
    cmee = At().settings.cmee;
  }
  return out + Frame(answer, cmee);
}

// The handset wrote bytes to the port: every line they complete is answered.
void OnBytesWritten(std::string_view bytes) {
  std::vector<std::string> lines;
  std::shared_ptr<host::serial::Peer> peer;
  {
    // Lines are only collected under the lock, since AnswerLine locks again. An unfinished one
    // stays in partialLine: "AT+CL" followed by "IP?\r" makes one command.
    std::lock_guard lock(AtLock());
    AtState& at = At();
    for (char ch : bytes) {
      if (ch == '\r') {
        lines.push_back(std::move(at.partialLine));
        at.partialLine.clear();
      } else {
        at.partialLine.push_back(ch);
      }
    }
    // This copy keeps the port object alive while the answers are written, even if AtPortOnRemove
    // takes it out of the state meanwhile.
    peer = at.peer;
  }
  for (const std::string& line : lines) {
    const std::string answer = AnswerLine(line);
    if (!answer.empty() && peer) peer->Write(answer);
  }
}

// Steps are used in the order queued, one for each non-blank line.
void QueueStep(AtScriptStep step, unsigned times) {
  std::lock_guard lock(AtLock());
  for (unsigned i = 0; i < times; ++i) At().script.push_back(step);
}

}  // namespace

std::mutex& AtLock() {
  static std::mutex lock;
  return lock;
}

// Hold AtLock while using the reference. The first call builds the state with the default SIM
// card.
AtState& At() {
  static AtState state = [] {
    AtState fresh;
    fresh.sim = DefaultSimCard();
    return fresh;
  }();
  return state;
}

void AtPortOnConnect() {
  const std::u16string name = ComPortName();
  std::shared_ptr<host::serial::Peer> old;
  {
    std::lock_guard lock(AtLock());
    AtState& at = At();
    if (name.empty()) return;
    // Connecting again under the same name keeps the open port and any half-received line, and
    // just announces the module once more.
    if (at.peer && at.peer->Name() == Canonical(name) && !at.peer->Removed()) {
      at.unsolicited += kPacspLine;
      return;
    }
    old = std::move(at.peer);
  }
  old.reset();  // removes the earlier port, with no lock held
  std::shared_ptr<host::serial::Peer> peer = host::serial::CreatePort(name);
  if (!peer) return;  // the name is taken: someone else plays that port
  peer->SetWriteHandler(OnBytesWritten);
  std::lock_guard lock(AtLock());
  AtState& at = At();
  at.peer = std::move(peer);
  // Half a line left from the earlier port must not become the start of the first command on this
  // one.
  at.partialLine.clear();
  at.unsolicited += kPacspLine;
}

// Takes the port out of the state under the lock and removes it afterwards. Settings, script and
// command log are kept.
void AtPortOnRemove() {
  std::shared_ptr<host::serial::Peer> peer;
  {
    std::lock_guard lock(AtLock());
    peer = std::move(At().peer);
  }
  if (peer) peer->Remove();
}

void AtPortReset() {
  std::shared_ptr<host::serial::Peer> peer;
  {
    std::lock_guard lock(AtLock());
    AtState& at = At();
    peer = std::move(at.peer);
    at = AtState{};
    // A fresh AtState does not get the default card by itself, so it is put in here as in At().
    at.sim = DefaultSimCard();
  }
  peer.reset();
}

// Takes the text after "AT". For +CPOL=1,2,"00101" the name is +CPOL and the arguments are 1, 2
// and "00101" with its quotes.
AtRequest ParseAtRequest(const std::string& text) {
  AtRequest request;
  if (text.empty()) return request;
  // A basic command: a letter and its digits ("E0").
  if (std::isalpha(static_cast<unsigned char>(text[0]))) {
    request.name = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    request.kind = AtRequest::Kind::Set;
    request.args.push_back(text.substr(1));
    return request;
  }
  size_t end = text.find_first_of("=?");
  request.name = text.substr(0, end);
  std::transform(request.name.begin(), request.name.end(), request.name.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  if (end == std::string::npos) return request;
  if (text[end] == '?') {
    request.kind = AtRequest::Kind::Query;
    return request;
  }
  // Has to be tested before the set form, which also begins with "=".
  if (text.compare(end, 2, "=?") == 0) {
    request.kind = AtRequest::Kind::Test;
    return request;
  }
  request.kind = AtRequest::Kind::Set;
  std::string current;
  bool quoted = false;
  for (size_t i = end + 1; i < text.size(); ++i) {
    const char ch = text[i];
    // Quotes stay in the argument for AtQuoted to check, and a comma between them does not split
    // it.
    if (ch == '"') quoted = !quoted;
    if (ch == ',' && !quoted) {
      request.args.push_back(current);
      current.clear();
    } else {
      current.push_back(ch);
    }
  }
  // Added even when empty, so "=" gives one empty argument and "=,2" gives two.
  request.args.push_back(current);
  return request;
}

bool AtHasArg(const AtRequest& request, size_t index) {
  return index < request.args.size() && !request.args[index].empty();
}

std::optional<unsigned long> AtNumber(const AtRequest& request, size_t index) {
  if (!AtHasArg(request, index)) return std::nullopt;
  const std::string& arg = request.args[index];
  // Nine digits at most keep the value below 1000000000, so stoul cannot throw and the callers'
  // casts to unsigned lose nothing. Signs and spaces are refused.
  if (arg.size() > 9 || arg.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoul(arg);
}

std::optional<std::string> AtQuoted(const AtRequest& request, size_t index) {
  if (index >= request.args.size()) return std::nullopt;
  const std::string& arg = request.args[index];
  // A lone quote is too short to count as a pair, while two quotes give an empty string, not
  // nullopt.
  if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') return std::nullopt;
  return arg.substr(1, arg.size() - 2);
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

// Accepts either case, so "3f" becomes 3 * 16 + 15 = 63. An odd length or a foreign character
// yields nullopt; empty text yields an empty vector.
std::optional<std::vector<uint8_t>> FromHex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace orlosim

namespace host::orloapi {

std::u16string AtPortName() {
  std::lock_guard lock(orlosim::AtLock());
  const auto& peer = orlosim::At().peer;
  return peer && !peer->Removed() ? peer->Name() : std::u16string();
}

std::vector<std::string> AtCommands() {
  std::lock_guard lock(orlosim::AtLock());
  return orlosim::At().commands;
}

void ClearAtCommands() {
  std::lock_guard lock(orlosim::AtLock());
  orlosim::At().commands.clear();
}

void AtSilenceNext(unsigned times) {
  orlosim::QueueStep({orlosim::AtScriptStep::Kind::Silence, 0, {}}, times);
}

void AtFailNext(unsigned cmeError, unsigned times) {
  orlosim::QueueStep({orlosim::AtScriptStep::Kind::Fail, cmeError, {}}, times);
}

void AtAnswerNext(std::string bytes, unsigned times) {
  orlosim::QueueStep({orlosim::AtScriptStep::Kind::Answer, 0, std::move(bytes)}, times);
}

// Nothing is sent at once: the text is added to what is pending and goes out ahead of the next
// answer that is not silenced.
void AtUnsolicitedNext(std::string bytes) {
  std::lock_guard lock(orlosim::AtLock());
  orlosim::At().unsolicited += bytes;
}

void ClearAtScript() {
  std::lock_guard lock(orlosim::AtLock());
  orlosim::At().script.clear();
  // This also drops a +PACSP1 announcement that has not been sent yet.
  orlosim::At().unsolicited.clear();
}

AtSettings AtModel() {
  std::lock_guard lock(orlosim::AtLock());
  return orlosim::At().settings;
}

// Replaces every setting at once, including the unlock flag and the reset counters; start from
// AtModel() to change just one.
void SetAtModel(const AtSettings& settings) {
  std::lock_guard lock(orlosim::AtLock());
  orlosim::At().settings = settings;
}

}  // namespace host::orloapi
