#include "tools/finder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_ordner.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using test::TempOrdner;
using test::Umgebung;

// A file with the run bit set (or without, `ausfuehrbar` false).
fs::path datei(const fs::path& p, bool ausfuehrbar = true) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
  fs::permissions(p, ausfuehrbar ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  return p;
}

TEST(Suchpfad, ErsteAusfuehrbareDateiGewinntOrdnerUndNurLesbaresNicht) {
  TempOrdner t;
  fs::create_directories(t / "a" / "ffmpeg");  // a folder of that name
  datei(t / "b" / "ffmpeg", false);            // not executable
  datei(t / "c" / "ffmpeg");
  datei(t / "d" / "ffmpeg");
  datei(t / "d" / "ffprobe");
  Umgebung pfad("PATH", (t / "a").string() + "::" + (t / "b").string() + ":" + (t / "c").string() + ":" +
                            (t / "d").string());
  EXPECT_EQ(ffmpeg_finden(), t / "c" / "ffmpeg");
  // FFprobe is looked up on its own and may come from another folder.
  EXPECT_EQ(ffmpeg_finden("ffprobe"), t / "d" / "ffprobe");
  EXPECT_EQ(ffmpeg_finden("gibtsnicht"), std::nullopt);
}

TEST(Suchpfad, LeererEintragSuchtImAktuellenOrdner) {
  TempOrdner t;
  datei(t / "hier" / "ffmpeg");
  const fs::path alt = fs::current_path();
  fs::current_path(t / "hier");
  Umgebung pfad("PATH", (t / "leer").string() + ":");
  auto gefunden = ffmpeg_finden();
  fs::current_path(alt);
  EXPECT_EQ(gefunden, t / "hier" / "ffmpeg");
}

TEST(RealesrganFinden, ProgrammordnerVorDatenordnerVorSuchpfad) {
  TempOrdner t;
  const fs::path programm = t / "programm";
  const fs::path im_programm = datei(programm / "realesrgan" / "realesrgan-ncnn-vulkan");
  const fs::path in_daten = datei(t / "daten" / "ZivivIrirezud" / "realesrgan" / "realesrgan-ncnn-vulkan");
  const fs::path im_pfad = datei(t / "pfad" / "realesrgan-ncnn-vulkan");
  Umgebung daten("XDG_DATA_HOME", (t / "daten").string());
  Umgebung pfad("PATH", (t / "pfad").string());

  EXPECT_EQ(realesrgan_finden(programm), im_programm);
  // A folder named like the executable is not taken.
  fs::remove(im_programm);
  fs::create_directories(im_programm);
  EXPECT_EQ(realesrgan_finden(programm), in_daten);
  fs::remove(in_daten);
  EXPECT_EQ(realesrgan_finden(programm), im_pfad);
  fs::remove(im_pfad);
  EXPECT_EQ(realesrgan_finden(programm), std::nullopt);
}

TEST(NvidiaSmiFinden, SuchpfadZuerst) {
  TempOrdner t;
  const fs::path smi = datei(t / "nvidia-smi");
  {
    Umgebung pfad("PATH", t.pfad().string());
    EXPECT_EQ(nvidia_smi_finden(), smi);
  }
  Umgebung pfad("PATH", (t / "leer").string());
  if (!fs::exists("/usr/bin/nvidia-smi")) {
    EXPECT_EQ(nvidia_smi_finden(), std::nullopt);
  }
}

TEST(OrdnerDurchsuchen, VonObenNachUntenTiefeZuerstNameGenau) {
  TempOrdner t;
  const fs::path w = t / "pakete";
  fs::create_directories(w / "ffmpeg.exe");  // a folder: not a match
  fs::create_directories(w / "A");
  fs::create_directories(w / "B");
  datei(w / "C" / "FFmpeg.exe");  // other letter case
  // Depth first in the order the file system lists the folders: the deep copy goes below
  // whichever of A and B is listed first and must win over the shallow copy in the other.
  fs::path zuerst, danach;
  for (const auto& e : fs::directory_iterator(w)) {
    const auto name = e.path().filename();
    if (name != "A" && name != "B") continue;
    (zuerst.empty() ? zuerst : danach) = e.path();
  }
  ASSERT_FALSE(danach.empty());
  const fs::path erwartet = datei(zuerst / "x" / "ffmpeg.exe");  // depth 2
  datei(danach / "ffmpeg.exe");                                  // depth 1
  EXPECT_EQ(ordner_durchsuchen(w, "ffmpeg.exe"), erwartet);

  // A folder's own files come before its subfolders, at every level.
  const fs::path v = t / "v";
  datei(v / "a" / "ffmpeg.exe");
  datei(v / "a" / "x" / "ffmpeg.exe");
  datei(v / "b" / "ffmpeg.exe");
  datei(v / "ffmpeg.exe");
  EXPECT_EQ(ordner_durchsuchen(v, "ffmpeg.exe"), v / "ffmpeg.exe");
  fs::remove(v / "ffmpeg.exe");
  fs::remove_all(v / "b");
  EXPECT_EQ(ordner_durchsuchen(v, "ffmpeg.exe"), v / "a" / "ffmpeg.exe");

  EXPECT_EQ(ordner_durchsuchen(w, "FFMPEG.EXE"), std::nullopt);
  EXPECT_EQ(ordner_durchsuchen(t / "gibtsnicht", "ffmpeg.exe"), std::nullopt);
}

TEST(OrdnerDurchsuchen, BetrittKeineVerweise) {
  // Two links back to the top would make the walk grow twofold at every level; a link to a
  // folder outside is not entered either.
  TempOrdner t;
  fs::create_directories(t / "schleife" / "echt");
  fs::create_directory_symlink(t / "schleife", t / "schleife" / "echt" / "zurueck1");
  fs::create_directory_symlink(t / "schleife", t / "schleife" / "echt" / "zurueck2");
  datei(t / "draussen" / "ffmpeg.exe");
  fs::create_directory_symlink(t / "draussen", t / "schleife" / "nach_draussen");
  EXPECT_EQ(ordner_durchsuchen(t / "schleife", "ffmpeg.exe"), std::nullopt);
}

}  // namespace
}  // namespace zivi
