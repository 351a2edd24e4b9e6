// The Builder's dialogs as a tester meets them: the parameter prompt and the
// notification picker, found on screen and answered (the Builder runs on the
// program's own thread); and the bytes of a file it saved.
#pragma once

#include <gtest/gtest.h>

#include <host/screen.h>

#include <vector>

#include "windows.h"

#include "radioprobe_ids.h"

namespace radioprobe::testing {

// Answers the open parameter prompt, which must show `label`.
inline void AnswerPrompt(const char16_t* label, const char16_t* value) {
  host::screen::Window prompt = host::screen::WaitForWindow(u"Dialog");
  ASSERT_TRUE(prompt) << "no parameter prompt for " << std::string(label, label + std::char_traits<char16_t>::length(label));
  EXPECT_EQ(prompt[IDC_PARM_LABEL].Text(), label);
  ASSERT_TRUE(prompt[IDC_PARM_VALUE].Replace(value));
  ASSERT_TRUE(prompt[IDOK].Click());
}

// Picks notification row `row` in the open picker (a dialog without caption).
inline void PickInPicker(int row) {
  host::screen::Window picker = host::screen::WaitForWindow(u"", u"#32770");
  ASSERT_TRUE(picker) << "no notification picker";
  EXPECT_EQ(picker[IDC_NAME_LABEL].Text(), u"Select a Notifcation");
  ASSERT_EQ(picker[IDC_NOTIFY_PICK].Items().size(), 33u);
  ASSERT_TRUE(picker[IDC_NOTIFY_PICK].Pick(row));
  ASSERT_TRUE(picker[IDOK].Click());
}

// Picks a row of the Builder's function combo and presses "Add it".
inline void AddBuilderItem(const host::screen::Window& builder, int row) {
  ASSERT_TRUE(builder[IDC_BUILDER_FUNCTION].Pick(row));
  ASSERT_TRUE(builder[IDC_ADD_ITEM].Click());
}

// The bytes of a file (none when it cannot be opened), also of one the
// program holds open for writing.
inline std::vector<BYTE> ReadFileBytes(const char16_t* path) {
  std::vector<BYTE> bytes;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(GetFileSize(file, nullptr));
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

}  // namespace radioprobe::testing
