// The sample shop's visit driven to a chosen screen, for the terminal
// tests: a copy of examples/sample-shop in a temporary folder, the built
// module, a caller from the sample scenarios and a fixed clock.
#pragma once

#include <filesystem>
#include <memory>

#include "host/runner/visit_driver.h"
#include "host/services/host_application.h"
#include "tests/support/quillora_module.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

namespace terminal_testing {

class SampleVisit {
 public:
  SampleVisit() : scope_(dir_.path()) {
    std::filesystem::copy(std::string(QUILLORA_SOURCE_DIR) + "/examples/sample-shop", dir_.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    host_.userRecord.number = 7;
    host_.userRecord.firstName = "Marguerite";
    host_.userRecord.middleName = "A.";
    host_.userRecord.lastName = "Doucet";
    host_.userRecord.address1 = "12 Chebucto Road";
    host_.userRecord.city = "Halifax";
    host_.userRecord.state = "NS";
    host_.userRecord.country = "Canada";
    host_.userRecord.postalCode = "B3L 1J4";
    host_.userRecord.homePhone = "902-555-0142";
    host_.userRecord.workPhone = "902-555-0199";
    host_.node = 3;
    host_.commandLineText = "CATALOG";
    host_.clock = 1064088570;
    driver_ = std::make_unique<host::VisitDriver>(testing_support::quilloraModule(), Handle, host_);
    driver_->start();
  }

  static constexpr std::uint32_t Handle = 0x5100;

  host::VisitDriver& driver() { return *driver_; }
  alchemw::Screen screen() const { return alchemw::currentScreen(Handle); }
  testing_support::RecordingHost& host() { return host_; }
  const testing_support::TempDir& folder() const { return dir_; }

 private:
  testing_support::TempDir dir_;
  testing_support::PlatformScope scope_;
  testing_support::RecordingHost host_;
  std::unique_ptr<host::VisitDriver> driver_;
};

}  // namespace terminal_testing
