// The sniff on binary files as the system's own tools made them: programs, compressed manual
// pages, fonts, pictures, and files that python3's standard modules write. None may be taken
// for text of any encoding, which a translation would corrupt.
#include "content_sniff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace zentrova {
namespace {

namespace fs = std::filesystem;

// The first block of the file, as a run sniffs it.
std::vector<std::uint8_t> First_Block(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(Sniff_Size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Regular files under folder (recursively or not) whose name ends with suffix, or all of
// them for an empty suffix; at most limit.
std::vector<fs::path> Files(const fs::path& folder, const std::string& suffix, bool recursive,
                            std::size_t limit = 1000000) {
  std::vector<fs::path> files;
  std::error_code error;
  const auto take = [&](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    if (files.size() < limit && entry.is_regular_file(error) && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      files.push_back(entry.path());
    }
  };
  if (recursive) {
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         it != end; it.increment(error)) {
      take(*it);
    }
  } else {
    for (fs::directory_iterator it(folder, error), end; it != end; it.increment(error)) {
      take(*it);
    }
  }
  return files;
}

// Every file is binary; at most a few failures are listed by name. Returns how many were
// looked at.
std::size_t Expect_Binary(const std::vector<fs::path>& files, const std::string& what) {
  int misread = 0;
  for (const fs::path& file : files) {
    const auto bytes = First_Block(file);
    const TContent_Kind kind = Sniff_Content(bytes.data(), bytes.size());
    if (kind != TContent_Kind::Binary && misread++ < 10) {
      ADD_FAILURE() << what << " " << file << " taken for " << Content_Kind_Name(kind);
    }
  }
  EXPECT_EQ(misread, 0) << what << ": " << misread << " of " << files.size() << " misread";
  return files.size();
}

TEST(System_Files, ProgramsAreBinary) {
  std::vector<fs::path> programs;
  for (const fs::path& file : Files("/usr/bin", "", false)) {
    const auto bytes = First_Block(file);
    if (bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' &&
        bytes[3] == 'F') {
      programs.push_back(file);
    }
  }
  ASSERT_GE(programs.size(), 10u) << "a Debian system has ELF programs in /usr/bin";
  Expect_Binary(programs, "program");
}

TEST(System_Files, CompressedManualPagesAreBinary) {
  const auto pages = Files("/usr/share/man", ".gz", true);
  ASSERT_GE(pages.size(), 10u) << "a Debian system has gzip'd manual pages";
  Expect_Binary(pages, "manual page");
}

TEST(System_Files, FontsAreBinary) {
  std::vector<fs::path> fonts = Files("/usr/share/fonts/truetype/liberation", ".ttf", false);
  if (fonts.empty()) {
    GTEST_SKIP() << "fonts-liberation is not installed";
  }
  for (const char* suffix : {".ttf", ".otf", ".ttc", ".woff", ".woff2"}) {
    for (const fs::path& font : Files("/usr/share/fonts", suffix, true, 2000)) {
      fonts.push_back(font);
    }
  }
  Expect_Binary(fonts, "font");
}

// Whatever pictures the system holds: icon themes when installed (their small symbolic
// icons were once taken for UTF-16BE), pictures of documentation.
TEST(System_Files, PicturesAreBinary) {
  std::vector<fs::path> pictures;
  for (const char* suffix : {".png", ".svgz", ".gif", ".jpg", ".ico"}) {
    for (const fs::path& picture : Files("/usr/share", suffix, true, 20000)) {
      pictures.push_back(picture);
    }
  }
  if (pictures.empty()) {
    GTEST_SKIP() << "no pictures under /usr/share";
  }
  Expect_Binary(pictures, "picture");
}

// Files in the formats of python3's standard modules, written by those modules: a database,
// archives of text files (whose members alone would be text), compressed text, a sound.
TEST(System_Files, FilesOfPythonModulesAreBinary) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  const fs::path folder =
      fs::temp_directory_path() / ("zentrova-sniff-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string script = R"py(
import sqlite3, zipfile, tarfile, gzip, bz2, lzma, wave, sys, os
os.chdir(sys.argv[1])
text = b"line one\r\nline two\nline three\r\n" * 40
db = sqlite3.connect("data.sqlite")
db.execute("create table t (a text, b integer)")
db.executemany("insert into t values (?, ?)", [("row %d\n" % i, i) for i in range(100)])
db.commit(); db.close()
with zipfile.ZipFile("stored.zip", "w", zipfile.ZIP_STORED) as z: z.writestr("a.txt", text)
with zipfile.ZipFile("deflated.zip", "w", zipfile.ZIP_DEFLATED) as z: z.writestr("a.txt", text)
open("a.txt", "wb").write(text)
with tarfile.open("text.tar", "w") as t: t.add("a.txt")
open("a.txt.gz", "wb").write(gzip.compress(text))
open("a.txt.bz2", "wb").write(bz2.compress(text))
open("a.txt.xz", "wb").write(lzma.compress(text))
w = wave.open("tone.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(bytes(range(256)) * 8); w.close()
)py";
  const fs::path script_file = folder / "make.py";
  std::ofstream(script_file) << script;
  ASSERT_EQ(std::system(("python3 " + script_file.string() + " " + folder.string()).c_str()), 0);
  std::vector<fs::path> files;
  for (const char* name : {"data.sqlite", "stored.zip", "deflated.zip", "text.tar", "a.txt.gz",
                           "a.txt.bz2", "a.txt.xz", "tone.wav"}) {
    files.push_back(folder / name);
  }
  Expect_Binary(files, "python3's");
  const auto text = First_Block(folder / "a.txt");
  EXPECT_EQ(Sniff_Content(text.data(), text.size()), TContent_Kind::Text) << "the text itself";
  fs::remove_all(folder);
}

} // namespace
} // namespace zentrova
