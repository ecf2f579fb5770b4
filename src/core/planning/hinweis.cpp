/*
 * Builds the hint line in the current language by asking the planning functions what a job would
 * do. It covers target size and colour mode, the AI factor with its disk estimate and chunk
 * length, the preprocessing steps, the encoder the capability test would pick and the subtitles
 * the container drops. Each note is appended in a fixed order to one string. With no source, only
 * the Real-ESRGAN state can show.
 */
#include "planning/hinweis.h"

#include <string_view>
#include <vector>

#include "basis/optionen.h"
#include "basis/texte.h"
#include "planning/encoder_familien.h"
#include "planning/encoder_wahl.h"
#include "planning/farbe.h"
#include "planning/groesse.h"
#include "planning/werte.h"

namespace zivi {

namespace {

std::string_view farb_schluessel(Farbmodus modus) {
  switch (modus) {
    case Farbmodus::sdr8:
      return "farbe_sdr8";
    case Farbmodus::sdr10:
      return "farbe_sdr10";
    case Farbmodus::hdr10:
      return "farbe_hdr10";
    case Farbmodus::hdr_erhalt:
      return "farbe_hdr_erhalt";
  }
  return "farbe_sdr10";
}

// The preprocessing summary: the labels of the steps that will run, in order.
std::vector<std::string> vorverarbeitung_labels(const Auswahl& auswahl, const QuellInfo& quelle) {
  // Recognises the steps by how the filters begin, so each label shows once, however many filters
  // match.
  bool deinterlace = false, deblock = false;
  for (const auto& f : vorverarbeitung_filter(auswahl, quelle)) {
    deinterlace = deinterlace || f.starts_with("bwdif");
    deblock = deblock || f.starts_with("deblock");
  }
  std::vector<std::string> labels;
  if (deinterlace) labels.push_back(T("vv_deinterlacing"));
  if (deblock) labels.push_back(T("vv_deblock"));
  if (auswahl.nachschaerfen) labels.push_back(T("vv_cas"));
  return labels;
}

}  // namespace

std::string _realesrgan_hinweis(const RealesrganStand& stand) {
  // A running download shows its status, or a generic loading line before the first status
  // arrives; without a download, a stored status comes before the two missing-executable lines.
  if (stand.realesrgan_download_laeuft)
    return stand.realesrgan_dl_status.empty() ? T("resrgan_wird_geladen") : stand.realesrgan_dl_status;
  if (!stand.realesrgan_dl_status.empty()) return stand.realesrgan_dl_status;
  if (stand.REALESRGAN_SETUP_OK) return T("resrgan_fehlt_auto");
  return T("resrgan_fehlt_ordner");
}

Hinweis hinweis_berechnen(const Auswahl& auswahl, const QuellInfo& quelle, const RealesrganStand& stand,
                          const std::optional<EncoderFaehigkeiten>& faehigkeiten, std::optional<int> chunk_n,
                          Behaelter behaelter) {
  Hinweis hinweis;
  const bool ki = ist_ki_methode(auswahl);
  hinweis.ki_modelle_nutzbar = ki;
  std::string& text = hinweis.text;

  // Without a source, only a missing Real-ESRGAN on the AI method is reported; the model-list flag
  // is set either way.
  if (quelle.leer()) {
    if (ki && stand.realesrgan.empty()) text = _realesrgan_hinweis(stand);
    return hinweis;
  }
  const QuellDaten& q = quelle.daten();

  auto [b, h] = ziel_groesse(auswahl, quelle);
  text = T("ausgabe_info",
           {{"b", b}, {"h", h}, {"farbe", T(farb_schluessel(farbmodus_effektiv(auswahl, quelle)))}});
  if (q.hdr) text += T("quelle_ist_hdr", {{"transfer", q.transfer.empty() ? std::string("?") : q.transfer}});

  if (ki) {
    text += T("ki_faktor_info", {{"faktor", ki_faktor(auswahl, quelle)},
                                 {"gb", speicher_schaetzung_gb(auswahl, quelle, chunk_n)},
                                 {"n", chunk_n.value_or(ki_chunk_frames(auswahl, quelle))}});
    if (q.hdr) text += T("hdr_tonemap");
    if (stand.realesrgan.empty()) text += "\n" + _realesrgan_hinweis(stand);
  }

  auto labels = vorverarbeitung_labels(auswahl, quelle);
  if (!labels.empty()) {
    text += T("vorverarbeitung_prefix");
    for (std::size_t i = 0; i < labels.size(); ++i) text += (i ? ", " : "") + labels[i];
  }

  // Warns only when preprocessing is off, since every other row adds the deinterlacer for an
  // interlaced source.
  if (q.interlaced && zeile_zu(VORVERARBEITUNG, auswahl.vorverarbeitung) == VV_AUS)
    text += T("warn_interlaced");
  // Warns when the output is no larger than the source in either direction, e.g. a 1920x1080
  // source in a 1920x1080 target gives a factor of 1 and warns.
  if (b <= q.breite && h <= q.hoehe) text += T("warn_zu_klein");
  const std::string_view nvenc = encoder_wert(auswahl.encoder);
  // Until the test answer is in, the chosen NVENC encoder is assumed, so neither the family note
  // nor the software note appears.
  const EncoderWahl wahl = faehigkeiten ? encoder_wahl(nvenc, *faehigkeiten)
                                        : EncoderWahl{std::string(nvenc), EncoderWahl::Grund::nvenc};
  const std::string& encoder = wahl.encoder;
  if (encoder == "h264_nvenc" && b > 4096) text += T("warn_h264_4k");
  // A family pick names its family from the table row; any other non-NVENC result is the software
  // fallback.
  if (wahl.grund == EncoderWahl::Grund::familie)
    text += T("hinweis_familie", {{"encoder", encoder},
                                  {"familie", std::string(familien_name(kodierer_zeile(encoder)->familie))}});
  else if (!ist_nvenc(encoder))
    text += T("hinweis_software", {{"encoder", encoder}});

  const SpurenPlan spuren = spuren_planen(quelle, behaelter);
  // One dropped image subtitle gets its own singular wording; two or more give a count.
  if (spuren.bild_weg.size() == 1)
    text += T("warn_bild_untertitel_eins");
  else if (!spuren.bild_weg.empty())
    text += T("warn_bild_untertitel", {{"n", spuren.bild_weg.size()}});
  if (!spuren.fremd_weg.empty()) {
    std::string codecs;
    // fremd_weg holds indices into the source's subtitle tracks; their codec names are joined with
    // commas.
    for (std::size_t nr : spuren.fremd_weg)
      codecs += (codecs.empty() ? "" : ", ") + q.spuren.untertitel[nr].codec;
    text += T("warn_untertitel_fremd", {{"codecs", codecs}});
  }
  return hinweis;
}

}  // namespace zivi
