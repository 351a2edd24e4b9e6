// Responses and notification records.
#include "rctest_util.h"
#include "response.h"

namespace rctest {
namespace {

// Checks CResponse and CRilNotification as plain objects, without starting the driver. Each test
// sets a result or a payload and reads it back, changing the source buffer afterwards where
// ownership of the copy matters. BlobOf turns a response's pointer and size into a vector, with a
// NULL blob becoming an empty one, so that contents and absence compare the same way.
std::vector<BYTE> BlobOf(const CResponse& response) {
  void* blob = NULL;
  DWORD size = 0;
  response.GetBlob(blob, size);
  const BYTE* bytes = static_cast<const BYTE*>(blob);
  return bytes ? std::vector<BYTE>(bytes, bytes + size) : std::vector<BYTE>();
}

TEST(ResponseTest, AnErrorReplacesAnyBlobWithTheResult) {
  CResponse response;
  const BYTE twenty[20] = {1, 2, 3};
  ASSERT_TRUE(response.SetBlob(twenty, sizeof(twenty)));
  // Sets OK first, so that MakeError has both a result code and a 20-byte blob to replace.
  response.MakeOK();
  ASSERT_TRUE(response.MakeError(RIL_E_CMDCANTBEACTIONED));
  EXPECT_EQ(response.GetResultCode(), RIL_RESULT_ERROR);
  // The blob shrinks from 20 bytes to 4: the error code 0x81000A2C, low byte first.
  EXPECT_EQ(BlobOf(response), (std::vector<BYTE>{0x2C, 0x0A, 0x00, 0x81}));
}

TEST(ResponseTest, BlobsAreCopiesAndSizeZeroIsNoBlob) {
  const struct {
    const char* name;
    std::vector<BYTE> data;
    bool nullPointer;
  } cases[] = {
      {"no data, no pointer", {}, true},
      {"no data with a pointer", {}, false},
      {"one byte", {0x7F}, false},
      {"a record", std::vector<BYTE>(1000, 0x33), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CResponse response;
    // A second copy to spoil after SetBlob, while c.data keeps the expected bytes.
    std::vector<BYTE> data = c.data;
    const BYTE dummy = 0;
    // data() of an empty vector may itself be NULL, so the dummy supplies a pointer that is
    // certainly not NULL for the size-zero case.
    const void* pointer = c.nullPointer ? NULL : (data.empty() ? &dummy : data.data());
    ASSERT_TRUE(response.SetBlob(pointer, (DWORD)data.size()));
    if (!data.empty()) data[0] ^= 0xFF;  // the response kept its own copy
    EXPECT_EQ(BlobOf(response), c.data);
    // Storing a blob does not decide the result: the code stays unset until it is set separately.
    EXPECT_EQ(response.GetResultCode(), RIL_RESULT_NOTSET);
  }
}

TEST(ResponseTest, ASecondBlobReplacesTheFirst) {
  CResponse response;
  const BYTE first[] = {1, 2, 3};
  const BYTE second[] = {9};
  ASSERT_TRUE(response.SetBlob(first, sizeof(first)));
  ASSERT_TRUE(response.SetBlob(second, sizeof(second)));
  // The second blob is shorter, so this also shows that the size drops from 3 to 1 and no old
  // bytes trail behind.
  EXPECT_EQ(BlobOf(response), (std::vector<BYTE>{9}));
  response.FreeBlob();
  EXPECT_TRUE(BlobOf(response).empty());
}

TEST(ResponseTest, ResultCodesAreKept) {
  CResponse response;
  EXPECT_EQ(response.GetResultCode(), RIL_RESULT_NOTSET);
  response.MakeOK();
  EXPECT_EQ(response.GetResultCode(), RIL_RESULT_OK);
  response.SetResultCode(RIL_RESULT_CALLABORTED);
  EXPECT_EQ(response.GetResultCode(), RIL_RESULT_CALLABORTED);
}

TEST(NotificationTest, ADwordNotificationIsAFourByteBlob) {
  CRilNotification notification;
  ASSERT_TRUE(notification.InitFromDWORD(0x00400008, 0xFFFFFFFF));
  EXPECT_EQ(notification.GetCode(), 0x00400008u);
  ASSERT_EQ(notification.GetSize(), 4u);
  EXPECT_EQ(std::vector<BYTE>(notification.GetBlob(), notification.GetBlob() + 4),
            (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF}));

  CRilNotification little;
  // Four different bytes reveal the order, which 0xFFFFFFFF cannot: 0x04030201 is stored as 1, 2,
  // 3, 4.
  ASSERT_TRUE(little.InitFromDWORD(0x00400007, 0x04030201));
  EXPECT_EQ(std::vector<BYTE>(little.GetBlob(), little.GetBlob() + 4), (std::vector<BYTE>{1, 2, 3, 4}));
}

TEST(NotificationTest, ABlobNotificationCopiesItsData) {
  BYTE data[] = {5, 6, 7};
  CRilNotification notification;
  ASSERT_TRUE(notification.InitFromBlob(0x00010002, data, sizeof(data)));
  // Spoils the source after the call; the notification must still hold the 5.
  data[0] = 0;
  ASSERT_EQ(notification.GetSize(), 3u);
  EXPECT_EQ(notification.GetBlob()[0], 5);

  CRilNotification empty;
  // A notification without a payload is valid: initialising succeeds, the code is kept, and the
  // blob is NULL with size 0.
  ASSERT_TRUE(empty.InitFromBlob(0x00010003, NULL, 0));
  EXPECT_EQ(empty.GetBlob(), nullptr);
  EXPECT_EQ(empty.GetSize(), 0u);
  EXPECT_EQ(empty.GetCode(), 0x00010003u);
}

}  // namespace
}  // namespace rctest
