#include "exclude_patterns.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>

namespace zentrova::batch {

namespace {

// Besides match and no match: the text ran out, so no later split of an outer '*' can help
// (All); or a '*' that stops at '/' met one, so only an outer "**" may still help (To_Stars).
// Both only cut the search short; neither changes an answer.
enum class TWild { Match, No_Match, Abort_All, Abort_To_Stars };

constexpr std::size_t None = std::string_view::npos;

bool Is_Glob_Special(char c) {
  return c == '*' || c == '?' || c == '[' || c == '\\';
}

bool In_Class(std::string_view name, unsigned char c, bool& known) {
  known = true;
  if (name == "alnum")
    return std::isalnum(c) != 0;
  if (name == "alpha")
    return std::isalpha(c) != 0;
  if (name == "blank")
    return c == ' ' || c == '\t';
  if (name == "cntrl")
    return std::iscntrl(c) != 0;
  if (name == "digit")
    return std::isdigit(c) != 0;
  if (name == "graph")
    return std::isgraph(c) != 0;
  if (name == "lower")
    return std::islower(c) != 0;
  if (name == "print")
    return std::isprint(c) != 0;
  if (name == "punct")
    return std::ispunct(c) != 0;
  if (name == "space")
    return std::isspace(c) != 0;
  if (name == "upper")
    return std::isupper(c) != 0;
  if (name == "xdigit")
    return std::isxdigit(c) != 0;
  known = false;
  return false;
}

// A bracket expression starting at p[pi] == '['; on return pi is at its closing ']'.
TWild Match_Bracket(std::string_view p, std::size_t& pi, unsigned char tc) {
  const auto at = [&](std::size_t i) -> unsigned char {
    return i < p.size() ? static_cast<unsigned char>(p[i]) : 0;
  };
  unsigned char pc = at(++pi);
  const bool negated = pc == '!' || pc == '^';
  if (negated) {
    pc = at(++pi);
  }
  unsigned char previous = 0;
  bool matched = false;
  do {
    if (pi >= p.size()) {
      return TWild::Abort_All; // no closing ']': the pattern matches nothing
    }
    if (pc == '\\') {
      if (++pi >= p.size()) {
        return TWild::Abort_All;
      }
      pc = at(pi);
      matched |= tc == pc;
    } else if (pc == '-' && previous != 0 && pi + 1 < p.size() && p[pi + 1] != ']') {
      pc = at(++pi);
      if (pc == '\\') {
        if (++pi >= p.size()) {
          return TWild::Abort_All;
        }
        pc = at(pi);
      }
      matched |= tc >= previous && tc <= pc;
      pc = 0; // a range's end starts no range
    } else if (pc == '[' && at(pi + 1) == ':') {
      const std::size_t start = pi + 2;
      std::size_t end = start;
      while (end < p.size() && p[end] != ']') {
        ++end;
      }
      if (end >= p.size()) {
        return TWild::Abort_All;
      }
      if (end == start || p[end - 1] != ':') {
        // No ":]": the '[' is an ordinary member.
        matched |= tc == '[';
        pc = '[';
      } else {
        bool known = false;
        matched |= In_Class(p.substr(start, end - 1 - start), tc, known);
        if (!known) {
          return TWild::Abort_All;
        }
        pi = end;
        pc = 0;
      }
    } else {
      matched |= tc == pc;
    }
    previous = pc;
    pc = at(++pi);
  } while (pi >= p.size() || pc != ']');
  if (matched == negated || tc == '/') {
    return TWild::No_Match;
  }
  return TWild::Match;
}

// A glob and a text being matched. The search below tries the splits of every star in turn,
// which takes exponential time on patterns such as "*a*a*a*a*a*b"; the answer at a pair of
// positions never changes, so past a budget of calls each answer is kept and asked again.
struct TWild_Search {
  std::string_view P, T;
  std::size_t Calls = 0;
  std::vector<std::uint8_t> Known; // 1 + TWild per (pi, ti), 0 while unknown
};

TWild Wild(TWild_Search& search, std::size_t pi, std::size_t ti);

TWild Wild_At(TWild_Search& search, std::size_t pi, std::size_t ti) {
  const std::string_view p = search.P;
  const std::string_view t = search.T;
  for (; pi < p.size(); ++pi, ++ti) {
    char pc = p[pi];
    if (ti >= t.size() && pc != '*') {
      return TWild::Abort_All;
    }
    const char tc = ti < t.size() ? t[ti] : '\0';
    switch (pc) {
    case '\\':
      if (++pi >= p.size()) {
        return TWild::No_Match; // a trailing backslash matches nothing
      }
      pc = p[pi];
      if (tc != pc) {
        return TWild::No_Match;
      }
      continue;
    case '?':
      if (tc == '/') {
        return TWild::No_Match;
      }
      continue;
    case '[': {
      const TWild bracket = Match_Bracket(p, pi, static_cast<unsigned char>(tc));
      if (bracket != TWild::Match) {
        return bracket;
      }
      continue;
    }
    case '*': {
      bool match_slash = false;
      if (pi + 1 < p.size() && p[pi + 1] == '*') {
        const std::size_t first = pi;
        while (pi + 1 < p.size() && p[pi + 1] == '*') {
          ++pi;
        }
        const std::size_t next = pi + 1;
        // "**" is special only as a whole name: at the start or after '/', and at the end or
        // before '/'.
        const bool alone_before = first == 0 || p[first - 1] == '/';
        const bool alone_after = next == p.size() || p[next] == '/' ||
                                 (p[next] == '\\' && next + 1 < p.size() && p[next + 1] == '/');
        if (alone_before && alone_after) {
          // "**/" may match no folder at all: "a/**/b" matches "a/b".
          if (next < p.size() && p[next] == '/' && Wild(search, next + 1, ti) == TWild::Match) {
            return TWild::Match;
          }
          match_slash = true;
        }
      }
      ++pi;
      if (pi == p.size()) {
        // A trailing '*' takes the rest of the name, a trailing "**" the rest of the path.
        if (!match_slash && t.find('/', ti) != None) {
          return TWild::No_Match;
        }
        return TWild::Match;
      }
      if (!match_slash && p[pi] == '/') {
        // "*/": the star takes what is left of this name.
        const std::size_t slash = t.find('/', ti);
        if (slash == None) {
          return TWild::No_Match;
        }
        ti = slash;
        continue;
      }
      for (;;) {
        if (ti >= t.size()) {
          break;
        }
        if (!Is_Glob_Special(p[pi])) {
          // A literal next: the star takes everything before its next occurrence.
          while (ti < t.size() && (match_slash || t[ti] != '/') && t[ti] != p[pi]) {
            ++ti;
          }
          if (ti >= t.size() || t[ti] != p[pi]) {
            return TWild::No_Match;
          }
        }
        const TWild rest = Wild(search, pi, ti);
        if (rest != TWild::No_Match) {
          if (!match_slash || rest != TWild::Abort_To_Stars) {
            return rest;
          }
        } else if (!match_slash && t[ti] == '/') {
          return TWild::Abort_To_Stars;
        }
        ++ti;
      }
      return TWild::Abort_All;
    }
    default:
      if (tc != pc) {
        return TWild::No_Match;
      }
      continue;
    }
  }
  return ti >= t.size() ? TWild::Match : TWild::No_Match;
}

TWild Wild(TWild_Search& search, std::size_t pi, std::size_t ti) {
  constexpr std::size_t Budget = 4096;
  const std::size_t width = search.T.size() + 1;
  if (++search.Calls > Budget && search.Known.empty()) {
    search.Known.assign((search.P.size() + 1) * width, 0);
  }
  if (search.Known.empty()) {
    return Wild_At(search, pi, ti);
  }
  std::uint8_t& known = search.Known[pi * width + std::min(ti, width - 1)];
  if (known == 0) {
    known = static_cast<std::uint8_t>(1 + static_cast<int>(Wild_At(search, pi, ti)));
  }
  return static_cast<TWild>(known - 1);
}

// Trailing blanks go unless quoted by a backslash.
std::string_view Trim_Trailing_Blanks(std::string_view line) {
  std::size_t end = line.size();
  std::size_t last_blank = None;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (last_blank == None) {
        last_blank = i;
      }
    } else {
      if (line[i] == '\\' && ++i >= line.size()) {
        return line;
      }
      last_blank = None;
    }
  }
  if (last_blank != None) {
    end = last_blank;
  }
  return line.substr(0, end);
}

} // namespace

bool Glob_Matches(std::string_view glob, std::string_view text) {
  TWild_Search search{glob, text, 0, {}};
  return Wild(search, 0, 0) == TWild::Match;
}

void TExclude_Patterns::Add(std::string_view pattern) {
  TPattern entry;
  std::string_view line = pattern;
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  line = Trim_Trailing_Blanks(line);
  if (line.empty() || line.front() == '#') {
    entry.Never = true;
  } else {
    if (line.front() == '!') {
      entry.Negative = true;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
      entry.Folder_Only = true;
      line.remove_suffix(1);
    }
    entry.Name_Only = line.find('/') == None;
    if (!line.empty() && line.front() == '/') {
      line.remove_prefix(1);
    }
    entry.Never = line.empty();
    entry.Glob = std::string(line);
  }
  Patterns_.push_back(std::move(entry));
}

bool TExclude_Patterns::Excluded_Entry(std::string_view path, bool is_folder) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == None ? path : path.substr(slash + 1);
  for (auto it = Patterns_.rbegin(); it != Patterns_.rend(); ++it) {
    if (it->Never || (it->Folder_Only && !is_folder)) {
      continue;
    }
    if (Glob_Matches(it->Glob, it->Name_Only ? name : path)) {
      return !it->Negative;
    }
  }
  return false;
}

bool TExclude_Patterns::Excluded(std::string_view path, bool is_folder) const {
  if (Patterns_.empty()) {
    return false;
  }
  for (std::size_t slash = path.find('/'); slash != None; slash = path.find('/', slash + 1)) {
    if (Excluded_Entry(path.substr(0, slash), true)) {
      return true;
    }
  }
  return Excluded_Entry(path, is_folder);
}

} // namespace zentrova::batch
