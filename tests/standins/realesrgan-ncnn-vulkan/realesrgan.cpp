// Stand-in for realesrgan-ncnn-vulkan. Same arguments (-i -o -n -s -f -g -m); scales each PNG
// of the input folder by "-s" through the real FFmpeg (nearest neighbour) and writes the
// results one by one under the same names, each complete when it appears, so that counting the
// output files measures progress. With files for -i and -o it scales the one image.
// Like the real tool it refuses a "-m" folder whose path lacks "models", and a model whose
// .param or .bin is missing there ("realesr-animevideov3" with -s N loads
// "realesr-animevideov3-xN"); and, also like it, it creates no output folder: a folder for -i
// needs an existing folder for -o (else exit status 255 and the tool's complaint).
//
// Switches in the environment:
//   ZIVI_STANDIN_LADEFEHLER=1     the dynamic loader's failure: its message, exit 127, no output
//   ZIVI_STANDIN_OHNE_AUSGABE=1   exit 0 without writing anything
//   ZIVI_STANDIN_STOPP_NACH=K     stop after K images, with exit status
//                                 ZIVI_STANDIN_STOPP_STATUS (default 1)
//   ZIVI_STANDIN_LANGSAM=MS       wait MS milliseconds before each image
//   ZIVI_STANDIN_MELDET_START=1   report through ZIVI_STANDIN_MELDEN once started, and keep the
//                                 report open while it runs
//   ZIVI_STANDIN_TOETET_AUFRUFER=N  the N-th call (counted in ZIVI_STANDIN_PROTOKOLL) kills the
//                                 program that started it with SIGKILL, as a power cut would end
//                                 it, and ends with exit status 1, writing nothing (reporting
//                                 through ZIVI_STANDIN_MELDEN first); with
//                                 ZIVI_STANDIN_DANACH_WARTEN naming a named pipe it goes on
//                                 running until a line comes through that pipe (unless it is
//                                 ended with its caller)
//   ZIVI_STANDIN_ZEITEN=DATEI     as for the FFmpeg stand-in: "start realesrgan-ncnn-vulkan <pid>
//                                 <ns> hochskalieren <ort>" and "ende realesrgan-ncnn-vulkan
//                                 <pid> <ns> <status> hochskalieren <ort>", <ort> the last two
//                                 components of "-o"
//   ZIVI_STANDIN_BILDER_ZAEHLEN=ORDNER with ZIVI_STANDIN_BILDER_PROTOKOLL=DATEI
//                                 before the first image and after each image written, the
//                                 number of .png files under ORDNER (in every folder below it)
//                                 goes as one line to DATEI
//   ZIVI_STANDIN_KACHEL_GRENZE=T  a tile size (-t; 0, the tool's own choice, counts as 200) above T
//                                 runs out of the card's memory: ncnn's messages, no image, exit
//                                 status ZIVI_STANDIN_KACHEL_STATUS (default 0, as the real tool
//                                 often ends)
//   ZIVI_STANDIN_KARTE=K with ZIVI_STANDIN_KARTE_ORDNER=DIR
//                                 a card with room for K runs: each run takes one of K places
//                                 (locks in DIR) before its first image and waits while all are
//                                 taken; with ZIVI_STANDIN_LANGSAM, a fixed time per image, and
//                                 the images of a folder frame_00000001.png ... are scaled in one
//                                 FFmpeg run at the end, so that the processor stays free
//   ZIVI_STANDIN_KARTEN=NAME;NAME...  the machine's cards: as it starts, the tool writes ncnn's
//                                 device lines for each ("[N NAME]  queueC=..."). A "-g" beyond
//                                 them (beyond 8 without this switch) is refused as the real tool
//                                 refuses it, after those lines: "invalid gpu device", exit 255,
//                                 and the call is not counted in ZIVI_STANDIN_PROTOKOLL (the
//                                 program asks for the cards that way)
// ZIVI_ECHTES_FFMPEG and ZIVI_STANDIN_PROTOKOLL as for the FFmpeg stand-in.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "standin_hilfe.h"

namespace {

namespace fs = std::filesystem;
using namespace zivi::standin;

int fehler(const std::string& text, int status = 1) {
  schreiben(2, text + "\n");
  return status;
}

// Scales one image; true when it is in place under its final name.
bool skalieren(const std::string& ffmpeg, const fs::path& ein, const fs::path& aus, int faktor) {
  fs::path teil = aus;
  teil += ".teil";
  const std::string s = std::to_string(faktor);
  // The image by its name as it is: FFmpeg would read a '%' in it as a number's pattern.
  int status = ausfuehren(
      {ffmpeg,       "-v",         "error",         "-y",
       "-f",         "image2",     "-pattern_type", "none",
       "-i",         ein.string(), "-vf",           "scale=iw*" + s + ":ih*" + s + ":flags=neighbor",
       "-frames:v",  "1",          "-update",       "1",
       "-f",         "image2",     "-c:v",          "png",
       teil.string()});
  std::error_code ec;
  if (status != 0) {
    fs::remove(teil, ec);
    return false;
  }
  fs::rename(teil, aus, ec);
  return !ec;
}

// Counts the frames on the disk now, when asked to.
void bilder_melden() {
  const auto ordner = umgebung("ZIVI_STANDIN_BILDER_ZAEHLEN");
  const auto datei = umgebung("ZIVI_STANDIN_BILDER_PROTOKOLL");
  if (ordner && datei && !ordner->empty() && !datei->empty())
    zeile_anhaengen(*datei, std::to_string(bilder_zaehlen(*ordner)));
}

int laufen(int argc, char** argv) {
  if (umgebung_zahl("ZIVI_STANDIN_LADEFEHLER", 0))
    return fehler(
        std::string(argv[0]) +
            ": error while loading shared libraries: libvulkan.so.1: cannot open shared object file: "
            "No such file or directory",
        127);

  if (const long toeten = umgebung_zahl("ZIVI_STANDIN_TOETET_AUFRUFER", 0);
      toeten > 0 && aufrufe_gezaehlt("realesrgan-ncnn-vulkan") == toeten) {
    // A test learns through the report when this tool, too, has gone: made before the kill, as
    // the tool itself ends with its caller where the system ends a dead program's children.
    melden();
    aufrufer_toeten();
    if (const auto warten = umgebung("ZIVI_STANDIN_DANACH_WARTEN")) {
      std::string zeile;
      std::ifstream(*warten) >> zeile;
    }
    return 1;
  }

  if (umgebung_zahl("ZIVI_STANDIN_MELDET_START", 0)) melden();

  std::map<std::string, std::string> opt = {{"-n", "realesr-animevideov3"}, {"-s", "4"}, {"-f", "png"}};
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  if (!opt.count("-i") || !opt.count("-o"))
    return fehler("Usage: realesrgan-ncnn-vulkan -i infile -o outfile [options]...");
  const int faktor = std::atoi(opt["-s"].c_str());
  if (faktor < 2 || faktor > 4) return fehler("invalid scale argument " + opt["-s"]);

  if (opt.count("-m")) {
    const std::string ordner = opt["-m"];
    if (ordner.find("models") == std::string::npos) return fehler("invalid model path " + ordner);
    std::string modell = opt["-n"];
    if (modell == "realesr-animevideov3") modell += "-x" + std::to_string(faktor);
    for (const char* endung : {".param", ".bin"}) {
      fs::path datei = fs::path(ordner) / (modell + endung);
      if (!fs::is_regular_file(datei))
        return fehler("fopen " + datei.string() + " failed\nload model failed");
    }
  }
  if (umgebung_zahl("ZIVI_STANDIN_OHNE_AUSGABE", 0)) return 0;
  if (const long grenze = umgebung_zahl("ZIVI_STANDIN_KACHEL_GRENZE", 0); grenze > 0) {
    const long kachel = opt.count("-t") ? std::atol(opt["-t"].c_str()) : 0;
    if ((kachel == 0 ? 200 : kachel) > grenze) {
      schreiben(2, "vkAllocateMemory failed -2\nvkAllocateMemory failed -2\nvkQueueSubmit failed -4\n");
      // The progress lines the tool goes on writing.
      for (int k = 0; k < 30; ++k) schreiben(2, "0.00%\n");
      return static_cast<int>(umgebung_zahl("ZIVI_STANDIN_KACHEL_STATUS", 0));
    }
  }
  if (const long plaetze = umgebung_zahl("ZIVI_STANDIN_KARTE", 0); plaetze > 0)
    platz_nehmen(umgebung("ZIVI_STANDIN_KARTE_ORDNER").value_or("."), plaetze);

  const auto ffmpeg = echtes_ffmpeg();
  if (!ffmpeg)
    return fehler("stand-in realesrgan-ncnn-vulkan: no real ffmpeg found (set ZIVI_ECHTES_FFMPEG)");

  const fs::path ein = opt["-i"], aus = opt["-o"];
  if (fs::is_directory(ein) != fs::is_directory(aus))
    return fehler("inputpath and outputpath must be either file or directory at the same time", 255);
  std::vector<std::pair<fs::path, fs::path>> auftraege;
  if (fs::is_directory(ein)) {
    std::vector<fs::path> bilder;
    for (const auto& e : fs::directory_iterator(ein))
      if (e.is_regular_file() && e.path().extension() == ".png") bilder.push_back(e.path());
    std::sort(bilder.begin(), bilder.end());
    for (const auto& b : bilder) auftraege.emplace_back(b, aus / b.filename());
  } else if (fs::is_regular_file(ein)) {
    auftraege.emplace_back(ein, aus);
  } else {
    return fehler("decode image " + ein.string() + " failed");
  }

  const long stopp = umgebung_zahl("ZIVI_STANDIN_STOPP_NACH", -1);
  const long langsam = umgebung_zahl("ZIVI_STANDIN_LANGSAM", 0);
  if (umgebung_zahl("ZIVI_STANDIN_KARTE", 0) > 0 && fs::is_directory(ein) && stopp < 0) {
    bool gezaehlt = true;
    for (std::size_t k = 0; k < auftraege.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%08zu.png", k + 1);
      gezaehlt = gezaehlt && auftraege[k].first.filename() == name;
    }
    if (gezaehlt && !auftraege.empty()) {
      schlafen_ms(langsam * static_cast<long>(auftraege.size()));
      const std::string f = std::to_string(faktor);
      const int status =
          ausfuehren({*ffmpeg, "-v", "error", "-y", "-f", "image2", "-i", (ein / "frame_%08d.png").string(),
                      "-vf", "scale=iw*" + f + ":ih*" + f + ":flags=neighbor", "-f", "image2", "-c:v", "png",
                      (aus / "frame_%08d.png").string()});
      return status == 0 ? 0 : fehler("encode images failed");
    }
  }
  bilder_melden();
  for (std::size_t k = 0; k < auftraege.size(); ++k) {
    if (stopp >= 0 && static_cast<long>(k) == stopp)
      return fehler("stopped after " + std::to_string(k) + " images",
                    static_cast<int>(umgebung_zahl("ZIVI_STANDIN_STOPP_STATUS", 1)));
    if (langsam > 0) schlafen_ms(langsam);
    if (!skalieren(*ffmpeg, auftraege[k].first, auftraege[k].second, faktor))
      return fehler("encode image " + auftraege[k].second.string() + " failed");
    bilder_melden();
    char prozent[32];
    std::snprintf(prozent, sizeof prozent, "%.2f%%\n", 100.0 * static_cast<double>(k + 1) / auftraege.size());
    schreiben(2, prozent);
  }
  return 0;
}

}  // namespace

// The device lines of the cards in ZIVI_STANDIN_KARTEN; false when "-g" names none of them.
static bool karten_melden(int argc, char** argv) {
  std::vector<std::string> karten;
  if (const auto liste = umgebung("ZIVI_STANDIN_KARTEN")) {
    std::size_t von = 0;
    while (von <= liste->size()) {
      const std::size_t bis = std::min(liste->find(';', von), liste->size());
      if (bis > von) karten.push_back(liste->substr(von, bis - von));
      von = bis + 1;
    }
  }
  for (std::size_t k = 0; k < karten.size(); ++k) {
    const std::string kopf = "[" + std::to_string(k) + " " + karten[k] + "]  ";
    schreiben(2, kopf + "queueC=2[8]  queueG=0[16]  queueT=1[2]\n" + kopf +
                     "bugsbn1=0  bugbilz=0  bugcopc=0  bugihfa=0\n" + kopf +
                     "fp16-p/s/a=1/1/1  int8-p/s/a=1/1/1\n" + kopf +
                     "subgroup=32  basic=1  vote=1  ballot=1  shuffle=1\n");
  }
  long karte = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "-g") karte = std::atol(argv[i + 1]);
  return karte >= 0 && karte < (karten.empty() ? 8 : static_cast<long>(karten.size()));
}

int main(int argc, char** argv) {
  if (!karten_melden(argc, argv)) {
    schreiben(2, "invalid gpu device\n");
    return 255;
  }
  aufruf_protokollieren("realesrgan-ncnn-vulkan", argc, argv);
  std::string ziel;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "-o") ziel = argv[i + 1];
  zeit_start("realesrgan-ncnn-vulkan", "hochskalieren", ort_aus(ziel));
  return zeit_ende(laufen(argc, argv));
}
