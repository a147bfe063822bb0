// Runs a fuzz target once on every file of its corpus directory, as
// libFuzzer would on start, without libFuzzer: the test build replays the
// stored inputs with any compiler.
//
//   fuzz_<target>_replay CORPUS_DIR
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  // Absolute: the target works in a scratch directory of its own.
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::absolute(argv[1], error);
  std::vector<std::filesystem::path> inputs;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) inputs.push_back(it->path());
  }
  if (error) {
    std::fprintf(stderr, "replay: cannot list %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  // A corpus that went missing must not pass as one that holds nothing bad.
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no input in %s\n", dir.c_str());
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());

  LLVMFuzzerInitialize(&argc, &argv);
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 1;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // Named first, so that an input that ends the process is the last one shown.
    std::printf("\n== %s\n", path.filename().c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
