#include "thermal/waechter.h"

#include <algorithm>
#include <charconv>

#include "basis/leerraum.h"
#include "basis/plattform.h"
#include "basis/texte.h"
#include "thermal/hwmon.h"
#include "tools/erfassung.h"
#include "tools/kindprozess.h"

namespace zivi {

std::optional<int> temperatur_lesen(std::string_view ausgabe) {
  std::string_view zeile = beschnitten(ausgabe);
  zeile = beschnitten(zeile.substr(0, zeile.find('\n')));
  // A sign may lead the digits; from_chars takes only the minus.
  if (!zeile.empty() && zeile.front() == '+') {
    zeile.remove_prefix(1);
    if (!zeile.empty() && zeile.front() == '-') return std::nullopt;
  }
  if (zeile.empty()) return std::nullopt;
  int wert = 0;
  const char* ende = zeile.data() + zeile.size();
  auto [weiter, fehler] = std::from_chars(zeile.data(), ende, wert);
  if (fehler != std::errc() || weiter != ende) return std::nullopt;
  return wert;
}

std::optional<int> gpu_temperatur(const std::optional<std::filesystem::path>& nvidia_smi, Uhr& uhr,
                                  bool* aufgegeben) {
  if (!nvidia_smi || nvidia_smi->empty()) return std::nullopt;
  try {
    Erfassung e = ausfuehren_und_erfassen(
        {pfad_text(*nvidia_smi), "--query-gpu=temperature.gpu", "--format=csv,noheader,nounits"}, uhr,
        NVIDIA_SMI_ZEITLIMIT);
    if (aufgegeben) *aufgegeben = e.aufgegeben;
    if (e.zeit_abgelaufen) return std::nullopt;
    return temperatur_lesen(e.ausgabe);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string temperatur_text(int grad) { return "GPU: " + std::to_string(grad) + " \u00b0C"; }

void start_temp(const std::optional<std::filesystem::path>& nvidia_smi, Uhr& uhr, Oberflaeche& ui) {
  if (auto t = gpu_temperatur(nvidia_smi, uhr)) ui.temperatur_anzeigen(temperatur_text(*t), TempFarbe::grau);
}

TemperaturQuelle temperatur_quelle(const std::optional<std::filesystem::path>& nvidia_smi, int karte) {
  if (nvidia_smi && !nvidia_smi->empty()) return {nvidia_smi, std::nullopt};
  const auto wurzel = plattform::sysfs_wurzel();
  return {std::nullopt, wurzel ? drm_karte(*wurzel, karte) : std::nullopt};
}

std::optional<TemperaturAnzeige> temperatur_messen(const TemperaturQuelle& quelle, Uhr& uhr,
                                                   bool* aufgegeben) {
  if (quelle.nvidia_smi) {
    const auto t = gpu_temperatur(quelle.nvidia_smi, uhr, aufgegeben);
    if (!t) return std::nullopt;
    return TemperaturAnzeige{*t, temperatur_text(*t)};
  }
  if (!quelle.hwmon_karte) return std::nullopt;
  const auto m = hwmon_lesen(*quelle.hwmon_karte);
  if (!m) return std::nullopt;
  return TemperaturAnzeige{m->grad, temperatur_text(m->grad) + " (" + m->sensor + ")"};
}

void start_temp(const TemperaturQuelle& quelle, Uhr& uhr, Oberflaeche& ui) {
  if (auto t = temperatur_messen(quelle, uhr)) ui.temperatur_anzeigen(t->text, TempFarbe::grau);
}

WaechterWerte waechter_werte(bool schutz_aktiv, int temp_grenze, int temp_weiter) {
  WaechterWerte w;
  w.schutz_aktiv = schutz_aktiv;
  w.grenze = std::max(temp_grenze, TEMP_PAUSE_MINDESTENS);
  w.weiter = std::min(temp_weiter, w.grenze - TEMP_ABSTAND);
  return w;
}

// ---- One run ---------------------------------------------------------------------------------------

struct TemperaturWaechter::Lauf {
  Lauf(WaechterJob j, Oberflaeche& u, Uhr& c, TemperaturQuelle q, WaechterWerte w)
      : job(j), ui(u), uhr(c), quelle(std::move(q)), werte(w) {}

  WaechterJob job;
  Oberflaeche& ui;
  Uhr& uhr;
  const TemperaturQuelle quelle;
  const WaechterWerte werte;

  // This run's own stop flag: tested at the head of every cycle besides the job's flag, which
  // the next job's start clears again.
  std::atomic<bool> stopp{false};
  // Held by every action of the run (label, decision, the resume at the end). A newer run
  // sets `abgeloest` under it, so that from then on this run acts no more.
  std::mutex handeln;
  bool abgeloest = false;

  Ereignis beendet;  // set as the thread's last act
  std::mutex faden_mutex;
  std::thread faden;

  std::vector<ProzessSlot*> alle_slots() const {
    std::vector<ProzessSlot*> slots = {&job.prozess};
    slots.insert(slots.end(), job.neben.begin(), job.neben.end());
    return slots;
  }

  void schleife() {
    while (!stopp.load() && !job.waechter_stopp.gesetzt()) {
      bool aufgegeben = false;
      const std::optional<TemperaturAnzeige> t = temperatur_messen(quelle, uhr, &aufgegeben);
      // nvidia-smi that gives nothing keeps the last label; a card's sensor that gives nothing
      // says so.
      if (t || aufgegeben || quelle.hwmon_karte) {
        std::lock_guard lock(handeln);
        if (abgeloest) return;
        if (aufgegeben)
          ui.protokoll_schreiben(T("log_kind_aufgegeben", {{"programm", pfad_text(*quelle.nvidia_smi)}}));
        if (t)
          zyklus(t->grad, t->text);
        else if (quelle.hwmon_karte)
          ui.temperatur_anzeigen(T("temp_unbekannt"), TempFarbe::rot);
      }
      uhr.warten(job.waechter_stopp, WAECHTER_TAKT);
    }
    std::lock_guard lock(handeln);
    if (abgeloest) return;
    // A child still held here would stay stopped for good: let it go on (or end).
    for (ProzessSlot* slot : alle_slots()) {
      std::shared_ptr<Kindprozess> kind = slot ? slot->holen() : nullptr;
      if (kind && kind->angehalten()) kind->fortsetzen();
    }
  }

  // One reading: the label, then the decision. Under `handeln`.
  void zyklus(int t, std::string text) {
    // One copy of the slots for the whole cycle. The child objects, not their bare ids: they
    // cannot reach another process that was given the id of an ended child. Whether one is held
    // is the child's own state: a child that ended while held, or a new child, is not.
    std::vector<std::shared_ptr<Kindprozess>> kinder;
    for (ProzessSlot* slot : alle_slots())
      if (std::shared_ptr<Kindprozess> kind = slot ? slot->bewacht_holen() : nullptr) kinder.push_back(kind);
    const bool angehalten =
        std::any_of(kinder.begin(), kinder.end(), [](const auto& k) { return k->angehalten(); });
    TempFarbe farbe = TempFarbe::grau;
    if (angehalten) {
      text += T("temp_pausiert");
      farbe = TempFarbe::rot;
    } else if (t >= werte.grenze - TEMP_ABSTAND) {
      farbe = TempFarbe::orange;
    }
    ui.temperatur_anzeigen(text, farbe);

    if (!werte.schutz_aktiv) return;
    // Too hot, or held and not cool yet: every running child is held (one that started while
    // the others were held, too); cool again: all are resumed together. One log line for each
    // change of the job's state.
    if (t >= werte.grenze || (angehalten && t > werte.weiter)) {
      bool gehalten = false;
      for (const auto& kind : kinder)
        if (kind->laeuft() && !kind->angehalten() && kind->anhalten()) gehalten = true;
      if (gehalten && !angehalten)
        ui.protokoll_schreiben(T("log_temp_pause", {{"temp", t}, {"weiter", werte.weiter}}));
    } else if (angehalten && t <= werte.weiter) {
      bool fortgesetzt = false;
      for (const auto& kind : kinder)
        if (kind->angehalten() && kind->fortsetzen()) fortgesetzt = true;
      if (fortgesetzt) ui.protokoll_schreiben(T("log_temp_weiter", {{"temp", t}}));
    }
  }

  void einholen() {
    std::lock_guard lock(faden_mutex);
    if (faden.joinable()) faden.join();
  }
};

// ---- The watcher -----------------------------------------------------------------------------------

TemperaturWaechter::~TemperaturWaechter() { stoppen(); }

void TemperaturWaechter::starten(WaechterJob job, Oberflaeche& ui, Uhr& uhr,
                                 const std::optional<std::filesystem::path>& nvidia_smi,
                                 WaechterWerte werte) {
  starten(job, ui, uhr,
          TemperaturQuelle{nvidia_smi && !nvidia_smi->empty() ? nvidia_smi : std::nullopt, std::nullopt},
          werte);
}

void TemperaturWaechter::starten(WaechterJob job, Oberflaeche& ui, Uhr& uhr, const TemperaturQuelle& quelle,
                                 WaechterWerte werte) {
  std::lock_guard lock(mutex_);
  aufraeumen();
  for (const auto& alt : laeufe_) {
    {
      std::lock_guard handeln(alt->handeln);
      alt->abgeloest = true;
    }
    alt->stopp.store(true);
    alt->job.waechter_stopp.setzen();  // wakes it when it waits; it ends at the next cycle head
  }
  job.waechter_stopp.zuruecksetzen();

  if (!quelle.nvidia_smi && !quelle.hwmon_karte) {
    ui.temperatur_anzeigen(T("nvidia_smi_fehlt"), TempFarbe::rot);
    return;
  }
  // A card without a sensor: the guard cannot guard.
  if (!quelle.nvidia_smi && !hwmon_lesen(*quelle.hwmon_karte)) {
    ui.temperatur_anzeigen(T("temp_unbekannt"), TempFarbe::rot);
    return;
  }
  auto lauf = std::make_shared<Lauf>(job, ui, uhr, quelle, werte);
  laeufe_.push_back(lauf);
  std::lock_guard faden(lauf->faden_mutex);
  lauf->faden = std::thread([l = lauf.get()] {
    l->schleife();
    l->beendet.setzen();
  });
}

void TemperaturWaechter::stoppen() {
  std::vector<std::shared_ptr<Lauf>> alle;
  {
    std::lock_guard lock(mutex_);
    alle = laeufe_;
  }
  for (const auto& l : alle) {
    l->stopp.store(true);
    l->job.waechter_stopp.setzen();
  }
  for (const auto& l : alle) l->einholen();
  std::lock_guard lock(mutex_);
  aufraeumen();
}

bool TemperaturWaechter::warten_bis_beendet(Uhr& uhr, Uhr::Dauer hoechstens) {
  std::vector<std::shared_ptr<Lauf>> alle;
  {
    std::lock_guard lock(mutex_);
    alle = laeufe_;
  }
  const Uhr::Zeitpunkt frist = uhr.jetzt() + hoechstens;
  for (const auto& l : alle) {
    const Uhr::Dauer rest = std::max(frist - uhr.jetzt(), Uhr::Dauer::zero());
    if (!l->beendet.gesetzt() && !uhr.warten(l->beendet, rest)) return false;
  }
  std::lock_guard lock(mutex_);
  aufraeumen();
  return true;
}

bool TemperaturWaechter::laeuft() const {
  std::lock_guard lock(mutex_);
  return std::any_of(laeufe_.begin(), laeufe_.end(), [](const auto& l) { return !l->beendet.gesetzt(); });
}

void TemperaturWaechter::aufraeumen() {
  std::erase_if(laeufe_, [](const std::shared_ptr<Lauf>& l) {
    if (!l->beendet.gesetzt()) return false;
    l->einholen();
    return true;
  });
}

}  // namespace zivi
