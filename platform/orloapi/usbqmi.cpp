// The module's QMI on its control interface: each SEND_ENCAPSULATED_COMMAND
// carries one QMUX frame; the module answers it with one frame queued for
// GET_ENCAPSULATED_RESPONSE (announced on the interrupt endpoint). The control
// service hands out and takes back client ids, reports the service versions
// and keeps the power-save settings; DMS and WDS answer the requests of the
// driver and of clients; a test can make an answer an error, a reply of its
// own, or silence, and send indications.
#include <algorithm>
#include <mutex>

#include "host/usbmodule.h"
#include "sim.h"

namespace orlosim {
namespace {

using namespace host::usbmodule;

constexpr uint8_t kCtl = 0x00, kWds = 0x01, kDms = 0x02;
constexpr uint16_t kErrInvalidClientId = 0x0022;
constexpr uint16_t kErrInvalidServiceType = 0x001F;
constexpr uint16_t kErrClientIdsExhausted = 0x0005;
constexpr uint16_t kErrInvalidCommand = 0x0047;

// A prepared answer to one message of one service. Answer takes the first match in the list, so
// scripts for the same message are used in the order they were added.
struct Scripted {
  uint8_t service;
  uint16_t messageId;
  std::optional<std::vector<uint8_t>> tlvs;  // none: silence
  // Uses left; Answer counts it down at each match and removes the script when it reaches 0.
  unsigned times;
};

// Guarded by its own lock, a leaf: the bus is called after it is released.
struct QmiState {
  std::vector<QmiServiceVersion> versions = DefaultQmiVersions();
  // Ids now in use. The control service adds and removes them, and ServiceAnswer turns away any
  // pair not listed here.
  std::vector<std::pair<uint8_t, uint8_t>> held;  // service, client id
  // History of releases in order; a pair stays here even if its id is handed out again.
  std::vector<std::pair<uint8_t, uint8_t>> releases;
  // Each request that could be parsed, including those answered with an error or with silence.
  std::vector<QmiRequest> requests;
  std::vector<Scripted> scripts;
  // The id last handed out for each service, with 0 for none yet; CtlAnswer advances it before
  // use, so the first id is 1.
  uint8_t nextClientId[256] = {};
  std::string manufacturer = "Halvard Inc";
  std::string msisdn = "8585550100";
  uint32_t rates[4] = {153600, 2457600, 153600, 3100000};
  uint8_t packetStatus = 1;  // disconnected
  // None until a power-save mode request with a full 4-byte value has arrived.
  std::optional<uint32_t> powerSaveMode;
  std::vector<std::vector<uint8_t>> powerSaveSettings;  // TLVs of each setting
};

std::mutex& QmiLock() {
  static std::mutex lock;
  return lock;
}

// Returns the shared state by reference; the caller must hold QmiLock while using it.
QmiState& Qmi() {
  static QmiState state;
  return state;
}

// QMI numbers go low byte first: 0x0022 is written as 22 00.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
// Writes a type byte, a 2-byte length and the value, so a value must stay within 65535 bytes.
void PutTlv(std::vector<uint8_t>& b, uint8_t type, const std::vector<uint8_t>& value) {
  b.push_back(type);
  Put16(b, static_cast<uint16_t>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
}
// The result TLV that opens the module's own answers: a status of 0 or 1, then the error code.
// Result(0x0022) gives 02 04 00 01 00 22 00.
std::vector<uint8_t> Result(uint16_t error) {
  std::vector<uint8_t> v;
  Put16(v, error == 0 ? 0 : 1);
  Put16(v, error);
  std::vector<uint8_t> tlv;
  PutTlv(tlv, 0x02, v);
  return tlv;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The value of the first TLV of a type, or none.
std::optional<std::vector<uint8_t>> FindTlv(const std::vector<uint8_t>& tlvs, uint8_t type) {
  // Steps from one 3-byte TLV header to the next and stops at a TLV that runs past the end. A TLV
  // of length zero is found and yields an empty vector, so callers must check the size as well as
  // the presence.
  for (size_t at = 0; at + 3 <= tlvs.size();) {
    const size_t length = Get16(&tlvs[at + 1]);
    if (at + 3 + length > tlvs.size()) break;
    if (tlvs[at] == type) return std::vector<uint8_t>(tlvs.begin() + at + 3, tlvs.begin() + at + 3 + length);
    at += 3 + length;
  }
  return std::nullopt;
}

// A whole frame from the module: QMUX header (flags 0x80) and one SDU.
std::vector<uint8_t> Frame(uint8_t service, uint8_t clientId, uint8_t flags, uint16_t transactionId, uint16_t messageId,
                           const std::vector<uint8_t>& tlvs) {
  std::vector<uint8_t> sdu = {flags};
  // The control service's transaction id is one byte, the other services' two. ReadRequest makes
  // the same distinction.
  if (service == kCtl) {
    sdu.push_back(static_cast<uint8_t>(transactionId));
  } else {
    Put16(sdu, transactionId);
  }
  Put16(sdu, messageId);
  Put16(sdu, static_cast<uint16_t>(tlvs.size()));
  sdu.insert(sdu.end(), tlvs.begin(), tlvs.end());
  std::vector<uint8_t> frame = {0x01};
  // The length counts everything after the first byte: itself (2), flags, service and client id
  // (3), and the SDU. A control answer with only Result(0) has a 13-byte SDU, so the length is 18
  // and the frame 19 bytes.
  Put16(frame, static_cast<uint16_t>(sdu.size() + 5));
  frame.insert(frame.end(), {0x80, service, clientId});
  frame.insert(frame.end(), sdu.begin(), sdu.end());
  return frame;
}

bool Holds(const QmiState& st, uint8_t service, uint8_t clientId) {
  return std::find(st.held.begin(), st.held.end(), std::make_pair(service, clientId)) != st.held.end();
}

bool Supported(const QmiState& st, uint8_t service) {
  return std::any_of(st.versions.begin(), st.versions.end(),
                     [&](const QmiServiceVersion& v) { return v.service == service; });
}

// Carries out a control request on the state and returns only the TLVs; Answer puts them in a
// frame. The caller holds QmiLock.
std::vector<uint8_t> CtlAnswer(QmiState& st, const QmiRequest& r) {
  std::vector<uint8_t> out;
  switch (r.messageId) {
    case 0x0021: {  // versions
      out = Result(0);
      std::vector<uint8_t> list = {static_cast<uint8_t>(st.versions.size())};
      for (const auto& v : st.versions) {
        list.push_back(v.service);
        Put16(list, v.major);
        Put16(list, v.minor);
      }
      PutTlv(out, 0x01, list);
      return out;
    }
    case 0x0022: {  // get client id
      const auto service = FindTlv(r.tlvs, 0x01);
      // The version list also decides which services give out ids, so SetQmiVersions can make a
      // service unavailable to new clients.
      if (!service || service->empty() || !Supported(st, (*service)[0])) return Result(kErrInvalidServiceType);
      const uint8_t s = (*service)[0];
      // 254 tries visit each id from 1 to 254 once, wherever the search starts. Ids 0 and 255 are
      // never handed out.
      for (int tries = 0; tries < 254; ++tries) {
        uint8_t& next = st.nextClientId[s];
        // Goes on from the last id instead of taking the lowest free one, so a released id isn't
        // reused until the others have had their turn. After 254 comes 1.
        next = next >= 254 ? 1 : static_cast<uint8_t>(next + 1);
        if (!Holds(st, s, next)) {
          st.held.emplace_back(s, next);
          out = Result(0);
          PutTlv(out, 0x01, {s, next});
          return out;
        }
      }
      return Result(kErrClientIdsExhausted);
    }
    case 0x0023: {  // release client id
      const auto id = FindTlv(r.tlvs, 0x01);
      // Service and id must match a held pair, so releasing the same id twice gives an error the
      // second time.
      if (!id || id->size() < 2 || !Holds(st, (*id)[0], (*id)[1])) return Result(kErrInvalidClientId);
      // The search can't fail, since Holds has just found the pair. Each pair is held at most
      // once, so one erase frees it.
      st.held.erase(std::find(st.held.begin(), st.held.end(), std::make_pair((*id)[0], (*id)[1])));
      st.releases.emplace_back((*id)[0], (*id)[1]);
      out = Result(0);
      PutTlv(out, 0x01, {(*id)[0], (*id)[1]});
      return out;
    }
    case 0x0029:  // power-save setting
      // The TLVs are kept whole and unchecked, one entry for each request, and the setting is
      // accepted.
      st.powerSaveSettings.push_back(r.tlvs);
      return Result(0);
    case 0x002A: {  // power-save mode
      const auto state = FindTlv(r.tlvs, 0x01);
      if (!state || state->size() < 4) return Result(kErrInvalidCommand);
      // Joins two little-endian halves: the bytes 03 00 01 00 give 0x00010003.
      st.powerSaveMode = Get16(state->data()) | (static_cast<uint32_t>(Get16(state->data() + 2)) << 16);
      return Result(0);
    }
    default:
      return Result(kErrInvalidCommand);
  }
}

std::vector<uint8_t> ServiceAnswer(QmiState& st, const QmiRequest& r) {
  // Checked before the message id, so a client without a held id gets this error even for an
  // unknown message.
  if (!Holds(st, r.service, r.clientId)) return Result(kErrInvalidClientId);
  std::vector<uint8_t> out = Result(0);
  if (r.service == kDms && (r.messageId == 0x0021 || r.messageId == 0x0024)) {
    const std::string& text = r.messageId == 0x0021 ? st.manufacturer : st.msisdn;
    // The text goes out without a terminator; the TLV's length marks its end.
    PutTlv(out, 0x01, std::vector<uint8_t>(text.begin(), text.end()));
  } else if (r.service == kWds && r.messageId == 0x0023) {
    std::vector<uint8_t> rates;
    for (uint32_t rate : st.rates) Put32(rates, rate);
    PutTlv(out, 0x01, rates);
  } else if (r.service == kWds && r.messageId == 0x0022) {
    // The query's answer carries the status byte alone, while the indication from
    // SendWdsPacketStatus adds a reconfigure byte.
    PutTlv(out, 0x01, {st.packetStatus});
  } else if (r.service == kWds && r.messageId == 0x0001) {
    // event report settings taken
  } else {
    return Result(kErrInvalidCommand);
  }
  return out;
}

// The answer the module gives (none: silence), by script or by itself.
std::optional<std::vector<uint8_t>> Answer(QmiState& st, const QmiRequest& r) {
  // Scripts come before the module's own handling and replace it entirely: a scripted answer to a
  // client id request records no held id.
  for (auto it = st.scripts.begin(); it != st.scripts.end(); ++it) {
    if (it->service != r.service || it->messageId != r.messageId) continue;
    // Copied first, because erasing the script on its last use destroys the original.
    std::optional<std::vector<uint8_t>> tlvs = it->tlvs;
    if (--it->times == 0) st.scripts.erase(it);
    if (!tlvs) return std::nullopt;
    return Frame(r.service, r.clientId, r.service == kCtl ? 0x01 : 0x02, r.transactionId, r.messageId, *tlvs);
  }
  const std::vector<uint8_t> tlvs = r.service == kCtl ? CtlAnswer(st, r) : ServiceAnswer(st, r);
  // The flags mark a response, and the request's transaction id is returned so that the sender can
  // pair the two.
  return Frame(r.service, r.clientId, r.service == kCtl ? 0x01 : 0x02, r.transactionId, r.messageId, tlvs);
}

// One request as read from a frame; none when the bytes are no request frame.
std::optional<QmiRequest> ReadRequest(const std::vector<uint8_t>& f) {
  // The QMUX header takes 6 bytes. Its flags byte is 0x00 from the host, where the module's frames
  // carry 0x80.
  if (f.size() < 6 || f[0] != 0x01 || f[3] != 0x00) return std::nullopt;
  // The length field leaves out the first byte, hence the 1 added. Bytes beyond the stated length
  // are ignored, and a length beyond the buffer is cut to what arrived.
  const size_t size = std::min<size_t>(Get16(&f[1]) + 1u, f.size());
  QmiRequest r;
  r.service = f[4];
  r.clientId = f[5];
  // Flags, transaction id (1 or 2 bytes), message id and TLV length. The last two are read back
  // from the header's end, which suits both sizes.
  const size_t header = r.service == kCtl ? 6 : 7;
  if (size < 6 + header) return std::nullopt;
  const uint8_t* sdu = &f[6];
  if (sdu[0] != 0x00) return std::nullopt;
  r.transactionId = r.service == kCtl ? sdu[1] : Get16(sdu + 1);
  r.messageId = Get16(sdu + header - 4);
  const size_t length = Get16(sdu + header - 2);
  // A control request without TLVs just fits: 6 + 6 + 0 is its frame size of 12.
  if (6 + header + length > size) return std::nullopt;
  r.tlvs.assign(sdu + header, sdu + header + length);
  return r;
}

}  // namespace

void QmiCommandReceived(const std::vector<uint8_t>& frame) {
  std::optional<std::vector<uint8_t>> answer;
  {
    std::lock_guard lock(QmiLock());
    const std::optional<QmiRequest> request = ReadRequest(frame);
    if (!request) return;
    QmiState& st = Qmi();
    // Recorded before the answer is chosen, so a test can see requests that met silence.
    st.requests.push_back(*request);
    answer = Answer(st, *request);
  }
  if (answer) QueueEncapsulatedResponse(std::move(*answer));
}

void ResetQmi() {
  std::lock_guard lock(QmiLock());
  // Also forgets held ids and pending scripts, and starts the id numbering of each service at 1
  // again.
  Qmi() = QmiState{};
}

}  // namespace orlosim

namespace host::usbmodule {

std::vector<QmiServiceVersion> DefaultQmiVersions() {
  return {{0x00, 1, 3}, {0x01, 1, 8}, {0x02, 1, 5},  {0x03, 1, 3},  {0x04, 1, 2},  {0x05, 1, 2}, {0x06, 1, 6},
          {0x09, 2, 0}, {0x0B, 1, 1}, {0x0C, 1, 1},  {0xE0, 1, 0},  {0xE1, 1, 0},  {0xE2, 1, 0}};
}

// Ids already held stay valid even if their service is no longer listed; only new id requests look
// at the list.
void SetQmiVersions(std::vector<QmiServiceVersion> versions) {
  std::lock_guard lock(orlosim::QmiLock());
  orlosim::Qmi().versions = std::move(versions);
}

std::vector<QmiRequest> QmiRequests() {
  std::lock_guard lock(orlosim::QmiLock());
  return orlosim::Qmi().requests;
}

std::vector<uint8_t> QmiClients(uint8_t service) {
  std::lock_guard lock(orlosim::QmiLock());
  std::vector<uint8_t> ids;
  for (const auto& [s, id] : orlosim::Qmi().held)
    if (s == service) ids.push_back(id);
  return ids;
}

std::vector<std::pair<uint8_t, uint8_t>> QmiReleases() {
  std::lock_guard lock(orlosim::QmiLock());
  return orlosim::Qmi().releases;
}

// The TLVs are sent exactly as given, so the caller must include the result TLV if the answer is
// to have one.
void SetQmiReply(uint8_t service, uint16_t messageId, std::vector<uint8_t> tlvs, unsigned times) {
  std::lock_guard lock(orlosim::QmiLock());
  orlosim::Qmi().scripts.push_back({service, messageId, std::move(tlvs), times});
}

void SetQmiError(uint8_t service, uint16_t messageId, uint16_t error, unsigned times) {
  // No lock is taken here: SetQmiReply takes it, and the mutex can't be locked twice by one
  // thread.
  SetQmiReply(service, messageId, orlosim::Result(error), times);
}

void SilenceQmi(uint8_t service, uint16_t messageId, unsigned times) {
  std::lock_guard lock(orlosim::QmiLock());
  // No TLVs at all means no frame. An empty vector would still send a frame, with an empty TLV
  // part.
  orlosim::Qmi().scripts.push_back({service, messageId, std::nullopt, times});
}

std::optional<uint32_t> QmiPowerSaveMode() {
  std::lock_guard lock(orlosim::QmiLock());
  return orlosim::Qmi().powerSaveMode;
}

std::vector<std::vector<uint8_t>> QmiPowerSaveSettings() {
  std::lock_guard lock(orlosim::QmiLock());
  return orlosim::Qmi().powerSaveSettings;
}

// Indications answer no request, so the transaction id is 0. The client id isn't checked against
// the held ones.
bool SendQmiIndication(uint8_t service, uint8_t clientId, uint16_t messageId, std::vector<uint8_t> tlvs) {
  const uint8_t flags = service == orlosim::kCtl ? 0x02 : 0x04;
  return QueueEncapsulatedResponse(orlosim::Frame(service, clientId, flags, 0, messageId, tlvs));
}

bool SendWdsPacketStatus(uint8_t clientId, uint8_t status, bool reconfigure) {
  {
    // The status is stored before the indication goes out, so a client that queries on receiving
    // it reads the new value.
    std::lock_guard lock(orlosim::QmiLock());
    orlosim::Qmi().packetStatus = status;
  }
  std::vector<uint8_t> tlvs;
  orlosim::PutTlv(tlvs, 0x01, {status, static_cast<uint8_t>(reconfigure ? 1 : 0)});
  return SendQmiIndication(orlosim::kWds, clientId, 0x0022, std::move(tlvs));
}

}  // namespace host::usbmodule
