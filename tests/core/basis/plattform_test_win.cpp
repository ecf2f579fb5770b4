// The platform queries on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "basis/plattform.h"
#include "temp_ordner.h"
#include "tools/erfassung.h"
#include "win_hilfe.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WinUmgebung;

TEST(OsSpracheWindows, DeutschInJederRegionalenFormSonstEnglisch) {
  // The system's language cannot be changed from inside a process: the test command runs this
  // program under several user languages and names the expected answer in
  // ZIVI_ERWARTETE_SPRACHE ("de" or "en").
  const char* erwartet = std::getenv("ZIVI_ERWARTETE_SPRACHE");
  if (!erwartet) GTEST_SKIP() << "ZIVI_ERWARTETE_SPRACHE not set";
  const LANGID id = GetUserDefaultUILanguage();
  EXPECT_EQ(plattform::os_sprache(), erwartet) << "user interface language 0x" << std::hex << id;
}

TEST(PlattformWindows, NamenZeilenendeUndMuster) {
  EXPECT_EQ(plattform::exe_name("ffmpeg"), "ffmpeg.exe");
  EXPECT_EQ(plattform::zeilenende(), "\r\n");
  EXPECT_EQ(plattform::alle_dateien_muster(), "*.*");
  EXPECT_EQ(plattform::suchpfad_trenner(), ';');
  EXPECT_EQ(plattform::namens_regel(), plattform::NamensRegel::gross_klein_egal);
  EXPECT_TRUE(plattform::fenstersystem_erreichbar());
}

TEST(PlattformWindows, SuchpfadOhneLeereEintraegeUndMitUmlauten) {
  using L = std::vector<fs::path>;
  struct Fall {
    std::optional<std::string> pfad;
    L ordner;
  };
  const Fall faelle[] = {
      {"C:\\a;D:\\b c", L{"C:\\a", "D:\\b c"}},
      {"C:\\a;;C:\\b;", L{"C:\\a", "C:\\b"}},
      {";C:\\J\xC3\xBCrgen\\\xE2\x82\xAC", L{fs::path(L"C:\\J\u00fcrgen\\\u20ac")}},
      {"", L{}},
      {std::nullopt, L{}},
  };
  for (const auto& f : faelle) {
    WinUmgebung pfad("PATH", f.pfad);
    EXPECT_EQ(plattform::suchpfad_ordner(), f.ordner) << f.pfad.value_or("(not set)");
  }
}

TEST(PlattformWindows, DatenordnerAusLocalAppData) {
  {
    WinUmgebung lokal("LOCALAPPDATA", "C:\\Users\\J\xC3\xBCrgen M\xC3\xBCller\\AppData\\Local");
    EXPECT_EQ(plattform::benutzer_datenordner(),
              fs::path(L"C:\\Users\\J\u00fcrgen M\u00fcller\\AppData\\Local"));
  }
  WinUmgebung lokal("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(plattform::benutzer_datenordner(), std::nullopt);
}

TEST(ProgrammDateiWindows, DISABLED_Melden) {
  // Run by the next test in a copy of this program.
  std::cout << "PROGRAMM=" << pfad_text(plattform::programm_datei(nullptr)) << "\n" << std::flush;
}

TEST(ProgrammDateiWindows, DerPfadDesProgrammsAuchMitLeerzeichenUndUmlauten) {
  // The program folder is where Real-ESRGAN is looked for and installed: a user name or a
  // folder with letters outside the system code page must come back unchanged.
  test::TempOrdner t;
  const fs::path ordner = t / fs::path(L"Programme \u00c4\u00f6\u00fc \u20ac");
  fs::create_directories(ordner);
  const fs::path kopie = ordner / fs::path(L"zivi pr\u00fcfung.exe");
  fs::copy_file(plattform::programm_datei(nullptr), kopie);
  Erfassung e = ausfuehren_und_erfassen({pfad_text(kopie), "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=ProgrammDateiWindows.DISABLED_Melden"},
                                        echte_uhr(), 120s);  // a hang guard
  EXPECT_EQ(e.exitstatus, 0) << e.ausgabe << e.fehler;
  EXPECT_NE(e.ausgabe.find("PROGRAMM=" + pfad_text(kopie) + "\n"), std::string::npos) << e.ausgabe;
}

}  // namespace
}  // namespace zivi
