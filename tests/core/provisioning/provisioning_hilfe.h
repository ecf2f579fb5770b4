// Helpers of the provisioning tests: archives built with libzip, a local HTTP(S) server, a test
// certificate authority, and a recorder of progress reports.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "basis/uhr.h"
#include "provisioning/realesrgan_setup.h"
#include "temp_ordner.h"
#include "tools/erfassung.h"
#include "tools/kindprozess.h"

namespace zivi::test {

namespace fs = std::filesystem;

struct Eintrag {
  std::string name;
  std::string daten;
  bool link = false;  // stored as a Unix symbolic link whose target is `daten`
};

// Writes a ZIP archive with the members in this order (folder entries are names ending in "/").
inline void zip_bauen(const fs::path& pfad, const std::vector<Eintrag>& eintraege,
                      bool komprimieren = false) {
  int fehler = 0;
  zip_t* z = zip_open(pfad.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &fehler);
  ASSERT_NE(z, nullptr) << "zip_open " << fehler;
  for (const auto& e : eintraege) {
    if (!e.name.empty() && e.name.back() == '/') {
      ASSERT_GE(zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    zip_source_t* quelle = zip_source_buffer(z, e.daten.data(), e.daten.size(), 0);
    zip_int64_t i = zip_file_add(z, e.name.c_str(), quelle, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0) << zip_strerror(z);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), komprimieren ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             0);
    if (e.link)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, 0120777u << 16);
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

inline std::string zufall_bytes(std::size_t n, unsigned saat) {
  std::mt19937 gen(saat);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

inline std::string lesen(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void schreiben(const fs::path& p, const std::string& inhalt) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << inhalt;
}

// The members of a complete release (as the real one: no top folder, samples beside the
// executable) and a filler that lifts it above the smallest plausible size.
inline std::vector<Eintrag> release_eintraege() {
  return {{"realesrgan-ncnn-vulkan", "#!/bin/sh\necho tool\n"},
          {"models/", ""},
          {"models/realesrgan-x4plus.bin", "gewichte"},
          {"models/realesrgan-x4plus.param", "parameter"},
          {"input.jpg", "beispiel"},
          {"onepiece_demo.mp4", "beispiel"},
          {"models/fuellung.bin", zufall_bytes(10 * 1048576 + 500000, 7)}};
}

// SHA-256 of a file in lower-case hexadecimal, by the sha256sum tool.
inline std::string sha256_von(const fs::path& p) {
  auto e = ausfuehren_und_erfassen({"sha256sum", p.string()}, echte_uhr(), std::chrono::seconds(60));
  return e.ausgabe.substr(0, 64);
}

// A certificate authority made for the test run, a server certificate for 127.0.0.1 that it
// signed, and a self-signed certificate that nobody trusts.
class TestCA {
 public:
  static const TestCA& einmal() {
    static TestCA ca;
    return ca;
  }
  fs::path ca_pem, server_pem, server_key, fremd_pem, fremd_key;

 private:
  TestCA() : ordner_(fs::temp_directory_path() / ("zivi_ca_" + std::to_string(std::random_device{}()))) {
    fs::create_directories(ordner_);
    ca_pem = ordner_ / "ca.pem";
    server_pem = ordner_ / "server.pem";
    server_key = ordner_ / "server.key";
    fremd_pem = ordner_ / "fremd.pem";
    fremd_key = ordner_ / "fremd.key";
    const fs::path ca_key = ordner_ / "ca.key", csr = ordner_ / "server.csr", ext = ordner_ / "ext.cnf";
    schreiben(ext, "subjectAltName=IP:127.0.0.1\n");
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                         "-nodes"};
    auto mit = [&](std::vector<std::string> a, const std::vector<std::string>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    laufen(mit({"openssl", "req", "-x509"}, ec),
           {"-keyout", ca_key.string(), "-out", ca_pem.string(), "-days", "2", "-subj", "/CN=Zivi Test-CA"});
    laufen(mit({"openssl", "req"}, ec),
           {"-keyout", server_key.string(), "-out", csr.string(), "-subj", "/CN=127.0.0.1"});
    laufen({"openssl", "x509", "-req", "-in", csr.string(), "-CA", ca_pem.string(), "-CAkey", ca_key.string(),
            "-CAcreateserial", "-out", server_pem.string(), "-days", "2", "-extfile", ext.string()},
           {});
    laufen(mit({"openssl", "req", "-x509"}, ec),
           {"-keyout", fremd_key.string(), "-out", fremd_pem.string(), "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1"});
  }
  static void laufen(std::vector<std::string> befehl, const std::vector<std::string>& rest) {
    befehl.insert(befehl.end(), rest.begin(), rest.end());
    auto e = ausfuehren_und_erfassen(befehl, echte_uhr(), std::chrono::seconds(60));
    if (e.exitstatus != 0) throw std::runtime_error("openssl: " + e.fehler);
  }
  fs::path ordner_;
};

// The test server (testserver.py) on 127.0.0.1: serves the files of its folder; ended with the
// object (and after two minutes by itself).
class TestServer {
 public:
  explicit TestServer(bool tls = false, bool fremdes_zertifikat = false) {
    fs::create_directories(ordner_ / "dateien");
    std::vector<std::string> befehl = {
        "python3", std::string(ZIVI_QUELL_ORDNER) + "/tests/core/provisioning/testserver.py",
        (ordner_ / "dateien").string(), (ordner_ / "log.txt").string()};
    if (tls) {
      const auto& ca = TestCA::einmal();
      befehl.push_back("--tls");
      befehl.push_back((fremdes_zertifikat ? ca.fremd_pem : ca.server_pem).string());
      befehl.push_back((fremdes_zertifikat ? ca.fremd_key : ca.server_key).string());
    }
    // The server's first line names its port; later lines are dropped.
    kind_ = Kindprozess::starten(befehl, [this](std::string&& z) {
      if (!erste_.gesetzt()) {
        zeile_ = std::move(z);
        erste_.setzen();
      }
    });
    if (!echte_uhr().warten(erste_, std::chrono::seconds(60)) || zeile_.rfind("PORT ", 0) != 0)
      throw std::runtime_error("test server did not start");
    basis_ =
        std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(std::stoi(zeile_.substr(5)));
  }
  ~TestServer() {
    kind_->beenden();
    kind_->warten();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string url(const std::string& pfad) const { return basis_ + pfad; }
  fs::path datei(const std::string& name) const { return ordner_ / "dateien" / name; }
  // The request lines so far: path, a space, the User-Agent.
  std::vector<std::string> anfragen() const {
    std::vector<std::string> zeilen;
    std::ifstream f(ordner_ / "log.txt");
    for (std::string z; std::getline(f, z);) zeilen.push_back(z);
    return zeilen;
  }

 private:
  TempOrdner ordner_;
  // Before the child: the child's companion writes them until the child has gone.
  Ereignis erste_;
  std::string zeile_;
  std::shared_ptr<Kindprozess> kind_;
  std::string basis_;
};

// Records every progress report.
struct Berichte {
  std::vector<std::pair<int, std::string>> liste;
  realesrgan_setup::Report report() {
    return [this](int pct, const std::string& msg) { liste.emplace_back(pct, msg); };
  }
  std::vector<std::string> texte() const {
    std::vector<std::string> t;
    for (const auto& [p, m] : liste) t.push_back(m);
    return t;
  }
};

}  // namespace zivi::test
