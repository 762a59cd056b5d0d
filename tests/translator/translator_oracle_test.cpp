// An oracle for UTF-16/32 that shares nothing with the translator's code-unit handling: the
// C library's iconv encodes a UTF-8 text, the translator translates the encoded text, and
// iconv decodes the result. As no UTF-8 sequence holds a byte below 0x80 but the ASCII
// character itself, that must give what the byte-wise translation of the UTF-8 text gives.
#include "translator_harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <string>
#include <vector>

namespace zentrova::testing {
namespace {

std::string Convert(const std::string& text, const char* from, const char* to) {
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    return {};
  }
  std::string input = text;
  std::string output(4 * input.size() + 16, '\0');
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
    ADD_FAILURE() << "iconv failed from " << from << " to " << to << ": errno " << errno;
  }
  iconv_close(converter);
  output.resize(output.size() - out_left);
  return output;
}

std::string Translated(const std::string& text, const TTranslation_Options& options) {
  const std::vector<std::uint8_t> input(text.begin(), text.end());
  const TOutcome outcome = Translate_Cut(TPath::Scalar, options, input, {3, 4097, 70001});
  return {outcome.Bytes.begin(), outcome.Bytes.end()};
}

TEST(Translator_Oracle, WideTranslationIsTheByteTranslationOfTheDecodedText) {
  // UTF-8: Latin, Cyrillic, CJK, an emoji; every key character; breaks of every kind.
  const std::string line = "caf\xc3\xa9 \xd0\x9f\xd1\x80\xd0\xb8 \xe4\xb8\xad\xe6\x96\x87 "
                           "\xf0\x9f\x98\x80\t|";
  const std::string keys[] = {"\r\n", "\n", "\r", "\n\r", std::string(1, '\0'), "\x1a", "\r\n\r"};
  std::string text = "\xef\xbb\xbf"; // the mark, kept as any other character
  for (std::size_t i = 0; i < 3000; ++i) {
    text += line + keys[i % std::size(keys)];
  }
  const char* const encodings[][2] = {{"UTF-16LE", "utf-16le"},
                                      {"UTF-16BE", "utf-16be"},
                                      {"UTF-32LE", "utf-32le"},
                                      {"UTF-32BE", "utf-32be"}};
  for (const auto& [iconv_name, name] : encodings) {
    const std::string encoded = Convert(text, "UTF-8", iconv_name);
    for (unsigned n = 0; n < 32; ++n) {
      const TTranslation_Options bytewise = Options_Number(n);
      const TTranslation_Options wide = Options_Number(n, TText_Encoding::Detect);
      const std::string expected = Translated(text, bytewise);
      EXPECT_EQ(Convert(Translated(encoded, wide), iconv_name, "UTF-8"), expected)
          << name << ", " << Options_Name(wide);
    }
  }
}

} // namespace
} // namespace zentrova::testing
