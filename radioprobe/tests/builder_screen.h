// The Builder's dialogs as a tester meets them: the parameter prompt and the
// notification picker, found on screen and answered (the Builder runs on the
// program's own thread).
#pragma once

#include <gtest/gtest.h>

#include <host/screen.h>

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

}  // namespace radioprobe::testing
