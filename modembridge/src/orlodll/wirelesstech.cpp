// CVekOrloDll::GetWirelessTech: the radio technology of the module, from its
// package information (model and carrier) or else from its firmware information.
#include <cstring>

#include "commonkit.h"
#include "vekorlodll.h"

namespace {

// Capacities of the seven package texts, in order: model, four package
// versions, carrier, package revision.
constexpr WORD kPackageCapacity[7] = {20, 85, 85, 15, 85, 20, 10};
constexpr int kModelText = 0;
constexpr int kCarrierText = 5;
constexpr size_t kWideRoom = 20;  // wide characters, terminator included

// Carrier codes of the model family "QX41" that run CDMA firmware.
constexpr const WCHAR* kCdmaCarriers[] = {u"5", u"101", u"11", u"102"};

// Narrow text of at most `length` bytes into wide text in the system code page.
void ToWide(const BYTE* text, size_t length, WCHAR (&wide)[kWideRoom]) {
  const size_t count = strnlen(reinterpret_cast<const char*>(text), length);
  const int take = static_cast<int>(count < kWideRoom - 1 ? count : kWideRoom - 1);
  const int written = take > 0 ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(text), take, wide,
                                                     static_cast<int>(kWideRoom - 1))
                               : 0;
  wide[written > 0 ? written : 0] = u'\0';
}

}  // namespace

VEK_TYPE_WirelessTech CVekOrloDll::GetWirelessTech() {
  VEK_TYPE_WirelessTech tech = VEK_WIRELESSTECH_Unknown;

  // One more byte than the capacity given, so that a text of full length can
  // be cut at its returned length without writing past the buffer.
  BYTE texts[7][86] = {};
  WORD lengths[7];
  for (int i = 0; i < 7; ++i) lengths[i] = kPackageCapacity[i];
  const ULONG packageStatus = GetTpkPkgsInfo(&lengths[0], texts[0], &lengths[1], texts[1], &lengths[2], texts[2],
                                             &lengths[3], texts[3], &lengths[4], texts[4], &lengths[5], texts[5],
                                             &lengths[6], texts[6]);
  if (packageStatus != 0) {
    KWLOG_C(u"GetTpkPkgsInfo returns %d", packageStatus);
  } else {
    for (int i = 0; i < 7; ++i) {
      // A length beyond the capacity (the library's mistake) is cut to it.
      const WORD cut = lengths[i] < kPackageCapacity[i] ? lengths[i] : kPackageCapacity[i];
      texts[i][cut] = 0;
    }
  }

  WCHAR wszModel[kWideRoom] = {};
  WCHAR wszCarrier[kWideRoom] = {};
  ToWide(texts[kModelText], kPackageCapacity[kModelText], wszModel);
  ToWide(texts[kCarrierText], kPackageCapacity[kCarrierText], wszCarrier);

  ULONG firmwareId = 0, technology = 0, carrier = 0, region = 0, gpsCapability = 0;
  const ULONG firmwareStatus = GetFirmwareInfo(&firmwareId, &technology, &carrier, &region, &gpsCapability);
  if (firmwareStatus != 0) KWLOG_C(u"GetFirmwareInfo returns %d", firmwareStatus);

  if (packageStatus == 0 && wcsstr(wszModel, u"QX41") != nullptr) {
    tech = VEK_WIRELESSTECH_Gsm;
    for (const WCHAR* code : kCdmaCarriers) {
      if (wcscmp(wszCarrier, code) == 0) tech = VEK_WIRELESSTECH_Cdma;
    }
  } else if (firmwareStatus == 0) {
    tech = technology == 0 ? VEK_WIRELESSTECH_Cdma : VEK_WIRELESSTECH_Gsm;
  }
  return tech;
}
