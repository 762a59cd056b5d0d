/*
 * Matches shell patterns byte by byte, walking pattern and text together. Fnmatch turns the bool
 * of Match into 0 or FNM_NOMATCH. Match calls itself for what follows a star and hands a bracket
 * to In_Bracket, which also reports where the expression ends. The start of the text goes down
 * unchanged through the recursion, because the leading period rule needs it.
 */
#include <fnmatch.h>

namespace zentrova::compat {
namespace {

// ASCII letters only: the bytes of a longer UTF-8 character pass unchanged, whatever the locale.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Same(char pattern, char text, int flags) {
  return pattern == text || ((flags & FNM_CASEFOLD) != 0 && Lower(pattern) == Lower(text));
}

// A bracket expression at pattern (past its '['): whether c is in it; end gets the pattern
// past the closing ']'. False with end null when the expression never closes (then '[' is
// an ordinary character).
bool In_Bracket(const char* pattern, char c, int flags, const char*& end) {
  const char* at = pattern;
  const bool negated = *at == '!' || *at == '^';
  if (negated) {
    ++at;
  }
  bool found = false;
  bool first = true;
  // A ']' in first place is a member, so []a] holds ']' and 'a'.
  while (*at != '\0' && (first || *at != ']')) {
    first = false;
    char low = *at;
    if (low == '\\' && (flags & FNM_NOESCAPE) == 0 && at[1] != '\0') {
      low = *++at;
    }
    ++at;
    char high = low;
    // A '-' just before the ']' makes no range: [a-] holds 'a' and '-'.
    if (*at == '-' && at[1] != ']' && at[1] != '\0') {
      high = at[1];
      if (high == '\\' && (flags & FNM_NOESCAPE) == 0 && at[2] != '\0') {
        high = at[2];
        ++at;
      }
      at += 2;
    }
    if ((flags & FNM_PATHNAME) != 0 && c == '/') {
      continue;
    }
    // Folded, a letter is in a range that holds it in either case.
    const auto in_range = [&](char x) {
      // Unsigned, so that bytes from 0x80 up come after ASCII even where char is signed.
      const auto u = static_cast<unsigned char>(x);
      return static_cast<unsigned char>(low) <= u && u <= static_cast<unsigned char>(high);
    };
    found = found || in_range(c) ||
            ((flags & FNM_CASEFOLD) != 0 && (in_range(Lower(c)) || in_range(Upper(c))));
  }
  if (*at != ']') {
    end = nullptr;
    return false;
  }
  end = at + 1;
  return found != negated;
}

bool Match(const char* pattern, const char* text, const char* start, int flags) {
  const bool pathname = (flags & FNM_PATHNAME) != 0;
  // A leading period (at the start, or after a '/' with FNM_PATHNAME) only matches itself.
  const auto leading_period = [&](const char* at) {
    return (flags & FNM_PERIOD) != 0 && *at == '.' && (at == start || (pathname && at[-1] == '/'));
  };
  while (*pattern != '\0') {
    switch (*pattern) {
    case '?':
      if (*text == '\0' || (pathname && *text == '/') || leading_period(text)) {
        return false;
      }
      ++pattern;
      ++text;
      break;
    case '*': {
      while (*pattern == '*') {
        ++pattern;
      }
      if (leading_period(text)) {
        return false;
      }
      for (const char* at = text;; ++at) {
        if (Match(pattern, at, start, flags)) {
          return true;
        }
        if (*at == '\0' || (pathname && *at == '/')) {
          return false;
        }
      }
    }
    case '[': {
      const char* end = nullptr;
      if (*text != '\0' && !leading_period(text)) {
        const bool in = In_Bracket(pattern + 1, *text, flags, end);
        if (end != nullptr) {
          if (!in) {
            return false;
          }
          pattern = end;
          ++text;
          break;
        }
      } else if (*text == '\0') {
        return false;
      }
      // Reached by an unclosed bracket, where [ab matches itself, and by a leading period, which
      // is no '[' and fails.
      if (*text != '[') {
        return false;
      }
      ++pattern;
      ++text;
      break;
    }
    case '\\':
      if ((flags & FNM_NOESCAPE) == 0 && pattern[1] != '\0') {
        ++pattern;
      }
      [[fallthrough]];
    default:
      if (*text == '\0' || !Same(*pattern, *text, flags)) {
        return false;
      }
      ++pattern;
      ++text;
      break;
    }
  }
  // A pattern used up before the text is no match.
  return *text == '\0';
}

} // namespace

int Fnmatch(const char* pattern, const char* text, int flags) {
  return Match(pattern, text, text, flags) ? 0 : FNM_NOMATCH;
}

} // namespace zentrova::compat
