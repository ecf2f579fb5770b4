// Stand-in for an FFmpeg with CUDA and NVENC on a machine without an NVIDIA card. It runs the
// real FFmpeg after translating what only the card can do:
//   "-hwaccel cuda", "-hwaccel_output_format cuda",
//   "-init_hw_device cuda[...]"                         dropped
//   scale_cuda=W:H:interp_algo=lanczos[:format=F]       scale=W:H:flags=lanczos[,format=F]
//   hevc_nvenc, av1_nvenc, h264_nvenc                   libx265, libsvtav1, libx264 with a fast
//                                                       preset, "-cq N" as "-crf N", the
//                                                       NVENC-only options dropped
// Everything else ("-profile:v main10", colour tags, bitstream filters, ...) passes unchanged.
//
// Switches in the environment make it fail the way real builds fail:
//   ZIVI_STANDIN_CUDA_FEHLT=1       CUDA decoding refused: an error text, exit 1, when the
//                                   command asks for "-hwaccel cuda" or a CUDA device
//   ZIVI_STANDIN_NVENC_FEHLT=L      the NVENC encoders named in the comma-separated list L (or
//                                   all for "alle") fail as without a card: error text, exit 1
//   ZIVI_STANDIN_KURZ=N             the output ends after N video frames and the run still ends
//                                   with status 0 (a silently short output)
//   ZIVI_STANDIN_OHNE_ZSCALE=1      "-filters" lists everything but zscale
//   ZIVI_STANDIN_FILTER_ENDLOS=1    "-filters" lists the filters and then never ends
//   ZIVI_STANDIN_ABBRUCH_NACH=N     the run breaks off after N progress lines ("out_time_us="),
//                                   with an error text and exit 1
//   ZIVI_STANDIN_HAENGT_NACH=N      a run with "-progress" stops after N progress lines and the
//                                   tool hangs (reporting through ZIVI_STANDIN_MELDEN first)
//   ZIVI_STANDIN_FUEGEN_HAENGT_NACH=N  as ZIVI_STANDIN_HAENGT_NACH, for a join ("-f concat") only
//   ZIVI_STANDIN_FEHLERFLUT=N       N lines of error output before the run
//   ZIVI_STANDIN_ZEIGEN=1           print the translated arguments, one a line, and run nothing
//   ZIVI_STANDIN_FUEGEN_FEHLT=1     a join ("-f concat") fails as on a full disk: error text, exit 1
// Switches that record and slow down runs, for tests of jobs that run several tools at once:
//   ZIVI_STANDIN_ZEITEN=DATEI       each run appends "start ffmpeg <pid> <ns> <art> <ort>" when it
//                                   starts and "ende ffmpeg <pid> <ns> <status> <art> <ort>" when
//                                   it ends (not when killed): <ns> the monotonic clock in
//                                   nanoseconds; <art> "extraktion" (writes frame_%08d.png),
//                                   "kodierung" (reads frame_%08d.png), "fuegen" ("-f concat") or
//                                   "sonst"; <ort> the last two components of the output (the
//                                   frames' folder for an extraction), the rest of the line
//   ZIVI_STANDIN_LANGSAM_EXTRAKTION=MS  an extraction sleeps MS milliseconds before it starts
//   ZIVI_STANDIN_LANGSAM_KODIEREN=MS    an encode sleeps MS milliseconds before it starts
// Encoder families beside NVENC (VAAPI, Quick Sync, AMF), on a machine without such a card:
//   ZIVI_STANDIN_FAMILIEN=L         the encoders of L (comma-separated names, or "vaapi", "qsv",
//                                   "amf" for all of a family) are listed by "-encoders" (the real
//                                   list's VAAPI, QSV and AMF lines are left out) and work: a run
//                                   with one becomes libx265, libsvtav1 or libx264 with a fast
//                                   preset, the device arguments, the rate control and ",hwupload"
//                                   dropped, "-pix_fmt p010le" as yuv420p10le. Any other family
//                                   encoder fails as without its card: error text, exit 1
//   ZIVI_STANDIN_FAMILIEN_FEHLT=L   these listed ones fail all the same (a test encode that fails)
// Further: ZIVI_ECHTES_FFMPEG names the real FFmpeg (else the search path outside the stand-ins'
// folder); ZIVI_STANDIN_PROTOKOLL names a file that gets one line per call; ZIVI_STANDIN_MELDEN a
// named pipe that gets a byte when the tool starts to hang.
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "standin_hilfe.h"

namespace {

using namespace zivi::standin;

const std::map<std::string, std::string> ENCODER = {
    {"hevc_nvenc", "libx265"}, {"av1_nvenc", "libsvtav1"}, {"h264_nvenc", "libx264"}};
const std::map<std::string, std::string> SCHNELL = {
    {"libx265", "ultrafast"}, {"libsvtav1", "12"}, {"libx264", "ultrafast"}};
// NVENC options without a counterpart, each with its value.
const std::set<std::string> NUR_NVENC = {"-tune",        "-multipass",    "-rc",
                                         "-b:v",         "-spatial-aq",   "-temporal-aq",
                                         "-aq-strength", "-rc-lookahead", "-gpu"};
const std::set<std::string> CODEC_OPTION = {"-c:v", "-vcodec", "-codec:v"};
const std::set<std::string> FILTER_OPTION = {"-vf", "-filter:v", "-filter_complex"};

std::string scale_cuda_ersetzen(const std::string& filter) {
  static const std::regex muster(
      R"(scale_cuda=([^:,]+):([^:,]+):interp_algo=lanczos(:format=([A-Za-z0-9_]+))?)");
  std::string aus;
  auto anfang = filter.cbegin();
  std::smatch m;
  while (std::regex_search(anfang, filter.cend(), m, muster)) {
    aus.append(anfang, m[0].first);
    aus += "scale=" + m[1].str() + ":" + m[2].str() + ":flags=lanczos";
    if (m[4].matched) aus += ",format=" + m[4].str();
    anfang = m[0].second;
  }
  aus.append(anfang, filter.cend());
  return aus;
}

std::vector<std::string> uebersetzen(const std::vector<std::string>& args) {
  std::string encoder;  // the CPU encoder that replaces an NVENC one, if any
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (CODEC_OPTION.count(args[i]) && ENCODER.count(args[i + 1])) encoder = ENCODER.at(args[i + 1]);

  std::vector<std::string> aus;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hat_wert = i + 1 < args.size();
    const std::string wert = hat_wert ? args[i + 1] : "";
    if ((a == "-hwaccel" || a == "-hwaccel_output_format") && wert == "cuda") {
      ++i;
    } else if (a == "-init_hw_device" && wert.rfind("cuda", 0) == 0) {
      ++i;
    } else if (FILTER_OPTION.count(a) && hat_wert) {
      aus.insert(aus.end(), {a, scale_cuda_ersetzen(wert)});
      ++i;
    } else if (CODEC_OPTION.count(a) && ENCODER.count(wert)) {
      aus.insert(aus.end(), {a, ENCODER.at(wert)});
      ++i;
    } else if (!encoder.empty() && a == "-preset" && hat_wert) {
      aus.insert(aus.end(), {a, SCHNELL.at(encoder)});
      ++i;
    } else if (!encoder.empty() && a == "-cq" && hat_wert) {
      aus.insert(aus.end(), {"-crf", wert});
      ++i;
    } else if (!encoder.empty() && NUR_NVENC.count(a) && hat_wert) {
      ++i;
    } else {
      aus.push_back(a);
    }
  }
  return aus;
}

// ---- Encoder families beside NVENC ----

const std::vector<std::pair<std::string, std::string>> FAMILIEN_ENCODER = {
    {"hevc_vaapi", "libx265"}, {"h264_vaapi", "libx264"}, {"av1_vaapi", "libsvtav1"},
    {"hevc_qsv", "libx265"},   {"h264_qsv", "libx264"},   {"av1_qsv", "libsvtav1"},
    {"hevc_amf", "libx265"},   {"h264_amf", "libx264"},   {"av1_amf", "libsvtav1"}};
// Family options without a counterpart, each with its value.
const std::set<std::string> NUR_FAMILIE = {
    "-vaapi_device", "-qsv_device", "-rc_mode", "-qp", "-global_quality",
    "-qp_i",         "-qp_p",       "-qp_b",    "-rc", "-quality"};

std::string familien_ersatz(const std::string& name) {
  for (const auto& [f, ersatz] : FAMILIEN_ENCODER)
    if (f == name) return ersatz;
  return "";
}

bool in_liste(const char* schalter, const std::string& name) {
  const auto liste = umgebung(schalter);
  if (!liste || liste->empty()) return false;
  const std::string l = "," + *liste + ",";
  const std::string familie = name.substr(name.rfind('_') + 1);
  return l.find("," + name + ",") != std::string::npos || l.find("," + familie + ",") != std::string::npos;
}

// The family encoder of the command, if any.
std::string familien_encoder(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (CODEC_OPTION.count(args[i]) && !familien_ersatz(args[i + 1]).empty()) return args[i + 1];
  return "";
}

std::string ohne_hwupload(std::string filter) {
  for (std::size_t p; (p = filter.find(",hwupload")) != std::string::npos;) filter.erase(p, 9);
  return filter;
}

std::vector<std::string> familie_uebersetzen(const std::vector<std::string>& args,
                                             const std::string& encoder) {
  const std::string ersatz = familien_ersatz(encoder);
  std::vector<std::string> aus;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hat_wert = i + 1 < args.size();
    if (NUR_FAMILIE.count(a) && hat_wert) {
      ++i;
    } else if (CODEC_OPTION.count(a) && hat_wert && args[i + 1] == encoder) {
      aus.insert(aus.end(), {a, ersatz, "-preset", SCHNELL.at(ersatz)});
      ++i;
    } else if (a == "-preset" && hat_wert) {
      ++i;
    } else if (FILTER_OPTION.count(a) && hat_wert) {
      aus.insert(aus.end(), {a, ohne_hwupload(args[i + 1])});
      ++i;
    } else if (a == "-pix_fmt" && hat_wert && args[i + 1] == "p010le") {
      aus.insert(aus.end(), {a, "yuv420p10le"});
      ++i;
    } else {
      aus.push_back(a);
    }
  }
  return aus;
}

bool cuda_verlangt(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if ((args[i] == "-hwaccel" && args[i + 1] == "cuda") ||
        (args[i] == "-init_hw_device" && args[i + 1].rfind("cuda", 0) == 0))
      return true;
  return false;
}

// The NVENC encoder the command asks for, when the switch says it fails on this "machine".
std::string fehlendes_nvenc(const std::vector<std::string>& args) {
  const auto liste = umgebung("ZIVI_STANDIN_NVENC_FEHLT");
  if (!liste || liste->empty()) return "";
  const std::string l = "," + *liste + ",";
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (CODEC_OPTION.count(args[i]) && ENCODER.count(args[i + 1]) &&
        (l == ",alle," || l.find("," + args[i + 1] + ",") != std::string::npos))
      return args[i + 1];
  return "";
}

bool enthaelt(const std::vector<std::string>& args, const std::string& a) {
  for (const auto& x : args)
    if (x == a) return true;
  return false;
}

const std::string BILDER = "frame_%08d.png";

bool ist_bildmuster(const std::string& a) { return a.find(BILDER) != std::string::npos; }

std::string art_des_laufs(const std::vector<std::string>& args) {
  bool liest = false, schreibt = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 < args.size() && args[i] == "-f" && args[i + 1] == "concat") return "fuegen";
    if (ist_bildmuster(args[i])) (i > 0 && args[i - 1] == "-i" ? liest : schreibt) = true;
  }
  return schreibt ? "extraktion" : liest ? "kodierung" : "sonst";
}

// What the run writes: the frames' folder of an extraction, else the last argument.
std::string ort_des_laufs(const std::vector<std::string>& args, const std::string& art) {
  if (art == "extraktion")
    for (std::size_t i = 0; i < args.size(); ++i)
      if (ist_bildmuster(args[i]) && (i == 0 || args[i - 1] != "-i"))
        return ort_aus(args[i].substr(0, args[i].rfind('/')));
  return ort_aus(args.empty() ? "" : args.back());
}

int laufen(const std::vector<std::string>& args, const std::string& art) {
  if (umgebung_zahl("ZIVI_STANDIN_CUDA_FEHLT", 0) && cuda_verlangt(args)) {
    schreiben(
        2,
        "[AVHWDeviceContext @ 0x55d0c0a2e340] Cannot load libcuda.so.1\n"
        "[AVHWDeviceContext @ 0x55d0c0a2e340] Could not dynamically load CUDA\n"
        "Device creation failed: -1.\n"
        "[h264 @ 0x55d0c0a3f1c0] No device available for decoder: device type cuda needed for codec h264.\n"
        "Error while opening decoder for input stream #0:0 : Operation not permitted\n");
    return 1;
  }
  if (const std::string nvenc = fehlendes_nvenc(args); !nvenc.empty()) {
    schreiben(
        2, "[" + nvenc +
               " @ 0x55d0c0a2e340] Cannot load libcuda.so.1\n"
               "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - "
               "maybe incorrect parameters such as bit_rate, rate, width or height\n");
    return 1;
  }
  const std::string familie = familien_encoder(args);
  if (!familie.empty() &&
      (!in_liste("ZIVI_STANDIN_FAMILIEN", familie) || in_liste("ZIVI_STANDIN_FAMILIEN_FEHLT", familie))) {
    schreiben(
        2,
        "[" + familie +
            " @ 0x55d0c0a2e340] No usable encoding device found.\n"
            "Device creation failed: -22.\n"
            "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0\n");
    return 1;
  }
  for (long i = 1, n = umgebung_zahl("ZIVI_STANDIN_FEHLERFLUT", 0); i <= n; ++i)
    schreiben(2, "[standin @ 0x0] error line " + std::to_string(i) + " of a flood of error output\n");

  if (umgebung_zahl("ZIVI_STANDIN_FUEGEN_FEHLT", 0))
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-f" && args[i + 1] == "concat") {
        schreiben(2, "[out#0/mp4 @ 0x55d0c0a2e340] Error writing trailer: No space left on device\n");
        return 1;
      }

  std::vector<std::string> neu = familie.empty() ? uebersetzen(args) : familie_uebersetzen(args, familie);
  if (const long kurz = umgebung_zahl("ZIVI_STANDIN_KURZ", -1); kurz >= 0 && neu.size() > 1)
    neu.insert(neu.end() - 1, {"-frames:v", std::to_string(kurz)});
  if (umgebung_zahl("ZIVI_STANDIN_ZEIGEN", 0)) {
    for (const auto& a : neu) schreiben(1, a + "\n");
    return 0;
  }
  const long langsam = art == "extraktion"  ? umgebung_zahl("ZIVI_STANDIN_LANGSAM_EXTRAKTION", 0)
                       : art == "kodierung" ? umgebung_zahl("ZIVI_STANDIN_LANGSAM_KODIEREN", 0)
                                            : 0;
  if (langsam > 0) schlafen_ms(langsam);

  const auto echt = echtes_ffmpeg();
  if (!echt) {
    schreiben(2, "stand-in ffmpeg: no real ffmpeg found (set ZIVI_ECHTES_FFMPEG)\n");
    return 127;
  }
  std::vector<std::string> befehl = {*echt};
  befehl.insert(befehl.end(), neu.begin(), neu.end());

  if (enthaelt(args, "-encoders") && umgebung("ZIVI_STANDIN_FAMILIEN")) {
    const int status = ausfuehren(befehl, [](const std::string& zeile) {
      const bool familie = zeile.find("_vaapi ") != std::string::npos ||
                           zeile.find("_qsv ") != std::string::npos ||
                           zeile.find("_amf ") != std::string::npos;
      if (!familie) schreiben(1, zeile);
      return true;
    });
    for (const auto& [name, ersatz] : FAMILIEN_ENCODER)
      if (in_liste("ZIVI_STANDIN_FAMILIEN", name)) schreiben(1, " V....D " + name + "           stand-in\n");
    return status;
  }
  if (enthaelt(args, "-filters")) {
    if (umgebung_zahl("ZIVI_STANDIN_FILTER_ENDLOS", 0)) {
      ausfuehren(befehl, [](const std::string& zeile) { return schreiben(1, zeile), true; });
      ewig_warten();
    }
    if (umgebung_zahl("ZIVI_STANDIN_OHNE_ZSCALE", 0))
      return ausfuehren(befehl, [](const std::string& zeile) {
        if (zeile.find(" zscale ") == std::string::npos) schreiben(1, zeile);
        return true;
      });
  }

  // Only a job's run hangs (it asks for progress lines), not a quick query before it.
  const long haengt = art == "fuegen" && umgebung_zahl("ZIVI_STANDIN_FUEGEN_HAENGT_NACH", -1) >= 0
                          ? umgebung_zahl("ZIVI_STANDIN_FUEGEN_HAENGT_NACH", -1)
                          : umgebung_zahl("ZIVI_STANDIN_HAENGT_NACH", -1);
  if (haengt >= 0 && enthaelt(args, "-progress")) {
    long zeilen = 0;
    ausfuehren(befehl, [&](const std::string& zeile) {
      schreiben(1, zeile);
      if (zeile.rfind("out_time_us=", 0) == 0) ++zeilen;
      return zeilen < haengt;
    });
    ewig_warten();
  }

  const long abbruch = umgebung_zahl("ZIVI_STANDIN_ABBRUCH_NACH", -1);
  if (abbruch >= 0) {
    long zeilen = 0;
    int status = ausfuehren(befehl, [&](const std::string& zeile) {
      schreiben(1, zeile);
      if (zeile.rfind("out_time_us=", 0) == 0) ++zeilen;
      return zeilen < abbruch;
    });
    if (status != -1) return status;
    schreiben(2, "Error while processing the decoded data for stream #0:0\nConversion failed!\n");
    return 1;
  }

  // The end of the run is recorded only by a process that outlives the real FFmpeg.
  if (zeiten_aufzeichnen()) return ausfuehren(befehl);
  ersetzen_durch(befehl);
}

}  // namespace

int main(int argc, char** argv) {
  aufruf_protokollieren("ffmpeg", argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string art = art_des_laufs(args);
  zeit_start("ffmpeg", art, ort_des_laufs(args, art));
  return zeit_ende(laufen(args, art));
}
