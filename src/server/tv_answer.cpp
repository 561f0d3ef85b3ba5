#include "server/tv_answer.hpp"

namespace lanto {

std::string tv_base_url(const http::Request& req) {
  return "http://" + std::string(req.headers.get("Host"));
}

void write_tv(http::Response& res, const tv::Json& doc) {
  res.status = 200;
  res.headers.set("Content-Type", "application/json; charset=utf-8");
  res.body = to_json_line(doc);
}

}  // namespace lanto
