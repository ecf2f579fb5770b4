/*
 * Checks a finished output against what the job planned. FFprobe's JSON for the output, and for
 * the source, is read into AusgabeDaten: the first video and audio streams, track counts, chapters
 * and format times. Every number is held to a sane range. soll_bilder_fuer derives the expected
 * frame count, exact or estimated. ausgabe_vergleichen turns each mismatch in frames, audio
 * length, size, codec, colour mode or tracks into a catalogue text. ausgabe_pruefen runs the
 * probes under the job's Uhr with FFPROBE_ZEITLIMIT and builds the log line from the findings.
 */
#include "jobs/ausgabe_pruefung.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "basis/texte.h"
#include "planning/encoder_wahl.h"
#include "planning/spuren.h"
#include "tools/erfassung.h"
#include "tools/quell_probe.h"

namespace zivi {

namespace fs = std::filesystem;
using json = nlohmann::json;

// -count_packets makes FFprobe fill nb_read_packets by reading every packet. Without it that field
// stays absent, and the count comes from nb_frames or the duration instead.
std::vector<std::string> pruef_probe_befehl(const fs::path& ffprobe, const fs::path& datei, bool zaehlen) {
  std::vector<std::string> befehl = {pfad_text(ffprobe), "-v", "error"};
  if (zaehlen) befehl.emplace_back("-count_packets");
  befehl.insert(befehl.end(),
                {"-show_entries",
                 "stream=codec_type,codec_name,width,height,pix_fmt,color_primaries,color_transfer,"
                 "avg_frame_rate,duration,start_time,nb_frames,nb_read_packets:stream_tags=DURATION",
                 "-show_entries", "chapter=id", "-show_entries", "format=duration,start_time", "-of", "json",
                 werkzeug_pfad(datei)});
  return befehl;
}

namespace {

// The sane ranges of what FFprobe reports: a value beyond them (a damaged file, a broken tool)
// is unknown, never converted.
constexpr double DAUER_HOECHSTENS = 1e8;  // seconds, about three years
constexpr double RATE_MINDESTENS = 1e-3;  // frames per second
constexpr double RATE_HOECHSTENS = 1e5;
// 65536 pixels.
constexpr double PIXEL_HOECHSTENS = 1 << 16;             // width or height
constexpr double BILDER_HOECHSTENS = double(1LL << 50);  // video packets

// A number of the JSON (or a text holding one) within [0, hoechstens]; nothing otherwise.
std::optional<double> zahl(const json& wert, double hoechstens) {
  // FFprobe prints many numbers as JSON strings, so both forms are read. The negated range test
  // also rejects NaN, for which both comparisons are false.
  std::optional<double> d;
  if (wert.is_number())
    d = wert.get<double>();
  else if (wert.is_string())
    d = dezimalzahl_lesen(wert.get_ref<const std::string&>());
  if (!d || !(*d >= 0 && *d <= hoechstens)) return std::nullopt;
  return d;
}

// A whole number of the JSON within [0, hoechstens] (as zahl); nothing for a fraction.
std::optional<std::int64_t> ganz(const json& wert, double hoechstens) {
  const auto d = zahl(wert, hoechstens);
  // "24" and 24.0 give 24, while 24.5 gives nothing.
  if (!d || *d != std::floor(*d)) return std::nullopt;
  return static_cast<std::int64_t>(*d);
}

// An empty text for a missing or non-string field, so callers compare against names without
// checking first.
std::string text(const json& strom, const char* name) {
  auto it = strom.find(name);
  return it != strom.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "00:00:01.040000000", Matroska's duration tag.
std::optional<double> zeitmarke(const std::string& t) {
  // "00:00:01.040000000" gives 0*3600 + 0*60 + 1.04 = 1.04 s. Each of the three parts must be
  // consumed whole, so "1:2:3x" fails, and a negative hour or minute is rejected below.
  int h = 0, m = 0;
  double s = 0;
  const auto a = t.find(':'), b = t.find(':', a == std::string::npos ? 0 : a + 1);
  if (a == std::string::npos || b == std::string::npos) return std::nullopt;
  auto teil = [&](std::size_t von, std::size_t bis, auto& ziel) {
    auto [ende, fehler] = std::from_chars(t.data() + von, t.data() + bis, ziel);
    return fehler == std::errc() && ende == t.data() + bis;
  };
  if (!teil(0, a, h) || !teil(a + 1, b, m) || !teil(b + 1, t.size(), s)) return std::nullopt;
  const double sekunden = h * 3600.0 + m * 60.0 + s;
  if (!(h >= 0 && m >= 0 && sekunden >= 0 && sekunden <= DAUER_HOECHSTENS)) return std::nullopt;
  return sekunden;
}

// A stated duration that is out of range does not end the search: it falls through to the Matroska
// tag.
std::optional<double> strom_dauer(const json& strom) {
  if (auto it = strom.find("duration"); it != strom.end())
    if (auto d = zahl(*it, DAUER_HOECHSTENS)) return d;
  if (auto tags = strom.find("tags"); tags != strom.end() && tags->is_object())
    if (auto d = tags->find("DURATION"); d != tags->end() && d->is_string())
      return zeitmarke(d->get<std::string>());
  return std::nullopt;
}

// A frame rate "N/D"; 0 when it is unknown or beyond its sane range.
double rate(const std::string& text) {
  const auto bruch = bruch_lesen(text);
  // A zero denominator, or any text that is not a fraction, gives 0, which the callers treat as an
  // unknown rate.
  if (!bruch || bruch->nenner == 0) return 0.0;
  const double wert = bruch->zaehler / bruch->nenner;
  return wert >= RATE_MINDESTENS && wert <= RATE_HOECHSTENS ? wert : 0.0;
}

// Any pixel format containing "10", such as "yuv420p10le", counts as ten bits.
bool zehn_bit(const std::string& pix_fmt) { return pix_fmt.find("10") != std::string::npos; }

// For example "yuv420p10le bt2020/smpte2084", or "yuv420p ?/?" when the colour tags are missing.
std::string farbe_text(const AusgabeDaten& d) {
  auto oder = [](const std::string& s) { return s.empty() ? std::string("?") : s; };
  return oder(d.pix_fmt) + " " + oder(d.primaries) + "/" + oder(d.transfer);
}

// An unknown encoder gives an empty codec, so the codec comparison is skipped.
std::string_view codec_von(std::string_view encoder) {
  if (ist_hevc_encoder(encoder)) return "hevc";
  if (ist_av1_encoder(encoder)) return "av1";
  if (ist_h264_encoder(encoder)) return "h264";
  return "";
}

// llround rounds halves away from zero: 239.5 gives "240".
std::string gerundet(double d) { return std::to_string(std::llround(d)); }

// Beyond the tolerance, not merely by the rounding of the durations FFprobe prints.
bool darueber(double abweichung, double toleranz) { return std::abs(abweichung) > toleranz + 1e-6; }

}  // namespace

std::optional<AusgabeDaten> pruef_daten_aus_json(std::string_view eingabe) {
  try {
    // A parse error, or a missing "streams" key (at throws), ends in the catch below as nothing.
    const json daten = json::parse(eingabe);
    const json& stroeme = daten.at("streams");
    AusgabeDaten d;
    bool video = false, ton = false;
    std::optional<double> bild_start;
    for (const json& s : stroeme) {
      const std::string art = text(s, "codec_type");
      // Only the first video stream and the first audio stream fill the fields; the track counts
      // below go over all streams.
      if (art == "video" && !video) {
        video = true;
        d.codec = text(s, "codec_name");
        d.pix_fmt = text(s, "pix_fmt");
        d.primaries = text(s, "color_primaries");
        d.transfer = text(s, "color_transfer");
        auto pixel = [&](const char* name) {
          const auto it = s.find(name);
          // A missing or invalid width or height becomes 0, which then fails the size comparison.
          return static_cast<int>(it == s.end() ? 0 : ganz(*it, PIXEL_HOECHSTENS).value_or(0));
        };
        d.breite = pixel("width");
        d.hoehe = pixel("height");
        d.fps = rate(text(s, "avg_frame_rate"));
        if (auto it = s.find("nb_read_packets"); it != s.end())
          d.bilder = ganz(*it, BILDER_HOECHSTENS).value_or(-1);
        d.bild_dauer = strom_dauer(s);
        if (auto it = s.find("nb_frames"); it != s.end())
          d.angegeben = ganz(*it, BILDER_HOECHSTENS).value_or(-1);
        if (auto it = s.find("start_time"); it != s.end()) bild_start = zahl(*it, DAUER_HOECHSTENS);
        // MP4 states the stream's own length; Matroska only its end, as a tag.
        if (auto it = s.find("duration"); it != s.end()) d.bild_spanne = zahl(*it, DAUER_HOECHSTENS);
        // For example, a DURATION tag of 10.5 s with start_time 0.5 gives a span of 10.0 s.
        if (!d.bild_spanne && d.bild_dauer && bild_start && *d.bild_dauer > *bild_start)
          d.bild_spanne = *d.bild_dauer - *bild_start;
      } else if (art == "audio" && !ton) {
        ton = true;
        d.ton_dauer = strom_dauer(s);
        if (!d.ton_dauer) d.ton_dauer = 0.0;  // audio is there; its length unknown
      }
      if (art == "audio") ++d.tonspuren;
      if (art == "subtitle") ++d.untertitel;
      if (art == "attachment") ++d.anhaenge;
    }
    if (auto k = daten.find("chapters"); k != daten.end() && k->is_array()) d.kapitel = k->size();
    // Tested only after the loop, so a file whose streams hold no video gives nothing, however
    // complete the rest is.
    if (!video) return std::nullopt;
    if (auto f = daten.find("format"); f != daten.end() && f->is_object()) {
      if (auto it = f->find("duration"); it != f->end()) d.datei_dauer = zahl(*it, DAUER_HOECHSTENS);
      // The picture's start is measured from the file's start. A stream starting at 1.5 s in a
      // file starting at 1.0 s gives 0.5 s; it stays unset unless the stream starts later.
      if (auto it = f->find("start_time"); it != f->end() && bild_start)
        if (auto start = zahl(*it, DAUER_HOECHSTENS); start && *bild_start > *start)
          d.bild_start = *bild_start - *start;
    }
    // The last fallback for the length: 240 packets at 24 fps give 10 s.
    if (!d.bild_dauer && d.bilder >= 0 && d.fps > 0)
      if (const double dauer = static_cast<double>(d.bilder) / d.fps; dauer <= DAUER_HOECHSTENS)
        d.bild_dauer = dauer;
    return d;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<double> soll_bilder(const AusgabeDaten& quelle) {
  // The video stream's own length is preferred over the file's. For example, 10 s × 24 fps gives
  // 240 frames, as an estimate.
  const std::optional<double> dauer = quelle.bild_dauer ? quelle.bild_dauer : quelle.datei_dauer;
  if (!dauer || quelle.fps <= 0) return std::nullopt;
  return *dauer * quelle.fps;
}

std::optional<SollBilder> soll_bilder_fuer(const std::optional<AusgabeDaten>& quelle,
                                           const AuftragsEinstellungen& e) {
  const bool record = e.quell_info.vollstaendig();
  // Exact counts come first. For the AI method, the source rate over the picture's span; for the
  // classic method, the source's counted packets, then its stated nb_frames, then the record's
  // count. Only when none is known do the estimates below apply.
  if (e.ki_methode) {
    // The constant rate the job's extraction used, over the span of the picture.
    double r = record ? rate(e.quell_info->fps_bruch) : 0.0;
    if (r <= 0 && quelle) r = quelle->fps;
    std::optional<double> start, spanne;
    if (quelle && quelle->bild_spanne) {
      start = quelle->bild_start;
      spanne = quelle->bild_spanne;
    } else if (record && e.quell_info->bild_dauer) {
      start = e.quell_info->bild_start;
      spanne = e.quell_info->bild_dauer;
    }
    // Rounding both ends matches the frames a constant-rate extraction emits. With start 0.5 s,
    // span 10 s and 24 fps: round(252) − round(12) = 240.
    if (r > 0 && spanne) return SollBilder{std::round((*start + *spanne) * r) - std::round(*start * r), true};
  } else {
    // Every frame of the source once.
    if (quelle && quelle->bilder >= 0) return SollBilder{static_cast<double>(quelle->bilder), true};
    if (quelle && quelle->angegeben >= 0) return SollBilder{static_cast<double>(quelle->angegeben), true};
    if (record && e.quell_info->bilder >= 0)
      return SollBilder{static_cast<double>(e.quell_info->bilder), true};
  }
  if (quelle)
    if (auto n = soll_bilder(*quelle)) return SollBilder{*n, false};
  // The record's total length times its rate, also only an estimate.
  if (record && e.quell_info->dauer > 0)
    return SollBilder{e.quell_info->dauer * rate(e.quell_info->fps_bruch), false};
  return std::nullopt;
}

std::vector<std::string> ausgabe_vergleichen(const AusgabeDaten& aus,
                                             const std::optional<AusgabeDaten>& quelle,
                                             const AuftragsEinstellungen& e, const AuftragsZiel& ziel) {
  std::vector<std::string> abweichungen;

  const std::optional<SollBilder> soll = soll_bilder_fuer(quelle, e);
  // An exact expectation must be met to the frame. An estimate may differ by BILDER_TOLERANZ
  // before it counts.
  if (soll && aus.bilder >= 0 &&
      (soll->genau ? static_cast<double>(aus.bilder) != soll->n
                   : darueber(static_cast<double>(aus.bilder) - soll->n, BILDER_TOLERANZ)))
    abweichungen.push_back(T("pruefung_bilder", {{"n", aus.bilder}, {"soll", gerundet(soll->n)}}));

  // Compared only when both lengths are known.
  if (aus.ton_dauer && aus.bild_dauer && darueber(*aus.ton_dauer - *aus.bild_dauer, TON_TOLERANZ_S))
    abweichungen.push_back(
        T("pruefung_ton", {{"ms", gerundet(std::abs(*aus.ton_dauer - *aus.bild_dauer) * 1000)}}));

  // Size is compared to the target exactly; an unreadable size of 0 always differs.
  if (aus.breite != ziel.breite || aus.hoehe != ziel.hoehe)
    abweichungen.push_back(T("pruefung_groesse",
                             {{"b", aus.breite}, {"h", aus.hoehe}, {"sb", ziel.breite}, {"sh", ziel.hoehe}}));

  if (const auto codec = codec_von(ziel.encoder); !codec.empty() && aus.codec != codec)
    abweichungen.push_back(T("pruefung_codec", {{"ist", aus.codec}, {"soll", codec}}));

  // The colour mode: the bit depth, and the tags of the HDR modes; SDR must not be tagged HDR.
  bool farbe_passt = true;
  std::string soll_farbe;
  // sdr8 requires exactly "yuv420p". Both SDR modes reject the PQ and HLG transfer tags, so an
  // HDR-tagged output fails even at the right depth.
  switch (e.modus) {
    case Farbmodus::sdr8:
      farbe_passt = aus.pix_fmt == "yuv420p" && aus.transfer != "smpte2084" && aus.transfer != "arib-std-b67";
      soll_farbe = "yuv420p, SDR";
      break;
    case Farbmodus::sdr10:
      farbe_passt = zehn_bit(aus.pix_fmt) && aus.transfer != "smpte2084" && aus.transfer != "arib-std-b67";
      soll_farbe = "10 Bit, SDR";
      break;
    case Farbmodus::hdr10:
    case Farbmodus::hdr_erhalt: {
      std::string transfer = "smpte2084";
      // For hdr_erhalt the source's own transfer is expected, for example arib-std-b67 for an HLG
      // source; otherwise smpte2084.
      if (e.modus == Farbmodus::hdr_erhalt && e.quell_info.vollstaendig() && !e.quell_info->transfer.empty())
        transfer = e.quell_info->transfer;
      farbe_passt = zehn_bit(aus.pix_fmt) && aus.primaries == "bt2020" && aus.transfer == transfer;
      soll_farbe = "10 Bit bt2020/" + transfer;
      break;
    }
  }
  if (!farbe_passt)
    abweichungen.push_back(T("pruefung_farbe", {{"ist", farbe_text(aus)}, {"soll", soll_farbe}}));

  // The tracks as planned; a record that does not list them plans none.
  const SpurenPlan plan = spuren_planen(e.quell_info, behaelter_von(ziel.ziel));
  // When the plan does not know the tracks, none of the four counts is checked.
  if (plan.bekannt) {
    auto zaehlen = [&](const char* schluessel, std::size_t ist, std::size_t soll) {
      if (ist != soll) abweichungen.push_back(T(schluessel, {{"n", ist}, {"soll", soll}}));
    };
    zaehlen("pruefung_tonspuren", aus.tonspuren, plan.ton);
    zaehlen("pruefung_untertitel", aus.untertitel, plan.untertitel.size());
    zaehlen("pruefung_anhaenge", aus.anhaenge, plan.anhaenge);
    zaehlen("pruefung_kapitel", aus.kapitel, plan.kapitel);
  }
  return abweichungen;
}

std::string AusgabeBefund::warnung() const {
  std::string text;
  // The findings are joined with "; " and no separator at the start.
  for (const auto& a : abweichungen) text += (text.empty() ? "" : "; ") + a;
  return text;
}

AusgabeBefund ausgabe_pruefen(const std::optional<fs::path>& ffprobe, const AuftragsEinstellungen& e,
                              const AuftragsZiel& ziel, Uhr& uhr) {
  AusgabeBefund befund;
  const std::string weggelassen = spuren_weggelassen_text(e.quell_info, behaelter_von(ziel.ziel));
  // Without FFprobe nothing is checked: the log only says so, plus the note of omitted tracks.
  if (!ffprobe) {
    befund.protokoll = T("log_pruefung_ohne_ffprobe") + weggelassen;
    return befund;
  }
  auto probe = [&](const fs::path& datei, bool zaehlen) -> std::optional<AusgabeDaten> {
    try {
      Erfassung erf =
          ausfuehren_und_erfassen(pruef_probe_befehl(*ffprobe, datei, zaehlen), uhr, FFPROBE_ZEITLIMIT);
      // A timeout, a non-zero exit or a thrown error all count as unreadable.
      if (erf.zeit_abgelaufen || erf.exitstatus != 0) return std::nullopt;
      return pruef_daten_aus_json(erf.ausgabe);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  const std::optional<AusgabeDaten> aus = probe(ziel.ziel, true);
  if (!aus) {
    befund.abweichungen.push_back(T("pruefung_nicht_lesbar"));
  } else {
    befund.geprueft = true;
    // A classic output holds every source frame: counted where the container states no count.
    std::optional<AusgabeDaten> quelle = probe(e.eingabe_datei, false);
    if (quelle && !e.ki_methode && quelle->angegeben < 0) {
      if (auto gezaehlt = probe(e.eingabe_datei, true)) quelle = gezaehlt;
    }
    befund.abweichungen = ausgabe_vergleichen(*aus, quelle, e, ziel);
  }
  // Reached with `aus` set only: an unreadable output always adds a deviation, so the dereferences
  // are never reached without it.
  if (befund.abweichungen.empty())
    befund.protokoll = T("log_pruefung_ok", {{"n", aus->bilder},
                                             {"b", aus->breite},
                                             {"h", aus->hoehe},
                                             {"codec", aus->codec},
                                             {"farbe", farbe_text(*aus)}});
  else
    befund.protokoll = T("log_pruefung_warnung", {{"abweichungen", befund.warnung()}});
  // The note of tracks left out for the container ends every log line.
  befund.protokoll += weggelassen;
  return befund;
}

}  // namespace zivi
