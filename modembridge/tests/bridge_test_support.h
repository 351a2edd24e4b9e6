// Shared by the tests of the notification engine and the bridge's C functions
// (linked statically, with the private headers): a client callback that keeps
// every record with the thread it came on and whether the library lock was
// held, golden records built from the fields a test names, and a fixture that
// starts the bridge against the simulated module.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "bridgestate.h"
#include "host/files.h"
#include "host/orloapi.h"
#include "host/registry.h"
#include "kw_log_control.h"
#include "log_test_support.h"
#include "veknotify.h"

namespace bridgetest {

namespace orlo = host::orloapi;

// One record as the client callback received it.
struct Received {
  VekNotifyVariant record;
  DWORD threadId;
  bool lockHeld;
};

class Capture {
 public:
  static void OnRecord(const VekNotifyVariant* pRecord) {
    Received received;
    std::memcpy(&received.record, pRecord, sizeof(VekNotifyVariant));
    received.threadId = GetCurrentThreadId();
    received.lockHeld = g_VekSyncLock.IsHeldByCurrentThread();
    std::lock_guard guard(Lock());
    Records().push_back(received);
  }
  static std::vector<Received> Take() {
    std::lock_guard guard(Lock());
    std::vector<Received> taken;
    taken.swap(Records());
    return taken;
  }
  static std::vector<DWORD> Ids(const std::vector<Received>& received) {
    std::vector<DWORD> ids;
    for (const Received& r : received) ids.push_back(r.record.aNotify);
    return ids;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<Received>& Records() {
    static std::vector<Received> records;
    return records;
  }
};

// A record of 5332 zero bytes with the fields a test names.
class Golden {
 public:
  Golden(DWORD id, DWORD size) {
    std::memset(&m_record, 0, sizeof(m_record));
    U32(0, id);
    U32(4, size);
  }
  Golden& U8(size_t offset, uint8_t value) { return Put(offset, &value, 1); }
  Golden& U16(size_t offset, uint16_t value) { return Put(offset, &value, 2); }
  Golden& U32(size_t offset, uint32_t value) { return Put(offset, &value, 4); }
  Golden& Text(size_t offset, const std::string& text) { return Put(offset, text.data(), text.size()); }
  Golden& Wide(size_t offset, const std::u16string& text) { return Put(offset, text.data(), text.size() * 2); }
  Golden& Bytes(size_t offset, const void* bytes, size_t count) { return Put(offset, bytes, count); }
  const VekNotifyVariant& Record() const { return m_record; }

 private:
  Golden& Put(size_t offset, const void* bytes, size_t count) {
    EXPECT_LE(offset + count, sizeof(m_record));
    if (offset + count <= sizeof(m_record)) std::memcpy(reinterpret_cast<BYTE*>(&m_record) + offset, bytes, count);
    return *this;
  }
  VekNotifyVariant m_record;
};

// Compares all 5332 bytes and names the first that differs.
inline ::testing::AssertionResult SameRecord(const VekNotifyVariant& actual, const Golden& expected) {
  const BYTE* a = reinterpret_cast<const BYTE*>(&actual);
  const BYTE* e = reinterpret_cast<const BYTE*>(&expected.Record());
  for (size_t i = 0; i < sizeof(VekNotifyVariant); ++i) {
    if (a[i] != e[i]) {
      return ::testing::AssertionFailure() << "record " << actual.aNotify << " differs at offset " << i << ": got "
                                           << int(a[i]) << ", expected " << int(e[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Waits until the module's thread and the engine's workers are done.
inline void Settle() {
  orlo::WaitIdle();
  ASSERT_TRUE(CVekNotify::WaitForWorkers());
  orlo::WaitIdle();
  ASSERT_TRUE(CVekNotify::WaitForWorkers());
}

// Whether the handset's log holds a line whose message ends with `text`
// (the log is written through first).
inline bool LogHas(const std::u16string& text) { return logtest::LogText().find(text + u"\r\n") != std::u16string::npos; }

inline std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  for (const orlo::Call& call : orlo::Calls()) names.push_back(call.name);
  return names;
}

inline size_t CallCount(const std::string& function) { return orlo::CallsTo(function).size(); }

// Calls of a registration function that gave a callback (true) or withdrew it (false).
inline std::vector<bool> Registrations(const std::string& function) {
  std::vector<bool> given;
  for (const orlo::Call& call : orlo::CallsTo(function)) given.push_back(!call.args.empty() && call.args[0] != 0);
  return given;
}

// Started bridge with a selected module of the given technology and the
// capturing client callback registered.
class BridgeTest : public ::testing::Test {
 protected:
  void Start(orlo::Technology technology) {
    host::registry::Reset();
    orlo::Reset();
    orlo::SetTechnology(technology);
    Capture::Take();
    ASSERT_EQ(VekApiStartup(), VEK_RCODE_OK);
    VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_A};
    ASSERT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
    ASSERT_EQ(VekRegisterCallback(&Capture::OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
    Settle();
    orlo::ClearCalls();
    Capture::Take();
  }
  void SetUp() override { Start(orlo::Technology::Cdma); }
  void TearDown() override {
    Settle();
    VekDeRegisterCallback(0);
    VekApiShutdown();
    orlo::Reset();
    Capture::Take();
  }
};

}  // namespace bridgetest
