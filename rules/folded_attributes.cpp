/*
 * Decides a path's attributes from the text of several attribute files, ignoring case.
 * Folded_Attributes has Parse turn each source into TLine records, gathers the macros, then walks
 * the sources from the strongest down and each one's lines from the last up, so that the first
 * decision made for a name stands. Path_Matches picks the text a pattern is held against, Wild
 * does the matching and calls itself for each length a star may take, and Match_Class reads one
 * bracket expression for it. Nothing is kept between calls.
 */
#include "folded_attributes.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <string_view>

namespace zentrova::rules::detail {

namespace {

char Fold(char c) {
  // tolower is undefined for negative values other than EOF, which a plain char beyond ASCII can
  // be, hence the cast.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// A bracket expression at p (just after '['); sets matched for c and returns the position
// after its ']', or npos when the bracket never closes (then '[' is a plain character).
std::size_t Match_Class(std::string_view p, std::size_t at, char c, bool& matched) {
  bool negated = false;
  if (at < p.size() && (p[at] == '!' || p[at] == '^')) {
    negated = true;
    ++at;
  }
  matched = false;
  const char folded = Fold(c);
  bool first = true;
  // A ']' right after the opening, or after the negation, is a member and does not close: "[]a]"
  // matches ']' or 'a'.
  while (at < p.size() && (first || p[at] != ']')) {
    first = false;
    // A named class such as "[:digit:]" is one member of the expression. Without its ":]" the '['
    // falls through and is read as an ordinary character.
    if (p.compare(at, 2, "[:") == 0) {
      const std::size_t end = p.find(":]", at + 2);
      if (end != std::string_view::npos) {
        const std::string_view name = p.substr(at + 2, end - at - 2);
        const auto u = static_cast<unsigned char>(c);
        const std::map<std::string_view, std::function<bool()>> classes = {
            {"alnum", [u] { return std::isalnum(u) != 0; }},
            {"alpha", [u] { return std::isalpha(u) != 0; }},
            {"blank", [u] { return u == ' ' || u == '\t'; }},
            {"cntrl", [u] { return std::iscntrl(u) != 0; }},
            {"digit", [u] { return std::isdigit(u) != 0; }},
            {"graph", [u] { return std::isgraph(u) != 0; }},
            {"lower", [u] { return std::isalpha(u) != 0; }}, // any case under ignorecase
            {"print", [u] { return std::isprint(u) != 0; }},
            {"punct", [u] { return std::ispunct(u) != 0; }},
            {"space", [u] { return std::isspace(u) != 0; }},
            {"upper", [u] { return std::isalpha(u) != 0; }},
            {"xdigit", [u] { return std::isxdigit(u) != 0; }}};
        const auto found = classes.find(name);
        // An unknown class name matches nothing, but the rest of the expression still counts.
        matched = matched || (found != classes.end() && found->second());
        at = end + 2;
        continue;
      }
    }
    char low = p[at];
    if (low == '\\' && at + 1 < p.size()) {
      low = p[++at];
    }
    ++at;
    char high = low;
    // A '-' makes a range only with an end after it; just before ']' it is a member itself. In
    // "a-\]]" the escape moves at one further, so high is ']' and the last ']' closes.
    if (at + 1 < p.size() && p[at] == '-' && p[at + 1] != ']') {
      high = p[at + 1];
      if (high == '\\' && at + 2 < p.size()) {
        high = p[++at + 1];
      }
      at += 2;
    }
    const auto in = [&](char x) { return x >= low && x <= high; };
    // The character is tried as it is, in lower and in upper case, because the bounds are not
    // folded: 'b' is in "[A-F]" only as 'B'.
    matched = matched || in(c) || in(folded) ||
              in(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (at >= p.size()) {
    return std::string_view::npos;
  }
  // Negation comes last, once all members have been tried, and flips the result.
  matched = matched != negated;
  return at + 1;
}

// git's wildmatch with WM_CASEFOLD, and WM_PATHNAME when pathname: '*' and '?' stop at '/',
// "**/" spans folders.
bool Wild(std::string_view p, std::string_view t, bool pathname) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '*') {
      const bool twice = i + 1 < p.size() && p[i + 1] == '*';
      if (twice && pathname) {
        std::size_t after = i;
        while (after < p.size() && p[after] == '*') {
          ++after;
        }
        // Only a run of stars that fills a whole path component may cross folders; "a**" goes on
        // below as a single star.
        const bool at_start = i == 0 || p[i - 1] == '/';
        if (at_start && (after == p.size() || p[after] == '/')) {
          if (after == p.size()) {
            return true;
          }
          // "**/": zero or more whole folders.
          const std::string_view rest = p.substr(after + 1);
          for (std::size_t k = j;; ++k) {
            if ((k == j || t[k - 1] == '/') && Wild(rest, t.substr(k), true)) {
              return true;
            }
            if (k >= t.size()) {
              return false;
            }
          }
        }
      }
      std::size_t after = i;
      while (after < p.size() && p[after] == '*') {
        ++after;
      }
      const bool span = !pathname;
      for (std::size_t k = j;; ++k) {
        if (Wild(p.substr(after), t.substr(k), pathname)) {
          return true;
        }
        if (k >= t.size() || (!span && t[k] == '/')) {
          return false;
        }
      }
    }
    if (j >= t.size()) {
      return false;
    }
    if (c == '?') {
      if (pathname && t[j] == '/') {
        return false;
      }
    } else if (c == '[') {
      bool matched = false;
      const std::size_t end = Match_Class(p, i + 1, t[j], matched);
      if (end != std::string_view::npos) {
        // With pathname even a negated class such as "[!a]" must not take a '/'.
        if (!matched || (pathname && t[j] == '/')) {
          return false;
        }
        // end is already past the ']', so the increments at the bottom of the loop are skipped.
        i = end;
        ++j;
        continue;
      }
      if (t[j] != '[') {
        return false;
      }
    } else {
      char literal = c;
      // An escaped character stands for itself, so "\*" matches only a star; a backslash at the
      // very end is a plain one.
      if (c == '\\' && i + 1 < p.size()) {
        literal = p[++i];
      }
      if (Fold(literal) != Fold(t[j])) {
        return false;
      }
    }
    ++i;
    ++j;
  }
  // The pattern has to cover the whole text, not just its beginning.
  return j == t.size();
}

// One rule line. For a macro, Pattern holds the bare name, without "[attr]"; Assignments keep the
// order they were written in, which decides between repeated names.
struct TLine {
  std::string Pattern;
  bool Macro = false;
  std::vector<std::pair<std::string, TAttribute>> Assignments;
};

// One line as git's attr.c reads it; false for a blank line or comment.
bool Parse_Line(std::string_view line, TLine& parsed) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t at = 0;
  while (at < line.size() && blank(line[at])) {
    ++at;
  }
  if (at == line.size() || line[at] == '#') {
    return false;
  }
  if (line[at] == '"') {
    // A C-quoted pattern.
    ++at;
    while (at < line.size() && line[at] != '"') {
      if (line[at] == '\\' && at + 1 < line.size()) {
        ++at;
        const char e = line[at];
        parsed.Pattern += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      } else {
        parsed.Pattern += line[at];
      }
      ++at;
    }
    // Steps over the closing quote. If there was none, at ends up one past the line's size; the
    // loops below test with '<', so they stop at once.
    ++at;
  } else {
    while (at < line.size() && !blank(line[at])) {
      parsed.Pattern += line[at++];
    }
  }
  if (parsed.Pattern.rfind("[attr]", 0) == 0) {
    parsed.Macro = true;
    parsed.Pattern.erase(0, 6);
  }
  while (at < line.size()) {
    while (at < line.size() && blank(line[at])) {
      ++at;
    }
    std::string word;
    while (at < line.size() && !blank(line[at])) {
      word += line[at++];
    }
    if (word.empty()) {
      continue;
    }
    TAttribute attribute;
    // "!name" is recorded as an assignment too: its Unspecified entry keeps weaker lines and files
    // from deciding the name.
    if (word[0] == '-' || word[0] == '!') {
      attribute.State =
          word[0] == '-' ? TAttribute::TState::Unset : TAttribute::TState::Unspecified;
      word.erase(0, 1);
    } else if (const std::size_t equals = word.find('='); equals != std::string::npos) {
      attribute.State = TAttribute::TState::Value;
      // Split at the first '=': "eol=crlf" gives the name eol and the value crlf, whose case is
      // kept.
      attribute.Value = word.substr(equals + 1);
      word.erase(equals);
    } else {
      attribute.State = TAttribute::TState::Set;
    }
    parsed.Assignments.emplace_back(word, attribute);
  }
  return true;
}

std::vector<TLine> Parse(const std::string& text) {
  std::vector<TLine> lines;
  std::size_t at = 0;
  // With '<=' an empty text, or the end after a final newline, yields one empty line, which
  // Parse_Line refuses; end + 1 then ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end;
    TLine line;
    if (Parse_Line(std::string_view(text).substr(at, end - at), line) && !line.Pattern.empty() &&
        line.Pattern[0] != '!') {
      lines.push_back(std::move(line));
    }
    at = end + 1;
  }
  return lines;
}

// Whether a pattern of a file whose folder is base (an ancestor of path's) matches path. As in
// git's attr.c: a pattern without a slash matches the name alone, one with a slash the path
// below base.
bool Path_Matches(std::string pattern, const std::string& base, const std::string& path) {
  // A pattern for folders only never matches a file.
  if (pattern.empty() || pattern.back() == '/') {
    return false;
  }
  if (pattern.find('/') == std::string::npos) {
    const std::size_t slash = path.find_last_of('/');
    return Wild(pattern, slash == std::string::npos ? path : path.substr(slash + 1), false);
  }
  // Stripped only after the test for a slash: "/a.txt" has to match in base alone, not the name
  // a.txt in every folder below.
  if (pattern[0] == '/') {
    pattern.erase(0, 1);
  }
  // The length test keeps substr from throwing. With base "src/", the path "src/lib/a.c" is
  // matched as "lib/a.c".
  return path.size() >= base.size() &&
         Wild(pattern, std::string_view(path).substr(base.size()), true);
}

} // namespace

std::map<std::string, TAttribute> Folded_Attributes(const std::vector<TAttribute_Source>& sources,
                                                    const std::string& path,
                                                    const std::vector<std::string>& names) {
  std::vector<std::vector<TLine>> parsed;
  parsed.reserve(sources.size());
  for (const TAttribute_Source& source : sources) {
    parsed.push_back(Parse(source.Text));
  }
  // Macros: git's own binary, then those of the files that may define them, the one read
  // last (the highest) winning.
  std::map<std::string, std::vector<std::pair<std::string, TAttribute>>> macros;
  TAttribute unset;
  unset.State = TAttribute::TState::Unset;
  // Entered first, so that a file's own definition of binary replaces it.
  macros["binary"] = {{"diff", unset}, {"merge", unset}, {"text", unset}};
  for (std::size_t s = sources.size(); s-- > 0;) {
    if (!sources[s].Macros) {
      continue;
    }
    for (const TLine& line : parsed[s]) {
      if (line.Macro) {
        macros[line.Pattern] = line.Assignments;
      }
    }
  }
  std::map<std::string, TAttribute> decided;
  std::function<void(const std::vector<std::pair<std::string, TAttribute>>&)> fill =
      [&](const std::vector<std::pair<std::string, TAttribute>>& assignments) {
        // Backwards, as the last assignment on a line wins: "text -text" leaves text Unset.
        for (auto a = assignments.rbegin(); a != assignments.rend(); ++a) {
          // emplace leaves a name already decided alone, which gives stronger lines their
          // precedence and also ends the recursion when macros name each other. A macro is
          // expanded only where it is newly Set: "binary text" keeps text Set, as it was decided
          // before the macro was reached.
          if (decided.emplace(a->first, a->second).second &&
              a->second.State == TAttribute::TState::Set) {
            const auto macro = macros.find(a->first);
            if (macro != macros.end()) {
              fill(macro->second);
            }
          }
        }
      };
  for (std::size_t s = 0; s < sources.size(); ++s) {
    for (auto line = parsed[s].rbegin(); line != parsed[s].rend(); ++line) {
      if (!line->Macro && Path_Matches(line->Pattern, sources[s].Base, path)) {
        fill(line->Assignments);
      }
    }
  }
  std::map<std::string, TAttribute> result;
  for (const std::string& name : names) {
    const auto found = decided.find(name);
    // Each requested name gets an entry, Unspecified if nothing decided it; Ask_Git relies on that
    // when it reads the map with at().
    result[name] = found != decided.end() ? found->second : TAttribute{};
  }
  return result;
}

} // namespace zentrova::rules::detail
