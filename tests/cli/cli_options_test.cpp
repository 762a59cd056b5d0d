// The command line of zentrova-cli on its own: what each option stores, which combinations
// are refused and with which words, and that the help and the manual page name every option.
#include "cli_options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zentrova::TBOM_Action;
using zentrova::TText_Encoding;
using zentrova::cli::TCli_Action;
using zentrova::cli::TCli_Options;
using zentrova::cli::TFinding_Format;
using zentrova::cli::TParse_Result;
using zentrova::cli::TTarget_Kind;

// Parses the arguments after the program name.
TParse_Result Parse(const std::vector<std::string>& arguments) {
  // The strings in words own the characters that argv points into, so they have to outlive the
  // call. The program name goes first because a command line starts with it: Parse({"-t", "lf"})
  // passes a count of 3 and the words zentrova-cli, -t and lf.
  std::vector<std::string> words{"zentrova-cli"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken once words has its final size. An insertion after this loop could move the
  // strings, and a short string may keep its characters inside the object itself, so the pointers
  // already stored would dangle.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  // The null entry closes argv as a program's own argument list is closed. It is not part of the
  // count, which is taken from words and not from argv.
  argv.push_back(nullptr);
  return zentrova::cli::Parse_Command_Line(static_cast<int>(words.size()), argv.data());
}

// Joins the arguments with blanks, without quoting, for the trace of a failing row. It is no
// command line to paste: an argument such as "--exclude=   " shows up with its bare blanks.
std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text += (text.empty() ? "" : " ") + argument;
  }
  return text;
}

// Every row is a command line that has to be accepted. Instead of a complete expected TCli_Options
// a row brings a predicate, so it states just the fields its option touches, and a new field in
// TCli_Options leaves the older rows as they are.
TEST(Cli_Options, EachNewOptionIsStored) {
  struct TCase {
    std::vector<std::string> Args;
    std::function<bool(const TCli_Options&)> Holds;
    const char* What;
  };
  const TCase cases[] = {
      {{"--check", "-t", "lf", "a"},
       [](const TCli_Options& o) { return o.Format == TFinding_Format::Text && !o.Json; },
       "text is the default format"},
      {{"--check", "--format=gcc", "-t", "lf", "a"},
       [](const TCli_Options& o) { return o.Format == TFinding_Format::Gcc; },
       "gcc"},
      {{"--check", "--format", "github", "-t", "lf", "a"},
       [](const TCli_Options& o) { return o.Format == TFinding_Format::Github; },
       "github"},
      {{"--check", "--format=SARIF", "a"},
       [](const TCli_Options& o) { return o.Format == TFinding_Format::Sarif; },
       "sarif in any letter case"},
      {{"--check", "--format=json", "a"},
       [](const TCli_Options& o) { return o.Format == TFinding_Format::Json && o.Json; },
       "json for --check"},
      {{"--check", "--json", "a"},
       [](const TCli_Options& o) { return o.Format == TFinding_Format::Json && o.Json; },
       "--json for --check"},
      {{"--info", "--json", "a"},
       [](const TCli_Options& o) { return o.Format == TFinding_Format::Json && o.Json; },
       "--json for --info"},
      {{"--info", "--format=json", "a"},
       [](const TCli_Options& o) { return o.Format == TFinding_Format::Json && o.Json; },
       "--format=json is --json"},
      {{"--info", "--json", "--format=json", "a"},
       [](const TCli_Options& o) { return o.Json; },
       "--json and --format=json together"},
      {{"--info", "--format=text", "a"},
       [](const TCli_Options& o) { return o.Format == TFinding_Format::Text && !o.Json; },
       "--format=text for --info"},
      {{"--check", "-r", "--exclude=build/", "--exclude", "*.min.js", "--exclude=!keep.min.js",
        "."},
       [](const TCli_Options& o) {
         // The order is part of the result: by the rules of a .gitignore a later pattern overrides
         // an earlier one, so "!keep.min.js" brings a file back only if it still stands behind
         // "*.min.js". The row also mixes the "=" form with the form that takes the next word, and
         // both must add to one list.
         return o.Exclude == std::vector<std::string>{"build/", "*.min.js", "!keep.min.js"};
       },
       "--exclude is kept in order"},
      {{"-i", "-r", "--exclude=./vendor", "--exclude=!././/vendor/keep", "."},
       [](const TCli_Options& o) {
         // A leading "./" is reduced to the slash that anchors a pattern. "./vendor" becomes
         // "/vendor"; in "!././/vendor/keep" the "!" stays in front while the repeated "./" and
         // the doubled slash shrink to one, giving "!/vendor/keep".
         return o.Exclude == std::vector<std::string>{"/vendor", "!/vendor/keep"};
       },
       "a leading ./ anchors the pattern to the folder given"},
      {{"-i", "-r", "--exclude=\\#notes", "."},
       [](const TCli_Options& o) { return o.Exclude == std::vector<std::string>{"\\#notes"}; },
       "a quoted # is a name"},
      {{"-i", "-t", "lf", "a"},
       [](const TCli_Options& o) { return o.Translation.Byte_Order_Mark == TBOM_Action::Keep; },
       "the BOM is kept by default"},
      {{"-i", "--remove-bom", "-t", "lf", "a"},
       [](const TCli_Options& o) { return o.Translation.Byte_Order_Mark == TBOM_Action::Remove; },
       "--remove-bom"},
      {{"--check", "--add-bom", "a"},
       [](const TCli_Options& o) { return o.Translation.Byte_Order_Mark == TBOM_Action::Add; },
       "--add-bom with --check"},
      {{"-b", "--add-bom", "-i", "a"},
       [](const TCli_Options& o) { return o.Translation.Byte_Order_Mark == TBOM_Action::Add; },
       "-b keeps a mark, --add-bom adds a missing one: no contradiction"},
      {{"-i", "a"},
       [](const TCli_Options& o) { return o.Translation.Encoding == TText_Encoding::Detect; },
       "detection is the default encoding"},
      {{"-i", "--encoding=bytes", "a"},
       [](const TCli_Options& o) { return o.Translation.Encoding == TText_Encoding::Bytes; },
       "--encoding=bytes"},
      {{"--info", "--encoding=UTF-16LE", "a"},
       [](const TCli_Options& o) { return o.Translation.Encoding == TText_Encoding::UTF16_LE; },
       "utf-16le in any letter case"},
      {{"--check", "--encoding", "utf-16be", "a"},
       [](const TCli_Options& o) { return o.Translation.Encoding == TText_Encoding::UTF16_BE; },
       "utf-16be"},
      {{"-i", "--encoding=utf-32le", "a"},
       [](const TCli_Options& o) { return o.Translation.Encoding == TText_Encoding::UTF32_LE; },
       "utf-32le"},
      {{"-i", "--encoding=utf-32be", "a"},
       [](const TCli_Options& o) { return o.Translation.Encoding == TText_Encoding::UTF32_BE; },
       "utf-32be"},
      {{"-i", "--encoding=detect", "a"},
       [](const TCli_Options& o) { return o.Translation.Encoding == TText_Encoding::Detect; },
       "detect said"},
      {{"-i", "-r", "--renormalize", "."},
       [](const TCli_Options& o) { return o.Renormalize && !o.Has_Mode; },
       "--renormalize"},
      {{"-i", "a"},
       [](const TCli_Options& o) { return !o.Renormalize && !o.No_Final_Newline; },
       "neither by default"},
      {{"--check", "--no-final-newline", "a"},
       [](const TCli_Options& o) { return o.No_Final_Newline && !o.Translation.Add_Final_Break; },
       "--no-final-newline"},
      {{"-t", "lf", "-o", "a", "b"},
       [](const TCli_Options& o) {
         // All three conditions are needed to tell -o from an option with a value. If -o took the
         // next word, "a" would end up in Output_Path and Files would hold "b" alone.
         return o.Target == TTarget_Kind::In_Place &&
                o.Files == std::vector<std::string>{"a", "b"} && o.Output_Path.empty();
       },
       "-o converts each FILE in place, as dos2unix's -o does"},
      {{"-t", "lf", "--oldfile", "a"},
       [](const TCli_Options& o) { return o.Target == TTarget_Kind::In_Place; },
       "dos2unix's --oldfile"},
      {{"-o", "-i", "a"},
       [](const TCli_Options& o) { return o.Target == TTarget_Kind::In_Place; },
       "-o and -i say the same"},
      {{"-t", "lf", "--output", "out", "a"},
       [](const TCli_Options& o) {
         // The counterpart of the -o row: here the word after the option is its value, so "out"
         // goes to Output_Path and must not show up among the files.
         return o.Target == TTarget_Kind::Output && o.Output_Path == "out" &&
                o.Files == std::vector<std::string>{"a"};
       },
       "--output names the target"},
      {{"-t", "lf", "--output=-", "a"},
       [](const TCli_Options& o) { return o.Target == TTarget_Kind::Stdout; },
       "--output=- is standard output"},
      {{"-t", "lf", "--out=out", "a"},
       [](const TCli_Options& o) { return o.Target == TTarget_Kind::Output; },
       "--output abbreviated"},
      {{"-t", "lf", "-r", "-"},
       [](const TCli_Options& o) {
         // The dash is stored as it was typed. It counts as an operand, which is why this line is
         // accepted while -r with no operand is refused in the table of the next test.
         return o.Recursive && o.Files == std::vector<std::string>{"-"};
       },
       "-r with standard input named"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.What) + ": " + Joined(c.Args));
    const TParse_Result result = Parse(c.Args);
    // An empty Usage_Error means the line was accepted. This is an EXPECT, so a refused row prints
    // its message here and the predicate still runs on whatever Options holds.
    EXPECT_EQ(result.Usage_Error, "");
    EXPECT_TRUE(c.Holds(result.Options));
  }
}

// Every row has to be refused, and its wording is pinned because users act on it. Contradictory
// pairs such as --remove-bom and --add-bom stand in both orders with one message, so the text
// cannot depend on which came first.
TEST(Cli_Options, CombinationsThatCannotWorkAreRefusedWithWordsThatSayWhy) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Message; // the whole message, or a part of it ending in "..."
  };
  // Some rows lack two things at once and fix which complaint wins. "--check -r" has neither a
  // convention nor a folder and hears about the folder; "-r -" has an operand, so it hears about
  // the missing --to. In "-qt" the q needs no value and the t finds none, so the message names -t
  // and not the cluster.
  const TCase cases[] = {
      {{"--check", "--format=xml", "a"}, "invalid format 'xml' (text, gcc, github, sarif or json)"},
      {{"--check", "--format"}, "option requires an argument: --format"},
      {{"--check", "--format=gcc", "--format=github", "a"},
       "--format=gcc and --format=github exclude each other"},
      {{"--check", "--json", "--format=sarif", "a"},
       "--json is --format=json; it does not go with --format=sarif"},
      {{"--info", "--format=gcc", "a"},
       "--format=gcc lists findings and goes with --check; --info writes text or json"},
      {{"--info", "--format=sarif", "a"}, "--format=sarif lists findings..."},
      {{"--info", "--format=github", "a"}, "--format=github lists findings..."},
      {{"-t", "lf", "--format=gcc", "a"},
       "--format=gcc goes with --check or --info, which write no file"},
      {{"-t", "lf", "--json", "a"}, "--json goes with --check or --info..."},
      {{"-t", "lf", "--format=text", "-i", "a"}, "--format=text goes with --check or --info..."},
      {{"--check", "--exclude=build/", "a"},
       "--exclude keeps files out of a folder walk; it goes with -r"},
      {{"-r", "--check", "--exclude=", "."},
       "--exclude needs a pattern, such as build/ or *.min.js"},
      {{"-r", "--check", "--exclude=   ", "."}, "--exclude needs a pattern..."},
      {{"-r", "--check", "--exclude=!", "."}, "--exclude needs a pattern..."},
      {{"-r", "--check", "--exclude=#tmp", "."},
       "--exclude='#tmp' would be a comment in a .gitignore and match nothing; write \\# for a "
       "name that begins with #"},
      {{"-r", "--check", "--exclude=./", "."}, "--exclude='./' names the folder given itself"},
      {{"-r", "--check", "--exclude"}, "option requires an argument: --exclude"},
      {{"-i", "--remove-bom", "--add-bom", "a"}, "--remove-bom and --add-bom exclude each other"},
      {{"-i", "--add-bom", "--remove-bom", "a"}, "--remove-bom and --add-bom exclude each other"},
      {{"-i", "-b", "--remove-bom", "a"}, "--keep-bom and --remove-bom exclude each other"},
      {{"--info", "--remove-bom", "a"},
       "--info only counts; --remove-bom goes with a translation or --check"},
      {{"--info", "--add-bom", "a"}, "--info only counts; --add-bom goes with..."},
      {{"-i", "--encoding=latin1", "a"},
       "invalid encoding 'latin1' (bytes, utf-16le, utf-16be, utf-32le, utf-32be or detect)"},
      {{"-i", "--encoding=utf-16", "a"}, "invalid encoding 'utf-16'..."},
      {{"-i", "--encoding"}, "option requires an argument: --encoding"},
      {{"-i", "-t", "lf", "--renormalize", "a"},
       "--renormalize asks the project's rules what git would store; --to overrides them, so "
       "the two do not go together"},
      {{"-i", "-e", "--no-final-newline", "a"},
       "--add-eol and --no-final-newline exclude each other"},
      {{"-i", "--no-final-newline", "--add-eol", "a"}, "--add-eol and --no-final-newline..."},
      {{"--check", "-r"}, "-r needs a folder: give one, e.g. . for the current folder"},
      {{"-r", "-t", "lf"}, "-r needs a folder..."},
      {{"-i", "-r"}, "-r needs a folder..."},
      {{"--info", "-r"}, "-r needs a folder..."},
      {{"--check"}, "missing --to: standard input has no project rules..."},
      {{"-r", "-"}, "missing --to: standard input has no project rules..."},
      {{"-t", "lf", "-o", "-"},
       "-o converts each FILE in place, as dos2unix's -o does, and standard input has no place; "
       "to write the translation elsewhere use --output=FILE (- is standard output)"},
      {{"-t", "lf", "-o"}, "-o converts each FILE in place..."},
      {{"-o"}, "-o converts each FILE in place..."},
      {{"-t", "lf", "-i"}, "--in-place cannot replace standard input"},
      {{"-t", "lf", "-o", "out", "--output=x", "a"},
       "--output and -o (in place) exclude each other"},
      {{"-t", "lf", "--output=x", "-i", "a"}, "--output and --in-place exclude each other"},
      {{"-t", "lf", "-o", "-n", "a", "b"}, "-o (in place) and --new-file exclude each other"},
      {{"--check", "-o", "a"},
       "--check writes no file; --output, --in-place and --new-file do not go with it"},
      {{"-t", "lf", "--output=out", "a", "b"}, "--output takes a single FILE"},
      {{"-t", "lf", "--output"}, "option requires an argument: --output"},
      {{"-t", "lf", "-qt"}, "option requires an argument: -t"},
      {{"--to"}, "option requires an argument: --to"},
      {{"-x", "a"}, "invalid option: -x"},
      {{"--bogus=1", "a"}, "unrecognized option: --bogus=1"},
      {{"-t", "lf", "--o", "x"},
       "ambiguous option: --o could be --output, --old-file, --oldfile, --overwrite"},
      {{"--ex=1", "a"}, "ambiguous option: --ex could be --exclude, --exit-if-changed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Joined(c.Args));
    const TParse_Result result = Parse(c.Args);
    // A copy is needed because the dots are cut off below, while the table holds constant text.
    std::string message = c.Message;
    // The length test comes first because size() - 3 would wrap around for a shorter text. It also
    // leaves a message of three dots alone to be compared whole, as cutting it would give an empty
    // prefix that fits any error.
    if (message.size() > 3 && message.compare(message.size() - 3, 3, "...") == 0) {
      message.resize(message.size() - 3);
      // Comparing the start of the error needs no length check: substr gives what there is when
      // the error is shorter, and the comparison then fails. "--format=sarif lists findings..." is
      // cut to 29 characters and matched against the first 29 of the error.
      EXPECT_EQ(result.Usage_Error.substr(0, message.size()), message);
    } else {
      EXPECT_EQ(result.Usage_Error, message);
    }
  }
}

// Returns the file byte for byte. A file that cannot be opened gives an empty string and no error,
// so the caller has to check for that itself.
std::string Read_Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A value for each option that takes one.
const std::map<std::string, std::string> Values = {
    {"to", "lf"},         {"output", "out"},     {"format", "text"},
    {"exclude", "build"}, {"encoding", "bytes"}, {"jobs", "2"},
};

// A user learns the options from --help and the manual page: neither may miss one, and
// every line of --help fits a terminal of 80 columns.
TEST(Cli_Options, HelpAndManualPageNameEveryOption) {
  const std::string help = zentrova::cli::Help_Text();
  std::istringstream lines(help);
  // The strict bound allows 79 at the most, which leaves the last column free. Bytes are counted,
  // so a character outside ASCII would weigh more than the one column it fills.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LT(line.size(), 80u) << line;
  }
  // The macro has to expand to a string literal, because the path is put together by joining
  // adjacent literals at compile time.
  const std::string manual = Read_Text(ZENTROVA_SOURCE_DIR "/doc/zentrova-cli.1");
  // A manual that cannot be read would make each name below fail separately, so the test stops
  // here with one failure.
  ASSERT_FALSE(manual.empty());
  // The name must begin with a letter, so a run of dashes in the help is no option, and it ends at
  // the first character outside the set: "--format=FORMAT" yields "format".
  const std::regex long_option("--([a-z][a-z0-9-]*)");
  std::set<std::string> names;
  // The iterator keeps references into help and long_option, which is why both are named variables
  // and not temporaries. The set removes repeats, so an option the help mentions several times is
  // tested once.
  for (auto it = std::sregex_iterator(help.begin(), help.end(), long_option);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  // A floor under the loop that follows. If the expression stopped matching the help, names would
  // be empty and that loop would pass without having looked at anything; these ten names must have
  // been found.
  for (const char* name : {"format", "exclude", "remove-bom", "add-bom", "encoding", "renormalize",
                           "no-final-newline", "output", "in-place", "json"}) {
    EXPECT_EQ(names.count(name), 1u) << "--help does not name --" << name;
  }
  for (const std::string& name : names) {
    // The source of a manual page writes a hyphen as a backslash and a dash, so the name is turned
    // into that spelling before the search: remove-bom is looked for as \-\-remove\-bom.
    std::string escaped = "\\-\\-";
    for (char c : name) {
      escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    // The name whole: not the beginning of a longer one (--info in --in-place).
    bool found = false;
    // Goes on from one occurrence to the next, because the first may be the beginning of a longer
    // option while the name itself follows further down.
    for (std::size_t at = manual.find(escaped); at != std::string::npos && !found;
         at = manual.find(escaped, at + 1)) {
      const std::size_t end = at + escaped.size();
      // A letter, a digit or another \- after the match means the name goes on: looking for "new",
      // the text \-\-new\-file is passed over. The cast matters because isalnum is undefined for
      // the negative values a plain char can have.
      found = end == manual.size() || (!std::isalnum(static_cast<unsigned char>(manual[end])) &&
                                       manual.compare(end, 2, "\\-") != 0);
    }
    EXPECT_TRUE(found) << "the manual page does not name --" << name;
    const auto value = Values.find(name);
    // The value comes from Values, and an option missing there is passed bare, so a new option
    // that takes a value has to be added to that map. --help goes along because some options are
    // refused alone: --exclude without -r is a usage error in the table above, yet with --help it
    // must parse.
    const TParse_Result parsed =
        Parse({"--" + name + (value != Values.end() ? "=" + value->second : ""), "--help"});
    EXPECT_EQ(parsed.Usage_Error, "") << "--help names --" << name << ", which is no option";
  }
  // Short -o is in place now; the manual page must not still offer it as the output file.
  EXPECT_EQ(manual.find(".BR \\-o \", \" \\-\\-output"), std::string::npos);
}

} // namespace
