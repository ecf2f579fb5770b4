#include "jobs/restzeit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basis/texte.h"

namespace zivi {
namespace {

using namespace std::chrono_literals;

// Progress reports one second apart on a test clock; the figure after each report.
std::vector<std::optional<long long>> verlauf(RestzeitSchaetzer& r, TestUhr& uhr,
                                              const std::vector<double>& prozente) {
  std::vector<std::optional<long long>> aus;
  for (double p : prozente) {
    r.melden(p);
    auto rest = r.rest();
    aus.push_back(rest ? std::optional<long long>(rest->count()) : std::nullopt);
    uhr.vorstellen(1s);
  }
  return aus;
}

std::vector<double> schritte(double von, double bis, double je_sekunde) {
  std::vector<double> v;
  for (double p = von; p <= bis + 1e-9; p += je_sekunde) v.push_back(p);
  return v;
}

std::vector<double> plus(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Restzeit, Tabelle) {
  struct Fall {
    const char* name;
    std::vector<double> prozente;  // one report a second
    std::size_t erste_anzeige;     // index of the first report that shows a figure
    long long min_ende, max_ende;  // the figure after the last report
  };
  const Fall faelle[] = {
      // 1 % a second: the figure is exact from the first one shown.
      {"gleichmaessig", schritte(0, 50, 1), 3, 50, 50},
      // 0.5 % a second: 3 % are done after 6 s.
      {"langsam", schritte(0, 20, 0.5), 6, 160, 160},
      // Stuck at 50 % for 20 s after 50 s: the figure grows, slowly, towards the new average.
      {"steht", plus(schritte(0, 50, 1), std::vector<double>(20, 50.0)), 3, 51, 69},
      // A burst from 10 % to 60 % in one second: the figure sinks, but not at once.
      {"springt", plus(schritte(0, 10, 1), schritte(60, 70, 1)), 3, 5, 60},
      // The bar starts again (the retry): the figure goes and comes back once 3 % are done.
      {"neuer Lauf", plus(schritte(0, 20, 1), schritte(0, 10, 1)), 3, 90, 90},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TestUhr uhr;
    RestzeitSchaetzer r(uhr);
    const auto v = verlauf(r, uhr, f.prozente);
    for (std::size_t i = 0; i < f.erste_anzeige; ++i) EXPECT_FALSE(v[i]) << i;
    ASSERT_TRUE(v[f.erste_anzeige]);
    ASSERT_TRUE(v.back());
    EXPECT_GE(*v.back(), f.min_ende);
    EXPECT_LE(*v.back(), f.max_ende);
    // Between two reports the figure moves by at most a quarter, plus the second that passed.
    for (std::size_t i = f.erste_anzeige + 1; i < v.size(); ++i)
      if (v[i] && v[i - 1]) {
        EXPECT_LE(std::llabs(*v[i] - *v[i - 1]), *v[i - 1] / 4 + 1) << i;
      }
  }
}

TEST(Restzeit, StehenUndNeuerLaufImEinzelnen) {
  TestUhr uhr;
  RestzeitSchaetzer r(uhr);
  auto v = verlauf(r, uhr, plus(schritte(0, 50, 1), std::vector<double>(20, 50.0)));
  // While the progress stands still the figure soon grows again: after 20 s it is above the
  // figure at the start of the stall, and it grows from the tenth second on.
  EXPECT_GT(*v.back(), *v[50]);
  for (std::size_t i = 61; i < v.size(); ++i) EXPECT_GE(*v[i], *v[i - 1]) << i;
  // A report clearly below the last one starts a new run: no figure until 3 % are done.
  r.melden(2);
  EXPECT_FALSE(r.rest());
  r.melden(100);
  EXPECT_FALSE(r.rest()) << "nothing at the end";
  r.zuruecksetzen();
  EXPECT_FALSE(r.rest());
}

TEST(Restzeit, TextInBeidenSprachen) {
  set_sprache("de");
  EXPECT_EQ(restzeit_text(59s), "noch ca. 0:59");
  EXPECT_EQ(restzeit_text(605s), "noch ca. 10:05");
  EXPECT_EQ(restzeit_text(3725s), "noch ca. 1:02:05");
  set_sprache("en");
  EXPECT_EQ(restzeit_text(3725s), "about 1:02:05 left");
  EXPECT_EQ(restzeit_text(0s), "about 0:00 left");
  set_sprache("de");
}

}  // namespace
}  // namespace zivi
