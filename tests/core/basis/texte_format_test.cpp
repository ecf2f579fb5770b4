/*
 * Tests the text layer: `formatieren` fills named placeholders under a German locale, `T` looks up
 * keys in the chosen language, `set_sprache` switches languages with a fallback, and
 * `_canon`/`LABELS` give the label lists. A fixture switches the locale to a decimal comma for the
 * formatting cases, so a leak of locale settings would show up as a comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "basis/texte.h"

namespace zivi {
namespace {

// One case: the template, its named values and the exact text expected.
struct Fall {
  const char* text;
  std::initializer_list<Benannt> werte;
  const char* erwartet;
};

// Runs under a German locale (decimal comma) to show that no locale setting leaks in.
class Format : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next setlocale call.
    alt_ = std::setlocale(LC_ALL, nullptr);
    // Without the German locale, the fatal failure in SetUp skips the test body.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 locale missing";
    std::locale::global(std::locale("de_DE.UTF-8"));
  }
  void TearDown() override {
    // The C locale goes back to the saved name, and the C++ global locale to classic.
    std::setlocale(LC_ALL, alt_.c_str());
    std::locale::global(std::locale::classic());
  }
  std::string alt_;
};

TEST_F(Format, PlatzhalterNachBeispielen) {
  const Fall faelle[] = {
      {"{s:02d}", {{"s", 5}}, "05"},
      {"{s:02d}", {{"s", 7}}, "07"},
      {"{s:02d}", {{"s", 42}}, "42"},
      {"{s:02d}", {{"s", 125}}, "125"},
      {"{s:03d}", {{"s", -5}}, "-05"},
      {"{s:02d}", {{"s", std::numeric_limits<std::int64_t>::min()}}, "-9223372036854775808"},
      {"{s:02d}", {{"s", 7.9}}, "07"},
      {"{s:02d}", {{"s", 1e300}}, "{s:02d}"},  // no whole number: left as written
      {"{s:02d}", {{"s", std::nan("")}}, "{s:02d}"},
      {"{gb:.1f}", {{"gb", 3.14159}}, "3.1"},
      {"{gb:.1f}", {{"gb", 0.96}}, "1.0"},
      {"{gb:.1f}", {{"gb", 12}}, "12.0"},
      {"{gb:.1f}", {{"gb", 11.976}}, "12.0"},
      {"{gb:.0f}", {{"gb", 7.6}}, "8"},
      {"{gb:.0f}", {{"gb", 0.4}}, "0"},
      {"{gb:.0f}", {{"gb", 2.5}}, "2"},
      {"{gb:.0f}", {{"gb", 3.5}}, "4"},
      {"{gb:.1f}", {{"gb", 0.25}}, "0.2"},  // exact half, to even
      {"{gb:.1f}", {{"gb", 0.35}}, "0.3"},  // 0.35 is 0.34999... exactly
      {"{fps}", {{"fps", 25.0}}, "25.0"},
      {"{fps}", {{"fps", 29.97}}, "29.97"},
      {"{fps}", {{"fps", 12.5}}, "12.5"},
      {"{fps}", {{"fps", 0.1 + 0.2}}, "0.30000000000000004"},
      {"{fps}", {{"fps", 1e20}}, "100000000000000000000.0"},  // never an exponent
      {"{fps}", {{"fps", 0.00001}}, "0.00001"},
      {"{fps}", {{"fps", 0}}, "0"},
      {"{n}", {{"n", 240}}, "240"},
      {"{n}", {{"n", -3}}, "-3"},
      {"{n}", {{"n", 0}}, "0"},
      {"{n}", {{"n", 1234567}}, "1234567"},
      {"{name}", {{"name", "film {1}.mp4"}}, "film {1}.mp4"},
      {"{fehler}", {{"fehler", std::runtime_error("kaputt")}}, "kaputt"},
      {"{a} und {b}", {{"b", "B"}, {"a", "A"}}, "A und B"},
      {"{m}:{s:02d} min", {{"m", 62}, {"s", 5}}, "62:05 min"},
      {"{fehlt}", {{"a", 1}}, "{fehlt}"},
      {"{pct} %", {{"pct", 42}, {"unbenutzt", "x"}}, "42 %"},
      // Widths and digits up to 60 are filled; beyond, the format is left as written (found
      // by fuzzing: a width of 913118349 asked for as many zeros).
      {"{s:060d}", {{"s", 7}}, "000000000000000000000000000000000000000000000000000000000007"},
      {"{s:061d}", {{"s", 7}}, "{s:061d}"},
      {"{s:0913118349d}", {{"s", 7}}, "{s:0913118349d}"},
      {"{gb:.61f}", {{"gb", 1.5}}, "{gb:.61f}"},
  };
  // The template is streamed so that a failure names its case.
  for (const auto& f : faelle) EXPECT_EQ(formatieren(f.text, f.werte), f.erwartet) << f.text;
}

TEST_F(Format, OhneWerteBleibtDerTextUnveraendert) {
  set_sprache("de");
  EXPECT_EQ(T("bereit"), "Bereit.");
  // An unknown key comes back as the key itself, and values given with it change nothing.
  EXPECT_EQ(T("gibt_es_nicht"), "gibt_es_nicht");
  EXPECT_EQ(T("gibt_es_nicht", {{"x", 1}}), "gibt_es_nicht");
}

TEST(Sprache, UmschaltenUndRueckfall) {
  set_sprache("en");
  EXPECT_EQ(SPRACHE(), Sprache::en);
  EXPECT_EQ(T("bereit"), "Ready.");
  // The language code is matched case-sensitively, so "EN" falls back to German, as "fr" does.
  set_sprache("EN");
  EXPECT_EQ(SPRACHE(), Sprache::de);
  set_sprache("fr");
  EXPECT_EQ(SPRACHE(), Sprache::de);
  EXPECT_EQ(T("bereit"), "Bereit.");
}

TEST(Canon, ZeileUnterNullZaehltAlsNull) {
  const auto& kanonisch = LABELS("qualitaet", Sprache::de);
  // A row of -1 gives the same label as row 0.
  EXPECT_EQ(_canon(-1, kanonisch), "Maximum (CQ 14, grosse Datei)");
  EXPECT_EQ(_canon(1, kanonisch), "Sehr hoch (CQ 17)");
  EXPECT_EQ(_canon(4, kanonisch), "Kompakt (CQ 28)");
  EXPECT_EQ(LABELS("aufloesungen", Sprache::de), LABELS("aufloesungen", Sprache::en));
  EXPECT_EQ(LABELS("methoden", Sprache::en)[1], "AI - Real-ESRGAN (slow, best quality)");
  // An unknown list name gives an empty list, not a failure.
  EXPECT_TRUE(LABELS("gibt_es_nicht", Sprache::de).empty());
}

}  // namespace
}  // namespace zivi
