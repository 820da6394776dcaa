#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessavane::server {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

// Number of code points in well-formed UTF-8 text.
std::size_t code_point_count(std::string_view text);

// A user id: 1 to 64 characters of UTF-8, without control characters, slashes or white space
// at either end (it travels inside URL paths, percent-encoded).
bool is_valid_user_id(std::string_view text);

// Whether well-formed UTF-8 `text` holds a character that a reader cannot see or could take
// for another: control, format (zero-width, text direction), private-use and unassigned code
// points, default-ignorable ones (variation selectors, fillers) and spaces other than U+0020.
// Two user ids that look the same on screen must not name two accounts.
bool has_hidden_characters(std::string_view text);

// Whether well-formed UTF-8 `text` is in Unicode normalization form C, so that one spelling of
// a character (é as one code point, not e and an accent) names an account.
bool is_nfc(std::string_view text);

// The key under which two user ids are the same account: the id under Unicode's NFKC case
// folding, so that "Ａｌｉｃｅ" (full width) and "ZOË" fold to the keys of "alice" and "zoë".
// Nothing when `text` is not well-formed UTF-8.
std::optional<std::string> user_id_key(std::string_view text);

// A file id: 1 to 64 ASCII letters, digits and "-". Random UUIDs fit; nothing else reaches paths.
bool is_valid_file_id(std::string_view text);

// The address trimmed and lower-cased when it is a plain ASCII address (local part, "@",
// domain with a dot-free or dotted name), nothing otherwise. Control characters and the
// specials of mail headers are refused, so an address can never add a header line.
std::optional<std::string> normalize_email(std::string_view text);

// First character, "***@", then everything after the first "@".
std::string mask_email(std::string_view email);

// The text with ASCII letters in lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// The text without ASCII white space at either end.
std::string_view trim(std::string_view text);

// The value of 1 to `max_digits` ASCII digits (no sign, no white space), nothing otherwise.
// `max_digits` of 18 or fewer keeps the value in range.
std::optional<std::int64_t> parse_decimal(std::string_view text, std::size_t max_digits);

}  // namespace tessavane::server
