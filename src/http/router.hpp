// Method + pattern routes. A pattern matches the whole path; "{name}" matches
// one segment and a final "{name...}" the rest. GET also answers HEAD. No match
// is 404; a path matched only for other methods is 405 with "Allow".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace lanto::http {

class Router {
 public:
  void handle(std::string method, std::string_view pattern, Handler h);
  void serve(Request& req, Response& res) const;

 private:
  struct Segment {
    enum Type { literal, wildcard, rest } type;
    std::string text;  // the literal, or the wildcard's name
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    Handler handler;
  };

  static bool match(const Route& r, const std::vector<std::string>& segs,
                    std::map<std::string, std::string, std::less<>>* params);
  // True when a is more specific than b (compared segment by segment).
  static bool more_specific(const Route& a, const Route& b);

  std::vector<Route> routes_;
};

}  // namespace lanto::http
