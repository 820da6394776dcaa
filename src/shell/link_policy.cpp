/*
 * Decides which addresses stay in the window and which may go to the system. is_app_origin accepts
 * the app's origin only when it ends at a boundary character, and is_openable_link accepts four
 * schemes, matched case-insensitively, followed by a word character.
 */
#include "shell/link_policy.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tessavane::shell {
namespace {

std::string lowercase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool has_word_char_at(std::string_view s, std::size_t i) {
  return i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '+');
}

}  // namespace

bool is_app_origin(std::string_view uri) {
  // The prefix must match exactly, case included.
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  auto rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

bool is_openable_link(std::string_view uri) {
  // Any space, tab or line break anywhere refuses the link.
  if (uri.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  std::string lower = lowercase(uri.substr(0, 8));
  for (std::string_view prefix : {"https://", "http://", "mailto:", "tel:"}) {
    // The first matching scheme decides, e.g. "tel:+123" passes and a bare "mailto:" fails.
    if (lower.rfind(prefix, 0) == 0) return has_word_char_at(uri, prefix.size());
  }
  return false;
}

}  // namespace tessavane::shell
