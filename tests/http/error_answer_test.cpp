// Error answers: their status from the error's kind, their JSON body, and
// the kind names both sides read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/error_wire.hpp"
#include "http/message.hpp"

namespace lanto::http {
namespace {

TEST(ErrorAnswer, StatusAndNameFollowTheKind) {
  struct Case {
    Kind kind;
    int status;
    const char* name;
  };
  // Several kinds share an answer: refused and canceled go out as unavailable, while io, none, eof
  // and unexpected_eof become 500 internal.
  const Case cases[] = {
      {Kind::not_found, 404, "not_found"},     {Kind::invalid, 400, "bad_request"},
      {Kind::forbidden, 403, "forbidden"},     {Kind::unavailable, 503, "unavailable"},
      {Kind::deadline, 504, "timeout"},        {Kind::io, 500, "internal"},
      {Kind::none, 500, "internal"},           {Kind::eof, 500, "internal"},
      {Kind::refused, 503, "unavailable"},     {Kind::canceled, 503, "unavailable"},
      {Kind::unexpected_eof, 500, "internal"},
  };
  for (const Case& c : cases) {
    Response res;
    error(res, Error("what went wrong", c.kind));
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(status_for(c.kind), c.status) << c.name;
    EXPECT_EQ(res.headers.get("Content-Type"), "application/json");
    auto j = nlohmann::json::parse(res.body);
    EXPECT_EQ(j["error"], "what went wrong");
    EXPECT_EQ(j["kind"], c.name);
    EXPECT_TRUE(res.body.ends_with("}\n"));
  }
}

TEST(ErrorAnswer, TheKindIsTheFirstAlongTheCauses) {
  Response res;
  // The outer error adds text but sets no kind here, so the deadline beneath it decides the status
  // and the name.
  error(res, wrap("opening the release", Error("no peers answered", Kind::deadline)));
  EXPECT_EQ(res.status, 504);
  EXPECT_EQ(res.body, R"({"error":"opening the release: no peers answered","kind":"timeout"})"
                      "\n");
}

TEST(ErrorAnswer, AFixedStatusNamesItsKind) {
  // With no Error to ask, the name follows from the status: 405 and 416 count as bad requests, 502
  // as unavailable.
  const std::pair<int, const char*> cases[] = {
      {400, "bad_request"}, {403, "forbidden"},   {404, "not_found"},
      {405, "bad_request"}, {416, "bad_request"}, {502, "unavailable"},
      {503, "unavailable"}, {504, "timeout"},     {500, "internal"},
  };
  for (auto [status, name] : cases) {
    Response res;
    // Leftovers of an answer given up midway: error() has to replace the body and drop its length
    // of 12, or the client would be told a wrong size.
    res.body = "half a video";
    res.content_length = 12;
    error(res, status, "no <such> thing");
    EXPECT_EQ(res.status, status);
    EXPECT_FALSE(res.content_length) << "the earlier body's length is gone";
    EXPECT_EQ(res.body,
              std::string(R"({"error":"no \u003csuch\u003e thing","kind":")") + name + "\"}\n");
  }
}

// Covers the five kinds that have a wire name of their own. Refused, sent as unavailable, could
// not come back as itself.
TEST(ErrorAnswer, KindNamesReadBack) {
  for (Kind k :
       {Kind::not_found, Kind::invalid, Kind::forbidden, Kind::unavailable, Kind::deadline})
    EXPECT_EQ(kind_from_wire(wire_kind(k)), k) << wire_kind(k);
  // Names that stand for no single kind, unknown ones included, read as none instead of failing.
  EXPECT_EQ(kind_from_wire("internal"), Kind::none);
  EXPECT_EQ(kind_from_wire("a kind from a newer service"), Kind::none);
  EXPECT_EQ(kind_from_wire(""), Kind::none);
}

}  // namespace
}  // namespace lanto::http
