// The make-call request of the cellular core, as the phone application's
// stand-in takes it.
#include <gtest/gtest.h>

#include "host/shell.h"
#include "tapi.h"
#include "windows.h"

namespace {

// The recorder is shared by the whole process, so the test first drains old requests and clears
// the result. The first call passes null for the optional texts and the second passes real ones,
// which covers both paths; the final take shows that taking empties the record.
TEST(ShellMakeCall, RequestsAreHandedOverAndRecordedInOrder) {
  host::shell::TakeMakeCallRequests();
  host::shell::SetMakeCallResult(0);
  EXPECT_EQ(tapiRequestMakeCall(u"*725551234", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(tapiRequestMakeCall(u"*720", u"Settings", u"Ann", u"forward"), 0);
  const auto requests = host::shell::TakeMakeCallRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].destination, u"*725551234");
  EXPECT_TRUE(requests[0].application.empty());
  EXPECT_EQ(requests[1].destination, u"*720");
  EXPECT_EQ(requests[1].application, u"Settings");
  EXPECT_EQ(requests[1].calledParty, u"Ann");
  EXPECT_EQ(requests[1].comment, u"forward");
  EXPECT_TRUE(host::shell::TakeMakeCallRequests().empty());
}

TEST(ShellMakeCall, NoDialStringOrNoRecipientIsRefusedUnrecorded) {
  host::shell::TakeMakeCallRequests();
  EXPECT_EQ(tapiRequestMakeCall(nullptr, nullptr, nullptr, nullptr), TAPIERR_INVALDESTADDRESS);
  EXPECT_EQ(tapiRequestMakeCall(u"", nullptr, nullptr, nullptr), TAPIERR_INVALDESTADDRESS);
  host::shell::SetMakeCallResult(TAPIERR_NOREQUESTRECIPIENT);
  EXPECT_EQ(tapiRequestMakeCall(u"*73", nullptr, nullptr, nullptr), TAPIERR_NOREQUESTRECIPIENT);
  // Set back to 0 because the result stays in force and would refuse calls made by later tests in
  // this process.
  host::shell::SetMakeCallResult(0);
  EXPECT_TRUE(host::shell::TakeMakeCallRequests().empty());
}

}  // namespace
