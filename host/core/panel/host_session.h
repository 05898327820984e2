// One run of the host, as a named object: everything a command's run owns.
// Every command (check, run, render, fuzz, bench) opens one session and
// reaches its modules only through it:
//   - the loaded modules, each distinct file loaded once and walked once
//     (LoadedModule; the walk keeps every problem of its records);
//   - the gauge instances, numbered 1, 2, ... in the order they are added,
//     several of them on one module when a panel places it more than once,
//     all sharing its state and its GaugeSound counts (PanelGauge);
//   - the one table of simulation variables: every refresh of a token by
//     any instance answers from it;
//   - the ordered call log, each call the module made with the instance it
//     was made for;
//   - the GaugeSound choice and the TerminateSounds count;
//   - the current call: which module the host is calling and what it is
//     doing.
// The last four are the session's SessionState (session_state.h), which
// the guard's trampolines reach through ActiveSession(); nothing of a run
// is kept anywhere else.
//
// For a panel: AddInstance for each placed gauge in the panel's order,
// then drive each instance (instances(), in order) with its own Service,
// UpdateElements and Click; set values in variables(); read what each
// instance made the module do in log().current().calls (ModuleCall::
// instance is the PanelGauge's number). log().SetInstanceTags(true) starts
// every traced line with the instance's tag ("#2 KD_71_RPM_1"); a single
// gauge's trace is printed without.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/panel/panel_gauge.h"
#include "host/core/session/module.h"
#include "host/core/session/session_state.h"

class HostSession {
 public:
  // Opens the session: it is the one ActiveSession() finds until it is
  // destroyed. One session is open at a time.
  HostSession();
  // Closes it. Its modules stay in the process (see Module); nothing of
  // theirs is called.
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  SessionState& state() { return state_; }
  CallLog& log() { return state_.log; }
  PanelVariables& variables() { return state_.variables; }
  // TerminateSounds calls any module made in this session.
  int32_t terminate_sounds_calls() const { return state_.sound.terminate_calls; }
  // How much the bench counts; null stops counting (see InstructionTally).
  void SetInstructionTally(InstructionTally* tally) { state_.instruction_tally = tally; }

  // The module file `path` names, loaded and walked at its first mention in
  // the session and the same LoadedModule after (any spelling of the same
  // file: the system's full path, compared ignoring case). Its walk
  // problems, every one, are in walk().problems; nothing is refused for
  // them here. Throws HostError when it cannot be loaded as a gauge.
  LoadedModule& LoadModule(const std::string& path);
  // A load of a file the session does not hold now, with `avoid` reserved
  // so that the loader must place it elsewhere (check's second look at the
  // records, at another base). It is then the session's module of that
  // file until UnloadModule.
  LoadedModule& LoadModuleAvoiding(const std::string& path, AddressRange avoid);
  // FreeLibrary of a module no instance plays on; the session forgets it,
  // so that the next LoadModule of the file loads it afresh. False when the
  // image was still in the process afterwards (its state could survive).
  bool UnloadModule(LoadedModule& module);

  // A new instance of the module file `path` (LoadModule), numbered one
  // past the last. Throws HostError for a module whose records the host
  // cannot follow (LoadedModule::RequirePlayable, every problem a line),
  // and, when `gauge_name` is not empty, for a module whose gauge is not
  // named exactly so.
  PanelGauge& AddInstance(const std::string& path, const std::string& gauge_name = {});
  // Forgets every instance (each released already), so that their modules
  // can be unloaded and the next instance is number 1 again: render's sweep
  // draws each picture from a fresh load.
  void ForgetInstances() { instances_.clear(); }

  // In load order, and in the order added.
  const std::vector<std::unique_ptr<LoadedModule>>& modules() const { return modules_; }
  const std::vector<std::unique_ptr<PanelGauge>>& instances() const { return instances_; }

 private:
  LoadedModule& Keep(std::unique_ptr<LoadedModule> module);

  SessionState state_;
  KnownImages known_images_;
  std::vector<std::unique_ptr<LoadedModule>> modules_;
  std::vector<std::unique_ptr<PanelGauge>> instances_;
};
