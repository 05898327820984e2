#include "host/preview/json.h"

#include <cmath>
#include <cstdio>

#include "host/core/text/value_text.h"

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string JsonNumber(double value) {
  return std::isfinite(value) ? ShortestDecimal(value) : "null";
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonFields> Object(std::string& problem) {
    JsonFields fields;
    Space();
    if (!Take('{')) return Fail(problem, "expected a JSON object");
    Space();
    if (Take('}')) return End(fields, problem);
    for (;;) {
      Space();
      std::string key;
      if (!String(key)) return Fail(problem, "expected a field name in quotes");
      Space();
      if (!Take(':')) return Fail(problem, "expected ':' after a field name");
      Space();
      std::string value;
      if (!Scalar(value))
        return Fail(problem, "field " + JsonString(key) +
                                 ": expected a string, number, true, false or null");
      if (fields.contains(key)) return Fail(problem, "field " + JsonString(key) + " given twice");
      fields[key] = value;
      Space();
      if (Take('}')) return End(fields, problem);
      if (!Take(',')) return Fail(problem, "expected ',' or '}'");
    }
  }

 private:
  static std::optional<JsonFields> Fail(std::string& problem, const std::string& what) {
    problem = what;
    return std::nullopt;
  }
  std::optional<JsonFields> End(JsonFields& fields, std::string& problem) {
    Space();
    if (at_ != text_.size()) return Fail(problem, "text after the object");
    return fields;
  }
  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Escapes below 0x80 only: nothing the API takes needs more.
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ == text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (text_.size() - at_ < 4) return false;
          int code = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = HexDigit(text_[at_++]);
            if (digit < 0) return false;
            code = code * 16 + digit;
          }
          if (code >= 0x80) return false;
          out += static_cast<char>(code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool Scalar(std::string& out) {
    if (at_ < text_.size() && text_[at_] == '"') return String(out);
    const size_t start = at_;
    while (at_ < text_.size() &&
           std::string_view("+-.0123456789eEtrufalsn").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
    out = std::string(text_.substr(start, at_ - start));
    if (out == "true" || out == "false" || out == "null") return true;
    return !out.empty() && out.find_first_not_of("+-.0123456789eE") == std::string::npos;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<JsonFields> ParseJsonObject(std::string_view text, std::string& problem) {
  return Reader(text).Object(problem);
}
