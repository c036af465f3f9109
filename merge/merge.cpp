// d88merge: the command line, the dumps opened, and the passes in their
// order: the headers' survey and the data's, before anything is decided,
// printed or written, so that a refusal comes before the work and the
// output it refuses; then NEW merged, read back and given its name; then
// the report, when one is asked for.
#include "merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "d88_image.h"
#include "exit_status.h"
#include "files.h"
#include "identity.h"
#include "merge_json.h"
#include "merge_words.h"
#include "new_file.h"
#include "open_image.h"
#include "passes.h"
#include "program.h"
#include "signals.h"
#include "temporary_file.h"

namespace d88 {

namespace {

struct Options {
  const char* newPath = nullptr;
  const char* reportPath = nullptr;
  int32_t prefer = -1; // a dump, 0 for the first; -1 for none
  std::vector<const char*> paths;
};

const char kUsage[] = "Usage: %s -o NEW DUMP DUMP [DUMP...]\n";
const char kHelp[] =
    "Makes several dumps of one worn disk into one D88 image, NEW: each sector from a dump\n"
    "that read it clean; where no dump read it clean, each bit as most dumps with its data\n"
    "have it, still marked as worn (dump three times or more: two dumps can't vote). Where\n"
    "clean copies differ, nothing is written, unless --prefer says whose copy wins. The dumps\n"
    "are never changed, and NEW is written only where nothing of its name exists. A dump may\n"
    "be any image the programs read (D88, IMD, DIM, FDI, a flat sector image, a flux capture:\n"
    "SCP, HFE, KryoFlux stream files).\n"
    "\n"
    "  --prefer N          where clean copies differ, dump N's wins (or the one most dumps\n"
    "                      agree on, where dump N has none); each such sector is named\n"
    "  --report FILE.json  every sector's outcome and each dump's status, as JSON\n"
    "  --help, -h          this text\n"
    "  --version           the version\n"
    "\n"
    "Exit status: 0 NEW written, every sector clean; 3 NEW written, with sectors unverified,\n"
    "suspect or chosen by --prefer; 2 nothing written; 1 a usage error, or a dump that can't\n"
    "be opened or is no disk image. See man d88merge.\n";

int Usage(const char* program) {
  std::fprintf(stderr, kUsage, program);
  return kExitUsageOrUnreadable;
}

// A dump's number as given: 1 or more, in decimal digits.
bool ParseDumpNumber(const char* text, int32_t& number) {
  number = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9' || number > 1000000) {
      return false;
    }
    number = number * 10 + (*digit - '0');
  }
  return number >= 1;
}

// Parses the command line into `options`; false for a usage error.
bool ParseOptions(const Invocation& call, Options& options) {
  bool onlyDumps = false;
  for (int i = 1; i < call.argc; ++i) {
    const char* arg = call.argv[i];
    const bool hasValue = i + 1 < call.argc;
    if (onlyDumps || arg[0] != '-' || arg[1] == '\0') {
      options.paths.push_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      onlyDumps = true;
    } else if (std::strcmp(arg, "-o") == 0 && options.newPath == nullptr && hasValue) {
      options.newPath = call.argv[++i];
    } else if (std::strcmp(arg, "--report") == 0 && options.reportPath == nullptr && hasValue) {
      options.reportPath = call.argv[++i];
    } else if (std::strcmp(arg, "--prefer") == 0 && options.prefer < 0 && hasValue) {
      int32_t number = 0;
      if (!ParseDumpNumber(call.argv[++i], number)) {
        return false;
      }
      options.prefer = number - 1;
    } else {
      return false;
    }
  }
  return options.newPath != nullptr && options.paths.size() >= 2;
}

// Dumps dropped onto d88merge.exe: Explorer gives their paths alone, in a
// window of the program's own.
bool DumpsDropped(const Invocation& call) {
  if (!call.ownWindow) {
    return false;
  }
  for (int i = 1; i < call.argc; ++i) {
    if (call.argv[i][0] == '-') {
      return false;
    }
  }
  return true;
}

// The line that ends the window of a drop, after everything the run printed.
void TellMergeOutcome(const Invocation& call, int status) {
  const char* line =
      status == kExitSuccess
          ? "Done: the dumps are merged into the new image named above, beside the first dump; "
            "every sector of it was read clean."
      : status == kExitWrittenUnproven
          ? "Done, with doubts: the dumps are merged into the new image named above, beside the "
            "first dump, but some of its sectors are not proven (the lines above name them and "
            "the tracks worth dumping again)."
      : status == kExitIncomplete
          ? "Not written: the lines above say why; no file was written or changed."
          : "Not merged: a dump could not be opened or is no disk image (the line above says "
            "which).";
  TellWindowOutcome(call, line);
}

int MergeDumps(const Options& options, Console& console);

int Merge(const Invocation& call) {
  int helped = kExitSuccess;
  if (AnswersHelpOrVersion(call, kUsage, kHelp, helped)) {
    return helped;
  }
  Options options;
  const bool dropped = DumpsDropped(call);
  std::string mergedName;
  if (dropped && call.argc < 3) {
    Usage(call.name);
    TellWindowOutcome(call, "To merge dumps from Explorer, select every dump of one disk (three "
                            "or more) and drop them onto d88merge.exe together: the new image "
                            "appears beside the first, named after it with -merged.d88.");
    return kExitUsageOrUnreadable;
  }
  if (dropped) {
    options.paths.assign(call.argv + 1, call.argv + call.argc);
    mergedName = MergedNameBeside(call.argv[1]);
    options.newPath = mergedName.c_str();
  } else if (!ParseOptions(call, options)) {
    return Usage(call.name);
  }
  if (options.prefer >= static_cast<int32_t>(options.paths.size())) {
    std::fprintf(stderr, "d88merge: --prefer %d: there are %d dumps\n",
                 static_cast<int>(options.prefer + 1), static_cast<int>(options.paths.size()));
    return Usage(call.name);
  }
  if (options.reportPath != nullptr && std::strcmp(options.reportPath, options.newPath) == 0) {
    std::fprintf(stderr, "d88merge: the report can't be the new image\n");
    return Usage(call.name);
  }
  // NEW is the job: a reader of standard output that has gone away, or the
  // file-size limit, must not end the run half-way.
  IgnoreBrokenPipe();
  IgnoreFileSizeLimit();
  Console console(true);
  if (dropped) {
    console.Print("d88merge: the new image: %s\n", ShownName(options.newPath).c_str());
  }
  // Standard output that fails after NEW was written whole leaves the
  // status as the merge made it: the status tells what was written.
  const int merged = MergeDumps(options, console);
  const int status = FinishRun(console, merged, merged);
  if (dropped) {
    TellMergeOutcome(call, status);
  }
  return status;
}

// Opens the dumps. Returns the exit status when one can't be merged, or -1.
int OpenDumps(const Options& options, std::vector<std::unique_ptr<Dump>>& dumps, Console& console) {
  for (const char* path : options.paths) {
    dumps.push_back(std::make_unique<Dump>());
    Dump& dump = *dumps.back();
    dump.path = path;
    OpenedImage opened;
    if (!OpenImage(dump.image, path, opened, console, {"d88merge"})) {
      // A dump that can't be opened is a usage error; one whose reading
      // fails is a fault of the drive it lies on, and nothing is written.
      const bool readFailed = dump.image.ReadErrors() > 0 && dump.image.LastReadError() != EISDIR;
      return readFailed ? kExitIncomplete : kExitUsageOrUnreadable;
    }
    dump.size = opened.imageSize; // of the D88 read: the file's, or one decoded from it
    std::string why;
    // A read that failed is reported as one, even where the file looked like an image.
    if (!IsDiskImage(dump.image, opened, why) || dump.image.ReadErrors() > 0) {
      return ReportNotAnImage(console, {"d88merge"}, path, dump.image, opened, why,
                              "nothing is written")
                 ? kExitIncomplete
                 : kExitUsageOrUnreadable;
    }
  }
  const int32_t disks = dumps.front()->image.DiskCount();
  for (const auto& dump : dumps) {
    if (dump->image.DiskCount() != disks) {
      std::string counts;
      for (const auto& each : dumps) {
        counts += (counts.empty() ? "" : ", ") + std::string(ShownName(each->path).c_str()) + " " +
                  std::to_string(each->image.DiskCount());
      }
      console.Report("d88merge: the dumps hold different numbers of disks (%s): nothing "
                     "written\n",
                     counts.c_str());
      return kExitIncomplete;
    }
  }
  return -1;
}

// The report, once NEW has its name: merged again as NEW was, and given its
// name only if every track was decided as NEW's was. When it can't be
// written, NEW goes too: both or neither.
int WriteReport(MergeInput& input, const Options& options, const MergeRules& rules,
                const NewWriter& merged, int status) {
  TemporaryFile report;
  ReportWriter writer(input, report, merged.Checks());
  int failed = -1;
  if (!report.Create(options.reportPath)) {
    ReportNotWritten(input.console, "d88merge", options.reportPath, report.Reason());
    failed = kExitIncomplete;
  }
  if (failed < 0) {
    failed = writer.Start();
  }
  if (failed < 0) {
    failed = Walk(input, rules, writer);
  }
  if (failed < 0) {
    failed = writer.Finish(ReportSummary(options.newPath, options.paths, input.Disks(),
                                         merged.Counts(), merged.Doubtful(), status));
  }
  if (failed < 0 && (!report.Close() || !report.CommitAsNew())) {
    ReportNotWritten(input.console, "d88merge", options.reportPath, report.Reason());
    failed = kExitIncomplete;
  }
  if (failed < 0) {
    return status;
  }
  if (writer.Changed()) {
    ReportNotWritten(input.console, "d88merge", options.reportPath,
                     "a dump changed while d88merge read it");
  }
  report.Discard();
  RemoveFile(options.newPath);
  input.console.Report("d88merge: %s: removed: it goes with its report\n",
                       ShownName(options.newPath).c_str());
  return kExitIncomplete;
}

int MergeDumps(const Options& options, Console& console) {
  std::vector<std::unique_ptr<Dump>> dumps;
  int status = OpenDumps(options, dumps, console);
  if (status >= 0) {
    return status;
  }
  // NEW and the report are always new files: every argument names an
  // image, and a forgotten -o or a swapped name must never cost a dump.
  if (!NameIsFree("d88merge", options.newPath, FileIdentity{}, console) ||
      (options.reportPath != nullptr &&
       !NameIsFree("d88merge", options.reportPath, FileIdentity{}, console))) {
    return kExitIncomplete;
  }
  // A folder that can't take NEW or the report says so before the work:
  // each is tried with a temporary file of its own, one at a time.
  for (const char* path : {options.newPath, options.reportPath}) {
    TemporaryFile tried;
    if (path != nullptr && !tried.Create(path)) {
      ReportNotWritten(console, "d88merge", path, tried.Reason());
      return kExitIncomplete;
    }
  }
  MergeInput input = {dumps, options.newPath, options.prefer, console, {}};

  // Nothing is decided, printed or written before the surveys have seen
  // that the whole merge can be made.
  status = SurveyHeaders(input);
  if (status >= 0) {
    return status;
  }
  MergeRules rules;
  rules.prefer = options.prefer;
  rules.decideBytes = false;
  Survey survey(input);
  status = Walk(input, rules, survey);
  if (status >= 0) {
    return status;
  }
  const std::string different = survey.DifferentDisks();
  if (!different.empty()) {
    return input.Refuse("the dumps hold different disks: " + different);
  }
  if (survey.Conflicts() > 0) {
    ConflictList list(input);
    status = Walk(input, rules, list);
    return status >= 0 ? status
                       : input.Refuse(Counted(survey.Conflicts(), "sector has", "sectors have") +
                                      " clean copies that differ; with --prefer N, dump N's "
                                      "copy of each is taken");
  }

  rules.decideBytes = true;
  TemporaryFile copy;
  if (!copy.Create(options.newPath)) {
    return input.Refuse(copy.Reason());
  }
  NewWriter writer(input, copy);
  status = Walk(input, rules, writer);
  if (status >= 0) {
    return status;
  }
  console.Print("%s", SummaryLines(input.Disks(), writer.Counts(), writer.Doubtful()).c_str());
  if (!copy.Sync() || !copy.Close()) {
    return input.Refuse(copy.Reason());
  }
  std::string why;
  if (!ReadsBackAsMerged(copy.TemporaryName(), input.Disks(), writer.Checks(), why)) {
    return input.Refuse("read back, " + why);
  }
  if (!copy.CommitAsNew()) {
    return input.Refuse(copy.Reason());
  }
  status = writer.Counts().Unproven() ? kExitWrittenUnproven : kExitSuccess;
  if (options.reportPath != nullptr) {
    status = WriteReport(input, options, rules, writer, status);
  }
  return status;
}

} // namespace

int RunD88Merge(int argc, char** argv) {
  return RunProgram("d88merge", Merge, argc, argv);
}

} // namespace d88
