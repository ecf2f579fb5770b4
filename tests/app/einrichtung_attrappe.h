// A stand-in for the Real-ESRGAN provisioning unit in the GUI tests. The window calls it on its
// provisioning thread (hand `funktion()` to the window, see Fenster); each call does, one after
// the other, the steps the test gives it: report progress, succeed with a path, fail with the
// unit's error or with another one. A call with nothing to do waits for the next step, and ends
// with RealesrganAbgebrochen when the window cancels it (Rahmen::abbruch), as the unit does.
#pragma once

#include <QtTest>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "basis/uhr.h"
#include "provisioning/realesrgan_setup.h"
#include "shell/app.h"

namespace zivi::test {

class EinrichtungAttrappe {
 public:
  enum class Art { melden, gelingen, scheitern, fremd_scheitern, taub };

  // The function to hand to the window.
  ZivivIrirezudApp::RealesrganEinrichtung funktion() const {
    return [z = z_](const std::filesystem::path& basis, const realesrgan_setup::Report& fortschritt,
                    const realesrgan_setup::Rahmen& rahmen) -> std::filesystem::path {
      Ereignis nie;
      const Ereignis& abbruch = rahmen.abbruch ? *rahmen.abbruch : nie;
      {
        std::lock_guard l(z->m);
        ++z->aufrufe;
        z->basis = basis;
        z->url = rahmen.einstellungen.release_url;
        z->mit_abbruch = rahmen.abbruch != nullptr;
      }
      while (true) {
        Schritt s;
        bool da = false;
        {
          std::lock_guard l(z->m);
          if (!z->schritte.empty()) {
            s = z->schritte.front();
            z->schritte.pop_front();
            da = true;
          }
        }
        if (!da) {
          if (abbruch.gesetzt()) {
            std::lock_guard l(z->m);
            z->abbruch_gesehen = true;
            throw realesrgan_setup::RealesrganAbgebrochen();
          }
          // Steps come from the test's thread; the cancel comes from the window.
          rahmen.uhr->warten(abbruch, std::chrono::milliseconds(2));
          continue;
        }
        switch (s.art) {
          case Art::melden:
            fortschritt(s.pct, s.text);
            break;
          case Art::gelingen:
            return std::filesystem::path(s.text);
          case Art::scheitern:
            throw realesrgan_setup::RealesrganSetupError(s.text);
          case Art::fremd_scheitern:
            throw std::runtime_error(s.text);
          case Art::taub:
            // Deaf to the cancel: ends only when the test lets it.
            z->freigabe.warten();
            {
              std::lock_guard l(z->m);
              z->abbruch_gesehen = abbruch.gesetzt();
            }
            throw realesrgan_setup::RealesrganAbgebrochen();
        }
      }
    };
  }

  void melden(int pct, const std::string& text) { schritt({Art::melden, pct, text}); }
  void gelingen(const std::filesystem::path& pfad) { schritt({Art::gelingen, 0, pfad.string()}); }
  void scheitern(const std::string& meldung) { schritt({Art::scheitern, 0, meldung}); }
  void fremd_scheitern(const std::string& meldung) { schritt({Art::fremd_scheitern, 0, meldung}); }
  // The running call stops heeding the cancel until `freigeben`.
  void taub() { schritt({Art::taub, 0, {}}); }
  void freigeben() { z_->freigabe.setzen(); }

  int aufrufe() const {
    std::lock_guard l(z_->m);
    return z_->aufrufe;
  }
  bool abbruch_gesehen() const {
    std::lock_guard l(z_->m);
    return z_->abbruch_gesehen;
  }
  // What the last call was given.
  std::filesystem::path basis() const {
    std::lock_guard l(z_->m);
    return z_->basis;
  }
  std::string url() const {
    std::lock_guard l(z_->m);
    return z_->url;
  }
  bool mit_abbruch() const {
    std::lock_guard l(z_->m);
    return z_->mit_abbruch;
  }
  // Turns the event loop until every step given so far has been taken.
  bool abgearbeitet(int frist_ms = 5000) const {
    return QTest::qWaitFor(
        [this] {
          std::lock_guard l(z_->m);
          return z_->schritte.empty();
        },
        frist_ms);
  }

 private:
  struct Schritt {
    Art art = Art::melden;
    int pct = 0;
    std::string text;
  };
  struct Zustand {
    mutable std::mutex m;
    std::deque<Schritt> schritte;
    int aufrufe = 0;
    bool abbruch_gesehen = false;
    bool mit_abbruch = false;
    std::filesystem::path basis;
    std::string url;
    Ereignis freigabe;
  };
  void schritt(Schritt s) {
    std::lock_guard l(z_->m);
    z_->schritte.push_back(std::move(s));
  }
  std::shared_ptr<Zustand> z_ = std::make_shared<Zustand>();
};

}  // namespace zivi::test
