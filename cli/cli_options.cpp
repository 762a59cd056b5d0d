#include "cli_options.h"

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
  Option_Info = 1000,
  Option_Json,
  Option_Check,
  Option_Progress,
  Option_No_Progress,
  Option_Strip_Nulls,
  Option_Tabs_To_Blanks,
  Option_Overwrite,
  Option_Exit_If_Changed,
};

// getopt_long reports a missing argument with ':' when the short options start with ':'.
// A letter that dos2unix also has either means what it means there or, where ours would
// change content differently, is not given: -b keeps the BOM (it is always kept), -n takes
// pairs of files; tab replacement and NUL stripping keep only their long forms.
constexpr char Short_Options[] = ":t:o:inbzrfj:qvhVke";

const option Long_Options[] = {
    {"to", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"in-place", no_argument, nullptr, 'i'},
    {"new-file", no_argument, nullptr, 'n'},
    {"newfile", no_argument, nullptr, 'n'}, // dos2unix's spelling
    {"keep-bom", no_argument, nullptr, 'b'},
    {"strip-nulls", no_argument, nullptr, Option_Strip_Nulls},
    {"tabs-to-blanks", no_argument, nullptr, Option_Tabs_To_Blanks},
    {"overwrite", no_argument, nullptr, Option_Overwrite},
    {"stop-at-ctrl-z", no_argument, nullptr, 'z'},
    {"info", no_argument, nullptr, Option_Info},
    {"json", no_argument, nullptr, Option_Json},
    {"check", no_argument, nullptr, Option_Check},
    {"recursive", no_argument, nullptr, 'r'},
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
    {nullptr, 0, nullptr, 0},
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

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

// The option as the user wrote it, for the messages about it.
std::string Option_Name(int short_option, int long_index) {
  if (long_index >= 0) {
    return std::string("--") + Long_Options[long_index].name;
  }
  return std::string("-") + static_cast<char>(short_option);
}

// The checks that need the whole command line.
std::string Check_Combination(const TCli_Options& options, bool output_given, bool in_place,
                              bool pairs) {
  if (output_given && in_place) {
    return "--output and --in-place exclude each other";
  }
  if (pairs && (output_given || in_place)) {
    return std::string(output_given ? "--output" : "--in-place") +
           " and --new-file exclude each other";
  }
  if (options.Action == TCli_Action::Info || options.Action == TCli_Action::Check) {
    if (output_given || in_place || pairs) {
      return std::string(options.Action == TCli_Action::Info ? "--info" : "--check") +
             " writes no file; --output, --in-place and --new-file do not go with it";
    }
  }
  if (options.Json && options.Action != TCli_Action::Info) {
    return "--json only goes with --info";
  }
  // Without --to each file's project rules decide, which standard input has none of.
  bool names_stdin = options.Files.empty();
  for (const std::string& file : options.Files) {
    names_stdin = names_stdin || file == "-";
  }
  if ((options.Action == TCli_Action::Translate || options.Action == TCli_Action::Check) &&
      !options.Has_Mode && names_stdin) {
    return "missing --to: standard input has no project rules; say which line breaks to write "
           "(pc, mac, unix or oddball)";
  }
  if (output_given && options.Files.size() > 1) {
    return "--output takes a single FILE";
  }
  if (output_given && options.Recursive) {
    return "--output takes a single FILE, not a folder tree";
  }
  if (pairs && options.Recursive) {
    return "--new-file takes pairs of files, not folder trees";
  }
  if (pairs && (options.Files.empty() || options.Files.size() % 2 != 0)) {
    return "--new-file takes pairs of files: INFILE OUTFILE...";
  }
  if (options.Action == TCli_Action::Translate) {
    bool reads_stdin = options.Files.empty();
    for (const std::string& file : options.Files) {
      reads_stdin = reads_stdin || file == "-";
    }
    if (reads_stdin && in_place) {
      return "--in-place cannot replace standard input";
    }
    if (reads_stdin && pairs) {
      return "--new-file takes files; for standard input use --output";
    }
    // The translation of standard input goes to standard output unless -o names a file; a
    // report for other files would then be mixed into it.
    if (reads_stdin && options.Files.size() > 1) {
      return "standard input ('-') can only be translated on its own";
    }
  }
  return {};
}

} // namespace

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

TParse_Result Parse_Command_Line(int argc, char** argv) {
  TParse_Result result;
  TCli_Options& options = result.Options;
  bool output_given = false;
  bool in_place = false;
  bool pairs = false;
  bool info = false;
  bool check = false;
  bool help = false;
  bool version = false;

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
      options.Has_Mode = true;
      options.Translation.Mode = *mode;
      break;
    }
    case 'o':
      output_given = true;
      options.Output_Path = optarg;
      break;
    case 'i':
      in_place = true;
      break;
    case 'n':
      pairs = true;
      break;
    case 'b':
      break; // a byte-order mark is never touched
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
      options.Json = true;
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
      if (error != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > 1024) {
        result.Usage_Error = std::string("invalid number of jobs '") + optarg + "' (1 to 1024)";
        return result;
      }
      options.Jobs = jobs;
      break;
    }
    case 'q':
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
      options.Translation.Add_Final_Break = true;
      break;
    case 'h':
      help = true;
      break;
    case 'V':
      version = true;
      break;
    case ':':
      result.Usage_Error = "option requires an argument: " +
                           (optopt != 0 ? Option_Name(optopt, -1) : std::string(argv[optind - 1]));
      return result;
    default:
      if (optopt != 0) {
        result.Usage_Error = "invalid option: " + Option_Name(optopt, -1);
      } else {
        result.Usage_Error = std::string("unrecognized option: ") + argv[optind - 1];
      }
      return result;
    }
  }
  for (int index = optind; index < argc; ++index) {
    options.Files.emplace_back(argv[index]);
  }

  // --help and --version win over everything else, as GNU programs have it.
  if (help) {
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
  if (output_given) {
    options.Target = options.Output_Path == "-" ? TTarget_Kind::Stdout : TTarget_Kind::Output;
  } else if (in_place) {
    options.Target = TTarget_Kind::In_Place;
  } else if (pairs) {
    options.Target = TTarget_Kind::Pairs;
  }
  result.Usage_Error = Check_Combination(options, output_given, in_place, pairs);
  return result;
}

std::string Help_Text() {
  return R"(Usage: zentrova-cli [OPTION]... [FILE]...
Rewrite the line breaks of each FILE into one convention: PC (CR LF), Mac (CR),
UNIX (LF) or Odd-Ball (LF CR). Any mix of the four is read. With no FILE, or
when FILE is -, read standard input and write standard output.

Translation:
  -t, --to=FORMAT         line breaks to write: pc (also crlf, dos, windows),
                            mac or cr, unix or lf, oddball or lfcr
  -o, --output=FILE       write the translation of the single source to FILE
                            (- is standard output)
  -i, --in-place          replace each FILE by its translation: the complete
                            new file or the old one, never a mix
  -n, --new-file          the FILEs are pairs INFILE OUTFILE: write the
                            translation of each INFILE to its OUTFILE
  (none of -o, -i, -n)    write FILE.NEW beside each FILE (FILE.TXT for a
                            .NEW source); an existing one is kept
      --overwrite         replace an existing FILE.NEW
  -b, --keep-bom          keep a byte-order mark (always done)
      --strip-nulls       drop every NUL byte
      --tabs-to-blanks    write every tab as one blank
  -z, --stop-at-ctrl-z    stop reading at the first Control-Z (kept)
  -f, --force             translate files that look binary, UTF-16/32 text or
                            hold CR bytes that are not line breaks
  -e, --add-eol           end a last line that has no line break (never in
                            an empty file)
  -k, --keep-date         a written file keeps the source's modification time
      --exit-if-changed   with --in-place: exit with 1 when a file was changed
                            (for commit hooks); files already right are
                            never written, whatever the options
  (no --to)               each file's convention comes from the project's
                            .gitattributes and .editorconfig; a file no rule
                            covers only has to be consistent

Looking without writing:
      --info              count CR LF, LF CR, CR and LF breaks, NUL,
                            Control-Z, tab and all bytes; one tab-separated
                            line per FILE after a header line
      --json              with --info: one JSON object per line instead
      --check             list each FILE not in its convention yet (or in
                            conflicting rules) and exit with 1 if there was one

Files and reports:
  -r, --recursive         translate the files below each folder, sorted;
                            symbolic links are not followed, and .git, .hg
                            and .svn folders are skipped; in a git work tree,
                            the files git sees (tracked, or not ignored)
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

std::string Version_Text() {
  return "zentrova-cli " ZENTROVA_VERSION "\n"
         "Line break translation for scripts, pipelines and whole trees.\n";
}

} // namespace zentrova::cli
