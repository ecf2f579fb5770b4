// Real-ESRGAN provisioning in the window: the background download and installation, its
// progress in the hint line, and the readiness gate of the AI commands.
//
// The three provisioning fields (realesrgan, realesrgan_download_laeuft, realesrgan_dl_status)
// and the continuation belong to the user-interface thread. The provisioning thread touches
// nothing of the window: it posts every change, and the posted closures run in posting order.
// So the hint line and the gate always see one consistent state, and on success the path is
// set and the running flag cleared before the continuation runs.
#include <algorithm>
#include <exception>
#include <utility>

#include "basis/produkt.h"
#include "basis/texte.h"
#include "shell/app.h"
#include "shell/start.h"

namespace zivi {

namespace rs = realesrgan_setup;

struct ZivivIrirezudApp::RealesrganLauf {
  Ereignis abbruch;  // set by the end of the application
  Ereignis ende;     // set by the thread once it has posted its last closure
  Uhr::Zeitpunkt abbruch_zeit{};
};

bool ZivivIrirezudApp::_realesrgan_setup_ok() const { return REALESRGAN_SETUP_OK && einrichtung_; }

void ZivivIrirezudApp::_realesrgan_download_starten(std::function<void()> danach) {
  if (realesrgan || realesrgan_download_laeuft || !_realesrgan_setup_ok() || realesrgan_beendet_) return;
  // The previous run has posted its last closure, which cleared the running flag: only its
  // end is left.
  if (realesrgan_faden_.joinable()) realesrgan_faden_.join();
  realesrgan_download_laeuft = true;
  realesrgan_dl_status = T("resrgan_wird_geladen");
  realesrgan_danach_ = std::move(danach);
  _ui([this] { hinweis_aktualisieren(); });
  protokoll_schreiben(T("resrgan_dl_start"));

  auto lauf = std::make_shared<RealesrganLauf>();
  realesrgan_lauf_ = lauf;
  rs::Rahmen rahmen;  // the release's settings, from the environment where it sets them
  rahmen.uhr = &uhr;
  rahmen.abbruch = &lauf->abbruch;
  rahmen.protokoll = [ui = oberflaeche_](const std::string& zeile) { ui->protokoll_schreiben(zeile); };

  // The thread holds the posting interface, its own copies and the run's events; `this` is
  // used only inside posted closures, which are dropped once the window has gone.
  realesrgan_faden_ = std::thread([this, ui = oberflaeche_, einrichtung = einrichtung_,
                                   basis = SKRIPT_ORDNER(), rahmen = std::move(rahmen), lauf] {
    // Every report of the unit becomes the stored status, in the language of that moment.
    const rs::Report fortschritt = [this, ui](int pct, const std::string& msg) {
      ui->_ui([this, pct, msg] {
        realesrgan_dl_status = pct < 0 ? T("resrgan_status", {{"msg", msg}})
                                       : T("resrgan_status_pct", {{"msg", msg}, {"pct", pct}});
        hinweis_aktualisieren();
      });
    };

    // arbeiten: any failure, of the unit's kind or another, ends in the failure path, so the
    // window never stays in "downloading".
    std::optional<std::filesystem::path> pfad;
    std::string fehler;
    try {
      pfad = einrichtung(basis, fortschritt, rahmen);
    } catch (const rs::RealesrganSetupError& e) {
      fehler = e.what();
    } catch (const std::exception& e) {
      fehler = std::string("Einrichtung fehlgeschlagen: ") + e.what();
    } catch (...) {
      fehler = "Einrichtung fehlgeschlagen: unbekannter Fehler.";
    }

    if (lauf->abbruch.gesetzt()) {
      // The application is ending: nothing to tell anybody.
      ui->_ui([this] {
        realesrgan_download_laeuft = false;
        realesrgan_danach_ = nullptr;
      });
    } else if (pfad) {
      // The log line first, then one closure for the rest: once the path is visible, the
      // refresh and the continuation have run too.
      ui->protokoll_schreiben(T("resrgan_dl_ok"));
      ui->_ui([this, p = *pfad] {
        realesrgan = p;
        realesrgan_download_laeuft = false;
        realesrgan_dl_status.clear();
        hinweis_aktualisieren();
        _karten_erfragen(p);
        // Once: the continuation is taken out before it runs.
        if (auto danach = std::exchange(realesrgan_danach_, nullptr)) danach();
      });
    } else {
      ui->protokoll_schreiben(T("resrgan_dl_fehler_log", {{"fehler", fehler}}));
      ui->_ui([this, fehler] {
        realesrgan_download_laeuft = false;
        realesrgan_dl_status = T("resrgan_dl_fehler_kurz");
        realesrgan_danach_ = nullptr;
        hinweis_aktualisieren();
        oberflaeche_->fehler_dialog(T("resrgan_dl_fehler_titel"), fehler);
      });
    }
    lauf->ende.setzen();
  });
}

bool ZivivIrirezudApp::_realesrgan_bereit_oder_laden(std::function<void()> danach) {
  if (realesrgan) return true;
  if (realesrgan_download_laeuft) {
    // This request's continuation is not kept: the user clicks again after the download.
    oberflaeche_->info_dialog(T("resrgan_laedt_titel"), T("resrgan_laedt_text"));
    return false;
  }
  if (_realesrgan_setup_ok()) {
    realesrgan_dl_status.clear();
    _realesrgan_download_starten(std::move(danach));
    return false;
  }
  oberflaeche_->fehler_dialog(T("resrgan_fehlt_titel"), T("resrgan_fehlt_text"));
  return false;
}

void ZivivIrirezudApp::_realesrgan_abbrechen() {
  realesrgan_beendet_ = true;
  if (realesrgan_lauf_ && !realesrgan_lauf_->abbruch.gesetzt()) {
    realesrgan_lauf_->abbruch_zeit = uhr.jetzt();
    realesrgan_lauf_->abbruch.setzen();
  }
}

bool ZivivIrirezudApp::_realesrgan_abwarten() {
  if (!realesrgan_faden_.joinable()) return true;
  const auto rest = REALESRGAN_ENDE_FRIST - (uhr.jetzt() - realesrgan_lauf_->abbruch_zeit);
  if (realesrgan_lauf_->ende.gesetzt() ||
      uhr.warten(realesrgan_lauf_->ende, std::max<Uhr::Dauer>(rest, Uhr::Dauer::zero()))) {
    realesrgan_faden_.join();
    return true;
  }
  // A unit that does not stop: the thread holds only shared state and posts into a closed way.
  realesrgan_faden_.detach();
  return false;
}

}  // namespace zivi
