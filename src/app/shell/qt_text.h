// Conversions between the core's UTF-8 texts and paths and Qt's strings.
#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

#include "basis/plattform.h"

namespace zivi::app {

inline QString q(std::string_view text) {
  // The length is passed explicitly, so the view need not be null-terminated.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string s(const QString& text) { return text.toStdString(); }

inline QString pfad_text(const std::filesystem::path& p) { return q(zivi::pfad_text(p)); }
inline std::filesystem::path pfad(const QString& text) {
  // The path is built from UTF-8 bytes through a u8string, so it is read as UTF-8 on every
  // platform rather than in the local code page.
  const QByteArray u8 = text.toUtf8();
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(u8.constData()), static_cast<std::size_t>(u8.size())));
}

}  // namespace zivi::app
