// Every forwarding method of CVekOrloDll, from one table: its arguments reach
// the OrloApi function of its row unchanged and in order, and that function's
// status comes back unchanged. The table is generated from the lists that also
// generate the class and the simulated module's exports and call log.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "orlo_test_support.h"

using namespace orlotest;

namespace {

class ForwardingTable : public ::testing::Test {
 protected:
  void SetUp() override {
    host::orloapi::Reset();
    ASSERT_TRUE(m_dll->Initialize());
  }
  void TearDown() override { host::orloapi::Reset(); }

  std::unique_ptr<CVekOrloDll> m_dll = std::make_unique<CVekOrloDll>();
};

TEST_F(ForwardingTable, EveryMethodPassesItsArgumentsAndReturnsTheStatusUnchanged) {
  const std::vector<ForwarderCase>& cases = ForwarderCases();
  ASSERT_EQ(cases.size(), kOrloBoundFunctionCount - 9 + kOrloRegistrationFunctionCount);
  std::set<std::string> reached;

  // Each status the module may answer comes back as it is: success, the
  // statuses the bridge maps, and arbitrary ones.
  const ULONG statuses[] = {0, 1, 5, 1026, 0xC0DE0000u};
  for (size_t row = 0; row < cases.size(); ++row) {
    const ForwarderCase& c = cases[row];
    for (ULONG status : statuses) {
      const ULONG forced = status == 0xC0DE0000u ? status + static_cast<ULONG>(row) : status;
      SCOPED_TRACE(std::string(c.method) + " -> " + c.orloFunction + " status " + std::to_string(forced));
      host::orloapi::ClearCalls();
      ASSERT_TRUE(host::orloapi::ForceNext(c.orloFunction, forced));

      ArgFactory factory;
      EXPECT_EQ(c.invoke(*m_dll, factory), forced);

      const std::vector<host::orloapi::Call> calls = host::orloapi::Calls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].name, c.orloFunction);
      EXPECT_EQ(calls[0].args, factory.Bits());
      EXPECT_EQ(calls[0].inputs, factory.Inputs());
      EXPECT_EQ(calls[0].status, forced);
      reached.insert(calls[0].name);
    }
  }
  // No two methods share a function: the M2M family included.
  EXPECT_EQ(reached.size(), cases.size());
}

TEST_F(ForwardingTable, EveryMethodOfAnUnboundObjectAnswersOneAndCallsNothing) {
  CVekOrloDll unbound;
  host::orloapi::ClearCalls();
  for (const ForwarderCase& c : ForwarderCases()) {
    if (c.isStatic) continue;  // the statics are bound through m_dll
    SCOPED_TRACE(c.method);
    ArgFactory factory;
    EXPECT_EQ(c.invoke(unbound, factory), 1u);
  }
  EXPECT_TRUE(host::orloapi::Calls().empty());
}

TEST_F(ForwardingTable, AMethodWhosePointerIsEmptyAnswersOneAndCallsNothing) {
  // Each row with its own pointer emptied on a copy of the bound object.
  for (const ForwarderCase& c : ForwarderCases()) {
    if (c.isStatic) continue;
    SCOPED_TRACE(c.method);
    CVekOrloDll copy(*m_dll);
#define ORLOTEST_EMPTY_(Orlo, Member, Params) \
  if (std::string(#Orlo) == c.orloFunction) copy.Member = nullptr;
    ORLO_BOUND_FUNCTIONS(ORLOTEST_EMPTY_)
#undef ORLOTEST_EMPTY_
    host::orloapi::ClearCalls();
    ArgFactory factory;
    EXPECT_EQ(c.invoke(copy, factory), 1u);
    EXPECT_TRUE(host::orloapi::Calls().empty());
  }
}

TEST_F(ForwardingTable, StaticMethodsAnswerOneOnceNoObjectIsBound) {
  m_dll = std::make_unique<CVekOrloDll>();  // the only bound object goes
  host::orloapi::ClearCalls();
  for (const ForwarderCase& c : ForwarderCases()) {
    if (!c.isStatic) continue;
    SCOPED_TRACE(c.method);
    ArgFactory factory;
    EXPECT_EQ(c.invoke(*m_dll, factory), 1u);
  }
  EXPECT_TRUE(host::orloapi::Calls().empty());
}

}  // namespace
