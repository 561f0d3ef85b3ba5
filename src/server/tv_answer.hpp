// How the TV's documents are answered.
#pragma once

#include <string>

#include "http/message.hpp"
#include "tv/docs.hpp"

namespace lanto {

// "http://" + the Host header as received: every link points back to the
// address the TV used.
std::string tv_base_url(const http::Request& req);

// 200, JSON for any origin.
void write_tv(http::Response& res, const tv::Json& doc);

}  // namespace lanto
