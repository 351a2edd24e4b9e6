// FormatMessageW: system error texts and message texts with inserts. Each
// insert's argument takes a pointer-sized slot, as the callers pass them.
#include <gtest/gtest.h>

#include <string>

#include "windows.h"

namespace {

// Checks FormatMessageW on a caller's string, on the system's error table and on buffers it
// allocates itself. FromString carries most of the caller's-string cases: it turns its variadic
// arguments into a va_list, makes the call, and returns either the text or the marker <failed>
// when the count is zero. On success it also expects the returned count to equal the length of the
// text, without the terminator. The system-table cases call the API directly, since they look at
// the count, the last error or the ownership of the buffer.
std::u16string FromString(DWORD flags, const char16_t* source, ...) {
  va_list args;
  va_start(args, source);
  WCHAR out[256] = {u'?'};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, source, 0, 0, out, 256, &args);
  va_end(args);
  if (n == 0) return u"<failed>";
  EXPECT_EQ(n, std::char_traits<char16_t>::length(out));
  return out;
}

TEST(FormatMessage, SystemTextsEndWithALineBreakUnlessOneLineIsAsked) {
  WCHAR out[128];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 ERROR_FILE_NOT_FOUND, 0, out, 128, nullptr);
  ASSERT_GT(n, 2u);
  const std::u16string text(out);
  EXPECT_EQ(text.substr(text.size() - 2), u"\r\n");
  // The width mask drops the closing line break, so the count is exactly two below n and the rest
  // of the text is unchanged.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, ERROR_FILE_NOT_FOUND, 0,
                           out, 128, nullptr),
            n - 2);
  EXPECT_EQ(std::u16string(out), text.substr(0, text.size() - 2));
  // Every code the file layer reports has a text of its own.
  for (DWORD code : {ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL,
                     ERROR_FILE_EXISTS, ERROR_INVALID_NAME}) {
    SCOPED_TRACE(code);
    WCHAR other[128];
    ASSERT_NE(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, other, 128, nullptr), 0u);
    EXPECT_NE(std::u16string(other), text);
  }
  // Clearing the last error first shows that the code read below was set by this call and was not
  // left over.
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, out, 128, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  // Room for four characters is too little for this text; the call is expected to fail with zero
  // instead of returning a shortened text.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, out, 4, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(FormatMessage, InsertsTakeTheirArgumentsByNumber) {
  struct Case {
    const char* name;
    const char16_t* source;
    const char16_t* expected;
  };
  // With 26 as the third argument, !d! gives 26 and !04X! gives 001A. In the last case %n becomes
  // a line break and %0 ends the text, so the word after it is dropped.
  const Case cases[] = {
      {"strings by default", u"%1 is %2", u"dial.rts is open"},
      {"numbers with a format", u"%2 / %3!d! / %3!04X!", u"open / 26 / 001A"},
      {"reused and out of order", u"%2 %1 %2", u"open dial.rts open"},
      {"escapes", u"100%% %%1%n%0ignored", u"100% %1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromString(0, c.source, u"dial.rts", u"open", DWORD_PTR{26}), c.expected);
  }
  // With inserts ignored the source comes back verbatim, format part included, and the arguments
  // play no part.
  EXPECT_EQ(FromString(FORMAT_MESSAGE_IGNORE_INSERTS, u"%1!d! of %2", DWORD_PTR{1}, DWORD_PTR{2}), u"%1!d! of %2");
  EXPECT_EQ(FromString(0, u"%1!d", DWORD_PTR{1}), u"<failed>");  // an unclosed format
  // The array form reads its slots in order, a string pointer and then a number. The parameter is
  // still declared as va_list*, hence the cast at the call.
  const DWORD_PTR array[] = {reinterpret_cast<DWORD_PTR>(u"GPS"), 3};
  WCHAR out[64];
  ASSERT_NE(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%1: %2!u! fixes", 0, 0, out, 64,
                           reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(array))),
            0u);
  EXPECT_EQ(std::u16string(out), u"GPS: 3 fixes");
}

TEST(FormatMessage, AnAllocatedBufferIsTheCallersToFree) {
  LPWSTR text = nullptr;
  // When the function allocates, the buffer parameter is the address of the caller's pointer,
  // disguised as LPWSTR, and the size is only a minimum, so 0 is enough.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                                 ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  ASSERT_NE(n, 0u);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::char_traits<char16_t>::length(text), n);
  LocalFree(text);
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 1, 0, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, nullptr, 0, 0, nullptr, 0, nullptr), 0u);
}

}  // namespace
