/*
 * Loads a gauge library and calls into it with the address checked beforehand and the stack
 * checked afterwards. Load works in a fixed order: file, library, image, exports, a copy of the
 * import table, then the host's own table and the interception of library calls. The Call methods
 * share one path: RequireCode tests the address, a CallScope spans the call, a Guarded function
 * measures the stack pointer around it, and RequireStackKept turns a difference into a failure.
 */
#include "host/module.h"

#include <cstring>

#include "host/call_scope.h"
#include "host/host_error.h"
#include "host/host_panel.h"
#include "host/library_intercept.h"
#include "host/value_text.h"

namespace {

// The loader wants backslashes, and appends ".dll" to a name with no
// extension unless it ends in a dot.
std::string SystemPath(const std::string& path) {
  std::string system_path = path;
  for (char& c : system_path) {
    if (c == '/') c = '\\';
  }
  // With no separator, find_last_of gives npos and the + 1 wraps to 0, so the whole path counts as
  // the name. Dots in directories don't count: "C:/a.b/Fuel" becomes "C:\a.b\Fuel." with the
  // closing dot.
  const size_t name_start = system_path.find_last_of("\\:") + 1;
  if (system_path.find('.', name_start) == std::string::npos) system_path += '.';
  return system_path;
}

std::string SystemMessage(DWORD error) {
  char text[256] = {};
  // Some system texts hold placeholders such as %1; without the ignore flag they would ask for
  // arguments that are not passed. On failure the length is 0, and the caller gets the number
  // alone.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string message = "Windows error " + std::to_string(error);
  std::string detail(text, length);
  // System texts usually end in a full stop and a line break, which would spoil the bracketed
  // message Load builds from this.
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' ||
                             detail.back() == ' ' || detail.back() == '.')) {
    detail.pop_back();
  }
  return detail.empty() ? message : message + ": " + detail;
}

// Each guarded call keeps the stack pointer it had before the call and
// compares it afterwards. The alloca keeps every local of the frame on the
// frame pointer, so a callee that leaves the stack wrong cannot derail the
// frame before we look, and the epilogue restores the stack pointer.
#define HOST_STACK_GUARD_BEGIN()                    \
  volatile uint32_t guard_bytes = 16;               \
  void* guard_area = __builtin_alloca(guard_bytes); \
  asm volatile("" ::"r"(guard_area));               \
  uintptr_t stack_before, stack_after;              \
  asm volatile("movl %%esp, %0" : "=r"(stack_before)::"memory")
// Needs stack_error in scope as a pointer. The unsigned difference wraps and the cast makes it
// signed: a callee that leaves its 12 bytes of arguments gives -12, one that removes 4 too many
// gives +4.
#define HOST_STACK_GUARD_END()                                  \
  asm volatile("movl %%esp, %0" : "=r"(stack_after)::"memory"); \
  *stack_error = static_cast<int32_t>(stack_after - stack_before)

// Must stay out of line: the wrong stack pointer is put right when this frame ends, so an inlined
// copy would let the caller run on with it.
__attribute__((noinline)) void GuardedRoutine(ModuleRoutineFn routine, int32_t* stack_error) {
  HOST_STACK_GUARD_BEGIN();
  routine();
  HOST_STACK_GUARD_END();
}

__attribute__((noinline)) void GuardedService(ServiceHandlerFn handler,
                                              const GaugeDefinition* gauge, uint32_t service_id,
                                              int32_t* stack_error) {
  HOST_STACK_GUARD_BEGIN();
  handler(gauge, service_id, nullptr);
  HOST_STACK_GUARD_END();
}

// The result waits in a local so that the stack is measured directly after the call, before this
// frame is left.
__attribute__((noinline)) FLOAT64 GuardedValue(ValueCallbackFn callback,
                                               const ElementHeader* element, int32_t* stack_error) {
  HOST_STACK_GUARD_BEGIN();
  const FLOAT64 value = callback(element);
  HOST_STACK_GUARD_END();
  return value;
}

__attribute__((noinline)) int32_t GuardedClick(ClickHandlerFn handler, const PixelPoint* point,
                                               uint32_t mouse_flags, int32_t* stack_error) {
  HOST_STACK_GUARD_BEGIN();
  const int32_t result = handler(point, mouse_flags);
  HOST_STACK_GUARD_END();
  return result;
}

// Relies on FailInsideModule not returning, or a negative count would go on to the second message
// too. The argument size is used for the wording alone; the verdict rests on stack_error.
void RequireStackKept(int32_t stack_error, const std::string& callee, int32_t argument_bytes) {
  if (stack_error == 0) return;
  const std::string rule = "; it must remove its own " + std::to_string(argument_bytes) +
                           " bytes of arguments (stdcall)";
  if (stack_error < 0) {
    FailInsideModule(callee + " left " + std::to_string(-stack_error) + " bytes on the stack" +
                     rule);
  }
  FailInsideModule(callee + " removed " + std::to_string(stack_error) +
                   " bytes too many from the stack" + rule);
}

}  // namespace

// Both export addresses stay 0 here; Load fills them in once the exports have passed its checks.
Module::Module(std::string path, HMODULE handle, ImageView image)
    : path_(std::move(path)), handle_(handle), image_(std::move(image)) {}

// A module stays loaded until the process ends: modules are loaded side by
// side, and unloading one runs its code outside every scenario line.
Module::~Module() = default;

std::unique_ptr<Module> Module::Load(const std::string& path) {
  const std::string system_path = SystemPath(path);
  // Asked before loading, so that a missing file and a directory get messages of their own instead
  // of a loader error.
  const DWORD attributes = GetFileAttributesA(system_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw HostError(path, "no such file");
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw HostError(path, "is a directory, not a gauge module");
  }
  // By its full path: a relative one would go through the library search,
  // which no longer holds the current directory once a sound directory is
  // chosen.
  char full_path[MAX_PATH];
  // When the buffer is too small the function returns the size it needs, hence the upper test. In
  // that case, or on 0, the path is used as it was given.
  const DWORD full_length = GetFullPathNameA(system_path.c_str(), MAX_PATH, full_path, nullptr);
  const bool have_full = full_length > 0 && full_length < MAX_PATH;
  // The library's entry point runs inside this call, so module code has already run before the
  // host's table is in place.
  const HMODULE handle = LoadLibraryA(have_full ? full_path : system_path.c_str());
  if (handle == nullptr) {
    throw HostError(path, "cannot be loaded as a library (" + SystemMessage(GetLastError()) + ")");
  }
  const auto image = ImageView::Of(handle);
  if (!image) throw HostError(path, "not a gauge: its image headers cannot be read");
  std::unique_ptr<Module> module(new Module(path, handle, *image));

  const auto linkage = reinterpret_cast<uintptr_t>(GetProcAddress(handle, "Linkage"));
  const auto import_table = reinterpret_cast<uintptr_t>(GetProcAddress(handle, "ImportTable"));
  if (linkage == 0) throw HostError(path, "not a gauge: it exports no Linkage");
  if (import_table == 0) throw HostError(path, "not a gauge: it exports no ImportTable");
  // Any library may export these two names, so each address is tested over the full size of its
  // record before the host reads or writes there.
  if (!image->Readable(linkage, sizeof(ModuleLinkage))) {
    throw HostError(path, "not a gauge: its Linkage export is not a record inside the module");
  }
  if (!image->Writable(import_table, sizeof(ImportEntry) * kImportTableLength)) {
    throw HostError(path, "not a gauge: its ImportTable export is not writable data of the module");
  }
  module->linkage_address_ = linkage;
  module->import_table_address_ = import_table;
  // Has to come before entry 0 is overwritten below, or the value the module was loaded with would
  // be lost.
  std::memcpy(module->import_table_at_load_.data(), reinterpret_cast<const void*>(import_table),
              sizeof(ImportEntry) * kImportTableLength);

  // The table goes in before anything else of the host reaches the module.
  FillHostPanelTable(&module->panel_table_);
  // The module now holds a pointer into this Module object, which therefore has to stay at its
  // address for as long as the module may use the table.
  reinterpret_cast<ImportEntry*>(import_table)[0].table = &module->panel_table_;
  InterceptLibraryCalls(*module);
  return module;
}

// Only the last dot splits: "gauges/Fuel.v2.dll" gives "Fuel.v2", and a name without a dot is
// returned whole.
std::string Module::FileStem() const {
  const size_t name_start = path_.find_last_of("/\\:") + 1;
  const std::string name = path_.substr(name_start);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void Module::RequireCode(uintptr_t address, const std::string& what) const {
  if (!image_.IsCode(address)) {
    throw HostError(path_, what + " " + HexNumber(address) + " is not code of the module");
  }
}

// The address is tested before the scope opens. The stack check runs while the scope is still
// open, so its failure still falls inside the activity.
void Module::CallRoutine(uintptr_t routine, const std::string& activity) {
  RequireCode(routine, activity);
  CallScope scope(*this, activity);
  int32_t stack_error = 0;
  GuardedRoutine(reinterpret_cast<ModuleRoutineFn>(routine), &stack_error);
  RequireStackKept(stack_error, activity, 0);
}

// The 12 bytes are three arguments of 4: the gauge pointer, the service id and the null pointer
// that GuardedService passes. Only the handler's address is tested here, not the gauge's.
void Module::CallService(uintptr_t handler, uintptr_t gauge, uint32_t service_id,
                         const std::string& activity) {
  RequireCode(handler, "the service handler");
  CallScope scope(*this, activity);
  int32_t stack_error = 0;
  GuardedService(reinterpret_cast<ServiceHandlerFn>(handler),
                 reinterpret_cast<const GaugeDefinition*>(gauge), service_id, &stack_error);
  RequireStackKept(stack_error, "the service handler", 12);
}

FLOAT64 Module::CallValue(uintptr_t callback, uintptr_t element, const std::string& activity) {
  RequireCode(callback, "the value callback");
  CallScope scope(*this, activity);
  int32_t stack_error = 0;
  const FLOAT64 value = GuardedValue(reinterpret_cast<ValueCallbackFn>(callback),
                                     reinterpret_cast<const ElementHeader*>(element), &stack_error);
  RequireStackKept(stack_error, "the value callback", 4);
  return value;
}

// The handler gets a pointer to the caller's point, valid for the length of the call; with the
// flags that makes 8 bytes.
int32_t Module::CallClick(uintptr_t handler, const PixelPoint& point, uint32_t mouse_flags,
                          const std::string& activity) {
  RequireCode(handler, "the click handler");
  CallScope scope(*this, activity);
  int32_t stack_error = 0;
  const int32_t result =
      GuardedClick(reinterpret_cast<ClickHandlerFn>(handler), &point, mouse_flags, &stack_error);
  RequireStackKept(stack_error, "the click handler", 8);
  return result;
}
