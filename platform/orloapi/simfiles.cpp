// The simulated module's SIM card: its file store, the file descriptions of
// GET RESPONSE (a UICC's FCP template or the GSM 11.11 layout), and SIM access
// through +CRSM (restricted commands) and +CSIM (raw APDUs).
#include <algorithm>

#include "atsim.h"

namespace orlosim {
namespace {

using Bytes = std::vector<uint8_t>;

// Instructions of the SIM (3GPP TS 51.011, ETSI TS 102 221).
constexpr unsigned kReadBinary = 176;    // 0xB0
// +CRSM takes these numbers in decimal and +CSIM carries them as the INS byte, so both share one
// set.
constexpr unsigned kReadRecord = 178;    // 0xB2
constexpr unsigned kGetResponse = 192;   // 0xC0
constexpr unsigned kUpdateBinary = 214;  // 0xD6
constexpr unsigned kUpdateRecord = 220;  // 0xDC
constexpr unsigned kStatus = 242;        // 0xF2
// Handled by +CSIM alone, because RunOnFile has no case for it: +CRSM=164 on an existing file
// answers "unknown instruction".
constexpr unsigned kSelect = 0xA4;
constexpr unsigned kRecordAbsolute = 4;  // P2 of the record commands
constexpr WORD kMasterFile = 0x3F00;

struct StatusWords {
  BYTE sw1;
  BYTE sw2;
};
constexpr StatusWords kOk = {0x90, 0x00};
constexpr StatusWords kWrongParameters = {0x6B, 0x00};
constexpr StatusWords kUnknownInstruction = {0x6D, 0x00};
constexpr StatusWords kWrongLength = {0x67, 0x00};

// Status words of the failures that a UICC and a GSM SIM word differently.
StatusWords FileNotFound(const SimCard& card) {
  return card.layout == SimResponseLayout::Fcp ? StatusWords{0x6A, 0x82} : StatusWords{0x94, 0x04};
}
StatusWords RecordNotFound(const SimCard& card) {
  return card.layout == SimResponseLayout::Fcp ? StatusWords{0x6A, 0x83} : StatusWords{0x94, 0x02};
}
StatusWords WrongFileKind(const SimCard& card) {
  return card.layout == SimResponseLayout::Fcp ? StatusWords{0x69, 0x81} : StatusWords{0x94, 0x08};
}

bool IsElementary(const SimFile& file) {
  return file.kind == SimFileKind::Transparent || file.kind == SimFileKind::LinearFixed ||
         file.kind == SimFileKind::Cyclic;
}
bool HasRecords(const SimFile& file) {
  return file.kind == SimFileKind::LinearFixed || file.kind == SimFileKind::Cyclic;
}
// The first record speaks for the whole file, so all records of a file must have the same length.
// A file without records gives 0.
size_t RecordLength(const SimFile& file) { return file.records.empty() ? 0 : file.records[0].size(); }
size_t FileSize(const SimFile& file) {
  return HasRecords(file) ? RecordLength(file) * file.records.size() : file.data.size();
}

// High byte first: 280 becomes 0x01 0x18. Anything above 65535 loses its upper bits.
void Put16(Bytes& bytes, size_t value) {
  bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
}

// The FCP template (ETSI TS 102 221, 11.1.1.3): descriptor, id, life cycle,
// security attributes and, for an elementary file, its size.
Bytes FcpTemplate(const SimFile& file) {
  Bytes inner;
  switch (file.kind) {
    case SimFileKind::Master:
    case SimFileKind::Dedicated:
      inner = {0x82, 0x02, 0x78, 0x21};
      break;
    case SimFileKind::Transparent:
      inner = {0x82, 0x02, 0x41, 0x21};
      break;
    case SimFileKind::LinearFixed:
    case SimFileKind::Cyclic:
      // Record length and record count get one byte each, so ten records of 28 bytes end in 0x1C
      // 0x0A; a value above 255 would be cut.
      inner = {0x82, 0x05, static_cast<uint8_t>(file.kind == SimFileKind::Cyclic ? 0x46 : 0x42), 0x21, 0x00,
               static_cast<uint8_t>(RecordLength(file)), static_cast<uint8_t>(file.records.size())};
      break;
  }
  inner.insert(inner.end(), {0x83, 0x02});
  Put16(inner, file.id);
  inner.insert(inner.end(), {0x8A, 0x01, 0x05, 0x8B, 0x03, 0x6F, 0x06, 0x01});
  if (IsElementary(file)) {
    inner.insert(inner.end(), {0x80, 0x02});
    Put16(inner, FileSize(file));
  }
  // The outer tag goes in last because its length is known only now. A transparent file has 4 + 4
  // + 8 + 4 = 20 bytes inside, giving 0x62 0x14 and 22 bytes in all.
  inner.insert(inner.begin(), {0x62, static_cast<uint8_t>(inner.size())});
  return inner;
}

// The GSM 11.11 response (3GPP TS 51.011, 9.2.1): 15 bytes for an elementary
// file, 22 for the master file and dedicated files.
Bytes Gsm1111Response(const SimFile& file, const SimCard& card) {
  Bytes response = {0x00, 0x00};
  if (IsElementary(file)) {
    Put16(response, FileSize(file));
    Put16(response, file.id);
    const uint8_t structure = file.kind == SimFileKind::Transparent ? 0x00 : file.kind == SimFileKind::LinearFixed ? 0x01 : 0x03;
    response.insert(response.end(), {0x04, 0x00, 0x11, 0xF0, 0x44, 0x01, 0x02, structure,
                                     static_cast<uint8_t>(HasRecords(file) ? RecordLength(file) : 0)});
    return response;
  }
  size_t dfs = 0;
  size_t efs = 0;
  // The counts cover the whole card, whichever directory was asked about: the default card gives 2
  // dedicated and 6 elementary files.
  for (const auto& [id, other] : card.files) {
    if (other.kind == SimFileKind::Dedicated) ++dfs;
    if (IsElementary(other)) ++efs;
  }
  Put16(response, 0x1000);  // free memory
  Put16(response, file.id);
  response.insert(response.end(), {static_cast<uint8_t>(file.kind == SimFileKind::Master ? 0x01 : 0x02), 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x0A, 0x93, static_cast<uint8_t>(dfs), static_cast<uint8_t>(efs),
                                   0x04, 0x00, 0x83, 0x8A, 0x83, 0x8A});
  return response;
}

Bytes Description(const SimFile& file, const SimCard& card) {
  return card.layout == SimResponseLayout::Fcp ? FcpTemplate(file) : Gsm1111Response(file, card);
}

// One SIM command on a file: the status words and the bytes it answers.
struct SimResult {
  StatusWords sw;
  Bytes data;
};

// Runs one command for both +CRSM and +CSIM; the caller holds the AT lock, since the card is
// shared. Failures come back as status words with no data, and every check precedes the write, so
// a refused update leaves the file unchanged.
SimResult RunOnFile(SimCard& card, unsigned instruction, WORD fileId, unsigned p1, unsigned p2, unsigned p3,
                    const Bytes& data) {
  // STATUS describes the master file, whatever id was passed or selected.
  if (instruction == kStatus) fileId = kMasterFile;
  auto found = card.files.find(fileId);
  // The file is looked up before the instruction is examined, so an unknown instruction on an
  // absent file answers "file not found".
  if (found == card.files.end()) return {FileNotFound(card), {}};
  SimFile& file = found->second;
  switch (instruction) {
    case kGetResponse:
    case kStatus:
      return {kOk, Description(file, card)};
    case kReadBinary:
    case kUpdateBinary: {
      if (file.kind != SimFileKind::Transparent) return {WrongFileKind(card), {}};
      // P1 is the high byte of the offset: P1 = 1 and P2 = 4 start at byte 260.
      const size_t offset = p1 * 256 + p2;
      // For a read, P3 = 0 means 256 bytes. For an update it means no data, as the next check
      // requires P3 to equal the data size.
      const size_t length = instruction == kReadBinary ? (p3 == 0 ? 256 : p3) : data.size();
      if (instruction == kUpdateBinary && data.size() != p3) return {kWrongLength, {}};
      // Testing the offset first keeps the subtraction from wrapping. In a 10-byte file, offset 4
      // leaves 6 bytes, so a length of 7 is refused, and so is a read with P3 = 0.
      if (offset > file.data.size() || length > file.data.size() - offset) return {kWrongParameters, {}};
      if (instruction == kUpdateBinary) {
        std::copy(data.begin(), data.end(), file.data.begin() + static_cast<std::ptrdiff_t>(offset));
        return {kOk, {}};
      }
      const auto begin = file.data.begin() + static_cast<std::ptrdiff_t>(offset);
      return {kOk, Bytes(begin, begin + static_cast<std::ptrdiff_t>(length))};
    }
    case kReadRecord:
    case kUpdateRecord: {
      if (!HasRecords(file)) return {WrongFileKind(card), {}};
      if (p2 != kRecordAbsolute) return {kWrongParameters, {}};
      // Records are numbered from 1, so P1 = 0 has to be refused before the index is formed.
      if (p1 == 0 || p1 > file.records.size()) return {RecordNotFound(card), {}};
      Bytes& record = file.records[p1 - 1];
      if (instruction == kReadRecord) {
        // A read takes the whole record or nothing: a 28-byte record accepts P3 = 0 or 28.
        if (p3 != 0 && p3 != record.size()) return {kWrongLength, {}};
        return {kOk, record};
      }
      // Requiring an exact fit keeps the records equally long, which RecordLength relies on.
      if (data.size() != record.size() || p3 != record.size()) return {kWrongLength, {}};
      record = data;
      return {kOk, {}};
    }
    default:
      return {kUnknownInstruction, {}};
  }
}

// Contents go into the data member and the records stay empty; Records does the reverse. FileSize
// picks the member by kind.
SimFile Transparent(WORD id, Bytes data) { return SimFile{id, SimFileKind::Transparent, std::move(data), {}}; }

SimFile Records(WORD id, SimFileKind kind, std::vector<Bytes> records) {
  return SimFile{id, kind, {}, std::move(records)};
}

// An abbreviated dialling number record of 28 bytes: 14 bytes of alpha
// identifier, then the BCD number with its length and TON/NPI.
Bytes DialNumberRecord(const std::string& alpha, const Bytes& bcd) {
  // Unused bytes stay 0xFF. A longer alpha text is cut at 14 characters so that it cannot run into
  // the number.
  Bytes record(28, 0xFF);
  std::copy(alpha.begin(), alpha.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(alpha.size(), 14)),
            record.begin());
  if (!bcd.empty()) {
    // The length counts the type byte as well as the number: 5 BCD bytes give 6.
    record[14] = static_cast<uint8_t>(bcd.size() + 1);
    record[15] = 0x81;  // national number, telephony plan
    // Bytes 16 to 27 have room for 12 BCD bytes; the caller must not pass more, as nothing here
    // cuts them.
    std::copy(bcd.begin(), bcd.end(), record.begin() + 16);
  }
  return record;
}

}  // namespace

SimCard DefaultSimCard() {
  SimCard card;
  const Bytes empty28(28, 0xFF);
  Bytes spn(17, 0xFF);
  spn[0] = 0x01;
  const std::string name = "Orlo Net";
  // The eight characters of the name fill bytes 1 to 8, and the eight bytes after them stay 0xFF.
  std::copy(name.begin(), name.end(), spn.begin() + 1);
  const SimFile files[] = {
      SimFile{0x3F00, SimFileKind::Master, {}, {}},
      SimFile{0x7F10, SimFileKind::Dedicated, {}, {}},
      SimFile{0x7F20, SimFileKind::Dedicated, {}, {}},
      // ICCID 89014103211118510720, digits swapped in each byte.
      Transparent(0x2FE2, {0x98, 0x10, 0x14, 0x30, 0x12, 0x11, 0x81, 0x15, 0x70, 0x02}),
      // IMSI 310150123456789: length 8, odd parity, then the digits.
      Transparent(0x6F07, {0x08, 0x39, 0x01, 0x51, 0x10, 0x32, 0x54, 0x76, 0x98}),
      Transparent(0x6F46, spn),
      Records(0x6F3A, SimFileKind::LinearFixed,
              {DialNumberRecord("Voicemail", {0x58, 0x58, 0x55, 0x10, 0x00}), empty28, empty28, empty28, empty28,
               empty28, empty28, empty28, empty28, empty28}),
      Records(0x6F40, SimFileKind::LinearFixed, {DialNumberRecord("Own", {0x58, 0x58, 0x55, 0x10, 0x00}), empty28}),
      Records(0x6F39, SimFileKind::Cyclic, std::vector<Bytes>(5, Bytes(3, 0x00))),
  };
  // The key is the file's own id, so lookup by key and the id inside a description agree.
  for (const SimFile& file : files) card.files[file.id] = file;
  return card;
}

// +CRSM=<command>[,<fileid>[,<P1>,<P2>,<P3>[,<data>[,<pathid>]]]]
AtAnswer RunRestrictedSimAccess(const AtRequest& request) {
  if (request.kind == AtRequest::Kind::Test) return AtAnswer::Ok();
  if (request.kind != AtRequest::Kind::Set) return AtAnswer::Cme(kCmeIncorrectParameters);
  const std::optional<unsigned long> command = AtNumber(request, 0);
  const std::optional<unsigned long> fileId = AtNumber(request, 1);
  const std::optional<unsigned long> p1 = AtNumber(request, 2);
  const std::optional<unsigned long> p2 = AtNumber(request, 3);
  const std::optional<unsigned long> p3 = AtNumber(request, 4);
  // Only STATUS may omit the file id, since RunOnFile replaces it. The upper bound keeps the later
  // cast to WORD from turning a large number into some other file's id.
  if (!command || (*command != kStatus && (!fileId || *fileId > 0xFFFF))) return AtAnswer::Cme(kCmeIncorrectParameters);
  const bool needsParameters = *command != kStatus && *command != kGetResponse;
  // Each parameter stands for one APDU byte. STATUS and GET RESPONSE skip the check because
  // RunOnFile does not use the parameters for them.
  if (needsParameters && (!p1 || !p2 || !p3 || *p1 > 255 || *p2 > 255 || *p3 > 255)) {
    return AtAnswer::Cme(kCmeIncorrectParameters);
  }
  Bytes data;
  if (AtHasArg(request, 5)) {
    const std::optional<std::string> hex = AtQuoted(request, 5);
    std::optional<Bytes> bytes = hex ? FromHex(*hex) : std::nullopt;
    // A data argument that is given but does not decode as hex ends the command before the card is
    // touched.
    if (!bytes) return AtAnswer::Cme(kCmeIncorrectParameters);
    data = std::move(*bytes);
  }
  SimResult result;
  {
    // The lock covers only the card access; the result holds its own copy of the bytes and is
    // formatted after release.
    std::lock_guard lock(AtLock());
    result = RunOnFile(At().sim, static_cast<unsigned>(*command), static_cast<WORD>(fileId.value_or(0)),
                       static_cast<unsigned>(p1.value_or(0)), static_cast<unsigned>(p2.value_or(0)),
                       static_cast<unsigned>(p3.value_or(0)), data);
  }
  // Card failures are still an OK answer, with the status words in decimal: 0x90 0x00 reads
  // "144,0" and 0x6A 0x82 reads "106,130".
  std::string line = "+CRSM: " + std::to_string(result.sw.sw1) + "," + std::to_string(result.sw.sw2);
  if (!result.data.empty()) line += ",\"" + ToHex(result.data) + "\"";
  return AtAnswer::Ok({line});
}

// +CSIM=<length>,"<APDU>": CLA INS P1 P2 P3 [data], on the file SELECT chose.
AtAnswer RunGenericSimAccess(const AtRequest& request) {
  if (request.kind == AtRequest::Kind::Test) return AtAnswer::Ok();
  const std::optional<unsigned long> length = AtNumber(request, 0);
  const std::optional<std::string> hex = AtQuoted(request, 1);
  // The length counts hex characters, not bytes: a SELECT of 7 bytes needs 14.
  if (request.kind != AtRequest::Kind::Set || request.args.size() != 2 || !length || !hex || *length != hex->size()) {
    return AtAnswer::Cme(kCmeIncorrectParameters);
  }
  const std::optional<Bytes> apdu = FromHex(*hex);
  if (!apdu) return AtAnswer::Cme(kCmeIncorrectParameters);
  // This preset is the answer to an APDU shorter than the five header bytes, which never reaches
  // the card.
  SimResult result{kWrongLength, {}};
  if (apdu->size() >= 5) {
    const unsigned instruction = (*apdu)[1];
    const unsigned p1 = (*apdu)[2], p2 = (*apdu)[3], p3 = (*apdu)[4];
    const Bytes data(apdu->begin() + 5, apdu->end());
    std::lock_guard lock(AtLock());
    SimCard& card = At().sim;
    if (instruction == kSelect) {
      if (data.size() != 2 || p3 != 2) {
        result = {kWrongLength, {}};
      } else if (auto found = card.files.find(static_cast<WORD>((data[0] << 8) | data[1])); found == card.files.end()) {
        result = {FileNotFound(card), {}};
      } else {
        // The selection lasts for later +CSIM commands, and a failed SELECT leaves the previous
        // one in place. Only the id is kept, so if that file is removed, later reads find no file.
        card.selected = found->first;
        // The description is built just for its length; GET RESPONSE builds it again. A
        // transparent file announces 22 bytes (0x61 0x16) with the FCP layout and 15 (0x9F 0x0F)
        // with the GSM one.
        const size_t size = Description(found->second, card).size();
        // Response bytes wait to be fetched with GET RESPONSE.
        result = {{static_cast<BYTE>(card.layout == SimResponseLayout::Fcp ? 0x61 : 0x9F), static_cast<BYTE>(size)}, {}};
      }
    } else if (instruction == kGetResponse) {
      result = RunOnFile(card, instruction, card.selected, p1, p2, p3, data);
      // P3 caps the answer, with 0 meaning all of it. A description shorter than P3 is returned
      // whole, without padding.
      if (p3 != 0 && result.data.size() > p3) result.data.resize(p3);
    } else {
      result = RunOnFile(card, instruction, card.selected, p1, p2, p3, data);
    }
  }
  // The status words follow the data, so a successful update answers 4,"9000". The printed length
  // again counts hex characters.
  Bytes answer = result.data;
  answer.push_back(result.sw.sw1);
  answer.push_back(result.sw.sw2);
  const std::string text = ToHex(answer);
  return AtAnswer::Ok({"+CSIM: " + std::to_string(text.size()) + ",\"" + text + "\""});
}

}  // namespace orlosim

namespace host::orloapi {

// Also switches the status words for a missing file, a missing record and a wrong file kind.
// Stored files are not changed.
void SetSimResponseLayout(SimResponseLayout layout) {
  std::lock_guard lock(orlosim::AtLock());
  orlosim::At().sim.layout = layout;
}

// Returns a copy, so a change to it reaches the card only through PutSimFile.
std::optional<SimFile> GetSimFile(WORD id) {
  std::lock_guard lock(orlosim::AtLock());
  const auto& files = orlosim::At().sim.files;
  auto found = files.find(id);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// Adds the file or replaces the one with the same id, contents included. Records should be of
// equal length, as nothing here checks them.
void PutSimFile(const SimFile& file) {
  std::lock_guard lock(orlosim::AtLock());
  orlosim::At().sim.files[file.id] = file;
}

// Returns false if there was no such file. The current selection is not reset.
bool RemoveSimFile(WORD id) {
  std::lock_guard lock(orlosim::AtLock());
  return orlosim::At().sim.files.erase(id) != 0;
}

}  // namespace host::orloapi
