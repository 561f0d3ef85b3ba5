// Finding a running instance of this program by its ping answer.
#pragma once

#include <string>

namespace lanto::instance {

// True when this program answers GET <base>/api/ping with "lanto" within 1 s.
bool ping(const std::string& base);
// Returns when nothing answers the ping any more, or after about 20 seconds.
void wait_gone(const std::string& base);

}  // namespace lanto::instance
