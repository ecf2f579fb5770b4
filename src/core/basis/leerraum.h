// White space around texts that outside tools write.
#pragma once

#include <string_view>

namespace zivi {

// The white space of the C locale: blank, tab, line feed, carriage return, vertical tab, form feed.
inline constexpr std::string_view LEERRAUM = " \t\n\r\v\f";

// `text` without white space at its start and its end.
constexpr std::string_view beschnitten(std::string_view text) {
  const auto anfang = text.find_first_not_of(LEERRAUM);
  if (anfang == std::string_view::npos) return {};
  return text.substr(anfang, text.find_last_not_of(LEERRAUM) - anfang + 1);
}

}  // namespace zivi
