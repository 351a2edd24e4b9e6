// System power states and power notifications through message queues.
#include <gtest/gtest.h>

#include <cstring>

#include "host/process.h"
#include "windows.h"

namespace {

// Drives the power calls and checks what reaches clients through their message queues. A test
// makes a queue, registers it with a mask of the message kinds it wants, changes the state or
// broadcasts directly, then drains the queue and compares the decoded messages. The power state is
// shared by the whole process, so it is reset before and after each test.
class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override { host::process::Reset(); }
  void TearDown() override { host::process::Reset(); }

  // A read queue as a power client makes one.
  static HANDLE ReadQueue(DWORD maxMessages = 8) {
    MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, maxMessages, 216, TRUE};
    return CreateMsgQueue(nullptr, &options);
  }

  // A received message in decoded form. Fields keep their zeros, and the state stays empty, when
  // the message is too short to hold them.
  struct Message {
    DWORD bytes = 0;
    DWORD message = 0;
    DWORD flags = 0;
    DWORD length = 0;
    std::u16string state;
  };

  // Every message waiting in the queue (none is waited for).
  static std::vector<Message> Drain(HANDLE queue) {
    std::vector<Message> messages;
    for (;;) {
      BYTE buffer[648];
      DWORD bytes = 0;
      DWORD flags = 0;
      // The time-out of 0 makes the read fail at once on an empty queue, which is what ends the
      // loop.
      if (!ReadMsgQueue(queue, buffer, sizeof(buffer), &bytes, 0, &flags)) break;
      Message m;
      m.bytes = bytes;
      // The header is three DWORDs, 12 bytes: message, flags and the length of the state name. A
      // shorter message is still returned, so counts stay right.
      if (bytes >= 12) {
        DWORD header[3];
        std::memcpy(header, buffer, sizeof(header));
        m.message = header[0];
        m.flags = header[1];
        m.length = header[2];
        // The length is in bytes and counts the terminator. For "suspend" it is 8 characters of 2
        // bytes, 16, so the message must have at least 28 bytes.
        if (m.length >= 2 && 12 + m.length <= bytes) {
          std::u16string text(m.length / 2, u'\0');
          std::memcpy(text.data(), buffer + 12, m.length);
          // Going through c_str() drops the terminator copied with the text; otherwise the string
          // would have 8 characters and not equal u"suspend".
          m.state = text.c_str();
        }
      }
      messages.push_back(m);
    }
    return messages;
  }
};

// A single suspend call yields the whole cycle: the transition to suspend, the resume, and the
// transition back to on. The first queue's mask lets only the resume through.
TEST_F(PowerTest, SuspendSendsResumeToThoseWhoAskedForIt) {
  HANDLE resumeOnly = ReadQueue();
  HANDLE everything = ReadQueue();
  HANDLE a = RequestPowerNotifications(resumeOnly, PBT_RESUME);
  HANDLE b = RequestPowerNotifications(everything, POWER_NOTIFY_ALL);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  ASSERT_EQ(SetSystemPowerState(u"suspend", 0, 0), static_cast<DWORD>(ERROR_SUCCESS));
  const auto resumes = Drain(resumeOnly);
  ASSERT_EQ(resumes.size(), 1u);
  EXPECT_EQ(resumes[0].message, PBT_RESUME);
  EXPECT_EQ(resumes[0].bytes, sizeof(POWER_BROADCAST));
  EXPECT_EQ(resumes[0].length, 0u);

  const auto all = Drain(everything);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].message, PBT_TRANSITION);
  EXPECT_EQ(all[0].flags, POWER_STATE_SUSPEND);
  EXPECT_EQ(all[0].state, u"suspend");
  EXPECT_EQ(all[0].length, sizeof(u"suspend"));
  EXPECT_EQ(all[1].message, PBT_RESUME);
  EXPECT_EQ(all[2].message, PBT_TRANSITION);
  EXPECT_EQ(all[2].state, u"on");
  EXPECT_EQ(host::process::SystemPowerState(), u"on");

  // After stopping, nothing more arrives.
  EXPECT_EQ(StopPowerNotifications(a), static_cast<DWORD>(ERROR_SUCCESS));
  // The first stop ended the registration, so its handle is refused the second time.
  EXPECT_EQ(StopPowerNotifications(a), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  host::process::BroadcastPowerNotification(PBT_RESUME, 0);
  EXPECT_TRUE(Drain(resumeOnly).empty());
  // The other registration is untouched by that stop and still gets the broadcast.
  EXPECT_EQ(Drain(everything).size(), 1u);
  EXPECT_EQ(StopPowerNotifications(b), static_cast<DWORD>(ERROR_SUCCESS));
  CloseMsgQueue(resumeOnly);
  CloseMsgQueue(everything);
}

TEST_F(PowerTest, StatesByNameAndByFlag) {
  HANDLE queue = ReadQueue();
  HANDLE registration = RequestPowerNotifications(queue, PBT_TRANSITION);
  ASSERT_NE(registration, nullptr);

  // Names match whatever their case; the state is reported below in lower case.
  EXPECT_EQ(SetSystemPowerState(u"Unattended", 0, 0), static_cast<DWORD>(ERROR_SUCCESS));
  WCHAR name[32];
  DWORD flags = 0;
  ASSERT_EQ(GetSystemPowerState(name, ARRAYSIZE(name), &flags), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(name), u"unattended");
  EXPECT_EQ(flags, POWER_STATE_UNATTENDED);
  // "unattended" needs 11 characters with its terminator, so room for 5 is refused.
  EXPECT_EQ(GetSystemPowerState(name, 5, &flags), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Without a name, the flag chooses the state. An unknown name, or neither name nor flag, fails
  // and leaves the state as it was.
  EXPECT_EQ(SetSystemPowerState(nullptr, POWER_STATE_USERIDLE, 0), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(host::process::SystemPowerState(), u"useridle");
  EXPECT_EQ(SetSystemPowerState(u"hibernate", 0, 0), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SetSystemPowerState(nullptr, 0, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(host::process::SystemPowerState(), u"useridle");

  const auto messages = Drain(queue);
  // Only the two successful changes were announced; the refused ones sent nothing.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].state, u"unattended");
  EXPECT_EQ(messages[1].state, u"useridle");
  EXPECT_EQ(messages[1].flags, POWER_STATE_USERIDLE);
  StopPowerNotifications(registration);
  CloseMsgQueue(queue);
}

TEST_F(PowerTest, FullQueueOrGoneReaderMissesNotifications) {
  HANDLE queue = ReadQueue(1);
  HANDLE registration = RequestPowerNotifications(queue, POWER_NOTIFY_ALL);
  ASSERT_NE(registration, nullptr);
  host::process::BroadcastPowerNotification(PBT_RESUME, 0);
  host::process::BroadcastPowerNotification(PBT_RESUME, 0);  // the queue holds one: dropped, no wait
  EXPECT_EQ(Drain(queue).size(), 1u);
  CloseMsgQueue(queue);
  host::process::BroadcastPowerNotification(PBT_RESUME, 0);  // reader gone: no harm
  StopPowerNotifications(registration);
}

TEST_F(PowerTest, BadRegistrationsAreRefused) {
  HANDLE queue = ReadQueue();
  EXPECT_EQ(RequestPowerNotifications(queue, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RequestPowerNotifications(nullptr, PBT_RESUME), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // An event is a valid handle of the wrong kind, so this differs from the null case above.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(RequestPowerNotifications(event, PBT_RESUME), nullptr);
  CloseHandle(event);
  EXPECT_EQ(StopPowerNotifications(nullptr), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseMsgQueue(queue);
}

}  // namespace
