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
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 "
    "Safari/537.36";

const RE2& non_video() {
  static const RE2 kRe(
      word_pattern("музык\\pL*|аудио\\pL*|книг\\pL*|литератур\\pL*|журнал\\pL*|игр\\pL*|софт\\pL*|"
                   "программ\\pL*|windows|linux|"
                   "macos|android|ios|обои|картинк\\pL*|фото\\pL*|караоке|ноты|lossless|mp3"));
  return kRe;
}

const RE2* kind_pattern(std::optional<TitleKind> kind) {
  static const RE2 kMovie(
      word_pattern("фильм\\pL*|кино\\pL*|новинк\\pL*|мультфильм\\pL*|hd|uhd|dvd|3d|классик\\pL*"));
  static const RE2 kTv(word_pattern("сериал\\pL*|мультсериал\\pL*|шоу|тв"));
  static const RE2 kAnime(word_pattern("аниме|anime|манга"));
  if (!kind) return nullptr;
  switch (*kind) {
    case TitleKind::movie:
      return &kMovie;
    case TitleKind::tv:
      return &kTv;
    case TitleKind::anime:
      return &kAnime;
  }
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

Sites Sites::with_env(Sites s) {
  if (const char* r = std::getenv("LANTO_RUTOR_URL"); r && *r) s.rutor = r;
  if (const char* n = std::getenv("LANTO_NNM_URL"); n && *n) s.nnm = n;
  return s;
}

std::vector<int> rutor_sections(std::optional<TitleKind> kind) {
  if (!kind) return {1, 5, 4, 16, 7, 10, 12, 6, 17};
  switch (*kind) {
    case TitleKind::movie:
      return {1, 5, 7, 12};
    case TitleKind::tv:
      return {4, 16, 7, 6, 12};
    case TitleKind::anime:
      return {10, 7};
  }
  return {};
}

std::string rutor_section_name(int section) {
  switch (section) {
    case 1:
      return "Зарубежные фильмы";
    case 4:
      return "Зарубежные сериалы";
    case 5:
      return "Наши фильмы";
    case 6:
      return "Телевизор";
    case 7:
      return "Мультипликация";
    case 10:
      return "Аниме";
    case 12:
      return "Научно-популярные";
    case 16:
      return "Наши сериалы";
    case 17:
      return "Иностранные релизы";
    default:
      return "";
  }
}

std::optional<int64_t> parse_size(std::string_view in) {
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
  if (fields.size() != 2) return std::nullopt;
  std::string num = fields[0];
  std::replace(num.begin(), num.end(), ',', '.');
  char* end = nullptr;
  double v = std::strtod(num.c_str(), &end);
  if (num.empty() || end != num.c_str() + num.size() || !(v == v)) return std::nullopt;
  std::string unit = text::to_lower_ascii(fields[1]);
  int64_t factor;
  if (unit == "b")
    factor = 1;
  else if (unit == "kb")
    factor = 1LL << 10;
  else if (unit == "mb")
    factor = 1LL << 20;
  else if (unit == "gb")
    factor = 1LL << 30;
  else if (unit == "tb")
    factor = 1LL << 40;
  else
    return std::nullopt;
  return static_cast<int64_t>(v * static_cast<double>(factor));
}

namespace {

std::vector<Release> rutor_rows(html::Document& doc) {
  static const html::Selector kRows = html::must("tr.gai, tr.tum");
  static const html::Selector kMagnet = html::must("a[href^=\"magnet:\"]");
  static const html::Selector kTopic = html::must("a[href^=\"/torrent/\"]");
  static const html::Selector kCells = html::must("td");
  static const html::Selector kGreen = html::must("span.green");
  static const html::Selector kRed = html::must("span.red");
  std::vector<Release> out;
  for (html::Node* row : html::select(doc.root(), kRows)) {
    auto href = html::attr(html::select_first(row, kMagnet), "href");
    if (!href) continue;
    std::string title(text::trim(html::text(html::select_first(row, kTopic))));
    if (title.empty()) continue;
    int64_t size = 0;
    for (html::Node* td : html::select(row, kCells)) {
      if (auto bytes = parse_size(html::text(td))) {
        size = *bytes;
        break;
      }
    }
    if (size == 0) continue;
    std::string seeds, leech;
    for (html::Node* n : html::select(row, kGreen)) seeds += html::text(n);
    for (html::Node* n : html::select(row, kRed)) leech += html::text(n);
    Release r;
    r.tracker = "RuTor";
    r.title = title;
    r.size = size;
    r.seeders = count_of(seeds);
    r.leechers = count_of(leech);
    r.source = {SourceKind::magnet, *href};
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Release> nnm_rows(html::Document& doc) {
  static const html::Selector kRows = html::must("table.forumline.tablesorter > tbody > tr");
  static const html::Selector kTopic = html::must("a[href^=\"viewtopic.php?t=\"]");
  static const html::Selector kSize = html::must("td:nth-child(6) > u");
  static const html::Selector kSeeds = html::must("td.seedmed > b");
  static const html::Selector kLeech = html::must("td.leechmed > b");
  static const html::Selector kForum = html::must("a[href^=\"tracker.php?f=\"]");
  std::vector<Release> out;
  for (html::Node* row : html::select(doc.root(), kRows)) {
    html::Node* link = html::select_first(row, kTopic);
    std::string id = html::attr(link, "href").value_or("");
    if (id.starts_with("viewtopic.php?t=")) id = id.substr(16);
    auto bytes = text::parse_int64(text::trim(html::text(html::select_first(row, kSize))), true);
    if (id.empty() || !bytes) continue;
    Release r;
    r.tracker = "NNM-Club";
    r.category = std::string(text::trim(html::text(html::select_first(row, kForum))));
    r.title = std::string(text::trim(html::text(link)));
    r.size = *bytes;
    r.seeders = static_cast<int>(
        text::parse_int64(text::trim(html::text(html::select_first(row, kSeeds))), true)
            .value_or(0));
    r.leechers = static_cast<int>(
        text::parse_int64(text::trim(html::text(html::select_first(row, kLeech))), true)
            .value_or(0));
    r.source = {SourceKind::nnm_topic, id};
    out.push_back(std::move(r));
  }
  return out;
}

// The rows of a page that has `marker`; nothing when it lacks it (a login
// page, a block notice, another site a mirror gave instead). One parse.
std::optional<std::vector<Release>> search_rows(std::string_view page, const html::Selector& marker,
                                                std::vector<Release> (*rows)(html::Document&)) {
  html::Document doc = html::Document::parse(page);
  if (html::select_first(doc.root(), marker) == nullptr) return std::nullopt;
  return rows(doc);
}

}  // namespace

std::vector<Release> parse_rutor(std::string_view page) {
  html::Document doc = html::Document::parse(page);
  return rutor_rows(doc);
}

std::vector<Release> parse_nnm(std::string_view page) {
  html::Document doc = html::Document::parse(page);
  return nnm_rows(doc);
}

std::optional<std::vector<Release>> read_rutor_search(std::string_view page) {
  static const html::Selector kIndex = html::must("div[id=\"index\"]");
  return search_rows(page, kIndex, rutor_rows);
}

std::optional<std::vector<Release>> read_nnm_search(std::string_view page) {
  static const html::Selector kTable = html::must("table.forumline.tablesorter");
  return search_rows(page, kTable, nnm_rows);
}

void Client::set_sites(Sites sites) {
  std::lock_guard g(mu_);
  sites_ = std::move(sites);
}

Sites Client::sites() const {
  std::lock_guard g(mu_);
  return sites_;
}

Result<std::string> Client::get(const Context& ctx, const std::string& method,
                                const std::string& url, const std::string& form) const {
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
  req.proxy = proxy_;
  auto res = httpc::fetch(ctx, req);
  if (!res) return fail(res.error());
  if (res->status != 200) {
    std::string line = res->status_line.empty() ? std::to_string(res->status) : res->status_line;
    return fail(fmt::format("{}: {}", host_of(url), line), Kind::io);
  }
  return std::move(res->body);
}

Result<std::vector<Release>> Client::rutor_section(const Context& ctx, const std::string& query,
                                                   int section) const {
  auto body = get(ctx, "GET",
                  fmt::format("{}/search/0/{}/100/0/{}", sites().rutor, section,
                              text::path_segment_escape(query)));
  if (!body) return fail(body.error());
  auto releases = read_rutor_search(*body);
  if (!releases) return fail("the answer is not a RuTor search page", Kind::invalid);
  for (Release& r : *releases) r.category = rutor_section_name(section);
  return std::move(*releases);
}

Result<std::vector<Release>> Client::search_rutor(const Context& ctx, const std::string& query,
                                                  std::optional<TitleKind> kind) const {
  std::mutex mu;
  std::vector<Release> all;
  std::optional<Error> first;
  std::vector<std::thread> tasks;
  for (int section : rutor_sections(kind)) {
    tasks.emplace_back([&, section] {
      auto got = rutor_section(ctx, query, section);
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

Result<std::vector<Release>> Client::search_nnm(const Context& ctx, const std::string& query,
                                                std::optional<TitleKind> kind) const {
  std::string form = "f[]=-1&o=10&s=2&tm=-1&shf=1&sha=1&ta=-1&sns=-1&sds=-1&nm=" + cp1251(query) +
                     "&submit=" + cp1251("Поиск");
  auto body = get(ctx, "POST", sites().nnm + "/forum/tracker.php", form);
  if (!body) return fail(body.error());
  auto found = read_nnm_search(cp1251_to_utf8(*body));
  if (!found) return fail("the answer is not an NNM-Club search page", Kind::invalid);
  std::vector<Release> out;
  const RE2* want = kind_pattern(kind);
  for (Release& r : *found) {
    if (RE2::PartialMatch(r.category, non_video())) continue;
    if (want && !RE2::PartialMatch(r.category, *want)) continue;
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<std::string> parse_nnm_topic(std::string_view utf8_html) {
  static const html::Selector kMagnet = html::must("a[href^=\"magnet:\"]");
  html::Document doc = html::Document::parse(utf8_html);
  return html::attr(html::select_first(doc.root(), kMagnet), "href");
}

Result<std::string> Client::nnm_magnet(const Context& ctx, const std::string& topic) const {
  auto body = get(ctx, "GET", sites().nnm + "/forum/viewtopic.php?t=" + text::form_escape(topic));
  if (!body) return fail(body.error());
  auto href = parse_nnm_topic(cp1251_to_utf8(*body));
  if (!href) return fail("no magnet on NNM-Club topic " + topic, Kind::not_found);
  return *href;
}

Result<std::string> Client::magnet(const Context& ctx, const Source& source) const {
  switch (source.kind) {
    case SourceKind::magnet:
      return source.value;
    case SourceKind::nnm_topic:
      return nnm_magnet(ctx, source.value);
  }
  return fail("unknown source kind", Kind::invalid);
}

SearchResult Client::search(const Context& ctx, bool rutor, bool nnm, const std::string& query,
                            std::optional<TitleKind> kind) const {
  struct Tracker {
    const char* name;
    bool on;
    Result<std::vector<Release>> (Client::*search)(const Context&, const std::string&,
                                                   std::optional<TitleKind>) const;
  };
  const Tracker table[] = {{"RuTor", rutor, &Client::search_rutor},
                           {"NNM-Club", nnm, &Client::search_nnm}};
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
  for (Release& r : res.releases) r.info = parse(r.title);
  std::stable_sort(res.releases.begin(), res.releases.end(),
                   [](const Release& a, const Release& b) { return a.seeders > b.seeders; });
  return res;
}

}  // namespace lanto::trackers
