// Text helpers shared by every module: quoting as "%q" prints, percent-encoding
// of path segments (RFC 3986) and of form values ("+" for a blank).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanto::text {

// The text in double quotes with backslash escapes for quotes, backslashes,
// control characters and invalid UTF-8 bytes.
std::string quote(std::string_view s);

// Escapes everything but RFC 3986 unreserved characters and the sub-delims
// allowed inside a path segment; "/" is escaped.
std::string path_segment_escape(std::string_view s);
// application/x-www-form-urlencoded: unreserved kept, " " as "+", the rest %XX.
std::string form_escape(std::string_view s);
// Decodes %XX (and "+" as blank when plus_is_space); nullopt on a broken escape.
std::optional<std::string> percent_decode(std::string_view s, bool plus_is_space);

// A decimal integer with an optional sign ("+"/"-" when allow_sign), ASCII
// digits only, no blanks; nullopt otherwise or when it would not fit.
std::optional<int64_t> parse_int64(std::string_view s, bool allow_sign);

// The value of a hexadecimal digit in either case; -1 for any other character.
int hex_digit_value(char c);
// Bytes as lower-case hexadecimal, two digits each.
std::string hex_lower(const unsigned char* data, size_t n);

std::string to_lower_ascii(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
// The same with ASCII letters in any case ("MAGNET:?" starts with "magnet:?").
bool starts_with_any_case(std::string_view s, std::string_view prefix);
// The part after the last "/" (the whole text without one).
std::string_view last_path_part(std::string_view path);
std::string_view trim(std::string_view s);
// At most `limit` characters (code points): the text itself when it fits,
// else its first limit − 1 characters, trimmed, and "…".
std::string shorten(std::string_view s, size_t limit);

// A playing position as both screens show it: "12:07" under an hour, else
// "1:02:05"; fractions dropped, negatives as 0.
std::string clock_text(double seconds);

}  // namespace lanto::text
