// The dialogpack stand-in: every template opens with the controls the
// programs address, layouts of one dialog carry the same controls, menu bars
// carry the commands the programs handle, strings and icons are there.
#include <set>

#include "aygshell_ui.h"
#include "host/resource.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

class DialogPackTest : public WmTest {
 protected:
  static HMODULE Pack() {
    static HMODULE module = LoadLibraryW(u"dialogpack.dll");
    return module;
  }
  static std::set<int> ControlIds(HWND dlg) {
    std::set<int> ids;
    for (HWND child = GetWindow(dlg, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      ids.insert(GetDlgCtrlID(child));
    return ids;
  }
};

BOOL Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST_F(DialogPackTest, LoadsByNameAsTheProgramsDo) {
  ASSERT_NE(Pack(), nullptr);
  EXPECT_EQ(LoadLibraryW(u"dialogpack.dll"), Pack());
  FreeLibrary(Pack());
}

TEST_F(DialogPackTest, TemplatesCarryTheControlsTheProgramsAddress) {
  struct Case {
    WORD tmpl;
    std::set<int> ids;
  };
  const Case cases[] = {
      {64, {902, 904}},     {115, {902, 904}}, {125, {902, 904}},  // Mobile-IP error and its layouts
      {4194, {9005, 9006}}, {4195, {9005, 9006}},                  // USSD and its wide layout
      {62, {1036}},                                                 // SPC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    HWND dlg = CreateDialogParamW(Pack(), MAKEINTRESOURCEW(c.tmpl), nullptr, Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    const std::set<int> ids = ControlIds(dlg);
    for (int id : c.ids) EXPECT_TRUE(ids.count(id)) << id;
    DestroyWindow(dlg);
  }
}

TEST_F(DialogPackTest, MenuBarsCarryTheCommandsTheProgramsHandle) {
  struct Case {
    UINT bar;
    std::vector<int> commands;
  };
  const Case cases[] = {{607, {895, 303}}, {608, {303}}, {614, {318, 319}}, {209, {302, 303}}, {210, {701, 303}}};
  HWND owner = MakeWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar);
    SHMENUBARINFO info{};
    info.cbSize = 36;
    info.hwndParent = owner;
    info.nToolBarId = c.bar;
    info.hInstRes = Pack();
    ASSERT_TRUE(SHCreateMenuBar(&info));
    EXPECT_EQ(SendMessageW(info.hwndMB, TB_BUTTONCOUNT, 0, 0), static_cast<LRESULT>(c.commands.size()));
    for (int command : c.commands) EXPECT_GE(SendMessageW(info.hwndMB, TB_COMMANDTOINDEX, command, 0), 0) << command;
    DestroyWindow(info.hwndMB);
  }
}

TEST_F(DialogPackTest, StringsAndIcons) {
  const WORD strings[] = {1034, 1038, 1014, 1015, 1016, 1017, 1018, 1024, 1025, 1026, 1027, 1028, 1029,
                          1030, 1031, 1032, 1033, 1039, 1040, 1041, 1042, 1043, 1044, 1045, 1443, 1444,
                          1453, 1454, 1455, 1456, 1457, 1458, 1459, 1149, 959,  1296, 1297, 1001, 1005, 1069};
  for (WORD id : strings) {
    SCOPED_TRACE(id);
    WCHAR text[260];
    EXPECT_GT(LoadStringW(Pack(), id, text, 260), 0);
  }
  for (WORD id : {401, 402, 405, 406}) {
    SCOPED_TRACE(id);
    HICON icon = LoadIconW(Pack(), MAKEINTRESOURCEW(id));
    EXPECT_NE(icon, nullptr);
    DestroyIcon(icon);
  }
}

}  // namespace
