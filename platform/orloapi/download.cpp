// The module's download mode on the USB bus: its descriptors, the decoder of
// the host's requests (framed requests, the unframed write header and the image
// bytes behind it), its answers, the images it keeps and its restart after the
// close request. The FCS here is computed bit by bit, apart from the driver's
// table, so each checks the other.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "host/usbmodule.h"
#include "sim.h"

namespace orlosim {
namespace {

using namespace host::usbmodule;

constexpr uint8_t kFlag = 0x7E, kEscape = 0x7D;
constexpr uint16_t kGoodResidue = 0xF0B8;
constexpr size_t kWriteHeaderBytes = 13;
constexpr size_t kMaxFrameBytes = 4096;

uint16_t Crc(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return crc;
}

std::vector<uint8_t> Framed(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> body = payload;
  const uint16_t fcs = static_cast<uint16_t>(~Crc(payload.data(), payload.size()));
  body.push_back(static_cast<uint8_t>(fcs));
  body.push_back(static_cast<uint8_t>(fcs >> 8));
  std::vector<uint8_t> out = {kFlag};
  for (uint8_t b : body) {
    if (b == kFlag || b == kEscape) {
      out.push_back(kEscape);
      out.push_back(static_cast<uint8_t>(b ^ 0x20));
    } else {
      out.push_back(b);
    }
  }
  out.push_back(kFlag);
  return out;
}

uint32_t LE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Guarded by its own lock, a leaf: answers are sent after it is released.
struct Target {
  DownloadState seen;
  std::vector<uint8_t> frame;   // a frame being gathered (from its opening flag)
  std::vector<uint8_t> header;  // a write header being gathered
  bool inFrame = false;
  uint8_t openType = 0;
  uint32_t openLength = 0;
  bool opened = false;
  uint32_t rawLeft = 0;
  std::vector<uint8_t> image;
  struct Scripted {
    bool lost = false;
    std::vector<uint8_t> payload;
  };
  std::map<uint8_t, std::deque<Scripted>> scripted;
  bool restartAfterClose = true;
};

std::mutex& TargetLock() {
  static std::mutex lock;
  return lock;
}
Target& TargetState() {
  static Target target;
  return target;
}
// Notified (with the target lock released) after every change of what was seen.
std::condition_variable& TargetChanged() {
  static std::condition_variable changed;
  return changed;
}

// The answer to a request: the scripted one when there is one, else `normal`.
// Call with the target lock held; an empty result means no answer.
std::optional<std::vector<uint8_t>> AnswerLocked(Target& t, uint8_t command, std::vector<uint8_t> normal) {
  auto it = t.scripted.find(command);
  if (it == t.scripted.end() || it->second.empty()) return normal;
  Target::Scripted scripted = std::move(it->second.front());
  it->second.pop_front();
  if (scripted.lost) return std::nullopt;
  return scripted.payload;
}

// Handles one frame (flags included); returns the answer's payload, if any.
std::optional<std::vector<uint8_t>> OnFrameLocked(Target& t, const std::vector<uint8_t>& frame, bool* close) {
  std::vector<uint8_t> p;
  for (size_t i = 1; i + 1 < frame.size(); ++i) {
    uint8_t b = frame[i];
    if (b == kEscape && i + 2 < frame.size()) b = static_cast<uint8_t>(frame[++i] ^ 0x20);
    p.push_back(b);
  }
  if (p.size() < 3 || Crc(p.data(), p.size()) != kGoodResidue) {
    ++t.seen.badFrames;
    return std::vector<uint8_t>{0x0D, 0x17};
  }
  p.resize(p.size() - 2);
  const uint8_t command = p[0];
  t.seen.commands.push_back(command);
  switch (command) {
    case 0x01:  // hello: 32-byte magic, version, compatible version, features
      if (p.size() != 36) break;
      t.seen.helloVersions.push_back(p[33]);
      t.opened = false;
      return AnswerLocked(t, command, {0x02});
    case 0x25: {  // open: type, length, window, 4 bytes, 2 bytes
      if (p.size() != 13) break;
      std::optional<std::vector<uint8_t>> answer = AnswerLocked(t, command, {0x26, 0x00});
      t.seen.opens.emplace_back(p[1], LE32(&p[2]));
      // Open, or not needed: either way the image may follow.
      t.opened = answer && answer->size() >= 2 && (*answer)[0] == 0x26 && ((*answer)[1] == 0x00 || (*answer)[1] == 0x07);
      t.openType = p[1];
      t.openLength = LE32(&p[2]);
      return answer;
    }
    case 0x29:  // done
      return AnswerLocked(t, command, {0x2A, 0x00, t.openType, 0x00});
    case 0x2D:  // close: the module restarts
      t.seen.closed = true;
      *close = t.restartAfterClose;
      return std::nullopt;
    default:
      break;
  }
  ++t.seen.badFrames;
  return std::vector<uint8_t>{0x0D, 0x03};
}

// A complete write header: FCS over its 13 bytes and the length announced by
// the open. Returns an answer only when it is refused (or the image is empty).
std::optional<std::vector<uint8_t>> OnWriteHeaderLocked(Target& t) {
  t.seen.commands.push_back(0x27);
  const uint32_t length = LE32(&t.header[7]);
  if (Crc(t.header.data(), kWriteHeaderBytes) != kGoodResidue) {
    ++t.seen.badFrames;
    return std::vector<uint8_t>{0x0D, 0x17};
  }
  if (!t.opened || length != t.openLength) return std::vector<uint8_t>{0x0D, 0x03};
  t.image.clear();
  t.rawLeft = length;
  if (length != 0) return std::nullopt;
  t.seen.images.emplace_back(t.openType, std::vector<uint8_t>{});
  t.opened = false;
  return AnswerLocked(t, 0x27, {0x28});
}

}  // namespace

std::vector<uint8_t> DownloadConfiguration() {
  return host::usb::ConfigurationBytes(
      0x80, 250, {{0, 0xFF, 0xFF, 0xFF, {}, {{kDownloadBulkIn, USB_ENDPOINT_TYPE_BULK, 512}, {kDownloadBulkOut, USB_ENDPOINT_TYPE_BULK, 512}}}});
}

void DownloadReceived(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> answers;
  bool close = false;
  {
    std::lock_guard lock(TargetLock());
    Target& t = TargetState();
    auto answer = [&](std::optional<std::vector<uint8_t>> payload) {
      if (payload) answers.push_back(Framed(*payload));
    };
    for (size_t i = 0; i < data.size();) {
      if (t.rawLeft > 0) {
        const size_t take = std::min<size_t>(t.rawLeft, data.size() - i);
        t.image.insert(t.image.end(), data.begin() + i, data.begin() + i + take);
        t.rawLeft -= static_cast<uint32_t>(take);
        i += take;
        if (t.rawLeft == 0) {
          t.seen.images.emplace_back(t.openType, std::move(t.image));
          t.image.clear();
          t.opened = false;
          answer(AnswerLocked(t, 0x27, {0x28}));
        }
      } else if (t.inFrame) {
        const uint8_t b = data[i++];
        t.frame.push_back(b);
        if (b == kFlag && t.frame.size() > 1) {
          t.inFrame = false;
          answer(OnFrameLocked(t, t.frame, &close));
          t.frame.clear();
        } else if (t.frame.size() > kMaxFrameBytes) {
          t.inFrame = false;
          t.frame.clear();
          ++t.seen.badFrames;
          answer(std::vector<uint8_t>{0x0D, 0x03});
        }
      } else if (!t.header.empty() || data[i] == 0x27) {
        t.header.push_back(data[i++]);
        if (t.header.size() == kWriteHeaderBytes) {
          answer(OnWriteHeaderLocked(t));
          t.header.clear();
        }
      } else if (data[i] == kFlag) {
        t.inFrame = true;
        t.frame.assign(1, data[i++]);
      } else {
        ++i;  // a stray byte between requests
        ++t.seen.badFrames;
      }
    }
  }
  for (std::vector<uint8_t>& frame : answers) host::usb::Send(kDownloadBulkIn, std::move(frame));
  if (close) {
    OnDownloadClosed();
    // The module restarts in its normal mode, off the bus thread.
    Post([] {
      host::usb::Unplug();
      host::usb::WaitIdle();
      UsbConfig config = host::usbmodule::Usb();
      config.download = false;
      config.productId = kDefaultProductId;
      host::usbmodule::ConfigureUsb(config);
      host::usbmodule::Attach();
    });
  }
  // Told last, so that a waiter sees the answers sent and the restart queued.
  TargetChanged().notify_all();
}

}  // namespace orlosim

namespace host::usbmodule {

void SetDownloadAnswer(uint8_t command, std::vector<uint8_t> payload, unsigned times) {
  std::lock_guard lock(orlosim::TargetLock());
  for (unsigned i = 0; i < times; ++i) orlosim::TargetState().scripted[command].push_back({false, payload});
}

void DropDownloadAnswers(uint8_t command, unsigned times) {
  std::lock_guard lock(orlosim::TargetLock());
  for (unsigned i = 0; i < times; ++i) orlosim::TargetState().scripted[command].push_back({true, {}});
}

void SetRestartAfterClose(bool restart) {
  std::lock_guard lock(orlosim::TargetLock());
  orlosim::TargetState().restartAfterClose = restart;
}

DownloadState Download() {
  std::lock_guard lock(orlosim::TargetLock());
  return orlosim::TargetState().seen;
}

bool WaitForDownload(const std::function<bool(const DownloadState&)>& done, uint32_t realTimeoutMs) {
  std::unique_lock lock(orlosim::TargetLock());
  return orlosim::TargetChanged().wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                           [&] { return done(orlosim::TargetState().seen); });
}

void ResetDownload() {
  std::lock_guard lock(orlosim::TargetLock());
  orlosim::TargetState() = orlosim::Target{};
}

}  // namespace host::usbmodule
