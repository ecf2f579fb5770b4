// Values in texts that users and outside tools write: numbers, frame-rate fractions, letter
// case; and the random part of a new temporary name. Read the same way in every locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zivi {

// `text` with the ASCII letters in lower case; every other byte stays as it is.
std::string klein(std::string_view text);

// A decimal number (white space around it and a leading '+' allowed); nothing when the text is
// anything else or not a finite number ("nan" and "inf" are not numbers of a video).
std::optional<double> dezimalzahl_lesen(std::string_view text);

// A whole number that an int holds (white space around it and a leading '+' allowed); nothing
// for anything else.
std::optional<int> ganzzahl_lesen(std::string_view text);

// A fraction "N/D" or a plain "N" or "N/" (denominator 1), as FFprobe writes frame rates; each part a
// decimal number as dezimalzahl_lesen reads it. A zero denominator gives {0, 0} whatever the
// numerator says (FFprobe's "0/0" for an unknown rate). Nothing when a part is not a number.
struct Bruch {
  double zaehler = 0;
  double nenner = 1;
};
std::optional<Bruch> bruch_lesen(std::string_view text);

// Twelve hexadecimal digits for the name of a new temporary file or folder: random, and
// different on every call of this process.
std::string einmaliger_namensteil();

}  // namespace zivi
