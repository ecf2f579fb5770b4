/*
 * Turns progress reports into a smoothed end time and formats the remaining time for the status
 * line. melden records where the current run began and blends each new end estimate into the
 * stored one. rest only measures that stored end against the clock, so it shows nothing until
 * melden has produced an estimate.
 */
#include "jobs/restzeit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "basis/texte.h"

namespace zivi {

using namespace std::chrono;

void RestzeitSchaetzer::zuruecksetzen() {
  anfang_.reset();
  ende_.reset();
  anfang_prozent_ = letzter_ = 0.0;
}

void RestzeitSchaetzer::melden(double prozent) {
  const Uhr::Zeitpunkt jetzt = uhr_.jetzt();
  // A drop of more than one point below the last report restarts the run; smaller dips keep it.
  if (!anfang_ || prozent < letzter_ - 1.0) {
    zuruecksetzen();
    anfang_ = jetzt;
    anfang_prozent_ = prozent;
  }
  letzter_ = prozent;
  const double geschafft = prozent - anfang_prozent_;
  const duration<double> vergangen = jetzt - *anfang_;
  if (geschafft < MIN_FORTSCHRITT || vergangen < MIN_ZEIT || prozent >= 100.0) return;
  // The average rate of the run so far: a stall lowers it slowly, a burst raises it slowly.
  const duration<double> noch = vergangen * ((100.0 - prozent) / geschafft);
  const Uhr::Zeitpunkt neues_ende = jetzt + duration_cast<Uhr::Dauer>(noch);
  if (!ende_)
    ende_ = neues_ende;
  else
    ende_ = *ende_ + duration_cast<Uhr::Dauer>(duration<double>(neues_ende - *ende_) * GLAETTUNG);
}

std::optional<seconds> RestzeitSchaetzer::rest() const {
  if (!ende_ || letzter_ >= 100.0) return std::nullopt;
  const duration<double> noch = *ende_ - uhr_.jetzt();
  return seconds(std::max<long long>(0, std::llround(noch.count())));
}

std::string restzeit_text(seconds rest) {
  const long long s = rest.count();
  char zeit[32];
  // Hours appear from 3600 s: 3725 s gives "1:02:05", 3599 s gives "59:59".
  if (s >= 3600)
    std::snprintf(zeit, sizeof zeit, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(zeit, sizeof zeit, "%lld:%02lld", s / 60, s % 60);
  return T("restzeit", {{"zeit", std::string(zeit)}});
}

}  // namespace zivi
