// A stand-in service on 127.0.0.1 for the window's client: it records what
// it was asked and answers with a handler the test sets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/server.hpp"

namespace lanto::desktop {

class FakeService {
 public:
  explicit FakeService(int port = 0) {
    srv_ = std::make_unique<http::Server>([this](http::Request& req, http::Response& res) {
      {
        std::lock_guard g(mu_);
        seen_.push_back(req.method + " " + req.target + " " + req.body);
        lanto_header_.push_back(std::string(req.headers.get("X-Lanto")));
      }
      answer(req, res);
    });
    EXPECT_TRUE(srv_->listen("127.0.0.1:" + std::to_string(port)));
    th_ = std::thread([this] { (void)srv_->serve(); });
  }
  ~FakeService() {
    srv_->stop();
    th_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(srv_->port()); }
  std::vector<std::string> seen() {
    std::lock_guard g(mu_);
    return seen_;
  }
  std::vector<std::string> lanto_headers() {
    std::lock_guard g(mu_);
    return lanto_header_;
  }
  std::function<void(http::Request&, http::Response&)> answer = [](http::Request&,
                                                                   http::Response& res) {
    res.headers.set("Content-Type", "application/json");
    res.body = "{}";
  };

 private:
  std::unique_ptr<http::Server> srv_;
  std::thread th_;
  std::mutex mu_;
  std::vector<std::string> seen_, lanto_header_;
};

}  // namespace lanto::desktop
