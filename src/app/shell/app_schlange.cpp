// The queue: adding videos (the open dialog, a drop, the command line), the list and its
// buttons, each entry's settings, working through the waiting entries, and the file that keeps
// the queue across a restart.
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>
#include <algorithm>
#include <system_error>

#include "basis/texte.h"
#include "jobs/ki.h"
#include "jobs/klassisch.h"
#include "jobs/restzeit.h"
#include "jobs/stapel.h"
#include "planning/groesse.h"
#include "planning/werte.h"
#include "shell/app.h"
#include "shell/qt_text.h"
#include "tools/quell_probe.h"

namespace zivi {

namespace fs = std::filesystem;
using app::q;

namespace {

// Files and folders dropped onto the window join the queue.
class Ablage : public QObject {
 public:
  // The filter is parented to the given owner, so it lives as long as that owner does; it turns on
  // drops for the window and watches the window's events itself.
  Ablage(QWidget* fenster, QObject* besitzer, std::function<void(std::vector<fs::path>)> hinzufuegen)
      : QObject(besitzer), hinzufuegen_(std::move(hinzufuegen)) {
    fenster->setAcceptDrops(true);
    fenster->installEventFilter(this);
  }

  // A drag is always consumed, but it is only accepted when it carries at least one local file, so
  // other drags show as refused. A drop without local files returns false and goes on to the
  // window's own handling. Every other event passes through untouched.
  bool eventFilter(QObject*, QEvent* ereignis) override {
    if (ereignis->type() == QEvent::DragEnter) {
      auto* e = static_cast<QDragEnterEvent*>(ereignis);
      if (!pfade(e->mimeData()).empty()) e->acceptProposedAction();
      return true;
    }
    if (ereignis->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(ereignis);
      auto liste = pfade(e->mimeData());
      if (liste.empty()) return false;
      e->acceptProposedAction();
      hinzufuegen_(std::move(liste));
      return true;
    }
    return false;
  }

 private:
  // Only local-file URLs count; any other URL is dropped without a message. Null data or data
  // without URLs gives an empty list.
  static std::vector<fs::path> pfade(const QMimeData* daten) {
    std::vector<fs::path> liste;
    if (!daten || !daten->hasUrls()) return liste;
    for (const QUrl& url : daten->urls())
      if (url.isLocalFile()) liste.push_back(app::pfad(url.toLocalFile()));
    return liste;
  }
  std::function<void(std::vector<fs::path>)> hinzufuegen_;
};

// Stored values are the German labels, so the lookup always searches the German list and returns
// the row number, which is the same row in any language. A value missing from the list falls back
// to row 0.
int listen_zeile(const std::string& wert, const char* liste) {
  const auto& kanonisch = LABELS(liste, Sprache::de);
  const auto it = std::find(kanonisch.begin(), kanonisch.end(), wert);
  return it == kanonisch.end() ? 0 : static_cast<int>(it - kanonisch.begin());
}

// A waiting entry that was cut off says so instead of "waiting". The size of a finished entry is
// shown in MiB: 5242880 bytes gives 5.0.
std::string zustand_text(const SchlangenEintrag& e) {
  switch (e.zustand) {
    case EintragsZustand::wartet:
      return T(e.unterbrochen ? "z_unterbrochen" : "z_wartet");
    case EintragsZustand::laeuft:
      return T("z_laeuft", {{"pct", e.prozent}});
    case EintragsZustand::fertig:
      return T("z_fertig", {{"mb", static_cast<double>(e.groesse) / 1024.0 / 1024.0}});
    case EintragsZustand::fehlgeschlagen:
      return T("z_fehlgeschlagen", {{"grund", e.grund}});
    case EintragsZustand::abgebrochen:
      return T("z_abgebrochen");
    case EintragsZustand::uebersprungen:
      return T("z_uebersprungen");
  }
  // Reached only for a value outside the enumeration, which gives an empty text.
  return {};
}

}  // namespace

// Every control of the settings panel writes back into the queue. The connections belong to
// verbindungen_ and end with it. The threads field reports only when editing finishes, not on each
// keystroke.
void ZivivIrirezudApp::_schlange_anbinden() {
  new Ablage(root, verbindungen_.get(), [this](std::vector<fs::path> pfade) { videos_hinzufuegen(pfade); });
  // A change of the panel is a change of the shown entry (or the selected ones).
  for (const Liste& l : listen())
    QObject::connect(l.box, &QComboBox::currentIndexChanged, verbindungen_.get(),
                     [this] { _schlange_einstellungen_uebernehmen(); });
  for (QCheckBox* box : {chk_nachschaerfen, chk_ueberlappen, chk_audio})
    QObject::connect(box, &QCheckBox::toggled, verbindungen_.get(),
                     [this] { _schlange_einstellungen_uebernehmen(); });
  for (QSpinBox* feld : {kachel_feld, pro_gpu_feld})
    QObject::connect(feld, &QSpinBox::valueChanged, verbindungen_.get(),
                     [this] { _schlange_einstellungen_uebernehmen(); });
  QObject::connect(faeden_feld, &QLineEdit::editingFinished, verbindungen_.get(),
                   [this] { _schlange_einstellungen_uebernehmen(); });
}

fs::path ZivivIrirezudApp::_ziel_fuer(const SchlangenPosten& posten) const {
  return stapel_ziel(posten.eintrag.eingabe, std::nullopt, posten.eintrag.auswahl, posten.info);
}

// Entries are found again by their input path rather than by position, because moving or removing
// rows shifts the positions. The first match is returned, and nullptr once the entry has left the
// queue.
ZivivIrirezudApp::SchlangenPosten* ZivivIrirezudApp::_posten_von(const fs::path& eingabe) {
  for (auto& p : schlange_)
    if (p.eintrag.eingabe == eingabe) return &p;
  return nullptr;
}

void ZivivIrirezudApp::_video_zeigen(VideoWahl wahl) {
  // One video: it replaces the one shown, as it always has. A queue of several takes it in.
  if (schlange_.size() >= 2) {
    videos_hinzufuegen({wahl.eingabe_datei});
    return;
  }
  SchlangenPosten posten;
  posten.eintrag.eingabe = wahl.eingabe_datei;
  posten.eintrag.auswahl = auswahl();
  posten.eintrag.audio_kopieren = chk_audio->isChecked();
  posten.info = wahl.quell_info;
  posten.info_zeile = wahl.info_zeile;
  posten.eintrag.ziel = _ziel_fuer(posten);
  // The queue is replaced only while nothing runs: _auftrag_beendet looks for the result's entry
  // in the queue, and swapping the queue mid-run would take that entry away. While something runs,
  // the video is still shown in the panel.
  if (!schlange_laeuft_ && !auftrag_->laeuft()) {
    schlange_ = {std::move(posten)};
    _schlange_sichern();
  }
  eingabe_datei = wahl.eingabe_datei;
  datei_label->setText(q(wahl.datei_name));
  QPalette farbe = datei_label->palette();
  farbe.setColor(QPalette::WindowText, QColor(QStringLiteral("black")));
  datei_label->setPalette(farbe);

  quell_info = std::move(wahl.quell_info);
  // Written once, in the language of the moment: the re-labelling leaves it alone.
  info_label->setText(q(wahl.info_zeile));

  hinweis_aktualisieren();
}

// Folders expand into the videos they hold. Each file is checked and may be refused with a line in
// the log. The queue is saved and redrawn only when at least one file joined it.
void ZivivIrirezudApp::videos_hinzufuegen(const std::vector<fs::path>& pfade) {
  std::vector<fs::path> dateien;
  for (const auto& pfad : pfade) {
    std::error_code ec;
    fs::path absolut = fs::absolute(pfad, ec);
    // If the path cannot be made absolute, it is used as given.
    if (ec) absolut = pfad;
    if (fs::is_directory(absolut, ec)) {
      for (auto& video : videos_im_ordner(absolut)) dateien.push_back(std::move(video));
    } else {
      dateien.push_back(absolut);
    }
  }
  // The queue size from before the call tells both whether anything was added and which row the
  // first new entry has.
  const std::size_t vorher = schlange_.size();
  const auto regel = plattform::namens_regel();
  for (const auto& datei : dateien) {
    std::error_code ec;
    SchlangenPosten posten;
    posten.eintrag.eingabe = datei;
    if (fs::is_regular_file(datei, ec)) posten.info = video_info_lesen(datei);
    // Without FFprobe nothing can be read: the name's extension decides.
    const bool video =
        fs::is_regular_file(datei, ec) && (ffprobe ? posten.info.vollstaendig() : hat_video_endung(datei));
    if (!video) {
      protokoll_schreiben(T("schlange_kein_video", {{"pfad", pfad_text(datei)}}) + "\n");
      continue;
    }
    posten.info_zeile = quell_info_zeile(posten.info);
    posten.eintrag.auswahl = auswahl();
    posten.eintrag.audio_kopieren = chk_audio->isChecked();
    posten.eintrag.ziel = _ziel_fuer(posten);
    // The check takes the whole queue plus the candidate as the last item, at index
    // schlange_.size(). The lists are rebuilt for each file, so files added earlier in the same
    // call count as well.
    std::vector<fs::path> eingaben, ziele;
    for (const auto& p : schlange_) {
      eingaben.push_back(p.eintrag.eingabe);
      ziele.push_back(p.eintrag.ziel);
    }
    eingaben.push_back(datei);
    ziele.push_back(posten.eintrag.ziel);
    // The other path is whichever side of the conflict is not the candidate. With three entries
    // the candidate is index 3; a conflict of frueher=1 and spaeter=3 names eingaben[1]. The same
    // file gives the "already in" message, a shared output the "doubled" message, and anything
    // else means the output would be some entry's input.
    if (const auto konflikt = ziel_konflikt(eingaben, ziele, regel)) {
      const fs::path& andere =
          eingaben[konflikt->frueher == schlange_.size() ? konflikt->spaeter : konflikt->frueher];
      if (gleiche_datei(andere, datei, regel))
        protokoll_schreiben(T("schlange_schon_drin", {{"pfad", pfad_text(datei)}}) + "\n");
      else if (konflikt->art == ZielKonflikt::Art::doppelt)
        protokoll_schreiben(T("schlange_ziel_doppelt", {{"pfad", pfad_text(datei)},
                                                        {"ziel", pfad_text(posten.eintrag.ziel)},
                                                        {"andere", pfad_text(andere)}}) +
                            "\n");
      else
        protokoll_schreiben(
            T("schlange_ziel_ist_eingabe", {{"pfad", pfad_text(datei)}, {"ziel", pfad_text(andere)}}) + "\n");
      continue;
    }
    schlange_.push_back(std::move(posten));
  }
  // Nothing added: no save, no redraw, and the selection stays as it was.
  if (schlange_.size() == vorher) return;
  _schlange_sichern();
  _schlange_zeigen();
  // The first new entry is shown (the only one, when the queue was empty).
  schlange_waehlen({vorher});
}

// The list panel is visible only with two or more entries. Headers and button texts are set in the
// current language, because the language switch also comes through here. Rows are removed from the
// end or appended until their count matches the queue, and then every row is rewritten. The
// editing buttons are off while the queue runs; the folder button stays on.
void ZivivIrirezudApp::_schlange_zeigen() {
  const bool mehrere = schlange_.size() >= 2;
  schlange_teil->setVisible(mehrere);
  schlange_liste->setHeaderLabels({q(T("schlange_sp_datei")), q(T("schlange_sp_ziel")),
                                   q(T("schlange_sp_zustand")), q(T("schlange_sp_ausgabe"))});
  schlange_hoch_knopf->setText(q(T("schlange_hoch")));
  schlange_runter_knopf->setText(q(T("schlange_runter")));
  schlange_entfernen_knopf->setText(q(T("schlange_entfernen")));
  schlange_zuruecksetzen_knopf->setText(q(T("schlange_zuruecksetzen")));
  schlange_ordner_knopf->setText(q(T("schlange_ordner")));
  {
    // Row deletions would otherwise report selection changes in the middle of the rebuild.
    QSignalBlocker ruhe(schlange_liste);
    while (schlange_liste->topLevelItemCount() > static_cast<int>(schlange_.size()))
      delete schlange_liste->takeTopLevelItem(schlange_liste->topLevelItemCount() - 1);
    while (schlange_liste->topLevelItemCount() < static_cast<int>(schlange_.size()))
      schlange_liste->addTopLevelItem(new QTreeWidgetItem);
  }
  for (std::size_t i = 0; i < schlange_.size(); ++i) _schlange_zeile(i);
  const bool frei = !schlange_laeuft_;
  for (QPushButton* k :
       {schlange_hoch_knopf, schlange_runter_knopf, schlange_entfernen_knopf, schlange_zuruecksetzen_knopf})
    k->setEnabled(frei);
}

// Column 1 shows the target height when it is known, as in "1080p, Klassisch". When the height is
// not positive, it shows the stored resolution text instead. Rows outside the list are ignored.
void ZivivIrirezudApp::_schlange_zeile(std::size_t nr) {
  QTreeWidgetItem* zeile = schlange_liste->topLevelItem(static_cast<int>(nr));
  if (!zeile) return;
  const SchlangenPosten& p = schlange_[nr];
  const int hoehe = ziel_groesse(p.eintrag.auswahl, p.info).second;
  // The method's short name: its label up to the dash ("Klassisch", "KI").
  std::string methode = LABELS(
      "methoden", SPRACHE())[static_cast<std::size_t>(listen_zeile(p.eintrag.auswahl.methode, "methoden"))];
  // Without " - " in the label, find returns npos and the whole label stays.
  methode = methode.substr(0, methode.find(" - "));
  zeile->setText(0, q(pfad_text(p.eintrag.eingabe.filename())));
  zeile->setText(
      1, q((hoehe > 0 ? std::to_string(hoehe) + "p" : p.eintrag.auswahl.aufloesung) + ", " + methode));
  zeile->setText(2, q(zustand_text(p.eintrag)));
  zeile->setText(3, q(pfad_text(p.eintrag.ziel)));
  zeile->setToolTip(2, q(zustand_text(p.eintrag)));
}

// Rows are collected top to bottom, so the list is in ascending order. Moving and removing rely on
// that order.
std::vector<std::size_t> ZivivIrirezudApp::_schlange_gewaehlt() const {
  std::vector<std::size_t> zeilen;
  for (int i = 0; i < schlange_liste->topLevelItemCount(); ++i)
    if (schlange_liste->topLevelItem(i)->isSelected()) zeilen.push_back(static_cast<std::size_t>(i));
  return zeilen;
}

// Signals are blocked, so selecting several rows does not fire the handler once per row. The
// current item is set without touching the selection, and the handler then runs exactly once. Rows
// beyond the list are skipped.
void ZivivIrirezudApp::schlange_waehlen(const std::vector<std::size_t>& zeilen) {
  {
    QSignalBlocker ruhe(schlange_liste);
    schlange_liste->clearSelection();
    for (std::size_t z : zeilen)
      if (auto* zeile = schlange_liste->topLevelItem(static_cast<int>(z))) zeile->setSelected(true);
    if (!zeilen.empty())
      if (auto* zeile = schlange_liste->topLevelItem(static_cast<int>(zeilen.front())))
        schlange_liste->setCurrentItem(zeile, 0, QItemSelectionModel::NoUpdate);
  }
  _schlange_auswahl_geaendert();
}

void ZivivIrirezudApp::_schlange_auswahl_geaendert() {
  const auto gewaehlt = _schlange_gewaehlt();
  // An empty selection, or a row past the end of the queue, leaves the panel as it is.
  if (gewaehlt.empty() || gewaehlt.front() >= schlange_.size()) return;
  const SchlangenPosten& p = schlange_[gewaehlt.front()];
  eingabe_datei = p.eintrag.eingabe;
  quell_info = p.info;
  datei_label->setText(q(pfad_text(p.eintrag.eingabe.filename())));
  QPalette farbe = datei_label->palette();
  farbe.setColor(QPalette::WindowText, QColor(QStringLiteral("black")));
  datei_label->setPalette(farbe);
  info_label->setText(q(p.info_zeile));
  _auswahl_setzen(p.eintrag.auswahl, p.eintrag.audio_kopieren);
  hinweis_aktualisieren();
}

// Each setter below fires a change signal. While the flag is set,
// _schlange_einstellungen_uebernehmen ignores those signals. Without the flag, the half-loaded
// panel would be written into every selected entry.
void ZivivIrirezudApp::_auswahl_setzen(const Auswahl& a, bool audio_kopieren) {
  schlange_zeigt_ = true;
  methode_box->setCurrentIndex(listen_zeile(a.methode, "methoden"));
  ki_modell_box->setCurrentIndex(listen_zeile(a.ki_modell, "ki_modelle"));
  aufloesung_box->setCurrentIndex(listen_zeile(a.aufloesung, "aufloesungen"));
  encoder_box->setCurrentIndex(listen_zeile(a.encoder, "encoder"));
  qualitaet_box->setCurrentIndex(listen_zeile(a.qualitaet, "qualitaet"));
  farbmodus_box->setCurrentIndex(listen_zeile(a.farbmodus, "farbmodi"));
  vorverarbeitung_box->setCurrentIndex(listen_zeile(a.vorverarbeitung, "vorverarbeitung"));
  chk_nachschaerfen->setChecked(a.nachschaerfen);
  chk_ueberlappen->setChecked(a.ueberlappen);
  // A tile value of 0 shows as the special "auto" text.
  kachel_feld->setValue(a.ki_kachel);
  pro_gpu_feld->setValue(a.ki_pro_gpu);
  faeden_feld->setText(QString::fromStdString(a.ki_faeden));
  chk_audio->setChecked(audio_kopieren);
  schlange_zeigt_ = false;
}

// With a single entry, that entry takes the panel's settings whatever is selected. With several,
// only the selected entries do. A running entry keeps its settings. The output path is recomputed,
// because it depends on the settings.
void ZivivIrirezudApp::_schlange_einstellungen_uebernehmen() {
  if (schlange_zeigt_ || schlange_.empty()) return;
  std::vector<std::size_t> ziele = schlange_.size() == 1 ? std::vector<std::size_t>{0} : _schlange_gewaehlt();
  bool geaendert = false;
  for (std::size_t i : ziele) {
    SchlangenPosten& p = schlange_[i];
    if (p.eintrag.zustand == EintragsZustand::laeuft) continue;
    p.eintrag.auswahl = auswahl();
    p.eintrag.audio_kopieren = chk_audio->isChecked();
    p.eintrag.ziel = _ziel_fuer(p);
    _schlange_zeile(i);
    geaendert = true;
  }
  if (geaendert) _schlange_sichern();
}

// The move is refused when the top row is selected, so a selected block always moves as a whole.
// Selected {2,3} swaps 1↔2 and then 2↔3, leaving the entries at {1,2}, which become the new
// selection.
void ZivivIrirezudApp::schlange_hoch() {
  auto zeilen = _schlange_gewaehlt();
  if (zeilen.empty() || zeilen.front() == 0) return;
  for (auto& z : zeilen) {
    std::swap(schlange_[z - 1], schlange_[z]);
    --z;
  }
  _schlange_sichern();
  _schlange_zeigen();
  schlange_waehlen(zeilen);
}

// Rows are taken from the bottom, so a lower entry moves out before the one above it follows. In a
// queue of 5, selected {1,2} swaps 2↔3 and then 1↔2, giving {2,3}.
void ZivivIrirezudApp::schlange_runter() {
  auto zeilen = _schlange_gewaehlt();
  if (zeilen.empty() || zeilen.back() + 1 >= schlange_.size()) return;
  for (auto it = zeilen.rbegin(); it != zeilen.rend(); ++it) {
    std::swap(schlange_[*it], schlange_[*it + 1]);
    ++*it;
  }
  _schlange_sichern();
  _schlange_zeigen();
  schlange_waehlen(zeilen);
}

// Erasing from the back keeps the indices still to be erased valid. Afterwards the row of the
// first removed entry is selected, limited to the last row: removing {3} of 4 entries selects row
// 2. An empty queue puts the panel back to "no file" in gray.
void ZivivIrirezudApp::schlange_entfernen() {
  const auto zeilen = _schlange_gewaehlt();
  if (zeilen.empty()) return;
  for (auto it = zeilen.rbegin(); it != zeilen.rend(); ++it)
    schlange_.erase(schlange_.begin() + static_cast<std::ptrdiff_t>(*it));
  _schlange_sichern();
  _schlange_zeigen();
  if (!schlange_.empty()) return schlange_waehlen({std::min(zeilen.front(), schlange_.size() - 1)});
  eingabe_datei.reset();
  quell_info = QuellInfo();
  datei_label->setText(q(T("keine_datei")));
  QPalette farbe = datei_label->palette();
  farbe.setColor(QPalette::WindowText, QColor(QStringLiteral("gray")));
  datei_label->setPalette(farbe);
  info_label->clear();
  hinweis_aktualisieren();
}

// Each selected entry that is not running goes back to waiting, with its progress, size, reason
// and interruption cleared. The queue is saved even when nothing was selected.
void ZivivIrirezudApp::schlange_zuruecksetzen() {
  const auto zeilen = _schlange_gewaehlt();
  for (std::size_t z : zeilen) {
    SchlangenEintrag& e = schlange_[z].eintrag;
    if (e.zustand == EintragsZustand::laeuft) continue;
    e.zustand = EintragsZustand::wartet;
    e.prozent = 0;
    e.groesse = 0;
    e.grund.clear();
    e.unterbrochen = false;
    _schlange_zeile(z);
  }
  _schlange_sichern();
}

// Opens the folder of the first selected entry's output.
void ZivivIrirezudApp::schlange_ordner_oeffnen() {
  const auto zeilen = _schlange_gewaehlt();
  if (zeilen.empty()) return;
  QDesktopServices::openUrl(
      QUrl::fromLocalFile(q(pfad_text(schlange_[zeilen.front()].eintrag.ziel.parent_path()))));
}

// Only the entries are written; source info and info line are read again when the queue is loaded.
// Without a queue file, nothing is kept.
void ZivivIrirezudApp::_schlange_sichern() {
  if (!schlangen_datei) return;
  std::vector<SchlangenEintrag> eintraege;
  for (const auto& p : schlange_) eintraege.push_back(p.eintrag);
  if (const auto fehler = warteschlange_speichern(*schlangen_datei, eintraege)) {
    // Named once: the queue goes on without being kept.
    if (!std::exchange(schlange_sichern_gemeldet_, true)) protokoll_schreiben(*fehler + "\n");
  } else {
    // After a successful save, the next failure is reported again.
    schlange_sichern_gemeldet_ = false;
  }
}

// Every message from the reading goes to the log. The stored queue is taken only if at least one
// entry still waits; otherwise the current queue stays as it is. Source info is read again from
// each input.
void ZivivIrirezudApp::schlange_laden() {
  if (!schlangen_datei) return;
  SchlangenLesung lesung = warteschlange_laden(*schlangen_datei);
  for (const auto& meldung : lesung.meldungen) protokoll_schreiben(meldung + "\n");
  // A queue whose every entry has ended is over: the window starts empty, as it always did.
  const bool offen =
      std::any_of(lesung.eintraege.begin(), lesung.eintraege.end(),
                  [](const SchlangenEintrag& e) { return e.zustand == EintragsZustand::wartet; });
  if (!offen) return;
  schlange_.clear();
  std::size_t erster = 0;
  for (auto& e : lesung.eintraege) {
    SchlangenPosten p;
    p.info = video_info_lesen(e.eingabe);
    p.info_zeile = quell_info_zeile(p.info);
    p.eintrag = std::move(e);
    // erster counts only the leading entries that are not waiting, so it stops at the first
    // waiting one: fertig, fertig, wartet, fertig gives 2.
    if (p.eintrag.zustand != EintragsZustand::wartet && erster == schlange_.size()) ++erster;
    schlange_.push_back(std::move(p));
  }
  _schlange_zeigen();
  schlange_waehlen({std::min(erster, schlange_.size() - 1)});
}

// ---- Working through the queue.

void ZivivIrirezudApp::_schlange_starten() {
  // The steps run in a fixed order: the output check over all entries, finished ones included; the
  // list of waiting entries; the download if an AI method needs one; one question about replacing;
  // the encoder check; the preparation of each entry; then the run.
  if (schlange_laeuft_ || auftrag_->laeuft()) return;
  const auto regel = plattform::namens_regel();
  {
    // Outputs that would write over each other's work: nothing starts, as on the command line.
    std::vector<fs::path> eingaben, ziele;
    for (const auto& p : schlange_) {
      eingaben.push_back(p.eintrag.eingabe);
      ziele.push_back(p.eintrag.ziel);
    }
    if (const auto k = ziel_konflikt(eingaben, ziele, regel)) {
      const std::string text = k->art == ZielKonflikt::Art::doppelt
                                   ? T("kli_ziel_doppelt", {{"a", pfad_text(eingaben[k->frueher])},
                                                            {"b", pfad_text(eingaben[k->spaeter])},
                                                            {"pfad", pfad_text(ziele[k->spaeter])}})
                                   : T("kli_ziel_ist_eingabe", {{"a", pfad_text(eingaben[k->spaeter])},
                                                                {"pfad", pfad_text(ziele[k->spaeter])}});
      oberflaeche_->fehler_dialog(T("fehler_titel"), text);
      return;
    }
  }
  std::vector<std::size_t> wartend;
  for (std::size_t i = 0; i < schlange_.size(); ++i)
    if (schlange_[i].eintrag.zustand == EintragsZustand::wartet) wartend.push_back(i);
  if (wartend.empty()) {
    oberflaeche_->info_dialog(T("dlg_fertig_titel"), T("schlange_nichts"));
    return;
  }
  // Every question is asked now, before the first job: a queue then runs without a click.
  const bool ki = std::any_of(wartend.begin(), wartend.end(),
                              [&](std::size_t i) { return ist_ki_methode(schlange_[i].eintrag.auswahl); });
  // When the tool is missing, the download is set off, and its completion calls starten() again,
  // which begins this whole method anew.
  if (ki && !_realesrgan_bereit_oder_laden([this] { starten(); })) return;
  std::string vorhanden;
  for (std::size_t i : wartend) {
    std::error_code ec;
    // Existing outputs are gathered into one list, so a single question covers them all.
    if (fs::exists(schlange_[i].eintrag.ziel, ec)) vorhanden += pfad_text(schlange_[i].eintrag.ziel) + "\n";
  }
  const bool ersetzen =
      vorhanden.empty() || oberflaeche_->ja_nein_dialog(T("schlange_ersetzen_titel"),
                                                        T("schlange_ersetzen_text", {{"liste", vorhanden}}));
  // Waits for the encoder check once; its result serves every entry.
  const EncoderFaehigkeiten faehigkeiten = encoder_pruefung_.abwarten(uhr);
  schlangen_plan_.clear();
  for (std::size_t i : wartend) {
    SchlangenEintrag& e = schlange_[i].eintrag;
    std::error_code ec;
    // If replacing was declined, only entries whose output exists are skipped; the others still
    // run.
    if (!ersetzen && fs::exists(e.ziel, ec)) {
      e.zustand = EintragsZustand::uebersprungen;
      continue;
    }
    StartEingaben s;
    s.eingabe_datei = e.eingabe;
    s.quell_info = schlange_[i].info;
    s.auswahl = e.auswahl;
    s.audio_kopieren = e.audio_kopieren;
    s.temp_schutz = chk_temp->isChecked();
    s.temp_grenze = temp_grenze_feld->cleanText().toStdString();
    s.temp_weiter = temp_weiter_feld->cleanText().toStdString();
    s.faehigkeiten = faehigkeiten;
    // The output is set before the preparation, and its reason is read afterwards. Clearing it
    // then keeps it from carrying over to the next entry.
    auftrag_oberflaeche_->vorab_setzen(e.ziel);
    auto bereit = start_vorbereiten(
        *auftrag_oberflaeche_, s, [this] { return zscale_verfuegbar(); }, regel);
    const std::string grund = auftrag_oberflaeche_->vorab_grund();
    auftrag_oberflaeche_->vorab_setzen(std::nullopt);
    if (!bereit) {
      // A refusal fails the entry with its reason; a declined question skips it.
      e.zustand = grund.empty() ? EintragsZustand::uebersprungen : EintragsZustand::fehlgeschlagen;
      e.grund = grund;
      continue;
    }
    // The graphics card comes from the panel at start, not from the entry.
    bereit->einstellungen.gpu = gewaehlte_karte();
    auto geplant = std::make_unique<Geplant>();
    geplant->eingabe = e.eingabe;
    // Any question about continuing left-over AI work is asked here, during planning, so the run
    // itself waits for no click.
    if (bereit->einstellungen.ki_methode)
      geplant->reste = ki_reste_fuer_start(
          bereit->einstellungen, bereit->ziel, ffprobe.has_value(),
          [this](const KiRest& rest) {
            return oberflaeche_->ja_nein_dialog(T("fortsetzen_titel"),
                                                T("fortsetzen_text", {{"ordner", pfad_text(rest.ordner)},
                                                                      {"n", rest.manifest.fertig.size()},
                                                                      {"bilder", rest.manifest.bilder()}}));
          },
          "rest_grund_nein");
    geplant->bereit = std::move(*bereit);
    schlangen_plan_.push_back(std::move(geplant));
  }
  // Skipped and failed entries are saved and shown even when nothing is left to run.
  _schlange_sichern();
  _schlange_zeigen();
  if (schlangen_plan_.empty()) return;
  schlange_laeuft_ = true;
  schlangen_anzahl_ = schlangen_plan_.size();
  schlangen_erledigt_ = 0;
  schlangen_restzeit_.zuruecksetzen();
  auftrag_oberflaeche_->still_setzen(true);
  // Drawn again now that the run flag is set, so the editing buttons turn off.
  _schlange_zeigen();
  schlange_fortschritt->setValue(0);
  schlange_stand_label->clear();
  schlange_stand->setVisible(true);
  protokoll_leeren();
  _schlange_naechster();
}

// Plan entries are taken from the front. One whose input is no longer in the queue is passed over.
// The entry is marked running and saved before its job starts. With 1 of 4 done, the label reads
// entry 2 of 4 at 25%. An empty plan ends the run.
void ZivivIrirezudApp::_schlange_naechster() {
  while (!schlangen_plan_.empty()) {
    schlangen_aktuell_ = std::move(schlangen_plan_.front());
    schlangen_plan_.erase(schlangen_plan_.begin());
    SchlangenPosten* posten = _posten_von(schlangen_aktuell_->eingabe);
    if (!posten) continue;
    posten->eintrag.zustand = EintragsZustand::laeuft;
    posten->eintrag.prozent = 0;
    posten->eintrag.unterbrochen = false;
    _schlange_sichern();
    _schlange_zeigen();
    const std::size_t nr = schlangen_erledigt_ + 1;
    schlange_stand_label->setText(
        q(T("schlange_stand", {{"nr", nr},
                               {"n", schlangen_anzahl_},
                               {"pct", static_cast<int>(100.0 * static_cast<double>(schlangen_erledigt_) /
                                                        static_cast<double>(schlangen_anzahl_))}})));
    protokoll_schreiben(
        T("schlange_eintrag_start",
          {{"nr", nr}, {"n", schlangen_anzahl_}, {"name", pfad_text(posten->eintrag.eingabe.filename())}}) +
        "\n");
    auftrag_oberflaeche_->leeren_auslassen();
    auftrag_oberflaeche_->letzte_zeile_nehmen();
    // Without a known path, the bare program name is used.
    const fs::path programm = ffmpeg.value_or(fs::path("ffmpeg"));
    std::function<void(Auftrag&)> arbeit;
    Geplant& g = *schlangen_aktuell_;
    // The job copies the prepared data, because schlangen_aktuell_ is reset when the job ends. The
    // AI closure is mutable because it moves the left-over list into the work.
    if (g.bereit.einstellungen.ki_methode)
      arbeit = [programm, probe = ffprobe, ki = realesrgan.value_or(fs::path()), b = g.bereit,
                reste = std::move(g.reste)](Auftrag& auftrag) mutable {
        _ki_arbeiten(auftrag, programm, ki, b.einstellungen, b.ziel, probe, std::move(reste));
      };
    else
      arbeit = [programm, probe = ffprobe, b = g.bereit](Auftrag& auftrag) {
        _arbeiten(auftrag, programm, b.einstellungen, b.ziel, probe);
      };
    auftrag_->starten([this, werte = g.bereit.temperatur] { waechter_starten(werte); }, std::move(arbeit));
    return;
  }
  _schlange_ende();
}

// This also serves a single run: with no queue running, a lone entry marked running takes the
// result. Success records the output's size; any outcome other than success or cancel fails the
// entry with the job's last line as reason. Outside a queue run, the start button comes back and
// nothing follows.
void ZivivIrirezudApp::_auftrag_beendet() {
  const Auftrag::Ausgang ausgang = auftrag_->ausgang();
  SchlangenPosten* posten = nullptr;
  if (schlange_laeuft_ && schlangen_aktuell_)
    posten = _posten_von(schlangen_aktuell_->eingabe);
  else if (schlange_.size() == 1 && schlange_[0].eintrag.zustand == EintragsZustand::laeuft)
    posten = &schlange_[0];
  if (posten) {
    SchlangenEintrag& e = posten->eintrag;
    std::error_code ec;
    switch (ausgang) {
      case Auftrag::Ausgang::erfolg:
        e.zustand = EintragsZustand::fertig;
        e.groesse = fs::file_size(e.ziel, ec);
        break;
      case Auftrag::Ausgang::abgebrochen:
        e.zustand = EintragsZustand::abgebrochen;
        break;
      default:
        e.zustand = EintragsZustand::fehlgeschlagen;
        e.grund = auftrag_oberflaeche_->letzte_zeile_nehmen();
        if (schlange_laeuft_)
          protokoll_schreiben(T("schlange_eintrag_fehler", {{"nr", schlangen_erledigt_ + 1},
                                                            {"n", schlangen_anzahl_},
                                                            {"name", pfad_text(e.eingabe.filename())},
                                                            {"grund", e.grund}}) +
                              "\n");
    }
    _schlange_sichern();
    _schlange_zeigen();
  }
  if (!schlange_laeuft_) {
    start_knopf->setEnabled(true);
    return;
  }
  ++schlangen_erledigt_;
  schlangen_aktuell_.reset();
  // After a cancel the user may stop the rest; an emptied plan makes _schlange_naechster end the
  // run.
  if (ausgang == Auftrag::Ausgang::abgebrochen &&
      oberflaeche_->ja_nein_dialog(T("schlange_stoppen_titel"), T("schlange_stoppen_text")))
    schlangen_plan_.clear();
  _schlange_naechster();
}

// "Rest" counts every entry that is neither finished, failed nor skipped: waiting, cancelled or
// still marked running.
void ZivivIrirezudApp::_schlange_ende() {
  schlange_laeuft_ = false;
  schlangen_plan_.clear();
  schlangen_aktuell_.reset();
  auftrag_oberflaeche_->still_setzen(false);
  schlange_stand->setVisible(false);
  start_knopf->setEnabled(true);
  std::size_t fertig = 0, fehler = 0, rest = 0;
  for (const auto& p : schlange_) {
    if (p.eintrag.zustand == EintragsZustand::fertig)
      ++fertig;
    else if (p.eintrag.zustand == EintragsZustand::fehlgeschlagen)
      ++fehler;
    else if (p.eintrag.zustand != EintragsZustand::uebersprungen)
      ++rest;
  }
  status_setzen(T("schlange_ende", {{"fertig", fertig}, {"fehler", fehler}, {"rest", rest}}));
  _schlange_zeigen();
}

// Overall progress is (done + current/100) / total × 100. With 1 of 4 done and the current entry
// at 50, that is (1 + 0.5) / 4 × 100 = 37.5, shown as 37. The row number comes from the pointer's
// distance to the start of the queue.
void ZivivIrirezudApp::_schlange_fortschritt(double wert) {
  if (!schlange_laeuft_ || !schlangen_aktuell_) return;
  SchlangenPosten* posten = _posten_von(schlangen_aktuell_->eingabe);
  if (!posten) return;
  posten->eintrag.prozent = static_cast<int>(wert);
  _schlange_zeile(static_cast<std::size_t>(posten - schlange_.data()));
  const double gesamt = (static_cast<double>(schlangen_erledigt_) + wert / 100.0) /
                        static_cast<double>(schlangen_anzahl_) * 100.0;
  schlange_fortschritt->setValue(static_cast<int>(gesamt));
  schlangen_restzeit_.melden(gesamt);
  std::string text =
      T("schlange_stand",
        {{"nr", schlangen_erledigt_ + 1}, {"n", schlangen_anzahl_}, {"pct", static_cast<int>(gesamt)}});
  if (const auto rest = schlangen_restzeit_.rest()) text += "  " + restzeit_text(*rest);
  schlange_stand_label->setText(q(text));
}

}  // namespace zivi
