// The data-bearer requests: the values the two setters accept, and every
// request queued and answered E_NOTIMPL without asking the modem.
#include <gtest/gtest.h>

#include <vector>

#include "equipment/radio_fixture.h"

namespace rctest {
namespace {

class BearerTest : public RadioTest {};

TEST_F(BearerTest, TheSettersCheckTheirValues) {
  StartDevice(2);
  BringUp();
  g_dwNetworkType = 1;  // the bearer requests are GSM requests
  const struct {
    const char* name;
    DWORD function;
    std::vector<BYTE> record;
    bool queued;
  } cases[] = {
      // Compression {size, mask, direction, negotiation, dictionary, string length}.
      {"compression, every direction", 54, Words({24, 0x3, 8, 2, 0, 0}), true},
      {"compression, direction 1", 54, Words({24, 0x1, 1, 0, 0, 0}), true},
      {"compression, direction 3", 54, Words({24, 0x1, 3, 1, 0, 0}), false},
      {"compression, direction 3 unchecked without its mask bit", 54, Words({24, 0x2, 3, 1, 0, 0}), true},
      {"compression, negotiation 3", 54, Words({24, 0x2, 1, 3, 0, 0}), false},
      {"compression, negotiation 0 unchecked", 54, Words({24, 0x1, 4, 0, 0, 0}), true},
      {"compression, dictionary and length never checked", 54, Words({24, 0xF, 2, 1, 0xFFFF, 0xFFFF}), true},
      // Error correction {size, mask, original request, original fallback, answerer fallback}.
      {"error correction, lowest values", 56, Words({20, 0, 0x1, 0x20, 0x1}), true},
      {"error correction, highest values", 56, Words({20, 0, 0x10, 0x200, 0x200}), true},
      {"error correction, answerer fallback 2", 56, Words({20, 0, 0x8, 0x40, 0x2}), true},
      {"error correction, original request 3 with mask 0", 56, Words({20, 0, 3, 0x20, 0x1}), false},
      {"error correction, original request 0x20", 56, Words({20, 0x7, 0x20, 0x20, 0x1}), false},
      {"error correction, original fallback 0x10", 56, Words({20, 0x7, 0x1, 0x10, 0x1}), false},
      {"error correction, answerer fallback 4", 56, Words({20, 0x7, 0x1, 0x20, 0x4}), false},
      // Radio link protocol: any record.
      {"radio link protocol", 60, std::vector<BYTE>(32, 0xAB), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedOrNotImplemented(c.function, c.record, c.queued));
  }
}

TEST_F(BearerTest, EveryRequestIsAnsweredNotImplemented) {
  StartDevice(2);
  BringUp();
  g_dwNetworkType = 1;
  for (DWORD function : {52u, 53u, 55u, 57u, 59u}) {
    SCOPED_TRACE(function);
    const HRESULT hr = Request(function);
    ASSERT_GT(hr, 0);
    const Record answer = AnswerOf((DWORD)hr);
    EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
    EXPECT_EQ(ErrorOf(answer), E_NOTIMPL);
  }
  EXPECT_TRUE(BridgeCalls().empty()) << "the modem is never asked";
}

}  // namespace
}  // namespace rctest
