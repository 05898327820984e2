// The host's commands, in one table: how each is written, its one line of
// help, what `gaugehost help NAME` says besides, its examples and what they
// print, and the function that runs it. Parsing, `gaugehost --help`,
// `gaugehost help NAME` and `gaugehost NAME --help` all read this table;
// a new command is a row.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/core/worker/answer_judge.h"

enum class CommandProcess {
  kSupervisor,     // in the gaugehost the user started
  kWorker,         // in one worker
  kWorkerPerFile,  // each file in a worker of its own (check)
  kServedWorker,   // a worker the supervisor drives from its server (preview)
};

struct HostCommand {
  const char* name;
  const char* syntax;   // after "gaugehost "
  const char* summary;  // one line
  const char* details;  // paragraphs for `gaugehost help NAME`
  // Example lines: "gaugehost ARGS", each followed by the lines it prints
  // ("=> LINE"; "..." stands for any text). {modules} and {examples} are the
  // folders of the modules and of the designer's examples, as seen from the
  // folder the help is asked in, so that every example runs from there.
  const char* examples;
  // The arguments after the command word, --timeout taken out. Returns the
  // exit code; usage mistakes return UsageError(...).
  int (*run)(const std::vector<std::string>& args);
  // Where it runs: a command that loads modules runs in a worker process,
  // watched by the gaugehost the user started; help and --version run there.
  CommandProcess process;
  // Generated text after `details` (the preview's routes, from the server's
  // table); null for most.
  std::string (*more_details)() = nullptr;
  // The supervisor's judge of the worker's answers, for the command's
  // arguments (run's expectations, answer_judge.h); null for most.
  std::unique_ptr<AnswerJudge> (*judge)(const std::vector<std::string>& args) = nullptr;
};

std::span<const HostCommand> HostCommands();

// Prints "error: gaugehost: PROBLEM. see gaugehost help COMMAND" and gives 2.
int UsageError(const std::string& command, const std::string& problem);

// The whole command line after the program name, in the gaugehost the user
// started: `--timeout` taken out, `--help`, `help`, `--version`, then the
// command's row, run in workers when it loads modules. Returns the exit
// code.
int RunCommandLine(std::vector<std::string> args);

// A worker: `--worker CHANNEL ARGUMENTS...`. It runs its command's row and
// never returns: it ends itself with its verdict once every module it loaded
// is unloaded under the guard.
[[noreturn]] void RunWorker(const std::vector<std::string>& args);
