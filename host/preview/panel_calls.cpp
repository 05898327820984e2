/*
 * Each call into a module goes through Guarded, with Step wrapping a single service call as its
 * body; false from either means the call was stopped and the file's instances frozen with the
 * problem text.
 */
#include "host/preview/panel_calls.h"

#include "host/core/session/call_guard.h"
#include "host/core/session/call_log.h"
#include "host/core/text/host_error.h"

bool PanelCalls::Guarded(Instance& instance, const std::string& action,
                         const std::function<void()>& body) {
  session_.log().BeginAction();
  bool done = true;
  std::string problem;
  try {
    body();
  } catch (const ModuleStopped& stopped) {
    problem = stopped.lines();
    done = false;
  } catch (const HostError& error) {
    problem = error.what();
    done = false;
  }
  // Runs after a stop too, so the calls that led up to it are still logged and counted.
  for (const ModuleCall& call : session_.log().current().calls) {
    state_.LogLine(state_.Label(instance) + " " + action + " " + call.Spelled());
    if (call.kind == CallKind::kEvent) state_.CountEvent(instance, call);
  }
  if (!done) state_.Freeze(instance.file, problem);
  return done;
}

bool PanelCalls::Step(Instance& instance, const std::string& action, uint32_t service) {
  return Guarded(instance, action,
                 [&] { instance.gauge->Service(service, state_.Where(instance)); });
}
