#include "http/router.hpp"

#include <algorithm>
#include <set>

#include "base/text.hpp"

namespace lanto::http {

void Router::handle(std::string method, std::string_view pattern, Handler h) {
  Route r{std::move(method), {}, std::move(h)};
  std::string_view p = pattern.substr(1);  // patterns begin with "/"
  for (;;) {
    size_t slash = p.find('/');
    std::string_view seg = p.substr(0, slash);
    if (seg.size() > 2 && seg.front() == '{' && seg.back() == '}') {
      std::string_view name = seg.substr(1, seg.size() - 2);
      if (name.ends_with("...")) {
        r.segments.push_back({Segment::rest, std::string(name.substr(0, name.size() - 3))});
      } else {
        r.segments.push_back({Segment::wildcard, std::string(name)});
      }
    } else {
      r.segments.push_back({Segment::literal, std::string(seg)});
    }
    if (slash == std::string_view::npos) break;
    p = p.substr(slash + 1);
  }
  routes_.push_back(std::move(r));
}

bool Router::match(const Route& r, const std::vector<std::string>& segs,
                   std::map<std::string, std::string, std::less<>>* params) {
  size_t i = 0;
  for (const Segment& s : r.segments) {
    if (s.type == Segment::rest) {
      if (params) {
        std::string rest;
        for (size_t j = i; j < segs.size(); ++j) {
          if (j > i) rest += '/';
          rest += segs[j];
        }
        (*params)[s.text] = rest;
      }
      return i < segs.size();  // at least one (possibly empty) segment
    }
    if (i >= segs.size()) return false;
    if (s.type == Segment::literal) {
      if (segs[i] != s.text) return false;
    } else {
      if (params) (*params)[s.text] = segs[i];
    }
    ++i;
  }
  return i == segs.size();
}

bool Router::more_specific(const Route& a, const Route& b) {
  size_t n = std::min(a.segments.size(), b.segments.size());
  for (size_t i = 0; i < n; ++i) {
    if (a.segments[i].type != b.segments[i].type) return a.segments[i].type < b.segments[i].type;
  }
  return a.segments.size() > b.segments.size();
}

void Router::serve(Request& req, Response& res) const {
  if (req.path.empty() || req.path[0] != '/') {
    error(res, 400, "bad request");
    return;
  }
  std::vector<std::string> segs;
  std::string_view p = std::string_view(req.path).substr(1);
  for (;;) {
    size_t slash = p.find('/');
    auto seg = text::percent_decode(p.substr(0, slash), false);
    if (!seg) {
      error(res, 400, "invalid URL escape");
      return;
    }
    segs.push_back(std::move(*seg));
    if (slash == std::string_view::npos) break;
    p = p.substr(slash + 1);
  }

  const Route* best = nullptr;
  std::set<std::string> allowed;
  for (const Route& r : routes_) {
    if (!match(r, segs, nullptr)) continue;
    allowed.insert(r.method);
    if (r.method == "GET") allowed.insert("HEAD");
    bool method_ok = r.method == req.method || (req.method == "HEAD" && r.method == "GET");
    if (method_ok && (!best || more_specific(r, *best))) best = &r;
  }
  if (best) {
    match(*best, segs, &req.params);
    best->handler(req, res);
    return;
  }
  if (allowed.empty()) {
    error(res, 404, "404 page not found");
    return;
  }
  std::string allow;
  for (const std::string& m : allowed) {
    if (!allow.empty()) allow += ", ";
    allow += m;
  }
  error(res, 405, "Method Not Allowed");
  res.headers.set("Allow", allow);
}

}  // namespace lanto::http
