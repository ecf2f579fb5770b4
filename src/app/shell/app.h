// The one application object: the main window with all its widgets, the tool paths, the
// source record and the job state. Its operations are spread by concern over app.cpp
// (construction and the cross-thread updates), app_fenster.cpp (the widgets and their layout),
// app_sprache.cpp (language toggle and re-labelling, canonical keys), app_hinweis.cpp (the
// hint line and what refreshes it) and app_schlange.cpp (the queue of videos).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "basis/quell_info.h"
#include "basis/uhr.h"
#include "jobs/auftrag.h"
#include "jobs/ki_rest.h"
#include "jobs/restzeit.h"
#include "jobs/start_pruefung.h"
#include "jobs/warteschlange.h"
#include "planning/auswahl.h"
#include "preview/vorschau.h"
#include "provisioning/realesrgan_setup.h"
#include "shell/dialoge.h"
#include "shell/qt_oberflaeche.h"
#include "shell/schlangen_oberflaeche.h"
#include "thermal/waechter.h"
#include "tools/encoder_pruefung.h"
#include "tools/prozess_slot.h"
#include "tools/quell_probe.h"
#include "tools/realesrgan_karten.h"
#include "tools/zscale.h"

namespace zivi {

class ZivivIrirezudApp {
 public:
  // The provisioning unit's one call, in the shape of realesrgan_setup::ensure_realesrgan: it
  // runs on the provisioning thread and gives the executable's path or throws. Tests put a fake
  // in its place. Empty: this window has no provisioning unit (as a build without it, see
  // REALESRGAN_SETUP_OK): nothing is ever downloaded.
  using RealesrganEinrichtung = std::function<std::filesystem::path(
      const std::filesystem::path& base_dir, const realesrgan_setup::Report& fortschritt,
      const realesrgan_setup::Rahmen& rahmen)>;

  // When the start-up work begins (the temperature read, the encoder test and, when
  // Real-ESRGAN is missing, its provisioning): with the construction, or once the window's
  // first frame is drawn, so that none of it competes with the first paint.
  enum class StartArbeit { sofort, nach_erstem_bild };

  // Builds the whole window on `root` (not shown yet) and runs the tool finders. `dialoge`
  // answers every dialog; without it the Qt dialogs ask the user. `uhr` times the quick queries
  // (the source probe, the zscale test) and the provisioning's waits. When Real-ESRGAN is
  // missing, the start-up work starts its provisioning through `einrichtung`.
  explicit ZivivIrirezudApp(QWidget* root, std::unique_ptr<app::Dialoge> dialoge = nullptr,
                            Uhr& uhr = echte_uhr(),
                            RealesrganEinrichtung einrichtung = realesrgan_setup::ensure_realesrgan,
                            StartArbeit start_arbeit = StartArbeit::sofort);
  ~ZivivIrirezudApp();
  ZivivIrirezudApp(const ZivivIrirezudApp&) = delete;
  ZivivIrirezudApp& operator=(const ZivivIrirezudApp&) = delete;

  // ---- Cross-thread updates: any thread; closures run on the user-interface thread in
  // posting order, and are dropped once the window has gone.
  void _ui(std::function<void()> funktion);
  void status_setzen(const std::string& text);
  void fortschritt_setzen(double wert);
  void protokoll_schreiben(const std::string& text);
  void protokoll_leeren();
  void temperatur_anzeigen(const std::string& text, TempFarbe farbe);
  // The same interface for the core's workers; valid as long as they hold it.
  std::shared_ptr<Oberflaeche> oberflaeche() const { return oberflaeche_; }
  app::Dialoge& dialoge() { return oberflaeche_->dialoge(); }
  bool _status_bereit() const { return oberflaeche_->status_bereit(); }

  // The encoder test's answer, waited for at most its deadline on `warte_uhr`. Tests wait for it
  // before they change the environment, which the test's children read.
  EncoderFaehigkeiten encoder_pruefung_abwarten(Uhr& warte_uhr) const {
    return encoder_pruefung_.abwarten(warte_uhr);
  }

  // ---- Language (user-interface thread).
  void sprache_umschalten();
  void _sprache_anwenden();
  // Qt's own texts (the dialogs' buttons, the edit menus) in the current language: Qt's
  // translation from the system's Qt translations folder, installed in the application (none for
  // English, Qt's own language, or when the folder lacks it).
  void _qt_sprache_anwenden();
  // The canonical key of the selected row of `box`; row 0 when nothing is selected.
  std::string _canon(const QComboBox* box, const std::vector<std::string>& kanonisch) const;
  // Every selection as canonical keys, with the sharpen and overlap boxes.
  Auswahl auswahl() const;

  // ---- Hint line (user-interface thread).
  void hinweis_aktualisieren();

  // ---- Outside tools (user-interface thread).
  // The open-video command: asks for a file, probes it, shows name and info line, refreshes
  // the hint line. A cancelled dialog changes nothing.
  void video_waehlen();
  // The same for a video named on the command line, without the dialog: a path that names no
  // file gets an error dialog and changes nothing.
  void video_oeffnen(const std::filesystem::path& pfad);
  // The probe of `pfad` with this object's FFprobe; the empty record on any failure.
  QuellInfo video_info_lesen(const std::filesystem::path& pfad);
  // Whether FFmpeg has the zscale filter; asked once, then the cached answer.
  bool zscale_verfuegbar();
  // What FFmpeg's NVENC encoders and CUDA do on this machine: the test started with the window
  // (on its own thread, on the real clock); nothing while its answer is not in. The start
  // command waits for it on `uhr` (ENCODER_PRUEFUNG_FRIST).
  std::optional<EncoderFaehigkeiten> encoder_faehigkeiten() const { return encoder_pruefung_.ergebnis(); }
  // ---- The graphics cards (app_karten.cpp, user-interface thread). Real-ESRGAN's cards by
  // name, asked once it is there; with two or more, the temperature row offers them.
  // The card the jobs use, Real-ESRGAN's "-g" number (the encoder, the scaler and the guard
  // follow it); -1, the tools' own choice, while no choice is offered.
  int gewaehlte_karte() const;
  // Asks the Real-ESRGAN at `exe` for its cards, off this thread; the answer fills the list.
  void _karten_erfragen(const std::filesystem::path& exe);
  void _karten_zeigen(const std::vector<GrafikKarte>& karten);
  // Another card was chosen: the encoder test runs again for it.
  void _karte_gewechselt();
  // Whether the question to Real-ESRGAN has been answered (tests wait for it).
  bool karten_erfragt() const { return karten_erfragt_; }
  // Whether the start-up work (StartArbeit) has begun.
  bool start_arbeit_begonnen() const { return start_arbeit_begonnen_; }

  // ---- The queue (app_schlange.cpp, user-interface thread). One video is the window as it
  // always was: the open command replaces it, Start asks for the output. Several make a queue,
  // shown as a list; each entry keeps its own settings and Start works through the waiting ones.
  // The video of a path is added unless it is in the queue already with the same output, or
  // is no readable video (named in the log either way); a folder adds its videos by name.
  void videos_hinzufuegen(const std::vector<std::filesystem::path>& pfade);
  // The entries in order, with what the probe said of each video.
  struct SchlangenPosten {
    SchlangenEintrag eintrag;
    QuellInfo info;
    std::string info_zeile;
  };
  const std::vector<SchlangenPosten>& schlange() const { return schlange_; }
  // The buttons under the list, on the selected entries (moved as a block, kept selected).
  void schlange_hoch();
  void schlange_runter();
  void schlange_entfernen();
  void schlange_zuruecksetzen();
  void schlange_ordner_oeffnen();
  // Selects exactly the entries at these positions.
  void schlange_waehlen(const std::vector<std::size_t>& zeilen);
  // Reads the kept queue back (the program calls it once the window is built): what could not
  // be read is named in the log; a queue with no waiting entry is over and is not shown.
  void schlange_laden();
  // Whether a queue of several entries is being worked through.
  bool schlange_laeuft() const { return schlange_laeuft_; }
  // The file the queue is kept in (warteschlange_datei()); tests may point it elsewhere before
  // the first change. Empty: the queue is not kept.
  std::optional<std::filesystem::path> schlangen_datei = warteschlange_datei();

  // ---- Jobs (user-interface thread).
  // The Start button: the checks, for the AI method the readiness gate and the disk question,
  // the save dialog, then one job (classic or AI) on a worker thread.
  // Does nothing while a job runs.
  void starten();
  // The Cancel button.
  void abbrechen();
  // ---- Preview (app_vorschau.cpp, user-interface thread).
  // The Preview button: the readiness gate for the AI method, then one preview on a worker
  // thread, the button disabled until it ends. Does nothing while a preview computes.
  void vorschau_starten();
  // Opens a comparison window that takes over `temp_ordner`. Nothing when it is shown; the
  // reason when an image cannot be loaded (no window then; the folder is left to the caller).
  std::optional<std::string> _vorschau_fenster(const std::filesystem::path& pfad_links,
                                               const std::filesystem::path& pfad_rechts,
                                               const std::string& titel_links,
                                               const std::string& titel_rechts, const std::string& hinweis,
                                               const std::filesystem::path& temp_ordner);
  // The preview state: its slot and whether one computes.
  Vorschau& vorschau() { return *vorschau_; }
  // ---- Real-ESRGAN provisioning (app_realesrgan.cpp, user-interface thread).
  // Starts a background download and installation when the tool is missing, the unit is
  // available and none runs yet; `danach` runs on the user-interface thread after a successful
  // installation. Otherwise does nothing.
  void _realesrgan_download_starten(std::function<void()> danach = {});
  // The readiness gate of the AI commands: true when the tool is there; otherwise tells the
  // user (or starts a download that runs `danach` on success) and gives false.
  bool _realesrgan_bereit_oder_laden(std::function<void()> danach);
  // Whether this window can provision Real-ESRGAN: REALESRGAN_SETUP_OK and a unit to call.
  bool _realesrgan_setup_ok() const;
  // How long the end of the application waits for a running provisioning after cancelling it.
  static constexpr std::chrono::milliseconds REALESRGAN_ENDE_FRIST{1000};
  // ---- Thermal guard (app_waechter.cpp).
  // The watcher of one job, on the job's slot and flags, with the values the start read from
  // the guard's check box and number fields (or the note that nvidia-smi is missing). The job
  // start calls it once, after clearing the log.
  void waechter_starten(const TemperaturWerte& werte);
  // The end of the application: cancels a running job, terminates its child (resumed first if
  // suspended), lets the worker delete the partial output and waits for it, at most
  // AUFTRAG_ENDE_FRIST; cancels a running provisioning (which deletes its archive and a half
  // unpacked folder) and waits for it, at most REALESRGAN_ENDE_FRIST; closes the comparison
  // windows and ends a preview still computing, its folder removed. True when no worker runs
  // any more. Also run by the destructor.
  bool beenden();
  static constexpr std::chrono::milliseconds AUFTRAG_ENDE_FRIST{1500};
  // The job state: the slot, the cancel flag, the watcher's stop flag. Shared with
  // the job's worker, which keeps it alive until it has finished.
  Auftrag& auftrag() { return *auftrag_; }

  // ---- State.
  QWidget* root;
  Uhr& uhr;
  std::optional<std::filesystem::path> ffmpeg;
  std::optional<std::filesystem::path> ffprobe;
  // The provisioning state: the executable (or empty), whether a download runs, the last status
  // text of the provisioning. User-interface thread only: the provisioning thread never touches
  // them; it posts every change, and posted closures run in posting order.
  std::optional<std::filesystem::path> realesrgan;
  bool realesrgan_download_laeuft = false;
  std::string realesrgan_dl_status;
  std::optional<std::filesystem::path> nvidia_smi;
  std::optional<std::filesystem::path> eingabe_datei;
  QuellInfo quell_info;
  TemperaturWaechter waechter;  // stopped and joined by the destructor
  ZscaleCache _zscale_cache;    // absent until the first zscale_verfuegbar

  // One drop-down of the settings grid with its label and its LABELS list, in grid order.
  struct Liste {
    QLabel* label;
    const char* label_schluessel;
    QComboBox* box;
    const char* labels_name;
  };
  std::vector<Liste> listen() const;

 private:
  // ---- Widgets, owned by `root`. Each carries its name as object name, by which tests find it.
  QPushButton* sprach_knopf = nullptr;
  QGroupBox* rahmen_datei = nullptr;
  QPushButton* video_oeffnen_knopf = nullptr;
  QLabel* datei_label = nullptr;
  QLabel* info_label = nullptr;
  QGroupBox* rahmen_opt = nullptr;
  QLabel* lbl_methode = nullptr;
  QLabel* lbl_ki_modell = nullptr;
  QLabel* lbl_aufloesung = nullptr;
  QLabel* lbl_encoder = nullptr;
  QLabel* lbl_qualitaet = nullptr;
  QLabel* lbl_farbe = nullptr;
  QLabel* lbl_vorverarbeitung = nullptr;
  QComboBox* methode_box = nullptr;
  QComboBox* ki_modell_box = nullptr;
  QComboBox* aufloesung_box = nullptr;
  QComboBox* encoder_box = nullptr;
  QComboBox* qualitaet_box = nullptr;
  QComboBox* farbmodus_box = nullptr;
  QComboBox* vorverarbeitung_box = nullptr;
  QCheckBox* chk_nachschaerfen = nullptr;
  QCheckBox* chk_audio = nullptr;
  QCheckBox* chk_ueberlappen = nullptr;  // AI only: the steps of the chunks overlap
  // AI only, advanced: Real-ESRGAN's tile size, its runs per GPU and its threads.
  QWidget* ki_erweitert_zeile = nullptr;
  QToolButton* ki_erweitert_knopf = nullptr;
  QLabel* lbl_ki_erweitert = nullptr;
  QLabel* lbl_kachel = nullptr;
  QSpinBox* kachel_feld = nullptr;
  QLabel* lbl_pro_gpu = nullptr;
  QSpinBox* pro_gpu_feld = nullptr;
  QLabel* lbl_faeden = nullptr;
  QLineEdit* faeden_feld = nullptr;
  QCheckBox* chk_temp = nullptr;
  QSpinBox* temp_grenze_feld = nullptr;
  QLabel* temp_fortsetzen_lbl = nullptr;
  QSpinBox* temp_weiter_feld = nullptr;
  QLabel* grad_lbl = nullptr;
  QLabel* lbl_karte = nullptr;
  QComboBox* karten_box = nullptr;
  QLabel* ziel_hinweis = nullptr;
  QGroupBox* rahmen_los = nullptr;
  QPushButton* start_knopf = nullptr;
  QPushButton* vorschau_knopf = nullptr;
  QPushButton* stop_knopf = nullptr;
  QProgressBar* fortschritt = nullptr;
  QLabel* status = nullptr;
  QLabel* restzeit_label = nullptr;  // the time remaining of a running job, beside the status
  QLabel* temp_label = nullptr;
  QPlainTextEdit* protokoll = nullptr;
  QWidget* schlange_teil = nullptr;
  QTreeWidget* schlange_liste = nullptr;
  QPushButton* schlange_hoch_knopf = nullptr;
  QPushButton* schlange_runter_knopf = nullptr;
  QPushButton* schlange_entfernen_knopf = nullptr;
  QPushButton* schlange_zuruecksetzen_knopf = nullptr;
  QPushButton* schlange_ordner_knopf = nullptr;
  QWidget* schlange_stand = nullptr;
  QLabel* schlange_stand_label = nullptr;
  QProgressBar* schlange_fortschritt = nullptr;

  // The window, one function per frame, top to bottom.
  void _fenster_bauen();
  QWidget* _leiste_bauen();
  QWidget* _rahmen_datei_bauen();
  QWidget* _schlange_bauen();
  QWidget* _rahmen_opt_bauen();
  QWidget* _temp_zeile_bauen();
  QWidget* _ki_erweitert_zeile_bauen();
  QWidget* _rahmen_los_bauen();
  QWidget* _schlangen_stand_bauen();
  // Shows what the open command has chosen: path, name, info line, hint line.
  void _video_zeigen(VideoWahl wahl);
  void _hinweis_anbinden();
  std::shared_ptr<app::Postweg> postweg_;
  std::shared_ptr<app::QtOberflaeche> oberflaeche_;
  std::shared_ptr<Auftrag> auftrag_;
  std::shared_ptr<Vorschau> vorschau_;
  // The end of the application for the preview: the comparison windows close (their folders
  // go), a preview still computing is ended. True when its worker has ended.
  bool _vorschau_beenden();
  // Context of the widget connections to this object; its end disconnects them.
  std::unique_ptr<QObject> verbindungen_;
  // Qt's translation installed for the current language (its end uninstalls it).
  std::unique_ptr<QTranslator> qt_uebersetzung_;
  // The one-shot temperature read at start-up; joined by the destructor (it lasts one query of
  // at most 5 seconds and only posts).
  std::thread start_temp_faden_;
  // The question for Real-ESRGAN's cards; joined by the destructor (it lasts at most
  // KARTEN_FRIST and only posts).
  std::thread karten_faden_;
  bool karten_erfragt_ = false;
  // The start-up work (StartArbeit), once.
  bool start_arbeit_begonnen_ = false;
  void _start_arbeit_beginnen();

  // ---- Real-ESRGAN provisioning (app_realesrgan.cpp).
  // What one provisioning run shares with its thread: the cancel, and the end of the thread.
  struct RealesrganLauf;
  RealesrganEinrichtung einrichtung_;
  std::function<void()> realesrgan_danach_;  // the continuation of the running download
  std::shared_ptr<RealesrganLauf> realesrgan_lauf_;
  std::thread realesrgan_faden_;
  bool realesrgan_beendet_ = false;  // the application is ending: no download starts
  void _realesrgan_abbrechen();
  bool _realesrgan_abwarten();
  // The encoder test of this run; its thread is joined when the object goes.
  EncoderPruefung encoder_pruefung_;
  // The time remaining of the running job (user-interface thread).
  RestzeitSchaetzer restzeit_{uhr};
  void restzeit_zeigen(double fortschritt);
  void restzeit_leeren();

  // ---- The queue (app_schlange.cpp).
  std::vector<SchlangenPosten> schlange_;
  // Between the jobs of a running queue: what runs next, with its start checks passed.
  struct Geplant {
    std::size_t nr;  // position in schlange_ when planned; the entry is found by its input
    std::filesystem::path eingabe;
    StartBereit bereit;
    KiReste reste;
  };
  std::vector<std::unique_ptr<Geplant>> schlangen_plan_;
  std::unique_ptr<Geplant> schlangen_aktuell_;
  bool schlange_laeuft_ = false;
  bool schlange_zeigt_ = false;             // the panel is being set from an entry: no change goes back
  bool schlange_sichern_gemeldet_ = false;  // a failed save has been named once
  std::size_t schlangen_anzahl_ = 0;        // entries of the running queue, for its progress
  std::size_t schlangen_erledigt_ = 0;
  RestzeitSchaetzer schlangen_restzeit_{uhr};
  // The job state's user interface: the window's, whose dialogs become log lines while a queue
  // of several runs.
  std::shared_ptr<app::SchlangenOberflaeche> auftrag_oberflaeche_;
  void _schlange_anbinden();
  void _schlange_laden();
  void _schlange_sichern();
  void _schlange_zeigen();
  void _schlange_zeile(std::size_t nr);
  void _schlange_auswahl_geaendert();
  void _schlange_einstellungen_uebernehmen();
  void _auswahl_setzen(const Auswahl& auswahl, bool audio_kopieren);
  std::vector<std::size_t> _schlange_gewaehlt() const;
  void _schlange_starten();
  void _schlange_naechster();
  void _schlange_eintrag_beendet();
  void _schlange_ende();
  // A job has ended (its finish routine's last posting): its entry's state, then the queue's next.
  void _auftrag_beendet();
  void _schlange_fortschritt(double wert);
  SchlangenPosten* _posten_von(const std::filesystem::path& eingabe);
  std::filesystem::path _ziel_fuer(const SchlangenPosten& posten) const;
};

}  // namespace zivi
