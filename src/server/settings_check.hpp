// "Проверить": tries a proxy and the trackers' bases now, without saving
// them, and says for each tracker what happened.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/json_writer.hpp"

namespace lanto {

enum class CheckOutcome {
  answers,        // a search page came back
  proxy_down,     // the proxy could not be reached, or never answered
  proxy_refused,  // the proxy refused the user or password
  not_tracker,    // something answered, but not with the tracker's search page
  unreachable,    // the tracker's site did not answer
};

struct TrackerCheck {
  std::string tracker;  // "RuTor", "NNM-Club"
  CheckOutcome outcome = CheckOutcome::unreachable;
  bool via_proxy = false;
  std::string detail;  // the error, in English (no password: see ProxyUrl)
};
void write_json(JsonWriter& w, const TrackerCheck& c);

struct CheckTargets {
  std::string proxy;  // "" for none
  std::string rutor_url;
  std::string nnm_url;
};

// Both trackers side by side, each within `deadline`.
std::vector<TrackerCheck> check_trackers(const Context& ctx, const CheckTargets& t,
                                         std::chrono::milliseconds deadline);

}  // namespace lanto
