// Windows: fnmatch, which the C runtime lacks, as POSIX has it: *, ? and bracket expressions
// ([a-z], [!x], [^x]), backslash escapes unless FNM_NOESCAPE, FNM_PATHNAME, FNM_PERIOD and
// FNM_CASEFOLD. Bytes are compared as they are (UTF-8 names match byte for byte, as on Linux);
// FNM_CASEFOLD folds ASCII letters only, as glibc's does in the C locale the tool runs in.
#pragma once

#define FNM_NOMATCH 1
#define FNM_NOESCAPE 0x01
#define FNM_PATHNAME 0x02
#define FNM_PERIOD 0x04
#define FNM_CASEFOLD 0x10

namespace zentrova::compat {
int Fnmatch(const char* pattern, const char* text, int flags);
}

inline int fnmatch(const char* pattern, const char* text, int flags) {
  return zentrova::compat::Fnmatch(pattern, text, flags);
}
