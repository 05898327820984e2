// The worker's side of its channel to the supervisor (the gaugehost the
// user runs): the standard output it is started with carries its records
// (worker_records.h) one after another, its standard input the
// supervisor's requests, each a 4-byte length and its bytes, and its call
// board (call_board.h), a file named on its command line that it maps,
// the call in flight: written at every call's begin and end without a
// system call. Once the channel is open, the standard output anyone in the
// worker finds is the board file's stray page, whose bytes the worker
// passes on among its records in order. The worker has nothing else of the
// supervisor's: no memory, no handle, and, in a sandbox, no process or file
// of it but these. What it sends is what it claims; the supervisor judges
// it (worker_client.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/session/session_reports.h"

// The argument after kWorkerMode on a worker's command line: its channel is
// its standard handles. The call board's path follows it.
inline constexpr char kWorkerChannelWord[] = "std";

// Takes the standard handles as the channel (`word` is kWorkerChannelWord)
// and maps the call board at `board` (a Windows path). False when either
// cannot be had.
bool OpenWorkerChannel(const std::string& word, const std::string& board);
// True in a worker, once its channel is open.
bool InWorker();
// Sends one record. Outside a worker, false.
bool ChannelWrite(OutputStream stream, std::string_view bytes);
// Before and after every call into a module: on the call board.
void ChannelCallBegins(const std::string& module, const std::string& action);
void ChannelCallEnds();
void ChannelModuleThreads(uint32_t running);
// The worker's own end: its verdict, sent just before it ends itself.
void ChannelVerdict(int code);
// What the worker saw, for the supervisor to judge.
bool ChannelAnswer(std::string_view packed);
// The next whole request from the supervisor into `message`; false when
// none is there.
bool ChannelTakeMessage(std::string* message);
