// Whether the window has a display, asked before Qt starts.
#include "desktop/text/display.hpp"

#include <gtest/gtest.h>

#include "testkit/testkit.hpp"

namespace lanto::desktop {
namespace {

TEST(XDisplay, ValuesAndWhereTheyPoint) {
  struct Case {
    const char* value;
    const char* socket;  // nullptr: not local
    const char* host;
    int port;
  } cases[] = {
      {":0", "/tmp/.X11-unix/X0", "", 0},
      {":12.1", "/tmp/.X11-unix/X12", "", 0},
      {"unix:3", "/tmp/.X11-unix/X3", "", 0},
      {"tv.local:1", nullptr, "tv.local", 6001},
  };
  for (const Case& c : cases) {
    auto a = parse_x_display(c.value);
    ASSERT_TRUE(a) << c.value;
    EXPECT_EQ(a->socket_path, c.socket ? c.socket : "") << c.value;
    EXPECT_EQ(a->host, c.host) << c.value;
    EXPECT_EQ(a->port, c.port) << c.value;
  }
  for (const char* bad : {"", "0", ":", ":x", ":-1", ":99999"})
    EXPECT_FALSE(parse_x_display(bad)) << bad;
}

TEST(XDisplay, ADisplayThatDoesNotAnswerIsSaidSo) {
  testkit::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  testkit::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  {
    testkit::ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_EQ(missing_display(),
              "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  testkit::ScopedEnv display("DISPLAY", ":4093");
  EXPECT_EQ(missing_display(), "the display :4093 does not answer");
  testkit::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  EXPECT_EQ(missing_display(), "");
}

}  // namespace
}  // namespace lanto::desktop
