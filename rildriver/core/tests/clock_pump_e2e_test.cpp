// End to end on the whole handset of the repository's configuration, its
// clock moved by the end-to-end tests' clock pump. While the log's writer gets
// no time, lines that find the log's queue full wait for room on the handset
// clock; the pump moves the clock no further until they have their room, so
// that no line is dropped for a slow machine.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <windows.h>

#include "handset_log.h"
#include "kw_log.h"
#include "kw_log_control.h"
#include "whole_handset.h"

namespace {

class ClockPumpE2ETest : public e2e::WholeHandsetTest {};

// A program logs twice as many lines as the log's queue holds while the
// writer is held: every line reaches the log once the writer goes on.
TEST_F(ClockPumpE2ETest, LinesThatWaitForTheLogsWriterAreKeptWhileTheClockIsPumped) {
  commonkit::logcontrol::ResetLog();
  ASSERT_NO_FATAL_FAILURE(BootHandset("", {}));
  ASSERT_TRUE(commonkit::logcontrol::FlushLog()) << "the handset's lines were not written";
  const uint64_t dropped = commonkit::logcontrol::DroppedLines();
  constexpr size_t kLines = 40;
  struct LetGo {
    ~LetGo() { commonkit::logcontrol::HoldWriter(false); }
  } letGo;
  commonkit::logcontrol::HoldWriter(true);
  std::atomic<bool> done{false};
  std::thread program([&] {
    for (size_t i = 0; i < kLines; ++i) KWLOG_C(u"pumped line %d", static_cast<int>(i));
    done = true;
  });
  // The program's lines fill the queue and the next one waits for room: the
  // pump stands until it has it.
  EXPECT_TRUE(e2e::Eventually([&] { return done || m_clock.WaitsForRoom(); }));
  commonkit::logcontrol::HoldWriter(false);
  program.join();
  EXPECT_EQ(commonkit::logcontrol::DroppedLines(), dropped) << "lines were dropped while the writer was held";
  EXPECT_EQ(e2e::LogLinesWith(u"pumped line "), kLines);
}

}  // namespace
