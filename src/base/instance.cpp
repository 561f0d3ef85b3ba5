#include "base/instance.hpp"

#include <thread>

#include "base/http_client.hpp"

namespace lanto::instance {

bool ping(const std::string& base) {
  httpc::Request req;
  req.url = base + "/api/ping";
  req.timeout = std::chrono::seconds(1);
  req.max_body = 16;
  auto res = httpc::fetch(Context::background(), req);
  // A port held by another program never counts, whatever its status.
  return res && res->body == "lanto";
}

void wait_gone(const std::string& base) {
  for (int i = 0; i < 80 && ping(base); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace lanto::instance
