// The shell stand-in's provisioning call, directly and through "aygshell.dll".
#include <gtest/gtest.h>

#include "aygshell.h"
#include "host/shell.h"
#include "windows.h"

namespace {

// Must match the signature of the exported function, because the cast from GetProcAddressW is not
// checked by the compiler.
typedef HRESULT (*PFN_Config)(LPCWSTR, DWORD, LPWSTR*);

// Only one result is queued for two calls: the first takes E_FAIL, the second finds the queue
// empty and gets S_OK with a copy of its document. Both documents are still recorded, in call
// order.
TEST(ShellProvisioning, RecordsDocumentsAndAnswersQueuedResults) {
  host::shell::ResetConfig();
  host::shell::QueueConfigResults({E_FAIL});
  struct Case {
    const char16_t* xml;
    HRESULT expected;
    bool hasResult;
  };
  const Case cases[] = {{u"<wap-provisioningdoc>a</wap-provisioningdoc>", E_FAIL, false},
                        {u"<wap-provisioningdoc>b</wap-provisioningdoc>", S_OK, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(host::Narrow(c.xml));
    // Starts as a non-null dummy, so the check for null after E_FAIL proves that the call itself
    // cleared it. It must not reach delete[] unchanged.
    LPWSTR out = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(DMProcessConfigXML(c.xml, CFGFLAG_PROCESS, &out), c.expected);
    EXPECT_EQ(out != nullptr, c.hasResult);
    if (out != nullptr) {
      EXPECT_EQ(std::u16string(out), c.xml);
    }
    delete[] out;
  }
  const auto documents = host::shell::TakeConfigDocuments();
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0].xml, cases[0].xml);
  EXPECT_EQ(documents[1].flags, CFGFLAG_PROCESS);
  EXPECT_TRUE(host::shell::TakeConfigDocuments().empty());
}

// Each call lacks one of the two required pointers; the empty record at the end shows that the
// check comes before the recording.
TEST(ShellProvisioning, RefusesMissingArguments) {
  host::shell::ResetConfig();
  LPWSTR out = nullptr;
  EXPECT_EQ(DMProcessConfigXML(nullptr, CFGFLAG_PROCESS, &out), E_INVALIDARG);
  EXPECT_EQ(DMProcessConfigXML(u"<x/>", CFGFLAG_PROCESS, nullptr), E_INVALIDARG);
  EXPECT_TRUE(host::shell::TakeConfigDocuments().empty());
}

// Calls through the module's export and then reads the record directly, which works only if both
// share one state in the process.
TEST(ShellProvisioning, ModuleByNameReachesTheSameRecorder) {
  host::shell::ResetConfig();
  HMODULE hShell = LoadLibraryW(u"aygshell.dll");
  ASSERT_NE(hShell, nullptr);
  auto pfn = reinterpret_cast<PFN_Config>(GetProcAddressW(hShell, u"DMProcessConfigXML"));
  ASSERT_NE(pfn, nullptr);
  LPWSTR out = nullptr;
  EXPECT_EQ(pfn(u"<doc/>", CFGFLAG_PROCESS, &out), S_OK);
  delete[] out;
  FreeLibrary(hShell);
  const auto documents = host::shell::TakeConfigDocuments();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].xml, u"<doc/>");
}

}  // namespace
