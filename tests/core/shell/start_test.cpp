/*
 * Tests start_plan, which splits the start arguments into a self-test flag, a language and a list
 * of video paths, and the text of selbsttest_bericht. Each table row also counts how often the
 * system-language callback runs. It runs once only when neither an exact --de/--en nor the
 * self-test switch appears, and never otherwise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/selbsttest.h"
#include "shell/start.h"

namespace zivi {
namespace {

// One table row: the arguments and the plan expected from them. system_gefragt says whether the
// callback must have run exactly once or not at all.
struct StartFall {
  const char* name;
  std::vector<std::string> argumente;
  bool selbsttest;
  const char* sprache;  // the system answers "en" when it is asked
  bool system_gefragt;
  std::vector<std::string> videos;
};

TEST(StartPlan, SchalterSprachvorrangUndVideo) {
  // Only the exact, lower-case "--de", "--en" and "--selbsttest" are switches. "--EN", "-de",
  // "--de=1", "-x" and "" are dropped, and every other argument not starting with a dash becomes a
  // video, in order, including " --de" with its leading space. With the self-test the language
  // stays empty.
  const StartFall faelle[] = {
      {"ohne Argumente", {}, false, "en", true, {}},
      {"nur --de", {"--de"}, false, "de", false, {}},
      {"nur --en", {"--en"}, false, "en", false, {}},
      {"--de vor --en", {"--de", "--en"}, false, "en", false, {}},
      {"--en vor --de", {"--en", "--de"}, false, "en", false, {}},
      {"wiederholt", {"--de", "--de"}, false, "de", false, {}},
      {"Grossbuchstaben", {"--EN"}, false, "en", true, {}},
      {"ein Strich", {"-de"}, false, "en", true, {}},
      {"angehaengt", {"--de=1", "--dex", " --de"}, false, "en", true, {" --de"}},
      {"Videopfad", {"/videos/film.mp4"}, false, "en", true, {"/videos/film.mp4"}},
      {"Video zwischen Schaltern",
       {"--de", "Urlaub 2024.mkv", "--en"},
       false,
       "en",
       false,
       {"Urlaub 2024.mkv"}},
      {"mehrere in ihrer Reihenfolge",
       {"-x", "b.mp4", "", "a.mp4", "--de"},
       false,
       "de",
       false,
       {"b.mp4", "a.mp4"}},
      {"Selbsttest", {"--selbsttest"}, true, "", false, {}},
      {"Selbsttest mit Sprache", {"--de", "film.mp4", "--selbsttest", "--en"}, true, "", false, {}},
      {"Selbsttest falsch geschrieben", {"--Selbsttest", "--selbsttest=1"}, false, "en", true, {}},
  };
  for (const auto& f : faelle) {
    int gefragt = 0;
    const StartPlan plan = start_plan(f.argumente, [&] {
      ++gefragt;
      return std::string("en");
    });
    EXPECT_EQ(plan.selbsttest, f.selbsttest) << f.name;
    EXPECT_EQ(plan.sprache, f.sprache) << f.name;
    EXPECT_EQ(gefragt, f.system_gefragt ? 1 : 0) << f.name;
    const std::vector<std::filesystem::path> videos(f.videos.begin(), f.videos.end());
    EXPECT_EQ(plan.videos, videos) << f.name;
  }
  // The system's answer decides when no switch does.
  EXPECT_EQ(start_plan({"x"}, [] { return std::string("de"); }).sprache, "de");
}

TEST(Selbsttest, BerichtZeilen) {
  EXPECT_EQ(selbsttest_bericht("/opt/zivi", std::filesystem::path("/usr/bin/ffmpeg"),
                               std::filesystem::path("/opt/zivi/realesrgan/realesrgan-ncnn-vulkan")),
            "Ondravik ZivivIrirezud 5.0\n"
            "  Programmordner: /opt/zivi\n"
            "  FFmpeg        : /usr/bin/ffmpeg\n"
            "  Real-ESRGAN   : /opt/zivi/realesrgan/realesrgan-ncnn-vulkan");
  // Tools that were not found print a not-found line; only the FFmpeg line also asks the user to
  // install it.
  EXPECT_EQ(selbsttest_bericht("/opt/zivi", std::nullopt, std::nullopt),
            "Ondravik ZivivIrirezud 5.0\n"
            "  Programmordner: /opt/zivi\n"
            "  FFmpeg        : NICHT gefunden - bitte installieren\n"
            "  Real-ESRGAN   : NICHT gefunden");
}

}  // namespace
}  // namespace zivi
