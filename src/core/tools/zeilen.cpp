/*
 * Turns raw child output into text. utf8_bereinigen copies valid UTF-8 and writes one U+FFFD per
 * maximal invalid subpart. ZeilenZerleger splits a stream, given in pieces, into lines on CR, LF
 * or CRLF. Between calls it keeps the unfinished tail in rest_, and in cr_zuletzt_ a CR that ended
 * a piece. Pieces must therefore go to hinzufuegen in stream order, with abschliessen last.
 * text_aus_bytes runs one whole buffer through a fresh splitter.
 */
#include "tools/zeilen.h"

#include <utility>

namespace zivi {

// ---- UTF-8 ----------------------------------------------------------------------------------

namespace {

constexpr std::string_view ERSATZ = "\xEF\xBF\xBD";  // U+FFFD

bool folgebyte(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

}  // namespace

std::string utf8_bereinigen(std::string_view bytes) {
  std::string aus;
  aus.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // A run of ASCII in one piece.
    std::size_t ascii = i;
    while (ascii < n && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    if (ascii > i) {
      aus.append(bytes.substr(i, ascii - i));
      i = ascii;
      if (i == n) break;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t laenge = 0;
    // Only E0, ED, F0 and F4 narrow the second byte's range; every other lead byte takes any
    // continuation byte there.
    unsigned char zweit_min = 0x80, zweit_max = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      laenge = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      laenge = 3;
      if (b == 0xE0) zweit_min = 0xA0;  // no overlong forms
      if (b == 0xED) zweit_max = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      laenge = 4;
      if (b == 0xF0) zweit_min = 0x90;  // no overlong forms
      if (b == 0xF4) zweit_max = 0x8F;  // nothing above U+10FFFF
    }
    if (laenge == 0) {  // a stray continuation byte, C0, C1, F5 to FF
      aus.append(ERSATZ);
      ++i;
      continue;
    }
    // The longest prefix of a valid sequence is one maximal subpart: one replacement.
    std::size_t gueltig = 1;
    // Input that ends inside a sequence stops here and gives one U+FFFD for the truncated part.
    while (gueltig < laenge && i + gueltig < n) {
      const auto f = static_cast<unsigned char>(bytes[i + gueltig]);
      // Example: "\xE0\x80": 0x80 is below 0xA0, so gueltig stays 1 and one U+FFFD is written. The
      // 0x80 is then read again as a stray byte and gives a second one.
      bool passt = gueltig == 1 ? (f >= zweit_min && f <= zweit_max) : folgebyte(f);
      if (!passt) break;
      ++gueltig;
    }
    if (gueltig == laenge)
      aus.append(bytes.substr(i, laenge));
    else
      aus.append(ERSATZ);
    // The byte that broke the sequence is not consumed; the next pass decides it afresh.
    i += gueltig;
  }
  return aus;
}

// ---- Lines ----------------------------------------------------------------------------------

namespace {

// Keeps the last ZEILE_HOECHSTENS bytes of `zeile`, without the continuation bytes of a
// character whose start was cut off.
void kuerzen(std::string& zeile) {
  if (zeile.size() <= ZEILE_HOECHSTENS) return;
  std::size_t weg = zeile.size() - ZEILE_HOECHSTENS;
  // At most three bytes are skipped, since a character has at most three continuation bytes; the
  // size check keeps zeile[weg] in range.
  for (int i = 0; i < 3 && weg < zeile.size() && folgebyte(static_cast<unsigned char>(zeile[weg])); ++i)
    ++weg;
  zeile.erase(0, weg);
}

}  // namespace

void ZeilenZerleger::hinzufuegen(std::string_view bytes, const Ziel& zeile) {
  if (bytes.empty()) return;
  std::size_t start = 0;
  // The LF of a CRLF split across two pieces is dropped, so no empty line comes out.
  if (cr_zuletzt_ && bytes.front() == '\n') start = 1;
  cr_zuletzt_ = false;
  while (true) {
    std::size_t ende = bytes.find_first_of("\r\n", start);
    if (ende == std::string_view::npos) break;
    std::string_view stueck = bytes.substr(start, ende - start);
    std::string text;
    // With nothing pending, the piece is decoded directly. Otherwise it is joined to rest_, cut to
    // its tail, and decoded as one line.
    if (rest_.empty() && stueck.size() <= ZEILE_HOECHSTENS) {
      text = utf8_bereinigen(stueck);
    } else {
      rest_.append(stueck);
      kuerzen(rest_);
      text = utf8_bereinigen(rest_);
      rest_.clear();
    }
    text.push_back('\n');
    zeile(std::move(text));
    start = ende + 1;
    // A CR followed by LF in the same piece ends one line only. A CR as the piece's last byte
    // leaves the decision to the next piece.
    if (bytes[ende] == '\r') {
      if (start < bytes.size()) {
        if (bytes[start] == '\n') ++start;
      } else {
        cr_zuletzt_ = true;
      }
    }
  }
  // Text after the last line end waits in rest_, cut so that memory stays bounded.
  rest_.append(bytes.substr(start));
  kuerzen(rest_);
}

std::optional<std::string> ZeilenZerleger::abschliessen() {
  // Cleared so that a new stream starting with LF keeps its empty first line.
  cr_zuletzt_ = false;
  if (rest_.empty()) return std::nullopt;
  std::string text = utf8_bereinigen(rest_);
  rest_.clear();
  return text;
}

std::string text_aus_bytes(std::string_view bytes) {
  std::string aus;
  ZeilenZerleger z;
  z.hinzufuegen(bytes, [&](std::string&& zeile) { aus += zeile; });
  // The last line without an end is appended without "\n".
  if (auto letzte = z.abschliessen()) aus += *letzte;
  return aus;
}

}  // namespace zivi
