// Shared by the GUI tests: dialogs that answer themselves, and a controlled set of outside
// tools (a search path with or without FFmpeg, an empty program folder, no user data folder).
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "basis/texte.h"
#include "shell/app.h"
#include "shell/dialoge.h"
#include "shell/start.h"

namespace zivi::test {

// Records every dialog and answers from queues (no, cancel when a queue is empty).
class AntwortDialoge : public app::Dialoge {
 public:
  struct Aufruf {
    std::string art, titel, text;
  };
  struct Protokoll {
    std::vector<Aufruf> aufrufe;
    std::deque<bool> ja_nein_antworten;
    std::deque<std::optional<std::filesystem::path>> datei_antworten;      // for the open dialog
    std::vector<Dateityp> oeffnen_typen;                                   // of the last open dialog
    std::deque<std::optional<std::filesystem::path>> speichern_antworten;  // for the save dialog
    std::filesystem::path speichern_vorschlag;                             // of the last save dialog
    // For the open dialog of several files; when empty, it answers as the one-file dialog.
    std::deque<std::vector<std::filesystem::path>> mehrere_antworten;
  };

  explicit AntwortDialoge(std::shared_ptr<Protokoll> p = std::make_shared<Protokoll>()) : p_(std::move(p)) {}
  std::shared_ptr<Protokoll> protokoll() const { return p_; }

  void meldung(app::Meldungsart art, const std::string& titel, const std::string& text) override {
    const char* name = art == app::Meldungsart::info      ? "info"
                       : art == app::Meldungsart::warnung ? "warnung"
                                                          : "fehler";
    p_->aufrufe.push_back({name, titel, text});
  }
  bool ja_nein(const std::string& titel, const std::string& text) override {
    p_->aufrufe.push_back({"ja_nein", titel, text});
    if (p_->ja_nein_antworten.empty()) return false;
    bool a = p_->ja_nein_antworten.front();
    p_->ja_nein_antworten.pop_front();
    return a;
  }
  std::optional<std::filesystem::path> oeffnen(const std::string& titel,
                                               const std::vector<Dateityp>& typen) override {
    p_->aufrufe.push_back({"oeffnen", titel, ""});
    p_->oeffnen_typen = typen;
    if (p_->datei_antworten.empty()) return std::nullopt;
    auto a = p_->datei_antworten.front();
    p_->datei_antworten.pop_front();
    return a;
  }
  std::vector<std::filesystem::path> mehrere_oeffnen(const std::string& titel,
                                                     const std::vector<Dateityp>& typen) override {
    if (p_->mehrere_antworten.empty()) return Dialoge::mehrere_oeffnen(titel, typen);
    p_->aufrufe.push_back({"oeffnen", titel, ""});
    auto a = p_->mehrere_antworten.front();
    p_->mehrere_antworten.pop_front();
    return a;
  }
  std::optional<std::filesystem::path> speichern(const std::string& titel, const std::vector<Dateityp>&,
                                                 const std::filesystem::path& vorschlag,
                                                 const std::string&) override {
    p_->aufrufe.push_back({"speichern", titel, ""});
    p_->speichern_vorschlag = vorschlag;
    if (p_->speichern_antworten.empty()) return std::nullopt;
    auto a = p_->speichern_antworten.front();
    p_->speichern_antworten.pop_front();
    return a;
  }

 private:
  std::shared_ptr<Protokoll> p_;
};

// An executable stand-in script named `name` in `ordner`.
inline void attrappe_anlegen(const QString& ordner, const QString& name) {
  QDir().mkpath(ordner);
  QFile f(ordner + "/" + name);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\nexit 0\n");
  f.close();
  f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

// How FFmpeg appears on the search path of a test: the real one (named by ZIVI_ECHTES_FFMPEG)
// is the machine's own build, on this machine one without a working NVENC or CUDA.
enum class FfmpegArt { keins, attrappe, standin, echt };

// The outside world of one test: the search path holds FFmpeg or not (a script that does
// nothing, or the stand-in that forwards to the real FFmpeg named by ZIVI_ECHTES_FFMPEG), and
// FFprobe when a real one is named (linked there); the program folder and the user data folder
// are empty.
class Werkzeuge {
 public:
  explicit Werkzeuge(bool mit_ffmpeg = true, const QString& ffprobe = {}, FfmpegArt art = FfmpegArt::attrappe,
                     bool mit_nvidia_smi = false) {
    const QString pfad = dir_.filePath("pfad");
    QDir().mkpath(pfad);
    if (mit_ffmpeg && art == FfmpegArt::attrappe) attrappe_anlegen(pfad, "ffmpeg");
    if (mit_ffmpeg && art == FfmpegArt::standin)
      QVERIFY(QFile::link(ZIVI_STANDIN_BIN "/ffmpeg", pfad + "/ffmpeg"));
    if (mit_ffmpeg && art == FfmpegArt::echt)
      QVERIFY(QFile::link(qgetenv("ZIVI_ECHTES_FFMPEG"), pfad + "/ffmpeg"));
    if (!ffprobe.isEmpty()) QVERIFY(QFile::link(ffprobe, pfad + "/ffprobe"));
    if (mit_nvidia_smi) QVERIFY(QFile::link(ZIVI_STANDIN_BIN "/nvidia-smi", pfad + "/nvidia-smi"));
    QDir().mkpath(dir_.filePath("programm"));
    QDir().mkpath(dir_.filePath("daten"));
    qputenv("PATH", pfad.toUtf8());
    qputenv("XDG_DATA_HOME", dir_.filePath("daten").toUtf8());
    skript_ordner_setzen(dir_.filePath("programm").toStdString());
  }
  QString pfad(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

// A window with its application object, built in German unless said otherwise; `ffprobe`
// names a real FFprobe for the search path, `uhr` the application's clock; `mit_nvidia_smi` puts
// the nvidia-smi stand-in on the search path. Real-ESRGAN is missing (the program folder is
// empty); `einrichtung` is the provisioning unit the window calls (EinrichtungAttrappe in
// einrichtung_attrappe.h), by default none: then nothing is downloaded, as in a build without
// the unit. For a window with Real-ESRGAN present, set `app->realesrgan` to a path.
struct Fenster {
  explicit Fenster(bool mit_ffmpeg = true, Sprache sprache = Sprache::de, const QString& ffprobe = {},
                   Uhr& uhr = echte_uhr(), FfmpegArt art = FfmpegArt::attrappe, bool mit_nvidia_smi = false,
                   ZivivIrirezudApp::RealesrganEinrichtung einrichtung = {})
      : werkzeuge(mit_ffmpeg, ffprobe, art, mit_nvidia_smi) {
    set_sprache(sprach_code(sprache));
    root = std::make_unique<QWidget>();
    auto dialoge = std::make_unique<AntwortDialoge>();
    dialoge_protokoll = dialoge->protokoll();
    app = std::make_unique<ZivivIrirezudApp>(root.get(), std::move(dialoge), uhr, std::move(einrichtung));
    // The window's encoder test starts children on a thread of its own; a test may change the
    // environment only once no other thread reads it.
    if (app->ffmpeg) app->encoder_pruefung_abwarten(echte_uhr());
  }
  ~Fenster() {
    app.reset();
    root.reset();
    set_sprache("de");
  }
  Werkzeuge werkzeuge;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<ZivivIrirezudApp> app;
  std::shared_ptr<AntwortDialoge::Protokoll> dialoge_protokoll;
};

// The widget of `a`'s window with that object name and type; ends the test when there is none.
template <typename W>
W* teil(const ZivivIrirezudApp& a, const char* name) {
  W* w = a.root->findChild<W*>(QString::fromLatin1(name));
  if (!w) qFatal("no widget named %s", name);
  return w;
}

inline QString q(std::string_view t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); }

}  // namespace zivi::test
