// The texts whose advice differs between Windows and Linux: installing a tool, the name of the
// Real-ESRGAN executable, and the diagnosis of a Real-ESRGAN run that could not start. Both
// variants are plain data here, so that either can be checked on any platform.
#include "shell/katalog_daten.h"

namespace zivi::katalog {

namespace {

const std::vector<TextEintrag> WINDOWS_DE = {
    // Missing FFmpeg
    {"ffmpeg_fehlt_status", "FFmpeg nicht gefunden! Bitte installieren: winget install Gyan.FFmpeg"},
};

const std::vector<TextEintrag> WINDOWS_EN = {
    // Missing FFmpeg
    {"ffmpeg_fehlt_status", "FFmpeg not found! Please install: winget install Gyan.FFmpeg"},
};

const std::vector<TextEintrag> LINUX_DE = {
    // Missing FFmpeg
    {"ffmpeg_fehlt_status", "FFmpeg nicht gefunden! Bitte installieren: sudo apt install ffmpeg"},
};

const std::vector<TextEintrag> LINUX_EN = {
    // Missing FFmpeg
    {"ffmpeg_fehlt_status", "FFmpeg not found! Please install: sudo apt install ffmpeg"},
};

}  // namespace

const std::vector<TextEintrag>& windows_texte(Sprache sprache) {
  return sprache == Sprache::en ? WINDOWS_EN : WINDOWS_DE;
}

const std::vector<TextEintrag>& linux_texte(Sprache sprache) {
  return sprache == Sprache::en ? LINUX_EN : LINUX_DE;
}

}  // namespace zivi::katalog
