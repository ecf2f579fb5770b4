#!/usr/bin/env bash
# Times the start of both programs against bare programs built here, side by side, and prints
# each run and the median ratios (program / bare):
#   - the window: time from launch to the first exposed top-level window under Xvfb (seen
#     through X11 events), and peak resident memory (VmHWM) one second after it appeared,
#     against two static Qt Widgets windows of the same size: a bare one (goal: both ratios at
#     most 1.15), and a reference with the same kinds and number of widgets as the program's
#     window, texts and all (three group boxes, seven combo boxes with their labels in a grid,
#     check boxes, two spin boxes, five buttons, a progress bar, a monospace log; goal: both
#     ratios at most 1.10); once with Real-ESRGAN missing (the start-up provisioning runs,
#     against an address that refuses at once, so that nothing is fetched) and once with it
#     present (the stand-in).
#   - zivi-cli --help against a bare C++ program that prints a text; zivi-cli --plan on a clip
#     against a bare C++ program that runs the same FFmpeg children the plan runs (recorded in
#     one run of the plan, replayed with the same overlap). Goal: at most 1.5.
#   scripts/bench-start.sh          seven alternating runs per pair after one warm-up pair
#   RUNS=11 scripts/bench-start.sh  more runs
#   ZIVI_APP=... ZIVI_KLI=...        other builds of the two programs (nothing is built then)
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${RUNS:-7}"
if [ -z "${ZIVI_APP:-}" ] || [ -z "${ZIVI_KLI:-}" ]; then
  cmake --preset standard >/dev/null
  cmake --build --preset standard --target ZivivIrirezud zivi-cli standin_realesrgan-ncnn-vulkan >/dev/null
fi
app="${ZIVI_APP:-$PWD/build/standard/src/app/ZivivIrirezud}"
kli="${ZIVI_KLI:-$PWD/build/standard/src/cli/zivi-cli}"
ffmpeg="$(command -v ffmpeg)"
ffprobe="$(command -v ffprobe)"

tmp="$(mktemp -d)"
xvfb_pid=""
aufraeumen() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap aufraeumen EXIT

# ---- The bare programs and the watcher ----------------------------------------------------
cat >"$tmp/nackt_fenster.cpp" <<'CPP'
#include <QApplication>
#include <QWidget>
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget fenster;
  fenster.resize(680, 740);  // the program's start size
  fenster.show();
  return app.exec();
}
CPP
# The reference: the program's window without its logic, built in the same order (bar, file
# frame, settings frame, job frame), with texts of the program's length.
cat >"$tmp/referenz_fenster.cpp" <<'CPP'
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget fenster;
  fenster.setWindowTitle("Reference window 5.0");
  auto* spalte = new QVBoxLayout(&fenster);
  auto* leiste = new QHBoxLayout;
  leiste->addStretch(1);
  leiste->addWidget(new QPushButton("English"));
  spalte->addLayout(leiste);

  auto* datei = new QGroupBox("Video file");
  auto* datei_spalte = new QVBoxLayout(datei);
  auto* datei_reihe = new QHBoxLayout;
  datei_reihe->addWidget(new QPushButton("Open video..."));
  datei_reihe->addWidget(new QLabel("No file selected"), 1);
  datei_spalte->addLayout(datei_reihe);
  auto* info = new QLabel;
  info->setWordWrap(true);
  datei_spalte->addWidget(info);
  spalte->addWidget(datei);

  auto* einstellungen = new QGroupBox("Settings");
  auto* opt_spalte = new QVBoxLayout(einstellungen);
  auto* gitter = new QGridLayout;
  const char* namen[7] = {"Method:", "AI model:", "Target resolution:", "Video encoder:",
                          "Quality:", "Colour mode:", "Preprocessing:"};
  const int zeilen[7] = {2, 3, 4, 3, 5, 4, 5};
  for (int i = 0; i < 7; ++i) {
    auto* box = new QComboBox;
    box->setMinimumContentsLength(44);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (int z = 0; z < zeilen[i]; ++z)
      box->addItem(QString("Choice %1 of the list, with a description of its use").arg(z + 1));
    auto* label = new QLabel(namen[i]);
    label->setBuddy(box);
    gitter->addWidget(label, i, 0);
    gitter->addWidget(box, i, 1, Qt::AlignLeft);
  }
  auto* schaerfen = new QHBoxLayout;
  schaerfen->addWidget(new QCheckBox("Adaptive sharpening (removes the last blur of the scaling)"));
  auto* ueberlappen = new QCheckBox("Overlap the steps");
  ueberlappen->setVisible(false);
  schaerfen->addWidget(ueberlappen);
  schaerfen->addStretch(1);
  gitter->addLayout(schaerfen, 7, 0, 1, 2);
  auto* audio = new QCheckBox("Copy the audio track unchanged (otherwise AAC 192k)");
  audio->setChecked(true);
  gitter->addWidget(audio, 8, 0, 1, 2);
  auto* temp = new QHBoxLayout;
  auto* temp_an = new QCheckBox("Pause while the GPU is hotter than");
  temp_an->setChecked(true);
  temp->addWidget(temp_an);
  auto* grenze = new QSpinBox;
  grenze->setRange(60, 90);
  grenze->setValue(83);
  temp->addWidget(grenze);
  temp->addWidget(new QLabel("°C, resume below"));
  auto* weiter = new QSpinBox;
  weiter->setRange(40, 85);
  weiter->setValue(70);
  temp->addWidget(weiter);
  temp->addWidget(new QLabel("°C"));
  temp->addStretch(1);
  gitter->addLayout(temp, 9, 0, 1, 2);
  opt_spalte->addLayout(gitter);
  auto* hinweis = new QLabel("Output 3840 x 2160, 10-bit SDR, about 2.1 GB; disk needs about 12 GB");
  hinweis->setWordWrap(true);
  opt_spalte->addWidget(hinweis);
  spalte->addWidget(einstellungen);

  auto* los = new QGroupBox("Job");
  auto* los_spalte = new QVBoxLayout(los);
  auto* knoepfe = new QHBoxLayout;
  knoepfe->addStretch(1);
  knoepfe->addWidget(new QPushButton("Start upscaling"));
  knoepfe->addWidget(new QPushButton("Preview"));
  auto* stop = new QPushButton("Cancel");
  stop->setEnabled(false);
  knoepfe->addWidget(stop);
  knoepfe->addStretch(1);
  los_spalte->addLayout(knoepfe);
  auto* fortschritt = new QProgressBar;
  fortschritt->setRange(0, 100);
  fortschritt->setTextVisible(false);
  los_spalte->addWidget(fortschritt);
  los_spalte->addWidget(new QLabel("Ready"));
  auto* statuszeile = new QHBoxLayout;
  statuszeile->addWidget(new QLabel);
  statuszeile->addStretch(1);
  statuszeile->addWidget(new QLabel);
  los_spalte->addLayout(statuszeile);
  auto* protokoll = new QPlainTextEdit;
  protokoll->setReadOnly(true);
  QFont schrift = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  schrift.setPointSize(8);
  protokoll->setFont(schrift);
  los_spalte->addWidget(protokoll, 1);
  spalte->addWidget(los, 1);

  fenster.resize(680, 740);  // the program's start size
  fenster.show();
  return app.exec();
}
CPP
cat >"$tmp/nackt_hilfe.cpp" <<'CPP'
#include <cstdio>
#include <string>
int main(int argc, char**) {
  std::string text = "Usage: nackt [options] VIDEO...\n";
  for (int i = 0; i < 60; ++i) text += "  --option-" + std::to_string(i + argc) + "  a line of help\n";
  std::fputs(text.c_str(), stdout);
  return 0;
}
CPP
# Replays recorded commands: lines "start end arg<US>arg<US>...", started in waves (every
# command that began before the first of its wave had ended runs alongside it), each wave
# awaited before the next, output read and dropped as a capture would.
cat >"$tmp/nackt_plan.cpp" <<'CPP'
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
struct Befehl { long long start, ende; std::vector<std::string> args; };
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream datei(argv[1]);
  std::vector<Befehl> befehle;
  for (std::string zeile; std::getline(datei, zeile);) {
    std::istringstream s(zeile);
    Befehl b;
    s >> b.start >> b.ende;
    s.get();
    std::string rest, arg;
    std::getline(s, rest);
    std::istringstream a(rest);
    while (std::getline(a, arg, '\x1f')) b.args.push_back(arg);
    befehle.push_back(b);
  }
  for (std::size_t i = 0; i < befehle.size();) {
    std::size_t j = i + 1;
    while (j < befehle.size() && befehle[j].start < befehle[i].ende) ++j;
    std::vector<pid_t> kinder;
    for (std::size_t k = i; k < j; ++k) {
      int rohr[2];
      if (pipe(rohr) != 0) return 1;
      pid_t pid = fork();
      if (pid == 0) {
        int leer = open("/dev/null", O_RDONLY);
        dup2(leer, 0);
        dup2(rohr[1], 1);
        dup2(rohr[1], 2);
        close(rohr[0]);
        std::vector<char*> v;
        for (auto& x : befehle[k].args) v.push_back(x.data());
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(127);
      }
      close(rohr[1]);
      char puffer[4096];
      if (j == i + 1)
        while (read(rohr[0], puffer, sizeof puffer) > 0) {}
      close(rohr[0]);
      kinder.push_back(pid);
    }
    for (pid_t p : kinder) waitpid(p, nullptr, 0);
    i = j;
  }
  return 0;
}
CPP
# The watcher: starts a program and reports the time to its first exposed top-level window
# (Expose on a window it selected at CreateNotify; MapNotify on the root when it was too late
# to select) and the program's VmHWM one second later; or the mean wall time of N plain runs.
cat >"$tmp/startuhr.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
static double jetzt(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
static pid_t starten(char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int leer = open("/dev/null", O_RDWR);
    dup2(leer, 0); dup2(leer, 1); dup2(leer, 2);
    execv(argv[0], argv);
    _exit(127);
  }
  return pid;
}
static long hwm_kib(pid_t pid) {
  char pfad[64], zeile[256];
  snprintf(pfad, sizeof pfad, "/proc/%d/status", (int)pid);
  FILE* f = fopen(pfad, "r");
  long wert = -1;
  while (f && fgets(zeile, sizeof zeile, f))
    if (strncmp(zeile, "VmHWM:", 6) == 0) wert = strtol(zeile + 6, NULL, 10);
  if (f) fclose(f);
  return wert;
}
int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "lauf") == 0) {
    int n = atoi(argv[2]);
    double t0 = jetzt();
    for (int i = 0; i < n; ++i) {
      int status;
      waitpid(starten(argv + 3), &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) { fprintf(stderr, "%s failed\n", argv[3]); return 1; }
    }
    printf("%.5f\n", (jetzt() - t0) / n);
    return 0;
  }
  if (argc < 3 || strcmp(argv[1], "fenster") != 0) return 2;
  xcb_connection_t* x = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(x)) { fprintf(stderr, "no X display\n"); return 1; }
  xcb_window_t wurzel = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  uint32_t maske = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, wurzel, XCB_CW_EVENT_MASK, &maske);
  free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), NULL));  // in effect before the start
  double t0 = jetzt();
  pid_t pid = starten(argv + 2);
  double t_map = -1, t_expose = -1;
  struct pollfd p = {xcb_get_file_descriptor(x), POLLIN, 0};
  while (t_expose < 0) {
    double frist = t_map >= 0 ? t_map + 0.5 : t0 + 30;
    int rest_ms = (int)((frist - jetzt()) * 1000);
    if (rest_ms <= 0) break;
    xcb_generic_event_t* e = xcb_poll_for_event(x);
    if (!e) {
      poll(&p, 1, rest_ms);
      continue;
    }
    double t = jetzt();
    switch (e->response_type & 0x7f) {
      case XCB_CREATE_NOTIFY: {
        xcb_create_notify_event_t* c = (xcb_create_notify_event_t*)e;
        uint32_t m = XCB_EVENT_MASK_EXPOSURE;
        if (c->parent == wurzel && !c->override_redirect)
          xcb_change_window_attributes(x, c->window, XCB_CW_EVENT_MASK, &m);
        xcb_flush(x);
        break;
      }
      case XCB_MAP_NOTIFY: {
        xcb_map_notify_event_t* m = (xcb_map_notify_event_t*)e;
        if (m->event == wurzel && !m->override_redirect && t_map < 0) t_map = t;
        break;
      }
      case XCB_EXPOSE:
        t_expose = t;
        break;
    }
    free(e);
  }
  double t_fenster = t_expose >= 0 ? t_expose : t_map;
  if (t_fenster < 0) { fprintf(stderr, "no window\n"); kill(pid, SIGKILL); return 1; }
  while (jetzt() < t_fenster + 1.0) usleep(10000);
  long hwm = hwm_kib(pid);
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
  printf("%.4f %ld\n", t_fenster - t0, hwm);
  return 0;
}
C
qt_flags="$(pkg-config --cflags --libs Qt6Widgets)"
# shellcheck disable=SC2086
g++ -std=c++17 -O2 -fPIC "$tmp/nackt_fenster.cpp" -o "$tmp/nackt_fenster" $qt_flags
# shellcheck disable=SC2086
g++ -std=c++17 -O2 -fPIC "$tmp/referenz_fenster.cpp" -o "$tmp/referenz_fenster" $qt_flags
g++ -std=c++17 -O2 "$tmp/nackt_hilfe.cpp" -o "$tmp/nackt_hilfe"
g++ -std=c++17 -O2 "$tmp/nackt_plan.cpp" -o "$tmp/nackt_plan"
gcc -std=c11 -O2 "$tmp/startuhr.c" -o "$tmp/startuhr" -lxcb
uhr="$tmp/startuhr"

median() { sort -n | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
verhaeltnis() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a / b }'; }

# ---- The window ---------------------------------------------------------------------------
# A home of its own (no settings, no Real-ESRGAN in the data folder); Real-ESRGAN present means
# the stand-in on the search path; the provisioning's address refuses at once.
mkdir -p "$tmp/home" "$tmp/mit_ki"
ln -s "$PWD/build/standard/standins/bin/realesrgan-ncnn-vulkan" "$tmp/mit_ki/realesrgan-ncnn-vulkan"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/daten" XDG_CONFIG_HOME="$tmp/home/config"
export ZIVI_REALESRGAN_URL="http://127.0.0.1:9/realesrgan.zip" QT_QPA_PLATFORM=xcb
exec {anzeige_fd}<> <(:)
Xvfb -displayfd "$anzeige_fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 10 -u "$anzeige_fd" anzeige
export DISPLAY=":$anzeige"

fenster_messen() {  # NAME PATH_PREFIX REFERENCE GOAL: the program against a static window
  local name="$1" vorne="$2" referenz="$3" ziel="$4" a b i zeiten=() speicher=()
  PATH="$vorne$PATH" "$uhr" fenster "$app" >/dev/null
  "$uhr" fenster "$tmp/$referenz" >/dev/null
  for ((i = 1; i <= runs; i++)); do
    if ((i % 2)); then
      a="$(PATH="$vorne$PATH" "$uhr" fenster "$app")"; b="$("$uhr" fenster "$tmp/$referenz")"
    else
      b="$("$uhr" fenster "$tmp/$referenz")"; a="$(PATH="$vorne$PATH" "$uhr" fenster "$app")"
    fi
    read -r ta ma <<<"$a"
    read -r tb mb <<<"$b"
    zeiten+=("$(verhaeltnis "$ta" "$tb")")
    speicher+=("$(verhaeltnis "$ma" "$mb")")
    printf 'run %d (%s, %s): program %s s %s KiB   %s %s s %s KiB   ratio time %s  memory %s\n' \
      "$i" "$name" "$referenz" "$ta" "$ma" "$referenz" "$tb" "$mb" "${zeiten[-1]}" "${speicher[-1]}"
  done
  echo "median ratio window ($name) against $referenz over $runs runs: time to first exposed window" \
    "$(printf '%s\n' "${zeiten[@]}" | median), memory $(printf '%s\n' "${speicher[@]}" | median) (goal <= $ziel)"
}
for ki in "Real-ESRGAN missing|" "Real-ESRGAN present|$tmp/mit_ki:"; do
  fenster_messen "${ki%%|*}" "${ki#*|}" nackt_fenster 1.15
  fenster_messen "${ki%%|*}" "${ki#*|}" referenz_fenster 1.10
done

# ---- The command line ---------------------------------------------------------------------
"$ffmpeg" -v error -y -f lavfi -i testsrc2=size=320x180:rate=25 -t 1 -c:v libx264 -preset ultrafast \
  "$tmp/clip.mp4"
# One run of the plan with recording stand-ins in front of the real tools.
mkdir -p "$tmp/aufnahme"
for werkzeug in ffmpeg ffprobe; do
  echt="$(command -v "$werkzeug")"
  cat >"$tmp/aufnahme/$werkzeug" <<SH
#!/usr/bin/env bash
start=\$(date +%s%N)
"$echt" "\$@"
status=\$?
{ printf '%s %s %s' "\$start" "\$(date +%s%N)" "$echt"; printf '\x1f%s' "\$@"; printf '\n'; } >>"$tmp/befehle.txt"
exit \$status
SH
  chmod +x "$tmp/aufnahme/$werkzeug"
done
PATH="$tmp/aufnahme:$PATH" "$kli" --plan "$tmp/clip.mp4" >/dev/null
sort -n "$tmp/befehle.txt" -o "$tmp/befehle.txt"
echo "zivi-cli --plan runs $(wc -l <"$tmp/befehle.txt") children (the bare program replays them)"

kli_messen() {  # NAME N BARE_COMMAND... -- PROGRAM_ARGS...
  local name="$1" n="$2" i a b werte=()
  shift 2
  local nackt=() zivi=()
  while [ "$1" != "--" ]; do nackt+=("$1"); shift; done
  shift
  zivi=("$kli" "$@")
  "$uhr" lauf "$n" "${zivi[@]}" >/dev/null
  "$uhr" lauf "$n" "${nackt[@]}" >/dev/null
  for ((i = 1; i <= runs; i++)); do
    if ((i % 2)); then
      a="$("$uhr" lauf "$n" "${zivi[@]}")"; b="$("$uhr" lauf "$n" "${nackt[@]}")"
    else
      b="$("$uhr" lauf "$n" "${nackt[@]}")"; a="$("$uhr" lauf "$n" "${zivi[@]}")"
    fi
    werte+=("$(verhaeltnis "$a" "$b")")
    printf 'run %d (%s): zivi-cli %s s   bare %s s   ratio %s\n' "$i" "$name" "$a" "$b" "${werte[-1]}"
  done
  echo "median ratio zivi-cli $name over $runs runs: $(printf '%s\n' "${werte[@]}" | median) (goal <= 1.5)"
}
kli_messen "--help" 50 "$tmp/nackt_hilfe" -- --help
kli_messen "--plan" 3 "$tmp/nackt_plan" "$tmp/befehle.txt" -- --plan "$tmp/clip.mp4"
