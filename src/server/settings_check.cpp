#include "server/settings_check.hpp"

#include <thread>

#include "trackers/client.hpp"

namespace lanto {

namespace {

const char* outcome_name(CheckOutcome o) {
  switch (o) {
    case CheckOutcome::answers:
      return "answers";
    case CheckOutcome::proxy_down:
      return "proxy_down";
    case CheckOutcome::proxy_refused:
      return "proxy_refused";
    case CheckOutcome::not_tracker:
      return "not_tracker";
    case CheckOutcome::unreachable:
      return "unreachable";
  }
  return "unreachable";
}

CheckOutcome outcome_of(const Error& e, bool via_proxy) {
  if (e.is(Kind::invalid)) return CheckOutcome::not_tracker;
  // An HTTP proxy refuses a plain request with its own 407 answer.
  if (via_proxy && (e.is(Kind::forbidden) || e.text().find(": 407 ") != std::string::npos))
    return CheckOutcome::proxy_refused;
  // Through a proxy, a transfer that never ends is the proxy's silence.
  if (via_proxy && (e.is(Kind::unavailable) || e.is(Kind::deadline)))
    return CheckOutcome::proxy_down;
  return CheckOutcome::unreachable;
}

}  // namespace

void write_json(JsonWriter& w, const TrackerCheck& c) {
  w.begin_object();
  w.field("tracker", c.tracker);
  w.field("outcome", outcome_name(c.outcome));
  w.field("via_proxy", c.via_proxy);
  w.field("detail", c.detail);
  w.end_object();
}

std::vector<TrackerCheck> check_trackers(const Context& ctx, const CheckTargets& t,
                                         std::chrono::milliseconds deadline) {
  trackers::Client client(trackers::Sites{t.rutor_url, t.nnm_url}, deadline);
  client.set_proxy(t.proxy);
  bool via = !t.proxy.empty();
  std::vector<TrackerCheck> out = {{"RuTor", CheckOutcome::answers, via, ""},
                                   {"NNM-Club", CheckOutcome::answers, via, ""}};
  auto record = [&](TrackerCheck& c, const Outcome& got) {
    if (got) return;
    c.outcome = outcome_of(got.error(), via);
    c.detail = got.error().text();
  };
  Context within = ctx.with_timeout(deadline + std::chrono::seconds(1));
  std::jthread rutor([&] {
    auto got = client.rutor_section(within, "lanto", 1);
    record(out[0], got ? Outcome{} : fail(got.error()));
  });
  auto got = client.search_nnm(within, "lanto", std::nullopt);
  record(out[1], got ? Outcome{} : fail(got.error()));
  rutor.join();
  return out;
}

}  // namespace lanto
