#pragma once
// The store simulator on loopback, started for a test: the start-up the
// integration fixtures share. Only the integration tests include it (they
// link the simulator).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "store_server.h"

namespace qlm::test {

class StoreServerTest : public ::testing::Test {
 protected:
  // Starts a simulator with `options` in place of any running one, and
  // points `storeApi` (when given) at it. A simulator that does not start
  // fails the test.
  void StartStore(sim::StoreServerOptions options = {}, std::string* storeApi = nullptr) {
    server_.reset();
    server_ = std::make_unique<sim::StoreServer>(std::move(options));
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    if (storeApi != nullptr) *storeApi = server_->BaseUrl();
  }

  std::unique_ptr<sim::StoreServer> server_;
};

}  // namespace qlm::test
