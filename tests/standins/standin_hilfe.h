// What the stand-in tools share: the environment, the real FFmpeg, starting other programs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zivi::standin {

std::optional<std::string> umgebung(const char* name);
// A whole number from the environment, or `standard` when it is not set or not a number.
long umgebung_zahl(const char* name, long standard);

// The folder of this program's executable.
std::string eigener_ordner();

// The real FFmpeg: $ZIVI_ECHTES_FFMPEG, else the first "ffmpeg" on the search path outside the
// stand-ins' own folder. Nothing when there is none.
std::optional<std::string> echtes_ffmpeg();

// Appends one line, the tool's name and its arguments joined by blanks, to the file named by
// $ZIVI_STANDIN_PROTOKOLL (when set), so that tests can see how a tool was called.
void aufruf_protokollieren(const std::string& werkzeug, int argc, char** argv);

// How many lines of the file named by $ZIVI_STANDIN_PROTOKOLL begin with `werkzeug` and a blank
// (this call's own line included); 0 without the file.
long aufrufe_gezaehlt(const std::string& werkzeug);

// When $ZIVI_STANDIN_ZEITEN names a file, appends to it (one write each, so that tools running
// at once can share the file) the line "start <werkzeug> <pid> <ns> <art> <ort>" now and, through
// zeit_ende(), "ende <werkzeug> <pid> <ns> <status> <art> <ort>": <ns> from the monotonic clock,
// <art> the kind of run, <ort> what it works on (it may contain blanks: the rest of the line).
void zeit_start(const std::string& werkzeug, const std::string& art, const std::string& ort);
// Appends the end line (when zeit_start() wrote a start line) and gives back `status`.
int zeit_ende(int status);
bool zeiten_aufzeichnen();
// The last two components of `pfad` ("ordner/datei"), or "-" for an empty one.
std::string ort_aus(const std::string& pfad);

// How many .png files lie under `ordner`, in every folder below it; files and folders that
// vanish while counting are passed over.
long bilder_zaehlen(const std::string& ordner);
// Appends `zeile` and a line end to `datei` in one write.
void zeile_anhaengen(const std::string& datei, const std::string& zeile);

// Ends the program that started this one with SIGKILL, as a power cut would end it.
void aufrufer_toeten();

// Becomes `befehl` (the program path first): same process, same process group, same pipes.
[[noreturn]] void ersetzen_durch(const std::vector<std::string>& befehl);

// Runs `befehl` in this process group and waits; its exit status (128 + n for signal n).
// With `je_zeile`, its standard output comes here line by line (with the line end) instead of
// going to ours; when `je_zeile` returns false, the child is killed and -1 returned.
int ausfuehren(const std::vector<std::string>& befehl,
               const std::function<bool(const std::string&)>& je_zeile = nullptr);

void schreiben(int fd, const std::string& text);
void schlafen_ms(long ms);
// When ZIVI_STANDIN_MELDEN names a named pipe, writes the line "x" there (waiting for the test
// to open it) and keeps it open while this process lives, so that a test knows the tool has got
// this far, and later that it is gone.
void melden();
// Takes one of `plaetze` places in the folder `ordner` (a locked file each, created as needed)
// and keeps it until this process ends, waiting while all are taken: a card with room for that
// many runs at once.
void platz_nehmen(const std::string& ordner, long plaetze);
// Never returns; reports through melden() first, so that a test knows the tool hangs now.
[[noreturn]] void ewig_warten();

}  // namespace zivi::standin
