#include "clips.h"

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
  if (!art.nur_audio) {
    // Interlacing weaves two frames into one: the source runs at twice the rate.
    const int rate = art.interlaced ? art.fps * 2 : art.fps;
    b.insert(b.end(), {"-f", "lavfi", "-i", "testsrc=size=" + groesse + ":rate=" + std::to_string(rate)});
  }
  if (art.audio || art.nur_audio)
    b.insert(b.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"});
  b.insert(b.end(), {"-t", dauer});
  if (!art.nur_audio) {
    if (art.interlaced) b.insert(b.end(), {"-vf", "interlace=scan=tff", "-flags", "+ildct+ilme"});
    b.insert(b.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (!art.transfer.empty())
      b.insert(b.end(),
               {"-color_trc", art.transfer, "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
  }
  if (art.audio || art.nur_audio) b.insert(b.end(), {"-c:a", "aac"});
  b.push_back(ziel.string());
  Erfassung e = ausfuehren_und_erfassen(b, echte_uhr(), std::chrono::minutes(2));
  if (e.zeit_abgelaufen || e.exitstatus != 0)
    throw std::runtime_error("ffmpeg could not make " + ziel.string() + ":\n" + e.fehler);
}

}  // namespace zivi::test
