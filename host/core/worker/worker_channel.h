// The worker's side of its channel to the supervisor (the gaugehost the
// user runs): the worker's standard output carries its records
// (worker_records.h) one after another, and its standard input the
// supervisor's requests, each a 4-byte length and its bytes. The worker has
// nothing else of the supervisor's: no memory, no handle, and, in a
// sandbox, no process or file of it. What it sends is what it claims; the
// supervisor judges it (worker_client.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/session/session_reports.h"

// The argument after kWorkerMode on a worker's command line: its channel is
// its standard handles.
inline constexpr char kWorkerChannelWord[] = "std";

// Takes the standard handles as the channel (`word` is kWorkerChannelWord).
// False when it is not.
bool OpenWorkerChannel(const std::string& word);
// True in a worker, once its channel is open.
bool InWorker();
// Sends one record. Outside a worker, false.
bool ChannelWrite(OutputStream stream, std::string_view bytes);
// Before and after every call into a module.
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
