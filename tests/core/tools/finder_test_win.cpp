// The finders on Windows: PATHEXT, the search path's separator, and the expanded folders of
// WinGet, the NVIDIA driver and the per-user data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "temp_ordner.h"
#include "tools/finder.h"
#include "win_hilfe.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using test::TempOrdner;
using test::WinUmgebung;

// Makes a one-byte file with its parent folders and returns its path; unlike the POSIX helper it
// sets no permissions, since the lookups here go by the name's extension.
fs::path datei(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
  return p;
}

// Turns the wide path into a narrow string with test::schmal so WinUmgebung can put it into a
// variable; the names with ä, € and ü check that non-ASCII folders still match.
std::string text(const fs::path& p) { return test::schmal(p.wstring()); }

TEST(FinderWindows, SuchpfadNimmtNurNamenMitEndungAusPathext) {
  TempOrdner t;
  const fs::path a = t / "a";
  const fs::path b = t / fs::path(L"Werkzeuge \u00e4 \u20ac");
  fs::create_directories(a / "ffmpeg.exe");  // a folder of that name
  datei(a / "ffmpeg");                       // no extension: cannot be started
  datei(b / "ffmpeg.exe");
  datei(b / "ffmpeg.bat");
  datei(b / "ffprobe.cmd");
  // PATH holds a, an empty entry, b and a trailing empty entry; a has only a folder named
  // ffmpeg.exe and a file without extension, so every expected hit lies in b.
  WinUmgebung pfad("PATH", text(a) + ";;" + text(b) + ";");
  struct Fall {
    std::optional<std::string> pathext;
    std::optional<fs::path> ffmpeg, ffprobe;
  };
  // The found name takes its extension's letter case from PATHEXT, so ".COM;.EXE;.BAT;.CMD" gives
  // ffmpeg.EXE; with ".BAT;.EXE" the list order picks ffmpeg.BAT, and ".exe" lacks .CMD, so
  // ffprobe.cmd is missed.
  const Fall faelle[] = {
      {".COM;.EXE;.BAT;.CMD", b / "ffmpeg.EXE", b / "ffprobe.CMD"},
      {".BAT;.EXE", b / "ffmpeg.BAT", std::nullopt},
      {".exe", b / "ffmpeg.exe", std::nullopt},
      {std::nullopt, b / "ffmpeg.EXE", b / "ffprobe.CMD"},  // not set: the system's default list
      {"", b / "ffmpeg.EXE", b / "ffprobe.CMD"},
  };
  for (const auto& f : faelle) {
    // LOCALAPPDATA points to a folder that does not exist, so the WinGet folder supplies nothing
    // and only the search path decides.
    WinUmgebung endungen("PATHEXT", f.pathext);
    WinUmgebung lokal("LOCALAPPDATA", text(t / "leer"));
    EXPECT_EQ(ffmpeg_finden(), f.ffmpeg) << f.pathext.value_or("(not set)");
    EXPECT_EQ(ffmpeg_finden("ffprobe"), f.ffprobe) << f.pathext.value_or("(not set)");
  }
}

TEST(FinderWindows, FfmpegImWingetOrdnerNachDemSuchpfad) {
  TempOrdner t;
  const fs::path lokal = t / fs::path(L"J\u00fcrgen\\AppData\\Local");
  const fs::path pakete = lokal / "Microsoft" / "WinGet" / "Packages";
  // The executable sits four levels below Packages, so the finder must walk that tree in depth; no
  // ffprobe lies there, so that lookup fails.
  const fs::path tief = datei(pakete / "Gyan.FFmpeg_Microsoft.Winget.Source_8wekyb3d8bbwe" /
                              "ffmpeg-7.0-full_build" / "bin" / "ffmpeg.exe");
  WinUmgebung l("LOCALAPPDATA", text(lokal));
  WinUmgebung e("PATHEXT", std::nullopt);
  {
    WinUmgebung p("PATH", text(t / "leer"));
    EXPECT_EQ(ffmpeg_finden(), tief);
    EXPECT_EQ(ffmpeg_finden("ffprobe"), std::nullopt);
  }
  // The search path comes first.
  datei(t / "pfad" / "ffmpeg.exe");
  WinUmgebung p("PATH", text(t / "pfad"));
  EXPECT_EQ(ffmpeg_finden(), t / "pfad" / "ffmpeg.EXE");  // the extension as PATHEXT writes it
}

// Each step adds a place that outranks the last: none found, then NVSMI under ProgramFiles, then
// System32 over it, then PATH over both.
TEST(FinderWindows, NvidiaSmiInSystemRootDannProgramFiles) {
  TempOrdner t;
  WinUmgebung p("PATH", text(t / "leer"));
  WinUmgebung e("PATHEXT", std::nullopt);
  WinUmgebung w("SystemRoot", text(t / "Windows"));
  WinUmgebung f("ProgramFiles", text(t / fs::path(L"Programme \u00fc")));
  EXPECT_EQ(nvidia_smi_finden(), std::nullopt);
  const fs::path nvsmi =
      datei(t / fs::path(L"Programme \u00fc") / "NVIDIA Corporation" / "NVSMI" / "nvidia-smi.exe");
  EXPECT_EQ(nvidia_smi_finden(), nvsmi);
  const fs::path system32 = datei(t / "Windows" / "System32" / "nvidia-smi.exe");
  EXPECT_EQ(nvidia_smi_finden(), system32);
  datei(t / "pfad" / "nvidia-smi.exe");
  WinUmgebung p2("PATH", text(t / "pfad"));
  EXPECT_EQ(nvidia_smi_finden(), t / "pfad" / "nvidia-smi.EXE");
}

// Program folder first, then the per-user data folder under LOCALAPPDATA, then PATH; only the PATH
// hit takes PATHEXT's upper-case extension, while the two fixed folders return the name as
// created.
TEST(FinderWindows, RealesrganMitExeImProgrammordnerDannLocalAppData) {
  TempOrdner t;
  const fs::path programm = t / "programm";
  const fs::path im_programm = datei(programm / "realesrgan" / "realesrgan-ncnn-vulkan.exe");
  const fs::path in_daten =
      datei(t / fs::path(L"d\u00e4ten") / "ZivivIrirezud" / "realesrgan" / "realesrgan-ncnn-vulkan.exe");
  const fs::path im_pfad = datei(t / "pfad" / "realesrgan-ncnn-vulkan.exe");
  WinUmgebung l("LOCALAPPDATA", text(t / fs::path(L"d\u00e4ten")));
  WinUmgebung p("PATH", text(t / "pfad"));
  WinUmgebung e("PATHEXT", std::nullopt);
  EXPECT_EQ(realesrgan_finden(programm), im_programm);
  fs::remove(im_programm);
  EXPECT_EQ(realesrgan_finden(programm), in_daten);
  fs::remove(in_daten);
  EXPECT_EQ(realesrgan_finden(programm), t / "pfad" / "realesrgan-ncnn-vulkan.EXE");
  fs::remove(im_pfad);
  EXPECT_EQ(realesrgan_finden(programm), std::nullopt);
}

}  // namespace
}  // namespace zivi
