#include "shell/app.h"

#include <QEvent>
#include <QTimer>

#include "basis/produkt.h"
#include "basis/texte.h"
#include "planning/encoder_familien.h"
#include "shell/qt_text.h"
#include "shell/start.h"
#include "tools/finder.h"

namespace zivi {

namespace {

// Runs `danach` once, after the first paint of `fenster` has reached the screen: the paint
// event comes before the frame is flushed, so the call waits for the next turn of the event
// loop. Owned by `besitzer`, whose end removes it unused.
class ErstesBild : public QObject {
 public:
  ErstesBild(QWidget* fenster, QObject* besitzer, std::function<void()> danach)
      : QObject(besitzer), danach_(std::move(danach)) {
    fenster->installEventFilter(this);
  }

  bool eventFilter(QObject* ziel, QEvent* ereignis) override {
    if (ereignis->type() == QEvent::Paint && danach_) {
      ziel->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] {
        const auto f = std::move(danach_);
        danach_ = nullptr;
        f();
      });
    }
    return false;
  }

 private:
  std::function<void()> danach_;
};

}  // namespace

ZivivIrirezudApp::ZivivIrirezudApp(QWidget* root_fenster, std::unique_ptr<app::Dialoge> dialoge, Uhr& die_uhr,
                                   RealesrganEinrichtung einrichtung, StartArbeit start_arbeit)
    : root(root_fenster),
      uhr(die_uhr),
      postweg_(std::make_shared<app::Postweg>()),
      verbindungen_(std::make_unique<QObject>()),
      einrichtung_(std::move(einrichtung)) {
  // The receiver of posted closures is a child of the window: the window's end closes the way.
  new app::Empfaenger(postweg_, root);
  if (!dialoge) dialoge = std::make_unique<app::QtDialoge>(root);
  oberflaeche_ = std::make_shared<app::QtOberflaeche>(postweg_, std::move(dialoge));

  root->setWindowTitle(app::q(PRODUKT) + " " + app::q(VERSION));
  _qt_sprache_anwenden();
  root->resize(680, 740);
  root->setMinimumSize(620, 660);

  ffmpeg = ffmpeg_finden("ffmpeg");
  ffprobe = ffmpeg_finden("ffprobe");
  realesrgan = realesrgan_finden(SKRIPT_ORDNER());
  nvidia_smi = nvidia_smi_finden();

  _fenster_bauen();
  oberflaeche_->anzeige_setzen({status, fortschritt, protokoll, temp_label, [this](double wert) {
                                  _schlange_fortschritt(wert);
                                  restzeit_zeigen(wert);
                                }});
  // Start disabled: a job begins; Start enabled again: it has ended (and the queue, if one
  // runs, goes on with its next entry). Either way the time remaining of the last job goes.
  auftrag_oberflaeche_ = std::make_shared<app::SchlangenOberflaeche>(oberflaeche_);
  auftrag_ = std::make_shared<Auftrag>(
      auftrag_oberflaeche_,
      Auftrag::Knoepfe{[this](bool an) {
                         restzeit_leeren();
                         if (an)
                           _auftrag_beendet();
                         else
                           start_knopf->setEnabled(false);
                       },
                       // A queue's next job has started already
                       // when the last one's end arrives here.
                       [this](bool an) { stop_knopf->setEnabled(an || auftrag_->laeuft()); }},
      uhr);
  vorschau_ = std::make_shared<Vorschau>(oberflaeche_, uhr);
  _hinweis_anbinden();
  _schlange_anbinden();
  _schlange_zeigen();
  oberflaeche_->status_bereit_setzen();

  if (!ffmpeg) {
    status_setzen(T("ffmpeg_fehlt_status"));
    start_knopf->setEnabled(false);
  }

  if (start_arbeit == StartArbeit::sofort)
    _start_arbeit_beginnen();
  else
    new ErstesBild(root, verbindungen_.get(), [this] { _start_arbeit_beginnen(); });
}

void ZivivIrirezudApp::_start_arbeit_beginnen() {
  if (start_arbeit_begonnen_) return;
  start_arbeit_begonnen_ = true;
  // Off this thread, so that a hanging nvidia-smi never delays the user interface. It holds the
  // posting interface, which drops its closures once the window has gone.
  start_temp_faden_ = std::thread(
      [ui = oberflaeche_, quelle = temperatur_quelle(nvidia_smi), &u = uhr] { start_temp(quelle, u, *ui); });

  // The encoder test, off this thread as well; its answer refreshes the hint line. It runs on
  // the real clock: its one-frame runs must be seen to end, whatever clock the window has.
  encoder_pruefung_.starten(
      ffmpeg, echte_uhr(), [ui = oberflaeche_, this] { ui->_ui([this] { hinweis_aktualisieren(); }); },
      ffmpeg ? familien_tests(*ffmpeg) : std::vector<ZusatzTest>{});
  // Real-ESRGAN missing: fetched at once in the background, whatever method is selected. Once it
  // is there, it is asked for the cards it can use.
  if (realesrgan)
    _karten_erfragen(*realesrgan);
  else if (_realesrgan_setup_ok())
    _realesrgan_download_starten();
}

ZivivIrirezudApp::~ZivivIrirezudApp() {
  beenden();
  // Nothing posted runs any more: the closures may refer to this object and its widgets.
  postweg_->schliessen();
  // A watcher still running ends here; a child it still holds suspended is resumed first.
  waechter.stoppen();
  if (start_temp_faden_.joinable()) start_temp_faden_.join();
  if (karten_faden_.joinable()) karten_faden_.join();
}

void ZivivIrirezudApp::_ui(std::function<void()> funktion) { oberflaeche_->_ui(std::move(funktion)); }
void ZivivIrirezudApp::status_setzen(const std::string& text) { oberflaeche_->status_setzen(text); }
void ZivivIrirezudApp::fortschritt_setzen(double wert) { oberflaeche_->fortschritt_setzen(wert); }
void ZivivIrirezudApp::protokoll_schreiben(const std::string& text) {
  oberflaeche_->protokoll_schreiben(text);
}
void ZivivIrirezudApp::protokoll_leeren() { oberflaeche_->protokoll_leeren(); }
void ZivivIrirezudApp::temperatur_anzeigen(const std::string& text, TempFarbe farbe) {
  oberflaeche_->temperatur_anzeigen(text, farbe);
}

void ZivivIrirezudApp::restzeit_zeigen(double wert) {
  // Only while a job runs: the finish routine's last value arrives before the buttons change.
  if (!auftrag_ || !auftrag_->laeuft()) return restzeit_leeren();
  restzeit_.melden(wert);
  const auto rest = restzeit_.rest();
  restzeit_label->setText(rest ? app::q(restzeit_text(*rest)) : QString());
}

void ZivivIrirezudApp::restzeit_leeren() {
  restzeit_.zuruecksetzen();
  if (restzeit_label) restzeit_label->clear();
}

bool ZivivIrirezudApp::zscale_verfuegbar() { return zivi::zscale_verfuegbar(_zscale_cache, ffmpeg, uhr); }

std::vector<ZivivIrirezudApp::Liste> ZivivIrirezudApp::listen() const {
  return {
      {lbl_methode, "lbl_methode", methode_box, "methoden"},
      {lbl_ki_modell, "lbl_ki_modell", ki_modell_box, "ki_modelle"},
      {lbl_aufloesung, "lbl_aufloesung", aufloesung_box, "aufloesungen"},
      {lbl_encoder, "lbl_encoder", encoder_box, "encoder"},
      {lbl_qualitaet, "lbl_qualitaet", qualitaet_box, "qualitaet"},
      {lbl_farbe, "lbl_farbe", farbmodus_box, "farbmodi"},
      {lbl_vorverarbeitung, "lbl_vorverarbeitung", vorverarbeitung_box, "vorverarbeitung"},
  };
}

}  // namespace zivi
