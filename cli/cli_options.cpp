/*
 * Turns the argument vector into a TParse_Result: either filled-in TCli_Options or a usage
 * message, plus the help, version and report texts. Parse_Command_Line walks the options with
 * getopt_long, stores plain settings directly and notes in a local TGiven which options were
 * actually written. A bad single value ends the parse at once, while conflicts between options
 * wait until the whole line is read, when Check_Combination looks at them together. That check
 * relies on the action, the file list and the format being settled first. Nothing here opens a
 * file or prints; the caller gets text back.
 */
#include "cli_options.h"

#include "text_encoding.h"

#include <cctype>
#include <charconv>
#include <getopt.h>
#include <optional>
#include <string_view>

#ifndef ZENTROVA_VERSION
#error "ZENTROVA_VERSION comes from the build"
#endif

namespace zentrova::cli {

namespace {

// Long options without a short form.
enum : int {
  // The values start at 1000 to stay clear of every character code, because getopt_long returns
  // letters, ':' and '?' through the same int. Written_Option also relies on this: a value below
  // 128 is a letter it can print.
  Option_Info = 1000,
  Option_Json,
  Option_Check,
  Option_Progress,
  Option_No_Progress,
  Option_Strip_Nulls,
  Option_Tabs_To_Blanks,
  Option_Overwrite,
  Option_Exit_If_Changed,
  Option_Output,
  Option_Format,
  Option_Exclude,
  Option_Remove_BOM,
  Option_Add_BOM,
  Option_Encoding,
  Option_Renormalize,
  Option_No_Final_Newline,
};

// getopt_long reports a missing argument with ':' when the short options start with ':'.
// A letter that dos2unix also has either means what it means there or, where ours would
// change content differently, is not given: -b keeps the BOM (the default), -n takes pairs
// of files, -o converts each file in place (its old-file mode); tab replacement, NUL
// stripping and the BOM options keep only their long forms (dos2unix's -r is our -r).
constexpr char Short_Options[] = ":t:oinbzrfj:qvhVke";

// Each flag pointer is null, so getopt_long returns the last field, and a long name sharing a
// letter lands in that letter's case. Two spellings with identical remaining fields, such as
// old-file and oldfile, do not make --old ambiguous for glibc. The table order is also the order
// in which Unrecognized lists candidates, and the all-null entry ends both its loop and
// getopt_long's search.
const option Long_Options[] = {
    {"to", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, Option_Output},
    {"in-place", no_argument, nullptr, 'i'},
    {"old-file", no_argument, nullptr, 'o'},
    {"oldfile", no_argument, nullptr, 'o'}, // dos2unix's spelling
    {"new-file", no_argument, nullptr, 'n'},
    {"newfile", no_argument, nullptr, 'n'}, // dos2unix's spelling
    {"keep-bom", no_argument, nullptr, 'b'},
    {"remove-bom", no_argument, nullptr, Option_Remove_BOM},
    {"add-bom", no_argument, nullptr, Option_Add_BOM},
    {"encoding", required_argument, nullptr, Option_Encoding},
    {"strip-nulls", no_argument, nullptr, Option_Strip_Nulls},
    {"tabs-to-blanks", no_argument, nullptr, Option_Tabs_To_Blanks},
    {"overwrite", no_argument, nullptr, Option_Overwrite},
    {"stop-at-ctrl-z", no_argument, nullptr, 'z'},
    {"info", no_argument, nullptr, Option_Info},
    {"json", no_argument, nullptr, Option_Json},
    {"format", required_argument, nullptr, Option_Format},
    {"check", no_argument, nullptr, Option_Check},
    {"recursive", no_argument, nullptr, 'r'},
    {"exclude", required_argument, nullptr, Option_Exclude},
    {"renormalize", no_argument, nullptr, Option_Renormalize},
    {"force", no_argument, nullptr, 'f'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"progress", no_argument, nullptr, Option_Progress},
    {"no-progress", no_argument, nullptr, Option_No_Progress},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"keep-date", no_argument, nullptr, 'k'},
    {"exit-if-changed", no_argument, nullptr, Option_Exit_If_Changed},
    {"add-eol", no_argument, nullptr, 'e'},
    {"no-final-newline", no_argument, nullptr, Option_No_Final_Newline},
    {nullptr, 0, nullptr, 0},
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // The cast to unsigned char matters: where char is signed, a byte above 127 would reach
    // tolower as a negative number, which is undefined behaviour.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// Compares the whole name without regard to case, so "CRLF" and "Dos" both give Mode_PC while a
// shortened "win" gives nullopt. Note that crlf and lfcr are different conventions.
// Parse_Command_Line repeats the accepted names in its error text, so a new name has to be added
// there too.
std::optional<TLine_Break_Mode> Mode_From_Name(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower == "pc" || lower == "crlf" || lower == "dos" || lower == "windows") {
    return TLine_Break_Mode::Mode_PC;
  }
  if (lower == "mac" || lower == "cr") {
    return TLine_Break_Mode::Mode_Mac;
  }
  if (lower == "unix" || lower == "lf") {
    return TLine_Break_Mode::Mode_UNIX;
  }
  if (lower == "oddball" || lower == "lfcr") {
    return TLine_Break_Mode::Mode_Odd_Ball;
  }
  return std::nullopt;
}

// The option as the user wrote it, for the messages about it: the long name without its
// value, or the letter (also out of a cluster such as -qt).
std::string Written_Option(int option, const char* word) {
  // A null word becomes an empty text, since a string_view must not be built from a null pointer.
  // The caller passes null when only the letter is known.
  const std::string_view text = word != nullptr ? word : "";
  // The long form is tested first because an option such as --to also carries the letter 't', and
  // the user should see the spelling they typed. "--jobs=4" gives "--jobs"; without a '=' find
  // returns npos and substr keeps the whole word.
  if (text.rfind("--", 0) == 0) {
    return std::string(text.substr(0, text.find('=')));
  }
  // For the word "-qt" with 't' lacking its value, the result is "-t" and not the whole cluster.
  if (option > 0 && option < 128) {
    return std::string("-") + static_cast<char>(option);
  }
  return std::string(text);
}

// The message for a long option getopt_long did not take: unknown, or an abbreviation that
// begins several names (--o: --output, --overwrite...), which are then listed.
std::string Unrecognized(std::string_view word) {
  const std::string_view written = word.substr(0, word.find('='));
  // The size test keeps out a bare "--" left over from a word like "--=x". Its empty name would be
  // a prefix of every entry and list the complete table.
  if (written.rfind("--", 0) == 0 && written.size() > 2) {
    const std::string_view name = written.substr(2);
    std::string names;
    int count = 0;
    for (const option* entry = Long_Options; entry->name != nullptr; ++entry) {
      // Plain prefix match, the same idea getopt_long uses for abbreviations. "--in=5" is cut to
      // the name "in", which begins in-place and info, so the message reads "ambiguous option:
      // --in could be --in-place, --info".
      if (std::string_view(entry->name).substr(0, name.size()) == name) {
        names += std::string(count == 0 ? "" : ", ") + "--" + entry->name;
        ++count;
      }
    }
    if (count > 1) {
      return "ambiguous option: " + std::string(written) + " could be " + names;
    }
  }
  // Here the word is shown complete with its value, unlike the ambiguous case above, which shows
  // only the name.
  return "unrecognized option: " + std::string(word);
}

// What the command line named besides the options TCli_Options holds as they are.
struct TGiven {
  bool Output = false;   // --output
  bool In_Place = false; // -i, --in-place, -o
  bool Old_File = false; // -o or --old-file: dos2unix's letter for in place
  bool Pairs = false;
  // Has no effect on the translation settings; it exists so that -b together with --remove-bom can
  // be rejected.
  bool Keep_BOM = false;
  bool Remove_BOM = false;
  bool Add_BOM = false;
  bool Add_Eol = false;
  // Set by --json alone, whereas options.Json is also true for --format=json. Messages use it to
  // name the option the user really wrote.
  bool Json = false;
  // Kept in lower case; empty means --format was not given.
  std::string Format; // the value of --format, if given
};

bool Names_Standard_Input(const TCli_Options& options) {
  // An empty list counts as standard input, just as "-" does, so callers need not test both cases.
  bool names_stdin = options.Files.empty();
  for (const std::string& file : options.Files) {
    names_stdin = names_stdin || file == "-";
  }
  return names_stdin;
}

// The checks that need the whole command line.
std::string Check_Combination(const TCli_Options& options, const TGiven& given) {
  const bool output_given = given.Output;
  const bool in_place = given.In_Place;
  const bool pairs = given.Pairs;
  // dos2unix's -o is ours too, so a hand used to -o FILE for an output file learns it here.
  const std::string in_place_name = given.Old_File ? "-o (in place)" : "--in-place";
  if (output_given && in_place) {
    return "--output and " + in_place_name + " exclude each other";
  }
  if (pairs && (output_given || in_place)) {
    return (output_given ? std::string("--output") : in_place_name) +
           " and --new-file exclude each other";
  }
  const bool looks = options.Action == TCli_Action::Info || options.Action == TCli_Action::Check;
  // For a translation this would say --check as well, but the name is used only when looks is
  // true.
  const std::string action_name = options.Action == TCli_Action::Info ? "--info" : "--check";
  if (looks && (output_given || in_place || pairs)) {
    return action_name + " writes no file; --output, --in-place and --new-file do not go with it";
  }
  if (given.Remove_BOM && given.Add_BOM) {
    return "--remove-bom and --add-bom exclude each other";
  }
  if (given.Remove_BOM && given.Keep_BOM) {
    return "--keep-bom and --remove-bom exclude each other";
  }
  if (options.Action == TCli_Action::Info && (given.Remove_BOM || given.Add_BOM)) {
    return std::string("--info only counts; ") + (given.Add_BOM ? "--add-bom" : "--remove-bom") +
           " goes with a translation or --check";
  }
  if (given.Add_Eol && options.No_Final_Newline) {
    return "--add-eol and --no-final-newline exclude each other";
  }
  if (options.Renormalize && options.Has_Mode) {
    return "--renormalize asks the project's rules what git would store; --to overrides "
           "them, so the two do not go together";
  }
  if (given.Json && !given.Format.empty() && options.Format != TFinding_Format::Json) {
    return "--json is --format=json; it does not go with --format=" + given.Format;
  }
  if (!given.Format.empty() || given.Json) {
    const std::string name = given.Json ? "--json" : "--format=" + given.Format;
    if (!looks) {
      return name + " goes with --check or --info, which write no file";
    }
    // Text and json are the two formats that --info has a report for; the remaining ones describe
    // single findings in a file.
    if (options.Action == TCli_Action::Info && options.Format != TFinding_Format::Json &&
        options.Format != TFinding_Format::Text) {
      return name + " lists findings and goes with --check; --info writes text or json";
    }
  }
  if (!options.Exclude.empty() && !options.Recursive) {
    return "--exclude keeps files out of a folder walk; it goes with -r";
  }
  // A walk of the current folder is never implied: say which one, as rm -r and grep -r do.
  if (options.Recursive && options.Files.empty()) {
    return "-r needs a folder: give one, e.g. . for the current folder";
  }
  const bool names_stdin = Names_Standard_Input(options);
  // Comes before the missing --to and --in-place checks, which would otherwise answer first and
  // hide the explanation of what -o means here. It catches "-t unix -o" with no FILE.
  if (names_stdin && in_place && given.Old_File) {
    return "-o converts each FILE in place, as dos2unix's -o does, and standard input has "
           "no place; to write the translation elsewhere use --output=FILE (- is standard "
           "output)";
  }
  // Without --to each file's project rules decide, which standard input has none of.
  if ((options.Action == TCli_Action::Translate || options.Action == TCli_Action::Check) &&
      !options.Has_Mode && names_stdin) {
    return "missing --to: standard input has no project rules; say which line breaks to write "
           "(pc, mac, unix or oddball)";
  }
  // An empty list is allowed, so a filter can read standard input and still write to a named file.
  if (output_given && options.Files.size() > 1) {
    return "--output takes a single FILE";
  }
  if (output_given && options.Recursive) {
    return "--output takes a single FILE, not a folder tree";
  }
  if (pairs && options.Recursive) {
    return "--new-file takes pairs of files, not folder trees";
  }
  // Zero needs its own test because 0 % 2 is 0 and would pass as complete pairs. Three names leave
  // an INFILE without its OUTFILE and are refused; four make two pairs.
  if (pairs && (options.Files.empty() || options.Files.size() % 2 != 0)) {
    return "--new-file takes pairs of files: INFILE OUTFILE...";
  }
  if (options.Action == TCli_Action::Translate) {
    // The -o spelling has already returned above, so only -i and --in-place get this message.
    if (names_stdin && in_place) {
      return "--in-place cannot replace standard input";
    }
    // The empty list was refused by the pair check, so here a "-" stands somewhere among the
    // names, as source or as target.
    if (names_stdin && pairs) {
      return "--new-file takes files; for standard input use --output";
    }
    // The translation of standard input goes to standard output unless --output names a
    // file; a report for other files would then be mixed into it.
    if (names_stdin && options.Files.size() > 1) {
      return "standard input ('-') can only be translated on its own";
    }
  }
  return {};
}

// A pattern of --exclude as the matcher reads it, or the reason it cannot be one.
std::string Exclude_Pattern(std::string_view pattern, std::string& error) {
  // A line of a .gitignore that can match nothing would make the option a silent no-op.
  std::string_view kept = pattern;
  while (!kept.empty() && kept.back() == ' ' &&
         !(kept.size() >= 2 && kept[kept.size() - 2] == '\\')) {
    kept.remove_suffix(1);
  }
  // A lone "!" negates nothing, so it is refused like an empty pattern.
  if (kept.empty() || kept == "!") {
    error = "--exclude needs a pattern, such as build/ or *.min.js";
    return {};
  }
  if (kept.front() == '#') {
    error = "--exclude='" + std::string(pattern) +
            "' would be a comment in a .gitignore and match nothing; write \\# for a name "
            "that begins with #";
    return {};
  }
  // "./vendor" never matches in a .gitignore; on a command line it means the vendor folder
  // of the folder given, which a leading '/' says.
  const bool negative = pattern.front() == '!';
  std::string_view body = pattern.substr(negative ? 1 : 0);
  bool dotted = false;
  // Repeats for doubled prefixes and swallows extra slashes, so "././/vendor" shrinks to "vendor"
  // and the '/' added later is the only leading one. "../x" does not begin with "./" and stays as
  // written.
  while (body.substr(0, 2) == "./") {
    body.remove_prefix(2);
    while (!body.empty() && body.front() == '/') {
      body.remove_prefix(1);
    }
    dotted = true;
  }
  if (!dotted) {
    return std::string(pattern);
  }
  // "./" and "!./" end up here: nothing is left that could name something below the folder.
  if (body.empty()) {
    error = "--exclude='" + std::string(pattern) + "' names the folder given itself";
    return {};
  }
  // "./vendor" becomes "/vendor" and "!./vendor" becomes "!/vendor". The leading '/' ties the
  // pattern to the folder given instead of to any depth.
  return std::string(negative ? "!/" : "/") + std::string(body);
}

} // namespace

// Returns string literals, so the pointer stays valid and must not be freed. With no default
// label, compilers can warn when a new enumerator is not handled; "?" covers a value outside the
// four.
const char* Mode_Report_Name(TLine_Break_Mode mode) {
  switch (mode) {
  case TLine_Break_Mode::Mode_PC:
    return "PC (CR-LF)";
  case TLine_Break_Mode::Mode_Mac:
    return "MAC (CR)";
  case TLine_Break_Mode::Mode_UNIX:
    return "UNIX (LF)";
  case TLine_Break_Mode::Mode_Odd_Ball:
    return "ODD-BALL (LF-CR)";
  }
  return "?";
}

// An empty Usage_Error in the result means the line was accepted; otherwise the options may be
// only partly filled. getopt_long keeps its position in global variables and may reorder argv, so
// calls must not overlap.
TParse_Result Parse_Command_Line(int argc, char** argv) {
  TParse_Result result;
  TCli_Options& options = result.Options;
  TGiven given;
  bool info = false;
  bool check = false;
  bool help = false;
  bool version = false;

  // Stops getopt_long from printing its own messages; errors go back through Usage_Error instead.
  opterr = 0;
  optind = 0; // 0 makes glibc start over, should this ever be called twice
  for (;;) {
    int long_index = -1;
    const int c = getopt_long(argc, argv, Short_Options, Long_Options, &long_index);
    if (c == -1) {
      break;
    }
    switch (c) {
    case 't': {
      const auto mode = Mode_From_Name(optarg);
      if (!mode) {
        result.Usage_Error = std::string("invalid line break convention '") + optarg +
                             "' (pc, crlf, dos, windows, mac, cr, unix, lf, oddball, lfcr)";
        return result;
      }
      // Tells a requested mode from the default one. Check_Combination needs the difference, since
      // without --to the project's rules decide.
      options.Has_Mode = true;
      options.Translation.Mode = *mode;
      break;
    }
    case Option_Output:
      given.Output = true;
      options.Output_Path = optarg;
      break;
    case 'o':
      given.Old_File = true;
      given.In_Place = true;
      break;
    case 'i':
      given.In_Place = true;
      break;
    case 'n':
      given.Pairs = true;
      break;
    case 'b':
      given.Keep_BOM = true; // what is done anyway unless --remove-bom says otherwise
      break;
    case Option_Remove_BOM:
      // --remove-bom and --add-bom write the same field, so on its own the later one would
      // silently win. The two flags let Check_Combination reject the pair.
      given.Remove_BOM = true;
      options.Translation.Byte_Order_Mark = TBOM_Action::Remove;
      break;
    case Option_Add_BOM:
      given.Add_BOM = true;
      options.Translation.Byte_Order_Mark = TBOM_Action::Add;
      break;
    case Option_Encoding: {
      TText_Encoding encoding = TText_Encoding::Detect;
      // The lowered temporary lives until the end of the full expression, so its c_str() is valid
      // throughout the call.
      if (!Text_Encoding_From_Name(Lower(optarg).c_str(), encoding)) {
        result.Usage_Error = std::string("invalid encoding '") + optarg +
                             "' (bytes, utf-16le, utf-16be, utf-32le, utf-32be or detect)";
        return result;
      }
      options.Translation.Encoding = encoding;
      break;
    }
    case Option_Strip_Nulls:
      options.Translation.Strip_Nulls = true;
      break;
    case Option_Tabs_To_Blanks:
      options.Translation.Replace_Tabs_by_Blanks = true;
      break;
    case Option_Overwrite:
      options.Overwrite = true;
      break;
    case 'z':
      options.Translation.Stop_At_Ctrl_Z = true;
      break;
    case Option_Info:
      info = true;
      break;
    case Option_Json:
      given.Json = true;
      options.Format = TFinding_Format::Json;
      break;
    case Option_Format: {
      TFinding_Format format = TFinding_Format::Text;
      if (!Finding_Format_From_Name(Lower(optarg), format)) {
        result.Usage_Error =
            std::string("invalid format '") + optarg + "' (text, gcc, github, sarif or json)";
        return result;
      }
      // Repeating the same format is accepted, in any case of letters, so "--format=gcc
      // --format=GCC" passes while gcc followed by sarif is refused.
      if (!given.Format.empty() && format != options.Format) {
        result.Usage_Error =
            "--format=" + given.Format + " and --format=" + Lower(optarg) + " exclude each other";
        return result;
      }
      given.Format = Lower(optarg);
      options.Format = format;
      break;
    }
    case Option_Exclude: {
      std::string error;
      std::string pattern = Exclude_Pattern(optarg, error);
      if (!error.empty()) {
        result.Usage_Error = error;
        return result;
      }
      // The order on the command line is kept, because the last matching pattern decides.
      options.Exclude.push_back(std::move(pattern));
      break;
    }
    case Option_Renormalize:
      options.Renormalize = true;
      break;
    case Option_No_Final_Newline:
      options.No_Final_Newline = true;
      break;
    case Option_Check:
      check = true;
      break;
    case 'r':
      options.Recursive = true;
      break;
    case 'f':
      options.Force = true;
      break;
    case 'j': {
      const std::string_view text(optarg);
      unsigned jobs = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
      // from_chars takes no blanks or '+', and no '-' for an unsigned type. "4x" stops before the
      // end, "" and "-1" give an error code, and a number too large for unsigned is out of range,
      // so each is refused, as is 0.
      if (error != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > 1024) {
        result.Usage_Error = std::string("invalid number of jobs '") + optarg + "' (1 to 1024)";
        return result;
      }
      options.Jobs = jobs;
      break;
    }
    case 'q':
      // -q and -v share one field, and so do --progress and --no-progress below; the last one
      // written wins without an error.
      options.Report = TReport_Level::Quiet;
      break;
    case 'v':
      options.Report = TReport_Level::Verbose;
      break;
    case Option_Progress:
      options.Progress = TProgress_Choice::On;
      break;
    case Option_No_Progress:
      options.Progress = TProgress_Choice::Off;
      break;
    case 'k':
      options.Keep_Date = true;
      break;
    case Option_Exit_If_Changed:
      options.Exit_If_Changed = true;
      break;
    case 'e':
      given.Add_Eol = true;
      options.Translation.Add_Final_Break = true;
      break;
    case 'h':
      help = true;
      break;
    case 'V':
      version = true;
      break;
    case ':':
      // By now optind has moved past the option's word, so argv[optind - 1] is that word: "--to"
      // as typed, or the cluster holding the letter.
      result.Usage_Error =
          "option requires an argument: " + Written_Option(optopt, argv[optind - 1]);
      return result;
    default:
      // For an unknown letter optopt holds that letter, while an unknown or ambiguous long name
      // leaves it 0 and the word has to be fetched from argv.
      if (optopt != 0) {
        result.Usage_Error = "invalid option: " + Written_Option(optopt, nullptr);
      } else {
        result.Usage_Error = Unrecognized(argv[optind - 1]);
      }
      return result;
    }
  }
  // glibc moves plain arguments behind the options by default, so files may stand between options
  // and still be collected here in their order. A lone "-" counts as a file, and after "--" so
  // does a name that begins with '-'.
  for (int index = optind; index < argc; ++index) {
    options.Files.emplace_back(argv[index]);
  }

  // --help and --version win over everything else, as GNU programs have it.
  if (help) {
    // Returns before the combination checks, so "--help --info --check" still shows the help. A
    // bad value met in the loop has already returned its error.
    options.Action = TCli_Action::Help;
    return result;
  }
  if (version) {
    options.Action = TCli_Action::Version;
    return result;
  }
  if (info && check) {
    result.Usage_Error = "--info and --check exclude each other";
    return result;
  }
  options.Action = info ? TCli_Action::Info : check ? TCli_Action::Check : TCli_Action::Translate;
  // The order of these branches settles no conflict, since Check_Combination rejects any two of
  // the three below. With none given, Target keeps the default from TCli_Options.
  if (given.Output) {
    options.Target = options.Output_Path == "-" ? TTarget_Kind::Stdout : TTarget_Kind::Output;
  } else if (given.In_Place) {
    options.Target = TTarget_Kind::In_Place;
  } else if (given.Pairs) {
    options.Target = TTarget_Kind::Pairs;
  }
  // Set from the final format so that --json and --format=json look the same to later code.
  options.Json = options.Format == TFinding_Format::Json;
  result.Usage_Error = Check_Combination(options, given);
  return result;
}

// The raw literal is printed exactly as laid out, and the preprocessor branch after it adds the
// platform's closing lines by joining adjacent literals. Nothing derives this text from the option
// tables, so a changed option, default or limit has to be edited here as well.
std::string Help_Text() {
  return R"(Usage: zentrova-cli [OPTION]... [FILE]...
Rewrite the line breaks of each FILE into one convention: PC (CR LF), Mac (CR),
UNIX (LF) or Odd-Ball (LF CR). Any mix of the four is read. With no FILE, or
when FILE is -, read standard input and write standard output.

Translation:
  -t, --to=FORMAT         line breaks to write: pc (also crlf, dos, windows),
                            mac or cr, unix or lf, oddball or lfcr
  -i, -o, --in-place      replace each FILE by its translation: the complete
                            new file or the old one, never a mix (-o as in
                            dos2unix)
      --output=FILE       write the translation of the single source to FILE
                            (- is standard output)
  -n, --new-file          the FILEs are pairs INFILE OUTFILE: write the
                            translation of each INFILE to its OUTFILE
  (no -i, --output, -n)   write FILE.NEW beside each FILE (FILE.TXT for a
                            .NEW source); an existing one is kept
      --overwrite         replace an existing FILE.NEW
  -b, --keep-bom          keep a byte-order mark (the default)
      --remove-bom        drop the UTF-8 byte-order mark at the start of a file
      --add-bom           begin each text file with a UTF-8 byte-order mark
                            (UTF-16/32 text keeps its own mark either way)
      --encoding=ENC      read each FILE as bytes, utf-16le, utf-16be, utf-32le
                            or utf-32be (default detect: from a byte-order
                            mark, else from the content)
      --strip-nulls       drop every NUL byte
      --tabs-to-blanks    write every tab as one blank
  -z, --stop-at-ctrl-z    stop reading at the first Control-Z (kept)
  -f, --force             translate files that look binary, UTF-16/32 text or
                            hold CR bytes that are not line breaks
  -e, --add-eol           end a last line that has no line break (never in
                            an empty file)
      --no-final-newline  leave the end of each file as it is, whatever
                            .editorconfig's insert_final_newline says
  -k, --keep-date         a written file keeps the source's modification time
      --exit-if-changed   with --in-place: exit with 1 when a file was changed
                            (for commit hooks); files already right are
                            never written, whatever the options
  (no --to)               each file's convention comes from the project's
                            .gitattributes and .editorconfig; a file no rule
                            covers only has to be consistent
      --renormalize       without --to: what git add --renormalize would
                            store, not what a checkout writes

Looking without writing:
      --info              count CR LF, LF CR, CR and LF breaks, NUL,
                            Control-Z, tab and all bytes; one tab-separated
                            line per FILE after a header line
      --check             list each FILE not in its convention yet (or in
                            conflicting rules), with the reason and the first
                            line concerned; exit with 1 if there was one
      --format=FORMAT     how --check lists: text (the default), gcc
                            (FILE:LINE:COLUMN: error: ...), github (workflow
                            commands), sarif (one SARIF 2.1.0 log) or json
                            (one object per line); --info: text or json
      --json              --format=json

Files and reports:
  -r, --recursive         translate the files below each folder, sorted;
                            symbolic links are not followed, and .git, .hg
                            and .svn folders are skipped; in a git work tree,
                            the files git sees (tracked, or not ignored);
                            name the folder, e.g. . for the current one
      --exclude=PATTERN   with -r: leave out files and folders that match the
                            gitignore-style PATTERN, relative to the folder
                            given (repeatable; the last match decides)
  -j, --jobs=N            work on N files at once (default: processors);
                            reports keep the order of the files
  -q, --quiet             no report and no word on skipped files (errors
                            still appear)
  -v, --verbose           the full report block for every file
      --progress          always draw a progress bar on standard error
      --no-progress       never draw one (default: for files over 64 MiB,
                            when standard error is a terminal)
  -h, --help              show this help and exit
  -V, --version           show the version and exit

Exit status: 0 all done (files skipped as binary or UTF-16/32 included), 1
--check found files to convert (or rules that disagree, or --exit-if-changed
changed one), 2 trouble (a usage error, or a file that could not be read or
written; the other files are still done).

Examples:
  zentrova-cli -t unix -i notes.txt        convert notes.txt in place
  zentrova-cli --check -r -t lf src        list files under src not in LF
  some-command | zentrova-cli -t crlf > out.txt

)"
#ifdef _WIN32
         "FILE names may hold the wildcards * and ?, expanded in sorted order (a pattern\n"
         "that matches nothing is an error); NUL is a FILE too. /? shows this help.\n";
#else
         "Full documentation: man zentrova-cli\n";
#endif
}

// ZENTROVA_VERSION has to be a quoted string literal, because it is joined to its neighbours at
// compile time.
std::string Version_Text() {
  return "zentrova-cli " ZENTROVA_VERSION "\n"
         "Line break translation for scripts, pipelines and whole trees.\n";
}

} // namespace zentrova::cli
