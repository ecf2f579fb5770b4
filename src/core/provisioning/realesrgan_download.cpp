// The download of the release archive over libcurl, with three attempts.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "provisioning/realesrgan_plattform.h"
#include "provisioning/realesrgan_setup.h"

namespace zivi::realesrgan_setup {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long the transfer loop sleeps when the connection has nothing for it. Short enough that a
// resumed stream is picked up at once; the time-out is counted on the clock, not in steps.
constexpr auto LEERLAUF_TAKT = 20ms;

// Downloads the release archive with libcurl to a file, driven through a multi handle so that the
// caller's clock measures inactivity and a cancel ends the transfer at once. _download configures
// the easy handle (HTTP or HTTPS only, HTTPS-only redirects after an HTTPS start, peer and host
// verification, an optional extra CA), then alternates curl_multi_perform and curl_multi_poll. The
// data callback gathers bytes in a Lauf buffer that is written to disk in CHUNK_SIZE steps, and
// each step may send a progress report. Exceptions inside callbacks are stored in Lauf::fehler and
// rethrown once the handle is removed. _download_with_retries gives each attempt a new exclusive
// temporary file, removes it on failure, waits longer before each further attempt and rejects
// files below MIN_ZIP_SIZE. curl_global_init runs once per process through call_once.
void curl_vorbereiten() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whole MiB, truncated: 1572864 bytes give "1".
std::string mb(std::uint64_t bytes) { return std::to_string(bytes / 1048576); }

void melden(const Report& report, int pct, const std::string& msg) {
  // An empty Report receives nothing.
  if (!report) return;
  try {
    report(pct, msg);
  } catch (...) {
    // A failing display must not disturb the download.
  }
}

// One transfer: the file, the 256 KiB step buffer and the rationing of the reports.
struct Lauf {
  CURL* curl = nullptr;
  std::ofstream datei;
  fs::path pfad;
  const Report* report = nullptr;
  std::vector<char> puffer;
  // Bytes already written to disk; bytes still in puffer are not counted.
  std::uint64_t done = 0;
  // Content-Length, 0 when the server sends none.
  std::uint64_t total = 0;
  bool total_bekannt = false;
  // The last reported percent, or MiB when the length is unknown; -1 so the first step always
  // reports.
  long last = -1;
  // Set by both callbacks, cleared by the transfer loop to restart the idle timer.
  bool neue_daten = false;
  // A callback's exception, kept because it must not cross libcurl.
  std::exception_ptr fehler;

  void schritt() {
    if (puffer.empty()) return;
    datei.write(puffer.data(), static_cast<std::streamsize>(puffer.size()));
    if (!datei)
      throw RealesrganSetupError("Schreiben fehlgeschlagen (Datentraeger voll?): " + pfad_text(pfad));
    done += puffer.size();
    puffer.clear();
    // The length is read lazily at the first step, when the headers have arrived; it is fixed from
    // then on, so the report mode never switches.
    if (!total_bekannt) {
      curl_off_t laenge = -1;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &laenge);
      total = laenge > 0 ? static_cast<std::uint64_t>(laenge) : 0;
      total_bekannt = true;
    }
    if (total > 0) {
      // Capped at 100 and reported only on change. Example: 52428800 of 104857600 bytes gives 50.
      long pct = static_cast<long>(std::min<std::uint64_t>(done * 100 / total, 100));
      if (pct != last) {
        last = pct;
        melden(*report, static_cast<int>(pct), "Lade herunter ... " + mb(done) + " / " + mb(total) + " MB");
      }
    } else {
      long m = static_cast<long>(done / 1048576);
      if (m != last) {
        last = m;
        melden(*report, -1, "Lade herunter ... " + mb(done) + " MB");
      }
    }
  }
};

// libcurl always passes a size of 1, so n is the byte count. Bytes fill puffer up to CHUNK_SIZE
// and each full buffer is written: with 200 KiB waiting, a 256 KiB chunk size and 100 KiB
// arriving, 56 KiB complete the chunk and 44 KiB stay.
size_t daten_kommen(char* p, size_t, size_t n, void* nutzer) {
  auto* lauf = static_cast<Lauf*>(nutzer);
  lauf->neue_daten = true;
  try {
    size_t rest = n;
    while (rest > 0) {
      size_t k = std::min(rest, CHUNK_SIZE - lauf->puffer.size());
      lauf->puffer.insert(lauf->puffer.end(), p, p + k);
      p += k;
      rest -= k;
      if (lauf->puffer.size() == CHUNK_SIZE) lauf->schritt();
    }
  } catch (...) {
    lauf->fehler = std::current_exception();
    // Returning fewer bytes than given makes libcurl stop with a write error; the stored exception
    // takes precedence in _download.
    return 0;  // ends the transfer
  }
  return n;
}

size_t kopf_kommt(char*, size_t, size_t n, void* nutzer) {
  // Headers, redirect hops included, count as activity for the idle time-out.
  static_cast<Lauf*>(nutzer)->neue_daten = true;
  return n;
}

// Adds the extra CA file to the roots the TLS library has already loaded from the system.
CURLcode ca_hinzufuegen(CURL*, void* ssl_ctx, void* nutzer) {
  // nutzer is the ca string owned by _download, which lives until the transfer is over.
  const auto* datei = static_cast<const std::string*>(nutzer);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // A file that cannot be loaded fails the handshake with CURLE_SSL_CACERT_BADFILE, which
  // ist_tls_fehler reports as a TLS error.
  if (!store || X509_STORE_load_file(store, datei->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

bool ist_tls_fehler(CURLcode c) {
  // Each of these codes turns the final message into "TLS-Fehler".
  switch (c) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

bool beginnt_mit_https(std::string_view url) {
  if (url.size() < 8) return false;
  return klein(url.substr(0, 8)) == "https://";
}

struct CurlLoeschen {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiLoeschen {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

}  // namespace

void _download(const std::string& url, const fs::path& dest_path, const Report& report,
               const Rahmen& rahmen) {
  curl_vorbereiten();
  Uhr& uhr = *rahmen.uhr;
  // A local event that is never set, so abbruch can always be read.
  Ereignis nie;
  const Ereignis& abbruch = rahmen.abbruch ? *rahmen.abbruch : nie;

  std::unique_ptr<CURL, CurlLoeschen> curl(curl_easy_init());
  std::unique_ptr<CURLM, MultiLoeschen> multi(curl_multi_init());
  // From here on every exit after curl_multi_add_handle first removes the easy handle from the
  // multi handle.
  if (!curl || !multi) throw RealesrganSetupError("Netzwerkbibliothek nicht verfuegbar.");

  Lauf lauf;
  lauf.curl = curl.get();
  lauf.pfad = dest_path;
  lauf.report = &report;
  lauf.puffer.reserve(CHUNK_SIZE);
  lauf.datei.open(dest_path, std::ios::binary | std::ios::trunc);
  if (!lauf.datei) throw RealesrganSetupError("Datei kann nicht geoeffnet werden: " + pfad_text(dest_path));

  char fehlertext[CURL_ERROR_SIZE] = {};
  // Kept in a local because its address and c_str are handed to libcurl for the whole transfer.
  const std::string ca = rahmen.einstellungen.ca_datei ? pfad_text(*rahmen.einstellungen.ca_datei) : "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // libcurl copies string options, so the temporary string is enough.
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, fehlertext);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An HTTP status of 400 or more ends the transfer as CURLE_HTTP_RETURNED_ERROR, so an error page
  // is not saved as the archive.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Once the first address is HTTPS, no hop may fall back to plain HTTP.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, beginnt_mit_https(url) ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, daten_kommen);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &lauf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, kopf_kommt);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &lauf);
  if (!ca.empty()) {
    // Without the hook, CURLOPT_CAINFO replaces the default roots instead of adding to them.
    if (curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, ca_hinzufuegen) == CURLE_OK)
      curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &ca);
    else
      curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());  // a TLS library without the hook
  }
  curl_multi_add_handle(multi.get(), c);

  // The transfer runs here, step by step, so that the clock decides the time-out (the
  // connection and every wait for data) and a cancel ends it at once.
  auto letzte_daten = uhr.jetzt();
  // Stays CURLE_OK unless a DONE message reports something else.
  CURLcode ergebnis = CURLE_OK;
  while (true) {
    int laufend = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &laufend);
    // A callback's exception ends the loop before any other check.
    if (lauf.fehler) break;
    if (mc != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), c);
      throw RealesrganSetupError(std::string("Netzwerkfehler: ") + curl_multi_strerror(mc));
    }
    if (lauf.neue_daten) {
      lauf.neue_daten = false;
      letzte_daten = uhr.jetzt();
    }
    // No running transfer means it has finished; its DONE message carries the result.
    if (laufend == 0) {
      int offen = 0;
      while (CURLMsg* m = curl_multi_info_read(multi.get(), &offen))
        if (m->msg == CURLMSG_DONE) ergebnis = m->data.result;
      break;
    }
    if (abbruch.gesetzt()) {
      curl_multi_remove_handle(multi.get(), c);
      throw RealesrganAbgebrochen();
    }
    // Measured since the last callback, not over the whole download, so a slow but steady transfer
    // never times out.
    if (uhr.jetzt() - letzte_daten >= std::chrono::seconds(DOWNLOAD_TIMEOUT_S)) {
      curl_multi_remove_handle(multi.get(), c);
      throw RealesrganSetupError("Zeitueberschreitung: " + std::to_string(DOWNLOAD_TIMEOUT_S) +
                                 " s lang keine Daten vom Server");
    }
    int bereit = 0;
    // A zero time-out makes the poll return at once; when nothing is ready the loop sleeps on the
    // clock, and a cancel wakes it early.
    curl_multi_poll(multi.get(), nullptr, 0, 0, &bereit);
    if (bereit == 0) uhr.warten(abbruch, LEERLAUF_TAKT);
  }
  curl_multi_remove_handle(multi.get(), c);
  if (lauf.fehler) std::rethrow_exception(lauf.fehler);

  if (ergebnis != CURLE_OK) {
    // libcurl's error buffer is preferred because it is more specific than the generic text for
    // the code.
    std::string detail = fehlertext[0] ? std::string(fehlertext) : curl_easy_strerror(ergebnis);
    if (ergebnis == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      char* wo = nullptr;
      curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &wo);
      // Names the status and the address after any redirects.
      throw RealesrganSetupError("HTTP-Fehler " + std::to_string(status) + " (" + (wo ? wo : url) + ")");
    }
    if (ergebnis == CURLE_UNSUPPORTED_PROTOCOL || ergebnis == CURLE_TOO_MANY_REDIRECTS) {
      long umleitungen = 0;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &umleitungen);
      char* ziel = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &ziel);
      // A forbidden protocol or more than 10 hops is called a refused redirect only when a
      // redirect took place or was pending; otherwise it falls through to the general messages.
      if (umleitungen > 0 || ziel)
        throw RealesrganSetupError("Weiterleitung abgelehnt (" + detail + ")" +
                                   (ziel ? std::string(": ") + ziel : std::string()));
    }
    if (ist_tls_fehler(ergebnis)) throw RealesrganSetupError("TLS-Fehler: " + detail);
    throw RealesrganSetupError("Netzwerkfehler: " + detail);
  }
  lauf.schritt();  // the last, shorter step
  lauf.datei.close();
  // Closing flushes; an error found only then is still reported.
  if (!lauf.datei)
    throw RealesrganSetupError("Schreiben fehlgeschlagen (Datentraeger voll?): " + pfad_text(dest_path));
}

namespace {

// Uses rahmen.temp_ordner, or the system temp folder when it is empty; up to 100 names are tried.
fs::path temp_datei_anlegen(const Rahmen& rahmen) {
  std::error_code ec;
  fs::path ordner = rahmen.temp_ordner.empty() ? fs::temp_directory_path(ec) : rahmen.temp_ordner;
  // temp_directory_path with an error code yields an empty path on failure.
  if (ordner.empty()) throw RealesrganSetupError("Kein temporaerer Ordner verfuegbar: " + ec.message());
  std::string grund;
  for (int versuch = 0; versuch < 100; ++versuch) {
    fs::path pfad = ordner / ("realesrgan_" + einmaliger_namensteil() + ".zip");
    if (plattform::exklusiv_anlegen(pfad, grund)) return pfad;
    // Any failure other than a taken name stops at once with the reason from exklusiv_anlegen.
    if (fs::exists(pfad, ec)) continue;  // taken: another name
    break;
  }
  throw RealesrganSetupError("Temporaere Datei kann nicht angelegt werden in " + pfad_text(ordner) + ": " +
                             grund);
}

}  // namespace

// Returns the path of a complete file, which then belongs to the caller. A cancel removes the file
// and passes through; any other error is remembered and the attempt's file removed.
fs::path _download_with_retries(const std::string& url, const Report& report, const Rahmen& rahmen) {
  Ereignis nie;
  const Ereignis& abbruch = rahmen.abbruch ? *rahmen.abbruch : nie;
  std::string letzter_fehler;
  for (int versuch = 1; versuch <= DOWNLOAD_RETRIES; ++versuch) {
    fs::path pfad;
    try {
      pfad = temp_datei_anlegen(rahmen);
      melden(report, 0,
             "Download-Versuch " + std::to_string(versuch) + "/" + std::to_string(DOWNLOAD_RETRIES) + " ...");
      _download(url, pfad, report, rahmen);
      std::error_code ec;
      const std::uintmax_t groesse = fs::file_size(pfad, ec);
      if (ec) throw RealesrganSetupError("Groesse der Datei unbekannt: " + ec.message());
      // A very small body points to an error page rather than the archive.
      if (groesse < MIN_ZIP_SIZE)
        throw RealesrganSetupError("Download unplausibel klein (" + std::to_string(groesse / 1024) +
                                   " KB) - vermutlich Fehlerseite statt Archiv.");
      return pfad;
    } catch (const RealesrganAbgebrochen&) {
      std::error_code ec;
      if (!pfad.empty()) fs::remove(pfad, ec);
      throw;
    } catch (const std::exception& e) {
      letzter_fehler = e.what();
      std::error_code ec;
      if (!pfad.empty()) fs::remove(pfad, ec);
    }
    if (versuch < DOWNLOAD_RETRIES) {
      // Waits 2 s after the first attempt, 4 s after the second and none after the last.
      const int warten = 2 * versuch;
      melden(
          report, 0,
          "Fehlgeschlagen (" + letzter_fehler + "). Neuer Versuch in " + std::to_string(warten) + " s ...");
      // warten returns true when the cancel event is set during the pause.
      if (rahmen.uhr->warten(abbruch, std::chrono::seconds(warten))) throw RealesrganAbgebrochen();
    }
  }
  // Gives the release address so the archive can be fetched by hand.
  throw RealesrganSetupError(
      "Download nach mehreren Versuchen fehlgeschlagen.\nLetzter Fehler: " + letzter_fehler +
      "\n\nBitte Internetverbindung pruefen oder manuell herunterladen:\n" +
      rahmen.einstellungen.release_url + "\nund in den Unterordner '" + std::string(SUBDIR_NAME) +
      "' entpacken.");
}

}  // namespace zivi::realesrgan_setup
