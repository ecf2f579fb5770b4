// Runs a fuzz target once over each input file given on the command line; a folder stands for
// the files in it. The regression run of the saved inputs in the ordinary builds, where the
// sanitizers of the build watch each run. A folder that does not exist is passed over (no
// finding saved yet); no input at all is an error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> dateien;
  for (int i = 1; i < argc; ++i) {
    const fs::path pfad = argv[i];
    std::error_code ec;
    if (fs::is_directory(pfad, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(pfad))
        if (e.is_regular_file()) dateien.push_back(e.path());
    } else if (fs::is_regular_file(pfad, ec)) {
      dateien.push_back(pfad);
    } else {
      std::printf("passed over (does not exist): %s\n", pfad.string().c_str());
    }
  }
  std::sort(dateien.begin(), dateien.end());
  if (dateien.empty()) {
    std::fprintf(stderr, "no input\n");
    return 2;
  }
  for (const auto& datei : dateien) {
    std::ifstream ein(datei, std::ios::binary);
    const std::string inhalt{std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>()};
    std::printf("%s\n", datei.string().c_str());
    std::fflush(stdout);  // the name stands before whatever a failing run prints
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(inhalt.data()), inhalt.size());
  }
  std::printf("%zu inputs, no finding\n", dateien.size());
  return 0;
}
