// An outside web site stood in for by an in-process server on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "http/server.hpp"

namespace lanto::testkit {

class FakeSite {
 public:
  explicit FakeSite(http::Handler h) : srv_(std::move(h)) {
    EXPECT_TRUE(srv_.listen("127.0.0.1:0"));
    th_ = std::thread([this] { (void)srv_.serve(); });
  }
  ~FakeSite() {
    srv_.stop();
    th_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(srv_.port()); }

 private:
  http::Server srv_;
  std::thread th_;
};

}  // namespace lanto::testkit
