// CVekOrloDll binding: against the three builds of the simulated module, the
// name table, Cleanup, and copies (which must neither release the library a
// second time nor take the shared registration pointers from the original).
#include <gtest/gtest.h>

#include <set>

#include "orlo_test_support.h"

using namespace orlotest;

namespace {

// The registration pointers are static members of CVekOrloDll, so they outlive an object and could
// leak from one test into the next. SetUp therefore asserts that the library is unloaded and the
// statics are empty; a fatal failure there keeps the test body from running on a stale state.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    host::orloapi::Reset();
    ASSERT_EQ(OrloApiReferences(), 0u) << "a previous test left OrloApi loaded";
    ASSERT_TRUE(SetStatics().empty());
  }
  void TearDown() override { host::orloapi::Reset(); }
};

// Every forwarding method of an object answers 1 and reaches nothing.
void ExpectEveryMethodUnbound(CVekOrloDll& dll, bool includeStatics) {
  // Earlier calls are dropped first, so the empty list checked at the end speaks for this loop
  // alone.
  host::orloapi::ClearCalls();
  for (const ForwarderCase& c : ForwarderCases()) {
    // Static forwarders go through the shared registration pointers, so they answer 1 only while
    // no object at all is bound. Pass false when another bound object is alive.
    if (c.isStatic && !includeStatics) continue;
    SCOPED_TRACE(c.method);
    ArgFactory factory;
    EXPECT_EQ(c.invoke(dll, factory), 1u);
  }
  EXPECT_TRUE(host::orloapi::Calls().empty());
}

TEST_F(Binding, NameTableHoldsTheFileNameThenEveryFunctionOnce) {
  constexpr size_t kEntries = 1 + kOrloBoundFunctionCount + kOrloRegistrationFunctionCount;
  static_assert(sizeof(OrloApiProcNames) / sizeof(OrloApiProcNames[0]) == kEntries, "225 entries");
  EXPECT_EQ(std::u16string(OrloApiProcNames[0]), u"OrloApi.dll");
  std::set<std::u16string> names;
  for (size_t i = 1; i < kEntries; ++i) {
    // kOrloFnNames has no entry for the file name, so it runs one behind: OrloApiProcNames[1]
    // pairs with kOrloFnNames[0].
    const std::string narrow = kOrloFnNames[i - 1];
    SCOPED_TRACE(narrow);
    EXPECT_EQ(std::u16string(OrloApiProcNames[i]), std::u16string(narrow.begin(), narrow.end()));
    names.insert(OrloApiProcNames[i]);
  }
  // The set drops duplicates, so a size of 224 (225 entries less the file name) proves that no
  // function name occurs twice.
  EXPECT_EQ(names.size(), kEntries - 1);
}

TEST_F(Binding, AllExportsBindsEveryPointerOnce) {
  CVekOrloDll dll;
  EXPECT_FALSE(dll.IsInitialized());
  EXPECT_EQ(dll.GetDLLVersion(), 0u);
  EXPECT_TRUE(SetMembers(dll).empty());

  ASSERT_TRUE(dll.Initialize());
  EXPECT_TRUE(dll.IsInitialized());
  // The version is 0 when bound just as it was before binding, so it can't be used to tell the two
  // states apart; IsInitialized can.
  EXPECT_EQ(dll.GetDLLVersion(), 0u);
  EXPECT_EQ(SetMembers(dll).size(), kOrloBoundFunctionCount);
  EXPECT_EQ(SetStatics().size(), kOrloRegistrationFunctionCount);
  EXPECT_EQ(OrloApiReferences(), 1u);

  // A second Initialize changes nothing and loads nothing.
  EXPECT_TRUE(dll.Initialize());
  // A second load would raise the count to 2, and the single release at destruction would then
  // leave the library loaded.
  EXPECT_EQ(OrloApiReferences(), 1u);

  // The pointers are those the module exports under each name.
  const HMODULE module = GetModuleHandleW(u"OrloApi");
  // In these four pairs the member's name differs from the export's: mpFnGetAudioProfile holds
  // AudioGetProfile. Comparing addresses shows that each name in the table landed in its own
  // pointer.
  EXPECT_EQ(reinterpret_cast<FARPROC>(dll.mpFnGetAudioProfile), GetProcAddressW(module, u"AudioGetProfile"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(dll.mpFnGetWaitingMsg), GetProcAddressW(module, u"GetWaitingMsgInfo"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(CVekOrloDll::mpFNSetVoiceMsgCB), GetProcAddressW(module, u"SetMsgWaitingCallback"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(CVekOrloDll::mpFNSetOMADMNIAlertCB),
            GetProcAddressW(module, u"SetOMADMAlertCallback"));

  EXPECT_EQ(dll.Connect(), 0u);
  EXPECT_TRUE(host::orloapi::IsConnected());
}

TEST_F(Binding, ConnectAndDisconnectOnlyBindsAndEveryOtherMethodAnswersOne) {
  VariantFolder folder("OrloApiConnectOnly");
  {
    // The inner block ends the object's life before the last reference check, while the variant
    // folder is still in place.
    CVekOrloDll dll;
    ASSERT_TRUE(dll.Initialize());
    EXPECT_TRUE(dll.IsInitialized());
    const std::vector<std::string> bound = SetMembers(dll);
    // Connect and Disconnect are enough for Initialize to succeed; the other pointers stay null
    // and their methods must cope with that.
    EXPECT_EQ(bound, (std::vector<std::string>{"mpFnConnect", "mpFnDisconnect"}));
    EXPECT_TRUE(SetStatics().empty());

    host::orloapi::ClearCalls();
    for (const ForwarderCase& c : ForwarderCases()) {
      const std::string method = c.method;
      // These two are bound here and answer 0, so they would break the loop's expectation of 1.
      if (method == "Connect" || method == "Disconnect") continue;
      SCOPED_TRACE(method);
      ArgFactory factory;
      EXPECT_EQ(c.invoke(dll, factory), 1u);
    }
    // This method returns a technology and not a status, so its unbound answer is the Unknown
    // value instead of 1.
    EXPECT_EQ(dll.GetWirelessTech(), VEK_WIRELESSTECH_Unknown);
    EXPECT_EQ(dll.StartDataSession(nullptr, nullptr, nullptr, nullptr, nullptr), 1u);
    BYTE value = 0;
    EXPECT_EQ(dll.SetReceiverVolume(&value), 1u);
    EXPECT_EQ(dll.GetAudioProfile(&value), 1u);
    // The variant answers the two it has.
    EXPECT_EQ(dll.Connect(), 0u);
    EXPECT_EQ(dll.Disconnect(), 0u);
    EXPECT_EQ(OrloApiReferences(), 1u);
  }
  EXPECT_EQ(OrloApiReferences(), 0u);
}

TEST_F(Binding, WithoutDisconnectFailsAndReleasesTheLibrary) {
  VariantFolder folder("OrloApiNoDisconnect");
  CVekOrloDll dll;
  // The module does load in this case, so Initialize has to give its reference back when a
  // required function is absent. GetModuleHandleW adds no reference, which makes its null answer
  // below a fair sign that the library is gone.
  EXPECT_FALSE(dll.Initialize());
  EXPECT_FALSE(dll.IsInitialized());
  EXPECT_EQ(OrloApiReferences(), 0u);
  EXPECT_EQ(GetModuleHandleW(u"OrloApi"), nullptr);
  EXPECT_TRUE(SetMembers(dll).empty());
  EXPECT_TRUE(SetStatics().empty());
  ExpectEveryMethodUnbound(dll, true);
  EXPECT_EQ(dll.GetDLLVersion(), 0u);
}

TEST_F(Binding, MissingLibraryFailsAndALaterInitializeTriesAgain) {
  CVekOrloDll dll;
  {
    // While this block lasts the library can't be bound. The failure must not be remembered,
    // because the same object has to succeed once the block ends.
    VariantFolder empty("");
    EXPECT_FALSE(dll.Initialize());
    EXPECT_FALSE(dll.IsInitialized());
    ExpectEveryMethodUnbound(dll, true);
  }
  EXPECT_TRUE(dll.Initialize());
  EXPECT_EQ(OrloApiReferences(), 1u);
}

TEST_F(Binding, AnObjectNeverBoundReleasesNothing) {
  // The test's own reference makes a wrong release visible: it would take the count from 1 to 0.
  // Both the explicit Cleanup and the destructor at the end of the block are covered.
  const HMODULE held = LoadLibraryW(u"OrloApi.dll");
  ASSERT_NE(held, nullptr);
  {
    TestableOrloDll dll;
    dll.Cleanup();
  }
  EXPECT_EQ(host::loader::ModuleReferenceCount(held), 1u);
  EXPECT_TRUE(FreeLibrary(held));
}

TEST_F(Binding, CleanupEmptiesEveryPointerAndStaticAndReleasesTheLibrary) {
  TestableOrloDll dll;
  ASSERT_TRUE(dll.Initialize());
  dll.Cleanup();
  EXPECT_FALSE(dll.IsInitialized());
  EXPECT_TRUE(SetMembers(dll).empty());
  EXPECT_TRUE(SetStatics().empty());
  EXPECT_EQ(OrloApiReferences(), 0u);
  EXPECT_EQ(dll.GetDLLVersion(), 0u);
  // With its shared pointer emptied, a static forwarder answers 1 as the object's methods do.
  EXPECT_EQ(CVekOrloDll::SetPowerCB(nullptr), 1u);
  dll.Cleanup();  // a second Cleanup does nothing
  EXPECT_EQ(OrloApiReferences(), 0u);
}

// Detach unbinds as Cleanup does but leaves the library's reference with the
// caller, who frees it later (outside its own locks).
TEST_F(Binding, DetachUnbindsAndHandsTheReferenceToTheCaller) {
  TestableOrloDll dll;
  ASSERT_TRUE(dll.Initialize());
  const HMODULE held = dll.Detach();
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(dll.IsInitialized());
  EXPECT_TRUE(SetMembers(dll).empty());
  EXPECT_TRUE(SetStatics().empty());
  EXPECT_EQ(OrloApiReferences(), 1u);
  EXPECT_EQ(dll.Detach(), nullptr);  // nothing bound, nothing held
  // After Detach the object no longer owns the reference, so neither Cleanup nor the destructor
  // may free it; the count falls only with the caller's FreeLibrary.
  dll.Cleanup();
  EXPECT_EQ(OrloApiReferences(), 1u);
  EXPECT_TRUE(FreeLibrary(held));
  EXPECT_EQ(OrloApiReferences(), 0u);

  // A copy hands back its own reference; the original stays bound.
  CVekOrloDll original;
  ASSERT_TRUE(original.Initialize());
  CVekOrloDll copy(original);
  EXPECT_EQ(OrloApiReferences(), 2u);
  // Detach itself leaves the count at 2; FreeLibrary then takes it to 1. The statics survive this
  // time because the original is still bound, whereas above the last bound object was detached.
  const HMODULE copyHeld = copy.Detach();
  ASSERT_NE(copyHeld, nullptr);
  EXPECT_EQ(OrloApiReferences(), 2u);
  EXPECT_TRUE(FreeLibrary(copyHeld));
  EXPECT_EQ(OrloApiReferences(), 1u);
  EXPECT_EQ(SetStatics().size(), kOrloRegistrationFunctionCount);
  EXPECT_EQ(original.Connect(), 0u);
}

TEST_F(Binding, ACopyTakesItsOwnReferenceAndLeavesTheOriginalWorking) {
  // Held by pointer so that the test can destroy the original at a chosen moment.
  auto original = std::make_unique<CVekOrloDll>();
  ASSERT_TRUE(original->Initialize());
  {
    CVekOrloDll assigned;
    assigned = *original;
    EXPECT_TRUE(assigned.IsInitialized());
    EXPECT_EQ(assigned.mpFnDialCall, original->mpFnDialCall);
    EXPECT_EQ(SetMembers(assigned).size(), kOrloBoundFunctionCount);
    EXPECT_EQ(OrloApiReferences(), 2u);

    CVekOrloDll constructed(*original);
    EXPECT_TRUE(constructed.IsInitialized());
    EXPECT_EQ(OrloApiReferences(), 3u);
  }
  // The copies are gone: one reference left, the original's pointers and the
  // shared registration pointers untouched.
  EXPECT_EQ(OrloApiReferences(), 1u);
  EXPECT_EQ(SetMembers(*original).size(), kOrloBoundFunctionCount);
  EXPECT_EQ(SetStatics().size(), kOrloRegistrationFunctionCount);
  EXPECT_EQ(original->Connect(), 0u);
  // An answer of 1 here would mean that a copy's destructor had emptied the shared pointers.
  EXPECT_EQ(CVekOrloDll::SetPowerCB(nullptr), 0u);

  original.reset();
  EXPECT_EQ(OrloApiReferences(), 0u);
  EXPECT_TRUE(SetStatics().empty());
}

TEST_F(Binding, TheOriginalGoingFirstLeavesTheCopyWorking) {
  auto original = std::make_unique<CVekOrloDll>();
  ASSERT_TRUE(original->Initialize());
  CVekOrloDll copy;
  copy = *original;
  original.reset();
  EXPECT_EQ(OrloApiReferences(), 1u);
  // The registration pointers live as long as the last bound object, whichever object bound them
  // first.
  EXPECT_EQ(SetStatics().size(), kOrloRegistrationFunctionCount);
  EXPECT_EQ(copy.Connect(), 0u);
}

TEST_F(Binding, AssigningOverABoundObjectReleasesItsOwnReference) {
  CVekOrloDll first;
  CVekOrloDll second;
  ASSERT_TRUE(first.Initialize());
  ASSERT_TRUE(second.Initialize());
  EXPECT_EQ(OrloApiReferences(), 2u);
  // The target drops one reference and takes another, so the count stays at 2; without the drop it
  // would be 3.
  second = first;
  EXPECT_EQ(OrloApiReferences(), 2u);
  CVekOrloDll unbound;
  // Assigning an unbound object unbinds the target, which leaves only the reference held by first.
  second = unbound;
  EXPECT_FALSE(second.IsInitialized());
  EXPECT_EQ(OrloApiReferences(), 1u);
  CVekOrloDll& same = second;
  second = same;  // self-assignment changes nothing
  EXPECT_EQ(OrloApiReferences(), 1u);
}

TEST_F(Binding, AFailedBindingLeavesTheRegistrationPointersOfABoundObject) {
  CVekOrloDll bound;
  ASSERT_TRUE(bound.Initialize());
  // Kept to show that the pointer is unchanged, and not merely non-null, after another object
  // fails to bind.
  const auto powerCB = CVekOrloDll::mpFNSetPowerCB;
  {
    VariantFolder folder("OrloApiNoDisconnect");
    CVekOrloDll failing;
    EXPECT_FALSE(failing.Initialize());
  }
  EXPECT_EQ(CVekOrloDll::mpFNSetPowerCB, powerCB);
  EXPECT_EQ(SetStatics().size(), kOrloRegistrationFunctionCount);
  EXPECT_EQ(CVekOrloDll::SetPowerCB(nullptr), 0u);
}

TEST_F(Binding, DisableCallbacksWithdrawsEveryRegistrationAndKeepsThePointers) {
  CVekOrloDll dll;
  ASSERT_TRUE(dll.Initialize());
  // Lambdas without captures convert to plain function pointers, which gives the module non-null
  // callbacks to withdraw later.
  const auto anyPower = [](ULONG) {};
  const auto anySignal = [](INT8, ULONG) {};
  INT8 thresholds[] = {-105, -95};
  EXPECT_EQ(CVekOrloDll::SetPowerCB(anyPower), 0u);
  EXPECT_EQ(CVekOrloDll::SetSignalStrengthCB(anySignal, 2, thresholds), 0u);
  EXPECT_TRUE(host::orloapi::IsRegistered(host::orloapi::Callback::Power));
  EXPECT_TRUE(host::orloapi::IsRegistered(host::orloapi::Callback::SignalStrength));
  // Drops the two registrations just made, so the call count below covers DisableCallbacks alone.
  host::orloapi::ClearCalls();

  dll.DisableCallbacks();
  // The bound leaves DeviceRemoval itself out of the check.
  for (unsigned i = 0; i < static_cast<unsigned>(host::orloapi::Callback::DeviceRemoval); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(host::orloapi::IsRegistered(static_cast<host::orloapi::Callback>(i)));
  }
  const std::vector<host::orloapi::Call> calls = host::orloapi::Calls();
  // Each registration function is called once, with all arguments zero, even where no callback had
  // been given; only two were registered above.
  ASSERT_EQ(calls.size(), kOrloRegistrationFunctionCount);
  EXPECT_EQ(calls.front().name, "SetSessionStateCallback");
  EXPECT_EQ(calls.back().name, "SetVEKOMAEXEventCallback");
  for (const host::orloapi::Call& call : calls) {
    SCOPED_TRACE(call.name);
    for (uint64_t arg : call.args) EXPECT_EQ(arg, 0u);
  }
  EXPECT_EQ(SetStatics().size(), kOrloRegistrationFunctionCount);
}

}  // namespace
