// The firmware images and GPS settings of the simulated module: the image
// preference it keeps, the preferences and upgrade folders it was given, and
// the position-service defaults, NMEA configuration and XTRA client flags.
#include <algorithm>
#include <cstring>

#include "sim.h"

namespace orlosim {
namespace {

// An image entry is a type byte, 16 id bytes, a build length byte and the build itself. A list of
// one image with a 4-byte build is therefore 1 + 18 + 4 = 23 bytes.
constexpr size_t kImageIdBytes = 16;
constexpr BYTE kImageTypeModem = 0;
constexpr BYTE kImageTypePri = 1;
// Longest upgrade path the module reads (characters).
constexpr size_t kMaxPathChars = 260;

struct Image {
  BYTE type;
  std::vector<BYTE> id;
  std::vector<BYTE> build;
  // The build takes part in the comparison, so a known id with a different build counts as another
  // image.
  bool operator==(const Image& other) const {
    return type == other.type && id == other.id && build == other.build;
  }
};

// The images of a well-formed list: a count, then each image whole, nothing
// after the last; nullopt for anything else.
std::optional<std::vector<Image>> ParseList(const BYTE* list, size_t size) {
  // The count byte is read below, so an empty buffer is refused here. A lone zero byte is
  // well-formed and gives an empty list, not nullopt.
  if (list == nullptr || size < 1) return std::nullopt;
  std::vector<Image> images;
  size_t pos = 1;
  for (BYTE i = 0; i < list[0]; ++i) {
    // pos never passes size, so the subtraction cannot wrap. Comparing what is left, 18 bytes at
    // least, keeps each read inside the buffer.
    if (size - pos < 1 + kImageIdBytes + 1) return std::nullopt;
    Image image;
    image.type = list[pos];
    if (image.type != kImageTypeModem && image.type != kImageTypePri) return std::nullopt;
    image.id.assign(list + pos + 1, list + pos + 1 + kImageIdBytes);
    const size_t buildLength = list[pos + 1 + kImageIdBytes];
    pos += 1 + kImageIdBytes + 1;
    if (size - pos < buildLength) return std::nullopt;
    image.build.assign(list + pos, list + pos + buildLength);
    pos += buildLength;
    images.push_back(std::move(image));
  }
  if (pos != size) return std::nullopt;
  return images;
}

}  // namespace

// The size comes in as the capacity of pList and goes out as the bytes copied. When the buffer is
// too small, neither is touched.
ULONG Handler<OrloFn::GetImagesPreference>::Call(ULONG* pSize, BYTE* pList) {
  if (pSize == nullptr || pList == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const std::vector<BYTE>& list = Model().firmware.imagePreference;
  if (list.size() > *pSize) return kStatusBufferTooSmall;
  std::copy(list.begin(), list.end(), pList);
  *pSize = static_cast<ULONG>(list.size());
  return kStatusOk;
}

ULONG Handler<OrloFn::SetImagesPreference>::Call(ULONG size, BYTE* pList, ULONG /*force*/, BYTE /*mode*/,
                                                  ULONG* pCount, BYTE* pToDownload) {
  if (pCount == nullptr || pToDownload == nullptr) return kStatusBadArgument;
  // The list is parsed before the model is locked or changed, so a malformed one leaves the old
  // preference and the pending flag as they were.
  const std::optional<std::vector<Image>> images = ParseList(pList, size);
  if (!images) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  FirmwareRecord& firmware = Model().firmware;
  // A stored preference that does not parse, such as an empty one, counts as naming no images, and
  // every image of the new list is then missing.
  const std::vector<Image> current =
      ParseList(firmware.imagePreference.data(), firmware.imagePreference.size()).value_or(std::vector<Image>{});
  // The images the module does not hold yet, as many as the caller has room for.
  ULONG written = 0;
  // Worked out afresh for each accepted list; OnModuleReset reads it to choose between a plain
  // restart and download mode.
  Model().tools.imagesPending = false;
  for (const Image& image : *images) {
    if (std::find(current.begin(), current.end(), image) != current.end()) continue;
    // Set before the check for room, so a caller that passes a count of 0 still leaves the images
    // pending.
    Model().tools.imagesPending = true;
    if (written >= *pCount) break;
    // An output entry is 17 bytes, type and id without the build, so the third one starts at byte
    // 34. pToDownload must hold 17 bytes for each entry that the incoming count allows.
    BYTE* entry = pToDownload + written * (1 + kImageIdBytes);
    entry[0] = image.type;
    std::memcpy(entry + 1, image.id.data(), kImageIdBytes);
    ++written;
  }
  *pCount = written;
  // Replaced only after the comparison above, which needs the previous list. The raw bytes are
  // kept, so GetImagesPreference returns them exactly as given.
  firmware.imagePreference.assign(pList, pList + size);
  firmware.preferenceRequests.push_back(firmware.imagePreference);
  return kStatusOk;
}

ULONG Handler<OrloFn::UpgradeFirmware2kW>::Call(WORD* pPath) {
  if (pPath == nullptr) return kStatusBadArgument;
  std::u16string path;
  // The bound stops the read at 260 characters when no terminator turns up.
  for (size_t i = 0; i < kMaxPathChars && pPath[i] != 0; ++i) path.push_back(static_cast<char16_t>(pPath[i]));
  // A path of 259 characters passes; one that fills all 260 was cut off or unterminated and is
  // refused.
  if (path.empty() || path.size() >= kMaxPathChars) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  Model().firmware.upgradePaths.push_back(path);
  return kStatusOk;
}

ULONG Handler<OrloFn::GetPDSDefaults>::Call(ULONG* pOperation, BYTE* pTimeout, ULONG* pInterval, ULONG* pAccuracy) {
  if (pOperation == nullptr || pTimeout == nullptr || pInterval == nullptr || pAccuracy == nullptr) {
    return kStatusBadArgument;
  }
  std::lock_guard lock(ModelLock());
  const GpsSettings& gps = Model().gps;
  *pOperation = gps.operation;
  *pTimeout = gps.timeoutFlag;
  *pInterval = gps.interval;
  *pAccuracy = gps.accuracy;
  return kStatusOk;
}

ULONG Handler<OrloFn::SetPDSDefaults>::Call(ULONG operation, BYTE timeout, ULONG interval, ULONG accuracy) {
  std::lock_guard lock(ModelLock());
  GpsSettings& gps = Model().gps;
  gps.operation = operation;
  gps.timeoutFlag = timeout;
  gps.interval = interval;
  gps.accuracy = accuracy;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetNMEAConfig>::Call(BYTE* pConfig, BYTE* pPort, BYTE* pReporting, WORD* pMask) {
  if (pConfig == nullptr || pPort == nullptr || pReporting == nullptr || pMask == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const GpsSettings& gps = Model().gps;
  *pConfig = gps.nmeaConfig;
  *pPort = gps.nmeaPort;
  *pReporting = gps.nmeaReporting;
  *pMask = gps.nmeaSentenceMask;
  return kStatusOk;
}

ULONG Handler<OrloFn::SetNMEAConfig>::Call(BYTE config, BYTE port, BYTE reporting, WORD* pMask) {
  // The mask is passed by pointer, and without it none of the four settings changes.
  if (pMask == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  GpsSettings& gps = Model().gps;
  gps.nmeaConfig = config;
  gps.nmeaPort = port;
  gps.nmeaReporting = reporting;
  gps.nmeaSentenceMask = *pMask;
  return kStatusOk;
}

ULONG Handler<OrloFn::SetXTRAEmbeddedClient>::Call(BYTE enable, BYTE second) {
  std::lock_guard lock(ModelLock());
  GpsSettings& gps = Model().gps;
  gps.xtraEnable = enable;
  gps.xtraSecond = second;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

// Returns a copy made under the lock, so the caller can read it while the module goes on changing
// its own.
FirmwareRecord Firmware() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().firmware;
}

// The list is stored unparsed, so a test can plant a malformed one.
void SetImagePreferenceList(std::vector<BYTE> list) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().firmware.imagePreference = std::move(list);
}

GpsSettings Gps() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().gps;
}

// Replaces the position, NMEA and XTRA settings together; to change one field, start from what
// Gps() returns.
void SetGps(const GpsSettings& settings) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().gps = settings;
}

}  // namespace host::orloapi
