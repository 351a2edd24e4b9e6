// What the driver-core benchmarks share: clients of a device started with
// RIL_Init, made and read as the RIL proxy does it through RIL_IOControl.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <ril.h>

#include "instance.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"

namespace radiocore_bench {

// A client of the started device: its open context and the event of its queue.
struct Client {
  DWORD_PTR open = 0;
  HANDLE clientEvent = nullptr;
  HANDLE queueEvent = nullptr;
};

inline bool OpenClient(DWORD_PTR device, Client* client, const char16_t* tag = u"bench") {
  client->open = RIL_Open(device, GENERIC_READ | GENERIC_WRITE, 0);
  if (!client->open) return false;
  std::u16string name = RIL_CLIENT_EVENT_PREFIX;
  name += tag;
  client->clientEvent = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  std::vector<BYTE> in((name.size() + 1) * sizeof(char16_t));
  std::memcpy(in.data(), name.c_str(), in.size());
  std::vector<BYTE> out(256);
  DWORD count = 0;
  if (!RIL_IOControl(client->open, IOCTL_RIL_INITNOTIFICATIONS, in.data(), (DWORD)in.size(), out.data(),
                     (DWORD)out.size(), &count)) {
    return false;
  }
  std::u16string queueName;
  for (size_t i = 0; i + 1 < count; i += 2) {
    const char16_t ch = (char16_t)(out[i] | (out[i + 1] << 8));
    if (!ch) break;
    queueName.push_back(ch);
  }
  client->queueEvent = OpenEventW(SYNCHRONIZE, FALSE, queueName.c_str());
  return client->queueEvent != nullptr;
}

inline void CloseClient(const Client& client) {
  if (client.open) RIL_Close(client.open);
  if (client.clientEvent) CloseHandle(client.clientEvent);
  if (client.queueEvent) CloseHandle(client.queueEvent);
}

// A privacy event: one DWORD notification, no modem call on the way.
inline VekNotifyVariant PrivacyRecord() {
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  record.aNotify = VEK_NOTIFY_CallPrivacy;
  record.dwSize = 8;
  return record;
}

// Takes every record queued for the client; how many there were.
inline int FetchAll(const Client& client, std::vector<BYTE>* buffer) {
  int count = 0;
  for (;;) {
    std::memcpy(buffer->data(), "\x00\x04\x00\x00", 4);
    DWORD written = 0;
    if (!RIL_IOControl(client.open, IOCTL_RIL_GETNEXTNOTIFICATION, nullptr, 0, buffer->data(), (DWORD)buffer->size(),
                       &written)) {
      return count;
    }
    ++count;
  }
}

}  // namespace radiocore_bench
