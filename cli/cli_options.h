// The command line of zentrova-cli: what the user asked for, checked before any file is touched.
#pragma once

#include "finding_format.h"
#include "line_break_translator.h"

#include <string>
#include <vector>

namespace zentrova::cli {

// What one call does with its files.
enum class TCli_Action { Translate, Info, Check, Help, Version };

// How much a translation or check tells on standard output.
enum class TReport_Level { Quiet, Normal, Verbose };

// Whether a progress bar is drawn on standard error.
enum class TProgress_Choice { Automatic, On, Off };

// Where each translation goes.
enum class TTarget_Kind {
  Beside,   // a new file with the proposed name beside the source
  Output,   // the one file named by --output
  Stdout,   // standard output (--output=-, or the filter on standard input)
  In_Place, // the source itself, replaced safely (-i, or -o as dos2unix has it)
  Pairs,    // -n: the operands are pairs of a source and its own target
};

struct TCli_Options {
  TCli_Action Action = TCli_Action::Translate;
  bool Has_Mode = false;        // --to was given; without it, each file's rules decide
  bool Keep_Date = false;       // -k: a written file keeps its source's modification time
  bool Exit_If_Changed = false; // exit with 1 when --in-place rewrote a file (hooks)
  // Also --remove-bom / --add-bom (Byte_Order_Mark) and --encoding (Encoding).
  TTranslation_Options Translation;
  TTarget_Kind Target = TTarget_Kind::Beside;
  std::string Output_Path; // with TTarget_Kind::Output
  bool Recursive = false;
  bool Force = false;     // translate what the guard skips
  bool Overwrite = false; // replace an existing target beside its source
  // --format: how --check lists its findings (all five) and --info its lines (Text, Json).
  TFinding_Format Format = TFinding_Format::Text;
  bool Json = false; // Format is Json (--json, --format=json)
  // --exclude: gitignore-style patterns relative to each folder walked, in the order given.
  std::vector<std::string> Exclude;
  bool Renormalize = false;      // rules: what git add --renormalize stores, not a checkout
  bool No_Final_Newline = false; // leave the end of a file alone, whatever insert_final_newline
  unsigned Jobs = 0;             // 0: one per processor
  TReport_Level Report = TReport_Level::Normal;
  TProgress_Choice Progress = TProgress_Choice::Automatic;
  // The operands as given; "-" (or none at all) is standard input.
  std::vector<std::string> Files;
};

// The options, or the text of a usage error (empty when the command line is sound).
struct TParse_Result {
  TCli_Options Options;
  std::string Usage_Error;
};

// Reads argv the GNU way (options and operands in any order, "--" ends the options, long
// options may be abbreviated) and checks that the options fit together. Never exits.
TParse_Result Parse_Command_Line(int argc, char** argv);

// The text of --help, every line shorter than 80 columns.
std::string Help_Text();

// The text of --version.
std::string Version_Text();

// The report name of a convention: "PC (CR-LF)", "MAC (CR)", "UNIX (LF)", "ODD-BALL (LF-CR)".
const char* Mode_Report_Name(TLine_Break_Mode mode);

} // namespace zentrova::cli
