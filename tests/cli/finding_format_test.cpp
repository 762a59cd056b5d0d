// The findings formats line by line, and the SARIF log through a JSON-schema validator
// against the official SARIF 2.1.0 schema.
#include "cli_text.h"
#include "finding_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace zentrova::cli {
namespace {

// One small repository's findings: a CR LF file whose first bad break is on line 2, a file
// without a final break, a conflict, a PNG left alone, and names that need escaping.
std::vector<TFinding> Findings() {
  return {
      {"src/a.c", 2, 4, TFinding_Kind::Wrong_Break, "CR LF, wanted LF", ".gitattributes:1", ""},
      {"b.txt", 7, 12, TFinding_Kind::No_Final_Break, "no final line break", ".editorconfig:3", ""},
      {"mixed.txt", 3, 1, TFinding_Kind::Mixed_Breaks, "LF, wanted CR LF (most of its breaks)", "",
       ""},
      {"c.sh", 0, 0, TFinding_Kind::Rules_Conflict,
       "rules conflict: .gitattributes:2 wants LF, .editorconfig:5 wants CR LF", "", ""},
      {"img/logo.png", 0, 0, TFinding_Kind::Skipped_Binary, "skipped: binary", "", ""},
      {"odd,name:100%.txt", 1, 2, TFinding_Kind::Wrong_Break, "CR, wanted LF", "", ""},
      {"new\nline", 1, 1, TFinding_Kind::Wrong_Break, "CR LF, wanted LF", "", ""},
      {"caf\xC3\xA9 #1.txt", 5, 3, TFinding_Kind::Wrong_Break, "CR LF, wanted LF", "", ""},
      {"data.json", 1, 1, TFinding_Kind::Byte_Order_Mark, "byte-order mark, wanted none", "", ""},
  };
}

struct TFormat_Case {
  TFinding_Format Format;
  const char* Name;
  // One complete output string per entry of Findings(), in the same order and with its line break.
  std::vector<std::string> Lines;
};

// Covers the formats in which a finding is one self-contained line. SARIF has its own tests below
// because its log only makes sense as a whole.
TEST(Finding_Format, ExactLinesPerFormat) {
  // The same finding differs by format in what it drops and escapes. Text leaves out the column,
  // and Text, Gcc and Github leave out a position of 0 and an empty rule, while Json keeps each
  // key, with 0 or an empty string. The file name holding a line break must not split the output:
  // Text and Gcc use shell quoting, Github writes %0A and Json writes \n. Only the skipped file is
  // a warning; the other findings are errors.
  const TFormat_Case cases[] = {
      {TFinding_Format::Text,
       "text",
       {
           "src/a.c:2: CR LF, wanted LF (.gitattributes:1)\n",
           "b.txt:7: no final line break (.editorconfig:3)\n",
           "mixed.txt:3: LF, wanted CR LF (most of its breaks)\n",
           "c.sh: rules conflict: .gitattributes:2 wants LF, .editorconfig:5 wants CR LF\n",
           "img/logo.png: skipped: binary\n",
           "odd,name:100%.txt:1: CR, wanted LF\n",
           "'new'$'\\n''line':1: CR LF, wanted LF\n",
           "caf\xC3\xA9 #1.txt:5: CR LF, wanted LF\n",
           "data.json:1: byte-order mark, wanted none\n",
       }},
      {TFinding_Format::Gcc,
       "gcc",
       {
           "src/a.c:2:4: error: CR LF, wanted LF (.gitattributes:1)\n",
           "b.txt:7:12: error: no final line break (.editorconfig:3)\n",
           "mixed.txt:3:1: error: LF, wanted CR LF (most of its breaks)\n",
           "c.sh: error: rules conflict: .gitattributes:2 wants LF, .editorconfig:5 wants CR LF\n",
           "img/logo.png: warning: skipped: binary\n",
           "odd,name:100%.txt:1:2: error: CR, wanted LF\n",
           "'new'$'\\n''line':1:1: error: CR LF, wanted LF\n",
           "caf\xC3\xA9 #1.txt:5:3: error: CR LF, wanted LF\n",
           "data.json:1:1: error: byte-order mark, wanted none\n",
       }},
      {TFinding_Format::Github,
       "github",
       {
           "::error file=src/a.c,line=2,col=4,title=zentrova-cli wrong-line-break::CR LF, wanted "
           "LF (.gitattributes:1)\n",
           "::error file=b.txt,line=7,col=12,title=zentrova-cli no-final-line-break::no final "
           "line break (.editorconfig:3)\n",
           "::error file=mixed.txt,line=3,col=1,title=zentrova-cli mixed-line-breaks::LF, wanted "
           "CR LF (most of its breaks)\n",
           "::error file=c.sh,title=zentrova-cli rules-conflict::rules conflict: "
           ".gitattributes:2 wants LF, .editorconfig:5 wants CR LF\n",
           "::warning file=img/logo.png,title=zentrova-cli skipped-binary::skipped: binary\n",
           "::error file=odd%2Cname%3A100%25.txt,line=1,col=2,title=zentrova-cli "
           "wrong-line-break::CR, wanted LF\n",
           "::error file=new%0Aline,line=1,col=1,title=zentrova-cli wrong-line-break::CR LF, "
           "wanted LF\n",
           "::error file=caf\xC3\xA9 #1.txt,line=5,col=3,title=zentrova-cli "
           "wrong-line-break::CR LF, wanted LF\n",
           "::error file=data.json,line=1,col=1,title=zentrova-cli byte-order-mark::byte-order "
           "mark, wanted none\n",
       }},
      {TFinding_Format::Json,
       "json",
       {
           "{\"path\":\"src/a.c\",\"line\":2,\"column\":4,\"kind\":\"wrong-line-break\",\"level\":"
           "\"error\",\"message\":\"CR LF, wanted LF\",\"rule\":\".gitattributes:1\"}\n",
           "{\"path\":\"b.txt\",\"line\":7,\"column\":12,\"kind\":\"no-final-line-break\","
           "\"level\":\"error\",\"message\":\"no final line break\",\"rule\":\".editorconfig:3\"}"
           "\n",
           "{\"path\":\"mixed.txt\",\"line\":3,\"column\":1,\"kind\":\"mixed-line-breaks\","
           "\"level\":\"error\",\"message\":\"LF, wanted CR LF (most of its breaks)\",\"rule\":"
           "\"\"}\n",
           "{\"path\":\"c.sh\",\"line\":0,\"column\":0,\"kind\":\"rules-conflict\",\"level\":"
           "\"error\",\"message\":\"rules conflict: .gitattributes:2 wants LF, .editorconfig:5 "
           "wants CR LF\",\"rule\":\"\"}\n",
           "{\"path\":\"img/logo.png\",\"line\":0,\"column\":0,\"kind\":\"skipped-binary\","
           "\"level\":\"warning\",\"message\":\"skipped: binary\",\"rule\":\"\"}\n",
           "{\"path\":\"odd,name:100%.txt\",\"line\":1,\"column\":2,\"kind\":\"wrong-line-break\","
           "\"level\":\"error\",\"message\":\"CR, wanted LF\",\"rule\":\"\"}\n",
           "{\"path\":\"new\\nline\",\"line\":1,\"column\":1,\"kind\":\"wrong-line-break\","
           "\"level\":\"error\",\"message\":\"CR LF, wanted LF\",\"rule\":\"\"}\n",
           "{\"path\":\"caf\xC3\xA9 #1.txt\",\"line\":5,\"column\":3,\"kind\":\"wrong-line-break\","
           "\"level\":\"error\",\"message\":\"CR LF, wanted LF\",\"rule\":\"\"}\n",
           "{\"path\":\"data.json\",\"line\":1,\"column\":1,\"kind\":\"byte-order-mark\","
           "\"level\":\"error\",\"message\":\"byte-order mark, wanted none\",\"rule\":\"\"}\n",
       }},
  };
  const auto findings = Findings();
  for (const TFormat_Case& c : cases) {
    TFinding_Format parsed{};
    // An assertion rather than an expectation: with a name that does not parse, the checks after
    // it would say little.
    ASSERT_TRUE(Finding_Format_From_Name(c.Name, parsed)) << c.Name;
    EXPECT_EQ(parsed, c.Format) << c.Name;
    // A new writer for each format, so nothing carries over from the case before. The version
    // given here appears in none of the expected lines.
    TFinding_Writer writer(c.Format, "1.0.0");
    // These formats have no header, and End() below shows they have no footer, so the output is
    // just the lines joined together.
    EXPECT_EQ(writer.Begin(), "") << c.Name;
    // Must stop the test on a mismatch, because the loop indexes c.Lines by the position in
    // findings and would read past the end of a shorter list.
    ASSERT_EQ(findings.size(), c.Lines.size()) << c.Name;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(writer.Finding(findings[i]), c.Lines[i]) << c.Name << ", finding " << i;
    }
    EXPECT_EQ(writer.End(), "") << c.Name;
  }
  TFinding_Format unknown{};
  // Names must match in full: this one begins with the valid name "github" and is still refused,
  // as is the empty name.
  EXPECT_FALSE(Finding_Format_From_Name("github-actions", unknown));
  EXPECT_FALSE(Finding_Format_From_Name("", unknown));
}

TEST(Finding_Format, UriReferencesAndEscapes) {
  EXPECT_EQ(Uri_Reference("src/a.c"), "src/a.c");
  // The slash stays as the path separator, but the colon is escaped: in a relative reference a
  // colon in the first segment would make "a" read as a URI scheme.
  EXPECT_EQ(Uri_Reference("a:b/c d#e?f%g"), "a%3Ab/c%20d%23e%3Ff%25g");
  EXPECT_EQ(Uri_Reference("caf\xC3\xA9"), "caf%C3%A9");
  // A lone FF byte is not valid UTF-8. It is escaped as a byte like the others, so a file name in
  // another encoding still gives a usable reference.
  EXPECT_EQ(Uri_Reference("bad\xFF"), "bad%FF");
  // The percent sign is escaped exactly once: "%" gives %25 and CR gives %0D, not %250D. Colon and
  // comma may stay in the message part.
  EXPECT_EQ(Github_Escape_Data("50%\r\nx:y,z"), "50%25%0D%0Ax:y,z");
  // A property value must also escape colon and comma, since commas separate the properties of a
  // workflow command and colons end them.
  EXPECT_EQ(Github_Escape_Property("50%\r\nx:y,z"), "50%25%0D%0Ax%3Ay%2Cz");
#ifndef _WIN32
  // The closing slash is needed in a base URI: without it, resolving a relative path would replace
  // the last folder name instead of adding to it.
  EXPECT_EQ(Folder_File_Uri("/home/me/my repo"), "file:///home/me/my%20repo/");
  // The root already ends in a slash and must not get a second one.
  EXPECT_EQ(Folder_File_Uri("/"), "file:///");
#endif
}

// Builds the log in the order the writer is used: Begin, each finding, then End. The pieces are
// parts of one JSON document, so it parses only once End has been added.
std::string Sarif_Log(const std::vector<TFinding>& findings, const std::string& base) {
  TFinding_Writer writer(TFinding_Format::Sarif, ZENTROVA_VERSION, base);
  std::string log = writer.Begin();
  for (const TFinding& finding : findings) {
    log += writer.Finding(finding);
  }
  return log + writer.End();
}

// Runs Debian's python3-jsonschema on the log; true when it validates against the schema.
bool Validates(const std::string& log, std::string& output) {
  const std::string path = ::testing::TempDir() + "zentrova-findings.sarif";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it. Binary mode keeps the bytes as the writer made them.
  std::ofstream(path, std::ios::binary) << log;
  // The script sits between single quotes for the shell, so it must not contain one itself. Beyond
  // the schema it checks that each result's ruleIndex points at the rule named by its ruleId,
  // which a schema cannot express. Python also exits with a nonzero status on an uncaught
  // exception, so a missing module or unreadable JSON counts as a failure, and 2>&1 puts its
  // traceback into the output.
  const std::string command =
      "/usr/bin/python3 -c '"
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "log = json.load(open(sys.argv[2], encoding=\"utf-8\", errors=\"surrogateescape\"))\n"
      "jsonschema.Draft4Validator.check_schema(schema)\n"
      "errors = list(jsonschema.Draft4Validator(schema).iter_errors(log))\n"
      "for e in errors: print(e.message, list(e.absolute_path))\n"
      "d = log[\"runs\"][0]\n"
      "ids = [r[\"id\"] for r in d[\"tool\"][\"driver\"][\"rules\"]]\n"
      "bad = [r for r in d[\"results\"] if ids[r[\"ruleIndex\"]] != r[\"ruleId\"]]\n"
      "print(\"ruleIndex does not match ruleId\" if bad else \"\", end=\"\")\n"
      "sys.exit(1 if errors or bad else 0)' " ZENTROVA_SOURCE_DIR
      "/tests/cli/sarif-schema-2.1.0.json " +
      path + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    output = "popen failed";
    return false;
  }
  char buffer[4096];
  output.clear();
  // Reads until fread returns 0, so the child can write all its messages before the pipe is
  // closed. The buffer has no terminator, hence the append with a length.
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
    output.append(buffer, got);
  }
  const int status = pclose(pipe);
  // pclose returns a wait status, not the plain exit code, but 0 still means a normal exit with
  // code 0. Its error value of -1 counts as a failure too.
  return status == 0;
}

TEST(Finding_Format, SarifValidatesAgainstTheSchema) {
  std::string output;
  const std::string log = Sarif_Log(Findings(), "file:///home/me/repo/");
  EXPECT_TRUE(Validates(log, output)) << output << "\n" << log;
  // Without findings and without a base: still a valid log.
  EXPECT_TRUE(Validates(Sarif_Log({}, ""), output)) << output;
  // The validator itself: a region at line 0 is not SARIF.
  std::string broken = log;
  const std::string line = "\"startLine\":2";
  broken.replace(broken.find(line), line.size(), "\"startLine\":0");
  EXPECT_FALSE(Validates(broken, output)) << "a log with startLine 0 passed the validator";
}

TEST(Finding_Format, SarifResultsInDetail) {
  const std::string log = Sarif_Log(Findings(), "file:///home/me/repo/");
  EXPECT_NE(log.find("\"name\":\"zentrova-cli\",\"version\":\"" ZENTROVA_VERSION "\""),
            std::string::npos);
  EXPECT_NE(log.find("{\"ruleId\":\"wrong-line-break\",\"ruleIndex\":0,\"level\":\"error\","
                     "\"message\":{\"text\":\"CR LF, wanted LF (.gitattributes:1)\"},"
                     "\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":"
                     "\"src/a.c\",\"uriBaseId\":\"SRCROOT\"},\"region\":{\"startLine\":2,"
                     "\"startColumn\":4}}}]}"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"uri\":\"odd%2Cname%3A100%25.txt\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"uri\":\"new%0Aline\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"originalUriBaseIds\":{\"SRCROOT\":{\"uri\":\"file:///home/me/repo/\"}}"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("helpUri"), std::string::npos);
  EXPECT_EQ(log.back(), '\n');
}

// From what a file holds and what is wanted to the text lines a check prints.
TEST(Finding_Format, LineBreakFindingsOfFiles) {
  struct TCase {
    const char* Name;
    std::string Content;
    // The wanted break and the rule it comes from, then whether a final break is wanted and the
    // rule for that. A break of nullopt asks only that the file agrees with itself.
    TWanted_Breaks Wanted;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"CR LF from line 2 where LF is wanted",
       "one\ntwo\r\nthree\r\n",
       {TBreak_Kind::LF, ".gitattributes:1", false, ""},
       {"a:2: CR LF, wanted LF (.gitattributes:1)\n"}},
      {"right, but no final break where one is wanted",
       "one\ntwo",
       {TBreak_Kind::LF, ".gitattributes:1", true, ".editorconfig:3"},
       {"a:2: no final line break (.editorconfig:3)\n"}},
      {"both",
       "one\r\ntwo",
       {TBreak_Kind::LF, "", true, ".editorconfig:3"},
       {"a:1: CR LF, wanted LF\n", "a:2: no final line break (.editorconfig:3)\n"}},
      {"only consistent: the rarer kind is the finding",
       "a\r\nb\r\nc\nd\r\n",
       {std::nullopt, "", false, ""},
       {"a:3: mixed line breaks: LF, most are CR LF\n"}},
      {"right", "a\r\nb\r\n", {TBreak_Kind::CR_LF, "", true, ""}, {}},
      {"an empty file lacks no break", "", {TBreak_Kind::LF, "", true, ""}, {}},
      {"no final break, not asked for", "a", {TBreak_Kind::LF, "", false, ""}, {}},
  };
  for (const TCase& c : cases) {
    // A new inspector for each case, as it gathers what it sees across the blocks it is given. The
    // whole content goes in as one block here.
    TLine_Inspector inspector(TText_Encoding::Bytes);
    inspector.Inspect_Block(reinterpret_cast<const std::uint8_t*>(c.Content.data()),
                            c.Content.size());
    std::vector<std::string> lines;
    for (const TFinding& finding : Line_Break_Findings("a", inspector.Findings(), c.Wanted)) {
      lines.push_back(Format_Finding(finding, TFinding_Format::Text));
    }
    // Compares the whole list, so an extra finding fails as much as a missing one, and the cases
    // with an empty list prove that nothing is reported.
    EXPECT_EQ(lines, c.Lines) << c.Name;
  }
}

TEST(Finding_Format, SkipFindings) {
  // A kind of nullopt stands for stray CR bytes. UTF-16 and UTF-32 share one title and differ only
  // in the message. No line or col appears, since a skip concerns the whole file.
  const std::pair<std::optional<TContent_Kind>, std::string> cases[] = {
      {TContent_Kind::Binary,
       "::warning file=a,title=zentrova-cli skipped-binary::skipped: binary\n"},
      {TContent_Kind::UTF16_BE,
       "::warning file=a,title=zentrova-cli skipped-wide-text::skipped: UTF-16BE text\n"},
      {TContent_Kind::UTF32_LE,
       "::warning file=a,title=zentrova-cli skipped-wide-text::skipped: UTF-32LE text\n"},
      {std::nullopt, "::warning file=a,title=zentrova-cli skipped-stray-cr::skipped: CR bytes that "
                     "are not line breaks\n"},
  };
  for (const auto& [kind, line] : cases) {
    EXPECT_EQ(Format_Finding(Skip_Finding("a", kind), TFinding_Format::Github), line);
  }
}

// The byte-order mark lines keep the report's 18-character labels.
TEST(Report_Lines, ByteOrderMark) {
  TTranslation_Statistics statistics;
  // With neither flag set there is no line at all, not even an empty one.
  EXPECT_EQ(Encoding_Report_Lines(statistics), "");
  statistics.BOM_Removed = true;
  EXPECT_EQ(Encoding_Report_Lines(statistics), "BOM REMOVED ----- UTF-8 (EF BB BF)\n");
  // Cleared so that the next check sees the added mark alone.
  statistics.BOM_Removed = false;
  statistics.BOM_Added = true;
  EXPECT_EQ(Encoding_Report_Lines(statistics), "BOM ADDED ------- UTF-8 (EF BB BF)\n");
  // Both labels come to 18: 9 letters and spaces, a space, 7 dashes and a space against 11, a
  // space, 5 dashes and a space.
  EXPECT_EQ(std::string("BOM ADDED ------- ").size(), std::string("LINE BREAKS ----- ").size());
}

} // namespace
} // namespace zentrova::cli
