#include <gtest/gtest.h>

#include "trackers/html.hpp"

namespace lanto::html {

TEST(Selector, Subset) {
  const char* page = R"(<html><body>
    <table class="forumline tablesorter"><tr id="r1" class="gai"><td id="c1">a</td><td id="c2" class="x y">b<u id="u1">7</u></td></tr>
    <tr id="r2" class="tum"><td id="c3"><a id="m" href="magnet:?xt=1">m</a><a id="t" href="/torrent/1">T</a></td></tr></table>
    <div id="d"><p id="p"><span id="s" class="green">12</span></p></div></body></html>)";
  Document doc = Document::parse(page);
  auto ids = [&](const char* sel) {
    std::string out;
    for (Node* n : select(doc.root(), must(sel))) {
      if (!out.empty()) out += ",";
      out += attr(n, "id").value_or("?");
    }
    return out;
  };
  struct Case {
    const char* sel;
    const char* want;
  };
  const Case cases[] = {
      {"tr.gai, tr.tum", "r1,r2"},
      {"tr.tum, tr.gai", "r1,r2"},  // document order
      {"table.forumline.tablesorter > tbody > tr", "r1,r2"},
      {"table > tr", ""},  // the parser put the rows into a tbody
      {"td:nth-child(2) > u", "u1"},
      {"td:nth-child(1)", "c1,c3"},
      {"a[href^=\"magnet:\"]", "m"},
      {"a[href^='/torrent/']", "t"},
      {"a[href=\"/torrent/1\"]", "t"},
      {"td.x.y", "c2"},
      {"td.x.z", ""},
      {"div span.green", "s"},
      {"div > span", ""},
      {"div > p > span", "s"},
      {"TD.x", "c2"},
      {"*.green", "s"},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.sel), c.want) << c.sel;
  EXPECT_EQ(text(select_first(doc.root(), must("td.x"))), "b7");
  for (const char* bad : {"", "a[href]", "a[href^=x]", ":hover", "td:nth-child(0)", "a,", "a >"}) {
    EXPECT_FALSE(Selector::parse(bad)) << bad;
  }
}

}  // namespace lanto::html
