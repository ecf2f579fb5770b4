#include "planning/spuren.h"

#include <algorithm>

#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "basis/texte.h"

namespace zivi {

namespace {

// Text subtitles that Matroska holds as they are; any other text subtitle becomes SubRip there.
constexpr std::string_view MKV_TEXT[] = {"subrip", "srt", "ass", "ssa", "webvtt", "text"};
// Text subtitles FFmpeg reads as text, so that it can write them as mov_text or SubRip.
constexpr std::string_view TEXT[] = {"subrip",   "srt",      "ass",       "ssa",        "webvtt",  "mov_text",
                                     "text",     "microdvd", "subviewer", "subviewer1", "jacosub", "sami",
                                     "realtext", "mpl2",     "pjs",       "vplayer",    "stl"};
constexpr std::string_view BILD[] = {"hdmv_pgs_subtitle", "dvd_subtitle", "dvb_subtitle"};
// Audio that MP4 takes as it is where the FFmpeg at hand was not asked (QuellSpur::mp4_kopierbar);
// a track of another codec (PCM, TrueHD, Vorbis, FLAC, ...) cannot be copied into MP4 and is
// encoded to AAC there even with "keep audio": a copy would fail the job.
constexpr std::string_view MP4_TON[] = {"aac", "mp3", "mp2", "ac3", "eac3", "alac", "opus", "dts"};

template <std::size_t N>
bool in(const std::string_view (&liste)[N], std::string_view wert) {
  return std::find(std::begin(liste), std::end(liste), wert) != std::end(liste);
}

// The codec a kept subtitle is written with.
std::string untertitel_codec(std::string_view codec, Behaelter behaelter) {
  if (behaelter == Behaelter::mp4) return codec == "mov_text" ? "copy" : "mov_text";
  if (untertitel_art(codec) == UntertitelArt::bild || in(MKV_TEXT, codec)) return "copy";
  return "srt";
}

// How the log names a track: hdmv_pgs_subtitle, ger, "Kommentar".
std::string spur_name(const QuellSpur& spur) {
  std::string name = spur.codec;
  if (!spur.sprache.empty()) name += ", " + spur.sprache;
  if (!spur.titel.empty()) name += ", \"" + spur.titel + "\"";
  return name;
}

}  // namespace

Behaelter behaelter_von(const std::filesystem::path& ziel) {
  return klein(pfad_text(ziel.extension())) == ".mkv" ? Behaelter::mkv : Behaelter::mp4;
}

std::string_view behaelter_text(Behaelter behaelter) { return behaelter == Behaelter::mkv ? "MKV" : "MP4"; }

UntertitelArt untertitel_art(std::string_view codec) {
  if (in(TEXT, codec)) return UntertitelArt::text;
  if (in(BILD, codec)) return UntertitelArt::bild;
  return UntertitelArt::fremd;
}

SpurenPlan spuren_planen(const QuellInfo& quelle, Behaelter behaelter) {
  SpurenPlan plan;
  if (quelle.leer() || !quelle->spuren.bekannt) return plan;
  const QuellSpuren& s = quelle->spuren;
  plan.bekannt = true;
  plan.ton = s.ton.size();
  for (std::size_t nr = 0; nr < s.untertitel.size(); ++nr) {
    const std::string& codec = s.untertitel[nr].codec;
    const UntertitelArt art = untertitel_art(codec);
    if (art == UntertitelArt::fremd)
      plan.fremd_weg.push_back(nr);
    else if (art == UntertitelArt::bild && behaelter == Behaelter::mp4)
      plan.bild_weg.push_back(nr);
    else
      plan.untertitel.push_back({nr, untertitel_codec(codec, behaelter)});
  }
  if (behaelter == Behaelter::mkv) plan.anhaenge = static_cast<std::size_t>(std::max(0, s.anhaenge));
  plan.kapitel = static_cast<std::size_t>(std::max(0, s.kapitel));
  return plan;
}

int aac_kbit(int kanaele) { return std::max(192, 64 * std::clamp(kanaele, 0, 16)); }

std::vector<std::string> spuren_argumente(const QuellInfo& quelle, Behaelter behaelter, int quelle_nr,
                                          bool audio_kopieren) {
  const std::string ein = std::to_string(quelle_nr);
  std::vector<std::string> a = {"-map", "0:v:0"};
  const SpurenPlan plan = spuren_planen(quelle, behaelter);
  if (!plan.bekannt) {
    a.insert(a.end(), {"-map", ein + ":a?", "-map_metadata", ein, "-map_chapters", ein, "-c:a"});
    if (audio_kopieren)
      a.emplace_back("copy");
    else
      a.insert(a.end(), {"aac", "-b:a", std::to_string(aac_kbit(0)) + "k"});
    return a;
  }
  const QuellSpuren& s = quelle->spuren;
  for (std::size_t i = 0; i < plan.ton; ++i) a.insert(a.end(), {"-map", ein + ":a:" + std::to_string(i)});
  for (const auto& u : plan.untertitel) a.insert(a.end(), {"-map", ein + ":s:" + std::to_string(u.nr)});
  if (plan.anhaenge > 0) a.insert(a.end(), {"-map", ein + ":t"});
  // The container's tags and the chapters come from the source; of the streams' tags only what
  // is set below (the statistics a muxer left on a track would no longer hold).
  a.insert(a.end(), {"-map_metadata", ein, "-map_metadata:s", "-1", "-map_chapters", ein});

  if (plan.ton > 0) {
    a.insert(a.end(), {"-c:a", audio_kopieren ? "copy" : "aac"});
    for (std::size_t i = 0; i < plan.ton; ++i) {
      const std::string nr = std::to_string(i);
      const QuellSpur& spur = s.ton[i];
      const bool in_mp4 = spur.mp4_kopierbar.value_or(in(MP4_TON, spur.codec));
      const bool aac = !audio_kopieren || (behaelter == Behaelter::mp4 && !in_mp4);
      if (audio_kopieren && aac) a.insert(a.end(), {"-c:a:" + nr, "aac"});
      if (aac) a.insert(a.end(), {"-b:a:" + nr, std::to_string(aac_kbit(s.ton[i].kanaele)) + "k"});
    }
  }
  for (std::size_t k = 0; k < plan.untertitel.size(); ++k)
    a.insert(a.end(), {"-c:s:" + std::to_string(k), plan.untertitel[k].codec});

  const std::string titel_schluessel = behaelter == Behaelter::mkv ? "title=" : "handler_name=";
  auto kennzeichnen = [&](const std::string& strom, const QuellSpur& spur) {
    if (!spur.sprache.empty()) a.insert(a.end(), {"-metadata:s:" + strom, "language=" + spur.sprache});
    if (!spur.titel.empty()) a.insert(a.end(), {"-metadata:s:" + strom, titel_schluessel + spur.titel});
    std::string merkmale;
    for (const auto& m : spur.merkmale) merkmale += (merkmale.empty() ? "" : "+") + m;
    a.insert(a.end(), {"-disposition:" + strom, merkmale.empty() ? "0" : merkmale});
  };
  kennzeichnen("v:0", s.video);
  for (std::size_t i = 0; i < plan.ton; ++i) kennzeichnen("a:" + std::to_string(i), s.ton[i]);
  for (std::size_t k = 0; k < plan.untertitel.size(); ++k)
    kennzeichnen("s:" + std::to_string(k), s.untertitel[plan.untertitel[k].nr]);
  // An attachment's file name and type are its tags.
  for (std::size_t i = 0; i < plan.anhaenge; ++i)
    a.insert(a.end(), {"-map_metadata:s:t:" + std::to_string(i), ein + ":s:t:" + std::to_string(i)});
  return a;
}

std::string spuren_weggelassen_text(const QuellInfo& quelle, Behaelter behaelter) {
  const SpurenPlan plan = spuren_planen(quelle, behaelter);
  std::string text;
  for (std::size_t nr : plan.bild_weg)
    text +=
        T("log_bild_untertitel_weg", {{"nr", nr + 1}, {"spur", spur_name(quelle->spuren.untertitel[nr])}});
  for (std::size_t nr : plan.fremd_weg)
    text +=
        T("log_untertitel_fremd_weg", {{"nr", nr + 1}, {"spur", spur_name(quelle->spuren.untertitel[nr])}});
  return text;
}

}  // namespace zivi
