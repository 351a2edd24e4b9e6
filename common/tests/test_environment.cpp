// Removes the test run's handset root when the run ends.
#include <filesystem>

#include "commonkit_test_support.h"

namespace {

class CRootCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    commonkit::logcontrol::ResetLog();
    std::error_code error;
    std::filesystem::remove_all(kwtest::TestRoot(), error);
  }
};

const ::testing::Environment* const g_cleanup = ::testing::AddGlobalTestEnvironment(new CRootCleanup);

}  // namespace
