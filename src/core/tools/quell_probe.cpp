#include "tools/quell_probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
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
      "pix_fmt,field_order,channels,start_time,duration,nb_frames:stream_tags=language,title,handler_name,"
      "DURATION:stream_disposition",
      "-show_entries",
      "chapter=id",
      "-show_entries",
      "format=duration,start_time",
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

// A time in seconds of FFprobe's output (a decimal text, or Matroska's tag "00:00:04.023000000");
// nothing when it is missing or not a finite time within QUELL_DAUER_MAX of zero.
std::optional<double> zeit_eintrag(const json& objekt, const char* name) {
  const std::string text = text_eintrag(objekt, name);
  std::optional<double> wert;
  if (const auto a = text.find(':'), b = text.rfind(':'); a != std::string::npos && b != a) {
    const auto h = dezimalzahl_lesen(text.substr(0, a)), m = dezimalzahl_lesen(text.substr(a + 1, b - a - 1)),
               s = dezimalzahl_lesen(text.substr(b + 1));
    if (h && m && s) wert = *h * 3600.0 + *m * 60.0 + *s;
  } else {
    wert = dezimalzahl_lesen(text);
  }
  if (!wert || !(std::abs(*wert) <= QUELL_DAUER_MAX)) return std::nullopt;
  return wert;
}

// Where the picture begins after the container's start, how long it runs and how many frames
// the container states. What the file does not tell, or tells beyond reason, stays unknown:
// the picture's timing never fails the probe.
void bild_zeiten_lesen(const json& daten, const json& strom, QuellDaten& q) {
  std::optional<double> format_start;
  if (auto format = daten.find("format"); format != daten.end() && format->is_object())
    format_start = zeit_eintrag(*format, "start_time");
  const std::optional<double> start = zeit_eintrag(strom, "start_time");
  if (start && format_start) q.bild_start = std::clamp(*start - *format_start, 0.0, QUELL_DAUER_MAX);
  // MP4 states the stream's own length; Matroska only its end, as a tag.
  if (auto dauer = zeit_eintrag(strom, "duration"); dauer && *dauer > 0) {
    q.bild_dauer = *dauer;
  } else if (auto tags = strom.find("tags"); tags != strom.end() && tags->is_object()) {
    if (auto ende = zeit_eintrag(*tags, "DURATION"); ende && start && *ende > *start)
      q.bild_dauer = *ende - *start;
  }
  if (auto n = dezimalzahl_lesen(text_eintrag(strom, "nb_frames"));
      n && *n > 0 && *n < 1e15 && *n == std::floor(*n))
    q.bilder = static_cast<long long>(*n);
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

  bild_zeiten_lesen(daten, strom, q);

  q.transfer = klein(text_eintrag(strom, "color_transfer"));
  auto angabe = [&](const char* name) {
    std::string wert = klein(text_eintrag(strom, name));
    return wert == "unknown" || wert == "unspecified" || wert == "reserved" ? std::string() : wert;
  };
  q.matrix = angabe("color_space");
  q.primaer = angabe("color_primaries");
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

std::vector<std::string> mp4_probe_befehl(const fs::path& ffmpeg, const fs::path& pfad, std::size_t nr,
                                          const fs::path& datei) {
  return {pfad_text(ffmpeg),
          "-v",
          "error",
          "-nostdin",
          "-y",
          "-i",
          werkzeug_pfad(pfad),
          "-map",
          "0:a:" + std::to_string(nr),
          "-c",
          "copy",
          "-t",
          "0.1",
          "-f",
          "mp4",
          werkzeug_pfad(datei)};
}

QuellInfo mp4_ton_erfragen(const std::optional<fs::path>& ffmpeg, const fs::path& pfad, QuellInfo info,
                           Uhr& uhr) {
  if (!ffmpeg || info.leer() || info->spuren.ton.empty()) return info;
  QuellDaten daten = info.daten();
  std::error_code ec;
  const fs::path ordner = fs::temp_directory_path(ec);
  if (ec) return info;
  std::map<std::string, std::optional<bool>> antworten;  // by codec
  for (std::size_t nr = 0; nr < daten.spuren.ton.size(); ++nr) {
    QuellSpur& spur = daten.spuren.ton[nr];
    if (auto it = antworten.find(spur.codec); it != antworten.end()) {
      spur.mp4_kopierbar = it->second;
      continue;
    }
    const fs::path datei = ordner / ("zivi_mp4_probe_" + einmaliger_namensteil() + ".mp4");
    std::optional<bool> antwort;
    try {
      const Erfassung e =
          ausfuehren_und_erfassen(mp4_probe_befehl(*ffmpeg, pfad, nr, datei), uhr, MP4_PROBE_ZEITLIMIT);
      if (!e.zeit_abgelaufen) antwort = e.exitstatus == 0;
    } catch (const std::exception&) {
    }
    fs::remove(datei, ec);
    antworten[spur.codec] = antwort;
    spur.mp4_kopierbar = antwort;
  }
  return QuellInfo(std::move(daten));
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
