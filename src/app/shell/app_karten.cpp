// The graphics cards: Real-ESRGAN's list, the window's choice, and what follows the choice.
#include <QSignalBlocker>

#include "basis/texte.h"
#include "planning/encoder_familien.h"
#include "shell/app.h"
#include "shell/qt_text.h"

namespace zivi {

using app::q;

int ZivivIrirezudApp::gewaehlte_karte() const {
  if (karten_box->count() < 2 || karten_box->currentIndex() < 0) return -1;
  return karten_box->currentData().toInt();
}

void ZivivIrirezudApp::_karten_erfragen(const std::filesystem::path& exe) {
  // One question at a time: an earlier one has its limit.
  if (karten_faden_.joinable()) karten_faden_.join();
  // On the real clock, as the encoder test: the tool must be seen to answer.
  karten_faden_ = std::thread([ui = oberflaeche_, exe, this] {
    auto karten = realesrgan_karten(exe, echte_uhr());
    ui->_ui([this, karten = std::move(karten)] { _karten_zeigen(karten); });
  });
}

void ZivivIrirezudApp::_karten_zeigen(const std::vector<GrafikKarte>& karten) {
  karten_erfragt_ = true;
  const int vorher = gewaehlte_karte();
  {
    const QSignalBlocker still(karten_box);
    karten_box->clear();
    for (const GrafikKarte& k : karten) karten_box->addItem(q(karten_text(k)), k.nummer);
    const int zeile = karten_box->findData(vorher);
    karten_box->setCurrentIndex(zeile >= 0 ? zeile : 0);
  }
  const bool wahl = karten.size() >= 2;
  lbl_karte->parentWidget()->setVisible(wahl);
  karten_box->parentWidget()->setVisible(wahl);
  if (!karten.empty()) {
    std::string liste;
    for (const GrafikKarte& k : karten) liste += (liste.empty() ? "" : ", ") + karten_text(k);
    protokoll_schreiben(T("karten_log", {{"liste", liste}}));
  }
  if (gewaehlte_karte() != vorher) _karte_gewechselt();
}

void ZivivIrirezudApp::_karte_gewechselt() {
  // The families' test encodes on the chosen card; until it answers, the start waits for it.
  encoder_pruefung_.neu_starten(
      ffmpeg, echte_uhr(), [ui = oberflaeche_, this] { ui->_ui([this] { hinweis_aktualisieren(); }); },
      ffmpeg ? familien_tests(*ffmpeg, gewaehlte_karte()) : std::vector<ZusatzTest>{});
  hinweis_aktualisieren();
}

}  // namespace zivi
