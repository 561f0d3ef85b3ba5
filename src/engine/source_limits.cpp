#include "engine/detail/source_limits.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <libtorrent/torrent_info.hpp>

namespace lanto::engine {

namespace {

namespace ip = boost::asio::ip;

// The host of an http(s) URL, lower case, without brackets or port.
std::string url_host(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string_view host = rest;
  if (rest.starts_with('[')) {
    host = rest.substr(1, rest.find(']') - 1);
  } else if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
  }
  std::string out(host);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool local_address(const ip::address& a) {
  if (a.is_unspecified() || a.is_loopback() || a.is_multicast()) return true;
  if (a.is_v4()) {
    uint32_t v = a.to_v4().to_uint();
    return (v >> 24) == 10 || (v >> 20) == (0xAC10u >> 4) || (v >> 16) == 0xC0A8 ||
           (v >> 16) == 0xA9FE || (v >> 24) == 127 || (v >> 22) == (0x6440u >> 6) ||  // 100.64/10
           (v >> 24) == 0;
  }
  ip::address_v6 v6 = a.to_v6();
  if (v6.is_v4_mapped()) return local_address(ip::make_address_v4(ip::v4_mapped, v6));
  auto b = v6.to_bytes();
  return v6.is_link_local() || (b[0] & 0xFE) == 0xFC;
}

}  // namespace

bool local_web_seed(std::string_view url) {
  std::string host = url_host(url);
  if (host.empty()) return true;  // nothing to fetch from
  boost::system::error_code ec;
  auto a = ip::make_address(host, ec);
  if (!ec) return local_address(a);
  if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") ||
      host.ends_with(".lan") || host.ends_with(".home.arpa"))
    return true;
  return host.find('.') == std::string::npos;  // a one-label name is a local one
}

size_t limit_sources(lt::add_torrent_params& atp, bool from_this_machine) {
  size_t dropped = 0;
  auto keep_web_seed = [&](const std::string& url) {
    bool keep = from_this_machine || !local_web_seed(url);
    dropped += keep ? 0 : 1;
    return keep;
  };
  if (atp.trackers.size() > kMostTrackers) {
    dropped += atp.trackers.size() - kMostTrackers;
    atp.trackers.resize(kMostTrackers);
    if (atp.tracker_tiers.size() > kMostTrackers) atp.tracker_tiers.resize(kMostTrackers);
  }
  std::erase_if(atp.url_seeds, [&](const std::string& u) { return !keep_web_seed(u); });
  std::erase_if(atp.http_seeds, [&](const std::string& u) { return !keep_web_seed(u); });
  if (atp.ti) {
    auto ti = std::make_shared<lt::torrent_info>(*atp.ti);
    size_t room = kMostTrackers - std::min(kMostTrackers, atp.trackers.size());
    if (ti->trackers().size() > room) {
      std::vector<lt::announce_entry> kept(
          ti->trackers().begin(), ti->trackers().begin() + static_cast<std::ptrdiff_t>(room));
      dropped += ti->trackers().size() - room;
      ti->clear_trackers();
      for (const lt::announce_entry& ae : kept) ti->add_tracker(ae.url, ae.tier);
    }
    std::vector<lt::web_seed_entry> seeds;
    for (const lt::web_seed_entry& w : ti->web_seeds())
      if (keep_web_seed(w.url)) seeds.push_back(w);
    ti->set_web_seeds(std::move(seeds));
    atp.ti = std::move(ti);
  }
  return dropped;
}

}  // namespace lanto::engine
