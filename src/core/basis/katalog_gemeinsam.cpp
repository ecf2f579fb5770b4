// The catalogue texts that read the same on every platform, German and English. The few texts
// that give platform advice are in katalog_plattformtexte.cpp.
#include "basis/katalog_daten.h"

namespace zivi::katalog {

namespace {

const std::vector<TextEintrag> DE = {
    // Main window
    {"sprach_knopf", "EN"},
    {"rahmen_datei", " 1. Video auswaehlen "},
    {"video_oeffnen", "Video oeffnen..."},
    {"keine_datei", "Keine Datei ausgewaehlt"},
    {"rahmen_opt", " 2. Einstellungen "},
    {"lbl_methode", "Methode:"},
    {"lbl_ki_modell", "KI-Modell:"},
    {"lbl_aufloesung", "Ziel-Aufloesung:"},
    {"lbl_encoder", "Encoder (GPU):"},
    {"lbl_qualitaet", "Qualitaet:"},
    {"lbl_farbe", "Farbe / HDR:"},
    {"lbl_vorverarbeitung", "Vorverarbeitung:"},
    {"chk_nachschaerfen", "Nachschaerfen (adaptiv, gegen KI-Weichzeichnung)"},
    {"chk_audio", "Audio unveraendert uebernehmen"},
    {"chk_ueberlappen", "KI-Schritte ueberlappen"},
    {"lbl_ki_erweitert", "Real-ESRGAN (erweitert):"},
    {"knopf_ki_erweitert", "Erweitert..."},
    {"lbl_kachel", "Kachelgroesse"},
    {"kachel_auto", "auto"},
    {"lbl_pro_gpu", "Prozesse je GPU"},
    {"lbl_faeden", "Threads (-j)"},
    {"tip_ki_erweitert",
     "Kachelgroesse (-t): auto waehlt sie nach dem Grafikspeicher; laeuft er voll, wird sie\n"
     "halbiert (bis 32) und gilt fuer den Rest des Auftrags.\n"
     "Prozesse je GPU: so viele Haeppchen gehen zugleich durch Real-ESRGAN; eine grosse Karte\n"
     "wird so voll ausgelastet. Jedes liegt auf der Platte, die Haeppchen werden kuerzer.\n"
     "Threads (-j laden:rechnen:speichern): leer laesst Real-ESRGANs Vorgabe 1:2:2."},
    {"tip_ueberlappen",
     "Real-ESRGAN skaliert ein Haeppchen hoch, waehrend FFmpeg das naechste extrahiert\n"
     "und das vorige kodiert: Die GPU wartet nicht auf FFmpeg.\n"
     "Dafuer liegen die Bilder zweier Haeppchen zugleich auf der Platte (die Haeppchen\n"
     "sind halb so lang, der Temp-Speicher bleibt im Budget), und FFmpeg braucht die CPU\n"
     "neben Real-ESRGAN. Ausschalten, wenn Platte oder CPU das nicht schaffen:\n"
     "Dann laufen die Schritte nacheinander."},
    {"chk_temp", "Temperaturschutz: pausieren ab"},
    {"temp_fortsetzen", "\u00b0C, fortsetzen unter"},
    {"lbl_karte", "Grafikkarte:"},
    {"tip_karte",
     "Die Karte, auf der Real-ESRGAN rechnet (sein -g); Encoder, GPU-Skalierung und\n"
     "Temperaturschutz folgen ihr."},
    {"karten_log", "Grafikkarten (Real-ESRGAN): {liste}\n"},
    {"grad", "\u00b0C"},
    {"rahmen_los", " 3. Hochskalieren "},
    {"knopf_start", "Upscaling starten..."},
    {"knopf_vorschau", "Vorschau (1 Bild)"},
    {"knopf_abbrechen", "Abbrechen"},
    {"bereit", "Bereit."},

    // Source probe
    {"info_lesefehler", "Video-Informationen konnten nicht gelesen werden."},
    {"quelle_info", "Quelle: {b} x {h} Pixel  |  Codec: {codec}  |  {fps} fps  |  Laenge: {m}:{s:02d} min"},
    {"interlaced", "interlaced"},
    {"dlg_video_waehlen", "Video auswaehlen"},
    {"ft_videos", "Videos"},
    {"ft_alle", "Alle Dateien"},
    {"start_video_fehlt", "Diese Videodatei gibt es nicht:\n{pfad}"},
    {"schlange_hoch", "Nach oben"},
    {"schlange_runter", "Nach unten"},
    {"schlange_entfernen", "Entfernen"},
    {"schlange_zuruecksetzen", "Zuruecksetzen"},
    {"schlange_ordner", "Zielordner oeffnen"},
    {"schlange_sp_datei", "Datei"},
    {"schlange_sp_ziel", "Ziel"},
    {"schlange_sp_zustand", "Zustand"},
    {"schlange_sp_ausgabe", "Ausgabe"},
    {"z_wartet", "wartet"},
    {"z_unterbrochen", "wartet (unterbrochen)"},
    {"z_laeuft", "laeuft, {pct} %"},
    {"z_fertig", "fertig, {mb:.1f} MB"},
    {"z_fehlgeschlagen", "fehlgeschlagen: {grund}"},
    {"z_abgebrochen", "abgebrochen"},
    {"z_uebersprungen", "uebersprungen"},
    {"schlange_kein_video", "Nicht hinzugefuegt, kein lesbares Video: {pfad}"},
    {"schlange_schon_drin", "Nicht hinzugefuegt, steht schon in der Warteschlange: {pfad}"},
    {"schlange_ziel_doppelt",
     "Nicht hinzugefuegt: {pfad} wuerde nach {ziel} geschrieben, das Ziel von {andere}"},
    {"schlange_ziel_ist_eingabe",
     "Nicht hinzugefuegt: {pfad} und {ziel} - das Ziel des einen ist das Video des anderen"},
    {"schlange_ersetzen_titel", "Zieldateien ersetzen?"},
    {"schlange_ersetzen_text",
     "Diese Zieldateien gibt es schon:\n{liste}\n\nErsetzen? (Nein: diese Videos werden uebersprungen.)"},
    {"schlange_stoppen_titel", "Warteschlange anhalten?"},
    {"schlange_stoppen_text",
     "Das laufende Video wurde abgebrochen. Auch die restliche Warteschlange anhalten?"},
    {"schlange_eintrag_start", "=== [{nr}/{n}] {name} ==="},
    {"schlange_eintrag_fehler", "[{nr}/{n}] {name} fehlgeschlagen: {grund}"},
    {"schlange_stand", "Warteschlange: Video {nr} von {n}, {pct} %"},
    {"schlange_ende",
     "Warteschlange beendet: {fertig} fertig, {fehler} fehlgeschlagen, {rest} nicht bearbeitet"},
    {"schlange_nichts", "In der Warteschlange wartet kein Video."},
    {"schlange_unlesbar", "keine lesbare Warteschlange"},
    {"schlange_neuer", "von einer neueren Version des Programms (Format {format})"},
    {"schlange_beiseite",
     "Die gespeicherte Warteschlange {pfad} wurde nicht geladen ({grund}); sie liegt jetzt unter {weg}."},
    {"schlange_eintrag_fehlerhaft", "Warteschlange: Eintrag {nr} wurde nicht geladen ({grund})."},
    {"schlange_grund_form", "unbekannter Aufbau"},
    {"schlange_grund_einstellung", "unbekannte Einstellung {name}"},
    {"schlange_video_fehlt", "Warteschlange: {pfad} gibt es nicht mehr; der Eintrag entfaellt."},
    {"schlange_speichern_fehler", "Die Warteschlange kann nicht gespeichert werden: {pfad} ({grund})"},
    {"schlange_grund_schreiben", "Schreiben fehlgeschlagen"},

    // Command-line runner
    {"kli_hilfe_kopf",
     "Aufruf: zivi-cli [Optionen] VIDEO [VIDEO ...]\n"
     "Skaliert jedes Video mit denselben Einstellungen wie das Fenster hoch.\n\nEinstellungen (Standard "
     "wie im Fenster):\n"},
    {"kli_hilfe_standard", "  (Standard)"},
    {"kli_hilfe_rest",
     "  --sharpen, --schaerfen        adaptiv nachschaerfen (--no-sharpen: aus, Standard)\n"
     "  --audio copy|aac              Ton kopieren (Standard) oder als AAC 192k\n"
     "  --temp-guard on|off           Temperaturschutz (Standard: on)\n"
     "  --temp-limit N                Pause ab N °C (Standard: 83)\n"
     "  --temp-resume N               weiter unter N °C (Standard: 70)\n"
     "  --chunk-frames N              KI: N Bilder je Haeppchen (1 bis 2000; Standard: nach dem\n"
     "                                Plattenbudget geplant)\n"
     "  --no-overlap                  KI: Extraktion, Real-ESRGAN und Kodierung nacheinander statt\n"
     "                                ueberlappend (fuer Platte oder CPU, die das nicht schaffen)\n"
     "  --tile N                      KI: Kachelgroesse von Real-ESRGAN (-t; 0 = automatisch, Standard;\n"
     "                                32 bis 4096); bei vollem Grafikspeicher wird sie halbiert\n"
     "  --per-gpu N                   KI: N Real-ESRGAN-Laeufe je GPU zugleich (1 bis 8, Standard 1)\n"
     "  --threads L:P:S               KI: Real-ESRGANs Threads zum Laden, Rechnen, Speichern (-j;\n"
     "                                Standard: die des Werkzeugs, 1:2:2)\n"
     "  --gpu N                       KI: GPU N fuer Real-ESRGAN (-g N) und NVENC (-gpu N)\n\n"
     "  -o, --output PFAD             Zieldatei (ein Video) oder Zielordner; ohne: neben der Quelle,\n"
     "                                Name wie im Fenster vorgeschlagen (NAME_upscaled_2160p.mp4)\n"
     "  --overwrite                   vorhandene Zieldatei ersetzen (sonst abgelehnt)\n"
     "  --plan                        nur zeigen, was laufen wuerde (Info, Hinweis, Befehle)\n"
     "  --resume                      unterbrochenen KI-Auftrag fortsetzen (sein Zwischenordner liegt\n"
     "                                neben der Zieldatei; gleiche Quelle und Einstellungen)\n"
     "  --no-download                 Real-ESRGAN nicht herunterladen (KI-Methode dann abgelehnt)\n"
     "\nEin KI-Auftrag auf mehreren GPUs oder Rechnern (ein gemeinsamer Auftragsordner, etwa auf NFS):\n"
     "  --prepare ORDNER              Auftragsordner fuer das eine Video anlegen (Plan, Einstellungen),\n"
     "                                sonst nichts; mit --method ai\n"
     "  --work ORDNER                 Haeppchen nehmen, die kein lebender Arbeiter haelt, bis keines\n"
     "                                mehr frei ist (mit --gpu N); Exit 0 auch, wenn der Rest in Arbeit ist\n"
     "  --join ORDNER                 zusammenfuegen, wenn alle Haeppchen vermerkt sind (sonst Exit 1\n"
     "                                mit den fehlenden); der Ordner wird danach entfernt\n"
     "  --status ORDNER               fertige, laufende, wartende Haeppchen und die Restzeit\n"
     "  --gpus 0,1                    ein Arbeiter je GPU auf diesem Rechner, eine Fortschrittszeile,\n"
     "                                dann zusammenfuegen\n"
     "  --stale-after S               der Anspruch eines Arbeiters ohne Herzschlag gilt nach S Sekunden\n"
     "                                als verwaist (Standard: 300, oder ZIVI_STALE_AFTER)\n"
     "  --de, --en                    Sprache (sonst die des Systems)\n"
     "  -h, --help                    diese Hilfe\n\n"
     "Exit-Status: 0 alles erfolgreich, 1 ein Auftrag fehlgeschlagen, 2 falscher Aufruf (auch:\n"
     "zwei Videos mit einer Zieldatei, eine Zieldatei ist eines der Videos), 3 Einstellungen fuer\n"
     "ein Video abgelehnt, 130 abgebrochen (Strg+C).\n"},
    {"kli_unbekannt", "Unbekannte Option: {option} (Hilfe: --help)"},
    {"kli_wert_fehlt", "Option {option} braucht einen Wert (Hilfe: --help)"},
    {"kli_wert_falsch", "Ungueltiger Wert fuer {option}: {wert} (Hilfe: --help)"},
    {"kli_keine_eingabe", "Kein Video angegeben (Hilfe: --help)"},
    {"kli_plan_ki",
     "  KI: je Haeppchen zu {chunk_n} Bildern Extraktion, Real-ESRGAN, Segment; am Ende Zusammenfuegen"},
    {"kli_plan_ueberlappen",
     "  Die Schritte ueberlappen: Real-ESRGAN an Haeppchen N, waehrend FFmpeg N+1 extrahiert und N-1 "
     "kodiert (aus: --no-overlap)"},
    {"kli_plan_nacheinander", "  Die Schritte laufen nacheinander (--no-overlap)"},
    {"kli_plan_fortsetzung",
     "  Fortsetzung in {ordner}: die {n} Segmente dort werden geprueft, dann geht es beim ersten fehlenden "
     "weiter"},
    {"kli_ziel_existiert", "Zieldatei existiert schon: {pfad} (ersetzen mit --overwrite)"},
    {"kli_ausgabe_ordner", "Bei mehreren Videos muss --output ein vorhandener Ordner sein: {pfad}"},
    {"kli_ziel_doppelt",
     "{a} und {b} wuerden beide nach {pfad} geschrieben; nichts wurde gestartet (andere Namen oder "
     "getrennte Aufrufe)"},
    {"kli_ziel_ist_eingabe",
     "Die Zieldatei von {a} waere {pfad}, eines der Videos dieses Aufrufs; nichts wurde gestartet"},
    {"kli_verarbeitung_fehlgeschlagen",
     "Die Verarbeitung ist fehlgeschlagen.\nDetails stehen im Protokoll auf der Standardfehlerausgabe "
     "(stderr)."},
    {"kli_start_fehler", "Der Auftrag konnte nicht starten: der vorige laeuft noch."},

    // Hint line under the settings
    {"farbe_sdr8", "8 Bit SDR"},
    {"farbe_sdr10", "10 Bit SDR"},
    {"farbe_hdr10", "HDR10 (PQ)"},
    {"farbe_hdr_erhalt", "HDR erhalten"},
    {"ausgabe_info", "Ausgabe: {b} x {h} Pixel  |  Farbe: {farbe}"},
    {"quelle_ist_hdr", "  |  Quelle ist HDR ({transfer})"},
    {"ki_faktor_info",
     "\nKI-Faktor: x{faktor}  |  Temp-Speicherbedarf: ca. {gb:.1f} GB (haeppchenweise, {n} Bilder je "
     "Haeppchen)"},
    {"hdr_tonemap", "  |  HDR wird fuer die KI tonegemappt, Ausgabe siehe Farbmodus"},
    {"vv_deinterlacing", "Deinterlacing"},
    {"vv_deblock", "Deblock + Entrauschen"},
    {"vv_cas", "Nachschaerfen (CAS)"},
    {"vorverarbeitung_prefix", "\nVorverarbeitung: "},
    {"warn_interlaced",
     "\nAchtung: Quelle ist interlaced - ohne Vorverarbeitung bleiben Kammartefakte stehen!"},
    {"warn_zu_klein", "\nAchtung: Quelle ist bereits gleich gross oder groesser."},
    {"warn_h264_4k", "\nH.264 unterstuetzt maximal 4K! Bitte HEVC oder AV1 waehlen."},
    {"resrgan_wird_geladen", "Real-ESRGAN wird heruntergeladen ..."},
    {"resrgan_fehlt_auto", "Real-ESRGAN fehlt - wird bei Start/Vorschau automatisch geladen."},
    {"resrgan_fehlt_ordner", "Real-ESRGAN nicht gefunden (Ordner 'realesrgan' fehlt)!"},

    // End of a job
    {"fehler_titel", "Fehler"},
    {"st_abgebrochen", "Abgebrochen."},
    {"st_fertig", "Fertig! {b} x {h}, {mb:.1f} MB -> {name}"},
    {"st_fehler", "Fehler - Details siehe Protokoll unten."},
    {"dlg_fertig_titel", "Fertig"},
    {"dlg_fertig_text",
     "Video erfolgreich hochskaliert:\n{ziel}\n\nAufloesung: {b} x {h}\nGroesse: {mb:.1f} MB"},
    {"verarbeitung_fehlgeschlagen",
     "Die Verarbeitung ist fehlgeschlagen.\nDetails stehen im Protokollfenster."},

    // Classic scaling
    {"st_skaliere", "Skaliere auf {b} x {h} ({pipeline}) ..."},
    {"st_skaliere_cpu", "Skaliere auf {b} x {h} (CPU-Dekodierung, GPU-Encoding) ..."},
    {"pipeline_cpu", "CPU-Filter, GPU-Encoding"},
    {"pipeline_gpu", "GPU-Pipeline"},
    {"log_cpu_fallback",
     "\n--- GPU-Dekodierung fehlgeschlagen, versuche CPU-Dekodierung + GPU-Encoding ---\n"},
    {"log_unerwartet", "\nUnerwarteter Fehler: {fehler}\n"},
    {"log_einsetzen_fehler", "\nDie fertige Datei {temp} liess sich nicht in {ziel} umbenennen: {fehler}\n"},

    // AI upscaling in chunks
    {"st_haeppchen_extrahiere", "Haeppchen {nr}: extrahiere Bilder ..."},
    {"st_haeppchen_enkodiere", "Haeppchen {nr}: enkodiere Segment ..."},
    {"st_aufraeumen", "Raeume temporaere Dateien auf ..."},
    {"log_keine_bilder", "Keine Einzelbilder extrahiert.\n"},
    {"log_vorverarbeitung", "Vorverarbeitung: {filter}\n"},
    {"log_hdr_tonemap", "HDR-Quelle erkannt - Frames werden fuer die KI tonegemappt (Hable).\n"},
    {"log_farbmodus", "Farbmodus: {modus}  |  Haeppchen zu {chunk_n} Bildern (ca. {gesamt} gesamt)\n"},
    {"st_haeppchen_ki", "Haeppchen {nr}: KI-Upscaling (x{faktor}, {modell}) ..."},
    {"log_zu_kurz",
     "\nACHTUNG: nur {fertig} von etwa {gesamt} Bildern verarbeitet ({pct:.0f} %). Das Ergebnis ist "
     "wahrscheinlich zu kurz - bitte die Quelldatei an dieser Stelle pruefen.\n"},
    {"st_zusammenfuegen", "Fuege {n} Segmente zusammen (+ Ton) ..."},
    {"log_platte_voll",
     "\nDer Datentraeger des Ordners {ordner} ist voll ({frei:.0f} MB frei). Bitte Platz schaffen oder einen "
     "anderen Ausgabeordner waehlen.\n"},
    {"log_ordner_gesperrt",
     "\nIn den Ordner {ordner} kann nicht geschrieben werden ({fehler}). Bitte einen anderen Ausgabeordner "
     "waehlen.\n"},

    // Continuing an interrupted AI job
    {"fortsetzen_titel", "Unterbrochenen Auftrag fortsetzen?"},
    {"fortsetzen_text",
     "Neben der Zieldatei liegt ein unterbrochener KI-Auftrag fuer dieses Video mit denselben "
     "Einstellungen:\n{ordner}\n\n{n} Segmente ({bilder} Bilder) sind schon fertig. Dort weitermachen?\n\n"
     "Mit Nein beginnt der Auftrag von vorn; der Ordner bleibt liegen."},
    {"log_fortsetzung",
     "Fortsetzung in {ordner}: {n} Segmente ({bilder} Bilder) sind in Ordnung, weiter mit Haeppchen {nr} ab "
     "Bild {bild}.\n"},
    {"log_fortsetzung_fuegen",
     "Fortsetzung in {ordner}: alle {n} Segmente ({bilder} Bilder) sind in Ordnung, weiter mit dem "
     "Zusammenfuegen.\n"},
    {"st_fortsetzung_pruefen", "Pruefe die fertigen Segmente ..."},
    {"log_rest_liegt", "Zwischenordner bleibt liegen: {ordner} ({grund})\n"},
    {"rest_grund_kein_manifest", "kein Auftragsvermerk darin"},
    {"rest_grund_format", "Vermerk einer anderen Programmversion"},
    {"rest_grund_quelle", "anderes Quellvideo"},
    {"rest_grund_quelle_geaendert", "das Quellvideo wurde seitdem geaendert"},
    {"rest_grund_ausgabe", "andere Zieldatei"},
    {"rest_grund_einstellungen", "andere Einstellungen"},
    {"rest_grund_doppelt", "ein weiter gekommener Ordner desselben Auftrags wird fortgesetzt"},
    {"rest_grund_nicht_schreibbar", "nicht beschreibbar"},
    {"rest_grund_besetzt",
     "ein Werkzeug des unterbrochenen Auftrags laeuft dort noch; fortsetzen, wenn es beendet ist"},
    {"log_vermerk_fehler",
     "Der Auftragsvermerk laesst sich nicht schreiben ({fehler}); dieser Auftrag kann nach einem Absturz "
     "nicht fortgesetzt werden.\n"},
    {"rest_grund_ohne_ffprobe", "ohne FFprobe lassen sich die Segmente nicht pruefen"},
    {"rest_grund_nein", "nicht fortgesetzt; der Auftrag beginnt von vorn"},
    {"rest_grund_ohne_resume", "fortsetzen mit --resume"},
    {"log_ordner_behalten",
     "Das Zusammenfuegen ist fehlgeschlagen; die {n} fertigen Segmente bleiben mit ihrem Vermerk in "
     "{ordner}. Ein neuer Start desselben Auftrags fuegt sie ohne neue Haeppchen zusammen.\n"},
    {"log_ordner_behalten_haeppchen",
     "Die {n} fertigen Segmente bleiben mit ihrem Vermerk in {ordner}. Ein neuer Start desselben Auftrags "
     "macht dort mit dem ersten fehlenden Haeppchen weiter.\n"},
    {"rest_grund_vermerk_werte", "der Vermerk enthaelt Werte ausserhalb der Grenzen des Programms"},

    // A job folder shared by several workers
    {"st_arbeiter_fertig", "Arbeiter fertig: {n} Haeppchen vermerkt"},
    {"log_haeppchen_vergeben",
     "Haeppchen {nr} hat inzwischen ein anderer Arbeiter vermerkt; dieses Ergebnis wird verworfen.\n"},
    {"kli_modi", "Nur eines von --plan, --prepare, --work, --join, --status, --gpus (Hilfe: --help)"},
    {"kli_ordner_ohne_video",
     "--work, --join und --status nehmen den Auftrag aus seinem Ordner, ohne Video ({pfad}) (Hilfe: --help)"},
    {"kli_verteilt_ein_ki_video",
     "--prepare und --gpus brauchen die KI-Methode (--method ai) und genau ein Video (Hilfe: --help)"},
    {"kli_ordner_fehlt",
     "Kein Auftragsordner unter {ordner} (ein zusammengefuegter Auftrag hat keinen mehr)"},
    {"kli_ordner_kein_auftrag",
     "{ordner} ist kein Auftragsordner, in dem hier gearbeitet werden kann: {grund}"},
    {"kli_grund_fenster", "er gehoert zu einem Auftrag des Fensters; dort fortsetzen"},
    {"kli_ordner_passt_nicht",
     "{ordner} passt nicht zu diesem Auftrag hier, nichts wurde angefasst: {grund}"},
    {"kli_ordner_besetzt", "{ordner}: das Fenster oder ein Zusammenfuegen arbeitet in diesem Ordner"},
    {"kli_arbeiter_laufen",
     "{ordner}: in diesem Ordner arbeiten noch Arbeiter; zusammenfuegen, wenn sie fertig sind"},
    {"kli_ordner_gesperrt", "{ordner}: die Sperrdatei des Ordners laesst sich nicht oeffnen"},
    {"kli_ordner_besteht",
     "{ordner} besteht und ist nicht leer: ein Auftragsordner braucht einen neuen oder leeren Ordner"},
    {"kli_vorbereitet", "Auftragsordner {ordner} vorbereitet: {n} Haeppchen zu {chunk_n} Bildern geplant"},
    {"kli_fuegen_fehlt",
     "{ordner}: {n} Haeppchen noch nicht vermerkt: {liste}; nichts wurde zusammengefuegt"},
    {"kli_fuegen_segment_fehlt",
     "{ordner}: das Segment von {n} vermerkten Haeppchen fehlt: {liste}; ihre Vermerke sind entfernt, "
     "zivi-cli --work macht sie neu; nichts wurde zusammengefuegt"},
    {"kli_stand", "Haeppchen: {fertig} fertig, {laufend} in Arbeit, {wartend} wartend  |  {rest}"},
    {"kli_stand_unbekannt", "Restzeit unbekannt (noch kein Haeppchen fertig)"},
    {"st_gpus", "{n} Arbeiter: {fertig} von {gesamt} Haeppchen fertig"},
    {"kli_schon_vorbereitet",
     "Auftragsordner {ordner} ist schon fuer diesen Auftrag vorbereitet ({n} Haeppchen fertig); er wird "
     "genommen, wie er ist"},
    {"kli_ordner_anderer_auftrag",
     "{ordner} haelt einen anderen Auftrag ({quelle} -> {ausgabe}): {grund}; nichts wurde angeruehrt"},
    {"kli_fuegen_abgebrochen",
     "Das Zusammenfuegen wurde abgebrochen; der Auftragsordner {ordner} bleibt, wie er war, mit allen "
     "fertigen Haeppchen. Fertigstellen mit: {befehl}\n"},
    {"kli_gpus_abgebrochen",
     "Abgebrochen; der Auftragsordner {ordner} behaelt {n} fertige(s) Haeppchen: derselbe Befehl mit "
     "--resume macht dort weiter.\n"},
    {"kli_gpus_fortsetzung", "Weiter im Auftragsordner {ordner}: {n} Haeppchen sind schon fertig"},
    {"log_segment_unbrauchbar",
     "Das Segment des vermerkten Haeppchens {nr} fehlt oder ist unbrauchbar; das Haeppchen wird neu "
     "gemacht.\n"},
    {"kli_gpus_unvollstaendig",
     "Nicht alle Haeppchen sind fertig (es fehlen: {liste}); der Ordner {ordner} bleibt: weiter mit "
     "zivi-cli --work, dann --join."},

    // Real-ESRGAN runs
    {"st_ki_upscaling", "KI-Upscaling ... {fertig} von {gesamt} Bildern"},
    {"log_nur_x_von_y", "Nur {fertig} von {gesamt} Bildern hochskaliert.\n"},
    {"log_befehl", "Befehl: "},
    {"log_resrgan_exit", "Real-ESRGAN mit Exit-Code {code} beendet.\n"},
    {"log_kachel_kleiner",
     "Der Grafikspeicher reicht nicht: Haeppchen {nr} noch einmal mit Kachelgroesse {kachel}; sie gilt "
     "fuer den Rest des Auftrags.\n"},
    {"log_keine_fehlerausgabe", "(keine Fehlerausgabe)\n"},

    // Checks before a job and the save dialog
    {"dlg_speichern", "Hochskaliertes Video speichern unter"},
    {"ft_mp4", "MP4-Video"},
    {"ft_mkv", "Matroska-Video"},
    {"kein_video_titel", "Kein Video"},
    {"kein_video_text", "Bitte zuerst ein Video auswaehlen."},
    {"encoder_limit_titel", "Encoder-Limit"},
    {"encoder_limit_4096",
     "H.264-NVENC unterstuetzt maximal 4096 Pixel.\nFuer 5K bitte HEVC oder AV1 als Encoder waehlen."},
    {"encoder_limit_10bit",
     "H.264-NVENC kann kein 10 Bit und kein HDR.\nBitte HEVC (empfohlen) oder AV1 waehlen - oder den "
     "Farbmodus auf '8 Bit SDR' stellen."},
    {"hdr10_hevc_titel", "HDR10 nur mit HEVC"},
    {"hdr10_hevc_text",
     "Die HDR10-Kennzeichnung wird hier ueber den HEVC-Bitstrom gesetzt.\nFuer HDR10-Ausgabe bitte HEVC "
     "waehlen."},
    {"zscale_titel", "FFmpeg ohne zscale"},
    {"speicher_titel", "Speicherbedarf"},
    {"speicher_text",
     "Das KI-Upscaling arbeitet haeppchenweise und braucht voruebergehend ca. {gb:.0f} GB Festplattenplatz "
     "fuer die Einzelbilder eines Haeppchens (dazu kommen die fertigen Videosegmente, etwa in "
     "Zielvideo-Groesse).\n\nFortfahren?"},
    {"fehler_gleiche_datei", "Ausgabedatei darf nicht die Eingabedatei sein."},
    {"temp_keine_zahl",
     "Die Temperaturgrenzen muessen ganze Zahlen sein (\u00b0C).\nBitte die Felder 'pausieren ab' und "
     "'fortsetzen unter' pruefen."},

    // Preview
    {"st_vorschau_rechnet", "Vorschau wird gerechnet ..."},
    {"st_vorschau_fertig", "Vorschau fertig."},
    {"st_vorschau_fehler", "Vorschau fehlgeschlagen."},
    {"log_vorschau_fehler", "\n[Vorschau] {fehler}\n"},
    {"vs_still_fehler", "Einzelbild konnte nicht extrahiert werden."},
    {"vs_vor_fehler", "Vorverarbeitung der Vorschau fehlgeschlagen."},
    {"vs_resrgan_fehler", "Real-ESRGAN-Vorschau fehlgeschlagen (Exit-Code {code}):\n{ausgabe}"},
    {"vs_keine_ausgabe", "(keine Ausgabe)"},
    {"vs_titel_ki", "KI x{faktor} ({modell})"},
    {"vs_titel_lanczos", "Lanczos (gewaehlte Methode)"},
    {"vs_plus_vor", " + Vorverarbeitung"},
    {"vs_hinweis", "Ausschnitt in 100 % bei {b} x {h}"},
    {"vs_hdr_hinweis", "  |  Darstellung in SDR - HDR zeigt erst das fertige Video"},
    {"vs_titel_bicubic", "Einfach skaliert (bicubic)"},
    {"vs_fenster_titel", "Vorschau - Direktvergleich (100 %)"},

    // Temperature guard
    {"temp_pausiert", "  |  PAUSIERT - GPU kuehlt ab"},
    {"log_temp_pause",
     "\n[Temperaturschutz] {temp} \u00b0C erreicht - Verarbeitung pausiert (weiter unter {weiter} "
     "\u00b0C)\n"},
    {"log_temp_weiter", "[Temperaturschutz] Abgekuehlt auf {temp} \u00b0C - Verarbeitung laeuft weiter\n"},
    {"nvidia_smi_fehlt", "nvidia-smi nicht gefunden - kein Temperaturschutz"},
    {"log_kind_aufgegeben",
     "[Temperaturschutz] '{programm}' endet nicht, obwohl es beendet wurde (im System haengen "
     "geblieben); es wird zurueckgelassen\n"},

    // Real-ESRGAN download in the background
    {"resrgan_status", "Real-ESRGAN: {msg}"},
    {"resrgan_status_pct", "Real-ESRGAN: {msg} ({pct} %)"},
    {"resrgan_dl_start", "Real-ESRGAN fehlt - automatischer Download startet ...\n"},
    {"resrgan_dl_ok", "Real-ESRGAN erfolgreich eingerichtet.\n"},
    {"resrgan_dl_fehler_log", "Real-ESRGAN-Download fehlgeschlagen:\n{fehler}\n"},
    {"resrgan_dl_fehler_kurz", "Real-ESRGAN-Download fehlgeschlagen - Details siehe Protokoll."},
    {"resrgan_dl_fehler_titel", "Real-ESRGAN-Download fehlgeschlagen"},
    {"resrgan_laedt_titel", "Real-ESRGAN wird geladen"},
    {"resrgan_laedt_text",
     "Der automatische Download laeuft noch.\nBitte kurz warten (Fortschritt in der Hinweiszeile unter den "
     "Einstellungen) und dann erneut klicken."},
    {"resrgan_fehlt_titel", "Real-ESRGAN fehlt"},
    // Software encoding where NVENC does not work, time remaining, the output check
    {"pipeline_software", "CPU, Software-Encoding mit {encoder}"},
    {"hinweis_software",
     "\nKein NVENC fuer diesen Codec auf diesem Rechner: Software-Encoding mit {encoder} (deutlich "
     "langsamer)."},
    // Encoder families beside NVENC, scaling on Vulkan, temperature from the card's sensors
    {"hinweis_familie",
     "\nKein NVENC fuer diesen Codec auf diesem Rechner: {encoder} ({familie}) encodiert auf der "
     "Grafikkarte."},
    {"pipeline_familie", "CPU-Filter, {familie}-Encoding mit {encoder}"},
    {"pipeline_vulkan", "Vulkan-Skalierung (libplacebo), Encoding mit {encoder}"},
    {"log_encoder_familie",
     "Encoder: {encoder} ({familie}) - NVENC fuer diesen Codec funktioniert hier nicht, die Probe mit "
     "{familie} ist gelungen\n"},
    {"log_encoder_software",
     "Encoder: {encoder} (Software) - weder NVENC noch eine andere Encoder-Familie der Grafikkarte hat "
     "die Probe bestanden\n"},
    {"log_vulkan_fallback", "\n--- Vulkan-Skalierung fehlgeschlagen, versuche CPU-Skalierung ---\n"},
    {"familie_limit_4096",
     "H.264 auf der Grafikkarte (VAAPI, Quick Sync, AMF) unterstuetzt maximal 4096 Pixel.\nFuer 5K bitte "
     "HEVC oder AV1 als Encoder waehlen."},
    {"familie_limit_10bit",
     "H.264 auf der Grafikkarte (VAAPI, Quick Sync, AMF) kann kein 10 Bit und kein HDR.\nBitte HEVC "
     "(empfohlen) waehlen - oder den Farbmodus auf '8 Bit SDR' stellen."},
    {"temp_unbekannt", "GPU-Temperatur unbekannt - kein Temperaturschutz"},
    {"restzeit", "noch ca. {zeit}"},
    {"pruefung_bilder", "{n} Bilder statt {soll}"},
    {"pruefung_ton", "Ton und Bild {ms} ms auseinander"},
    {"pruefung_groesse", "{b} x {h} statt {sb} x {sh}"},
    {"pruefung_codec", "Codec {ist} statt {soll}"},
    {"pruefung_farbe", "Farbe {ist} statt {soll}"},
    {"pruefung_nicht_lesbar", "Ausgabe nicht lesbar"},
    {"log_pruefung_ok", "\nAusgabepruefung: in Ordnung ({n} Bilder, {b} x {h}, {codec}, {farbe}).\n"},
    {"log_pruefung_warnung", "\nAusgabepruefung: Abweichung - {abweichungen}\n"},
    {"log_pruefung_ohne_ffprobe", "\nAusgabepruefung uebersprungen: kein FFprobe gefunden.\n"},
    {"dlg_pruefung_warnung", "\n\nWarnung - die Ausgabepruefung fand: {abweichungen}"},
    // Every track of the source: what the output cannot hold, and the check of the tracks
    {"warn_bild_untertitel_eins",
     "\n1 Bild-Untertitel passt nicht in MP4 - als MKV speichern, um ihn zu behalten."},
    {"warn_bild_untertitel",
     "\n{n} Bild-Untertitel passen nicht in MP4 - als MKV speichern, um sie zu behalten."},
    {"warn_untertitel_fremd", "\nUntertitel, die weder MP4 noch MKV aufnimmt, entfallen: {codecs}"},
    {"log_bild_untertitel_weg",
     "Untertitelspur {nr} ({spur}) weggelassen: MP4 nimmt keine Bild-Untertitel auf.\n"},
    {"log_untertitel_fremd_weg",
     "Untertitelspur {nr} ({spur}) weggelassen: weder MP4 noch MKV nimmt sie auf.\n"},
    {"pruefung_tonspuren", "{n} Tonspuren statt {soll}"},
    {"pruefung_untertitel", "{n} Untertitelspuren statt {soll}"},
    {"pruefung_anhaenge", "{n} Anhaenge statt {soll}"},
    {"pruefung_kapitel", "{n} Kapitel statt {soll}"},
};

// The English table uses the same keys and placeholder names as DE. A key left out here falls back
// to the German text and does not show as the raw key. Platform texts with the same key replace
// these entries in place when the tables are joined. In kli_hilfe_rest and kli_hilfe_kopf the
// option column is padded with spaces so that the descriptions line up, and continuation lines are
// indented to that column. Edits there have to keep the padding.
const std::vector<TextEintrag> EN = {
    // Main window
    {"sprach_knopf", "DE"},
    {"rahmen_datei", " 1. Select video "},
    {"video_oeffnen", "Open video..."},
    {"keine_datei", "No file selected"},
    {"rahmen_opt", " 2. Settings "},
    {"lbl_methode", "Method:"},
    {"lbl_ki_modell", "AI model:"},
    {"lbl_aufloesung", "Target resolution:"},
    {"lbl_encoder", "Encoder (GPU):"},
    {"lbl_qualitaet", "Quality:"},
    {"lbl_farbe", "Color / HDR:"},
    {"lbl_vorverarbeitung", "Preprocessing:"},
    {"chk_nachschaerfen", "Sharpen (adaptive, against AI softening)"},
    {"chk_audio", "Keep audio unchanged"},
    {"chk_ueberlappen", "Overlap the AI steps"},
    {"lbl_ki_erweitert", "Real-ESRGAN (advanced):"},
    {"knopf_ki_erweitert", "Advanced..."},
    {"lbl_kachel", "Tile size"},
    {"kachel_auto", "auto"},
    {"lbl_pro_gpu", "Processes per GPU"},
    {"lbl_faeden", "Threads (-j)"},
    {"tip_ki_erweitert",
     "Tile size (-t): auto chooses it by the card's memory; when that runs out, it is halved\n"
     "(down to 32) and stays so for the rest of the job.\n"
     "Processes per GPU: that many chunks go through Real-ESRGAN at once, so that a large card\n"
     "is used in full. Each lies on the disk, so the chunks become shorter.\n"
     "Threads (-j load:proc:save): empty keeps Real-ESRGAN's default 1:2:2."},
    {"tip_ueberlappen",
     "Real-ESRGAN upscales one chunk while FFmpeg extracts the next and encodes the\n"
     "previous one: the GPU never waits for FFmpeg.\n"
     "In return two chunks' frames lie on the disk at once (chunks are half as long, the\n"
     "temporary storage stays within its budget), and FFmpeg needs the CPU beside\n"
     "Real-ESRGAN. Turn it off when the disk or the CPU cannot take that: the steps then\n"
     "run one after the other."},
    {"chk_temp", "Temperature guard: pause at"},
    {"temp_fortsetzen", "\u00b0C, resume below"},
    {"lbl_karte", "Graphics card:"},
    {"tip_karte",
     "The card Real-ESRGAN runs on (its -g); the encoder, the GPU scaling and the\n"
     "temperature guard follow it."},
    {"karten_log", "Graphics cards (Real-ESRGAN): {liste}\n"},
    {"grad", "\u00b0C"},
    {"rahmen_los", " 3. Upscale "},
    {"knopf_start", "Start upscaling..."},
    {"knopf_vorschau", "Preview (1 frame)"},
    {"knopf_abbrechen", "Cancel"},
    {"bereit", "Ready."},

    // Source probe
    {"info_lesefehler", "Could not read video information."},
    {"quelle_info", "Source: {b} x {h} pixels  |  Codec: {codec}  |  {fps} fps  |  Length: {m}:{s:02d} min"},
    {"interlaced", "interlaced"},
    {"dlg_video_waehlen", "Select video"},
    {"ft_videos", "Videos"},
    {"ft_alle", "All files"},
    {"start_video_fehlt", "This video file does not exist:\n{pfad}"},
    {"schlange_hoch", "Up"},
    {"schlange_runter", "Down"},
    {"schlange_entfernen", "Remove"},
    {"schlange_zuruecksetzen", "Reset"},
    {"schlange_ordner", "Open output folder"},
    {"schlange_sp_datei", "File"},
    {"schlange_sp_ziel", "Target"},
    {"schlange_sp_zustand", "State"},
    {"schlange_sp_ausgabe", "Output"},
    {"z_wartet", "waiting"},
    {"z_unterbrochen", "waiting (interrupted)"},
    {"z_laeuft", "running, {pct} %"},
    {"z_fertig", "done, {mb:.1f} MB"},
    {"z_fehlgeschlagen", "failed: {grund}"},
    {"z_abgebrochen", "cancelled"},
    {"z_uebersprungen", "skipped"},
    {"schlange_kein_video", "Not added, not a readable video: {pfad}"},
    {"schlange_schon_drin", "Not added, in the queue already: {pfad}"},
    {"schlange_ziel_doppelt", "Not added: {pfad} would be written to {ziel}, the output of {andere}"},
    {"schlange_ziel_ist_eingabe",
     "Not added: {pfad} and {ziel} - the output of one is the video of the other"},
    {"schlange_ersetzen_titel", "Replace output files?"},
    {"schlange_ersetzen_text",
     "These output files exist already:\n{liste}\n\nReplace them? (No: these videos are skipped.)"},
    {"schlange_stoppen_titel", "Stop the queue?"},
    {"schlange_stoppen_text", "The running video has been cancelled. Stop the rest of the queue as well?"},
    {"schlange_eintrag_start", "=== [{nr}/{n}] {name} ==="},
    {"schlange_eintrag_fehler", "[{nr}/{n}] {name} failed: {grund}"},
    {"schlange_stand", "Queue: video {nr} of {n}, {pct} %"},
    {"schlange_ende", "Queue finished: {fertig} done, {fehler} failed, {rest} not processed"},
    {"schlange_nichts", "No video in the queue is waiting."},
    {"schlange_unlesbar", "not a readable queue"},
    {"schlange_neuer", "from a newer version of the program (format {format})"},
    {"schlange_beiseite", "The saved queue {pfad} was not loaded ({grund}); it has been moved to {weg}."},
    {"schlange_eintrag_fehlerhaft", "Queue: entry {nr} was not loaded ({grund})."},
    {"schlange_grund_form", "unknown layout"},
    {"schlange_grund_einstellung", "unknown setting {name}"},
    {"schlange_video_fehlt", "Queue: {pfad} no longer exists; its entry is dropped."},
    {"schlange_speichern_fehler", "The queue cannot be saved: {pfad} ({grund})"},
    {"schlange_grund_schreiben", "writing failed"},

    // Command-line runner
    {"kli_hilfe_kopf",
     "Usage: zivi-cli [options] VIDEO [VIDEO ...]\n"
     "Upscales each video with the same settings as the window.\n\nSettings (defaults as in the "
     "window):\n"},
    {"kli_hilfe_standard", "  (default)"},
    {"kli_hilfe_rest",
     "  --sharpen, --schaerfen        adaptive sharpening (--no-sharpen: off, the default)\n"
     "  --audio copy|aac              copy the audio (default) or encode it as AAC 192k\n"
     "  --temp-guard on|off           temperature guard (default: on)\n"
     "  --temp-limit N                pause at N °C (default: 83)\n"
     "  --temp-resume N               resume below N °C (default: 70)\n"
     "  --chunk-frames N              AI: N frames per chunk (1 to 2000; default: planned from the\n"
     "                                disk budget)\n"
     "  --no-overlap                  AI: extraction, Real-ESRGAN and encoding one after the other\n"
     "                                instead of overlapping (for a disk or CPU that cannot take it)\n"
     "  --tile N                      AI: Real-ESRGAN's tile size (-t; 0 = automatic, the default;\n"
     "                                32 to 4096); halved when the card runs out of memory\n"
     "  --per-gpu N                   AI: N Real-ESRGAN runs per GPU at once (1 to 8, default 1)\n"
     "  --threads L:P:S               AI: Real-ESRGAN's threads for loading, processing, saving\n"
     "                                (-j; default: the tool's own, 1:2:2)\n"
     "  --gpu N                       AI: GPU N for Real-ESRGAN (-g N) and NVENC (-gpu N)\n\n"
     "  -o, --output PATH             output file (one video) or output folder; without it: beside the\n"
     "                                source, named as the window proposes (NAME_upscaled_2160p.mp4)\n"
     "  --overwrite                   replace an existing output file (otherwise refused)\n"
     "  --plan                        only show what would run (info, hint, commands)\n"
     "  --resume                      continue an interrupted AI job (its temporary folder lies\n"
     "                                beside the output file; same source and settings)\n"
     "  --no-download                 do not download Real-ESRGAN (the AI method is then refused)\n"
     "\nOne AI job on several GPUs or machines (a shared job folder, on NFS say):\n"
     "  --prepare DIR                 create the job folder for the one video (plan, settings), nothing\n"
     "                                else; with --method ai\n"
     "  --work DIR                    take chunks no live worker holds until none is free (with\n"
     "                                --gpu N); exit 0 also when the rest is being worked on\n"
     "  --join DIR                    join once every chunk is recorded (else exit 1, naming the\n"
     "                                missing ones); the folder is removed afterwards\n"
     "  --status DIR                  chunks done, running and waiting, and the time remaining\n"
     "  --gpus 0,1                    one worker per GPU on this machine, one progress line, then\n"
     "                                the join\n"
     "  --stale-after S               a worker's claim without a heartbeat is stale after S seconds\n"
     "                                (default: 300, or ZIVI_STALE_AFTER)\n"
     "  --de, --en                    language (otherwise the system's)\n"
     "  -h, --help                    this help\n\n"
     "Exit status: 0 all succeeded, 1 a job failed, 2 wrong command line (also: two videos\n"
     "with one output file, an output file that is one of the videos), 3 settings refused for a\n"
     "video, 130 cancelled (Ctrl+C).\n"},
    {"kli_unbekannt", "Unknown option: {option} (help: --help)"},
    {"kli_wert_fehlt", "Option {option} needs a value (help: --help)"},
    {"kli_wert_falsch", "Invalid value for {option}: {wert} (help: --help)"},
    {"kli_keine_eingabe", "No video given (help: --help)"},
    {"kli_plan_ki", "  AI: per chunk of {chunk_n} frames extraction, Real-ESRGAN, segment; then the join"},
    {"kli_plan_ueberlappen",
     "  The steps overlap: Real-ESRGAN on chunk N while FFmpeg extracts N+1 and encodes N-1 (off: "
     "--no-overlap)"},
    {"kli_plan_nacheinander", "  The steps run one after the other (--no-overlap)"},
    {"kli_plan_fortsetzung",
     "  Continues in {ordner}: its {n} segments are checked, then the job goes on at the first missing one"},
    {"kli_ziel_existiert", "Output file exists already: {pfad} (replace it with --overwrite)"},
    {"kli_ausgabe_ordner", "With several videos --output must be an existing folder: {pfad}"},
    {"kli_ziel_doppelt",
     "{a} and {b} would both be written to {pfad}; nothing was started (other names or separate calls)"},
    {"kli_ziel_ist_eingabe",
     "The output of {a} would be {pfad}, one of this call's videos; nothing was started"},
    {"kli_verarbeitung_fehlgeschlagen",
     "Processing failed.\nDetails are in the log on standard error (stderr)."},
    {"kli_start_fehler", "The job could not start: the previous one is still running."},

    // Hint line under the settings
    {"farbe_sdr8", "8-bit SDR"},
    {"farbe_sdr10", "10-bit SDR"},
    {"farbe_hdr10", "HDR10 (PQ)"},
    {"farbe_hdr_erhalt", "HDR preserved"},
    {"ausgabe_info", "Output: {b} x {h} pixels  |  Color: {farbe}"},
    {"quelle_ist_hdr", "  |  Source is HDR ({transfer})"},
    {"ki_faktor_info",
     "\nAI factor: x{faktor}  |  Temp storage: approx. {gb:.1f} GB (in chunks, {n} frames per chunk)"},
    {"hdr_tonemap", "  |  HDR is tone-mapped for the AI; output per color mode"},
    {"vv_deinterlacing", "Deinterlacing"},
    {"vv_deblock", "Deblock + denoise"},
    {"vv_cas", "Sharpen (CAS)"},
    {"vorverarbeitung_prefix", "\nPreprocessing: "},
    {"warn_interlaced", "\nNote: source is interlaced - without preprocessing, comb artifacts remain!"},
    {"warn_zu_klein", "\nNote: source is already the same size or larger."},
    {"warn_h264_4k", "\nH.264 supports 4K at most! Please choose HEVC or AV1."},
    {"resrgan_wird_geladen", "Downloading Real-ESRGAN ..."},
    {"resrgan_fehlt_auto", "Real-ESRGAN missing - downloaded automatically on start/preview."},
    {"resrgan_fehlt_ordner", "Real-ESRGAN not found (folder 'realesrgan' missing)!"},

    // End of a job
    {"fehler_titel", "Error"},
    {"st_abgebrochen", "Cancelled."},
    {"st_fertig", "Done! {b} x {h}, {mb:.1f} MB -> {name}"},
    {"st_fehler", "Error - see log below for details."},
    {"dlg_fertig_titel", "Done"},
    {"dlg_fertig_text", "Video upscaled successfully:\n{ziel}\n\nResolution: {b} x {h}\nSize: {mb:.1f} MB"},
    {"verarbeitung_fehlgeschlagen", "Processing failed.\nDetails are in the log window."},

    // Classic scaling
    {"st_skaliere", "Scaling to {b} x {h} ({pipeline}) ..."},
    {"st_skaliere_cpu", "Scaling to {b} x {h} (CPU decode, GPU encode) ..."},
    {"pipeline_cpu", "CPU filter, GPU encode"},
    {"pipeline_gpu", "GPU pipeline"},
    {"log_cpu_fallback", "\n--- GPU decode failed, trying CPU decode + GPU encode ---\n"},
    {"log_unerwartet", "\nUnexpected error: {fehler}\n"},
    {"log_einsetzen_fehler", "\nThe finished file {temp} could not be renamed to {ziel}: {fehler}\n"},

    // AI upscaling in chunks
    {"st_haeppchen_extrahiere", "Chunk {nr}: extracting frames ..."},
    {"st_haeppchen_enkodiere", "Chunk {nr}: encoding segment ..."},
    {"st_aufraeumen", "Cleaning up temporary files ..."},
    {"log_keine_bilder", "No frames extracted.\n"},
    {"log_vorverarbeitung", "Preprocessing: {filter}\n"},
    {"log_hdr_tonemap", "HDR source detected - frames are tone-mapped for the AI (Hable).\n"},
    {"log_farbmodus", "Color mode: {modus}  |  chunks of {chunk_n} frames (approx. {gesamt} total)\n"},
    {"st_haeppchen_ki", "Chunk {nr}: AI upscaling (x{faktor}, {modell}) ..."},
    {"log_zu_kurz",
     "\nWARNING: only {fertig} of about {gesamt} frames processed ({pct:.0f} %). The result is probably too "
     "short - please check the source file at this point.\n"},
    {"st_zusammenfuegen", "Joining {n} segments (+ audio) ..."},
    {"log_platte_voll",
     "\nThe disk of the folder {ordner} is full ({frei:.0f} MB free). Please free some space or choose "
     "another "
     "output folder.\n"},
    {"log_ordner_gesperrt",
     "\nCannot write to the folder {ordner} ({fehler}). Please choose another output folder.\n"},

    // Continuing an interrupted AI job
    {"fortsetzen_titel", "Continue the interrupted job?"},
    {"fortsetzen_text",
     "Beside the output file lies an interrupted AI job for this video with the same settings:\n"
     "{ordner}\n\n{n} segments ({bilder} frames) are done already. Continue there?\n\n"
     "No starts the job from the beginning; the folder stays where it is."},
    {"log_fortsetzung",
     "Continuing in {ordner}: {n} segments ({bilder} frames) are sound, going on with chunk {nr} at frame "
     "{bild}.\n"},
    {"log_fortsetzung_fuegen",
     "Continuing in {ordner}: all {n} segments ({bilder} frames) are sound, going on with the join.\n"},
    {"st_fortsetzung_pruefen", "Checking the finished segments ..."},
    {"log_rest_liegt", "Temporary folder left in place: {ordner} ({grund})\n"},
    {"rest_grund_kein_manifest", "it holds no job record"},
    {"rest_grund_format", "record of another program version"},
    {"rest_grund_quelle", "another source video"},
    {"rest_grund_quelle_geaendert", "the source video has changed since"},
    {"rest_grund_ausgabe", "another output file"},
    {"rest_grund_einstellungen", "other settings"},
    {"rest_grund_doppelt", "a folder of the same job that got further is continued"},
    {"rest_grund_nicht_schreibbar", "not writable"},
    {"rest_grund_besetzt", "a tool of the interrupted job still runs there; continue once it has ended"},
    {"log_vermerk_fehler",
     "Cannot write the job record ({fehler}); this job cannot be continued after a crash.\n"},
    {"rest_grund_ohne_ffprobe", "without FFprobe the segments cannot be checked"},
    {"rest_grund_nein", "not continued; the job starts from the beginning"},
    {"rest_grund_ohne_resume", "continue it with --resume"},
    {"log_ordner_behalten",
     "The join failed; the {n} finished segments stay with their record in {ordner}. Starting the same "
     "job again joins them without new chunks.\n"},
    {"log_ordner_behalten_haeppchen",
     "The {n} finished segments stay with their record in {ordner}. Starting the same job again goes on "
     "there with the first missing chunk.\n"},
    {"rest_grund_vermerk_werte", "the record holds values beyond the program's limits"},

    // A job folder shared by several workers
    {"st_arbeiter_fertig", "Worker done: {n} chunks recorded"},
    {"log_haeppchen_vergeben",
     "Chunk {nr} was recorded by another worker meanwhile; this result is dropped.\n"},
    {"kli_modi", "Only one of --plan, --prepare, --work, --join, --status, --gpus at a time (help: --help)"},
    {"kli_ordner_ohne_video",
     "--work, --join and --status take the job from its folder, without a video ({pfad}) (help: --help)"},
    {"kli_verteilt_ein_ki_video",
     "--prepare and --gpus need the AI method (--method ai) and exactly one video (help: --help)"},
    {"kli_ordner_fehlt", "No job folder at {ordner} (a joined job has none any more)"},
    {"kli_ordner_kein_auftrag", "{ordner} is not a job folder that can be worked here: {grund}"},
    {"kli_grund_fenster", "it belongs to a job of the window; continue it there"},
    {"kli_ordner_passt_nicht", "{ordner} does not fit this job here, nothing was touched: {grund}"},
    {"kli_ordner_besetzt", "{ordner}: the window or a join works in this folder"},
    {"kli_arbeiter_laufen", "{ordner}: workers still run in this folder; join once they have ended"},
    {"kli_ordner_gesperrt", "{ordner}: the folder's lock file cannot be opened"},
    {"kli_ordner_besteht", "{ordner} exists and is not empty: a job folder needs a new or empty folder"},
    {"kli_vorbereitet", "Job folder {ordner} prepared: {n} chunks of {chunk_n} frames planned"},
    {"kli_fuegen_fehlt", "{ordner}: {n} chunk(s) not recorded yet: {liste}; nothing was joined"},
    {"kli_fuegen_segment_fehlt",
     "{ordner}: the segment of {n} recorded chunk(s) is missing: {liste}; their records are dropped, "
     "zivi-cli --work does them again; nothing was joined"},
    {"kli_stand", "Chunks: {fertig} done, {laufend} running, {wartend} waiting  |  {rest}"},
    {"kli_stand_unbekannt", "time remaining unknown (no chunk done yet)"},
    {"st_gpus", "{n} workers: {fertig} of {gesamt} chunks done"},
    {"kli_schon_vorbereitet",
     "Job folder {ordner} is prepared for this job already ({n} chunk(s) done); it is taken as it is"},
    {"kli_ordner_anderer_auftrag",
     "{ordner} holds another job ({quelle} -> {ausgabe}): {grund}; nothing was touched"},
    {"kli_fuegen_abgebrochen",
     "The join was cancelled; the job folder {ordner} stays as it was, with every finished chunk. "
     "Finish it with: {befehl}\n"},
    {"kli_gpus_abgebrochen",
     "Cancelled; the job folder {ordner} keeps {n} finished chunk(s): the same command with --resume "
     "goes on there.\n"},
    {"kli_gpus_fortsetzung", "Going on in the job folder {ordner}: {n} chunk(s) are done already"},
    {"log_segment_unbrauchbar",
     "The segment of the recorded chunk {nr} is missing or unusable; the chunk is done again.\n"},
    {"kli_gpus_unvollstaendig",
     "Not every chunk is done (missing: {liste}); the folder {ordner} stays: go on with zivi-cli --work, "
     "then --join."},

    // Real-ESRGAN runs
    {"st_ki_upscaling", "AI upscaling ... {fertig} of {gesamt} frames"},
    {"log_nur_x_von_y", "Only {fertig} of {gesamt} frames upscaled.\n"},
    {"log_befehl", "Command: "},
    {"log_resrgan_exit", "Real-ESRGAN exited with code {code}.\n"},
    {"log_kachel_kleiner",
     "The card ran out of memory: chunk {nr} again with tile size {kachel}, which stays for the rest of "
     "the job.\n"},
    {"log_keine_fehlerausgabe", "(no error output)\n"},

    // Checks before a job and the save dialog
    {"dlg_speichern", "Save upscaled video as"},
    {"ft_mp4", "MP4 video"},
    {"ft_mkv", "Matroska video"},
    {"kein_video_titel", "No video"},
    {"kein_video_text", "Please select a video first."},
    {"encoder_limit_titel", "Encoder limit"},
    {"encoder_limit_4096",
     "H.264 NVENC supports at most 4096 pixels.\nFor 5K please choose HEVC or AV1 as the encoder."},
    {"encoder_limit_10bit",
     "H.264 NVENC cannot do 10-bit or HDR.\nPlease choose HEVC (recommended) or AV1 - or set the color mode "
     "to '8-bit SDR'."},
    {"hdr10_hevc_titel", "HDR10 only with HEVC"},
    {"hdr10_hevc_text",
     "The HDR10 tagging here is set via the HEVC bitstream.\nFor HDR10 output please choose HEVC."},
    {"zscale_titel", "FFmpeg without zscale"},
    {"speicher_titel", "Storage requirement"},
    {"speicher_text",
     "AI upscaling works in chunks and temporarily needs approx. {gb:.0f} GB of disk space for one chunk's "
     "frames (plus the finished video segments, roughly target-video size).\n\nContinue?"},
    {"fehler_gleiche_datei", "Output file must not be the input file."},
    {"temp_keine_zahl",
     "The temperature limits must be whole numbers (\u00b0C).\nPlease check the fields 'pause at' and "
     "'resume below'."},

    // Preview
    {"st_vorschau_rechnet", "Computing preview ..."},
    {"st_vorschau_fertig", "Preview done."},
    {"st_vorschau_fehler", "Preview failed."},
    {"log_vorschau_fehler", "\n[Preview] {fehler}\n"},
    {"vs_still_fehler", "Could not extract a single frame."},
    {"vs_vor_fehler", "Preview preprocessing failed."},
    {"vs_resrgan_fehler", "Real-ESRGAN preview failed (exit code {code}):\n{ausgabe}"},
    {"vs_keine_ausgabe", "(no output)"},
    {"vs_titel_ki", "AI x{faktor} ({modell})"},
    {"vs_titel_lanczos", "Lanczos (selected method)"},
    {"vs_plus_vor", " + preprocessing"},
    {"vs_hinweis", "100% crop at {b} x {h}"},
    {"vs_hdr_hinweis", "  |  Shown in SDR - HDR appears only in the finished video"},
    {"vs_titel_bicubic", "Simply scaled (bicubic)"},
    {"vs_fenster_titel", "Preview - side-by-side comparison (100%)"},

    // Temperature guard
    {"temp_pausiert", "  |  PAUSED - GPU cooling down"},
    {"log_temp_pause",
     "\n[Temperature guard] {temp} \u00b0C reached - processing paused (resumes below {weiter} \u00b0C)\n"},
    {"log_temp_weiter", "[Temperature guard] Cooled down to {temp} \u00b0C - processing continues\n"},
    {"nvidia_smi_fehlt", "nvidia-smi not found - no temperature guard"},
    {"log_kind_aufgegeben",
     "[Temperature guard] '{programm}' does not end although it was killed (stuck in the system); it "
     "is left behind\n"},

    // Real-ESRGAN download in the background
    {"resrgan_status", "Real-ESRGAN: {msg}"},
    {"resrgan_status_pct", "Real-ESRGAN: {msg} ({pct} %)"},
    {"resrgan_dl_start", "Real-ESRGAN missing - automatic download starting ...\n"},
    {"resrgan_dl_ok", "Real-ESRGAN set up successfully.\n"},
    {"resrgan_dl_fehler_log", "Real-ESRGAN download failed:\n{fehler}\n"},
    {"resrgan_dl_fehler_kurz", "Real-ESRGAN download failed - see log for details."},
    {"resrgan_dl_fehler_titel", "Real-ESRGAN download failed"},
    {"resrgan_laedt_titel", "Real-ESRGAN is loading"},
    {"resrgan_laedt_text",
     "The automatic download is still running.\nPlease wait a moment (progress in the hint line below the "
     "settings) and click again."},
    {"resrgan_fehlt_titel", "Real-ESRGAN missing"},
    // Software encoding where NVENC does not work, time remaining, the output check
    {"pipeline_software", "CPU, software encoding with {encoder}"},
    {"hinweis_software",
     "\nNo NVENC for this codec on this machine: software encoding with {encoder} (much slower)."},
    // Encoder families beside NVENC, scaling on Vulkan, temperature from the card's sensors
    {"hinweis_familie",
     "\nNo NVENC for this codec on this machine: {encoder} ({familie}) encodes on the graphics card."},
    {"pipeline_familie", "CPU filter, {familie} encoding with {encoder}"},
    {"pipeline_vulkan", "Vulkan scaling (libplacebo), encoding with {encoder}"},
    {"log_encoder_familie",
     "Encoder: {encoder} ({familie}) - NVENC does not work here for this codec, the test encode with "
     "{familie} succeeded\n"},
    {"log_encoder_software",
     "Encoder: {encoder} (software) - neither NVENC nor another encoder family of the graphics card passed "
     "its test encode\n"},
    {"log_vulkan_fallback", "\n--- Vulkan scaling failed, trying CPU scaling ---\n"},
    {"familie_limit_4096",
     "H.264 on the graphics card (VAAPI, Quick Sync, AMF) supports at most 4096 pixels.\nFor 5K please "
     "choose HEVC or AV1 as the encoder."},
    {"familie_limit_10bit",
     "H.264 on the graphics card (VAAPI, Quick Sync, AMF) cannot do 10-bit or HDR.\nPlease choose HEVC "
     "(recommended) - or set the color mode to '8-bit SDR'."},
    {"temp_unbekannt", "GPU temperature unknown - no temperature guard"},
    {"restzeit", "about {zeit} left"},
    {"pruefung_bilder", "{n} frames instead of {soll}"},
    {"pruefung_ton", "audio and video {ms} ms apart"},
    {"pruefung_groesse", "{b} x {h} instead of {sb} x {sh}"},
    {"pruefung_codec", "codec {ist} instead of {soll}"},
    {"pruefung_farbe", "color {ist} instead of {soll}"},
    {"pruefung_nicht_lesbar", "output not readable"},
    {"log_pruefung_ok", "\nOutput check: OK ({n} frames, {b} x {h}, {codec}, {farbe}).\n"},
    {"log_pruefung_warnung", "\nOutput check: mismatch - {abweichungen}\n"},
    {"log_pruefung_ohne_ffprobe", "\nOutput check skipped: no FFprobe found.\n"},
    {"dlg_pruefung_warnung", "\n\nWarning - the output check found: {abweichungen}"},
    // Every track of the source: what the output cannot hold, and the check of the tracks
    {"warn_bild_untertitel_eins", "\n1 bitmap subtitle does not fit into MP4 - save as MKV to keep it."},
    {"warn_bild_untertitel", "\n{n} bitmap subtitles do not fit into MP4 - save as MKV to keep them."},
    {"warn_untertitel_fremd", "\nSubtitles that neither MP4 nor MKV can hold are left out: {codecs}"},
    {"log_bild_untertitel_weg", "Subtitle track {nr} ({spur}) left out: MP4 holds no bitmap subtitles.\n"},
    {"log_untertitel_fremd_weg", "Subtitle track {nr} ({spur}) left out: neither MP4 nor MKV can hold it.\n"},
    {"pruefung_tonspuren", "{n} audio tracks instead of {soll}"},
    {"pruefung_untertitel", "{n} subtitle tracks instead of {soll}"},
    {"pruefung_anhaenge", "{n} attachments instead of {soll}"},
    {"pruefung_kapitel", "{n} chapters instead of {soll}"},
};

}  // namespace

// Any value other than Sprache::en gives the German table. Both vectors have static storage, so
// the returned reference stays valid for the rest of the process.
const std::vector<TextEintrag>& gemeinsam(Sprache sprache) { return sprache == Sprache::en ? EN : DE; }

}  // namespace zivi::katalog
