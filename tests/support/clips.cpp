#include "clips.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "basis/plattform.h"
#include "tools/erfassung.h"
#include "tools/finder.h"

namespace zivi::test {

namespace fs = std::filesystem;

std::optional<fs::path> echtes_werkzeug(std::string_view name) {
  std::error_code ec;
  const fs::path standins = fs::weakly_canonical(ZIVI_STANDIN_BIN, ec);
  // Folders are tried in search-path order, and the first executable match wins.
  for (const fs::path& ordner : plattform::suchpfad_ordner())
    if (fs::weakly_canonical(ordner, ec) != standins)
      if (auto treffer = plattform::im_ordner_ausfuehrbar(ordner, name)) return treffer;
  return std::nullopt;
}

void clip_machen(const fs::path& ziel, const ClipArt& art) {
  auto ffmpeg = echtes_werkzeug("ffmpeg");
  if (!ffmpeg) throw std::runtime_error("no real ffmpeg on the search path");
  const std::string groesse = std::to_string(art.breite) + "x" + std::to_string(art.hoehe);
  const std::string dauer = std::to_string(art.dauer);
  std::vector<std::string> b = {ffmpeg->string(), "-v", "error", "-y"};
  // Without nur_audio, the test picture is input 0 and the optional tone is input 1. With
  // nur_audio, the tone is the only input.
  if (!art.nur_audio) {
    // Interlacing weaves two frames into one: the source runs at twice the rate.
    const int rate = art.interlaced ? art.fps * 2 : art.fps;
    // For example, fps 25 with interlacing makes the source run at 50, and the interlace filter
    // below weaves pairs of those frames back into 25.
    b.insert(b.end(), {"-f", "lavfi", "-i", "testsrc=size=" + groesse + ":rate=" + std::to_string(rate)});
  }
  if (art.audio || art.nur_audio)
    b.insert(b.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"});
  // -t comes after all inputs, so it limits the output rather than a single input.
  b.insert(b.end(), {"-t", dauer});
  if (!art.nur_audio) {
    if (art.interlaced) b.insert(b.end(), {"-vf", "interlace=scan=tff", "-flags", "+ildct+ilme"});
    b.insert(b.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // A transfer tag also labels the primaries and the matrix as BT.2020; these options only tag
    // the stream and do not convert pixels.
    if (!art.transfer.empty())
      b.insert(b.end(),
               {"-color_trc", art.transfer, "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
  }
  if (art.audio || art.nur_audio) b.insert(b.end(), {"-c:a", "aac"});
  b.push_back(ziel.string());
  // The error output goes into the exception, so a failing test shows why FFmpeg refused.
  Erfassung e = ausfuehren_und_erfassen(b, echte_uhr(), std::chrono::minutes(2));
  if (e.zeit_abgelaufen || e.exitstatus != 0)
    throw std::runtime_error("ffmpeg could not make " + ziel.string() + ":\n" + e.fehler);
}

namespace {

// Binary mode writes the PGS bytes and the line ends of the text files unchanged.
void schreiben(const fs::path& datei, const std::string& inhalt) {
  std::ofstream(datei, std::ios::binary) << inhalt;
}

// Big-endian bytes of `wert`.
std::string be(std::uint32_t wert, int bytes) {
  std::string s;
  // Most significant byte first: be(0x1234, 2) gives the bytes 0x12 0x34. Bits above 8 * bytes are
  // dropped.
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((wert >> (8 * i)) & 0xff);
  return s;
}

// A PGS stream (Blu-ray's picture subtitles, the ".sup" file) of 64 x 36 with one 16 x 4 box
// shown from 0 to `bis` seconds: FFmpeg writes picture subtitles only from pictures, so the
// test writes the segments itself.
std::string pgs(double bis) {
  // Each segment is the literal "PG", a 4-byte pts, a 4-byte zero, a 1-byte type and a 2-byte
  // payload length, followed by the payload itself.
  auto segment = [](std::uint32_t pts, int art, const std::string& daten) {
    return "PG" + be(pts, 4) + be(0, 4) + be(static_cast<std::uint32_t>(art), 1) +
           be(static_cast<std::uint32_t>(daten.size()), 2) + daten;
  };
  // With zeigen, the set holds two more segments and a composition listing one object. Without it,
  // the set holds only the composition with zero objects, the window segment and the end segment.
  auto anzeige = [&](std::uint32_t pts, bool zeigen) {
    // Composition: size, rate, number, state (epoch start or normal), palette, objects.
    std::string pcs = be(64, 2) + be(36, 2) + be(0x10, 1) + be(zeigen ? 0 : 1, 2) + be(zeigen ? 0x80 : 0, 1) +
                      be(0, 1) + be(0, 1) + be(zeigen ? 1 : 0, 1);
    if (zeigen) pcs += be(0, 2) + be(0, 1) + be(0, 1) + be(8, 2) + be(8, 2);
    std::string satz = segment(pts, 0x16, pcs);
    satz += segment(pts, 0x17, be(1, 1) + be(0, 1) + be(8, 2) + be(8, 2) + be(16, 2) + be(4, 2));
    if (zeigen) {
      satz += segment(pts, 0x14,
                      be(0, 1) + be(0, 1) + be(1, 1) + be(235, 1) + be(128, 1) + be(128, 1) + be(255, 1));
      std::string zeilen;
      // Four rows, each of 16 bytes of 0x01 followed by two zero bytes, make 72 bytes in all.
      for (int z = 0; z < 4; ++z) zeilen += std::string(16, '\x01') + std::string(2, '\0');
      satz +=
          segment(pts, 0x15,
                  be(0, 2) + be(0, 1) + be(0xc0, 1) + be(static_cast<std::uint32_t>(4 + zeilen.size()), 3) +
                      be(16, 2) + be(4, 2) + zeilen);
    }
    return satz + segment(pts, 0x80, "");
  };
  // With bis = 0.8, the second set's pts is 0.8 * 90000 = 72000, and the first set's pts is 0.
  return anzeige(0, true) + anzeige(static_cast<std::uint32_t>(bis * 90000), false);
}

}  // namespace

void spuren_clip_machen(const fs::path& ziel, bool bild_untertitel) {
  auto ffmpeg = echtes_werkzeug("ffmpeg");
  if (!ffmpeg) throw std::runtime_error("no real ffmpeg on the search path");
  const bool mkv = ziel.extension() == ".mkv";
  // For the target clip.mkv, the side inputs go into clip.mkv.teile in the same folder, and files
  // already there are overwritten.
  const fs::path teile = ziel.parent_path() / (ziel.filename().string() + ".teile");
  fs::create_directories(teile);
  // The subtitle and chapter times all end by 1 s, matching -t 1 below.
  schreiben(teile / "de.srt",
            "1\n00:00:00,000 --> 00:00:00,500\nHallo\n\n2\n00:00:00,500 --> 00:00:01,000\nWelt\n");
  schreiben(teile / "en.srt", "1\n00:00:00,100 --> 00:00:00,900\nHello\n");
  schreiben(teile / "meta.txt",
            ";FFMETADATA1\ntitle=Der Film\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Anfang\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Ende\n");
  // The file holds sixty-four bytes of 'f' and is attached only in Matroska.
  schreiben(teile / "schrift.ttf", std::string(64, 'f'));
  schreiben(teile / "bild.sup", pgs(0.8));

  // Input indices used by -map below: 0 is the picture, 1 and 2 are the 440 Hz and 660 Hz tones, 3
  // and 4 are the German and English subtitles, 5 is the metadata file, and 6 is the PGS file when
  // it is added.
  std::vector<std::string> b = {ffmpeg->string(),
                                "-v",
                                "error",
                                "-y",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc=size=64x36:rate=25",
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=frequency=440:sample_rate=48000",
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=frequency=660:sample_rate=48000",
                                "-i",
                                (teile / "de.srt").string(),
                                "-i",
                                (teile / "en.srt").string(),
                                "-i",
                                (teile / "meta.txt").string()};
  // The PGS stream ends its box with an empty display set; without the fix FFmpeg gives the DVD
  // copy a box that never ends, and the file a duration of days.
  if (mkv && bild_untertitel) b.insert(b.end(), {"-fix_sub_duration", "-i", (teile / "bild.sup").string()});
  b.insert(b.end(), {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-map", "4:s"});
  // The PGS input is mapped twice. Output subtitle 2 is copied as it is, and output subtitle 3 is
  // re-encoded by the per-stream codec settings below.
  if (mkv && bild_untertitel) b.insert(b.end(), {"-map", "6:s", "-map", "6:s"});
  b.insert(b.end(), {"-map_metadata", "5", "-map_chapters", "5", "-t", "1", "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s", mkv ? "srt" : "mov_text"});
  // These per-stream settings override the general -c:s only for subtitles 2 and 3. Subtitles 0
  // and 1 keep srt or mov_text.
  if (mkv && bild_untertitel) b.insert(b.end(), {"-c:s:2", "copy", "-c:s:3", "dvdsub"});
  // Track titles go into the title tag in Matroska and into handler_name in MP4.
  const std::string titel = mkv ? "title=" : "handler_name=";
  // A disposition of 0 clears the flags, so a:1 is the only default track and s:1 the only forced
  // one.
  b.insert(b.end(), {"-metadata:s:a:0",  "language=ger",
                     "-metadata:s:a:0",  titel + "Deutsch",
                     "-metadata:s:a:1",  "language=eng",
                     "-metadata:s:a:1",  titel + "English",
                     "-metadata:s:s:0",  "language=ger",
                     "-metadata:s:s:1",  "language=eng",
                     "-metadata:s:s:1",  titel + "English forced",
                     "-disposition:a:0", "0",
                     "-disposition:a:1", "default",
                     "-disposition:s:0", "0",
                     "-disposition:s:1", "forced"});
  if (mkv && bild_untertitel)
    b.insert(b.end(),
             {"-metadata:s:s:2", "language=fre", "-metadata:s:s:3", "language=ita", "-metadata:s:s:3",
              "title=Kommentar", "-disposition:s:2", "0", "-disposition:s:3", "0"});
  // The attachment becomes stream t:0, and its mimetype tag is set right after it.
  if (mkv)
    b.insert(b.end(), {"-attach", (teile / "schrift.ttf").string(), "-metadata:s:t:0",
                       "mimetype=application/x-truetype-font"});
  b.push_back(ziel.string());
  // This uses the same two-minute limit and the same error report as clip_machen.
  Erfassung e = ausfuehren_und_erfassen(b, echte_uhr(), std::chrono::minutes(2));
  if (e.zeit_abgelaufen || e.exitstatus != 0)
    throw std::runtime_error("ffmpeg could not make " + ziel.string() + ":\n" + e.fehler);
}

}  // namespace zivi::test
