#!/usr/bin/env python3
"""Writes the manual page of zivi-cli from its --help text and the README's command-line section.

    handbuch.py HILFE README METAINFO AUSGABE

HILFE is the output of `zivi-cli --help --en`; the options and the exit statuses come from it, the
description from the README's section "## Command line", the date and version from the newest
release in the AppStream file. So the page says what the program and the README say, and changes
with them.
"""

import re
import sys
import xml.etree.ElementTree as ET


def roff(text, minus=False):
    """Plain text as troff text: backslashes and non-ASCII characters escaped, with `minus` every
    hyphen a minus sign (options, commands)."""
    text = text.replace("\\", "\\e")
    if minus:
        text = text.replace("-", "\\-")
    return "".join(c if ord(c) < 128 else f"\\[u{ord(c):04X}]" for c in text)


def zeile(text):
    """A text line of the page: one that would begin with a dot or a quote gets its guard."""
    return "\\&" + text if text.startswith((".", "'")) else text


def inline(text):
    """Markdown's inline marks as troff fonts: `code` and **bold** in bold, links as their text."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    teile = re.split(r"(`[^`]*`|\*\*[^*]*\*\*)", text)
    aus = []
    for t in teile:
        if t.startswith("`") and t.endswith("`") and len(t) >= 2:
            aus.append("\\fB" + roff(t[1:-1], minus=True) + "\\fR")
        elif t.startswith("**") and t.endswith("**") and len(t) >= 4:
            aus.append("\\fB" + roff(t[2:-2]) + "\\fR")
        else:
            aus.append(roff(t))
    return "".join(aus)


def absatz_zeilen(text):
    """One paragraph as troff lines."""
    return [zeile(inline(" ".join(text.split())))]


def readme_abschnitt(readme, titel):
    """The lines of the README section `titel` (a level-2 heading), without the heading."""
    zeilen = readme.splitlines()
    try:
        anfang = zeilen.index("## " + titel) + 1
    except ValueError:
        sys.exit(f"handbuch.py: README has no section '## {titel}'")
    ende = next((i for i in range(anfang, len(zeilen)) if zeilen[i].startswith("## ")), len(zeilen))
    return zeilen[anfang:ende]


def markdown_nach_roff(zeilen):
    """Paragraphs, code blocks, lists and level-3 headings; pictures are left out, and so is the
    sentence that introduces one (the last of its paragraph, ending with a colon)."""
    bloecke = []  # ("absatz", text) | ("code", [zeilen]) | ("bild", "") | ("punkt", text) | ("titel", text)
    i = 0
    absatz = []

    def absatz_schliessen():
        if absatz:
            bloecke.append(("absatz", " ".join(absatz)))
            absatz.clear()

    while i < len(zeilen):
        z = zeilen[i]
        if z.startswith("```"):
            absatz_schliessen()
            code = []
            i += 1
            while i < len(zeilen) and not zeilen[i].startswith("```"):
                code.append(zeilen[i])
                i += 1
            bloecke.append(("code", code))
        elif z.startswith("!["):
            absatz_schliessen()
            bloecke.append(("bild", ""))
        elif z.startswith("### "):
            absatz_schliessen()
            bloecke.append(("titel", z[4:]))
        elif z.startswith("- "):
            absatz_schliessen()
            bloecke.append(("punkt", z[2:]))
        elif z.startswith("  ") and bloecke and bloecke[-1][0] == "punkt" and not absatz:
            bloecke[-1] = ("punkt", bloecke[-1][1] + " " + z.strip())
        elif not z.strip():
            absatz_schliessen()
        else:
            absatz.append(z.strip())
        i += 1
    absatz_schliessen()

    aus = []
    for n, (art, inhalt) in enumerate(bloecke):
        folgt_bild = n + 1 < len(bloecke) and bloecke[n + 1][0] == "bild"
        if art == "absatz":
            if folgt_bild and inhalt.rstrip().endswith(":"):
                enden = [m.end() for m in re.finditer(r"[.!?][`*]*(?=\s+[A-Z])", inhalt)]
                inhalt = inhalt[: enden[-1]] if enden else ""
            if inhalt:
                aus += [".PP"] + absatz_zeilen(inhalt)
        elif art == "titel":
            aus += [".SS " + roff(inhalt)]
        elif art == "punkt":
            aus += [".IP \\(bu 2"] + absatz_zeilen(inhalt)
        elif art == "code":
            aus += [".PP", ".RS 4", ".nf"] + [zeile(roff(c, minus=True)) or "\\&" for c in inhalt] + [".fi", ".RE"]
    return aus


def hilfe_lesen(hilfe):
    """The usage line, the summary, the option entries and the exit-status text of --help."""
    zeilen = hilfe.splitlines()
    aufruf = re.sub(r"^\S+:\s*", "", zeilen[0])
    zusammenfassung = zeilen[1].strip()
    optionen = []  # [("titel", text)] | [("option", name, [text], [(wert, text)])]
    status = []
    i = 2
    while i < len(zeilen):
        z = zeilen[i]
        if re.match(r"^\S.*:\s*$", z) and not z.startswith(" "):
            optionen.append(("titel", z.strip().rstrip(":")))
        elif re.match(r"^\S", z):  # the closing paragraph: the exit statuses
            status = [s.strip() for s in zeilen[i:] if s.strip()]
            break
        elif re.match(r"^ {6}\S", z):  # a row of a list setting
            teile = re.split(r"\s{2,}", z.strip(), maxsplit=1)
            optionen[-1][3].append((teile[0], teile[1] if len(teile) > 1 else ""))
        elif re.match(r"^ {2}-", z):
            teile = re.split(r"\s{2,}", z.strip(), maxsplit=1)
            optionen.append(("option", teile[0], [teile[1]] if len(teile) > 1 else [], []))
        elif re.match(r"^ {7,}\S", z) and optionen and optionen[-1][0] == "option":
            optionen[-1][2].append(z.strip())
        i += 1
    return aufruf, zusammenfassung, optionen, " ".join(status)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    hilfe = open(sys.argv[1], encoding="utf-8").read()
    readme = open(sys.argv[2], encoding="utf-8").read()
    release = ET.parse(sys.argv[3]).getroot().find("releases/release")
    version, datum = release.get("version"), release.get("date")
    aufruf, zusammenfassung, optionen, status = hilfe_lesen(hilfe)
    if not optionen or not status:
        sys.exit("handbuch.py: the --help text has no options or no exit statuses")

    aus = [
        '.\\" The manual page of zivi-cli, made by packaging/handbuch.py from --help and README.md.',
        f'.TH ZIVI\\-CLI 1 "{datum}" "ZivivIrirezud {roff(version)}" "User Commands"',
        ".SH NAME",
        "zivi\\-cli \\- upscale videos to Full HD, QHD, 4K or 5K without a window",
        ".SH SYNOPSIS",
        ".B zivi\\-cli",
        zeile(roff(aufruf.split(None, 1)[1] if " " in aufruf else "", minus=True)),
        ".SH DESCRIPTION",
    ]
    aus += absatz_zeilen(zusammenfassung)
    aus += markdown_nach_roff(readme_abschnitt(readme, "Command line"))
    aus.append(".SH OPTIONS")
    for eintrag in optionen:
        if eintrag[0] == "titel":
            aus += [".SS " + roff(eintrag[1])]
            continue
        _, name, text, werte = eintrag
        aus += [".TP", "\\fB" + roff(name, minus=True) + "\\fR"]
        if text:
            aus += absatz_zeilen(" ".join(text))
        for wert, beschreibung in werte:
            aus += [".RS", ".TP", "\\fB" + roff(wert, minus=True) + "\\fR"] + absatz_zeilen(beschreibung) + [".RE"]
    aus += [".SH EXIT STATUS"] + absatz_zeilen(re.sub(r"^\S[^:]*:\s*", "", status))
    aus += [
        ".SH FILES",
        ".TP",
        "\\fI$XDG_DATA_HOME/ZivivIrirezud/realesrgan\\fR (\\fI~/.local/share/ZivivIrirezud/realesrgan\\fR)",
        "Real\\-ESRGAN, fetched and verified on the first AI job when the program's own folder cannot be",
        "written (an installed program).",
        ".SH SEE ALSO",
        ".BR ZivivIrirezud (1),",
        ".BR ffmpeg (1)",
    ]
    with open(sys.argv[4], "w", encoding="utf-8") as f:
        f.write("\n".join(aus) + "\n")


if __name__ == "__main__":
    main()
