#include <gtest/gtest.h>

#include "base/proxy_url.hpp"

namespace lanto {

TEST(ProxyUrl, PartsAndTheFormsThatMayBeShown) {
  struct Case {
    std::string url;
    std::string scheme, user, password, host;
    int port;
    std::string redacted, full;
  };
  const Case cases[] = {
      {"socks5h://viewer:s3cr%40t@10.0.0.1:1080", "socks5h", "viewer", "s3cr@t", "10.0.0.1", 1080,
       "socks5h://viewer@10.0.0.1:1080", "socks5h://viewer:s3cr%40t@10.0.0.1:1080"},
      // A password may hold "@" and ":" unescaped: the last "@" ends it.
      {"http://a:b:c@d@proxy.lan:3128/", "http", "a", "b:c@d", "proxy.lan", 3128,
       "http://a@proxy.lan:3128", "http://a:b%3Ac%40d@proxy.lan:3128"},
      {"HTTPS://proxy.lan", "https", "", "", "proxy.lan", 443, "https://proxy.lan:443",
       "https://proxy.lan:443"},
      {"socks5://[fd00::1]", "socks5", "", "", "fd00::1", 1080, "socks5://[fd00::1]:1080",
       "socks5://[fd00::1]:1080"},
  };
  for (const Case& tc : cases) {
    auto p = parse_proxy_url(tc.url);
    ASSERT_TRUE(p) << tc.url << ": " << p.error().text();
    EXPECT_EQ(p->scheme, tc.scheme) << tc.url;
    EXPECT_EQ(p->user, tc.user) << tc.url;
    EXPECT_EQ(p->password, tc.password) << tc.url;
    EXPECT_EQ(p->host, tc.host) << tc.url;
    EXPECT_EQ(p->port, tc.port) << tc.url;
    EXPECT_EQ(p->redacted(), tc.redacted) << tc.url;
    EXPECT_EQ(p->full(), tc.full) << tc.url;
    EXPECT_EQ(redact_proxy(tc.url), tc.redacted) << tc.url;
    // What full() writes reads back the same.
    auto again = parse_proxy_url(p->full());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->password, tc.password);
  }
}

TEST(ProxyUrl, BadUrlsSayWhyAndTheirPasswordsStayHidden) {
  struct Case {
    std::string url;
    std::string error;
    std::string redacted;
  };
  const Case cases[] = {
      {"ftp://u:pw@h:21", "scheme \"ftp\" is not one of http, https, socks5, socks5h",
       "ftp://h:21"},
      {"socks5://u:pw@:1080", "no host", "socks5://:1080"},
      {"http://u:pw@h:65536", "the port is above 65535", "http://h:65536"},
      {"http://h:0", "the port is not a number from 1 to 65535", "http://h"},
      {"http://h:x1", "the port is not a number from 1 to 65535", "http://h"},
      // A forgotten host: the password would stand as the port, and is not repeated.
      {"socks5://user:pw", "the port is not a number from 1 to 65535", "socks5://user"},
      {"http://h:3128/path", "a proxy URL has no path", "http://h"},
      {"proxy.lan:3128", "not a URL: it needs a scheme and \"://\"", "proxy.lan:3128"},
  };
  for (const Case& tc : cases) {
    auto p = parse_proxy_url(tc.url);
    ASSERT_FALSE(p) << tc.url;
    EXPECT_EQ(p.error().text(), tc.error) << tc.url;
    EXPECT_EQ(redact_proxy(tc.url), tc.redacted) << tc.url;
    EXPECT_EQ(p.error().text().find("pw"), std::string::npos) << tc.url;
  }
}

}  // namespace lanto
