#!/usr/bin/python3
"""Drives the main window through AT-SPI, the way a screen reader or a UI automation tool sees it.

    /usr/bin/python3 atspi_test.py <program>      (tests/CMakeLists.txt: gui_atspi)
    /usr/bin/python3 atspi_test.py --selbsttest <program>   (scripts/check-package.sh)
Runs itself again inside a private D-Bus session with a private runtime folder: the accessibility
bus puts its socket there (without XDG_RUNTIME_DIR it would share ~/.cache/at-spi with every other
session). Starts its own Xvfb, which picks a free display itself (-displayfd: safe when tests run
in parallel), then the program in German with a clip (made with FFmpeg) on its command line, as a desktop's "Open with" starts
it; finds it on the accessibility bus, checks the window title, that the clip is open (its name
and its information line show), the language button and the label relation of the method box,
switches the language through the button's press action, then ends the program.
With --selbsttest it runs the program's self-test instead, with FFmpeg from the search path and a
Real-ESRGAN in the per-user data folder: the message box must show what standard output shows,
its OK button ends the program, and the exit status must be 0. Standard output is printed.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

TITEL = "Ondravik ZivivIrirezud 5.0"
INFO = "Quelle: 320 x 180 Pixel  |  Codec: h264  |  25.0 fps  |  Laenge: 0:02 min"
FRIST = 30.0  # seconds for each awaited state; the caller's timeout bounds the whole run


class Fehler(Exception):
    pass


def warten(bedingung, was, frist=FRIST):
    """Polls `bedingung` until it yields a true value, processing AT-SPI events in between."""
    ende = time.monotonic() + frist
    kontext = GLib.MainContext.default()
    while True:
        while kontext.pending():
            kontext.iteration(False)
        try:
            wert = bedingung()
        except GLib.Error:
            wert = None  # the object may be gone or not yet exported
        if wert:
            return wert
        if time.monotonic() > ende:
            raise Fehler(f"not reached within {frist:.0f} s: {was}")
        time.sleep(0.05)


def kinder(o):
    for i in range(o.get_child_count()):
        k = o.get_child_at_index(i)
        if k is not None:
            yield k


def alle(o):
    yield o
    for k in kinder(o):
        yield from alle(k)


def frisch(o):
    o.clear_cache()
    return o


def finde(wurzel, rolle, name):
    for o in alle(wurzel):
        if o.get_role() == rolle and frisch(o).get_name() == name:
            return o
    return None


def beschriftet_von(o):
    """Names of the objects that the labelled-by relation of `o` points to."""
    namen = []
    for r in o.get_relation_set():
        if r.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            for i in range(r.get_n_targets()):
                namen.append(frisch(r.get_target(i)).get_name())
    return namen


def box_beschriftet(wurzel, beschriftung):
    for o in alle(wurzel):
        if o.get_role() == Atspi.Role.COMBO_BOX and beschriftung in beschriftet_von(o):
            return o
    return None


def anwendung_finden(pid):
    desktop = Atspi.get_desktop(0)
    for a in kinder(desktop):
        if a.get_process_id() == pid:
            return a
    return None


def xvfb_starten():
    """Starts Xvfb on a display it picks itself; returns the process and the display name."""
    lesen, schreiben = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(schreiben), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=(schreiben,), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL)
    os.close(schreiben)
    with os.fdopen(lesen) as f:
        nummer = f.readline().strip()  # written once the server accepts connections
    if not nummer:
        server.kill()
        server.wait()
        raise Fehler(f"Xvfb did not start (status {server.wait()})")
    return server, f":{nummer}"


def beenden(prozess):
    if prozess.poll() is None:
        prozess.terminate()
        try:
            prozess.wait(5)
        except subprocess.TimeoutExpired:
            prozess.kill()
            prozess.wait()


def druecken(knopf, name):
    with warnings.catch_warnings():  # its successor get_name is hidden by Accessible.get_name
        warnings.simplefilter("ignore", DeprecationWarning)
        aktionen = [knopf.get_action_name(i) for i in range(knopf.get_n_actions())]
    if "Press" not in aktionen:
        raise Fehler(f"button {name!r} has no press action: {aktionen}")
    if not knopf.do_action(aktionen.index("Press")):
        raise Fehler(f"the press action on {name!r} was refused")


def pruefen(programm, selbsttest):
    server, anzeige = xvfb_starten()
    try:
        os.environ["DISPLAY"] = anzeige
        (selbsttest_pruefen if selbsttest else programm_pruefen)(programm)
    finally:
        beenden(server)


def umgebung_anlegen():
    """The program's environment: Real-ESRGAN present in the per-user data folder, so that the
    program fetches nothing; and should it try, the address is a closed local port."""
    daten = os.path.join(os.environ["XDG_RUNTIME_DIR"], "daten")
    realesrgan = os.path.join(daten, "ZivivIrirezud", "realesrgan")
    os.makedirs(realesrgan, exist_ok=True)
    exe = os.path.join(realesrgan, "realesrgan-ncnn-vulkan")
    with open(exe, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(exe, 0o755)
    return dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", XDG_DATA_HOME=daten,
                ZIVI_REALESRGAN_URL="http://127.0.0.1:9/realesrgan.zip")


def selbsttest_pruefen(programm):
    app = subprocess.Popen([programm, "--selbsttest"], env=umgebung_anlegen(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, text=True)
    try:
        anwendung = warten(lambda: anwendung_finden(app.pid), "the self-test on the accessibility bus")
        box = warten(lambda: next((f for f in kinder(anwendung) if frisch(f).get_name() == "Selbsttest"), None),
                     "a message box titled 'Selbsttest'")
        text = warten(lambda: next((frisch(o).get_name() for o in alle(box) if o.get_role() == Atspi.Role.LABEL
                                    and o.get_name().startswith("Ondravik ZivivIrirezud")), None),
                      "the report in the box")
        druecken(warten(lambda: finde(box, Atspi.Role.PUSH_BUTTON, "OK"), "the button 'OK'"), "OK")
        ausgabe, _ = app.communicate(timeout=FRIST)
    finally:
        beenden(app)
    print(ausgabe, end="")
    if [z for z in text.splitlines() if z] != [z for z in ausgabe.splitlines() if z]:
        raise Fehler(f"the box shows {text!r}, standard output {ausgabe!r}")
    if app.returncode != 0:
        raise Fehler(f"exit status {app.returncode}, expected 0 (FFmpeg and Real-ESRGAN present)")
    print("the box showed the report, its OK button ended the self-test with status 0")


def programm_pruefen(programm):
    umgebung = umgebung_anlegen()
    clip = os.path.join(os.environ["XDG_RUNTIME_DIR"], "urlaub clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=2",
                    "-pix_fmt", "yuv420p", "-c:v", "libx264", clip], check=True, stdin=subprocess.DEVNULL)
    app = subprocess.Popen([programm, "--de", clip], env=umgebung, stdin=subprocess.DEVNULL)
    try:
        anwendung = warten(lambda: anwendung_finden(app.pid), "the program on the accessibility bus")
        print(f"found: {anwendung.get_name()} (pid {app.pid})")

        fenster = warten(lambda: next((f for f in kinder(anwendung) if frisch(f).get_name() == TITEL), None),
                         f"a window titled {TITEL!r}")
        warten(lambda: finde(fenster, Atspi.Role.LABEL, "urlaub clip.mp4"), "the label 'urlaub clip.mp4'")
        warten(lambda: finde(fenster, Atspi.Role.LABEL, INFO), f"the information line {INFO!r}")
        print("the clip from the command line is open: its name and its information line show")
        knopf = warten(lambda: finde(fenster, Atspi.Role.PUSH_BUTTON, "EN"), "the button 'EN'")
        warten(lambda: box_beschriftet(fenster, "Methode:"), "a combo box labelled by 'Methode:'")
        print("German window: title, button 'EN', combo box labelled by 'Methode:'")

        druecken(knopf, "EN")

        warten(lambda: frisch(knopf).get_name() == "DE", "the language button named 'DE'")
        warten(lambda: finde(fenster, Atspi.Role.LABEL, "Method:"), "the label 'Method:'")
        warten(lambda: box_beschriftet(fenster, "Method:"), "a combo box labelled by 'Method:'")
        print("English window after the press action: button 'DE', combo box labelled by 'Method:'")

        # No way to close the window through AT-SPI: the frame offers no action, the program no
        # shortcut, and without a window manager no key closes it. The program is ended instead.
    finally:
        beenden(app)


SITZUNG = "ZIVI_ATSPI_SITZUNG"


def main():
    argumente = sys.argv[1:]
    selbsttest = argumente[:1] == ["--selbsttest"]
    if selbsttest:
        argumente = argumente[1:]
    if len(argumente) != 1:
        print("usage: atspi_test.py [--selbsttest] <program>", file=sys.stderr)
        return 2
    if os.environ.get(SITZUNG) != "1":
        ordner = tempfile.mkdtemp(prefix="zivi-atspi-")
        try:
            umgebung = dict(os.environ, XDG_RUNTIME_DIR=ordner, **{SITZUNG: "1"})
            for name in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
                umgebung.pop(name, None)
            return subprocess.call(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)] +
                                   sys.argv[1:], env=umgebung)
        finally:
            shutil.rmtree(ordner, ignore_errors=True)
    try:
        pruefen(argumente[0], selbsttest)
    except Fehler as f:
        print(f"FAILED: {f}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
