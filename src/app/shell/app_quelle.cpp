// The open-video command: the chosen file, its probe, the file label and the info line.
#include "shell/app.h"
#include "shell/qt_text.h"
#include "tools/quell_probe.h"

namespace zivi {

void ZivivIrirezudApp::video_waehlen() {
  if (auto wahl = zivi::video_waehlen(*oberflaeche_, ffprobe, uhr)) _video_zeigen(std::move(*wahl));
}

void ZivivIrirezudApp::video_oeffnen(const std::filesystem::path& pfad) {
  if (auto wahl = zivi::video_vorgegeben(*oberflaeche_, pfad, ffprobe, uhr)) _video_zeigen(std::move(*wahl));
}

void ZivivIrirezudApp::_video_zeigen(VideoWahl wahl) {
  eingabe_datei = wahl.eingabe_datei;
  datei_label->setText(app::q(wahl.datei_name));
  QPalette farbe = datei_label->palette();
  farbe.setColor(QPalette::WindowText, QColor(QStringLiteral("black")));
  datei_label->setPalette(farbe);

  quell_info = std::move(wahl.quell_info);
  // Written once, in the language of the moment: the re-labelling leaves it alone.
  info_label->setText(app::q(wahl.info_zeile));

  hinweis_aktualisieren();
}

QuellInfo ZivivIrirezudApp::video_info_lesen(const std::filesystem::path& pfad) {
  return zivi::video_info_lesen(ffprobe, pfad, uhr);
}

}  // namespace zivi
