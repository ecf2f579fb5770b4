// The catalogue on Windows gives the Windows advice, as written, in both languages.
#include <gtest/gtest.h>

#include "basis/katalog_daten.h"
#include "basis/texte.h"

namespace zivi {
namespace {

TEST(KatalogWindows, PlattformtexteSindDieWindowsTexte) {
  for (auto s : {Sprache::de, Sprache::en}) {
    ASSERT_FALSE(katalog::windows_texte(s).empty());
    for (const auto& e : katalog::windows_texte(s)) EXPECT_EQ(T_in(s, e.schluessel), e.text) << e.schluessel;
  }
  EXPECT_EQ(T_in(Sprache::de, "ffmpeg_fehlt_status"),
            "FFmpeg nicht gefunden! Bitte installieren: winget install Gyan.FFmpeg");
  EXPECT_EQ(T_in(Sprache::en, "diag_kopf"), "DLL diagnosis (exit code 0xC0000135 = DLL not found):\n");
}

}  // namespace
}  // namespace zivi
