// What the whole-file run tests share: the PC translation of Unix text, and folder listings.
#pragma once

#include "test_files.h"
#include "translation_run.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::testing {

// text with every LF made CR LF: what Mode_PC makes of Unix_Text.
inline std::string As_Pc(const std::string& text) {
  std::string pc;
  pc.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') {
      pc += '\r';
    }
    pc += c;
  }
  return pc;
}

inline TTranslation_Options Pc() {
  TTranslation_Options options;
  options.Mode = TLine_Break_Mode::Mode_PC;
  return options;
}

inline std::set<std::string> Names_In(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The names, each after a blank, for failure messages.
inline std::string Listing(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += " " + name;
  }
  return text;
}

// Runs body in a child process that must end within seconds: a run that blocks for good
// shows as a failure instead of hanging the test. Returns the child's exit code (98 for an
// exception, whose text goes to standard error), or 128 + the signal that ended it.
inline int In_Child(const std::function<int()>& body, unsigned seconds = 10) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(seconds);
    int code = 99;
    try {
      code = body();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      code = 98;
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace zentrova::testing

namespace zentrova {

// A fresh folder per test, with the mounts and immutable files a test made undone after it
// and a check that no run left a file open.
class Safe_Replacement_Test : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zentrova-safe-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    Folder_ = pattern;
    Source_ = Folder_ / "source.txt";
    Descriptors_ = testing::Open_Descriptors();
  }

  void TearDown() override {
    for (auto mount = Mounts_.rbegin(); mount != Mounts_.rend(); ++mount) {
      ::umount2(mount->c_str(), MNT_DETACH);
    }
    for (const std::filesystem::path& path : Immutable_) {
      testing::Set_Immutable(path, false);
    }
    EXPECT_EQ(testing::Open_Descriptors(), Descriptors_) << "a run left a file open";
    std::error_code ignored;
    std::filesystem::remove_all(Folder_, ignored);
  }

  // Enters a private mount namespace, or returns why not.
  static std::string Private_Mounts() {
    if (::geteuid() != 0) {
      return "mounting needs root";
    }
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making mounts private: ") + std::strerror(errno);
    }
    return "";
  }

  std::string Mount(const char* type, const std::filesystem::path& at, const std::string& data) {
    if (::mount(type, at.c_str(), type, 0, data.c_str()) != 0) {
      return std::string("mount ") + type + ": " + std::strerror(errno);
    }
    Mounts_.push_back(at);
    return "";
  }

  // Why path cannot be made immutable, or empty once it is.
  std::string Try_Immutable(const std::filesystem::path& path) {
    const std::string why = testing::Set_Immutable(path, true);
    if (why.empty()) {
      Immutable_.push_back(path);
    }
    return why;
  }

  void Make_Immutable(const std::filesystem::path& path) {
    const std::string why = Try_Immutable(path);
    if (!why.empty()) {
      GTEST_SKIP() << "cannot make " << path << " immutable (" << why
                   << "): that needs root (CAP_LINUX_IMMUTABLE) and a file system that has the "
                      "attribute";
    }
  }

  void Make_Mutable(const std::filesystem::path& path) {
    testing::Set_Immutable(path, false);
    std::erase(Immutable_, path);
  }

  std::filesystem::path Folder_;
  std::filesystem::path Source_;
  std::size_t Descriptors_ = 0;
  std::vector<std::filesystem::path> Mounts_;
  std::vector<std::filesystem::path> Immutable_;
};

} // namespace zentrova
