// The command-line runner: the same core as the window, without Qt.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "shell/kli_lauf.h"
#include "shell/kommandozeile.h"
#include "shell/start.h"
#include "tools/finder.h"

int main(int argc, char** argv) {
  using namespace zivi;
  plattform::prozess_vorbereiten();
  // Never destroyed: the signal thread may still set it while the process ends.
  static Ereignis& abbruch = *new Ereignis;
  plattform::abbruch_signale_umleiten(abbruch);

  // argc may be 0, and then there is no argv[0]; null is passed on in that case.
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  skript_ordner_setzen(plattform::programm_datei(argv0).parent_path());

  // Takes the arguments after the program name. When argc is 0, both ends are argv and the list is
  // empty. The system language is handed over as a callback for kli_lesen to call.
  const KliLesung lesung = kli_lesen(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                     [] { return plattform::os_sprache(); });
  // The language is set even when parsing failed, before the help text and any later T() lookup.
  set_sprache(lesung.aufruf.sprache);
  if (!lesung.fehler.empty()) {
    std::fprintf(stderr, "%s\n", lesung.fehler.c_str());
    return static_cast<int>(KliStatus::aufruf);
  }
  if (lesung.aufruf.hilfe) {
    std::fputs(kli_hilfe().c_str(), stdout);
    return static_cast<int>(KliStatus::ok);
  }

  KliWerkzeuge werkzeuge;
  werkzeuge.ffmpeg = ffmpeg_finden("ffmpeg");
  werkzeuge.ffprobe = ffmpeg_finden("ffprobe");
  werkzeuge.realesrgan = realesrgan_finden(SKRIPT_ORDNER());
  werkzeuge.nvidia_smi = nvidia_smi_finden();

  auto ui =
      std::make_shared<TerminalOberflaeche>(stdout, stderr, plattform::ist_terminal(stdout), echte_uhr());
  // FFmpeg and FFprobe are required for every mode. Real-ESRGAN and nvidia-smi are not checked
  // here and may be missing.
  if (!werkzeuge.ffmpeg || !werkzeuge.ffprobe) {
    std::fprintf(stderr, "%s\n", T("ffmpeg_fehlt_status").c_str());
    return static_cast<int>(KliStatus::fehlgeschlagen);
  }
  const KliAufruf& aufruf = lesung.aufruf;
  // Any of the four folder modes, or a non-empty GPU list, selects the distributed runner. --plan
  // is tested first in the choice below, so it takes precedence over all of them.
  const bool verteilt =
      aufruf.vorbereiten || aufruf.arbeiten || aufruf.fuegen || aufruf.stand || !aufruf.gpus.empty();
  const KliStatus status =
      aufruf.plan ? kli_planen(aufruf, werkzeuge, *ui, echte_uhr())
      : verteilt ? kli_verteilt(aufruf, werkzeuge, ui, echte_uhr(), abbruch, plattform::programm_datei(argv0))
                 : kli_ausfuehren(aufruf, werkzeuge, ui, echte_uhr(), abbruch);
  return static_cast<int>(status);
}
