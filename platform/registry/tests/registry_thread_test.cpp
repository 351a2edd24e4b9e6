// Several threads changing the registry at once lose nothing and break nothing.
#include <atomic>
#include <string>
#include <thread>

#include "registry_test_util.h"

namespace regtest {
namespace {

using RegistryThreadTest = RegistryTest;

// Writers, a reader and a thread that deletes keys run against the one registry, and the results
// are checked after the threads have been joined. Value names and contents are computed from the
// thread number and an index, as V2_17 for thread 2 and index 17, so ExpectAllValues can work out
// what RunWriters must have left without any shared record. It therefore has to be called with the
// same two numbers. Characters are widened one by one, which holds for the ASCII prefixes used
// here.
std::u16string Name(const char* prefix, int thread, int i) {
  std::string text = std::string(prefix) + std::to_string(thread) + "_" + std::to_string(i);
  return std::u16string(text.begin(), text.end());
}

// Each writer sets values in a key of its own and in one shared key, while a
// reader enumerates the shared key.
void RunWriters(int threads, int perThread) {
  // Created before the threads start, because the writers open this key and do not create it.
  HKEY shared = Create(HKEY_LOCAL_MACHINE, u"Shared");
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      for (DWORD i = 0;; ++i) {
        WCHAR name[64];
        // The length is both input and output of the call, so it is set anew for each value;
        // otherwise the room for the next name would shrink to the length of the last one.
        DWORD length = 64, size = 0;
        LONG rc = RegEnumValueW(shared, i, name, &length, nullptr, nullptr, nullptr, &size);
        if (rc != ERROR_SUCCESS) {
          // Values are added during the enumeration but none is removed, so running out of items
          // is the one acceptable way to end a pass.
          EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
          break;
        }
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop changes it while the writer runs.
    writers.emplace_back([t, perThread] {
      HKEY own = nullptr;
      // The writers create their keys below a common parent, so they also race to create Own
      // itself.
      std::u16string path = Name("Own\\T", t, 0);
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &own, nullptr),
                ERROR_SUCCESS);
      HKEY mine = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, 0, &mine), ERROR_SUCCESS);
      for (int i = 0; i < perThread; ++i) {
        // The number encodes its origin: thread 3 at index 25 writes 300025, so a value that lands
        // in the wrong key or under the wrong name is noticed.
        EXPECT_EQ(SetDword(own, Name("V", t, i).c_str(), static_cast<DWORD>(t * 100000 + i)), ERROR_SUCCESS);
        EXPECT_EQ(SetSz(mine, Name("S", t, i).c_str(), Name("text", t, i)), ERROR_SUCCESS);
      }
      RegCloseKey(mine);
      RegCloseKey(own);
    });
  }
  for (auto& w : writers) w.join();
  // Set after the writers have finished, so the reader keeps enumerating while they work. The
  // shared handle is closed last because the reader uses it.
  done = true;
  reader.join();
  RegCloseKey(shared);
}

void ExpectAllValues(int threads, int perThread) {
  HKEY shared = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, 0, &shared), ERROR_SUCCESS);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // The count reveals surplus values as well as missing ones; 8 writers with 300 values each must
  // leave 2400.
  EXPECT_EQ(count, static_cast<DWORD>(threads * perThread));
  for (int t = 0; t < threads; ++t) {
    HKEY own = nullptr;
    std::u16string path = Name("Own\\T", t, 0);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0, &own), ERROR_SUCCESS);
    for (int i = 0; i < perThread; ++i) {
      EXPECT_EQ(Read(own, Name("V", t, i).c_str()).data, DwordBytes(static_cast<DWORD>(t * 100000 + i)));
      EXPECT_EQ(Read(shared, Name("S", t, i).c_str()).data, SzBytes(Name("text", t, i)));
    }
    RegCloseKey(own);
  }
  RegCloseKey(shared);
}

TEST_F(RegistryThreadTest, ConcurrentWritersLoseNoValue) {
  RunWriters(8, 300);
  ExpectAllValues(8, 300);
}

TEST_F(RegistryThreadTest, ConcurrentWritersLoseNothingInTheBackingFile) {
  std::string file = Path("handset.reg");
  // Has to come before the writers start, so that their changes reach the file.
  ASSERT_TRUE(host::registry::SetBackingFile(file));
  RunWriters(4, 25);
  // The file written last holds every change, with no Save.
  host::registry::Reset();
  std::string error;
  ASSERT_TRUE(host::registry::Load(file, &error)) << error;
  ExpectAllValues(4, 25);
}

// A key can vanish between any two calls of a user. The calls must then report that and still
// leave the handle closable.
TEST_F(RegistryThreadTest, CreateAndDeleteRacingWithUsersOfTheKey) {
  std::atomic<bool> done{false};
  std::thread churn([&] {
    for (int i = 0; i < 300; ++i) {
      RegCloseKey(Create(HKEY_CURRENT_USER, u"Churn\\Child"));
      // Deleting the parent must succeed although it has a child, and although users may hold that
      // child open.
      EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Churn"), ERROR_SUCCESS);
    }
    done = true;
  });
  std::vector<std::thread> users;
  for (int t = 0; t < 3; ++t) {
    users.emplace_back([&] {
      while (!done) {
        HKEY key = nullptr;
        LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, u"Churn\\Child", 0, 0, &key);
        if (rc != ERROR_SUCCESS) {
          // Between a deletion and the next creation the key is absent, which is the one failure
          // allowed here.
          EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
          continue;
        }
        rc = SetDword(key, u"V", 1);
        // The key may be deleted after the open, so both outcomes are valid; the same goes for the
        // read that follows.
        EXPECT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_KEY_DELETED) << rc;
        rc = Read(key, u"V").rc;
        EXPECT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_KEY_DELETED) << rc;
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
      }
    });
  }
  churn.join();
  for (auto& u : users) u.join();
  HKEY key = nullptr;
  // The last round of the churn thread ends with a deletion, and the users open the key without
  // creating it, so nothing may bring it back.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Churn", 0, 0, &key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace regtest
