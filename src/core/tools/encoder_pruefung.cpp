/*
 * Finds out which NVENC encoders and whether CUDA work with the given FFmpeg by running one-frame
 * commands side by side, each on its own thread. Further tests run beside them only when FFmpeg's
 * encoder list names their encoder. EncoderPruefung runs the whole check on one background thread
 * and shares a Zustand with it through a shared_ptr: the thread writes faehigkeiten, then sets
 * fertig, and readers look only after fertig. neu_starten puts a fresh Zustand in place, so an
 * older run still going writes only into the state that was replaced.
 */
#include "tools/encoder_pruefung.h"

#include <algorithm>
#include <array>
#include <exception>

#include "basis/plattform.h"
#include "tools/erfassung.h"

namespace zivi {

namespace fs = std::filesystem;

bool EncoderFaehigkeiten::nvenc(std::string_view name) const {
  if (name == "hevc_nvenc") return hevc_nvenc;
  if (name == "av1_nvenc") return av1_nvenc;
  if (name == "h264_nvenc") return h264_nvenc;
  return false;
}

// 256 x 256: above the smallest frame that every NVENC generation accepts.
std::vector<std::string> encoder_test_befehl(const fs::path& ffmpeg, std::string_view encoder) {
  // One black 256 x 256 frame (25 fps for 0.04 s) is encoded and thrown away by the null muxer, so
  // only the exit status tells the result.
  return {pfad_text(ffmpeg),
          "-hide_banner",
          "-v",
          "error",
          "-f",
          "lavfi",
          "-i",
          "color=c=black:s=256x256:r=25:d=0.04",
          "-frames:v",
          "1",
          "-c:v",
          std::string(encoder),
          "-f",
          "null",
          "-"};
}

// The same frame without an encoder: only the creation of the CUDA device through -init_hw_device
// can fail here.
std::vector<std::string> cuda_test_befehl(const fs::path& ffmpeg) {
  return {pfad_text(ffmpeg),
          "-hide_banner",
          "-v",
          "error",
          "-init_hw_device",
          "cuda",
          "-f",
          "lavfi",
          "-i",
          "color=c=black:s=256x256:r=25:d=0.04",
          "-frames:v",
          "1",
          "-f",
          "null",
          "-"};
}

namespace {

// A test passes only when it ends in time, exits with status 0 and, if `annehmen` is given, that
// function accepts the error text. A start failure or any other exception counts as failed.
bool gelingt(const std::vector<std::string>& befehl, Uhr& uhr,
             const std::function<bool(std::string_view)>& annehmen = {}) {
  try {
    Erfassung e = ausfuehren_und_erfassen(befehl, uhr, ENCODER_TEST_ZEITLIMIT);
    return !e.zeit_abgelaufen && e.exitstatus == 0 && (!annehmen || annehmen(e.fehler));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Example: the line " V....D hevc_nvenc   NVIDIA NVENC hevc encoder" after the rule gives
// "hevc_nvenc". Lines before the rule are skipped, and so is any line with just one word.
std::vector<std::string> encoder_liste_lesen(std::string_view ausgabe) {
  std::vector<std::string> namen;
  bool nach_linie = false;
  while (!ausgabe.empty()) {
    const auto ende = ausgabe.find('\n');
    std::string_view zeile = ausgabe.substr(0, ende);
    ausgabe.remove_prefix(ende == std::string_view::npos ? ausgabe.size() : ende + 1);
    const auto a = zeile.find_first_not_of(" \t\r");
    if (a == std::string_view::npos) continue;
    zeile.remove_prefix(a);
    if (zeile.starts_with("------")) {
      nach_linie = true;
      continue;
    }
    if (!nach_linie) continue;
    const auto wort_ende = zeile.find_first_of(" \t");
    if (wort_ende == std::string_view::npos) continue;
    std::string_view rest = zeile.substr(wort_ende);
    const auto b = rest.find_first_not_of(" \t");
    if (b == std::string_view::npos) continue;
    rest.remove_prefix(b);
    namen.emplace_back(rest.substr(0, rest.find_first_of(" \t\r")));
  }
  return namen;
}

EncoderFaehigkeiten encoder_faehigkeiten_pruefen(const std::optional<fs::path>& ffmpeg, Uhr& uhr,
                                                 const std::vector<ZusatzTest>& zusatz) {
  EncoderFaehigkeiten f;
  if (!ffmpeg) return f;
  std::vector<const ZusatzTest*> gelistet;
  std::vector<char> bestanden;
  std::vector<std::thread> zusatz_faeden;
  // If the list cannot be read, `namen` stays empty and only tests with an empty encoder name run.
  if (!zusatz.empty()) {
    std::vector<std::string> namen;
    try {
      Erfassung e = ausfuehren_und_erfassen({pfad_text(*ffmpeg), "-hide_banner", "-encoders"}, uhr,
                                            ENCODER_TEST_ZEITLIMIT);
      if (!e.zeit_abgelaufen && e.exitstatus == 0) namen = encoder_liste_lesen(e.ausgabe);
    } catch (const std::exception&) {
    }
    for (const auto& t : zusatz)
      if (t.encoder.empty() || std::find(namen.begin(), namen.end(), t.encoder) != namen.end())
        gelistet.push_back(&t);
    // Uses char rather than bool because each thread writes its own element; the packed bits of
    // vector<bool> would make these writes race.
    bestanden.assign(gelistet.size(), 0);
    for (std::size_t i = 0; i < gelistet.size(); ++i)
      zusatz_faeden.emplace_back(
          [&, i] { bestanden[i] = gelingt(gelistet[i]->befehl, uhr, gelistet[i]->annehmen); });
  }
  const std::array<std::pair<std::vector<std::string>, bool*>, 4> tests = {{
      {encoder_test_befehl(*ffmpeg, "hevc_nvenc"), &f.hevc_nvenc},
      {encoder_test_befehl(*ffmpeg, "av1_nvenc"), &f.av1_nvenc},
      {encoder_test_befehl(*ffmpeg, "h264_nvenc"), &f.h264_nvenc},
      {cuda_test_befehl(*ffmpeg), &f.cuda},
  }};
  std::array<std::thread, tests.size()> faeden;
  for (std::size_t i = 0; i < tests.size(); ++i)
    faeden[i] = std::thread([&t = tests[i], &uhr] { *t.second = gelingt(t.first, uhr); });
  for (auto& faden : faeden) faden.join();
  for (auto& faden : zusatz_faeden) faden.join();
  for (std::size_t i = 0; i < gelistet.size(); ++i)
    if (bestanden[i] && gelistet[i]->bit < 32) f.familien |= std::uint32_t{1} << gelistet[i]->bit;
  return f;
}

// Joins the current thread and every replaced one; the time limits of their runs keep each wait
// finite.
EncoderPruefung::~EncoderPruefung() {
  if (faden_.joinable()) faden_.join();
  for (auto& alt : alte_faeden_) alt.join();
}

void EncoderPruefung::starten(std::optional<fs::path> ffmpeg, Uhr& uhr, std::function<void()> fertig,
                              std::vector<ZusatzTest> zusatz) {
  std::lock_guard lock(mutex_);
  // Without FFmpeg nothing can run: no answer, and the hint line says nothing of encoders.
  if (!ffmpeg || faden_.joinable() || zustand_->fertig.gesetzt()) return;
  // The thread keeps its own copy of the state pointer, so a later neu_starten cannot redirect
  // what it writes.
  faden_ = std::thread([z = zustand_, ffmpeg = std::move(ffmpeg), &uhr, fertig = std::move(fertig),
                        zusatz = std::move(zusatz)] {
    z->faehigkeiten = encoder_faehigkeiten_pruefen(ffmpeg, uhr, zusatz);
    z->fertig.setzen();
    if (fertig) fertig();
  });
}

void EncoderPruefung::neu_starten(std::optional<fs::path> ffmpeg, Uhr& uhr, std::function<void()> fertig,
                                  std::vector<ZusatzTest> zusatz) {
  {
    std::lock_guard lock(mutex_);
    if (!ffmpeg) return;
    // Moves the running thread aside and clears faden_, and the new Zustand has fertig unset, so
    // the call to starten below is not refused.
    if (faden_.joinable()) alte_faeden_.push_back(std::move(faden_));
    zustand_ = std::make_shared<Zustand>();
  }
  // Called after the lock is released, because starten locks the same non-recursive mutex.
  starten(std::move(ffmpeg), uhr, std::move(fertig), std::move(zusatz));
}

std::shared_ptr<EncoderPruefung::Zustand> EncoderPruefung::aktuell() const {
  std::lock_guard lock(mutex_);
  return zustand_;
}

std::optional<EncoderFaehigkeiten> EncoderPruefung::ergebnis() const {
  const auto z = aktuell();
  if (!z->fertig.gesetzt()) return std::nullopt;
  return z->faehigkeiten;
}

EncoderFaehigkeiten EncoderPruefung::abwarten(Uhr& uhr, Uhr::Dauer frist) const {
  std::shared_ptr<Zustand> z;
  {
    std::lock_guard lock(mutex_);
    // If no test was ever started and no answer exists, this returns all-false at once instead of
    // waiting out the full `frist`.
    if (!faden_.joinable() && !zustand_->fertig.gesetzt()) return {};
    z = zustand_;
  }
  // Waits outside the lock so other calls are not blocked meanwhile; if time runs out, the result
  // is all-false.
  if (!uhr.warten(z->fertig, frist)) return {};
  return z->faehigkeiten;
}

}  // namespace zivi
