// Inside of the simulated module's AT-command port: the port's state, the
// parsed form of one command line, the answer a command gives, and the
// command handlers of the command set and of SIM access.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/orloapi.h"
#include "host/serial.h"

namespace orlosim {

using namespace host::orloapi;

// One scripted step for the next command line.
struct AtScriptStep {
  enum class Kind { Silence, Fail, Answer } kind;
  unsigned cmeError = 0;
  std::string bytes;
};

// The SIM card: its files and what a generic APDU has selected.
struct SimCard {
  std::map<WORD, SimFile> files;
  SimResponseLayout layout = SimResponseLayout::Fcp;
  WORD selected = 0x3F00;
};

// Everything the AT port keeps, guarded by AtLock(). The AT lock is innermost:
// nothing else is taken while it is held (the model lock is taken only after it
// is released), and bytes go to the port only after it is released.
struct AtState {
  std::shared_ptr<host::serial::Peer> peer;
  std::string partialLine;  // bytes of a command not ended by CR yet
  std::vector<std::string> commands;
  std::deque<AtScriptStep> script;
  std::string unsolicited;  // sent before the next answer
  AtSettings settings;
  std::vector<PreferredOperator> preferred;
  unsigned cpolFormat = 2;  // +CPOL <format>: 0 long, 1 short, 2 numeric
  SimCard sim;
};
std::mutex& AtLock();
AtState& At();  // AtLock() held

// ---- Hooks of the model (model.cpp).
// Plays the port that "ComPort" names, creating it when needed; the next
// answer is preceded by "+PACSP1". Call with no lock held.
void AtPortOnConnect();
// The port goes away (removal). Call with no lock held.
void AtPortOnRemove();
// Back to a fresh port state: no port, no script, default settings, list and card.
void AtPortReset();

// ---- One command line, taken apart.
struct AtRequest {
  enum class Kind { Action, Query, Test, Set } kind = Kind::Action;
  std::string name;               // "+CLIP", "!UNLOCK", "$RTN", "" for plain AT, "E" for ATE
  std::vector<std::string> args;  // Set: the comma-separated parameters as written (quotes kept)
};
// Parses the text behind "AT" ("+CLIP?", "+CPOL=,2", "E0").
AtRequest ParseAtRequest(const std::string& text);
// A parameter as a number (empty or not a number: nullopt).
std::optional<unsigned long> AtNumber(const AtRequest& request, size_t index);
// A parameter as a quoted text, without its quotes (not quoted: nullopt).
std::optional<std::string> AtQuoted(const AtRequest& request, size_t index);
// Whether a parameter is present and not empty.
bool AtHasArg(const AtRequest& request, size_t index);

// What a command answers: information lines, then OK or an error.
struct AtAnswer {
  std::vector<std::string> lines;
  enum class Result { Ok, CmeError, Error } result = Result::Ok;
  unsigned cmeError = 0;

  static AtAnswer Ok(std::vector<std::string> lines = {}) { return {std::move(lines), Result::Ok, 0}; }
  static AtAnswer Cme(unsigned error) { return {{}, Result::CmeError, error}; }
  static AtAnswer Error() { return {{}, Result::Error, 0}; }
};

// +CME ERROR numbers the module gives.
inline constexpr unsigned kCmeNotAllowed = 3;
inline constexpr unsigned kCmeNotSupported = 4;
inline constexpr unsigned kCmeIncorrectPassword = 16;
inline constexpr unsigned kCmeMemoryFull = 20;
inline constexpr unsigned kCmeInvalidIndex = 21;
inline constexpr unsigned kCmeNotFound = 22;
inline constexpr unsigned kCmeIncorrectParameters = 50;

// ---- Command handlers. Each takes the AT lock itself when it needs the state.
AtAnswer RunAtCommand(const AtRequest& request);  // atcommands.cpp: the whole set
AtAnswer RunRestrictedSimAccess(const AtRequest& request);  // simfiles.cpp: +CRSM
AtAnswer RunGenericSimAccess(const AtRequest& request);     // simfiles.cpp: +CSIM
AtAnswer RunPreferredOperators(const AtRequest& request);   // atcpol.cpp: +CPOL
// The card a fresh module carries (simfiles.cpp).
SimCard DefaultSimCard();

// Bytes as upper-case hexadecimal text and back (nullopt for a bad digit or an odd count).
std::string ToHex(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> FromHex(const std::string& text);

}  // namespace orlosim
