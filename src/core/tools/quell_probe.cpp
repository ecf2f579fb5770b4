#include "tools/quell_probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "basis/optionen.h"
#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "basis/texte.h"
#include "tools/erfassung.h"

namespace zivi {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::vector<std::string> ffprobe_befehl(const fs::path& ffprobe, const fs::path& pfad) {
  return {
      pfad_text(ffprobe),
      "-v",
      "error",
      "-show_entries",
      "stream=codec_type,width,height,codec_name,avg_frame_rate,color_transfer,color_primaries,color_space,"
      "pix_fmt,field_order,channels:stream_tags=language,title,handler_name:stream_disposition",
      "-show_entries",
      "chapter=id",
      "-show_entries",
      "format=duration",
      "-of",
      "json",
      werkzeug_pfad(pfad)};
}

namespace {

// A width or height: a whole JSON number that an int holds. Anything else fails the probe
// (a number with a fraction or an exponent, or one beyond the range, has no pixel count).
int pixel(const json& strom, const char* name) {
  const json& wert = strom.at(name);
  if (wert.is_number_integer()) {
    if (wert.is_number_unsigned()) {
      const auto n = wert.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(n);
    } else {
      const auto n = wert.get<std::int64_t>();
      if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
        return static_cast<int>(n);
    }
  }
  throw std::invalid_argument(name);
}

// Rounded to two decimals on the exact value, halves to even.
double auf_hundertstel(double wert) {
  char puffer[400];
  auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert, std::chars_format::fixed, 2);
  if (fehler != std::errc()) return wert;
  double gerundet = wert;
  std::from_chars(puffer, ende, gerundet);
  return gerundet;
}

// A text entry; "" for a missing or null entry.
std::string text_eintrag(const json& objekt, const char* name) {
  auto it = objekt.find(name);
  if (it == objekt.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// The flags a job carries from track to track, in FFmpeg's order and by its names.
constexpr std::string_view MERKMALE[] = {"default",         "dub",           "original",   "comment",
                                         "lyrics",          "karaoke",       "forced",     "hearing_impaired",
                                         "visual_impaired", "clean_effects", "captions",   "descriptions",
                                         "metadata",        "dependent",     "still_image"};

// The names FFmpeg and Apple's tools give every track of a kind: no title of the track's own.
bool allgemeiner_name(const std::string& name) {
  return name == "SoundHandler" || name == "VideoHandler" || name == "SubtitleHandler" ||
         name.starts_with("Core Media ");
}

// A stream's tags and flags. What is missing or of another type stays empty: a track's tags
// never fail the probe.
QuellSpur spur_lesen(const json& strom) {
  QuellSpur spur;
  if (auto it = strom.find("codec_name"); it != strom.end() && !it->is_null())
    spur.codec = it->is_string() ? it->get<std::string>() : it->dump();
  if (auto tags = strom.find("tags"); tags != strom.end() && tags->is_object()) {
    spur.sprache = text_eintrag(*tags, "language");
    spur.titel = text_eintrag(*tags, "title");
    // MP4 has no track titles; the handler's name stands in for one where it is not the tool's.
    if (spur.titel.empty())
      if (std::string name = text_eintrag(*tags, "handler_name"); !allgemeiner_name(name)) spur.titel = name;
  }
  if (auto d = strom.find("disposition"); d != strom.end() && d->is_object())
    for (std::string_view merkmal : MERKMALE)
      if (auto it = d->find(merkmal);
          it != d->end() && it->is_number_integer() && it->get<std::int64_t>() == 1)
        spur.merkmale.emplace_back(merkmal);
  if (auto it = strom.find("channels"); it != strom.end() && it->is_number_integer()) {
    const auto n = it->get<std::int64_t>();
    if (n > 0 && n <= 1024) spur.kanaele = static_cast<int>(n);
  }
  return spur;
}

// The streams beside the first video stream `video`, and the chapters.
QuellSpuren spuren_lesen(const json& daten, const json& video) {
  QuellSpuren spuren;
  spuren.bekannt = true;
  spuren.video = spur_lesen(video);
  for (const json& strom : daten.at("streams")) {
    const std::string art = text_eintrag(strom, "codec_type");
    if (art == "audio")
      spuren.ton.push_back(spur_lesen(strom));
    else if (art == "subtitle")
      spuren.untertitel.push_back(spur_lesen(strom));
    else if (art == "attachment")
      ++spuren.anhaenge;
  }
  if (auto kapitel = daten.find("chapters"); kapitel != daten.end() && kapitel->is_array())
    spuren.kapitel =
        static_cast<int>(std::min<std::size_t>(kapitel->size(), std::numeric_limits<int>::max()));
  return spuren;
}

// Throws on anything that fails the probe.
QuellDaten lesen(std::string_view text) {
  const json daten = json::parse(text);
  const json& stroeme = daten.at("streams");
  if (!stroeme.is_array()) throw std::invalid_argument("streams");
  const json* video = nullptr;
  for (const json& s : stroeme)
    if (text_eintrag(s, "codec_type") == "video") {
      video = &s;
      break;
    }
  if (!video) throw std::invalid_argument("no video stream");
  const json& strom = *video;
  QuellDaten q;
  q.breite = pixel(strom, "width");
  q.hoehe = pixel(strom, "height");
  if (auto it = strom.find("codec_name"); it != strom.end())
    q.codec = it->is_string() ? it->get<std::string>() : it->dump();

  const std::string rate =
      strom.contains("avg_frame_rate") ? strom.at("avg_frame_rate").get<std::string>() : "0/1";
  const auto bruch = bruch_lesen(rate);
  if (!bruch) throw std::invalid_argument("frame rate");
  if (bruch->nenner == 0) {
    q.fps = 0;
    q.fps_ganzzahl = true;
  } else {
    q.fps = auf_hundertstel(bruch->zaehler / bruch->nenner);
    // A quotient beyond every double, or a rate below zero, is no frame rate.
    if (!std::isfinite(q.fps) || q.fps < 0) throw std::invalid_argument("frame rate");
    if (q.fps == 0) q.fps = 0;  // a negative zero ("-1/1000") would be written "-0.0"
  }
  q.fps_bruch = q.fps != 0 ? rate : "30/1";

  if (auto format = daten.find("format"); format != daten.end() && format->is_object())
    if (auto d = format->find("duration"); d != format->end()) {
      std::optional<double> wert =
          d->is_number() ? d->get<double>() : dezimalzahl_lesen(d->get<std::string>());
      if (!wert || !(*wert >= 0 && *wert <= QUELL_DAUER_MAX)) throw std::invalid_argument("duration");
      q.dauer = *wert == 0 ? 0.0 : *wert;  // no negative zero
    }

  q.transfer = klein(text_eintrag(strom, "color_transfer"));
  q.hdr = q.transfer == "smpte2084" || q.transfer == "arib-std-b67";
  const std::string feld = klein(text_eintrag(strom, "field_order"));
  q.interlaced = feld == "tt" || feld == "bb" || feld == "tb" || feld == "bt";
  q.spuren = spuren_lesen(daten, strom);
  return q;
}

}  // namespace

QuellInfo quell_info_aus_json(std::string_view json_text) {
  try {
    return QuellInfo(lesen(json_text));
  } catch (const std::exception&) {
    return QuellInfo();
  }
}

QuellInfo video_info_lesen(const std::optional<fs::path>& ffprobe, const fs::path& pfad, Uhr& uhr) {
  if (!ffprobe) return QuellInfo();
  try {
    Erfassung e = ausfuehren_und_erfassen(ffprobe_befehl(*ffprobe, pfad), uhr, FFPROBE_ZEITLIMIT);
    if (e.zeit_abgelaufen) return QuellInfo();
    return quell_info_aus_json(e.ausgabe);
  } catch (const std::exception&) {
    return QuellInfo();
  }
}

std::string fps_text(const QuellDaten& daten) {
  return daten.fps_ganzzahl ? std::string("0") : als_text(daten.fps);
}

std::string quell_info_zeile(const QuellInfo& info) {
  if (info.leer()) return T("info_lesefehler");
  const QuellDaten& q = info.daten();
  // Limited as the probe limits it, so that the cut to whole seconds always fits.
  const long long sekunden = q.dauer > 0 ? static_cast<long long>(std::min(q.dauer, QUELL_DAUER_MAX)) : 0;
  std::string zeile = T("quelle_info", {{"b", q.breite},
                                        {"h", q.hoehe},
                                        {"codec", q.codec},
                                        {"fps", fps_text(q)},
                                        {"m", sekunden / 60},
                                        {"s", sekunden % 60}});
  if (q.interlaced) zeile += "  |  " + T("interlaced");
  return zeile;
}

std::vector<Dateityp> video_dateitypen() {
  return {{T("ft_videos"), std::string(VIDEO_FORMATE.videos)},
          {T("ft_alle"), std::string(VIDEO_FORMATE.alle)}};
}

namespace {
VideoWahl video_laden(const fs::path& pfad, const std::optional<fs::path>& ffprobe, Uhr& uhr) {
  VideoWahl wahl;
  wahl.eingabe_datei = pfad;
  wahl.datei_name = pfad_text(pfad.filename());
  wahl.quell_info = video_info_lesen(ffprobe, pfad, uhr);
  wahl.info_zeile = quell_info_zeile(wahl.quell_info);
  return wahl;
}
}  // namespace

std::optional<VideoWahl> video_waehlen(Oberflaeche& ui, const std::optional<fs::path>& ffprobe, Uhr& uhr) {
  auto pfad = ui.oeffnen_dialog(T("dlg_video_waehlen"), video_dateitypen());
  if (!pfad || pfad->empty()) return std::nullopt;
  return video_laden(*pfad, ffprobe, uhr);
}

std::optional<VideoWahl> video_vorgegeben(Oberflaeche& ui, const fs::path& pfad,
                                          const std::optional<fs::path>& ffprobe, Uhr& uhr) {
  std::error_code ec;
  fs::path absolut = fs::absolute(pfad, ec);
  if (ec) absolut = pfad;
  if (!fs::is_regular_file(absolut, ec)) {
    ui.fehler_dialog(T("fehler_titel"), T("start_video_fehlt", {{"pfad", pfad_text(absolut)}}));
    return std::nullopt;
  }
  return video_laden(absolut, ffprobe, uhr);
}

}  // namespace zivi
