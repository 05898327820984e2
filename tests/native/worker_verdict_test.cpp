// How the supervisor judges a worker's end, and reads and prints what a
// worker sent: tables of what was observed against the exit code and line.
#include "host/core/worker/worker_verdict.h"

#include <gtest/gtest.h>

#include "host/core/worker/worker_records.h"

namespace {

// A worker that ended while the module was being called: no closing answer is set, so the module
// is held to account whatever the exit code, 0 included.
WorkerObservation InCall(uint32_t exit_code) {
  WorkerObservation seen;
  seen.exit_code = exit_code;
  seen.module = "A.gau";
  seen.action = "service 100 at scenario line 1";
  seen.in_call = true;
  return seen;
}

// A worker that gave its closing answer with no call in flight. `code` is what the worker claimed
// and `exit_code` what the system reported; the end is clean only if they agree. `whole` false
// means that only the low byte of the exit code came through, and a status from 129 to 192 may
// then stand for a signal.
WorkerObservation Closed(int32_t code, uint32_t exit_code, bool whole = true) {
  WorkerObservation seen;
  seen.exit_code = exit_code;
  seen.whole_code = whole;
  seen.closing_answer = true;
  seen.closing_code = code;
  seen.module = "A.gau";
  seen.action = "its entry point (DllMain) at unload";
  return seen;
}

TEST(WorkerVerdict, EveryWayAWorkerEnds) {
  // With the closing answer taken away, status 137 reads as signal 137 - 128 = 9. No call and no
  // module thread was running, so the line blames gaugehost and not the module.
  WorkerObservation killed_between = Closed(0, 137, false);
  killed_between.closing_answer = false;
  // No module is named, which is what makes the line say "before calling any module".
  WorkerObservation killed_before;
  killed_before.signal = 9;
  WorkerObservation killed_in_call = InCall(0);
  // The signal is reported directly here and outweighs the exit code 0 that InCall was given.
  killed_in_call.signal = 9;
  // The highest signal a status can carry (128 + 64), and one past it,
  // which is an exit code of the worker's own.
  WorkerObservation last_signal = killed_between;
  // 192 - 128 = 64 is still reported as a signal; 193 is taken as an ordinary exit code, and the
  // blame moves from gaugehost to the module.
  last_signal.exit_code = 128 + 64;
  WorkerObservation past_the_signals = killed_between;
  past_the_signals.exit_code = 128 + 65;
  WorkerObservation killed_with_a_thread = killed_between;
  // Differs from killed_between only in the running thread, and that alone turns the blame from
  // gaugehost to A.gau.
  killed_with_a_thread.module_threads = true;
  WorkerObservation late = InCall(1);
  late.stop = WorkerStop::kCallLate;
  // Limits are kept in milliseconds and printed in seconds, with a fraction only where needed:
  // 1500 reads "1.5 s" and 4000 reads "4 s".
  late.limit_milliseconds = 1500;
  WorkerObservation flood = InCall(1);
  flood.stop = WorkerStop::kOutputOverflow;
  // 64 shifted left by 20 is 67108864 bytes, which the line shows as 64 MiB.
  flood.output_bound = uint64_t{64} << 20;
  // Three signs at once: a closing answer of 0, an exit code of 1 and a malformed record. The
  // malformed record must decide the line. The action is set again because Closed names the unload
  // step, while this end comes during a service call.
  WorkerObservation forged = Closed(0, 1);
  forged.stop = WorkerStop::kMalformed;
  forged.in_call = true;
  forged.action = "service 100 at scenario line 1";
  // Claim and exit code agree on 0, but a call had not returned, so the worker cannot have
  // finished its work and the verdict is 1.
  WorkerObservation closing_in_call = Closed(0, 0);
  closing_in_call.in_call = true;
  // Unlike a closing 0, a closing 1 that matches the exit code is accepted during a call, and the
  // verdict adds no line of its own.
  WorkerObservation hang_reported = Closed(1, 1);
  hang_reported.in_call = true;
  WorkerObservation fresh_exit;
  fresh_exit.exit_code = 1;
  // Between calls, the host's thread held while a thread of the module's
  // runs; silent with none.
  WorkerObservation held = Closed(0, 0);
  // Closed is used for its module and action texts; its closing answer is dropped, since this
  // worker was ended before giving one.
  held.closing_answer = false;
  held.stop = WorkerStop::kHeld;
  held.limit_milliseconds = 4000;
  held.module_threads = true;
  WorkerObservation silent = held;
  silent.stop = WorkerStop::kSilent;
  silent.limit_milliseconds = 31000;
  // Without a module thread nothing ties the silence to the module, so the line names gaugehost.
  silent.module_threads = false;
  // The whole command's deadline: whoever was running then, whatever the
  // worker claimed (a closing answer 0 included).
  WorkerObservation past_deadline_in_call = InCall(1);
  past_deadline_in_call.stop = WorkerStop::kDeadline;
  past_deadline_in_call.limit_milliseconds = 600000;
  // Keeps the closing answer 0 and the exit code 0 from Closed, to show that a passed deadline
  // outweighs both.
  WorkerObservation past_deadline_with_a_thread = Closed(0, 0);
  past_deadline_with_a_thread.stop = WorkerStop::kDeadline;
  past_deadline_with_a_thread.limit_milliseconds = 600000;
  past_deadline_with_a_thread.module_threads = true;
  WorkerObservation past_deadline_between = past_deadline_with_a_thread;
  past_deadline_between.module_threads = false;
  WorkerObservation past_deadline_before;
  past_deadline_before.stop = WorkerStop::kDeadline;
  past_deadline_before.limit_milliseconds = 2500;
  // The thread flag is set although no module is named. The missing module wins: the line still
  // blames gaugehost and says "before calling any module".
  past_deadline_before.module_threads = true;
  // The codes in the lines follow their size. Up to 0xFFFF they are decimal, so 0xFFFF reads
  // 65535; from 0x10000 they have eight hex digits; from 0xC0000000 they are called an exception
  // and the module is said to have faulted. "during" stands for a call in flight, "after" for the
  // time between calls.
  struct Case {
    const char* name;
    WorkerObservation seen;
    int code;
    std::string line;
  } cases[] = {
      {"clean end, exit code 0", Closed(0, 0), 0, ""},
      {"clean end with findings", Closed(1, 1), 1, ""},
      {"clean end with a usage error", Closed(2, 2), 2, ""},
      {"clean end in a sandbox, low byte", Closed(1, 1, false), 1, ""},
      {"closing 0 but exit code 1", Closed(0, 1), 1,
       "error: A.gau: the module ended the worker process (exit code 1) after its entry point "
       "(DllMain) at unload"},
      {"closing 0 but exit code 0xFFFFFFFF", Closed(0, 0xFFFFFFFF), 1,
       "error: A.gau: the module faulted and the worker could not go on (exception 0xFFFFFFFF) "
       "after its entry point (DllMain) at unload"},
      {"closing 0 but the lowest code of a fault's kind", Closed(0, 0xC0000000), 1,
       "error: A.gau: the module faulted and the worker could not go on (exception 0xC0000000) "
       "after its entry point (DllMain) at unload"},
      {"closing 0 but the first code written in hex", Closed(0, 0x10000), 1,
       "error: A.gau: the module ended the worker process (exit code 0x00010000) after its entry "
       "point (DllMain) at unload"},
      {"closing 0 but the last code written in decimal", Closed(0, 0xFFFF), 1,
       "error: A.gau: the module ended the worker process (exit code 65535) after its entry "
       "point (DllMain) at unload"},
      {"closing 0 but a fault's code", Closed(0, 0xC0000005), 1,
       "error: A.gau: the module faulted and the worker could not go on (exception 0xC0000005) "
       "after its entry point (DllMain) at unload"},
      {"closing 0 but 255 from a sandbox", Closed(0, 255, false), 1,
       "error: A.gau: the module ended the worker process (exit code 255) after its entry point "
       "(DllMain) at unload"},
      {"a closing answer while a call is in flight", closing_in_call, 1,
       "error: A.gau: the module ended the worker process (exit code 0) during its entry point "
       "(DllMain) at unload"},
      {"the worker's own hang report, a call in flight", hang_reported, 1, ""},
      {"exit code 0 in a call, no closing answer", InCall(0), 1,
       "error: A.gau: the module ended the worker process (exit code 0) during service 100 at "
       "scenario line 1"},
      {"exit code 1 in a call", InCall(1), 1,
       "error: A.gau: the module ended the worker process (exit code 1) during service 100 at "
       "scenario line 1"},
      {"exit code 0xC0000005 in a call", InCall(0xC0000005), 1,
       "error: A.gau: the module faulted and the worker could not go on (exception 0xC0000005) "
       "during service 100 at scenario line 1"},
      {"exit code 0xFFFFFFFF in a call", InCall(0xFFFFFFFF), 1,
       "error: A.gau: the module faulted and the worker could not go on (exception 0xFFFFFFFF) "
       "during service 100 at scenario line 1"},
      {"ended before any module", fresh_exit, 1,
       "error: gaugehost: the worker process ended (exit code 1) before calling any module"},
      {"killed from outside between calls (sandbox status 137)", killed_between, 1,
       "error: gaugehost: the worker was ended from outside (signal 9) between calls"},
      {"the highest signal a status carries (192)", last_signal, 1,
       "error: gaugehost: the worker was ended from outside (signal 64) between calls"},
      {"one past the signals (193) is the worker's own exit code", past_the_signals, 1,
       "error: A.gau: the module ended the worker process (exit code 193) after its entry point "
       "(DllMain) at unload"},
      {"killed from outside before any module", killed_before, 1,
       "error: gaugehost: the worker was ended from outside (signal 9) before calling any module"},
      {"a signal with a thread of the module running is the module's", killed_with_a_thread, 1,
       "error: A.gau: the worker was ended by signal 9 after its entry point (DllMain) at unload, "
       "with a thread of the module running"},
      {"a signal during a call is that call's", killed_in_call, 1,
       "error: A.gau: the worker was ended by signal 9 during service 100 at scenario line 1"},
      {"a call past its limit", late, 1,
       "error: A.gau: the module did not return within 1.5 s during service 100 at scenario line "
       "1"},
      {"a flood", flood, 1,
       "error: A.gau: the module wrote more than the 64 MiB of output the host keeps for one "
       "worker during service 100 at scenario line 1, so the worker was ended"},
      {"held between calls, a thread of the module running", held, 1,
       "error: A.gau: the module kept the host's thread suspended for 4 s after its entry point "
       "(DllMain) at unload, with a thread of the module running, so the worker was ended"},
      {"silent between calls, no thread of a module's", silent, 1,
       "error: gaugehost: the worker gave no sign of life for 31 s after its entry point "
       "(DllMain) at unload, so it was ended"},
      {"the deadline passed in a call", past_deadline_in_call, 1,
       "error: A.gau: the command ran past its deadline of 600 s during service 100 at scenario "
       "line 1, so the worker was ended"},
      {"the deadline passed between calls, a thread of the module running",
       past_deadline_with_a_thread, 1,
       "error: A.gau: the command ran past its deadline of 600 s after its entry point (DllMain) "
       "at unload, with a thread of the module running, so the worker was ended"},
      {"the deadline passed between calls, no thread of a module's", past_deadline_between, 1,
       "error: gaugehost: the command ran past its deadline of 600 s after its entry point "
       "(DllMain) at unload, so the worker was ended"},
      {"the deadline passed before any module was called", past_deadline_before, 1,
       "error: gaugehost: the command ran past its deadline of 2.5 s before calling any module, "
       "so the worker was ended"},
      {"a forged record beats a forged closing answer", forged, 1,
       "error: A.gau: the module sent the host a record that is not one during service 100 at "
       "scenario line 1, so the worker was ended"},
  };
  for (const Case& c : cases) {
    const WorkerVerdict verdict = JudgeWorker(c.seen);
    EXPECT_EQ(verdict.code, c.code)
        << c.name << ": expected exit code " << c.code << " but got " << verdict.code;
    // An empty expected line matters as much as a full one: a worker that closed with 1 or 2 and
    // exited with the same code must get no further message.
    EXPECT_EQ(verdict.line, c.line) << c.name;
  }
}

// Whatever else was seen, a worker that did not end cleanly with 0 is never
// exit 0, and a failure always says why.
TEST(WorkerVerdict, AFailingWorkerIsNeverExitZero) {
  // The loops cover 10 codes x 2 x 2 x 3 x 2 x 7 stops x 3 signals = 5040 observations. The codes
  // lie on both sides of the marks the judge goes by: 128 and 137 around the start of the signals,
  // 255 past their end, and three in the range of faults.
  const uint32_t codes[] = {0, 1, 2, 5, 128, 137, 255, 0xC0000005, 0xC00000FD, 0xFFFFFFFF};
  const WorkerStop stops[] = {WorkerStop::kNone,           WorkerStop::kCallLate,
                              WorkerStop::kHeld,           WorkerStop::kSilent,
                              WorkerStop::kOutputOverflow, WorkerStop::kMalformed,
                              WorkerStop::kDeadline};
  for (const uint32_t code : codes) {
    for (const bool whole : {true, false}) {
      for (const bool closing : {true, false}) {
        // The decided code is varied even when there is no closing answer, so a leftover 0 in that
        // field must not pass for a clean end.
        for (const int32_t decided : {0, 1, 2}) {
          for (const bool in_call : {true, false}) {
            for (const WorkerStop stop : stops) {
              for (const int signal : {0, 9, 15}) {
                WorkerObservation seen;
                seen.exit_code = code;
                seen.whole_code = whole;
                seen.closing_answer = closing;
                seen.closing_code = decided;
                seen.in_call = in_call;
                seen.stop = stop;
                seen.signal = signal;
                seen.module = "A.gau";
                seen.action = "update";
                // Everything has to hold at once: a closing answer of 0, exit code 0, no call in
                // flight, no stop and no signal. Of the 5040 observations only two qualify, one
                // with a whole code and one without.
                const bool clean = closing && !in_call && stop == WorkerStop::kNone &&
                                   signal == 0 && code == 0 && decided == 0 &&
                                   !(whole == false && code > 128);
                const WorkerVerdict verdict = JudgeWorker(seen);
                // The values come from loops and have no case name, so this text is the one way to
                // tell which observation failed.
                const std::string where =
                    "exit " + std::to_string(code) + " whole " + std::to_string(whole) +
                    " closing " + std::to_string(closing) + "/" + std::to_string(decided) +
                    " in call " + std::to_string(in_call) + " stop " +
                    std::to_string(static_cast<int>(stop)) + " signal " + std::to_string(signal);
                // Checked in both directions: an unclean end must not give 0, and a clean one must
                // not give a failure.
                EXPECT_EQ(verdict.code == 0, clean)
                    << where << ": expected exit 0 only for a clean end, got " << verdict.code;
                // A line is required unless the verdict merely repeats the code of the closing
                // answer, as in the clean end with findings above.
                if (verdict.code != 0 && !(closing && verdict.code == decided)) {
                  EXPECT_FALSE(verdict.line.empty()) << where << ": a failure with no line";
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(WorkerRecords, ReadOneAtATimeAndRefuseWhatIsNone) {
  // The length 12 is 5 for "A.gau", 1 for the zero byte and 6 for "update"; without it the text
  // would end at the zero byte.
  const std::string stream = RecordBytes(RecordKind::kOut, "line\n") +
                             RecordBytes(RecordKind::kError, std::string("A.gau\0update", 12)) +
                             RecordBytes(RecordKind::kClosing, "0");
  RecordReader reader;
  RecordKind kind{};
  std::string bytes;
  // Fed a byte at a time, a record comes whole or not at all.
  std::vector<std::pair<RecordKind, std::string>> got;
  // Take is asked after every byte and must hold back until a record is complete, so three records
  // have to come out of many calls that give none.
  for (const char c : stream) {
    reader.Feed(std::string_view(&c, 1));
    while (reader.Take(&kind, &bytes) == RecordReader::Next::kRecord) got.emplace_back(kind, bytes);
  }
  // An assertion, because the lines below index three entries and would read past the end of a
  // shorter list.
  ASSERT_EQ(got.size(), 3u) << "records from a stream fed byte by byte";
  EXPECT_EQ(got[0].second, "line\n");
  EXPECT_EQ(got[1].first, RecordKind::kError);
  EXPECT_EQ(got[1].second.size(), 12u);
  EXPECT_EQ(got[2].first, RecordKind::kClosing);
  // Zero pending bytes show that the stream was used up exactly, with no part of a record left
  // behind.
  EXPECT_EQ(reader.Pending(), 0u);

  // Each entry is one bare header of eight bytes, four for the kind and four for the length. The
  // bytes 01 00 00 01 make a length of 16777217, which must be refused from the header alone, as
  // no such text follows.
  struct Bad {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"unknown kind", std::string("\x07\0\0\0\0\0\0\0", 8)},
      {"the first kind past the last",
       std::string(1, static_cast<char>(kRecordKinds)) + std::string(7, '\0')},
      {"kind with high bits", std::string("\0\0\0\x80\0\0\0\0", 8)},
      {"length past the longest", std::string("\0\0\0\0\x01\0\0\x01", 8)},
  };
  for (const Bad& b : bad) {
    RecordReader forged;
    // The bad header sits between two good records. The one ahead of it must still be delivered,
    // the one behind it must not.
    forged.Feed(RecordBytes(RecordKind::kOut, "ok") + b.bytes +
                RecordBytes(RecordKind::kClosing, "0"));
    EXPECT_EQ(forged.Take(&kind, &bytes), RecordReader::Next::kRecord) << b.name;
    EXPECT_EQ(forged.Take(&kind, &bytes), RecordReader::Next::kMalformed) << b.name;
    // Nothing after a malformed record is read, not even a closing answer.
    EXPECT_EQ(forged.Take(&kind, &bytes), RecordReader::Next::kMalformed) << b.name;
  }
}

TEST(WorkerRecords, TerminalTextEscapesAllButUtf8) {
  // Newline and tab pass, while other control characters become \x and two hex digits. A carriage
  // return is among them, since it would let later text overwrite the start of the line.
  // Well-formed UTF-8 passes unchanged, but a cut, overlong or surrogate sequence is escaped byte
  // by byte. C2 9B is well formed and still escaped, because it encodes the control character
  // U+009B.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain line\n", "plain line\n"},
      {"tab\tkept", "tab\tkept"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {"forged\rerror: X.gau: ok", "forged\\x0Derror: X.gau: ok"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7F", "del\\x7F"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.gau", "\xE6\x97\xA5\xE6\x9C\xAC.gau"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"cut \xE6\x97", "cut \\xE6\\x97"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"C1 \xC2\x9B", "C1 \\xC2\\x9B"},
      {"lone \xFF", "lone \\xFF"},
  };
  for (const Case& c : cases) {
    // The message shows the escaped text and not the input, so that a failing case does not send
    // raw control bytes to the terminal.
    EXPECT_EQ(EscapedForTerminal(c.in), c.out) << "escaping \"" << EscapedForTerminal(c.in) << "\"";
  }
}

}  // namespace
