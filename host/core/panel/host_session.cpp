/*
 * Owns the modules and gauge instances of one run and registers its state as the active session
 * while it lives. Instances refer to modules held here, so a module is loaded or found first, then
 * played on, and unloaded only once no instance uses it.
 */
#include "host/core/panel/host_session.h"

#include <stdexcept>

#include "host/core/loading/pe_image.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

HostSession::HostSession() {
  if (ActiveSession() != nullptr) throw std::logic_error("a host session is open already");
  SetActiveSession(&state_);
}

HostSession::~HostSession() {
  if (ActiveSession() == &state_) SetActiveSession(nullptr);
}

// The reference stays valid as modules_ grows, since the vector moves the pointers and not the
// modules.
LoadedModule& HostSession::Keep(std::unique_ptr<LoadedModule> module) {
  modules_.push_back(std::move(module));
  return *modules_.back();
}

LoadedModule& HostSession::LoadModule(const std::string& path) {
  const std::string file = ModuleFilePath(path);
  for (const auto& module : modules_) {
    if (SameNameIgnoringCase(module->module().file_path(), file)) return *module;
  }
  return Keep(std::make_unique<LoadedModule>(known_images_, path));
}

LoadedModule& HostSession::LoadModuleAvoiding(const std::string& path, AddressRange avoid) {
  const std::string file = ModuleFilePath(path);
  for (const auto& module : modules_) {
    if (SameNameIgnoringCase(module->module().file_path(), file)) {
      throw std::logic_error("a second load of a module the session holds");
    }
  }
  return Keep(std::make_unique<LoadedModule>(known_images_, path, &avoid));
}

bool HostSession::UnloadModule(LoadedModule& module) {
  for (const auto& instance : instances_) {
    if (&instance->loaded() == &module) {
      throw std::logic_error("unloading a module an instance plays on");
    }
  }
  const bool gone = module.Unload();
  // This destroys the LoadedModule, so `module` dangles afterwards; the result is taken before.
  std::erase_if(modules_, [&module](const auto& held) { return held.get() == &module; });
  return gone;
}

PanelGauge& HostSession::AddInstance(const std::string& path, const std::string& gauge_name) {
  LoadedModule& module = LoadModule(path);
  // A throw from here on leaves the module loaded in the session, without an instance.
  module.RequirePlayable();
  if (!gauge_name.empty()) {
    const auto name = module.GaugeName();
    // A gauge without a readable name compares unequal as well, so it is refused when a name is
    // asked for.
    if (name != gauge_name) {
      throw HostError(module.path(), "holds no gauge " + QuotedWord(gauge_name) +
                                         " (its gauge is " +
                                         (name ? QuotedWord(*name) : "unnamed") + ")");
    }
  }
  const auto number = static_cast<uint32_t>(instances_.size() + 1);
  instances_.push_back(std::make_unique<PanelGauge>(state_, module, number));
  return *instances_.back();
}
