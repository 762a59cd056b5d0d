// Stands in for libFuzzer's main where it is missing: runs the fuzz target on every file
// named on the command line, or with none on a fixed set of inputs, some written out and
// some drawn from a seeded generator. A mismatch aborts inside the target.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Run(const std::vector<std::uint8_t>& input) {
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

// A header (options, cuts, repeats) and a text dense in CR, LF, NUL, TAB and Control-Z.
std::vector<std::uint8_t> Drawn(std::mt19937_64& rng) {
  std::vector<std::uint8_t> input;
  const std::size_t cuts = rng() % 8;
  input.push_back(static_cast<std::uint8_t>(rng() % 256)); // options and encoding
  input.push_back(static_cast<std::uint8_t>(cuts));
  input.push_back(static_cast<std::uint8_t>(rng() % 8 == 0 ? 0xF0 + rng() % 16 : 0));
  for (std::size_t i = 0; i < 3 * cuts; ++i) {
    input.push_back(static_cast<std::uint8_t>(rng()));
  }
  static const std::uint8_t keyed[] = {0x0D, 0x0A, 0x00, 0x09, 0x1A, 'a', 'b', 0xE9, ' '};
  const std::size_t length = rng() % 4000;
  for (std::size_t i = 0; i < length; ++i) {
    const auto r = rng();
    input.push_back(r % 3 == 0 ? keyed[(r >> 8) % sizeof keyed]
                               : static_cast<std::uint8_t>('a' + (r >> 8) % 26));
  }
  return input;
}

// A header and a dense text: a short pattern of key bytes repeated, or key bytes only, drawn;
// long enough (or repeated) to fill several chunks and often the buffer.
std::vector<std::uint8_t> Drawn_Dense(std::mt19937_64& rng) {
  std::vector<std::uint8_t> input;
  input.push_back(static_cast<std::uint8_t>(rng() % 256)); // options and encoding
  input.push_back(1);
  input.push_back(static_cast<std::uint8_t>(rng() % 2 == 0 ? 0xF0 + rng() % 16 : 0));
  for (int i = 0; i < 3; ++i) {
    input.push_back(static_cast<std::uint8_t>(rng()));
  }
  static const std::uint8_t keyed[] = {0x0D, 0x0A, 0x00, 0x09, 0x1A, 'a'};
  const std::size_t pattern = 1 + rng() % 5;
  const std::size_t length = 200 + rng() % 3000;
  for (std::size_t i = 0; i < length; ++i) {
    input.push_back(i >= pattern ? input[input.size() - pattern]
                                 : keyed[rng() % (rng() % 50 == 0 ? 6 : 5)]);
  }
  if (rng() % 2 == 0) {
    for (std::size_t i = 6; i < input.size(); ++i) {
      const auto r = rng();
      input[i] = r % 200 == 0 ? 0x1A : keyed[r % 4];
    }
  }
  return input;
}

} // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream file(argv[i], std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      Run(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}));
    }
    std::printf("%d inputs agree with the reference\n", argc - 1);
    return 0;
  }
  // Written out: a CR LF split by a cut, LF CR at a repeated text's seams, a Control-Z.
  Run({0x00, 1, 0, 2, 0, 0, 'a', '\r', '\n', 'b'});
  Run({0x02, 0, 0xFF, '\n', '\r', 'x', '\r'});
  Run({0x1F, 2, 0xF3, 9, 0, 0, 200, 0, 1, 'a', '\t', 0, '\r', 0x1A, '\n'});
  std::mt19937_64 rng(20260101);
  const int drawn = 400, dense = 200;
  for (int i = 0; i < drawn; ++i) {
    Run(Drawn(rng));
  }
  for (int i = 0; i < dense; ++i) {
    Run(Drawn_Dense(rng));
  }
  std::printf("%d built-in inputs agree with the reference\n", 3 + drawn + dense);
  return 0;
}
