/*
 * Turns a worker's request into bytes and back. The fields are a fixed tag, the time limit in
 * decimal, then one field for each word, and the reader checks them in that order, giving up on
 * the whole request at the first one that does not fit.
 */
#include "host/core/worker/worker_request.h"

#include "host/core/text/packed_fields.h"

namespace {

constexpr char kJob[] = "job";

// Low byte first, whatever the machine: "A" becomes 41 00.
std::string Utf16Bytes(const std::wstring& word) {
  std::string bytes;
  for (const wchar_t unit : word) {
    const auto value = static_cast<uint16_t>(unit);
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
  }
  return bytes;
}

}  // namespace

std::string WorkerRequestBytes(const WorkerRequest& request) {
  std::vector<std::string> fields = {kJob, std::to_string(request.time_limit_milliseconds)};
  for (const std::wstring& word : request.words) fields.push_back(Utf16Bytes(word));
  std::string bytes;
  for (const std::string& field : fields) bytes += PackedFields({field});
  return bytes;
}

std::optional<WorkerRequest> ReadWorkerRequest(std::string_view bytes) {
  const auto fields = UnpackedFields(bytes);
  if (!fields || fields->size() < 2 || (*fields)[0] != kJob) return std::nullopt;
  const std::string& limit = (*fields)[1];
  // Ten digits are enough for 4294967295 and too few to overflow 64 bits, so std::stoull below can
  // neither throw nor wrap.
  if (limit.empty() || limit.size() > 10 || limit.find_first_not_of("0123456789") != limit.npos) {
    return std::nullopt;
  }
  const uint64_t milliseconds = std::stoull(limit);
  // Ten digits can still exceed 32 bits, as 9999999999 does; such a limit is refused, not cut
  // down.
  if (milliseconds > UINT32_MAX) return std::nullopt;
  WorkerRequest request;
  request.time_limit_milliseconds = static_cast<uint32_t>(milliseconds);
  for (size_t i = 2; i < fields->size(); ++i) {
    const std::string& field = (*fields)[i];
    if (field.size() % 2 != 0) return std::nullopt;
    std::wstring word;
    for (size_t at = 0; at < field.size(); at += 2) {
      // Each char passes through uint8_t first, as a signed char of 0x80 or more would otherwise
      // spread its sign over the high bits. 34 12 gives 0x1234.
      word += static_cast<wchar_t>(static_cast<uint8_t>(field[at]) |
                                   static_cast<uint16_t>(static_cast<uint8_t>(field[at + 1]) << 8));
    }
    request.words.push_back(std::move(word));
  }
  return request;
}
