// zentrova-cli on Windows: the arguments as UTF-16 turned into UTF-8, so that any file
// name arrives whole; wildcards in operands expanded here, as every Windows program does for
// itself (cmd and PowerShell pass them on as typed); every standard stream in binary mode,
// so that a translation reaches a file or pipe exactly and reports are UTF-8 text with the
// line breaks of the other systems (a console gets reports as characters:
// text_output_win32.cpp); a standard stream the caller left closed is held by the null device.
#include "utf16.h"
#include "win32_paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

int Cli_Main(int argc, char** argv);

namespace {

using zentrova::compat::Utf8_Of;

bool Has_Wildcard(const std::wstring& argument) {
  return argument.find_first_of(L"*?") != std::wstring::npos;
}

// Whether the option argument takes the argument after it as its value (-t unix, -it unix,
// --output x, --exclude *.log, or one abbreviated as getopt_long allows: --exc *.log): the
// short options with a value are t and j. A pattern given as a value is the program's to
// match, never the shell's.
bool Takes_Next(const std::wstring& argument) {
  if (argument.size() > 2 && argument[0] == L'-' && argument[1] == L'-') {
    if (argument.find(L'=') != std::wstring::npos) {
      return false;
    }
    const std::wstring name = argument.substr(2);
    for (const wchar_t* with_value :
         {L"to", L"output", L"jobs", L"format", L"exclude", L"encoding"}) {
      if (std::wstring(with_value).compare(0, name.size(), name) == 0) {
        return true;
      }
    }
    return false;
  }
  if (argument.size() < 2 || argument[0] != L'-' || argument[1] == L'-') {
    return false;
  }
  for (std::size_t i = 1; i < argument.size(); ++i) {
    if (argument[i] == L't' || argument[i] == L'j') {
      return i + 1 == argument.size();
    }
  }
  return false;
}

// The names that a pattern's last part matches in its folder, as the system matches them
// (* and ?, no case; *.* also matches names without a dot), each with the folder as typed,
// sorted without case. Only the last part may hold wildcards; "." and ".." never match.
std::vector<std::wstring> Expand(const std::wstring& pattern) {
  const auto [folder, name] = zentrova::compat::Split_Path(pattern);
  std::vector<std::wstring> found;
  if (Has_Wildcard(folder) || name.empty()) {
    return found;
  }
  // The folder as typed, up to the pattern's own part (keeping "sub\" or "C:" as they are).
  const std::wstring lead = pattern.substr(0, pattern.size() - name.size());
  WIN32_FIND_DATAW data{};
  const std::wstring search = zentrova::compat::Long_Path_Of(Utf8_Of(pattern));
  const HANDLE handle =
      ::FindFirstFileExW(search.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    return found;
  }
  do {
    const std::wstring match = data.cFileName;
    if (match != L"." && match != L"..") {
      found.push_back(lead + match);
    }
  } while (::FindNextFileW(handle, &data));
  ::FindClose(handle);
  std::sort(found.begin(), found.end(), [](const std::wstring& a, const std::wstring& b) {
    const int order = ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                             static_cast<int>(b.size()), TRUE);
    return order == CSTR_EQUAL ? a < b : order == CSTR_LESS_THAN;
  });
  return found;
}

// A standard stream the caller left closed (no handle, or one the C runtime found unusable
// and marked so) is taken by the null device, opened the other way round, before anything
// else opens a file: a translation or report meant for it then fails instead of vanishing,
// and the standard handle the system keeps can no longer be a stale number that a file
// opened later gets, which code reading GetStdHandle would then read or write. The C
// runtime's own view (its descriptors 0 to 2 are never handed out again while marked open)
// and the system's are made the same.
void Hold_Closed_Standard_Streams() {
  const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const int descriptor : {0, 1, 2}) {
    const std::intptr_t handle = ::_get_osfhandle(descriptor);
    // -2: no stream at all, as the C runtime says for 0 to 2.
    if (handle == -1 || handle == -2) {
      const HANDLE null_device =
          ::CreateFileW(L"NUL", descriptor == 0 ? GENERIC_WRITE : GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      const int held = null_device == INVALID_HANDLE_VALUE
                           ? -1
                           : ::_open_osfhandle(reinterpret_cast<std::intptr_t>(null_device),
                                               descriptor == 0 ? _O_WRONLY : _O_RDONLY);
      if (held < 0) {
        if (null_device != INVALID_HANDLE_VALUE) {
          ::CloseHandle(null_device);
        }
        // Nothing to hold it with: the system's handle at least names nothing.
        ::SetStdHandle(ids[descriptor], nullptr);
        continue;
      }
      (void)::_dup2(held, descriptor);
      (void)::_close(held);
    }
    const std::intptr_t now = ::_get_osfhandle(descriptor);
    ::SetStdHandle(ids[descriptor],
                   now == -1 || now == -2 ? nullptr : reinterpret_cast<HANDLE>(now));
  }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  Hold_Closed_Standard_Streams();
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  std::vector<std::wstring> unmatched;
  bool options = true;
  bool value_next = false;
  for (int i = 0; i < argc; ++i) {
    const std::wstring argument = argv[i];
    const bool value = value_next;
    value_next = false;
    if (i == 0 || value) {
      arguments.push_back(Utf8_Of(argument));
      continue;
    }
    if (options && argument == L"--") {
      options = false;
    } else if (options && argument == L"/?") {
      // The Windows way of asking a program for its help.
      arguments.emplace_back("--help");
      continue;
    } else if (options && argument.size() > 1 && argument[0] == L'-') {
      value_next = Takes_Next(argument);
    } else if (Has_Wildcard(argument)) {
      const std::vector<std::wstring> found = Expand(argument);
      if (found.empty()) {
        unmatched.push_back(argument);
      }
      for (const std::wstring& name : found) {
        arguments.push_back(Utf8_Of(name));
      }
      continue;
    }
    arguments.push_back(Utf8_Of(argument));
  }
  for (const int descriptor : {0, 1, 2}) {
    (void)::_setmode(descriptor, _O_BINARY);
  }
  // A pattern that matches nothing is an error before anything is done, never a file name
  // (no Windows file name holds * or ?).
  if (!unmatched.empty()) {
    for (const std::wstring& pattern : unmatched) {
      const std::string line = "zentrova-cli: " + Utf8_Of(pattern) + ": No file matches\n";
      (void)::_write(2, line.data(), static_cast<unsigned>(line.size()));
    }
    return 2;
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  // The console's code page is left alone: it outlives the program (cmd keeps it), reports
  // need none, and a translation written to a console shows as any program's bytes do.
  return Cli_Main(static_cast<int>(arguments.size()), pointers.data());
}
