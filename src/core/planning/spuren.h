// The source's tracks beside its picture in a job's output: which of them the output container
// takes, in which form, and the FFmpeg arguments that carry them, with their tags and flags, the
// chapters and the container's own tags (title and the like).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "basis/quell_info.h"

namespace zivi {

// The output's container, by the output's extension: ".mkv" (any case) is Matroska, every other
// name MP4.
enum class Behaelter : std::uint8_t { mp4, mkv };
Behaelter behaelter_von(const std::filesystem::path& ziel);
std::string_view behaelter_text(Behaelter behaelter);  // "MP4", "MKV"

// What a subtitle codec holds: text (any of them becomes mov_text or SubRip), pictures (PGS,
// DVD, DVB: Matroska takes them as they are, MP4 not at all), or something neither container
// takes (teletext, closed captions, XSUB, a codec FFmpeg does not know).
enum class UntertitelArt : std::uint8_t { text, bild, fremd };
UntertitelArt untertitel_art(std::string_view codec);

// One subtitle track that goes along: its number among the source's subtitles (from 0) and
// the codec it is written with ("copy", "mov_text", "srt").
struct UntertitelWahl {
  std::size_t nr = 0;
  std::string codec;
};

// The tracks of one job's output.
struct SpurenPlan {
  bool bekannt = false;  // the record lists its tracks; without, only the video and all audio go
  std::size_t ton = 0;   // every audio track of the source
  std::vector<UntertitelWahl> untertitel;
  std::vector<std::size_t> bild_weg;   // picture subtitles that MP4 cannot hold
  std::vector<std::size_t> fremd_weg;  // subtitles that no container of ours takes
  std::size_t anhaenge = 0;            // attachments, into Matroska only
  std::size_t kapitel = 0;
};

SpurenPlan spuren_planen(const QuellInfo& quelle, Behaelter behaelter);

// The bit rate of a track encoded as AAC (when the audio is not kept as it is), in kbit/s: 64
// per channel, at least 192 (mono and stereo 192, 5.1 384, 7.1 512; unknown channels 192).
int aac_kbit(int kanaele);

// The output arguments that choose and tag the streams of a job: the video from the first
// input's first video stream, every track as `spuren_planen` says from input `quelle_nr` (the
// source), the source's chapters and container tags. Each track keeps its language, its title
// (MP4 holds it as the track's handler name) and its flags; the video stream keeps its
// language, title and flags, nothing more (its statistics and encoder are the new ones). The
// audio is copied or, without `audio_kopieren`, AAC by `aac_kbit`.
std::vector<std::string> spuren_argumente(const QuellInfo& quelle, Behaelter behaelter, int quelle_nr,
                                          bool audio_kopieren);

// The log lines that name the subtitles the output leaves out, with the reason; "" when none.
std::string spuren_weggelassen_text(const QuellInfo& quelle, Behaelter behaelter);

}  // namespace zivi
