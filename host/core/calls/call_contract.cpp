/*
 * Judges a guarded call after it has come back, by comparing the host's side of its frame with
 * what the callee left there. One combined test settles the case where nothing differs; past it,
 * each rule is tested again on its own and worded as text. The x87 rules are worked out from the
 * saved status and tag words, the others from pairs of saved values or a single flag. A separate
 * check compares the host's panel table with a copy of it, slot by slot. Nothing here changes the
 * frame or the table.
 */
#include "host/core/calls/call_contract.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kDirectionFlag = 0x400;
// The x87 control word's masks, precision and rounding; the rest is reserved.
constexpr uint32_t kControlWordBits = 0x1F3F;
// MXCSR's controls (masks, rounding, flush-to-zero, denormals-are-zero); its
// low six bits are sticky exception flags any SSE arithmetic may set.
constexpr uint32_t kMxcsrControlBits = 0xFFC0;
// The tag word has two bits per register; the other three tag values all mean the register holds
// something.
constexpr uint32_t kEmptyTag = 3;

// `digits` is a minimum width: Hex(0x27F, 4) gives "0x027F", and a larger value prints in full.
// Eight digits, the prefix and the terminator take 11 of the 16 bytes.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string Values(int count) {
  return std::to_string(count) + (count == 1 ? " value" : " values");
}

// The x87 stack as FNSTENV saw it on return.
struct X87Stack {
  int occupied;       // registers not tagged empty
  bool top_occupied;  // ST(0) holds something
};

// Tags are indexed by physical register, while ST(0) is whichever one the status word's bits 11 to
// 13 name. One value pushed on an empty stack gives top 7 and tags 0x3FFF: register 7 alone is
// occupied, and it is ST(0).
X87Stack ReadX87Stack(const GuardedCallFrame& frame) {
  const uint32_t status = frame.left_x87_environment[1] & 0xFFFF;
  const uint32_t tags = frame.left_x87_environment[2] & 0xFFFF;
  const uint32_t top = (status >> 11) & 7;
  X87Stack stack = {.occupied = 0, .top_occupied = false};
  for (uint32_t physical = 0; physical < 8; ++physical) {
    if (((tags >> (2 * physical)) & 3) != kEmptyTag) ++stack.occupied;
  }
  stack.top_occupied = ((tags >> (2 * top)) & 3) != kEmptyTag;
  return stack;
}

// Empty when the x87 stack is as the call must leave it.
std::string X87StackBreach(const GuardedCallFrame& frame) {
  const X87Stack stack = ReadX87Stack(frame);
  if (frame.returns_float == 0) {
    return stack.occupied == 0 ? "" : "left " + Values(stack.occupied) + " on the x87 stack";
  }
  // Registers can be occupied while ST(0) is empty, so the count alone does not prove there is a
  // result.
  if (!stack.top_occupied) {
    return stack.occupied == 0
               ? "left no result on the x87 stack"
               : "left " + Values(stack.occupied) + " on the x87 stack but no result in ST(0)";
  }
  if (stack.occupied == 1) return "";
  // The result itself is not counted: three occupied registers read as "left 2 values".
  return "left " + Values(stack.occupied - 1) + " on the x87 stack besides its result";
}

std::string Changed(const char* what, uint32_t before, uint32_t after, int digits) {
  return std::string("changed ") + what + " from " + Hex(before, digits) + " to " +
         Hex(after, digits);
}

// `stack_error` is the callee's final esp minus the host's esp from before the arguments were
// pushed, and must not be zero. A callee that removes none of its 8 bytes gives -8, worded as
// "left 8 bytes".
std::string StackBreach(int32_t stack_error, const CalledEntry& entry) {
  const std::string rule = "; it must remove its own " + std::to_string(entry.argument_bytes) +
                           " bytes of arguments (stdcall)";
  if (stack_error < 0) {
    return std::string(entry.callee) + " left " + std::to_string(-stack_error) +
           " bytes on the stack" + rule;
  }
  return std::string(entry.callee) + " removed " + std::to_string(stack_error) +
         " bytes too many from the stack" + rule;
}

// Only the low 16 bits count: the assembly stores the host's selectors with 16-bit moves, which
// leave the upper halves of those fields unwritten.
bool SegmentsKept(const GuardedCallFrame& frame) {
  for (int i = 0; i < 5; ++i) {
    if (((frame.host_segments[i] ^ frame.left_segments[i]) & 0xFFFF) != 0) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ContractBreaches(const GuardedCallFrame& frame, const CalledEntry& entry,
                                          const std::string& activity) {
  const uint32_t control_word = frame.left_x87_environment[0] & 0xFFFF;
  const X87Stack x87 = ReadX87Stack(frame);
  const int expected_x87 = frame.returns_float != 0 ? 1 : 0;
  // Must agree with the separate tests below. A rule missing here goes unreported when it alone is
  // broken; a rule found only here yields an empty list. The two x87 terms hold exactly when
  // X87StackBreach returns an empty text.
  const bool kept = frame.left_esp == frame.host_esp && frame.left_ebx == frame.host_ebx &&
                    frame.left_esi == frame.host_esi && frame.left_edi == frame.host_edi &&
                    frame.left_ebp == frame.host_ebp && (frame.left_eflags & kDirectionFlag) == 0 &&
                    x87.occupied == expected_x87 && (expected_x87 == 0 || x87.top_occupied) &&
                    ((control_word ^ frame.host_control_word) & kControlWordBits) == 0 &&
                    ((frame.left_mxcsr ^ frame.host_mxcsr) & kMxcsrControlBits) == 0 &&
                    frame.left_exception_list == frame.host_exception_list && SegmentsKept(frame) &&
                    frame.stack_zone_written == 0;
  if (kept) return {};

  std::vector<std::string> breaches;
  if (frame.stack_zone_written != 0) {
    breaches.push_back("the module wrote over the host's stack above its arguments during " +
                       activity);
  }
  if (frame.left_esp != frame.host_esp) {
    // The unsigned difference wraps and the cast recovers its sign: 0xFFFFFFF8 becomes -8.
    breaches.push_back(StackBreach(static_cast<int32_t>(frame.left_esp - frame.host_esp), entry));
  }
  std::vector<std::string> parts;
  const struct {
    const char* name;
    uint32_t before;
    uint32_t after;
  } registers[] = {
      {"ebx", frame.host_ebx, frame.left_ebx},
      {"esi", frame.host_esi, frame.left_esi},
      {"edi", frame.host_edi, frame.left_edi},
      {"ebp", frame.host_ebp, frame.left_ebp},
  };
  // eax, ecx and edx are absent because the calling convention lets a callee change them.
  for (const auto& reg : registers) {
    if (reg.before != reg.after) parts.push_back(Changed(reg.name, reg.before, reg.after, 8));
  }
  if ((frame.left_eflags & kDirectionFlag) != 0) parts.push_back("left the direction flag set");
  if (std::string x87_breach = X87StackBreach(frame); !x87_breach.empty()) {
    parts.push_back(std::move(x87_breach));
  }
  if (((control_word ^ frame.host_control_word) & kControlWordBits) != 0) {
    parts.push_back(Changed("the x87 control word", frame.host_control_word, control_word, 4));
  }
  if (((frame.left_mxcsr ^ frame.host_mxcsr) & kMxcsrControlBits) != 0) {
    // The masked bits decide, but whole values are printed, so the exception flags may differ in
    // the text too. Going from 0x1F80 to 0x1FA0 is no breach; going to 0x9F80 is.
    parts.push_back(Changed("MXCSR", frame.host_mxcsr, frame.left_mxcsr, 4));
  }
  // Same order as the assembly stores the selectors in the frame; the index ties each name to its
  // value.
  static constexpr const char* kSegments[] = {"ds", "es", "fs", "gs", "ss"};
  for (int i = 0; i < 5; ++i) {
    const uint32_t before = frame.host_segments[i] & 0xFFFF;
    const uint32_t after = frame.left_segments[i] & 0xFFFF;
    if (before != after) parts.push_back(Changed(kSegments[i], before, after, 4));
  }
  if (frame.left_exception_list != frame.host_exception_list) {
    parts.push_back(Changed("the thread's exception handler chain (fs:[0])",
                            frame.host_exception_list, frame.left_exception_list, 8));
  }
  // Each part starts with its verb, so that it completes this sentence.
  for (const std::string& part : parts) {
    breaches.push_back("the module " + part + " during " + activity);
  }
  return breaches;
}

std::string PanelTableBreach(const HostPanelTable& table, const HostPanelTable& as_written,
                             const std::string& activity) {
  if (std::memcmp(&table, &as_written, sizeof table) == 0) return "";
  uint32_t now[kHostPanelSlotCount];
  uint32_t before[kHostPanelSlotCount];
  // Copying into word arrays allows a comparison by slot number without reading the table through
  // a pointer of another type. The table must span at least kHostPanelSlotCount 32-bit words.
  std::memcpy(now, &table, sizeof now);
  std::memcpy(before, &as_written, sizeof before);
  std::string slots;
  int count = 0;
  for (uint32_t slot = 0; slot < kHostPanelSlotCount; ++slot) {
    if (now[slot] == before[slot]) continue;
    // Slots count from zero. The first is added without a comma, so changes in 3 and 36 give "3,
    // 36" and a count of 2, which selects the plural below.
    slots += (count++ == 0 ? "" : ", ") + std::to_string(slot);
  }
  return "the module overwrote " + std::string(count == 1 ? "slot " : "slots ") + slots +
         " of the host's panel table during " + activity;
}
