// One AI job shared by several zivi-cli workers, as a black box: the real program, the real
// FFprobe and FFmpeg, the stand-ins for NVENC and Real-ESRGAN on the search path.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "basis/uhr.h"
#include "clips.h"
#include "jobs/ki_rest.h"
#include "temp_ordner.h"
#include "tools/erfassung.h"
#include "tools/kindprozess.h"
#include "umgebung.h"

namespace zivi::test {

namespace fs = std::filesystem;

struct KliErgebnis {
  int status = -1;
  std::string aus, fehler;
};

// A zivi-cli run: its output gathered as it comes.
class KliKind {
 public:
  explicit KliKind(std::vector<std::string> argumente) {
    argumente.insert(argumente.begin(), ZIVI_KLI_BIN);
    kind_ = Kindprozess::starten(
        argumente,
        [this](std::string&& z) {
          std::lock_guard lock(mutex_);
          e_.aus += z;
        },
        [this](std::string&& z) {
          std::lock_guard lock(mutex_);
          e_.fehler += z;
        });
  }
  int pid() const { return kind_->pid(); }
  KliErgebnis ende() {
    const int status = kind_->warten();
    kind_->leitungen_abwarten(echte_uhr(), std::chrono::seconds(10));
    std::lock_guard lock(mutex_);
    KliErgebnis e = e_;
    e.status = status;
    return e;
  }

 private:
  std::mutex mutex_;
  KliErgebnis e_;
  std::shared_ptr<Kindprozess> kind_;
};

inline KliErgebnis kli(std::vector<std::string> argumente) { return KliKind(std::move(argumente)).ende(); }

class KliVerteilt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!echtes_werkzeug("ffmpeg") || !echtes_werkzeug("ffprobe"))
      GTEST_SKIP() << "no real FFmpeg on this machine";
    const char* alt = std::getenv("PATH");
    pfad_.emplace("PATH", std::string(ZIVI_STANDIN_BIN) + ":" + (alt ? alt : "/usr/bin:/bin"));
    // 50 frames with sound, in chunks of 5: ten chunks (and an eleventh, planned, that finds
    // the end).
    ClipArt art;
    art.breite = 64;
    art.hoehe = 36;
    clip_machen(clip, art.mit_dauer(2.0).mit_audio());
    fs::create_directories(ziel.parent_path());
  }

  // The job's options; every run of a test uses the same.
  std::vector<std::string> auftrag(std::vector<std::string> extra) const {
    std::vector<std::string> a = {"--en", "--method", "ai", "--temp-guard", "off", "--chunk-frames", "5"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  KliErgebnis vorbereiten(const fs::path& ordner) {
    auto a = auftrag({"--prepare", ordner.string(), "-o", ziel.string(), clip.string()});
    return kli(a);
  }
  // The one-process run of the same job, for comparison (written once per test).
  const fs::path& einzeln() {
    if (!fs::exists(einzel_ziel)) {
      fs::create_directories(einzel_ziel.parent_path());
      const KliErgebnis e = kli(auftrag({"-o", einzel_ziel.string(), clip.string()}));
      EXPECT_EQ(e.status, 0) << e.aus << e.fehler;
      fs::remove(protokoll_datei);
    }
    return einzel_ziel;
  }
  // The chunks Real-ESRGAN was run on since the last look, each with the number of its runs.
  std::map<int, int> hochskaliert() {
    std::map<int, int> n;
    std::ifstream ein(protokoll_datei);
    for (std::string zeile; std::getline(ein, zeile);) {
      if (zeile.rfind("realesrgan-ncnn-vulkan ", 0) != 0) continue;
      const auto teil = zeile.find("/teile/");
      ++n[teil == std::string::npos ? 0 : std::stoi(zeile.substr(teil + 7, 5))];
    }
    ein.close();
    fs::remove(protokoll_datei);
    return n;
  }
  static std::map<int, int> je_einmal(int von, int bis) {
    std::map<int, int> n;
    for (int nr = von; nr <= bis; ++nr) n[nr] = 1;
    return n;
  }

  TempOrdner tmp;
  fs::path clip = tmp / "film.mp4";
  fs::path ziel = tmp / "aus" / "film_hoch.mp4";
  fs::path einzel_ziel = tmp / "einzeln" / "film_hoch.mp4";
  fs::path protokoll_datei = tmp / "aufrufe.txt";
  std::optional<Umgebung> pfad_;
  Umgebung protokoll{"ZIVI_STANDIN_PROTOKOLL", protokoll_datei.string()};
};

// The checksums of a video's decoded frames (FFmpeg's framemd5, without its comments).
inline std::string bildsummen(const fs::path& video) {
  const Erfassung erf = ausfuehren_und_erfassen({echtes_werkzeug("ffmpeg")->string(), "-v", "error", "-i",
                                                 video.string(), "-map", "0:v", "-f", "framemd5", "-"},
                                                echte_uhr(), std::chrono::seconds(60));
  std::string summen;
  std::istringstream zeilen(erf.ausgabe);
  for (std::string z; std::getline(zeilen, z);)
    if (!z.empty() && z[0] != '#') summen += z + "\n";
  return summen;
}

// What a folder holds: every path under it, with each file's bytes; `ohne` (a file name) left out.
inline std::string ordner_inhalt(const fs::path& wurzel, const std::string& ohne = {}) {
  std::map<std::string, std::string> eintraege;
  for (const auto& e : fs::recursive_directory_iterator(wurzel)) {
    if (e.path().filename() == ohne) continue;
    std::string inhalt = "/";
    if (e.is_regular_file()) {
      std::ifstream ein(e.path(), std::ios::binary);
      inhalt = std::string(std::istreambuf_iterator<char>(ein), {});
    }
    eintraege[fs::relative(e.path(), wurzel).string()] = inhalt;
  }
  std::string text;
  for (const auto& [pfad, inhalt] : eintraege)
    text += pfad + " (" + std::to_string(inhalt.size()) + " bytes) " +
            std::to_string(std::hash<std::string>{}(inhalt)) + "\n";
  return text;
}

// The temporary folders beside `ziel` (--gpus prepares its job folder there).
inline std::vector<fs::path> temp_ordner_neben(const fs::path& ziel) {
  std::vector<fs::path> ordner;
  for (const auto& e : fs::directory_iterator(ziel.parent_path()))
    if (e.path().filename().string().rfind(KI_TEMP_PRAEFIX, 0) == 0) ordner.push_back(e.path());
  return ordner;
}

// Whether a video has a sound stream.
inline bool mit_ton(const fs::path& video) {
  const Erfassung erf =
      ausfuehren_und_erfassen({echtes_werkzeug("ffprobe")->string(), "-v", "error", "-select_streams", "a",
                               "-show_entries", "stream=codec_type", "-of", "csv=p=0", video.string()},
                              echte_uhr(), std::chrono::seconds(60));
  return erf.ausgabe.find("audio") != std::string::npos;
}

}  // namespace zivi::test
