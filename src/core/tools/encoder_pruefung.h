// Which of the NVIDIA paths the FFmpeg at hand can really use on this machine: a build may list
// the NVENC encoders and CUDA and still fail at run time without a card. Each is tried once
// with a one-frame run; the answer holds for the rest of the application run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "basis/uhr.h"

namespace zivi {

// The limit of each one-frame run.
inline constexpr std::chrono::seconds ENCODER_TEST_ZEITLIMIT{15};
// The runs go side by side; the whole test ends within one limit and a margin.
inline constexpr std::chrono::seconds ENCODER_PRUEFUNG_FRIST{ENCODER_TEST_ZEITLIMIT +
                                                             std::chrono::seconds(5)};

struct EncoderFaehigkeiten {
  bool hevc_nvenc = false;
  bool av1_nvenc = false;
  bool h264_nvenc = false;
  bool cuda = false;  // CUDA decoding (the hardware device can be created)
  // The further hardware encoders that passed their test, one bit each (`ZusatzTest::bit`).
  std::uint32_t familien = 0;

  // Whether the NVENC encoder `nvenc` ("hevc_nvenc", ...) works; false for any other name.
  bool nvenc(std::string_view nvenc) const;
  bool operator==(const EncoderFaehigkeiten&) const = default;
};

// What a machine with an NVIDIA card and a full FFmpeg build answers.
inline constexpr EncoderFaehigkeiten ALLES_DA{true, true, true, true};

// A further one-frame test: run only when FFmpeg lists `encoder` ("-encoders"; always when it is
// empty); when it passes,
// bit `bit` of EncoderFaehigkeiten::familien is set.
struct ZusatzTest {
  std::string encoder;
  std::vector<std::string> befehl;
  unsigned bit = 0;
  // When given, a run that ends with status 0 passes only if this accepts its error output.
  std::function<bool(std::string_view fehler)> annehmen;
};

// The one-frame encode with `encoder`, and the creation of the CUDA device.
std::vector<std::string> encoder_test_befehl(const std::filesystem::path& ffmpeg, std::string_view encoder);
std::vector<std::string> cuda_test_befehl(const std::filesystem::path& ffmpeg);

// Runs the four tests side by side, each at most ENCODER_TEST_ZEITLIMIT on `uhr` (then its child
// is ended and the answer is no). A test passes when its run ends with status 0. No FFmpeg,
// a start failure or a time-out give no. With `zusatz`, FFmpeg's list of encoders is read first
// (within the same limit) and the listed ones among them are tried beside the four.
EncoderFaehigkeiten encoder_faehigkeiten_pruefen(const std::optional<std::filesystem::path>& ffmpeg, Uhr& uhr,
                                                 const std::vector<ZusatzTest>& zusatz = {});

// The encoder names of FFmpeg's "-encoders" answer (the second word of each line after the
// "------" rule).
std::vector<std::string> encoder_liste_lesen(std::string_view ausgabe);

// The test of the application run, off the user-interface thread: started once after the window
// is built; the start command takes its answer, waiting for it when it is not in yet.
class EncoderPruefung {
 public:
  EncoderPruefung() = default;
  ~EncoderPruefung();  // waits for the test thread (its runs have their time-outs)
  EncoderPruefung(const EncoderPruefung&) = delete;
  EncoderPruefung& operator=(const EncoderPruefung&) = delete;

  // Starts the test on its own thread; `fertig` runs there once the answer is in. Only once;
  // without an FFmpeg path nothing starts (no answer ever comes).
  void starten(std::optional<std::filesystem::path> ffmpeg, Uhr& uhr, std::function<void()> fertig = {},
               std::vector<ZusatzTest> zusatz = {});
  // Starts the test again (with `zusatz` for another card, say): from now on the answers are
  // this run's. A run still on its way goes on to its end; its answer is dropped, and its
  // `fertig` still runs.
  void neu_starten(std::optional<std::filesystem::path> ffmpeg, Uhr& uhr, std::function<void()> fertig = {},
                   std::vector<ZusatzTest> zusatz = {});
  // The answer when it is in; nothing otherwise. Any thread.
  std::optional<EncoderFaehigkeiten> ergebnis() const;
  // Waits for the answer, at most `frist` on `uhr`. A test that was never started, or did not
  // answer in time, counts as "nothing works": the software encoders always run.
  EncoderFaehigkeiten abwarten(Uhr& uhr, Uhr::Dauer frist = ENCODER_PRUEFUNG_FRIST) const;

 private:
  struct Zustand {
    Ereignis fertig;
    EncoderFaehigkeiten faehigkeiten;  // written before `fertig` is set, read after
  };
  std::shared_ptr<Zustand> aktuell() const;
  mutable std::mutex mutex_;  // guards zustand_ and faden_
  std::shared_ptr<Zustand> zustand_ = std::make_shared<Zustand>();
  std::thread faden_;
  std::vector<std::thread> alte_faeden_;  // runs replaced by a new start, joined at the end
};

}  // namespace zivi
