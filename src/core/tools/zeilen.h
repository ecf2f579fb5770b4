// Text from a child: UTF-8 clean-up and the line splitter.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zivi {

// The longest line the splitter keeps whole; of a longer one it keeps the tail.
inline constexpr std::size_t ZEILE_HOECHSTENS = 1 << 20;

// Decodes UTF-8: every byte sequence that is not valid UTF-8 becomes U+FFFD, one for each
// maximal invalid subpart (as the Unicode standard recommends).
std::string utf8_bereinigen(std::string_view bytes);

// Cuts a byte stream into lines. A carriage return, a line feed, or both together end a line,
// also when the two arrive in different pieces. Each line is handed out decoded (see
// utf8_bereinigen) and ends with "\n"; a last line without an end comes out by abschliessen().
// A line longer than ZEILE_HOECHSTENS bytes keeps only its last ZEILE_HOECHSTENS bytes (less
// the pieces of a character cut there): a tool that never ends a line cannot fill the memory.
class ZeilenZerleger {
 public:
  using Ziel = std::function<void(std::string&&)>;
  void hinzufuegen(std::string_view bytes, const Ziel& zeile);
  // The unfinished last line, if there is one. The zerleger starts afresh afterwards.
  std::optional<std::string> abschliessen();

 private:
  std::string rest_;
  bool cr_zuletzt_ = false;  // the previous piece ended with CR: a leading LF belongs to it
};

// Raw bytes as text: decoded, every line end written as "\n".
std::string text_aus_bytes(std::string_view bytes);

}  // namespace zivi
