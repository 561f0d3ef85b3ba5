// "На телевизоре": how to open lanto on a TV with Media Station X, this
// computer's addresses with copy buttons, and what to do when the TV does
// not connect.
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "desktop/api/records.hpp"

namespace lanto::desktop {

// The port of the first address ("9200" when there is none).
std::string tv_port(const Lan& lan);

// The playlist of what was watched last, for the TV's own player.
struct PlaylistOffer {
  std::string name;  // the title or the torrent, as the continue shelf names it
  std::string path;  // "/m3u/title/<id>" or "/m3u/<hash>"
};
// The playlist of the continue list's first item.
std::optional<PlaylistOffer> playlist_offer(const std::vector<ContinueItem>& items);

// search_path: where to look for ufw (its hint shows only when it is there).
// allow_tv: what "Разрешить телевизору подключаться" does while lanto listens
// on this computer only; it reports on the label it is given.
// playlist: offered, on the home-network address, once the TV may connect.
QWidget* tv_page(const Lan& lan, const std::string& search_path,
                 std::function<void(QLabel*)> allow_tv = {},
                 const std::optional<PlaylistOffer>& playlist = std::nullopt);

}  // namespace lanto::desktop
