#pragma once

#include <string>
#include <string_view>

namespace lanto::http {

// The content type of data judged from its first 512 bytes (the WHATWG MIME
// sniffing rules, for the usual types).
std::string sniff_content_type(std::string_view data);

// The content type for a file extension (".png"): a built-in table, then the
// system's /etc/mime.types; "" when neither knows it.
std::string type_by_extension(std::string_view ext);

}  // namespace lanto::http
