// Whole file runs that read and write in pieces larger than the translator's buffer: the
// target must be what the reference makes of the whole source, whatever falls on the edges
// of the pieces, and the source must be read a piece at a time.
#include "translation_run.h"
#include "translator_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zentrova::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Read_Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write_Bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Lines of text with every kind of break, NULs, tabs and now and then a Control-Z, with a
// CR LF pair cut by every piece edge of piece bytes and by every block edge, and an LF CR
// pair one byte later.
std::vector<std::uint8_t> Edgy_Text(std::uint64_t seed, std::size_t size, std::size_t piece) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> bytes;
  static const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n"};
  while (bytes.size() < size) {
    const std::size_t length = rng() % 90;
    for (std::size_t i = 0; i < length; ++i) {
      const auto r = rng() % 200;
      bytes.push_back(r == 0 ? 0x00 : r == 1 ? 0x09 : static_cast<std::uint8_t>('a' + r % 26));
    }
    for (const char* b = breaks[rng() % std::size(breaks)]; *b != 0; ++b) {
      bytes.push_back(static_cast<std::uint8_t>(*b));
    }
  }
  bytes.resize(size);
  for (const std::size_t edge : {Block_Size, piece}) {
    for (std::size_t at = edge; at + 2 < size; at += edge) {
      bytes[at - 1] = 0x0D;
      bytes[at] = 0x0A;
      bytes[at + 1] = 0x0D;
    }
  }
  if (size > 3 * piece) {
    bytes[3 * piece - 5] = 0x1A; // a Control-Z well inside: runs that stop at it stop there
  }
  return bytes;
}

class Piece_Size_Test : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device entropy;
    Folder_ = fs::temp_directory_path() / ("zentrova-piece-" + std::to_string(entropy()));
    fs::create_directories(Folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Folder_, ignored);
  }
  fs::path Folder_;
};

TEST(Run_Piece_Size, IsAWholeNumberOfBlocksWithinItsBounds) {
  const struct {
    std::size_t Asked, Taken;
  } cases[] = {
      {0, Block_Size},
      {1, Block_Size},
      {Block_Size, Block_Size},
      {Block_Size + 1, 2 * Block_Size},
      {256 * 1024, 256 * 1024},
      {200000, 4 * Block_Size},
      {Largest_Piece_Size, Largest_Piece_Size},
      {Largest_Piece_Size + 1, Largest_Piece_Size},
      {~std::size_t{0}, Largest_Piece_Size},
  };
  for (const auto& c : cases) {
    TRun_Settings settings;
    settings.Piece_Size = c.Asked;
    EXPECT_EQ(Run_Piece_Size(settings), c.Taken) << "asked " << c.Asked;
  }
  EXPECT_EQ(Run_Piece_Size(TRun_Settings{}), Block_Size) << "the default";
}

// Every mode and flag, bytes and UTF-16 (asked for and detected), sources of sizes around
// the piece's multiples: the target and the counts are the reference's for the whole
// source, and progress comes once per piece read.
TEST_F(Piece_Size_Test, TargetIsTheReferencesTranslationWhateverTheEdges) {
  const fs::path source = Folder_ / "source.txt", target = Folder_ / "target.txt";
  int failures = 0;
  for (const std::size_t asked : {std::size_t{0}, 4 * Block_Size, std::size_t{200000}}) {
    TRun_Settings settings;
    settings.Piece_Size = asked;
    settings.Durable = false;
    const std::size_t piece = Run_Piece_Size(settings);
    for (const std::size_t size :
         {std::size_t{1}, piece - 1, piece, piece + 1, 2 * piece + Block_Size, 3 * piece + 17}) {
      const std::vector<std::uint8_t> input = Edgy_Text(size + asked, size, piece);
      Write_Bytes(source, input);
      for (unsigned n = 0; n < 64 && failures < 10; n += n < 16 ? 1 : 5) {
        for (const TText_Encoding encoding :
             {TText_Encoding::Bytes, TText_Encoding::UTF16_LE, TText_Encoding::Detect}) {
          const TTranslation_Options options = Options_Number(n, encoding);
          const std::string what = "piece " + std::to_string(piece) + ", size " +
                                   std::to_string(size) + ", " + Options_Name(options);
          const TOutcome reference = Translate_Cut(TPath::Reference, options, input, {});
          std::vector<std::int32_t> progress;
          const TTranslation_Statistics statistics = Run_Translation(
              source.string(), target.string(), options,
              [&](std::int32_t percent) { progress.push_back(percent); }, settings);
          const bool same = Read_Bytes(target) == reference.Bytes &&
                            statistics.Line_Breaks == reference.Line_Breaks &&
                            statistics.Bytes_Written == reference.Bytes_Written &&
                            statistics.Nulls_Stripped == reference.Nulls_Stripped &&
                            statistics.Stopped_At_Ctrl_Z == reference.Stopped_At_Ctrl_Z;
          // A run that stops at a Control-Z reads no piece after the one that holds it.
          const std::size_t pieces = (size + piece - 1) / piece;
          const std::size_t read = reference.Stopped_At_Ctrl_Z && size > 3 * piece ? 3 : pieces;
          const bool read_in_pieces =
              progress.size() == read &&
              statistics.Bytes_Read == static_cast<std::int64_t>(std::min(size, read * piece));
          if (!same || !read_in_pieces) {
            ADD_FAILURE() << what << (same ? "" : ": target or counts differ from the reference")
                          << (read_in_pieces ? "" : ": not read a piece at a time") << " ("
                          << progress.size() << " reads, " << statistics.Bytes_Read
                          << " bytes read)";
            ++failures;
          }
        }
      }
    }
  }
}

// An in-place run in large pieces gives the same file as the reference.
TEST_F(Piece_Size_Test, InPlaceRunInLargePiecesMatchesTheReference) {
  TRun_Settings settings;
  settings.Piece_Size = 4 * Block_Size;
  settings.Durable = false;
  const fs::path file = Folder_ / "file.txt";
  const std::vector<std::uint8_t> input = Edgy_Text(5, 9 * Block_Size + 333, 4 * Block_Size);
  for (const unsigned n : {0u, 2u, 3u + 4u + 8u}) {
    const TTranslation_Options options = Options_Number(n);
    Write_Bytes(file, input);
    Translate_In_Place(file.string(), options, nullptr, settings);
    EXPECT_TRUE(Read_Bytes(file) == Translate_Cut(TPath::Reference, options, input, {}).Bytes)
        << Options_Name(options);
  }
}

#if !defined(_WIN32)
// The last, partial piece is written at the end, and a write that fails there fails the run.
TEST_F(Piece_Size_Test, FailingWriteOfTheLastPieceFailsTheRun) {
  TRun_Settings settings;
  settings.Piece_Size = 4 * Block_Size;
  const fs::path source = Folder_ / "source.txt";
  // Less than one piece: the only write is the one after the input has ended.
  Write_Bytes(source, Edgy_Text(6, 3 * Block_Size, 4 * Block_Size));
  EXPECT_THROW(Run_Translation(source.string(), "/dev/full", Options_Number(0), nullptr, settings),
               TIO_Failure);
}
#endif

} // namespace
} // namespace zentrova::testing
