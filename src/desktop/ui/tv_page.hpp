// "На телевизоре": how to open lanto on a TV with Media Station X, this
// computer's addresses with copy buttons, and what to do when the TV does
// not connect.
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>

#include "desktop/api/records.hpp"

namespace lanto::desktop {

// The port of the first address ("9200" when there is none).
std::string tv_port(const Lan& lan);

// search_path: where to look for ufw (its hint shows only when it is there).
// allow_tv: what "Разрешить телевизору подключаться" does while lanto listens
// on this computer only; it reports on the label it is given.
QWidget* tv_page(const Lan& lan, const std::string& search_path,
                 std::function<void(QLabel*)> allow_tv = {});

}  // namespace lanto::desktop
