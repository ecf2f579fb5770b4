#include "jobs/warteschlange.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "basis/optionen.h"
#include "basis/plattform.h"
#include "basis/texte.h"
#include "temp_ordner.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;

std::string lesen(const fs::path& datei) {
  std::ifstream ein(datei, std::ios::binary);
  std::ostringstream s;
  s << ein.rdbuf();
  return s.str();
}

std::vector<SchlangenEintrag> beispiel(const fs::path& ordner) {
  std::vector<SchlangenEintrag> liste;
  const EintragsZustand zustaende[] = {EintragsZustand::fertig, EintragsZustand::wartet,
                                       EintragsZustand::fehlgeschlagen, EintragsZustand::abgebrochen,
                                       EintragsZustand::uebersprungen};
  int nr = 0;
  for (EintragsZustand z : zustaende) {
    SchlangenEintrag e;
    e.eingabe = ordner / ("video " + std::to_string(++nr) + ".mp4");
    e.ziel = ordner / ("video " + std::to_string(nr) + "_upscaled_2160p.mp4");
    e.zustand = z;
    std::ofstream(e.eingabe) << "x";
    liste.push_back(e);
  }
  liste[0].groesse = 123456789;
  liste[1].auswahl.methode = METHODEN[METHODE_KI].de;
  liste[1].auswahl.nachschaerfen = true;
  liste[1].auswahl.ueberlappen = false;
  liste[1].audio_kopieren = false;
  liste[2].grund = "FFmpeg endete mit Code 1";
  return liste;
}

// Everything the file holds comes back as it was written; a running entry comes back waiting
// and marked as interrupted; a name that is not UTF-8 survives.
TEST(Warteschlange, TextLiestSichZurueck) {
  test::TempOrdner ordner;
  auto liste = beispiel(ordner.pfad());
  const auto lesung = warteschlange_aus_text(warteschlange_als_text(liste));
  EXPECT_TRUE(lesung.meldungen.empty()) << lesung.meldungen.front();
  EXPECT_EQ(lesung.eintraege, liste);

  liste[3].zustand = EintragsZustand::laeuft;
  liste[3].prozent = 40;
  liste[4].eingabe = ordner.pfad() / std::string("roh\xff\xfe.mp4");
  auto zurueck = warteschlange_aus_text(warteschlange_als_text(liste)).eintraege;
  ASSERT_EQ(zurueck.size(), liste.size());
  EXPECT_EQ(zurueck[3].zustand, EintragsZustand::wartet);
  EXPECT_TRUE(zurueck[3].unterbrochen);
  EXPECT_EQ(zurueck[3].prozent, 0);
  EXPECT_EQ(zurueck[4].eingabe, liste[4].eingabe);
}

// A damaged or foreign text: the whole is refused (and marked to be kept aside) or the one
// entry is left out, with a message each.
TEST(Warteschlange, BeschaedigteTexte) {
  SchlangenEintrag a, b;
  a.eingabe = "/v/a.mp4";
  a.ziel = "/v/a_up.mp4";
  b.eingabe = "/v/b.mp4";
  b.ziel = "/v/b_up.mp4";
  const std::string zwei = warteschlange_als_text({a, b});
  // The text of two entries with `alt` replaced in the first (or the last) place it stands.
  auto ersetzt = [&](const std::string& alt, const std::string& neu, bool letztes) {
    std::string t = zwei;
    const auto stelle = letztes ? t.rfind(alt) : t.find(alt);
    return t.replace(stelle, alt.size(), neu);
  };
  const std::string qualitaet = "\"" + Auswahl().qualitaet + "\"";
  struct Fall {
    const char* name;
    std::string text;
    bool ganz_verworfen;
    std::size_t eintraege;
    const char* meldung;  // part of the one message
  };
  const Fall faelle[] = {
      {"Muell", "\x01\x02kein JSON", true, 0, "keine lesbare"},
      {"leer", "", true, 0, "keine lesbare"},
      {"Liste statt Objekt", "[1,2]", true, 0, "keine lesbare"},
      {"ohne Eintraege", R"({"format":1})", true, 0, "keine lesbare"},
      {"neuere Version", R"({"format":2,"eintraege":[]})", true, 0, "neueren Version"},
      {"unbekannte Einstellung", ersetzt(qualitaet, "\"Ultra\"", true), false, 1,
       "Eintrag 2 wurde nicht geladen (unbekannte Einstellung qualitaet)"},
      {"unbekannter Zustand", ersetzt("\"wartet\"", "\"schlaeft\"", false), false, 1,
       "Eintrag 1 wurde nicht geladen (unbekannter Aufbau)"},
      {"Zahl statt Pfad", ersetzt("\"/v/b.mp4\"", "17", false), false, 1, "Eintrag 2"},
      {"leerer Pfad", R"({"format":1,"eintraege":[{"eingabe":"","ziel":"x"}]})", false, 0, "Eintrag 1"},
  };
  for (const auto& f : faelle) {
    const auto lesung = warteschlange_aus_text(f.text);
    EXPECT_EQ(lesung.ganz_verworfen, f.ganz_verworfen) << f.name;
    EXPECT_EQ(lesung.eintraege.size(), f.eintraege) << f.name;
    ASSERT_EQ(lesung.meldungen.size(), 1u) << f.name;
    EXPECT_NE(lesung.meldungen[0].find(f.meldung), std::string::npos)
        << f.name << ": " << lesung.meldungen[0];
  }
}

// The file: written whole under a temporary name and renamed; read back without the videos
// that have gone; a file it cannot take kept aside, never overwritten; a folder it cannot
// write named.
TEST(Warteschlange, DateiSpeichernUndLaden) {
  test::TempOrdner ordner;
  const fs::path datei = ordner.pfad() / "neu" / "ZivivIrirezud" / "warteschlange.json";
  EXPECT_TRUE(warteschlange_laden(datei).eintraege.empty());
  EXPECT_TRUE(warteschlange_laden(datei).meldungen.empty());

  auto liste = beispiel(ordner.pfad());
  ASSERT_EQ(warteschlange_speichern(datei, liste), std::nullopt);
  EXPECT_FALSE(fs::exists(fs::path(datei).concat(".neu")));
  EXPECT_EQ(warteschlange_laden(datei).eintraege, liste);

  fs::remove(liste[1].eingabe);
  auto lesung = warteschlange_laden(datei);
  ASSERT_EQ(lesung.eintraege.size(), liste.size() - 1);
  EXPECT_EQ(lesung.eintraege[1], liste[2]);
  ASSERT_EQ(lesung.meldungen.size(), 1u);
  EXPECT_NE(lesung.meldungen[0].find(pfad_text(liste[1].eingabe)), std::string::npos);

  const fs::path beiseite = fs::path(datei).concat(".unlesbar");
  for (const std::string& inhalt : {std::string("{kaputt"), std::string(R"({"format":7,"eintraege":[]})")}) {
    std::ofstream(datei, std::ios::trunc) << inhalt;
    lesung = warteschlange_laden(datei);
    EXPECT_TRUE(lesung.eintraege.empty());
    ASSERT_EQ(lesung.meldungen.size(), 1u);
    EXPECT_NE(lesung.meldungen[0].find(pfad_text(beiseite)), std::string::npos) << lesung.meldungen[0];
    EXPECT_FALSE(fs::exists(datei));
    EXPECT_EQ(lesen(beiseite), inhalt);
  }

  // A folder that cannot be made (a file stands in its place): the reason, nothing written.
  std::ofstream(ordner.pfad() / "datei") << "x";
  const auto fehler = warteschlange_speichern(ordner.pfad() / "datei" / "warteschlange.json", liste);
  ASSERT_TRUE(fehler.has_value());
  EXPECT_NE(fehler->find("kann nicht gespeichert werden"), std::string::npos) << *fehler;
}

}  // namespace
}  // namespace zivi
