#include "trackers/client.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/http_client.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "trackers/cp1251.hpp"
#include "trackers/html.hpp"

namespace lanto::trackers {

namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36";

const RE2& non_video() {
  static const RE2 re(word_pattern(
      "музык\\pL*|аудио\\pL*|книг\\pL*|литератур\\pL*|журнал\\pL*|игр\\pL*|софт\\pL*|программ\\pL*|windows|linux|"
      "macos|android|ios|обои|картинк\\pL*|фото\\pL*|караоке|ноты|lossless|mp3"));
  return re;
}

const RE2* kind_pattern(const std::string& kind) {
  static const RE2 movie(word_pattern("фильм\\pL*|кино\\pL*|новинк\\pL*|мультфильм\\pL*|hd|uhd|dvd|3d|классик\\pL*"));
  static const RE2 tv(word_pattern("сериал\\pL*|мультсериал\\pL*|шоу|тв"));
  static const RE2 anime(word_pattern("аниме|anime|манга"));
  if (kind == "movie") return &movie;
  if (kind == "tv") return &tv;
  if (kind == "anime") return &anime;
  return nullptr;
}

std::string host_of(const std::string& url) {
  size_t s = url.find("://");
  size_t start = s == std::string::npos ? 0 : s + 3;
  size_t end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The leading and trailing characters that are not ASCII digits go; 0 when
// nothing readable is left.
int count_of(std::string_view s) {
  while (!s.empty() && !std::isdigit(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && !std::isdigit(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.empty() || s.size() > 9) return 0;
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

Sites Sites::from_env() {
  Sites s;
  if (const char* r = std::getenv("LANTO_RUTOR_URL"); r && *r) s.rutor = r;
  if (const char* n = std::getenv("LANTO_NNM_URL"); n && *n) s.nnm = n;
  return s;
}

std::vector<int> rutorSections(const std::string& kind) {
  if (kind == "movie") return {1, 5, 7, 12};
  if (kind == "tv") return {4, 16, 7, 6, 12};
  if (kind == "anime") return {10, 7};
  return {1, 5, 4, 16, 7, 10, 12, 6, 17};
}

std::string rutorSectionName(int section) {
  switch (section) {
    case 1: return "Зарубежные фильмы";
    case 4: return "Зарубежные сериалы";
    case 5: return "Наши фильмы";
    case 6: return "Телевизор";
    case 7: return "Мультипликация";
    case 10: return "Аниме";
    case 12: return "Научно-популярные";
    case 16: return "Наши сериалы";
    case 17: return "Иностранные релизы";
    default: return "";
  }
}

std::pair<int64_t, bool> parseSize(std::string_view in) {
  std::string s;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in.substr(i, 2) == "\xC2\xA0") {  // no-break space
      s += ' ';
      ++i;
    } else {
      s += in[i];
    }
  }
  std::vector<std::string> fields;
  for (size_t i = 0; i < s.size();) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) fields.push_back(s.substr(i, j - i));
    i = j;
  }
  if (fields.size() != 2) return {0, false};
  std::string num = fields[0];
  std::replace(num.begin(), num.end(), ',', '.');
  char* end = nullptr;
  double v = std::strtod(num.c_str(), &end);
  if (num.empty() || end != num.c_str() + num.size() || !(v == v)) return {0, false};
  std::string unit = text::to_lower_ascii(fields[1]);
  int64_t factor;
  if (unit == "b") factor = 1;
  else if (unit == "kb") factor = 1LL << 10;
  else if (unit == "mb") factor = 1LL << 20;
  else if (unit == "gb") factor = 1LL << 30;
  else if (unit == "tb") factor = 1LL << 40;
  else return {0, false};
  return {static_cast<int64_t>(v * static_cast<double>(factor)), true};
}

std::vector<Release> parseRutor(std::string_view page) {
  static const html::Selector rows = html::must("tr.gai, tr.tum");
  static const html::Selector magnet = html::must("a[href^=\"magnet:\"]");
  static const html::Selector topic = html::must("a[href^=\"/torrent/\"]");
  static const html::Selector cells = html::must("td");
  static const html::Selector green = html::must("span.green");
  static const html::Selector red = html::must("span.red");
  html::Document doc = html::Document::parse(page);
  std::vector<Release> out;
  for (html::Node* row : html::select(doc.root(), rows)) {
    auto href = html::attr(html::select_first(row, magnet), "href");
    if (!href) continue;
    std::string title(text::trim(html::text(html::select_first(row, topic))));
    if (title.empty()) continue;
    int64_t size = 0;
    for (html::Node* td : html::select(row, cells)) {
      auto [bytes, ok] = parseSize(html::text(td));
      if (ok) {
        size = bytes;
        break;
      }
    }
    if (size == 0) continue;
    std::string seeds, leech;
    for (html::Node* n : html::select(row, green)) seeds += html::text(n);
    for (html::Node* n : html::select(row, red)) leech += html::text(n);
    Release r;
    r.Tracker = "RuTor";
    r.Title = title;
    r.Size = size;
    r.Seeders = count_of(seeds);
    r.Leechers = count_of(leech);
    r.Source = {"magnet", *href};
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Release> parseNNM(std::string_view page) {
  static const html::Selector rows = html::must("table.forumline.tablesorter > tbody > tr");
  static const html::Selector topic = html::must("a[href^=\"viewtopic.php?t=\"]");
  static const html::Selector size = html::must("td:nth-child(6) > u");
  static const html::Selector seeds = html::must("td.seedmed > b");
  static const html::Selector leech = html::must("td.leechmed > b");
  static const html::Selector forum = html::must("a[href^=\"tracker.php?f=\"]");
  html::Document doc = html::Document::parse(page);
  std::vector<Release> out;
  for (html::Node* row : html::select(doc.root(), rows)) {
    html::Node* link = html::select_first(row, topic);
    std::string id = html::attr(link, "href").value_or("");
    if (id.starts_with("viewtopic.php?t=")) id = id.substr(16);
    auto bytes = text::parse_int64(text::trim(html::text(html::select_first(row, size))), true);
    if (id.empty() || !bytes) continue;
    Release r;
    r.Tracker = "NNM-Club";
    r.Category = std::string(text::trim(html::text(html::select_first(row, forum))));
    r.Title = std::string(text::trim(html::text(link)));
    r.Size = *bytes;
    r.Seeders = static_cast<int>(text::parse_int64(text::trim(html::text(html::select_first(row, seeds))), true).value_or(0));
    r.Leechers = static_cast<int>(text::parse_int64(text::trim(html::text(html::select_first(row, leech))), true).value_or(0));
    r.Source = {"nnm_topic", id};
    out.push_back(std::move(r));
  }
  return out;
}

Result<std::string> Client::get(const Context& ctx, const std::string& method, const std::string& url,
                                const std::string& form) const {
  httpc::Request req;
  req.method = method;
  req.url = url;
  req.timeout = timeout_;
  req.headers = {{"User-Agent", kUserAgent}};
  if (!form.empty() || method == "POST") {
    req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    req.body = form;
  }
  req.decode_gzip = true;
  auto res = httpc::fetch(ctx, req);
  if (!res) return fail(res.error());
  if (res->status != 200) {
    std::string line = res->status_line.empty() ? std::to_string(res->status) : res->status_line;
    return fail(fmt::format("{}: {}", host_of(url), line), Kind::io);
  }
  return std::move(res->body);
}

Result<std::vector<Release>> Client::rutorSection(const Context& ctx, const std::string& query, int section) const {
  auto body = get(ctx, "GET", fmt::format("{}/search/0/{}/100/0/{}", sites_.rutor, section, text::path_segment_escape(query)));
  if (!body) return fail(body.error());
  auto releases = parseRutor(*body);
  for (Release& r : releases) r.Category = rutorSectionName(section);
  return releases;
}

Result<std::vector<Release>> Client::searchRutor(const Context& ctx, const std::string& query, const std::string& kind) const {
  std::mutex mu;
  std::vector<Release> all;
  std::optional<Error> first;
  std::vector<std::thread> tasks;
  for (int section : rutorSections(kind)) {
    tasks.emplace_back([&, section] {
      auto got = rutorSection(ctx, query, section);
      std::lock_guard g(mu);
      if (!got) {
        if (!first) first = got.error();
        return;
      }
      for (Release& r : *got) all.push_back(std::move(r));
    });
  }
  for (auto& t : tasks) t.join();
  if (all.empty() && first) return fail(*first);
  return all;
}

Result<std::vector<Release>> Client::searchNNM(const Context& ctx, const std::string& query, const std::string& kind) const {
  std::string form = "f[]=-1&o=10&s=2&tm=-1&shf=1&sha=1&ta=-1&sns=-1&sds=-1&nm=" + cp1251(query) +
                     "&submit=" + cp1251("Поиск");
  auto body = get(ctx, "POST", sites_.nnm + "/forum/tracker.php", form);
  if (!body) return fail(body.error());
  std::vector<Release> out;
  const RE2* want = kind_pattern(kind);
  for (Release& r : parseNNM(cp1251_to_utf8(*body))) {
    if (RE2::PartialMatch(r.Category, non_video())) continue;
    if (want && !RE2::PartialMatch(r.Category, *want)) continue;
    out.push_back(std::move(r));
  }
  return out;
}

Result<std::string> Client::nnmMagnet(const Context& ctx, const std::string& topic) const {
  static const html::Selector magnet = html::must("a[href^=\"magnet:\"]");
  auto body = get(ctx, "GET", sites_.nnm + "/forum/viewtopic.php?t=" + text::form_escape(topic));
  if (!body) return fail(body.error());
  html::Document doc = html::Document::parse(cp1251_to_utf8(*body));
  auto href = html::attr(html::select_first(doc.root(), magnet), "href");
  if (!href) return fail("no magnet on NNM-Club topic " + topic, Kind::not_found);
  return *href;
}

Result<std::string> Client::Magnet(const Context& ctx, const std::string& kind, const std::string& value) const {
  if (kind == "magnet") return value;
  if (kind == "nnm_topic") return nnmMagnet(ctx, value);
  return fail("unknown source kind " + text::quote(kind), Kind::invalid);
}

SearchResult Client::Search(const Context& ctx, bool rutor, bool nnm, const std::string& query,
                            const std::string& kind) const {
  struct Tracker {
    const char* name;
    bool on;
    Result<std::vector<Release>> (Client::*search)(const Context&, const std::string&, const std::string&) const;
  };
  const Tracker table[] = {{"RuTor", rutor, &Client::searchRutor}, {"NNM-Club", nnm, &Client::searchNNM}};
  SearchResult res;
  std::mutex mu;
  std::vector<std::thread> tasks;
  for (const Tracker& t : table) {
    if (!t.on) continue;
    tasks.emplace_back([&, t] {
      auto got = (this->*t.search)(ctx, query, kind);
      std::lock_guard g(mu);
      if (!got) {
        log::warn("search", {{"tracker", t.name}, {"err", got.error()}});
        res.failed.push_back(t.name);
        return;
      }
      for (Release& r : *got) res.releases.push_back(std::move(r));
    });
  }
  for (auto& t : tasks) t.join();
  for (Release& r : res.releases) r.Info = Parse(r.Title);
  std::stable_sort(res.releases.begin(), res.releases.end(),
                   [](const Release& a, const Release& b) { return a.Seeders > b.Seeders; });
  return res;
}

}  // namespace lanto::trackers
