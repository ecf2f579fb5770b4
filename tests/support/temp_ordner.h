// A fresh folder for one test, removed with everything in it when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace zivi::test {

class TempOrdner {
 public:
  // The name joins the running gtest test's name (or "test" when no test is running), a random
  // number and a process-wide counter. Two folders made in one test, or by parallel test
  // processes, therefore get different names. remove_all first clears any leftover of the same
  // name before the folder is created.
  TempOrdner() {
    static std::atomic<int> zaehler{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("zivi_") + (info ? info->name() : "test") + "_" +
                       std::to_string(std::random_device{}()) + "_" + std::to_string(zaehler.fetch_add(1));
    pfad_ = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(pfad_);
    std::filesystem::create_directories(pfad_);
  }
  ~TempOrdner() {
    std::error_code ec;
    // The error_code overload keeps a failed removal, such as a file still held open, from
    // throwing out of the destructor.
    std::filesystem::remove_all(pfad_, ec);
  }
  // Copying is deleted so that exactly one object removes the folder.
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;

  const std::filesystem::path& pfad() const { return pfad_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return pfad_ / p; }

 private:
  std::filesystem::path pfad_;
};

}  // namespace zivi::test
