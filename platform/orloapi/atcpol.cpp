// The SIM's preferred-operator list as +CPOL (3GPP TS 27.007, 7.19) reads,
// adds, replaces and deletes its entries.
#include <algorithm>

#include "atsim.h"

namespace orlosim {
namespace {

using Kind = AtRequest::Kind;

// Names of the test networks the module knows (MCC 001).
struct OperatorName {
  const char* numeric;
  const char* longName;
  const char* shortName;
};
// Codes are compared as whole strings, which keeps "00101" and "001001" apart.
constexpr OperatorName kOperatorNames[] = {
    {"00101", "Test Network 1", "Test1"},
    {"00102", "Test Network 2", "Test2"},
    {"00103", "Test Network 3", "Test3"},
    {"001001", "Test Network 1001", "Test1001"},
};

// Operator formats: long name, short name (1, any other below numeric), numeric.
constexpr unsigned kFormatLong = 0;
// Also the upper bound that Write accepts for <format>.
constexpr unsigned kFormatNumeric = 2;

// A network missing from the table is shown by its number in any format, so every list entry has
// something to print.
std::string NameOf(const std::string& numeric, unsigned format) {
  if (format == kFormatNumeric) return numeric;
  for (const OperatorName& name : kOperatorNames) {
    if (numeric == name.numeric) return format == kFormatLong ? name.longName : name.shortName;
  }
  return numeric;
}

// The reverse lookup of NameOf. A numeric operator needs only five or six digits and may be absent
// from the table; a name must match a table entry exactly, including case.
std::optional<std::string> NumericOf(const std::string& oper, unsigned format) {
  if (format == kFormatNumeric) {
    const bool digits = oper.find_first_not_of("0123456789") == std::string::npos;
    return digits && (oper.size() == 5 || oper.size() == 6) ? std::optional(oper) : std::nullopt;
  }
  for (const OperatorName& name : kOperatorNames) {
    if (oper == (format == kFormatLong ? name.longName : name.shortName)) return std::string(name.numeric);
  }
  return std::nullopt;
}

// Sorts a copy, because Write appends and a replaced entry therefore moves to the end of the
// stored list. A GSM-only entry 2 in numeric format reads +CPOL: 2,2,"00101",1,0,0. The caller
// holds AtLock.
std::vector<std::string> ListLines(const AtState& at) {
  std::vector<PreferredOperator> entries = at.preferred;
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  std::vector<std::string> lines;
  for (const PreferredOperator& entry : entries) {
    lines.push_back("+CPOL: " + std::to_string(entry.index) + "," + std::to_string(at.cpolFormat) + ",\"" +
                    NameOf(entry.numeric, at.cpolFormat) + "\"," + std::to_string(entry.gsm ? 1 : 0) + "," +
                    std::to_string(entry.gsmCompact ? 1 : 0) + "," + std::to_string(entry.utran ? 1 : 0));
  }
  return lines;
}

// The number of arguments selects the form: delete, set format, or store an entry. Each check
// comes before the first change, so a refused request leaves the list and the format untouched.
// The caller holds AtLock.
AtAnswer Write(const AtRequest& request, AtState& at) {
  const std::optional<unsigned long> index = AtNumber(request, 0);
  // An empty index is allowed through, since two of the forms leave it out. One that is present
  // must be a number from 1 to kMaxPreferredOperators.
  if (AtHasArg(request, 0) && (!index || *index == 0 || *index > kMaxPreferredOperators)) {
    return AtAnswer::Cme(kCmeInvalidIndex);
  }
  auto entryAt = [&at](unsigned long i) {
    return std::find_if(at.preferred.begin(), at.preferred.end(), [i](const auto& e) { return e.index == i; });
  };
  // +CPOL=<index>: delete the entry.
  if (request.args.size() == 1) {
    // "+CPOL=" parses as a single empty argument and is stopped here.
    if (!index) return AtAnswer::Cme(kCmeIncorrectParameters);
    // Deleting an index that holds no entry still answers OK.
    if (auto it = entryAt(*index); it != at.preferred.end()) at.preferred.erase(it);
    return AtAnswer::Ok();
  }
  const std::optional<unsigned long> format = AtNumber(request, 1);
  if (!format || *format > kFormatNumeric) return AtAnswer::Cme(kCmeIncorrectParameters);
  // +CPOL=,<format>: the format of the answers to come.
  if (request.args.size() == 2) {
    if (index) return AtAnswer::Cme(kCmeIncorrectParameters);
    at.cpolFormat = static_cast<unsigned>(*format);
    return AtAnswer::Ok();
  }
  // +CPOL=[<index>],<format>,<oper>[,<GSM>,<GSM compact>,<UTRAN>]
  const std::optional<std::string> oper = AtQuoted(request, 2);
  // The three access flags come all together or not at all, so four or five arguments are refused.
  if (!oper || (request.args.size() != 3 && request.args.size() != 6)) return AtAnswer::Cme(kCmeIncorrectParameters);
  // Index 0 means "not chosen yet", as real indexes start at 1. Without flags the entry counts as
  // GSM only.
  PreferredOperator entry{0, {}, true, false, false};
  if (request.args.size() == 6) {
    bool flags[3];
    for (size_t i = 0; i < 3; ++i) {
      const std::optional<unsigned long> flag = AtNumber(request, 3 + i);
      if (!flag || *flag > 1) return AtAnswer::Cme(kCmeIncorrectParameters);
      flags[i] = *flag == 1;
    }
    entry.gsm = flags[0];
    entry.gsmCompact = flags[1];
    entry.utran = flags[2];
  }
  const std::optional<std::string> numeric = NumericOf(*oper, static_cast<unsigned>(*format));
  if (!numeric) return AtAnswer::Cme(kCmeNotFound);
  entry.numeric = *numeric;
  if (index) {
    entry.index = static_cast<unsigned>(*index);
    // The old entry goes first, so this index never ends up with two.
    if (auto it = entryAt(*index); it != at.preferred.end()) at.preferred.erase(it);
  } else {
    // Takes the lowest free index: with 1, 2 and 4 in use the new entry becomes 3. If the index is
    // still 0 afterwards, the list is full.
    for (unsigned i = 1; i <= kMaxPreferredOperators && entry.index == 0; ++i) {
      if (entryAt(i) == at.preferred.end()) entry.index = i;
    }
    if (entry.index == 0) return AtAnswer::Cme(kCmeMemoryFull);
  }
  at.preferred.push_back(entry);
  // Storing an entry also switches the format of later list answers.
  at.cpolFormat = static_cast<unsigned>(*format);
  return AtAnswer::Ok();
}

}  // namespace

AtAnswer RunPreferredOperators(const AtRequest& request) {
  // Held across the whole request, so Write and ListLines must not lock again.
  std::lock_guard lock(AtLock());
  AtState& at = At();
  switch (request.kind) {
    case Kind::Query:
      return AtAnswer::Ok(ListLines(at));
    case Kind::Test:
      return AtAnswer::Ok({"+CPOL: (1-" + std::to_string(kMaxPreferredOperators) + "),(0-2)"});
    case Kind::Set:
      return Write(request, at);
    default:
      return AtAnswer::Error();
  }
}

}  // namespace orlosim

namespace host::orloapi {

std::vector<PreferredOperator> PreferredOperators() {
  std::lock_guard lock(orlosim::AtLock());
  std::vector<PreferredOperator> entries = orlosim::At().preferred;
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return entries;
}

// Replaces the list as given, without the checks of Write. Indexes should be distinct and start at
// 1, because Write looks up the first match and treats 0 as unset.
void SetPreferredOperators(std::vector<PreferredOperator> entries) {
  std::lock_guard lock(orlosim::AtLock());
  orlosim::At().preferred = std::move(entries);
}

}  // namespace host::orloapi
