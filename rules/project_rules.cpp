#include "project_rules.h"

#include "folded_attributes.h"
#include "git_entry.h"
#include "git_stat.h"
#include "path_form.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <editorconfig/editorconfig.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <git2.h>
#include <git2/sys/config.h>
#include <git2/sys/repository.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdlib.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::rules {

namespace {

// libgit2 keeps global state (threads, caches) that must be set up once per process. It
// hashes every object it reads again to check it, which git does only when asked to (fsck):
// reading the index copies of a tree, that was a third of their cost; a damaged object still
// fails to inflate.
struct TGit_Library {
  TGit_Library() {
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
  }
  ~TGit_Library() { git_libgit2_shutdown(); }
};

void Use_Git_Library() {
  static TGit_Library library;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string Parent_Of(const std::string& path) {
  return Parent_Folder(path);
}

std::string Join(const std::string& folder, const std::string& name) {
  return Join_Path(folder, name);
}

std::optional<TWanted> Wanted_From_Ending(std::string_view ending) {
  if (ending == "lf") {
    return TWanted::Unix;
  }
  if (ending == "crlf") {
    return TWanted::PC;
  }
  if (ending == "cr") {
    return TWanted::Mac;
  }
  return std::nullopt;
}

// --- rule files, read only to say which line decided ---------------------------------------
//
// The libraries give the value; where it came from is found here by the lines that mention
// the key, so a wrong guess can only name a line, never change a decision.

struct TRule_Line {
  int Number = 0;
  std::string Pattern;            // gitattributes: the path pattern
  std::string Value;              // .editorconfig: the value, lower case
  bool Text = false;              // gitattributes: mentions text or binary
  bool Eol = false;               // gitattributes: mentions eol
  std::vector<std::string> Names; // gitattributes: every attribute it sets, a macro too
};

struct TRule_File {
  bool Exists = false;
  bool Root = false;     // .editorconfig: root = true before the first section
  bool Relevant = false; // .editorconfig: sets end_of_line or insert_final_newline somewhere
  // .editorconfig: holds what this reader might take otherwise than libeditorconfig does (a
  // byte-order mark, a control character, a line near its length limit): libeditorconfig
  // alone reads it, for every file below it.
  bool Unsure = false;
  bool Mentions = false; // gitattributes: some line mentions text, eol, binary or crlf
  bool Ident = false;    // gitattributes: some line (or macro) mentions ident
  // gitattributes: the macros it defines ([attr]NAME), with what each line mentions.
  std::map<std::string, TRule_Line> Macros;
  // .editorconfig: the insert_final_newline lines (Lines holds the end_of_line ones).
  std::vector<TRule_Line> Final_Lines;
  // .editorconfig: the globs of the sections that set either key, in file order.
  std::vector<std::string> Globs;
  std::vector<TRule_Line> Lines;
  // gitattributes: every line's pattern, whatever it sets (a macro may stand for text or eol).
  std::vector<std::string> Patterns;
  std::string Error;
};

// Reads a rule file whole into text; false (with Exists and Error set) when there is nothing to
// read. Opened without waiting: a FIFO or device in a rule file's place is a file that cannot
// be read, never one to wait on. A folder of that name is no rule file, as git and
// libeditorconfig take it.
bool Read_Rule_File(const std::string& path, std::string& text, TRule_File& file) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    file.Exists = errno != ENOENT && errno != ENOTDIR;
    if (file.Exists) {
      file.Error = path + ": cannot be read: " + std::strerror(errno);
    }
    return false;
  }
  struct stat info {};
  const bool looked = fstat(fd, &info) == 0;
  const int look_error = errno;
  if (looked && S_ISDIR(info.st_mode)) {
    close(fd);
    return false;
  }
  file.Exists = true;
  if (!looked || !S_ISREG(info.st_mode)) {
    file.Error =
        path + ": cannot be read: " + (looked ? "not a regular file" : std::strerror(look_error));
    close(fd);
    return false;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      file.Error = path + ": cannot be read: " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

TRule_File Read_Attributes(const std::string& path) {
  TRule_File file;
  std::string whole;
  if (!Read_Rule_File(path, whole, file)) {
    return file;
  }
  std::istringstream in(whole);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    const std::string_view line = Trim(text);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::size_t end = line.find_first_of(" \t");
    const std::string_view pattern = line.substr(0, end);
    if (pattern.front() == '!') {
      // git warns and ignores the line; here the whole file's rules are in doubt.
      if (file.Error.empty()) {
        file.Error = path + ":" + std::to_string(number) +
                     ": negative patterns are ignored in git attributes";
      }
      continue;
    }
    const bool macro = pattern.rfind("[attr]", 0) == 0;
    if (!macro) {
      file.Patterns.emplace_back(pattern);
    }
    TRule_Line rule;
    rule.Number = number;
    rule.Pattern = std::string(pattern);
    const std::string_view attributes = end == std::string_view::npos ? "" : line.substr(end);
    std::size_t at = 0;
    while (at < attributes.size()) {
      const std::size_t next = attributes.find_first_of(" \t", at);
      std::string_view word = attributes.substr(at, next - at);
      at = next == std::string_view::npos ? attributes.size() : next + 1;
      if (!word.empty() && (word.front() == '-' || word.front() == '!')) {
        word.remove_prefix(1);
      }
      const std::string_view name = word.substr(0, word.find('='));
      if (name.empty()) {
        continue;
      }
      rule.Text = rule.Text || name == "text" || name == "binary" || name == "crlf";
      rule.Eol = rule.Eol || name == "eol";
      file.Ident = file.Ident || name == "ident";
      rule.Names.emplace_back(name);
    }
    file.Mentions = file.Mentions || rule.Text || rule.Eol;
    if (macro) {
      file.Macros[rule.Pattern.substr(6)] = rule;
    }
    if (!rule.Names.empty()) {
      file.Lines.push_back(std::move(rule));
    }
  }
  return file;
}

// Whether libeditorconfig could read text otherwise than Read_Editorconfig: its parser skips a
// byte-order mark, trims every isspace character (form feed, vertical tab) and cuts long lines
// in pieces, each read as a line; what a byte beyond ASCII is depends on the locale. Only
// plain ASCII, tabs and line breaks in short lines are read here, and anything in a comment.
bool Editorconfig_Unsure(std::string_view text) {
  constexpr std::size_t longest = 1000; // far below the parser's limit
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() >= longest) {
      return true;
    }
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    const std::size_t first = line.find_first_not_of(" \t");
    const bool comment =
        first != std::string_view::npos && (line[first] == '#' || line[first] == ';');
    for (const char byte : line) {
      const unsigned char c = static_cast<unsigned char>(byte);
      if (c == 0x7f || (c < 0x20 && c != '\t') || (c >= 0x80 && !comment)) {
        return true;
      }
    }
  }
  return false;
}

TRule_File Read_Editorconfig(const std::string& path) {
  TRule_File file;
  std::string whole;
  if (!Read_Rule_File(path, whole, file)) {
    return file;
  }
  if (Editorconfig_Unsure(whole)) {
    file.Unsure = true;
    file.Relevant = true;
  }
  std::istringstream in(whole);
  std::string text;
  int number = 0;
  bool in_section = false;
  std::string glob;
  bool glob_recorded = false;
  while (std::getline(in, text)) {
    ++number;
    const std::string_view line = Trim(text);
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    if (line.front() == '[') {
      in_section = true;
      const std::size_t close = line.find_last_of(']');
      // A header without its bracket is kept whole: it reads as no plain name glob.
      glob = std::string(close == std::string_view::npos ? line : line.substr(1, close - 1));
      glob_recorded = false;
      continue;
    }
    const std::size_t equals = line.find_first_of("=:");
    if (equals == std::string_view::npos) {
      continue;
    }
    const std::string key = Lower(Trim(line.substr(0, equals)));
    const std::string value = Lower(Trim(line.substr(equals + 1)));
    if (!in_section && key == "root") {
      file.Root = value == "true";
    } else if (in_section && (key == "insert_final_newline" || key == "end_of_line")) {
      file.Relevant = true;
      if (!glob_recorded) {
        file.Globs.push_back(glob);
        glob_recorded = true;
      }
    }
    if (in_section && (key == "end_of_line" || key == "insert_final_newline")) {
      TRule_Line rule;
      rule.Number = number;
      rule.Value = value;
      (key == "end_of_line" ? file.Lines : file.Final_Lines).push_back(std::move(rule));
    }
  }
  return file;
}

// For "*", "*.ext" and a plain name, where plain means none of special: the endings that
// make a name match, "" for "*", ".ext" and "/name" (Name_Key matches them against the name
// after a '/'). Nothing for any other pattern.
std::optional<std::vector<std::string>> Simple_Name_Endings(std::string_view pattern,
                                                            std::string_view special) {
  const auto plain = [special](std::string_view text) {
    return !text.empty() && text.find_first_of(special) == std::string_view::npos;
  };
  if (pattern == "*") {
    return std::vector<std::string>{""};
  }
  if (plain(pattern)) {
    return std::vector<std::string>{"/" + std::string(pattern)};
  }
  if (pattern.substr(0, 2) == "*." && plain(pattern.substr(2))) {
    return std::vector<std::string>{std::string(pattern.substr(1))};
  }
  return std::nullopt;
}

// For an EditorConfig section glob that a file's name alone decides, the endings that make a
// name match: those of Simple_Name_Endings, and one per alternative of "*.{a,b}". Nothing for
// every other glob (paths, "**", "?", classes, ranges, escapes), which only libeditorconfig
// reads.
std::optional<std::vector<std::string>> Name_Glob_Endings(const std::string& glob) {
  constexpr std::string_view special = "*?[]{},/\\ \t\"";
  if (std::optional<std::vector<std::string>> simple = Simple_Name_Endings(glob, special)) {
    return simple;
  }
  const std::string_view rest =
      std::string_view(glob).substr(std::min<std::size_t>(2, glob.size()));
  if (glob.rfind("*.", 0) != 0 || rest.size() < 2 || rest.front() != '{' || rest.back() != '}' ||
      rest.find(',') == std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> endings;
  std::string_view items = rest.substr(1, rest.size() - 2);
  for (;;) {
    const std::size_t comma = items.find(',');
    const std::string_view item = items.substr(0, comma);
    if (item.empty() || item.find_first_of(special) != std::string_view::npos) {
      return std::nullopt;
    }
    endings.push_back("." + std::string(item));
    if (comma == std::string_view::npos) {
      return endings;
    }
    items.remove_prefix(comma + 1);
  }
}

// For a gitattributes pattern that a file's name alone decides, the endings that make a name
// match (see Simple_Name_Endings). Braces are no pattern there, but every other glob
// character, a slash or a quote is left to libgit2.
std::optional<std::vector<std::string>> Attribute_Name_Endings(const std::string& pattern) {
  return Simple_Name_Endings(pattern, "*?[]\\/\"");
}

// Whether folder (relative to an attribute file's folder: "" for that folder itself, else
// ending in '/') is one a pattern's folder part matches when that part is plain, or plain
// around a "**" that stands for whole folders: "**" alone, "**/" first, "/**/" within or
// "/**" last. Nothing for any other folder part.
std::optional<bool> Folder_Part_Matches(std::string_view part, std::string_view folder) {
  constexpr std::string_view special = "*?[]\\\"";
  const auto plain = [special](std::string_view text) {
    return !text.empty() && text.find_first_of(special) == std::string_view::npos;
  };
  // folder begins with the whole folders lead, and ends with the whole folders end.
  const auto begins = [](std::string_view text, std::string_view lead) {
    return text.size() > lead.size() && text.substr(0, lead.size()) == lead &&
           text[lead.size()] == '/';
  };
  const auto ends = [](std::string_view text, std::string_view end) {
    return text.size() > end.size() &&
           text.substr(text.size() - end.size() - 1, end.size()) == end &&
           (text.size() == end.size() + 1 || text[text.size() - end.size() - 2] == '/');
  };
  constexpr std::string_view any = "**";
  const std::size_t within = part.find("/**/");
  if (part.empty()) {
    return folder.empty();
  }
  if (plain(part)) {
    return folder.size() == part.size() + 1 && begins(folder, part);
  }
  if (part == any) {
    return true;
  }
  if (part.size() > 3 && part.substr(part.size() - 3) == "/**" &&
      plain(part.substr(0, part.size() - 3))) {
    return begins(folder, part.substr(0, part.size() - 3));
  }
  if (part.size() > 3 && part.substr(0, 3) == "**/" && plain(part.substr(3))) {
    return ends(folder, part.substr(3));
  }
  if (within != std::string_view::npos && plain(part.substr(0, within)) &&
      plain(part.substr(within + 4))) {
    const std::string_view lead = part.substr(0, within);
    return begins(folder, lead) && ends(folder.substr(lead.size() + 1), part.substr(within + 4));
  }
  return std::nullopt;
}

// The same as Attribute_Name_Endings for a gitattributes pattern of a file in folder base
// (relative to the work tree, "" or ending in '/'), for the names of the files in folder
// in_folder below it: no endings at all where the pattern cannot match there. A pattern with a
// slash is matched against the whole path below base, its '*' never crossing a slash: where
// Folder_Part_Matches can tell for the part before its last slash, only the part after it
// looks at the name (or, "/**" last, at nothing). Every other pattern is left to libgit2.
std::optional<std::vector<std::string>> Attribute_Endings_In(const std::string& pattern,
                                                             const std::string& base,
                                                             const std::string& in_folder) {
  if (pattern.find('/') == std::string::npos) {
    return Attribute_Name_Endings(pattern);
  }
  if (pattern.back() == '/' || in_folder.compare(0, base.size(), base) != 0) {
    return std::nullopt;
  }
  const std::string_view folder = std::string_view(in_folder).substr(base.size());
  std::string_view glob = pattern;
  if (glob.front() == '/') {
    glob.remove_prefix(1);
  }
  const std::size_t last = glob.rfind('/');
  std::string_view part = last == std::string_view::npos ? "" : glob.substr(0, last);
  const std::string_view tail = last == std::string_view::npos ? glob : glob.substr(last + 1);
  std::optional<std::vector<std::string>> names;
  if (tail == "**") {
    // Everything below the folder part: the files of its folders and of all below them.
    if (part.empty() || part.find('*') != std::string_view::npos) {
      return std::nullopt;
    }
    names = std::vector<std::string>{""};
    const std::optional<bool> below = Folder_Part_Matches(std::string(part) + "/**", folder);
    if (!below) {
      return std::nullopt;
    }
    return *below ? *names : std::vector<std::string>{};
  }
  if (tail.find("**") != std::string_view::npos ||
      !(names = Attribute_Name_Endings(std::string(tail)))) {
    return std::nullopt;
  }
  const std::optional<bool> here = Folder_Part_Matches(part, folder);
  if (!here) {
    return std::nullopt;
  }
  return *here ? *names : std::vector<std::string>{};
}

// Which of the globs (each as its Name_Glob_Endings) name matches: files of one folder with
// the same key get the same answer from the same .editorconfig files.
std::string Name_Key(const std::string& name, const std::vector<std::vector<std::string>>& globs) {
  // After a '/', a plain name's ending is the whole name and nothing longer.
  const std::string slashed = "/" + name;
  std::string key;
  for (const std::vector<std::string>& endings : globs) {
    const bool match = std::any_of(endings.begin(), endings.end(), [&](const std::string& ending) {
      return slashed.size() >= ending.size() &&
             slashed.compare(slashed.size() - ending.size(), ending.size(), ending) == 0;
    });
    key += match ? '1' : '0';
  }
  return key;
}

// Whether a gitattributes pattern of a file in folder base (relative to the work tree,
// "" or ending in '/') matches the work-tree path.
bool Attribute_Pattern_Matches(const std::string& pattern, const std::string& base,
                               const std::string& path, int fold) {
  if (path.compare(0, base.size(), base) != 0) {
    return false;
  }
  const std::string relative = path.substr(base.size());
  std::string glob = pattern;
  if (glob.find('/') == std::string::npos) {
    const std::size_t slash = relative.find_last_of('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return fnmatch(glob.c_str(), name.c_str(), FNM_PERIOD | fold) == 0 ||
           fnmatch(glob.c_str(), name.c_str(), fold) == 0;
  }
  if (glob.front() == '/') {
    glob.erase(0, 1);
  }
  if (glob.rfind("**/", 0) == 0 &&
      fnmatch(glob.substr(3).c_str(), relative.c_str(), FNM_PATHNAME | fold) == 0) {
    return true;
  }
  return fnmatch(glob.c_str(), relative.c_str(), FNM_PATHNAME | fold) == 0 ||
         fnmatch(glob.c_str(), relative.c_str(), fold) == 0;
}

// --- the index's attribute files -------------------------------------------------------------
//
// libgit2 reads a .gitattributes from the index where the work tree has none, and reads the
// whole index for it on every repository it opens: for a large tree that cost more than every
// other rule lookup together, once per thread. The index's .gitattributes entries are
// therefore read once per process (by Files_Git_Sees, which reads the index anyway, or here),
// and each repository the rules open is given an index in memory that holds only them: the
// same answers for attributes, without the rest.

struct TIndex_Entry {
  std::string Path;
  git_index_entry Entry{}; // its path points nowhere; see Path
};

// What the rules need of an index: its .gitattributes entries and its regular files (stage 0,
// each sorted by path), and the second the index file was written in, which tells git's stat
// data apart from data it cannot trust (a file changed in that second).
struct TIndex_Snapshot {
  std::vector<TIndex_Entry> Attributes;
  std::vector<TIndex_Entry> Files;
  std::int64_t Seconds = 0;
};

std::mutex Index_Mutex;
// By the index file's path and identity, so that an index written meanwhile is read again.
std::map<std::string, std::shared_ptr<const TIndex_Snapshot>> Index_Snapshots;

std::string Index_Identity(const std::string& index_path, struct stat& info) {
  if (stat(index_path.c_str(), &info) != 0) {
    return {};
  }
  return index_path + '\n' + std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + ' ' +
         std::to_string(info.st_size) + ' ' + std::to_string(info.st_mtim.tv_sec) + ' ' +
         std::to_string(info.st_mtim.tv_nsec);
}

bool Is_Attribute_File(const char* path) {
  const std::size_t size = std::strlen(path);
  constexpr std::string_view name = ".gitattributes";
  return size >= name.size() && std::string_view(path + size - name.size()) == name &&
         (size == name.size() || path[size - name.size() - 1] == '/');
}

std::shared_ptr<const TIndex_Snapshot> Snapshot_Of(git_index* index, const struct stat& info) {
  auto snapshot = std::make_shared<TIndex_Snapshot>();
  snapshot->Seconds = info.st_mtim.tv_sec;
  const std::size_t count = git_index_entrycount(index);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    if (entry == nullptr || GIT_INDEX_ENTRY_STAGE(entry) != 0) {
      continue;
    }
    TIndex_Entry file{entry->path, *entry};
    file.Entry.path = nullptr;
    if (Is_Attribute_File(entry->path)) {
      snapshot->Attributes.push_back(file);
    }
    // An entry added with --intent-to-add holds no content yet.
    if ((entry->mode & 0170000) == 0100000 &&
        (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) == 0) {
      snapshot->Files.push_back(std::move(file));
    }
  }
  const auto by_path = [](const TIndex_Entry& a, const TIndex_Entry& b) { return a.Path < b.Path; };
  // git keeps its index in this order already; sorting is only for an index that does not.
  for (std::vector<TIndex_Entry>* entries : {&snapshot->Attributes, &snapshot->Files}) {
    if (!std::is_sorted(entries->begin(), entries->end(), by_path)) {
      std::sort(entries->begin(), entries->end(), by_path);
    }
  }
  return snapshot;
}

void Remember_Index(const std::string& identity, std::shared_ptr<const TIndex_Snapshot> snapshot) {
  if (!identity.empty()) {
    const std::lock_guard<std::mutex> lock(Index_Mutex);
    Index_Snapshots[identity] = std::move(snapshot);
  }
}

// The index at index_path: empty without an index, null when it cannot be read.
std::shared_ptr<const TIndex_Snapshot> Index_Snapshot(const std::string& index_path) {
  struct stat info {};
  const std::string identity = Index_Identity(index_path, info);
  if (identity.empty()) {
    return std::make_shared<const TIndex_Snapshot>();
  }
  const std::lock_guard<std::mutex> lock(Index_Mutex);
  const auto found = Index_Snapshots.find(identity);
  if (found != Index_Snapshots.end()) {
    return found->second;
  }
  git_index* index = nullptr;
  if (git_index_open(&index, index_path.c_str()) != 0) {
    return nullptr;
  }
  std::shared_ptr<const TIndex_Snapshot> snapshot = Snapshot_Of(index, info);
  git_index_free(index);
  Index_Snapshots[identity] = snapshot;
  return snapshot;
}

const TIndex_Entry* Find_Entry(const std::vector<TIndex_Entry>& entries, const std::string& path) {
  const auto at = std::lower_bound(
      entries.begin(), entries.end(), path,
      [](const TIndex_Entry& entry, const std::string& wanted) { return entry.Path < wanted; });
  return at != entries.end() && at->Path == path ? &*at : nullptr;
}

// Whether id names the empty blob, which libgit2 hashes as git does.
bool Is_Empty_Blob(const git_oid& id) {
  static const git_oid empty = [] {
    git_oid hashed{};
    (void)git_odb_hash(&hashed, "", 0, GIT_OBJECT_BLOB);
    return hashed;
  }();
  return git_oid_equal(&id, &empty) != 0;
}

// git's own stat shortcut: the file is the one the index entry was made from (checked out or
// added) when its stat data is the entry's and the entry is older than the index file. Each
// test is git's own or stricter, so that stat data that is wrong, or not taken as git takes
// it, only sends the answer to the index copy, never to a file git would have read: git
// compares nanoseconds only where it was built to (Debian's git is not), so an entry whose
// mtime falls in the index file's second is racy to it and the file read; and an entry git
// found racily changed when it wrote the index keeps its stat data with the size 0.
bool Unchanged_Since_Index(const TIndex_Snapshot& snapshot, const git_index_entry& entry,
                           const struct stat& info) {
  const auto same = [](const git_index_time& time, const struct timespec& at) {
    return time.seconds == static_cast<std::int32_t>(at.tv_sec) &&
           time.nanoseconds == static_cast<std::uint32_t>(at.tv_nsec);
  };
  const bool trusted = snapshot.Seconds > entry.mtime.seconds;
  const TGit_Stat_Data recorded = Git_Stat_Data(info);
  return S_ISREG(info.st_mode) && trusted && same(entry.mtime, info.st_mtim) &&
         same(entry.ctime, recorded.Ctime) && entry.ino == recorded.Ino &&
         entry.uid == recorded.Uid && entry.gid == recorded.Gid &&
         entry.file_size == static_cast<std::uint32_t>(info.st_size) &&
         (entry.file_size != 0 || Is_Empty_Blob(entry.id));
}

// What git's convert.c counts of a text to decide whether it is text and how its lines end.
struct TText_Stats {
  std::size_t Lone_LF = 0;
  std::size_t CR_LF = 0;
  std::size_t Lone_CR = 0;
  std::size_t Nul = 0;
  std::size_t Printable = 0;
  std::size_t Nonprintable = 0;
  bool Binary() const { return Lone_CR > 0 || Nul > 0 || (Printable >> 7) < Nonprintable; }
  TIndex_Breaks Breaks() const {
    return Binary()                   ? TIndex_Breaks::Binary
           : CR_LF > 0 && Lone_LF > 0 ? TIndex_Breaks::Mixed
           : CR_LF > 0                ? TIndex_Breaks::CRLF
           : Lone_LF > 0              ? TIndex_Breaks::LF
                                      : TIndex_Breaks::None;
  }
};

// git's own text check, not libgit2's: libgit2 1.5 takes a text with a lone CR, a vertical tab
// or a UTF-16 byte-order mark otherwise than git (git_str_is_binary), and git is the authority
// on what its checkout writes.
//
// Counted from how often each byte value occurs, and how often a CR is followed by an LF
// (whose LF is then no lone LF, as git counts it): a table bump per byte, four tables in turn
// so that equal bytes in a row do not wait on each other, instead of a branch per kind of
// byte; a third of the time on source text. At most a gibibyte per round, which the 32-bit
// counts hold.
void Add_Text_Stats(TText_Stats& stats, const unsigned char* data, std::size_t size) {
  constexpr std::size_t most = std::size_t(1) << 30;
  if (size > most) {
    Add_Text_Stats(stats, data, most);
    // The pair across the cut: the CR ends the first round alone, and is one of a pair.
    if (data[most - 1] == '\r' && data[most] == '\n') {
      --stats.Lone_CR;
      --stats.Lone_LF;
      ++stats.CR_LF;
    }
    Add_Text_Stats(stats, data + most, size - most);
    return;
  }
  std::uint32_t counts[4][256] = {};
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    ++counts[0][data[i]];
    ++counts[1][data[i + 1]];
    ++counts[2][data[i + 2]];
    ++counts[3][data[i + 3]];
  }
  for (; i < size; ++i) {
    ++counts[0][data[i]];
  }
  std::size_t pairs = 0;
  for (std::size_t at = 0; at + 1 < size; ++at) {
    pairs += static_cast<std::size_t>((data[at] == '\r') & (data[at + 1] == '\n'));
  }
  const auto count = [&counts](unsigned char c) {
    return std::size_t(counts[0][c]) + counts[1][c] + counts[2][c] + counts[3][c];
  };
  // Below a blank only BS, TAB, FF and ESC print; LF and CR are breaks; DEL does not print.
  std::size_t nonprintable = count(127);
  for (unsigned char c = 0; c < 32; ++c) {
    if (c != '\b' && c != '\t' && c != '\n' && c != '\r' && c != 033 && c != 014) {
      nonprintable += count(c);
    }
  }
  const std::size_t crs = count('\r');
  const std::size_t lfs = count('\n');
  stats.CR_LF += pairs;
  stats.Lone_CR += crs - pairs;
  stats.Lone_LF += lfs - pairs;
  stats.Nul += count(0);
  stats.Nonprintable += nonprintable;
  stats.Printable += size - crs - lfs - nonprintable;
}

// A Control-Z at the very end is an old end-of-file mark, not a binary byte.
void End_Text_Stats(TText_Stats& stats, unsigned char last) {
  if (last == 032) {
    --stats.Nonprintable;
  }
}

TText_Stats Text_Stats(const unsigned char* data, std::size_t size) {
  TText_Stats stats;
  Add_Text_Stats(stats, data, size);
  if (size > 0) {
    End_Text_Stats(stats, data[size - 1]);
  }
  return stats;
}

// The same of the regular file open as fd, read in blocks from its start (its offset left as
// it is), and the number of bytes read and the stat data of the file read (when asked);
// nothing when it cannot be read.
std::optional<TText_Stats> Descriptor_Text_Stats(int fd, std::uint64_t* size_read = nullptr,
                                                 struct stat* looked = nullptr) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  TText_Stats stats;
  // One byte more than a block: a CR at a block's end waits for the byte after it.
  std::vector<unsigned char> buffer(65537);
  std::size_t held = 0;
  unsigned char last = 0;
  long long offset = 0;
  for (;;) {
    const auto got = pread(fd, buffer.data() + held, buffer.size() - held, offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    offset += got;
    const std::size_t size = held + static_cast<std::size_t>(got);
    if (got == 0) {
      Add_Text_Stats(stats, buffer.data(), size);
      break;
    }
    last = buffer[size - 1];
    held = buffer[size - 1] == '\r' ? 1 : 0;
    Add_Text_Stats(stats, buffer.data(), size - held);
    if (held != 0) {
      buffer[0] = '\r';
    }
  }
  End_Text_Stats(stats, last);
  if (size_read != nullptr) {
    *size_read = static_cast<std::uint64_t>(offset);
  }
  if (looked != nullptr) {
    *looked = info;
  }
  return stats;
}

// The same of the file at path. Opened without waiting and never through a link: a FIFO in
// the file's place is no file to read, and git stores a link as the link.
std::optional<TText_Stats> File_Text_Stats(const std::string& path,
                                           std::uint64_t* size_read = nullptr,
                                           struct stat* looked = nullptr) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<TText_Stats> stats = Descriptor_Text_Stats(fd, size_read, looked);
  close(fd);
  return stats;
}

// Whether two looks at a file saw the same file, as git's stat data tells files apart.
bool Same_Stat_Data(const struct stat& a, const struct stat& b) {
  const TGit_Stat_Data git_a = Git_Stat_Data(a);
  const TGit_Stat_Data git_b = Git_Stat_Data(b);
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         git_a.Ctime.tv_sec == git_b.Ctime.tv_sec && git_a.Ctime.tv_nsec == git_b.Ctime.tv_nsec &&
         git_a.Ino == git_b.Ino;
}

// What git's text check counts of a tracked file's index copy, taken from the work-tree file
// where that is the copy as a checkout wrote it (git's stat data says so, and no ident, filter
// or encoding rewrites it on the way out): reading it costs a fraction of inflating the copy
// from a pack. A checkout under text=auto writes the copy as it is, or, where a text with LF
// and no CR at all goes out as CR LF (to_crlf), with a CR before each LF: the copy's size,
// from its header alone, tells the two apart, and any other size (or an unreadable file)
// leaves the copy to be read. Nothing in either case changes a NUL, printable or other byte,
// nor the last byte unless it is an LF. unchanged: the stat data git's check was made on; a
// file read at path that is not the one it describes (swapped for another meanwhile) says
// nothing of the copy.
std::optional<TText_Stats> Index_Stats_From_Checkout(git_odb* odb, const git_oid& id,
                                                     const std::string& path,
                                                     const struct stat& unchanged, bool to_crlf) {
  std::uint64_t work_size = 0;
  struct stat read_info {};
  const std::optional<TText_Stats> work = File_Text_Stats(path, &work_size, &read_info);
  std::size_t index_size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (!work || !Same_Stat_Data(read_info, unchanged) ||
      work_size != static_cast<std::uint64_t>(unchanged.st_size) || odb == nullptr ||
      git_odb_read_header(&index_size, &type, odb, &id) != 0 || type != GIT_OBJECT_BLOB) {
    return std::nullopt;
  }
  if (index_size == work_size) {
    return work;
  }
  if (to_crlf && !work->Binary() && work->CR_LF > 0 && work->Lone_LF == 0 && work->Lone_CR == 0 &&
      index_size + work->CR_LF == work_size) {
    TText_Stats index = *work;
    index.Lone_LF = work->CR_LF;
    index.CR_LF = 0;
    return index;
  }
  return std::nullopt;
}

// Gives repo an index in memory with only these entries; false (repo untouched) on failure.
bool Use_Index_Attributes(git_repository* repo, const std::vector<TIndex_Entry>& files) {
  git_index* index = nullptr;
  if (git_index_new(&index) != 0) {
    return false;
  }
  bool added = true;
  for (const TIndex_Entry& file : files) {
    git_index_entry entry = file.Entry;
    entry.path = file.Path.c_str();
    added = added && git_index_add(index, &entry) == 0;
  }
  added = added && git_repository_set_index(repo, index) == 0;
  git_index_free(index);
  return added;
}

// Marks every entry of index, the repository's own as read for one listing and never written,
// to leave the work tree's copy alone (as `update-index --skip-worktree` does), which libgit2
// still finds gone when it is. The bit is set on the entries in place: a copy through
// git_index_add checked and sorted every path again, a tenth of the listing, and the bit is
// no part of what libgit2 sorts or finds entries by. Whatever reads the entries' own bits
// (Snapshot_Of) reads them first.
void Mark_Skipping_Work_Tree(git_index* index) {
  const std::size_t count = git_index_entrycount(index);
  for (std::size_t i = 0; i < count; ++i) {
    if (const git_index_entry* entry = git_index_get_byindex(index, i)) {
      const_cast<git_index_entry*>(entry)->flags_extended |= GIT_INDEX_ENTRY_SKIP_WORKTREE;
    }
  }
}

// canonical (a folder in the work tree whose top is tree) relative to tree: "" for the top,
// else ending in '/', as git names paths in the tree.
std::string In_Tree_Of(const std::string& tree, const std::string& canonical) {
  return canonical.size() > tree.size()
             ? canonical.substr(tree.size() + (tree.back() == '/' ? 0 : 1)) + "/"
             : std::string();
}

// --- repositories ----------------------------------------------------------------------------

struct TRepository {
  git_repository* Repo = nullptr;
  std::string Work_Tree; // canonical, no trailing slash
  std::string Git_Folder;
  std::string Autocrlf; // "true", "input" or "false"
  std::string Eol;      // "lf", "crlf" or "native"
  // An attribute file outside the work tree (global or system) is named in a form not read
  // here: every path may have attributes from it, and only libgit2 knows which.
  bool Outer_Attributes = false;
  std::vector<std::string> Outer_Files; // those that exist, as git reads them: global, system
  // core.ignorecase: patterns then match names in any case.
  bool Ignore_Case = false;
  // core.sparseCheckout without sparse.expectFilesOutsideOfPatterns: git clears the
  // skip-worktree bit of every entry whose file is present as it reads the index, and then
  // treats the file as any other.
  bool Present_Clears_Skip = false;
  // The index as the rules read it (see Index_Snapshot); null when it cannot be read.
  std::shared_ptr<const TIndex_Snapshot> Index;
  git_odb* Odb = nullptr; // the repository's object database, once asked (see Object_Database)
  ~TRepository() {
    git_odb_free(Odb);
    git_repository_free(Repo);
  }
  git_odb* Object_Database() {
    if (Odb == nullptr && git_repository_odb(&Odb, Repo) != 0) {
      Odb = nullptr;
    }
    return Odb;
  }
};

std::string Git_Error_Text() {
  const git_error* error = git_error_last();
  return error != nullptr && error->message != nullptr ? error->message : "git failed";
}

// GIT_CEILING_DIRECTORIES as git reads it, for libgit2, which only takes the list as an
// argument: entries are resolved (the search compares resolved paths), except those after an
// empty entry, which git takes as they are. Null when not set.
std::optional<std::string> Ceiling_Folders() {
  const char* given = getenv("GIT_CEILING_DIRECTORIES");
  if (given == nullptr) {
    return std::nullopt;
  }
  std::string list;
  bool resolve = true;
  std::string_view rest = given;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string entry(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry.empty()) {
      resolve = false;
      continue;
    }
    const std::optional<std::string> resolved =
        resolve ? Resolved_Path(entry) : std::optional<std::string>();
    list += (list.empty() ? "" : ":") + resolved.value_or(entry);
  }
  return list;
}

const char* Text_Or_Null(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

bool Env_Flag(const char* name) {
  const char* value = getenv(name);
  int flag = 0;
  return value != nullptr && *value != '\0' && git_config_parse_bool(&flag, value) == 0 && flag;
}

#ifdef _WIN32
// A configuration that holds core.longpaths = true and nothing else, read only. libgit2 has an
// in-memory configuration of its own, but not in its interface, and its entries there lack
// the free function every lookup calls.
struct TLong_Paths_Config {
  git_config_backend Backend{};

  TLong_Paths_Config() {
    Backend.version = GIT_CONFIG_BACKEND_VERSION;
    Backend.readonly = 1;
    Backend.open = [](git_config_backend*, git_config_level_t, const git_repository*) { return 0; };
    Backend.get = [](git_config_backend*, const char* key, git_config_entry** entry) {
      if (std::strcmp(key, "core.longpaths") != 0) {
        return static_cast<int>(GIT_ENOTFOUND);
      }
      auto* found = new git_config_entry{};
      found->name = "core.longpaths";
      found->value = "true";
      found->level = GIT_CONFIG_LEVEL_APP;
      found->free = [](git_config_entry* done) { delete done; };
      *entry = found;
      return 0;
    };
    Backend.set = [](git_config_backend*, const char*, const char*) { return -1; };
    Backend.set_multivar = [](git_config_backend*, const char*, const char*, const char*) {
      return -1;
    };
    Backend.del = [](git_config_backend*, const char*) { return -1; };
    Backend.del_multivar = [](git_config_backend*, const char*, const char*) { return -1; };
    // Listed nowhere: only lookups by name need it.
    Backend.iterator = [](git_config_iterator** iterator, git_config_backend* backend) {
      auto* empty = new git_config_iterator{};
      empty->backend = backend;
      empty->next = [](git_config_entry**, git_config_iterator*) {
        return static_cast<int>(GIT_ITEROVER);
      };
      empty->free = [](git_config_iterator* done) { delete done; };
      *iterator = empty;
      return 0;
    };
    Backend.snapshot = [](git_config_backend** copy, git_config_backend*) {
      *copy = &(new TLong_Paths_Config)->Backend;
      return 0;
    };
    Backend.lock = [](git_config_backend*) { return -1; };
    Backend.unlock = [](git_config_backend*, int) { return 0; };
    Backend.free = [](git_config_backend* done) {
      delete reinterpret_cast<TLong_Paths_Config*>(done);
    };
  }
};

// On Windows libgit2 takes no path in the work tree past MAX_PATH (an attribute file on the
// way to a deep file among them) unless core.longpaths is set, as git there will not check
// such a file out. The rules only read, and read through the long path form: the limit is
// lifted for this repository in memory, never in a file.
void Allow_Long_Paths(git_repository* repo) {
  git_config* config = nullptr;
  if (git_repository_config(&config, repo) != 0) {
    return;
  }
  auto* backend = new TLong_Paths_Config;
  if (git_config_add_backend(config, &backend->Backend, GIT_CONFIG_LEVEL_APP, repo, 0) != 0) {
    backend->Backend.free(&backend->Backend);
  }
  git_config_free(config);
}
#endif

// The configuration files git reads, where the environment changes them and libgit2 1.5
// would not see it (GIT_CONFIG_GLOBAL, GIT_CONFIG_SYSTEM, GIT_CONFIG_NOSYSTEM); false when the
// environment leaves them as libgit2 finds them, or on failure.
bool Use_Git_Environment_Config(git_repository* repo, const std::string& git_folder) {
  const char* global = getenv("GIT_CONFIG_GLOBAL");
  const char* system = getenv("GIT_CONFIG_SYSTEM");
  const bool no_system = Env_Flag("GIT_CONFIG_NOSYSTEM");
  if (global == nullptr && system == nullptr && !no_system) {
    return false;
  }
  git_config* config = nullptr;
  if (git_config_new(&config) != 0) {
    return false;
  }
  const auto add = [&](const std::string& path, git_config_level_t level) {
    struct stat info {};
    return path.empty() || stat(path.c_str(), &info) != 0 ||
           git_config_add_file_ondisk(config, path.c_str(), level, repo, 0) == 0;
  };
  const auto found = [](int (*find)(git_buf*)) {
    git_buf buffer = GIT_BUF_INIT;
    std::string path = find(&buffer) == 0 ? std::string(buffer.ptr, buffer.size) : "";
    git_buf_dispose(&buffer);
    return path;
  };
  bool added = no_system || add(system != nullptr ? system : found(git_config_find_system),
                                GIT_CONFIG_LEVEL_SYSTEM);
  if (global != nullptr) {
    added = added && add(global, GIT_CONFIG_LEVEL_GLOBAL);
  } else {
    added = added && add(found(git_config_find_xdg), GIT_CONFIG_LEVEL_XDG) &&
            add(found(git_config_find_global), GIT_CONFIG_LEVEL_GLOBAL);
  }
  added = added && add(git_folder + "config", GIT_CONFIG_LEVEL_LOCAL) &&
          git_repository_set_config(repo, config) == 0;
  git_config_free(config);
  return added;
}

std::unique_ptr<TRepository> Open_Repository(const std::string& folder) {
  Use_Git_Library();
  git_repository* repo = nullptr;
  const std::optional<std::string> ceiling = Ceiling_Folders();
  if (git_repository_open_ext(&repo, folder.c_str(), 0, Text_Or_Null(ceiling)) != 0) {
    return nullptr;
  }
  auto repository = std::make_unique<TRepository>();
  repository->Repo = repo;
  Use_Git_Environment_Config(repo, git_repository_path(repo));
#ifdef _WIN32
  Allow_Long_Paths(repo);
#endif
  if (git_repository_is_bare(repo) != 0 || git_repository_workdir(repo) == nullptr) {
    return nullptr;
  }
  const std::optional<std::string> resolved = Resolved_Path(git_repository_workdir(repo));
  if (!resolved) {
    return nullptr;
  }
  repository->Work_Tree = *resolved;
  repository->Git_Folder = git_repository_path(repo);
  repository->Autocrlf = "false";
  repository->Eol = "native";
  git_config* config = nullptr;
  if (git_repository_config_snapshot(&config, repo) == 0) {
    const char* value = nullptr;
    if (git_config_get_string(&value, config, "core.autocrlf") == 0) {
      const std::string lower = Lower(value);
      int flag = 0;
      repository->Autocrlf = lower == "input"                                   ? "input"
                             : git_config_parse_bool(&flag, value) == 0 && flag ? "true"
                                                                                : "false";
    }
    if (git_config_get_string(&value, config, "core.eol") == 0) {
      repository->Eol = Lower(value);
    }
    int ignore_case = 0;
    repository->Ignore_Case =
        git_config_get_bool(&ignore_case, config, "core.ignorecase") == 0 && ignore_case != 0;
    // `git sparse-checkout` sets core.sparseCheckout in the work tree's own configuration,
    // which libgit2 does not read: that file, where git reads it, comes first.
    int worktree_config = 0;
    git_config* own = nullptr;
    if (git_config_get_bool(&worktree_config, config, "extensions.worktreeconfig") == 0 &&
        worktree_config != 0) {
      (void)git_config_open_ondisk(&own, (repository->Git_Folder + "config.worktree").c_str());
    }
    const auto flag = [&](const char* key) {
      int set = 0;
      return own != nullptr && git_config_get_bool(&set, own, key) == 0
                 ? set != 0
                 : git_config_get_bool(&set, config, key) == 0 && set != 0;
    };
    repository->Present_Clears_Skip =
        flag("core.sparsecheckout") && !flag("sparse.expectfilesoutsideofpatterns");
    git_config_free(own);
    std::vector<std::string> outer;
    // libgit2 expands "~/" in the path itself; a form it cannot expand leaves the answer to it.
    git_buf expanded = GIT_BUF_INIT;
    if (git_config_get_path(&expanded, config, "core.attributesfile") == 0) {
      outer.emplace_back(expanded.ptr, expanded.size);
    } else if (git_config_get_string(&value, config, "core.attributesfile") == 0) {
      repository->Outer_Attributes = true;
    }
    git_buf_dispose(&expanded);
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    if (xdg != nullptr && *xdg != '\0') {
      outer.push_back(std::string(xdg) + "/git/attributes");
    } else if (home != nullptr) {
      outer.push_back(std::string(home) + "/.config/git/attributes");
    }
    if (!Env_Flag("GIT_ATTR_NOSYSTEM")) {
      outer.emplace_back("/etc/gitattributes");
    }
    for (const std::string& path : outer) {
      if (access(path.c_str(), F_OK) == 0) {
        repository->Outer_Files.push_back(path);
      }
    }
    git_config_free(config);
  }
  return repository;
}

} // namespace

// --- per folder ------------------------------------------------------------------------------

struct TProject_Rules::TState {
  struct TFolder {
    std::string Canonical;
    TRepository* Repository = nullptr;
    std::string In_Tree; // the folder relative to the work tree, "" or ending in '/'
    bool Editorconfig_Above = false;
    // Some attribute file that applies here mentions text, eol, binary or crlf (or defines
    // a macro): only then is git asked, which costs more than the rest of a file's look.
    bool Attributes_Above = false;
    // Some attribute file that applies here mentions ident, or may (one read by libgit2 alone):
    // a checkout may then write what is not the index copy.
    bool Ident_Above = false;
    std::string Error; // a bad rule file on the way up
    // Per relevant .editorconfig glob here, the name endings that decide it when every one
    // is decided by a file's name alone (see Name_Glob_Endings); Name_Globs_Known false else.
    std::vector<std::vector<std::string>> Name_Globs;
    bool Name_Globs_Known = false;
    // The same for every gitattributes pattern that applies here (see Attribute_Name_Endings).
    std::vector<std::vector<std::string>> Attribute_Globs;
    bool Attribute_Globs_Known = false;
    // The rule files that exist on the way up, one path a line. Where every glob is decided
    // by the name alone, a file's answer depends only on these and on its name: folders with
    // the same files share their answers.
    std::string Editor_Files;
    std::string Attribute_Files;
  };

  // What libeditorconfig answered for a file, kept for the other files of its folder whose
  // names every relevant glob treats alike.
  struct TEditor_Answer {
    std::optional<TWanted> Wanted;
    std::string Rule;
    std::optional<bool> Final_Newline;
    std::string Final_Rule;
  };
  std::map<std::string, TEditor_Answer> Editor_Answers; // by Editor_Files and Name_Key

  // What git's attributes and configuration ask of a file, kept like TEditor_Answer.
  // How a tracked file's index copy takes part in git's answer.
  enum class TIndex_Use {
    None,    // the attributes alone decide (text, eol, -text, a filter)
    Auto,    // text=auto or core.autocrlf: git's content check and the index copy's breaks
    Unruled, // no text rule: a checkout writes the index copy as it is
  };
  struct TGit_Answer {
    std::optional<TWanted> Wanted;
    std::string Rule;
    bool Only_If_Text = false;
    TSkip Skip = TSkip::None;
    TIndex_Use Index = TIndex_Use::None;
    bool To_CRLF = false; // Auto: a checkout writes CR LF for a text's LF
  };
  TRules_Options Options;
  std::map<std::string, TGit_Answer> Git_Answers; // by Attribute_Files and Name_Key

  std::map<std::string, TFolder> Folders;                           // by the folder as given
  std::map<std::string, std::optional<std::string>> Canonicals;     // by the folder as given
  std::map<std::string, bool> Editorconfig_Above;                   // by canonical folder
  std::map<std::string, std::string> Git_Top;                       // by canonical folder
  std::map<std::string, TRepository*> Discovered;                   // by Git_Top
  std::map<std::string, std::unique_ptr<TRepository>> Repositories; // by .git folder
  std::map<std::string, TRule_File> Rule_Files;                     // by path
  std::map<std::string, std::string> Folded_Texts; // attribute files by path, ignorecase only

  // The folder whose files were last looked at, held open: a walk gives a folder's files one
  // after the other, and a name looked up in an open folder costs a fraction of a whole path.
  std::string Open_Folder;
  int Open_Folder_Fd = -1;
  ~TState() {
    if (Open_Folder_Fd >= 0) {
      close(Open_Folder_Fd);
    }
  }

  // lstat of the file name in folder (given as path); false when it cannot be looked at.
  bool Look_At(const TFolder& folder, const std::string& name, const std::string& path,
               struct stat& info) {
    if (Open_Folder != folder.Canonical) {
      if (Open_Folder_Fd >= 0) {
        close(Open_Folder_Fd);
      }
      Open_Folder = folder.Canonical;
      Open_Folder_Fd = open(folder.Canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return Open_Folder_Fd >= 0
               ? fstatat(Open_Folder_Fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
               : lstat(path.c_str(), &info) == 0;
  }

  const TRule_File& Attributes(const std::string& path) {
    auto found = Rule_Files.find(path);
    if (found == Rule_Files.end()) {
      found = Rule_Files.emplace(path, Read_Attributes(path)).first;
    }
    return found->second;
  }

  const TRule_File& Editorconfig(const std::string& path) {
    auto found = Rule_Files.find(path);
    if (found == Rule_Files.end()) {
      found = Rule_Files.emplace(path, Read_Editorconfig(path)).first;
    }
    return found->second;
  }

  // Whether a .editorconfig in folder or above it, up to the first root = true, sets a key
  // that matters here: libeditorconfig re-reads every folder's file on every lookup, which
  // only files under such a rule need.
  bool Has_Editorconfig(const std::string& canonical, std::string& error) {
    const auto found = Editorconfig_Above.find(canonical);
    if (found != Editorconfig_Above.end()) {
      return found->second;
    }
    const TRule_File& file = Editorconfig(Join(canonical, ".editorconfig"));
    bool above = file.Relevant;
    if (!file.Error.empty()) {
      error = file.Error;
    }
    // A folder that could not be resolved is relative: "." is as far up as it goes.
    if (!file.Root && !Is_Root(canonical) && Parent_Of(canonical) != canonical) {
      above = Has_Editorconfig(Parent_Of(canonical), error) || above;
    }
    Editorconfig_Above[canonical] = above;
    return above;
  }

  // The nearest of folder and the folders above it that holds a .git entry, as every work
  // tree's top does; "" where none does: libgit2 would find no repository, and is never
  // started (its start reads every CA certificate of the system, a cost out of all
  // proportion for a small tree).
  const std::string& Nearest_Git_Top(const std::string& canonical) {
    const auto found = Git_Top.find(canonical);
    if (found != Git_Top.end()) {
      return found->second;
    }
    const bool top_reached = Is_Root(canonical) || Parent_Of(canonical) == canonical;
    std::string top = Holds_Git_Entry(canonical) ? canonical
                      : !top_reached             ? Nearest_Git_Top(Parent_Of(canonical))
                                                 : std::string();
    return Git_Top.emplace(canonical, std::move(top)).first->second;
  }

  TRepository* Repository_For(const std::string& canonical) {
    // Not canonical, or limits set on the search: libgit2 searches from the folder itself.
    const bool own_search =
        Root_Size(canonical) == 0 || getenv("GIT_CEILING_DIRECTORIES") != nullptr;
    const std::string top = own_search ? canonical : Nearest_Git_Top(canonical);
    if (top.empty()) {
      return nullptr;
    }
    // Every folder below the same top shares its search's answer: one search per work tree
    // rather than one per folder.
    auto discovered = Discovered.find(top);
    if (discovered == Discovered.end()) {
      discovered = Discovered.emplace(top, Discover(top)).first;
    }
    TRepository* repository = discovered->second;
    // A folder inside .git itself is no part of the work tree.
    const std::string own = repository != nullptr ? repository->Work_Tree + "/.git" : "";
    if (repository != nullptr && (canonical == own || canonical.rfind(own + "/", 0) == 0)) {
      return nullptr;
    }
    return repository;
  }

  TRepository* Discover(const std::string& folder) {
    Use_Git_Library();
    git_buf found = GIT_BUF_INIT;
    const std::optional<std::string> ceiling = Ceiling_Folders();
    if (git_repository_discover(&found, folder.c_str(), 0, Text_Or_Null(ceiling)) != 0) {
      return nullptr;
    }
    const std::string git_folder(found.ptr, found.size);
    git_buf_dispose(&found);
    auto known = Repositories.find(git_folder);
    if (known == Repositories.end()) {
      std::unique_ptr<TRepository> repository = Open_Repository(git_folder);
      if (repository != nullptr) {
        repository->Index = Index_Snapshot(repository->Git_Folder + "index");
        if (repository->Index != nullptr &&
            !Use_Index_Attributes(repository->Repo, repository->Index->Attributes)) {
          repository->Index = nullptr;
        }
      }
      known = Repositories.emplace(git_folder, std::move(repository)).first;
    }
    return known->second.get();
  }

  // The folder given resolved (Resolved_Path), from its parent's where the name is a plain
  // folder there: a walk asks for the folders of a tree one below the other, and realpath
  // reads every name of a path on its way, for each.
  std::optional<std::string> Canonical_Of(const std::string& given) {
    const auto known = Canonicals.find(given);
    if (known != Canonicals.end()) {
      return known->second;
    }
    std::optional<std::string> canonical;
    const std::string parent = Parent_Of(given);
    const std::size_t slash = given.find_last_of('/');
    const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    if (parent != given && !name.empty()) {
      if (const std::optional<std::string> above = Canonical_Of(parent)) {
        canonical = Resolved_Below(*above, name);
      }
    }
    if (!canonical) {
      canonical = Resolved_Path(given);
    }
    return Canonicals.emplace(given, canonical).first->second;
  }

  TFolder& Folder(const std::string& given) {
    auto found = Folders.find(given);
    if (found != Folders.end()) {
      return found->second;
    }
    TFolder folder;
    folder.Canonical = Canonical_Of(given).value_or(given);
    folder.Repository = Repository_For(folder.Canonical);
    if (folder.Repository != nullptr) {
      const std::string& tree = folder.Repository->Work_Tree;
      folder.In_Tree = In_Tree_Of(tree, folder.Canonical);
      // Every attribute file on the way up must be sound.
      TRepository& repository = *folder.Repository;
      const TRule_File& info = Attributes(repository.Git_Folder + "info/attributes");
      folder.Error = info.Error;
      folder.Attributes_Above = repository.Outer_Attributes || info.Mentions;
      folder.Ident_Above = repository.Outer_Attributes || info.Ident;
      // A file outside the tree named in a form not read here, and patterns matched in any
      // case, are left to libgit2 (or to Folded_Attributes).
      folder.Attribute_Globs_Known = !repository.Outer_Attributes && !repository.Ignore_Case;
      Add_Attribute_Globs(folder, info, "");
      folder.Attribute_Files = repository.Git_Folder + "info/attributes\n";
      // The global and system files: git warns of a line it cannot take there and goes on,
      // and so does libgit2; only the shortcut is not taken.
      for (const std::string& outer : repository.Outer_Files) {
        const TRule_File& file = Attributes(outer);
        folder.Attributes_Above = folder.Attributes_Above || file.Mentions || !file.Error.empty();
        folder.Ident_Above = folder.Ident_Above || file.Ident || !file.Error.empty();
        folder.Attribute_Globs_Known = folder.Attribute_Globs_Known && file.Error.empty();
        Add_Attribute_Globs(folder, file, "");
        folder.Attribute_Files += outer + '\n';
      }
      std::string at = folder.Canonical;
      while (folder.Error.empty()) {
        const TRule_File& file = Attributes(Join(at, ".gitattributes"));
        folder.Error = file.Error;
        folder.Attributes_Above = folder.Attributes_Above || file.Mentions;
        folder.Ident_Above = folder.Ident_Above || file.Ident;
        Add_Attribute_Globs(folder, file, In_Tree_Of(tree, at));
        if (file.Exists) {
          folder.Attribute_Files += Join(at, ".gitattributes") + '\n';
        }
        // Without the file in the work tree, libgit2 reads the one in the index, whose
        // lines are not read here: git is asked for every file.
        if (!file.Exists && Index_Holds(repository, In_Tree_Of(tree, at) + ".gitattributes")) {
          folder.Attributes_Above = true;
          folder.Ident_Above = true;
          folder.Attribute_Globs_Known = false;
        }
        if (at.size() <= tree.size()) {
          break;
        }
        at = Parent_Of(at);
      }
      if (!folder.Attribute_Globs_Known) {
        folder.Attribute_Globs.clear();
      }
    }
    std::string editorconfig_error;
    folder.Editorconfig_Above = Has_Editorconfig(folder.Canonical, editorconfig_error);
    if (folder.Error.empty()) {
      folder.Error = editorconfig_error;
    }
    if (folder.Editorconfig_Above && folder.Error.empty()) {
      Find_Name_Globs(folder);
    }
    return Folders.emplace(given, std::move(folder)).first->second;
  }

  // base: the attribute file's folder relative to the work tree ("" or ending in '/').
  static void Add_Attribute_Globs(TFolder& folder, const TRule_File& file,
                                  const std::string& base) {
    for (const std::string& pattern : file.Patterns) {
      if (!folder.Attribute_Globs_Known) {
        return;
      }
      std::optional<std::vector<std::string>> endings =
          Attribute_Endings_In(pattern, base, folder.In_Tree);
      if (endings) {
        folder.Attribute_Globs.push_back(std::move(*endings));
      } else {
        folder.Attribute_Globs_Known = false;
      }
    }
  }

  // Whether the repository's index holds a .gitattributes at this path in the tree.
  static bool Index_Holds(const TRepository& repository, const std::string& in_tree) {
    // An index that cannot be read may hold anything: git is asked, and reads it itself.
    return repository.Index == nullptr ||
           Find_Entry(repository.Index->Attributes, in_tree) != nullptr;
  }

  // The relevant globs of the .editorconfig files libeditorconfig reads for this folder's
  // files, when a name alone decides each of them: then libeditorconfig is asked once per
  // kind of name in a folder rather than once per file, and reads every file up the tree
  // again on each call.
  void Find_Name_Globs(TFolder& folder) {
    std::string at = folder.Canonical;
    for (;;) {
      const std::string path = Join(at, ".editorconfig");
      const TRule_File& file = Editorconfig(path);
      if (file.Exists) {
        folder.Editor_Files += path + '\n';
      }
      if (file.Unsure) {
        folder.Name_Globs.clear();
        return;
      }
      for (const std::string& glob : file.Globs) {
        std::optional<std::vector<std::string>> endings = Name_Glob_Endings(glob);
        if (!endings) {
          folder.Name_Globs.clear();
          return;
        }
        folder.Name_Globs.push_back(std::move(*endings));
      }
      // A folder that could not be resolved is relative: "." is as far up as it goes.
      if (file.Root || Is_Root(at) || Parent_Of(at) == at) {
        break;
      }
      at = Parent_Of(at);
    }
    folder.Name_Globs_Known = true;
  }

  // The attribute files that apply in folder, the one that wins first, for
  // detail::Folded_Attributes: a .gitattributes gone from the work tree is read from the
  // index, as git reads it.
  std::vector<detail::TAttribute_Source> Folded_Sources(const TFolder& folder) {
    const TRepository& repository = *folder.Repository;
    std::vector<detail::TAttribute_Source> sources;
    const auto add = [&](const std::string& path, const std::string& index_path,
                         const std::string& base, bool macros) {
      auto found = Folded_Texts.find(path);
      if (found == Folded_Texts.end()) {
        std::string text;
        TRule_File file;
        if (!Read_Rule_File(path, text, file) && !file.Exists && !index_path.empty() &&
            repository.Index != nullptr) {
          const TIndex_Entry* entry = Find_Entry(repository.Index->Attributes, index_path);
          git_blob* blob = nullptr;
          if (entry != nullptr && git_blob_lookup(&blob, repository.Repo, &entry->Entry.id) == 0) {
            text.assign(static_cast<const char*>(git_blob_rawcontent(blob)),
                        static_cast<std::size_t>(git_blob_rawsize(blob)));
            git_blob_free(blob);
          }
        }
        found = Folded_Texts.emplace(path, std::move(text)).first;
      }
      sources.push_back({found->second, base, macros});
    };
    add(repository.Git_Folder + "info/attributes", "", "", true);
    std::string base = folder.In_Tree;
    for (;;) {
      add(repository.Work_Tree + "/" + base + ".gitattributes", base + ".gitattributes", base,
          base.empty());
      if (base.empty()) {
        break;
      }
      const std::size_t slash = base.find_last_of('/', base.size() - 2);
      base = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    }
    for (const std::string& outer : repository.Outer_Files) {
      add(outer, "", "", true);
    }
    return sources;
  }

  // What libgit2 says of the file name in folder (which has a repository), as git's
  // convert.c combines the attributes and the configuration; false with the error's text
  // when git fails.
  bool Ask_Git(const TFolder& folder, const std::string& name, TGit_Answer& answer,
               std::string& error) {
    const TRepository& repository = *folder.Repository;
    const std::string in_tree = folder.In_Tree + name;
    const char* names[] = {"text", "eol", "crlf", "binary", "filter", "working-tree-encoding"};
    constexpr std::size_t count = std::size(names);
    git_attr_value_t kinds[count] = {};
    std::string strings[count];
    if (folder.Attributes_Above && repository.Ignore_Case) {
      const std::map<std::string, detail::TAttribute> got = detail::Folded_Attributes(
          Folded_Sources(folder), in_tree, std::vector<std::string>(names, names + count));
      for (std::size_t i = 0; i < count; ++i) {
        const detail::TAttribute& attribute = got.at(names[i]);
        using TAttribute_State = detail::TAttribute::TState;
        kinds[i] = attribute.State == TAttribute_State::Set     ? GIT_ATTR_VALUE_TRUE
                   : attribute.State == TAttribute_State::Unset ? GIT_ATTR_VALUE_FALSE
                   : attribute.State == TAttribute_State::Value ? GIT_ATTR_VALUE_STRING
                                                                : GIT_ATTR_VALUE_UNSPECIFIED;
        strings[i] = attribute.Value;
      }
    } else if (folder.Attributes_Above) {
      const char* values[count] = {};
      if (git_attr_get_many(values, repository.Repo, GIT_ATTR_CHECK_FILE_THEN_INDEX,
                            in_tree.c_str(), count, names) != 0) {
        error = Git_Error_Text();
        return false;
      }
      for (std::size_t i = 0; i < count; ++i) {
        kinds[i] = git_attr_value(values[i]);
        strings[i] = kinds[i] == GIT_ATTR_VALUE_STRING ? values[i] : "";
      }
    }
    const auto is = [&](std::size_t i, const char* value) {
      return kinds[i] == GIT_ATTR_VALUE_STRING && strings[i] == value;
    };
    git_attr_value_t text = kinds[0];
    bool text_auto = is(0, "auto");
    std::optional<TWanted> eol =
        kinds[1] == GIT_ATTR_VALUE_STRING ? Wanted_From_Ending(strings[1]) : std::nullopt;
    // The attribute crlf of old: set is text, unset -text, "input" eol=lf.
    if (text == GIT_ATTR_VALUE_UNSPECIFIED) {
      const git_attr_value_t crlf = kinds[2];
      text = crlf == GIT_ATTR_VALUE_STRING ? GIT_ATTR_VALUE_UNSPECIFIED : crlf;
      eol = is(2, "input") && !eol ? std::optional<TWanted>(TWanted::Unix) : eol;
    }
    // A filter or another encoding in the work tree: the index copy is not what a checkout
    // writes, and only the attributes are read.
    const bool converted = kinds[4] == GIT_ATTR_VALUE_STRING || kinds[5] == GIT_ATTR_VALUE_STRING;
    // The ending text files get from the configuration, as git's convert.c picks it.
    const TWanted configured = repository.Autocrlf == "true"    ? TWanted::PC
                               : repository.Autocrlf == "input" ? TWanted::Unix
                               : repository.Eol == "crlf"       ? TWanted::PC
                                                                : TWanted::Unix;
    const bool renormalize = Options.Renormalize;
    if (text == GIT_ATTR_VALUE_FALSE) {
      answer.Wanted = TWanted::Skip;
      answer.Skip = kinds[3] == GIT_ATTR_VALUE_TRUE ? TSkip::Binary : TSkip::Text_Unset;
      answer.Rule = Attribute_Rule(folder, in_tree, false);
    } else if (eol || text == GIT_ATTR_VALUE_TRUE || text_auto) {
      answer.Wanted = renormalize ? TWanted::Unix : eol ? *eol : configured;
      answer.Only_If_Text = text_auto;
      answer.Rule = Attribute_Rule(folder, in_tree, eol.has_value());
      answer.Index = text_auto && !converted ? TIndex_Use::Auto : TIndex_Use::None;
      answer.To_CRLF = answer.Wanted == TWanted::PC;
    } else if (repository.Autocrlf != "false") {
      answer.Wanted = renormalize ? TWanted::Unix : configured;
      answer.Only_If_Text = true;
      answer.Rule = "core.autocrlf=" + repository.Autocrlf;
      answer.Index = converted ? TIndex_Use::None : TIndex_Use::Auto;
      answer.To_CRLF = answer.Wanted == TWanted::PC;
    } else if (!converted && !renormalize) {
      answer.Index = TIndex_Use::Unruled;
    }
    return true;
  }

  // Whether the file's index entry tells git to leave the work tree's copy alone, as git reads
  // the entry: skip-worktree (checkout, reset and read-tree never write the file, status and
  // add never look at it) or assume-unchanged (status never looks at it, and only a forced
  // checkout writes it). Either bit is set so that the file's content stays the user's.
  TSkip Left_Alone_By_Git(const TFolder& folder, const std::string& name) const {
    const TRepository& repository = *folder.Repository;
    const TIndex_Entry* entry = repository.Index != nullptr
                                    ? Find_Entry(repository.Index->Files, folder.In_Tree + name)
                                    : nullptr;
    if (entry == nullptr) {
      return TSkip::None;
    }
    // The file is present: it was found or named.
    if ((entry->Entry.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0 &&
        !repository.Present_Clears_Skip) {
      return TSkip::Skip_Worktree;
    }
    return (entry->Entry.flags & GIT_INDEX_ENTRY_VALID) != 0 ? TSkip::Assume_Unchanged
                                                             : TSkip::None;
  }

  // What the index copy of the file (or, for --renormalize, its content) makes of git's
  // answer: a checkout writes the index copy, turned to CR LF only where the answer says so
  // and git's content check takes it as text; a file unchanged since (git's stat data) is
  // kept as it is. Leaves the answer as the attributes give it where the file is untracked
  // or cannot be read.
  void Ask_Index(const TFolder& folder, const std::string& name, const std::string& path,
                 const struct stat* known, int fd, const TGit_Answer& answer, TFile_Rule& result,
                 std::optional<TWanted>& wanted, std::string& rule, bool& keep) {
    const TRepository& repository = *folder.Repository;
    const auto decided = [&](std::optional<TWanted> now, const char* index) {
      wanted = now;
      rule = rule.empty() ? std::string(index) : rule + ", " + index;
      result.Only_If_Text = false;
    };
    if (Options.Renormalize) {
      // git add --renormalize takes a text's CR LF to LF, and leaves what it takes as binary.
      if (const std::optional<TText_Stats> stats =
              fd >= 0 ? Descriptor_Text_Stats(fd) : File_Text_Stats(path)) {
        if (stats->Binary()) {
          result.Skip = TSkip::Binary_Content;
          decided(TWanted::Skip, "content: binary");
        } else {
          result.Only_If_Text = false;
        }
      }
      return;
    }
    const TIndex_Entry* entry = repository.Index != nullptr
                                    ? Find_Entry(repository.Index->Files, folder.In_Tree + name)
                                    : nullptr;
    if (entry == nullptr) {
      return;
    }
    result.Tracked = true;
    struct stat info {};
    if (known != nullptr) {
      info = *known;
    }
    result.Unchanged = (known != nullptr || Look_At(folder, name, path, info)) &&
                       Unchanged_Since_Index(*repository.Index, entry->Entry, info);
    // git itself leaves such a file alone, whatever its breaks, which are not read here: the
    // caller, which reads the file anyway, tells whether they are what .editorconfig asks.
    // Only a final break to add under text=auto needs git's word that the file is text.
    if (result.Unchanged && (answer.Index != TIndex_Use::Auto || !result.Final_Newline)) {
      keep = true;
      decided(TWanted::Consistent, "index: unchanged");
      return;
    }
    // Unchanged here: text=auto with a final break to add, which needs the index copy's word.
    std::optional<TText_Stats> from_checkout;
    if (result.Unchanged && !folder.Ident_Above) {
      from_checkout = Index_Stats_From_Checkout(folder.Repository->Object_Database(),
                                                entry->Entry.id, path, info, answer.To_CRLF);
    }
    TText_Stats stats;
    if (from_checkout) {
      stats = *from_checkout;
    } else {
      git_blob* blob = nullptr;
      if (git_blob_lookup(&blob, repository.Repo, &entry->Entry.id) != 0) {
        return;
      }
      stats = Text_Stats(static_cast<const unsigned char*>(git_blob_rawcontent(blob)),
                         static_cast<std::size_t>(git_blob_rawsize(blob)));
      git_blob_free(blob);
    }
    result.Index_Breaks = stats.Breaks();
    if (answer.Index == TIndex_Use::Auto) {
      if (stats.Binary()) {
        result.Skip = TSkip::Binary_Content;
        decided(TWanted::Skip, "index: binary");
      } else if (answer.To_CRLF && stats.Lone_LF > 0 && stats.CR_LF == 0) {
        decided(TWanted::PC, "index: LF");
      } else if (stats.CR_LF > 0 && stats.Lone_LF > 0) {
        keep = true;
        decided(TWanted::Consistent, "index: mixed");
      } else if (stats.CR_LF > 0) {
        decided(TWanted::PC, "index: CR LF");
      } else if (stats.Lone_LF > 0) {
        decided(TWanted::Unix, "index: LF");
      }
      return;
    }
    // No text rule: the index copy's breaks as they are.
    const int kinds =
        (stats.Lone_LF > 0 ? 1 : 0) + (stats.CR_LF > 0 ? 1 : 0) + (stats.Lone_CR > 0 ? 1 : 0);
    if (kinds > 1) {
      keep = true;
      decided(TWanted::Consistent, "index: mixed");
    } else if (stats.Lone_LF > 0) {
      decided(TWanted::Unix, "index: LF");
    } else if (stats.CR_LF > 0) {
      decided(TWanted::PC, "index: CR LF");
    } else if (stats.Lone_CR > 0) {
      decided(TWanted::Mac, "index: CR");
    }
  }

  // "FILE:LINE" of the line that decided key for path, nearest files first.
  std::string Attribute_Rule(const TFolder& folder, const std::string& in_tree, bool eol) {
    const TRepository& repository = *folder.Repository;
    std::vector<std::pair<std::string, std::string>> files; // path, its base in the tree
    files.emplace_back(repository.Git_Folder + "info/attributes", "");
    std::string base = folder.In_Tree;
    for (;;) {
      files.emplace_back(repository.Work_Tree + "/" + base + ".gitattributes", base);
      if (base.empty()) {
        break;
      }
      const std::size_t slash = base.find_last_of('/', base.size() - 2);
      base = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    }
    // A line may set text or eol through a macro, defined at the top only (binary is git's).
    std::map<std::string, TRule_Line> macros = Attributes(files.back().first).Macros;
    macros.merge(std::map<std::string, TRule_Line>(Attributes(files.front().first).Macros));
    for (const std::string& outer : repository.Outer_Files) {
      files.emplace_back(outer, "");
      macros.merge(std::map<std::string, TRule_Line>(Attributes(outer).Macros));
    }
    macros["binary"].Text = true;
    const auto mentions = [&](const TRule_Line& line) {
      return (eol ? line.Eol : line.Text) ||
             std::any_of(line.Names.begin(), line.Names.end(), [&](const std::string& name) {
               const auto macro = macros.find(name);
               return macro != macros.end() && (eol ? macro->second.Eol : macro->second.Text);
             });
    };
    for (const auto& [path, file_base] : files) {
      const TRule_File& file = Attributes(path);
      for (auto line = file.Lines.rbegin(); line != file.Lines.rend(); ++line) {
        if (line->Pattern.rfind("[attr]", 0) != 0 && mentions(*line) &&
            Attribute_Pattern_Matches(line->Pattern, file_base, in_tree,
                                      repository.Ignore_Case ? FNM_CASEFOLD : 0)) {
          return path + ":" + std::to_string(line->Number);
        }
      }
    }
    return {};
  }

  std::string Editorconfig_Rule(const TFolder& folder, const std::string& value,
                                bool final_newline = false) {
    std::string at = folder.Canonical;
    for (;;) {
      const std::string path = Join(at, ".editorconfig");
      const TRule_File& file = Editorconfig(path);
      const std::vector<TRule_Line>& lines = final_newline ? file.Final_Lines : file.Lines;
      for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->Value == value) {
          return path + ":" + std::to_string(line->Number);
        }
      }
      if (file.Root || Is_Root(at) || Parent_Of(at) == at) {
        return {};
      }
      at = Parent_Of(at);
    }
  }
};

TProject_Rules::TProject_Rules() : TProject_Rules(TRules_Options{}) {}

TProject_Rules::TProject_Rules(const TRules_Options& options) : State_(std::make_unique<TState>()) {
  State_->Options = options;
}

TProject_Rules::~TProject_Rules() = default;

TFile_Rule TProject_Rules::Rule_For(const std::string& given, const struct stat* info, int fd) {
  TFile_Rule result;
  const std::string path = Slashed(given);
  const std::string parent = Parent_Of(path);
  const TState::TFolder& folder = State_->Folder(parent);
  if (!folder.Error.empty()) {
    result.Error = folder.Error;
    return result;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  // git: an entry it leaves alone, whatever the rules ask.
  if (folder.Repository != nullptr) {
    result.Skip = State_->Left_Alone_By_Git(folder, name);
    if (result.Skip != TSkip::None) {
      result.Wanted = TWanted::Skip;
      result.Tracked = true;
      result.Rule =
          result.Skip == TSkip::Skip_Worktree ? "index: skip-worktree" : "index: assume-unchanged";
      return result;
    }
  }

  // git: what a checkout writes.
  std::optional<TWanted> git_wanted;
  std::string git_rule;
  TState::TGit_Answer git_answer;
  if (folder.Repository != nullptr) {
    const std::string git_key =
        folder.Attribute_Globs_Known
            ? folder.Attribute_Files + Name_Key(name, folder.Attribute_Globs)
            : std::string();
    const auto known_git =
        git_key.empty() ? State_->Git_Answers.end() : State_->Git_Answers.find(git_key);
    TState::TGit_Answer asked;
    const TState::TGit_Answer* answer =
        known_git != State_->Git_Answers.end() ? &known_git->second : nullptr;
    if (answer == nullptr) {
      if (!State_->Ask_Git(folder, name, asked, result.Error)) {
        result.Error = path + ": " + result.Error;
        return result;
      }
      answer = git_key.empty()
                   ? &asked
                   : &State_->Git_Answers.emplace(git_key, std::move(asked)).first->second;
    }
    git_wanted = answer->Wanted;
    git_rule = answer->Rule;
    result.Only_If_Text = answer->Only_If_Text;
    result.Skip = answer->Skip;
    git_answer = *answer;
  }

  // .editorconfig: what an editor writes.
  std::optional<TWanted> editor_wanted;
  std::string editor_rule;
  const std::string answer_key = folder.Name_Globs_Known
                                     ? folder.Editor_Files + Name_Key(name, folder.Name_Globs)
                                     : std::string();
  const auto known =
      answer_key.empty() ? State_->Editor_Answers.end() : State_->Editor_Answers.find(answer_key);
  if (known != State_->Editor_Answers.end()) {
    editor_wanted = known->second.Wanted;
    editor_rule = known->second.Rule;
    if (known->second.Final_Newline) {
      result.Final_Newline = *known->second.Final_Newline;
      result.Final_Rule = known->second.Final_Rule;
    }
  } else if (folder.Editorconfig_Above) {
    std::optional<bool> final_newline;
    const std::string full = Join(folder.Canonical, name);
    editorconfig_handle handle = editorconfig_handle_init();
    const int status = editorconfig_parse(full.c_str(), handle);
    if (status != 0) {
      if (status > 0) {
        const char* file = editorconfig_handle_get_err_file(handle);
        result.Error = std::string(file != nullptr ? file : ".editorconfig") + ":" +
                       std::to_string(status) + ": malformed line";
      } else {
        result.Error = full + ": " + editorconfig_get_error_msg(status);
      }
      editorconfig_handle_destroy(handle);
      return result;
    }
    const int count = editorconfig_handle_get_name_value_count(handle);
    for (int i = 0; i < count; ++i) {
      const char* key = nullptr;
      const char* value = nullptr;
      editorconfig_handle_get_name_value(handle, i, &key, &value);
      if (std::strcmp(key, "end_of_line") == 0) {
        editor_wanted = Wanted_From_Ending(Lower(value));
        if (editor_wanted) {
          editor_rule = State_->Editorconfig_Rule(folder, Lower(value));
        }
      } else if (std::strcmp(key, "insert_final_newline") == 0) {
        final_newline = Lower(value) == "true";
        result.Final_Newline = *final_newline;
        result.Final_Rule =
            *final_newline ? State_->Editorconfig_Rule(folder, "true", true) : std::string();
      }
    }
    editorconfig_handle_destroy(handle);
    if (!answer_key.empty()) {
      State_->Editor_Answers[answer_key] = {editor_wanted, editor_rule, final_newline,
                                            result.Final_Rule};
    }
  }

  // The index copy, where git's answer depends on it: text=auto and core.autocrlf, and
  // tracked files that no rule covers, of either rule file.
  bool git_keep = false;
  if (git_answer.Index == TState::TIndex_Use::Auto ||
      (git_answer.Index == TState::TIndex_Use::Unruled && !editor_wanted)) {
    State_->Ask_Index(folder, name, path, info, fd, git_answer, result, git_wanted, git_rule,
                      git_keep);
  }

  if (git_keep && result.Unchanged && editor_wanted) {
    result.Wanted = *editor_wanted;
    result.Rule = git_rule;
    result.Other_Rule = editor_rule;
    result.Keep_Breaks = true;
  } else if (git_wanted == TWanted::Skip) {
    result.Wanted = TWanted::Skip;
    result.Rule = git_rule;
    result.Final_Newline = false;
    result.Final_Rule.clear();
  } else if (git_wanted && editor_wanted && *git_wanted != *editor_wanted) {
    result.Wanted = TWanted::Conflict;
    result.Rule = git_rule;
    result.Other_Rule = editor_rule;
  } else if (git_wanted) {
    result.Wanted = *git_wanted;
    result.Rule = git_rule;
    result.Keep_Breaks = git_keep;
  } else if (editor_wanted) {
    result.Wanted = *editor_wanted;
    result.Rule = editor_rule;
  }
  return result;
}

// --- what git sees ---------------------------------------------------------------------------

bool Files_Git_Sees(const std::string& folder, std::vector<std::string>& files,
                    std::string& error) {
  // Outside a work tree libgit2 is not even started (see Nearest_Git_Top).
  std::string canonical;
  if (!Lies_Below_Git_Entry(folder, canonical)) {
    return false;
  }
  std::unique_ptr<TRepository> repository = Open_Repository(canonical);
  if (!repository) {
    return false;
  }
  const std::string& tree = repository->Work_Tree;
  // Only the folder's own repository: a folder inside .git is not part of the work tree.
  if (canonical.find("/.git", tree.size()) != std::string::npos &&
      (canonical.size() == tree.size() + 5 || canonical.rfind(tree + "/.git/", 0) == 0)) {
    return false;
  }
  const std::string prefix = In_Tree_Of(tree, canonical);
  std::vector<std::string> in_tree;

  git_index* index = nullptr;
  struct stat index_info {};
  const std::string identity = Index_Identity(repository->Git_Folder + "index", index_info);
  if (git_repository_index(&index, repository->Repo) != 0) {
    error = Git_Error_Text();
    return false;
  }
  Remember_Index(identity, Snapshot_Of(index, index_info));
  const std::size_t count = git_index_entrycount(index);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    // Regular files only: links, submodules and conflicting stages beyond the first are not.
    if (entry == nullptr || (entry->mode & 0170000) != 0100000 ||
        GIT_INDEX_ENTRY_STAGE(entry) > 1) {
      continue;
    }
    const std::string path = entry->path;
    if (path.compare(0, prefix.size(), prefix) == 0) {
      in_tree.push_back(path);
    }
  }
  // Only files new to git and files gone matter here. To tell whether a tracked file changed,
  // libgit2's status reads, filters and hashes every one whose stat data is not its entry's
  // (each after an attribute lookup): in a copied tree, or after a checkout of another
  // branch, that was most of a run, on one thread before any file is looked at. Entries
  // marked to skip the work tree are only looked for; the index is not read again (no
  // refresh), so that the marks stand.
  Mark_Skipping_Work_Tree(index);
  git_index_free(index);

  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_WORKDIR_ONLY;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                  GIT_STATUS_OPT_EXCLUDE_SUBMODULES | GIT_STATUS_OPT_NO_REFRESH;
  std::string limit = prefix;
  char* limit_text = limit.data();
  if (!prefix.empty()) {
    options.pathspec.strings = &limit_text;
    options.pathspec.count = 1;
  }
  git_status_list* status = nullptr;
  if (git_status_list_new(&status, repository->Repo, &options) != 0) {
    error = Git_Error_Text();
    return false;
  }
  std::vector<std::string> gone;
  const std::size_t changes = git_status_list_entrycount(status);
  for (std::size_t i = 0; i < changes; ++i) {
    const git_status_entry* entry = git_status_byindex(status, i);
    if (entry == nullptr || entry->index_to_workdir == nullptr) {
      continue;
    }
    const char* path = entry->index_to_workdir->new_file.path;
    if (path == nullptr || std::strncmp(path, prefix.c_str(), prefix.size()) != 0) {
      continue;
    }
    if ((entry->status & GIT_STATUS_WT_NEW) != 0) {
      in_tree.emplace_back(path);
    } else if ((entry->status & GIT_STATUS_WT_DELETED) != 0) {
      gone.emplace_back(path);
    }
  }
  git_status_list_free(status);

  std::sort(in_tree.begin(), in_tree.end());
  in_tree.erase(std::unique(in_tree.begin(), in_tree.end()), in_tree.end());
  std::sort(gone.begin(), gone.end());
  const std::string lead = Slashed(folder).back() == '/' ? folder : folder + "/";
  for (const std::string& path : in_tree) {
    if (!std::binary_search(gone.begin(), gone.end(), path)) {
      files.push_back(lead + path.substr(prefix.size()));
    }
  }
  return true;
}

} // namespace zentrova::rules
