// The simulated module's AT command set: error mode, caller identity
// services, call release, the unlock and the settings it guards, resets and the
// directory number. SIM access and the preferred-operator list have files of
// their own.
#include <algorithm>
#include <cstdio>

#include "atsim.h"

namespace orlosim {
namespace {

using Kind = AtRequest::Kind;

// Runs one parsed AT command and returns its answer, which the port code frames and sends.
// RunAtCommand finds the request's name in kCommands and calls that row's handler. Most handlers
// read or change the shared At().settings, and they take AtLock themselves, so the caller must not
// hold that mutex. The !UNLOCK command sets a flag that !NVENUM and !AVCODECSTG require, and
// !RESET clears it again.
constexpr WORD kEndReasonClient = 2;

// A setting <n> of 0..max with its "?" answer "<prefix><n>,<m>".
AtAnswer PresentationSetting(const AtRequest& request, const char* prefix, unsigned max, unsigned AtSettings::*n,
                             unsigned AtSettings::*m) {
  // The member pointers n and m pick the fields, so +CLIP, +CLIR and +COLP share this code. Only n
  // can be set by command; m is merely reported.
  std::lock_guard lock(AtLock());
  AtSettings& settings = At().settings;
  switch (request.kind) {
    case Kind::Query:
      return AtAnswer::Ok({std::string(prefix) + std::to_string(settings.*n) + "," + std::to_string(settings.*m)});
    case Kind::Test:
      return AtAnswer::Ok({std::string(prefix) + "(0-" + std::to_string(max) + ")"});
    case Kind::Set: {
      const std::optional<unsigned long> value = AtNumber(request, 0);
      // AtNumber yields nothing for an empty or non-numeric argument. With max 2, "+CLIR=3" is
      // refused, and so is "+CLIR=1,1" for its second argument.
      if (!value || *value > max || request.args.size() != 1) return AtAnswer::Cme(kCmeIncorrectParameters);
      settings.*n = static_cast<unsigned>(*value);
      return AtAnswer::Ok();
    }
    default:
      return AtAnswer::Error();
  }
}

// The parser passes whatever follows the letter as one argument, so "ATE" gives an empty one and
// switches echo off like "ATE0". "ATE0V1" arrives as "0V1" and is an error. The line that changes
// the setting is still echoed by the old one, which AnswerLine reads before the command runs.
AtAnswer Echo(const AtRequest& request) {
  const std::string& arg = request.args.empty() ? std::string() : request.args[0];
  if (arg != "" && arg != "0" && arg != "1") return AtAnswer::Error();
  std::lock_guard lock(AtLock());
  At().settings.echo = arg == "1";
  return AtAnswer::Ok();
}

AtAnswer ErrorMode(const AtRequest& request) {
  std::lock_guard lock(AtLock());
  AtSettings& settings = At().settings;
  if (request.kind == Kind::Query) return AtAnswer::Ok({"+CMEE: " + std::to_string(settings.cmee)});
  if (request.kind == Kind::Test) return AtAnswer::Ok({"+CMEE: (0-2)"});
  const std::optional<unsigned long> mode = AtNumber(request, 0);
  // A refused mode leaves cmee alone, so the error for "+CMEE=3" is itself framed in the mode
  // already in force.
  if (request.kind != Kind::Set || !mode || *mode > 2) return AtAnswer::Cme(kCmeIncorrectParameters);
  settings.cmee = static_cast<unsigned>(*mode);
  return AtAnswer::Ok();
}

AtAnswer ConnectedLineRestriction(const AtRequest& request) {
  if (request.kind != Kind::Query) return AtAnswer::Cme(kCmeNotSupported);
  std::lock_guard lock(AtLock());
  return AtAnswer::Ok({"+COLR: " + std::to_string(At().settings.colrStatus)});
}

// +CHLD=1x releases call x.
AtAnswer CallHold(const AtRequest& request) {
  if (request.kind == Kind::Test) return AtAnswer::Ok({"+CHLD: (1x)"});
  if (request.kind != Kind::Set || request.args.size() != 1) return AtAnswer::Cme(kCmeNotSupported);
  const std::string& arg = request.args[0];
  // The first digit is the operation and the rest the call: "12" means call 2. A bare "1" is too
  // short. With at most four digits, stoul below gets one to three and cannot throw.
  if (arg.size() < 2 || arg.size() > 4 || arg[0] != '1' || arg.find_first_not_of("0123456789") != std::string::npos) {
    return AtAnswer::Cme(kCmeNotSupported);
  }
  const unsigned long id = std::stoul(arg.substr(1));
  // The range test must come before the cast to BYTE: "1256" names call 256, which would wrap to
  // 0. AtLock is not held here while RemoteHangUp runs.
  if (id == 0 || id > 255 || !RemoteHangUp(static_cast<BYTE>(id), kEndReasonClient)) {
    return AtAnswer::Cme(kCmeNotAllowed);
  }
  return AtAnswer::Ok();
}

AtAnswer Unlock(const AtRequest& request) {
  const std::optional<std::string> code = AtQuoted(request, 0);
  std::lock_guard lock(AtLock());
  AtSettings& settings = At().settings;
  // The code must come in quotes, since AtQuoted yields nothing for a bare one. A wrong code does
  // not undo an earlier unlock.
  if (request.kind != Kind::Set || !code || *code != settings.unlockCode) return AtAnswer::Cme(kCmeIncorrectPassword);
  settings.unlocked = true;
  return AtAnswer::Ok();
}

// !NVENUM=0 clears the emergency numbers; !NVENUM=1,"<number>" adds one.
AtAnswer NvEnumeration(const AtRequest& request) {
  std::lock_guard lock(AtLock());
  AtSettings& settings = At().settings;
  // Tested before the arguments, so a locked module answers "not allowed" even to a malformed
  // request.
  if (!settings.unlocked) return AtAnswer::Cme(kCmeNotAllowed);
  const std::optional<unsigned long> action = AtNumber(request, 0);
  if (request.kind != Kind::Set || !action) return AtAnswer::Cme(kCmeIncorrectParameters);
  if (*action == 0 && request.args.size() == 1) {
    settings.emergencyNumbers.clear();
    return AtAnswer::Ok();
  }
  const std::optional<std::string> number = AtQuoted(request, 1);
  // An action of 0 with extra arguments also ends here, because only 1 passes. The list is
  // appended to without a duplicate check, so adding a number twice stores it twice.
  if (*action != 1 || request.args.size() != 2 || !number || number->empty() ||
      number->find_first_not_of("0123456789+*#") != std::string::npos) {
    return AtAnswer::Cme(kCmeIncorrectParameters);
  }
  settings.emergencyNumbers.push_back(*number);
  return AtAnswer::Ok();
}

// !AVCODECSTG=<gain>,<value in hexadecimal>
AtAnswer SideToneGain(const AtRequest& request) {
  std::lock_guard lock(AtLock());
  AtSettings& settings = At().settings;
  if (!settings.unlocked) return AtAnswer::Cme(kCmeNotAllowed);
  const std::optional<unsigned long> gain = AtNumber(request, 0);
  // One to four hexadecimal digits keep the value within FFFF, so the conversion below cannot
  // throw. "!AVCODECSTG=3,1F" stores gain 3 and value 31.
  if (request.kind != Kind::Set || request.args.size() != 2 || !gain || request.args[1].empty() ||
      request.args[1].size() > 4 || request.args[1].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return AtAnswer::Cme(kCmeIncorrectParameters);
  }
  settings.sideToneGain = static_cast<unsigned>(*gain);
  settings.sideToneValue = static_cast<unsigned>(std::stoul(request.args[1], nullptr, 16));
  return AtAnswer::Ok();
}

// Counts the reset and locks the guarded commands again; the other settings keep their values.
AtAnswer Reset(const AtRequest& request) {
  if (request.kind != Kind::Action) return AtAnswer::Error();
  std::lock_guard lock(AtLock());
  AtSettings& settings = At().settings;
  ++settings.resets;
  settings.unlocked = false;
  return AtAnswer::Ok();
}

AtAnswer RtnReset(const AtRequest& request) {
  std::lock_guard lock(AtLock());
  AtSettings& settings = At().settings;
  // The argument is compared as raw text, so leading zeros count and quotes are not stripped.
  if (request.kind != Kind::Set || request.args.size() != 1 || request.args[0] != settings.spc) {
    return AtAnswer::Cme(kCmeIncorrectPassword);
  }
  ++settings.rtnResets;
  return AtAnswer::Ok();
}

AtAnswer DirectoryNumber(const AtRequest& request) {
  if (request.kind != Kind::Action) return AtAnswer::Error();
  return AtAnswer::Ok({Config().mdn});
}

AtAnswer Clip(const AtRequest& request) {
  return PresentationSetting(request, "+CLIP: ", 1, &AtSettings::clip, &AtSettings::clipStatus);
}
AtAnswer Clir(const AtRequest& request) {
  return PresentationSetting(request, "+CLIR: ", 2, &AtSettings::clir, &AtSettings::clirStatus);
}
AtAnswer Colp(const AtRequest& request) {
  return PresentationSetting(request, "+COLP: ", 1, &AtSettings::colp, &AtSettings::colpStatus);
}

struct AtCommandRow {
  const char* name;
  AtAnswer (*run)(const AtRequest&);
};

// Names are matched whole, so the order of rows does not matter. They must be in upper case,
// because ParseAtRequest converts the request's name before the lookup.
constexpr AtCommandRow kCommands[] = {
    {"E", Echo},
    {"+CMEE", ErrorMode},
    {"+CLIP", Clip},
    {"+CLIR", Clir},
    {"+COLP", Colp},
    {"+COLR", ConnectedLineRestriction},
    {"+CHLD", CallHold},
    {"!UNLOCK", Unlock},
    {"!NVENUM", NvEnumeration},
    {"!AVCODECSTG", SideToneGain},
    {"!RESET", Reset},
    {"$RTN", RtnReset},
    {"+MDN", DirectoryNumber},
    {"+CRSM", RunRestrictedSimAccess},
    {"+CSIM", RunGenericSimAccess},
    {"+CPOL", RunPreferredOperators},
};

}  // namespace

AtAnswer RunAtCommand(const AtRequest& request) {
  if (request.name.empty()) return AtAnswer::Ok();  // plain "AT"
  for (const AtCommandRow& row : kCommands) {
    if (request.name == row.name) return row.run(request);
  }
  // An unknown name gets the plain ERROR result, which looks the same in every +CMEE mode.
  return AtAnswer::Error();
}

}  // namespace orlosim
