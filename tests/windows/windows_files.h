// File helpers for the Windows tests: a fresh folder per test, whole files by wide path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>

namespace zentrova::testing {

// UTF-8 of a path, as the engine and the command line take it.
inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The long form of an absolute path, for the test's own calls past MAX_PATH.
inline std::filesystem::path Long_Form(const std::filesystem::path& path) {
  std::filesystem::path full = std::filesystem::absolute(path);
  full.make_preferred();
  return std::filesystem::path(L"\\\\?\\" + full.wstring());
}

inline std::string Read_File(const std::filesystem::path& path) {
  std::ifstream in(Long_Form(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Write_File(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(Long_Form(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << Utf8(path);
}

// The names in a folder, sorted, to see that no temporary is left behind.
// Listed by the system itself: the C runtime's folder reading takes no \\?\ paths.
inline std::vector<std::wstring> Names_In(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((Long_Form(folder).wstring() + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(name);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Removes a tree of any depth; the C runtime's own removal stops at MAX_PATH.
inline void Remove_Tree(const std::wstring& long_path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((long_path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") {
        continue;
      }
      const std::wstring child = long_path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        Remove_Tree(child);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::RemoveDirectoryW(child.c_str());
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(long_path.c_str());
}

// A fresh folder for one test, removed after it.
class Windows_Folder_Test : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Folder =
        std::filesystem::temp_directory_path() /
        (std::string("zentrova-") + info->name() + "-" + std::to_string(::GetCurrentProcessId()));
    Remove_Tree(Long_Form(Folder).wstring());
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override { Remove_Tree(Long_Form(Folder).wstring()); }
  std::filesystem::path Folder;
};

} // namespace zentrova::testing
