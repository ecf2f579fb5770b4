#include "tools/finder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "umgebung_hilfe.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using testhilfe::Umgebung;

class Finder : public ::testing::Test {
 protected:
  void SetUp() override {
    wurzel_ = fs::temp_directory_path() / ("zivi-finder-" + std::to_string(getpid()));
    fs::remove_all(wurzel_);
    fs::create_directories(wurzel_);
  }
  void TearDown() override { fs::remove_all(wurzel_); }

  // A file below the test folder; executable unless said otherwise.
  fs::path datei(const fs::path& relativ, bool ausfuehrbar = true) {
    fs::path p = wurzel_ / relativ;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, ausfuehrbar ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return p;
  }
  fs::path ordner(const fs::path& relativ) {
    fs::create_directories(wurzel_ / relativ);
    return wurzel_ / relativ;
  }
  std::string pfad(std::initializer_list<const char*> ordner_liste) {
    std::string s;
    for (const char* o : ordner_liste)
      s += (s.empty() ? "" : ":") + (*o ? (wurzel_ / o).string() : std::string());
    return s;
  }

  fs::path wurzel_;
};

TEST_F(Finder, SuchpfadInReihenfolgeNurAusfuehrbareDateien) {
  datei("a/ffmpeg", false);  // not executable
  ordner("b/ffmpeg");        // a folder of that name
  datei("c/ffmpeg");         // the first that counts
  datei("d/ffmpeg");
  datei("d/ffprobe");
  Umgebung p("PATH", pfad({"fehlt", "", "a", "b", "c", "d"}));
  EXPECT_EQ(ffmpeg_finden(), wurzel_ / "c/ffmpeg");
  EXPECT_EQ(ffmpeg_finden("ffprobe"), wurzel_ / "d/ffprobe");
  EXPECT_EQ(ffmpeg_finden("ffplay"), std::nullopt);
  datei("e/nvidia-smi");
  Umgebung p2("PATH", pfad({"e"}));
  EXPECT_EQ(nvidia_smi_finden(), wurzel_ / "e/nvidia-smi");
}

TEST_F(Finder, OrdnerwanderungObenZuerstUndGenauerName) {
  // The folder itself before its subfolders, however deep they are.
  datei("pakete/x/y/ffmpeg.exe");
  datei("pakete/ffmpeg.exe");
  EXPECT_EQ(ordner_durchsuchen(wurzel_ / "pakete", "ffmpeg.exe"), wurzel_ / "pakete/ffmpeg.exe");
  EXPECT_EQ(ordner_durchsuchen(wurzel_ / "pakete/x", "ffmpeg.exe"), wurzel_ / "pakete/x/y/ffmpeg.exe");
  // Letter case counts; a folder of the name is no hit but is walked into.
  datei("gross/FFmpeg.exe");
  EXPECT_EQ(ordner_durchsuchen(wurzel_ / "gross", "ffmpeg.exe"), std::nullopt);
  datei("im_ordner/ffmpeg.exe/ffmpeg.exe");
  EXPECT_EQ(ordner_durchsuchen(wurzel_ / "im_ordner", "ffmpeg.exe"),
            wurzel_ / "im_ordner/ffmpeg.exe/ffmpeg.exe");
  EXPECT_EQ(ordner_durchsuchen(wurzel_ / "gibt_es_nicht", "ffmpeg.exe"), std::nullopt);
}

TEST_F(Finder, OrdnerwanderungBetrittKeineVerweise) {
  // Two links back to the top would make the walk grow twofold at every level; a link to a
  // folder outside is not entered either.
  ordner("schleife/echt");
  fs::create_directory_symlink(wurzel_ / "schleife", wurzel_ / "schleife/echt/zurueck1");
  fs::create_directory_symlink(wurzel_ / "schleife", wurzel_ / "schleife/echt/zurueck2");
  datei("draussen/ffmpeg.exe");
  fs::create_directory_symlink(wurzel_ / "draussen", wurzel_ / "schleife/nach_draussen");
  EXPECT_EQ(ordner_durchsuchen(wurzel_ / "schleife", "ffmpeg.exe"), std::nullopt);
}

TEST_F(Finder, RealesrganProgrammordnerVorDatenordnerVorSuchpfad) {
  fs::path programm = ordner("programm");
  datei("daten/ZivivIrirezud/realesrgan/realesrgan-ncnn-vulkan");
  datei("suchpfad/realesrgan-ncnn-vulkan");
  Umgebung xdg("XDG_DATA_HOME", (wurzel_ / "daten").string());
  Umgebung p("PATH", pfad({"suchpfad"}));

  EXPECT_EQ(realesrgan_finden(programm), wurzel_ / "daten/ZivivIrirezud/realesrgan/realesrgan-ncnn-vulkan");
  // A folder of the executable's name is no candidate.
  ordner("programm/realesrgan/realesrgan-ncnn-vulkan");
  EXPECT_EQ(realesrgan_finden(programm), wurzel_ / "daten/ZivivIrirezud/realesrgan/realesrgan-ncnn-vulkan");
  fs::remove_all(wurzel_ / "programm/realesrgan/realesrgan-ncnn-vulkan");
  datei("programm/realesrgan/realesrgan-ncnn-vulkan");
  EXPECT_EQ(realesrgan_finden(programm), wurzel_ / "programm/realesrgan/realesrgan-ncnn-vulkan");

  fs::remove_all(wurzel_ / "programm/realesrgan");
  fs::remove_all(wurzel_ / "daten");
  EXPECT_EQ(realesrgan_finden(programm), wurzel_ / "suchpfad/realesrgan-ncnn-vulkan");
  Umgebung leer("PATH", "");
  EXPECT_EQ(realesrgan_finden(programm), std::nullopt);
}

}  // namespace
}  // namespace zivi
