#!/usr/bin/env bash
# The Debian package as a user meets it (part of `scripts/test.sh normal`):
#   1. scripts/package.sh builds it; its contents and declared dependencies are checked;
#   2. lintian (no errors; its warnings are printed), desktop-file-validate, appstreamcli validate;
#   3. unpacked into a temporary root: the installed zivi-cli --help and --plan on a clip made with
#      FFmpeg; the installed window program's self-test under Xvfb (its box read and closed
#      through AT-SPI); the self-test where the program's folder cannot be written (the report
#      goes to the per-user data folder); a clip named on the window program's command line is
#      opened (its information line shows, read through AT-SPI);
#   4. `apt install ./<package>.deb` in a throw-away Debian root (debootstrap, made once and kept
#      in ~/.cache/zivi-chroot, an overlay per run), then both programs from their installed
#      paths. Skipped with a message where this machine cannot make such a root (not root, no
#      debootstrap, no overlay mounts, no network to the Debian archive).
set -euo pipefail
cd "$(dirname "$0")/.."
anfang=$SECONDS

schritt() { echo "== package: $*"; }
fehler() {
  echo "FAILED (package): $*" >&2
  exit 1
}

arbeit="$(mktemp -d "${TMPDIR:-/tmp}/zivi-paket.XXXXXX")"
chmod 755 "$arbeit"
aufraeumen() {
  if [ -n "${chroot_ziel:-}" ]; then chroot_abbauen || true; fi
  # Never delete through a mount that is still there (the kept package cache is bound in).
  if grep -qF " $arbeit/" /proc/mounts; then
    echo "package: $arbeit is left behind, something is still mounted in it" >&2
  else
    rm -rf "$arbeit"
  fi
}
trap aufraeumen EXIT

# ---- 1. Build and contents ----------------------------------------------------------------------
schritt "building"
paket="$(bash scripts/package.sh | tail -n 1)"
paket="$(realpath "$paket")"
echo "$paket ($(du -k "$paket" | cut -f1) KiB)"

name="$(dpkg-deb -f "$paket" Package)"
version="$(dpkg-deb -f "$paket" Version)"
depends="$(dpkg-deb -f "$paket" Depends)"
echo "Depends: $depends"
echo "Recommends: $(dpkg-deb -f "$paket" Recommends)"
echo "Suggests: $(dpkg-deb -f "$paket" Suggests)"
[ "$name" = zivivirirezud ] || fehler "package name $name"
[ "$version" = "$(sed -n 's/^project(ZivivIrirezud VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-1" ] ||
  fehler "package version $version"
for abh in ffmpeg libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libzip4 libssl3 libstdc++6 libc6; do
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$abh" || fehler "Depends lacks $abh: $depends"
done
grep -q "mesa-vulkan-drivers" <<<"$(dpkg-deb -f "$paket" Suggests)" || fehler "Suggests lacks mesa-vulkan-drivers"

inhalt="$(dpkg-deb -c "$paket" | awk '{print $6}' | sed 's|^\./|/|')"
app_id=de.ondravik.zivivirirezud
erwartet=(/usr/bin/ZivivIrirezud /usr/bin/zivi-cli /usr/lib/zivivirirezud/libzivi_laden.so
  /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/$app_id.svg
  /usr/share/man/man1/zivi-cli.1.gz /usr/share/man/man1/ZivivIrirezud.1.gz
  /usr/share/doc/zivivirirezud/copyright /usr/share/doc/zivivirirezud/changelog.Debian.gz)
for g in 16 22 24 32 48 64 128 256; do erwartet+=("/usr/share/icons/hicolor/${g}x$g/apps/$app_id.png"); done
for datei in "${erwartet[@]}"; do
  grep -qx "$datei" <<<"$inhalt" || fehler "the package lacks $datei"
done
echo "contents: ${#erwartet[@]} expected files present"

# ---- 2. Checkers --------------------------------------------------------------------------------
schritt "lintian"
# (As root lintian says that it should not run so: that is about its own safety on untrusted
# packages, not about this one.)
lintian --fail-on error --display-level '>=warning' "$paket" ||
  fehler "lintian found errors"
echo "lintian: no errors"

wurzel="$arbeit/wurzel"
mkdir "$wurzel"
dpkg-deb -x "$paket" "$wurzel"

schritt "desktop-file-validate, appstreamcli validate"
desktop-file-validate "$wurzel/usr/share/applications/$app_id.desktop" || fehler "desktop-file-validate"
appstreamcli validate --no-net "$wurzel/usr/share/metainfo/$app_id.metainfo.xml" || fehler "appstreamcli validate"

schritt "manual pages"
for seite in zivi-cli ZivivIrirezud; do
  warnungen="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$wurzel/usr/share/man/man1/$seite.1.gz" 2>&1 \
    >"$arbeit/$seite.txt")" || fehler "man $seite"
  [ -z "$warnungen" ] || fehler "man $seite: $warnungen"
done
# zivi-cli's page holds its options (from --help) and the README's description.
flach="$(tr -s ' \n' '  ' <"$arbeit/zivi-cli.txt")"
for text in "--resolution, --aufloesung" "--chunk-frames N" "EXIT STATUS" "Ctrl-C cancels like the" \
  "zivi-cli --plan --method ai"; do
  grep -qF -- "$text" <<<"$flach" || fehler "zivi-cli's manual page lacks '$text'"
done
echo "man: both pages render without warnings"

# ---- 3. The unpacked programs -------------------------------------------------------------------
schritt "the unpacked programs"
bin="$wurzel/usr/bin"
"$bin/zivi-cli" --help --en >"$arbeit/hilfe.txt" || fehler "zivi-cli --help: status $?"
grep -q "^Usage: zivi-cli" "$arbeit/hilfe.txt" || fehler "zivi-cli --help: $(head -n 3 "$arbeit/hilfe.txt")"
echo "zivi-cli --help: $(head -n 1 "$arbeit/hilfe.txt")"

clip="$arbeit/clip.mp4"
ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=25:duration=2 -pix_fmt yuv420p -c:v libx264 "$clip"
"$bin/zivi-cli" --plan --en "$clip" >"$arbeit/plan.txt" || fehler "zivi-cli --plan: status $?"
grep -q "Source: 320 x 180 pixels" "$arbeit/plan.txt" || fehler "zivi-cli --plan: $(cat "$arbeit/plan.txt")"
echo "zivi-cli --plan: $(grep -m1 'Source:' "$arbeit/plan.txt" | sed 's/^ *//')"

# The self-test under Xvfb, its box read and closed through AT-SPI (FFmpeg from the system,
# Real-ESRGAN in the data folder: status 0). The program's folder can be written here (this is
# root's unpacked tree, or the user's): the report goes beside the program.
timeout -k 10 120 /usr/bin/python3 tests/app/atspi_test.py --selbsttest "$bin/ZivivIrirezud" >"$arbeit/selbsttest.txt" ||
  fehler "self-test under Xvfb: $(cat "$arbeit/selbsttest.txt")"
grep -q "^  Programmordner: $bin$" "$arbeit/selbsttest.txt" || fehler "self-test: $(cat "$arbeit/selbsttest.txt")"
[ -f "$bin/selbsttest.txt" ] || fehler "self-test: no report beside the program"
rm "$bin/selbsttest.txt"
tail -n 1 "$arbeit/selbsttest.txt"

# Installed where its user cannot write (as under /usr): the report goes to the per-user data
# folder, and the program says so. Root writes everywhere, so root runs it as "nobody".
daten="$arbeit/daten"
mkdir "$daten"
als_benutzer=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$daten"
  als_benutzer=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod a-w "$bin"
fi
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$daten" XDG_DATA_HOME="$daten" \
  "${als_benutzer[@]}" "$bin/ZivivIrirezud" --selbsttest >"$arbeit/selbsttest-benutzer.txt" || status=$?
chmod u+w "$bin"
cat "$arbeit/selbsttest-benutzer.txt"
[ "$status" -le 1 ] || fehler "self-test as a user: status $status"
grep -qx "Programmordner nicht beschreibbar - Bericht gespeichert in: $daten/ZivivIrirezud/selbsttest.txt" \
  "$arbeit/selbsttest-benutzer.txt" || fehler "self-test as a user: no note on the report's place"
grep -q "^  Programmordner: $bin$" "$daten/ZivivIrirezud/selbsttest.txt" || fehler "self-test as a user: no report file"
[ ! -e "$bin/selbsttest.txt" ] || fehler "self-test as a user wrote beside the program"

# The window with a clip on its command line (as "Open with" starts it), read through AT-SPI.
timeout -k 10 120 /usr/bin/python3 tests/app/atspi_test.py "$bin/ZivivIrirezud" >"$arbeit/fenster.txt" 2>&1 ||
  fehler "the window with a clip: $(cat "$arbeit/fenster.txt")"
grep "clip from the command line" "$arbeit/fenster.txt"

# ---- 4. apt install in a throw-away root --------------------------------------------------------
CHROOT_CACHE="${ZIVI_CHROOT_CACHE:-$HOME/.cache/zivi-chroot}"
chroot_ziel=""

# The processes whose root is the throw-away root.
chroot_prozesse() {
  local p
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/root" 2>/dev/null)" = "$chroot_ziel" ]; then
      echo "${p#/proc/}: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
    fi
  done
}

chroot_abbauen() {
  # A child of the window (a probe, the download helper) may take a moment to notice that the
  # window has gone; the root stays busy until it has. Named, and ended, if it stays 30 s.
  local rest="" erst="" i
  for i in $(seq 300); do
    rest="$(chroot_prozesse)"
    [ -n "$rest" ] || break
    [ -n "$erst" ] || erst="$rest"
    sleep 0.1
  done
  if [ -n "$erst" ] && [ -z "$rest" ]; then
    echo "(the throw-away root was free after $((i - 1))/10 s; still running at first: ${erst//$'\n'/; })"
  fi
  if [ -n "$rest" ]; then
    echo "FAILED (package): still running in the throw-away root after 30 s:" >&2
    echo "$rest" >&2
    echo "$rest" | cut -d: -f1 | xargs -r kill -9 2>/dev/null || true
    sleep 0.5
    chroot_rest=1
  fi
  for m in proc var/cache/apt/archives; do
    if mountpoint -q "$chroot_ziel/$m"; then umount "$chroot_ziel/$m"; fi
  done
  if mountpoint -q "$chroot_ziel"; then umount "$chroot_ziel"; fi
  chroot_ziel=""
}

ueberspringen() {
  echo "SKIPPED (package): apt install in a throw-away root: $*"
}

chroot_pruefen() {
  local basis="$CHROOT_CACHE/bookworm" spiegel suite
  if [ "$(id -u)" -ne 0 ]; then ueberspringen "needs root (chroot, mounts)"; return; fi
  command -v debootstrap >/dev/null || {
    ueberspringen "debootstrap is not installed"
    return
  }
  suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [ "$suite" = bookworm ] || {
    ueberspringen "the package is built for this system ($suite), the root would be bookworm"
    return
  }
  # The archive this machine installs from.
  spiegel="$(sed -n 's/^URIs: *\(.*debian\/*\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
  spiegel="${spiegel:-http://deb.debian.org/debian}"

  if [ ! -f "$basis/.fertig" ]; then
    schritt "making the Debian root once (debootstrap, kept in $basis)"
    local t=$SECONDS
    rm -rf "$basis"
    mkdir -p "$CHROOT_CACHE/archives"
    if ! debootstrap --variant=minbase --cache-dir="$CHROOT_CACHE/archives" bookworm "$basis" "$spiegel" \
      >"$arbeit/debootstrap.log" 2>&1; then
      tail -n 5 "$arbeit/debootstrap.log"
      rm -rf "$basis"
      ueberspringen "debootstrap failed (no network to $spiegel?)"
      return
    fi
    # The same suites as this machine (updates, security), so that the libraries match the build.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      cp /etc/apt/sources.list.d/debian.sources "$basis/etc/apt/sources.list.d/"
      : >"$basis/etc/apt/sources.list"
    fi
    touch "$basis/.fertig"
    echo "made in $((SECONDS - t)) s"
  fi

  local oben="$arbeit/chroot-oben" arbeitsordner="$arbeit/chroot-arbeit"
  mkdir -p "$oben" "$arbeitsordner" "$arbeit/chroot" "$CHROOT_CACHE/archives/partial"
  if ! mount -t overlay overlay -o "lowerdir=$basis,upperdir=$oben,workdir=$arbeitsordner" "$arbeit/chroot" \
    2>"$arbeit/mount.log"; then
    ueberspringen "no overlay mount here: $(cat "$arbeit/mount.log")"
    return
  fi
  chroot_ziel="$arbeit/chroot"
  mount -t proc proc "$chroot_ziel/proc"
  # The downloaded packages are kept between runs.
  mount --bind "$CHROOT_CACHE/archives" "$chroot_ziel/var/cache/apt/archives"
  cp "$paket" "$clip" "$chroot_ziel/tmp/"
  local deb="/tmp/$(basename "$paket")" t=$SECONDS
  export DEBIAN_FRONTEND=noninteractive
  if ! chroot "$chroot_ziel" apt-get update -qq >"$arbeit/apt.log" 2>&1; then
    tail -n 5 "$arbeit/apt.log"
    chroot_abbauen
    ueberspringen "apt-get update failed in the root (no network to the Debian archive?)"
    return
  fi
  schritt "apt install $deb in a throw-away root"
  chroot "$chroot_ziel" apt-get install -y -q --no-install-recommends "$deb" >"$arbeit/apt.log" 2>&1 || {
    tail -n 20 "$arbeit/apt.log"
    fehler "apt install failed"
  }
  echo "installed with $(grep -c '^Setting up' "$arbeit/apt.log") packages in $((SECONDS - t)) s"

  # Both programs from their installed paths, as a user of that system.
  chroot "$chroot_ziel" /usr/bin/zivi-cli --help --en | head -n 1
  chroot "$chroot_ziel" /usr/bin/zivi-cli --plan --en /tmp/clip.mp4 >"$arbeit/plan-chroot.txt" ||
    fehler "installed zivi-cli --plan: $(cat "$arbeit/plan-chroot.txt")"
  grep -q "Source: 320 x 180 pixels" "$arbeit/plan-chroot.txt" || fehler "installed zivi-cli --plan"
  echo "installed zivi-cli --plan: $(grep -m1 'Source:' "$arbeit/plan-chroot.txt" | sed 's/^ *//')"
  status=0
  chroot --userspec=nobody:nogroup "$chroot_ziel" env HOME=/tmp/heim XDG_DATA_HOME=/tmp/heim \
    /usr/bin/ZivivIrirezud --selbsttest >"$arbeit/selbsttest-chroot.txt" || status=$?
  cat "$arbeit/selbsttest-chroot.txt"
  grep -q "^  FFmpeg        : /usr/bin/ffmpeg$" "$arbeit/selbsttest-chroot.txt" &&
    grep -q "Bericht gespeichert in: /tmp/heim/ZivivIrirezud/selbsttest.txt" "$arbeit/selbsttest-chroot.txt" &&
    [ "$status" -eq 1 ] || fehler "installed self-test (status $status)"
  # The window on the offscreen platform with the clip: it must still be running when ended.
  status=0
  chroot --userspec=nobody:nogroup "$chroot_ziel" env HOME=/tmp/heim XDG_DATA_HOME=/tmp/heim \
    QT_QPA_PLATFORM=offscreen ZIVI_REALESRGAN_URL=http://127.0.0.1:9/x.zip \
    timeout 5 /usr/bin/ZivivIrirezud /tmp/clip.mp4 >"$arbeit/fenster-chroot.txt" 2>&1 || status=$?
  [ "$status" -eq 124 ] || fehler "installed window program ended with $status: $(cat "$arbeit/fenster-chroot.txt")"
  echo "installed ZivivIrirezud: the window ran until it was ended"
  chroot_abbauen
  [ -z "${chroot_rest:-}" ] || fehler "a process of the installed programs outlived them (above)"
}
chroot_pruefen

echo "package stage: all checks passed in $((SECONDS - anfang)) s"
