// Standard input: judged on a sample as a file is, then translated onto standard output (a
// filter) or through the safe replacement into the one output file.
#include "run_parts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::batch::detail {

namespace {

// The pipe size asked for on standard input and output in a pipeline.
constexpr int Pipe_Size = 1 << 20;

// What standard input begins with. A file is read at its current offset and left there; a
// pipe is read ahead as Read_Stream_Sample reads, so that a slow pipe is judged on the same
// sample as a file: consumed gets how many bytes block then holds, which the translation
// takes first. Nothing for a terminal or socket.
std::optional<TGuard_Finding> Peek_Standard_Input(TBlock& block,
                                                  const TTranslation_Options& options,
                                                  std::size_t& consumed, int& error) {
  consumed = 0;
  error = 0;
  const auto finding = [&](std::size_t count, bool whole) {
    return Guard_Of(Sniff_Content(block.Bytes.data(), count),
                    Sample_Stray_CR(block.Bytes.data(), count, whole, options.Stop_At_Ctrl_Z),
                    options);
  };
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0) {
    return std::nullopt;
  }
  if (S_ISREG(info.st_mode)) {
    const off_t offset = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (offset < 0) {
      return std::nullopt;
    }
    const std::size_t count =
        Read_Fully_At(STDIN_FILENO, block.Bytes.data(), Sniff_Size, offset, error);
    error = 0; // the translation meets it again and says so
    return finding(count, count < Sniff_Size || info.st_size - offset <= off_t(count));
  }
  if (!S_ISFIFO(info.st_mode)) {
    return std::nullopt;
  }
  bool ended = false;
  consumed = Read_Stream_Sample(STDIN_FILENO, block.Bytes.data(), Sniff_Size, ended, error);
  if (error != 0) {
    return std::nullopt;
  }
  return finding(consumed, ended);
}

} // namespace

TBatch_Event Translate_Standard_Input(const TRun_Context& run, const TFile_Job& job,
                                      TWorker_State& state) {
  const TBatch_Options& options = run.Options;
  TBatch_Event outcome = Outcome_Of(job);
  const std::string source = "-";
  outcome.Translation = options.Translation;
  // Bytes of a pipe read ahead to judge it; the translation takes them first.
  std::size_t consumed = 0;
  if (!options.Force) {
    int error = 0;
    const auto finding = Peek_Standard_Input(*state.Block, options.Translation, consumed, error);
    if (error != 0) {
      Fail(outcome, source, Source_Failure_From_Errno(error));
      return outcome;
    }
    if (finding && *finding) {
      Note_Skip(outcome, *finding);
      return outcome;
    }
  }
  const bool to_file = options.Target == TBatch_Target::Output;
  const std::string target = to_file ? options.Output_Path : "-";
  outcome.Target = target;
  outcome.To_Standard_Output = !to_file;
  // Into a named file, standard input goes through the engine's safe replacement from where
  // it stands, so that a pipe that breaks or a disk that fills leaves the old file whole.
  if (to_file) {
    try {
      outcome.Statistics = Run_Translation_From(state.Block->Bytes.data(), consumed, STDIN_FILENO,
                                                target, options.Translation, nullptr);
    } catch (const TIO_Failure& failure) {
      const bool source_failed = failure.About_Source() || failure.Code() == Code_Same_File;
      Fail(outcome, source_failed ? source : target, failure);
    }
    return outcome;
  }
  // Appending a file's translation to itself would never end.
  if (Same_File(STDIN_FILENO, STDOUT_FILENO)) {
    Fail(outcome, source, TIO_Failure(Code_Same_File, Text_For_IO_Code(Code_Same_File)));
    return outcome;
  }
  // Larger pipes let each side of a pipeline run longer before it has to wait for the
  // other; where they cannot grow (not a pipe, or over the system's limit) nothing changes.
  (void)fcntl(STDIN_FILENO, F_SETPIPE_SZ, Pipe_Size);
  (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, Pipe_Size);
  try {
    outcome.Statistics = Run_Translation_Streams(state.Block->Bytes.data(), consumed, STDIN_FILENO,
                                                 STDOUT_FILENO, options.Translation);
  } catch (const TIO_Failure& failure) {
    Fail(outcome, target, failure);
  }
  return outcome;
}

} // namespace zentrova::batch::detail
