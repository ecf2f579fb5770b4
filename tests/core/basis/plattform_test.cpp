/*
 * Checks the POSIX answers of the platform queries by setting environment variables, the current
 * folder or files for each case and comparing what the query returns. Each `Umgebung` object sets
 * or removes one variable and is declared in the narrowest block or loop body, so a case's setting
 * ends with that case. The program-path test builds its own folder with a real file and a folder
 * link, and removes it at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "basis/plattform.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;

using test::Umgebung;

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides. For example, {"",
// "de_CH.UTF-8", "fr_FR.UTF-8"} skips the empty LC_ALL, so de_CH gives "de". A "de" must stand
// alone or before a separator, so "dex_DE" gives "en". C and POSIX count as English, and nothing
// set at all gives "de".
TEST(OsSprache, ErsteGesetzteVariableEntscheidet) {
  using O = std::optional<std::string>;
  struct Fall {
    O lc_all, lc_messages, lang;
    const char* erwartet;
  };
  const Fall faelle[] = {
      {O("de_DE.UTF-8"), O("en_US.UTF-8"), O("en_US.UTF-8"), "de"},
      {O("de_AT"), std::nullopt, std::nullopt, "de"},
      {O("de"), std::nullopt, std::nullopt, "de"},
      {O(""), O("de_CH.UTF-8"), O("fr_FR.UTF-8"), "de"},  // empty counts as not set
      {std::nullopt, std::nullopt, O("de_LU.ISO-8859-1"), "de"},
      {std::nullopt, std::nullopt, O("en_GB.UTF-8"), "en"},
      {std::nullopt, std::nullopt, O("fr_FR.UTF-8"), "en"},
      {O("C"), O("de_DE.UTF-8"), std::nullopt, "en"},
      {O("POSIX"), std::nullopt, std::nullopt, "en"},
      {O("C.UTF-8"), std::nullopt, std::nullopt, "en"},
      {std::nullopt, O("dex_DE"), std::nullopt, "en"},
      {std::nullopt, std::nullopt, std::nullopt, "de"},  // nothing set: the query failed
      {O(""), O(""), O(""), "de"},
  };
  for (const auto& f : faelle) {
    Umgebung a("LC_ALL", f.lc_all), b("LC_MESSAGES", f.lc_messages), c("LANG", f.lang);
    // Unset variables print as "-", so a failure shows which case it was.
    EXPECT_EQ(plattform::os_sprache(), f.erwartet)
        << f.lc_all.value_or("-") << " " << f.lc_messages.value_or("-") << " " << f.lang.value_or("-");
  }
}

// An empty entry between, before or after the colons stands for the current folder. An empty PATH
// therefore gives that folder once, while an unset PATH gives no folders.
TEST(Suchpfad, LeererEintragIstDerAktuelleOrdner) {
  const fs::path hier = fs::current_path();
  using L = std::vector<fs::path>;
  struct Fall {
    std::optional<std::string> pfad;
    L ordner;
  };
  const Fall faelle[] = {
      {"/a:/b", L{"/a", "/b"}},
      {"/a::/b", L{"/a", hier, "/b"}},
      {":/a", L{hier, "/a"}},
      {"/a:", L{"/a", hier}},
      {"", L{hier}},
      {std::nullopt, L{}},
  };
  for (const auto& f : faelle) {
    Umgebung pfad("PATH", f.pfad);
    EXPECT_EQ(plattform::suchpfad_ordner(), f.ordner) << f.pfad.value_or("(not set)");
  }
}

TEST(ProgrammDatei, AbsolutUndOhneLinksAufzuloesen) {
  // The process id in the name keeps concurrent test runs apart.
  fs::path ordner = fs::temp_directory_path() / ("zivi-prog-" + std::to_string(getpid()));
  fs::create_directories(ordner / "echt");
  std::ofstream(ordner / "echt" / "prog") << "x";
  fs::permissions(ordner / "echt" / "prog", fs::perms::owner_all);
  // The `verweis` link points at `echt`, so both paths reach the same file.
  fs::create_directory_symlink(ordner / "echt", ordner / "verweis");

  // A path with a slash is made absolute against the current folder; the link stays.
  fs::path alt = fs::current_path();
  fs::current_path(ordner);
  EXPECT_EQ(plattform::programm_datei("verweis/prog"), ordner / "verweis" / "prog");
  // The `..` is resolved by the path text alone: `verweis/..` drops out, leaving `echt/prog`, and
  // the link is not followed.
  EXPECT_EQ(plattform::programm_datei("./verweis/../echt/prog"), ordner / "echt" / "prog");
  // The previous folder is restored before the search-path case, which must not depend on the
  // current folder.
  fs::current_path(alt);

  // A bare name was found on the search path.
  {
    // The first folder does not exist, so the search goes on to `verweis`, and the answer keeps
    // the link path.
    Umgebung pfad("PATH", (ordner / "nichts").string() + ":" + (ordner / "verweis").string());
    EXPECT_EQ(plattform::programm_datei("prog"), ordner / "verweis" / "prog");
  }
  // Nothing usable: the running executable itself.
  EXPECT_TRUE(plattform::programm_datei(nullptr).is_absolute());
  fs::remove_all(ordner);
}

TEST(Plattform, NamenUndZeilenende) {
  EXPECT_EQ(plattform::exe_name("ffmpeg"), "ffmpeg");
  EXPECT_EQ(plattform::zeilenende(), "\n");
  {
    Umgebung x("DISPLAY", std::nullopt), w("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(plattform::fenstersystem_erreichbar());
  }
  {
    Umgebung x("DISPLAY", ":99"), w("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_TRUE(plattform::fenstersystem_erreichbar());
  }
  {
    // XDG_DATA_HOME wins over HOME; without it, the answer is HOME followed by .local/share.
    Umgebung xdg("XDG_DATA_HOME", "/tmp/daten"), home("HOME", "/home/x");
    EXPECT_EQ(plattform::benutzer_datenordner(), fs::path("/tmp/daten"));
  }
  {
    Umgebung xdg("XDG_DATA_HOME", std::nullopt), home("HOME", "/home/x");
    EXPECT_EQ(plattform::benutzer_datenordner(), fs::path("/home/x/.local/share"));
  }
}

}  // namespace
}  // namespace zivi
