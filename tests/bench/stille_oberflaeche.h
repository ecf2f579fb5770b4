// A user interface for the benchmarks: it counts what a window would get and shows nothing.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "basis/oberflaeche.h"

namespace zivi::bench {

// Stands in for the window in benchmarks: each update a window would show (a posted call, status,
// progress, log line, log clearing, temperature) adds one to posts and does nothing else, while
// the dialogs are not counted.
class StilleOberflaeche : public Oberflaeche {
 public:
  // The posted function is dropped without being called, so no work queued for the interface
  // thread ever runs here.
  void _ui(std::function<void()>) override { ++posts; }
  void status_setzen(const std::string&) override { ++posts; }
  void fortschritt_setzen(double) override { ++posts; }
  void protokoll_schreiben(const std::string&) override { ++posts; }
  void protokoll_leeren() override { ++posts; }
  void temperatur_anzeigen(const std::string&, TempFarbe) override { ++posts; }
  void info_dialog(const std::string&, const std::string&) override {}
  void warnung_dialog(const std::string&, const std::string&) override {}
  void fehler_dialog(const std::string&, const std::string&) override {}
  // Every yes/no question is answered no.
  bool ja_nein_dialog(const std::string&, const std::string&) override { return false; }
  // Both file dialogs return nullopt, as if the user had cancelled them.
  std::optional<std::filesystem::path> oeffnen_dialog(const std::string&,
                                                      const std::vector<Dateityp>&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> speichern_dialog(const std::string&, const std::vector<Dateityp>&,
                                                        const std::filesystem::path&,
                                                        const std::string&) override {
    return std::nullopt;
  }
  // Atomic, so increments made from several threads cannot race; it starts at zero and is never
  // reset here.
  std::atomic<long> posts{0};
};

}  // namespace zivi::bench
