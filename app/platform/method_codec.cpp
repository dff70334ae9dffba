/*
 * Turns JSON text into the engine's tagged binary values and back. Writer walks a parsed JSON
 * value and appends type bytes, sizes and payloads to one string; Reader walks the same layout
 * with a cursor that is checked against the end before it moves. A call is a method name followed
 * by its arguments, and an envelope is a kind byte followed by its values. Both classes report
 * trouble by throwing, which the decoders and the JSON encoders turn into an Error. Alignment
 * counts from the start of the message, so a single Writer or Reader must handle the whole of it.
 */
#include "app/platform/method_codec.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace orvia {
namespace {

// Writer and Reader copy numbers in host byte order without swapping, so a big-endian host would
// write and read different bytes.
static_assert(std::endian::native == std::endian::little, "the encoding is little-endian, as the host is");

using Json = nlohmann::json;

// These values are the bytes on the wire. Reader takes all of them, while Writer never emits
// kLargeInt or the typed lists: a JSON array goes out as kList even if it holds nothing but
// integers.
enum Type : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Nesting beyond this is refused rather than followed down the stack.
constexpr int kMaxDepth = 64;

class Writer {
 public:
  std::string bytes;

  void byte(std::uint8_t b) { bytes.push_back(static_cast<char>(b)); }
  template <typename T>
  void raw(T value) {
    char buffer[sizeof(T)];
    std::memcpy(buffer, &value, sizeof(T));
    bytes.append(buffer, sizeof(T));
  }
  // A size below 254 is its own byte; 254 and 255 announce a two-byte or four-byte size. So 253 is
  // written as fd, 254 as fe fe 00, and 65536 as ff 00 00 01 00.
  void size(std::size_t n) {
    if (n < 254) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
      byte(254);
      raw(static_cast<std::uint16_t>(n));
    } else {
      byte(255);
      raw(static_cast<std::uint32_t>(n));
    }
  }
  // Counts everything written so far, the envelope's kind byte included. For a double right after
  // kind and type byte, six zeros follow and the number starts at offset 8.
  void align(std::size_t to) {
    while (bytes.size() % to != 0) byte(0);
  }
  void text(std::string_view s) {
    byte(kString);
    // The size counts UTF-8 bytes, not characters, so ñ adds two.
    size(s.size());
    bytes.append(s);
  }

  void value(const Json& v, int depth = 0) {
    if (depth > kMaxDepth) throw std::runtime_error("valor demasiado anidado");
    switch (v.type()) {
      case Json::value_t::null:
        byte(kNull);
        break;
      case Json::value_t::boolean:
        byte(v.get<bool>() ? kTrue : kFalse);
        break;
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned: {
        // The wire integer is signed. Above 9223372036854775807 the value goes out as a double,
        // which may round it; without this branch the conversion to int64 would turn it negative.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
          number(v.get<double>());
          break;
        }
        const auto n = v.get<std::int64_t>();
        // The narrower form is used whenever the value fits: 2147483647 takes four bytes,
        // 2147483648 takes eight.
        if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
          byte(kInt32);
          raw(static_cast<std::int32_t>(n));
        } else {
          byte(kInt64);
          raw(n);
        }
        break;
      }
      case Json::value_t::number_float:
        number(v.get<double>());
        break;
      case Json::value_t::string:
        text(v.get_ref<const std::string&>());
        break;
      case Json::value_t::array:
        byte(kList);
        size(v.size());
        // The outermost list is at depth 0, so an element inside 65 nested lists is at depth 65
        // and is refused.
        for (const auto& item : v) value(item, depth + 1);
        break;
      case Json::value_t::object:
        byte(kMap);
        size(v.size());
        for (const auto& [key, item] : v.items()) {
          text(key);
          value(item, depth + 1);
        }
        break;
      default:
        throw std::runtime_error("valor JSON no admitido");
    }
  }

 private:
  void number(double d) {
    byte(kFloat64);
    align(8);
    raw(d);
  }
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool atEnd() const { return at_ == bytes_.size(); }
  std::uint8_t byte() {
    need(1);
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  template <typename T>
  T raw() {
    need(sizeof(T));
    T value;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  std::size_t size() {
    const std::uint8_t b = byte();
    if (b < 254) return b;
    if (b == 254) return raw<std::uint16_t>();
    return raw<std::uint32_t>();
  }
  void align(std::size_t to) {
    // The outer modulo turns a full step into none: aligning to 8 skips six bytes from offset 2,
    // and zero, not eight, from offset 8.
    const std::size_t pad = (to - at_ % to) % to;
    need(pad);
    at_ += pad;
  }
  std::string_view take(std::size_t n) {
    need(n);
    const auto out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }

  Json value(int depth = 0) {
    if (depth > kMaxDepth) throw std::runtime_error("valor demasiado anidado");
    const std::uint8_t type = byte();
    switch (type) {
      case kNull:
        return nullptr;
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return raw<std::int32_t>();
      case kInt64:
        return raw<std::int64_t>();
      case kFloat64:
        align(8);
        return raw<double>();
      // A large integer has the layout of a string and comes back as a JSON string, not as a
      // number.
      case kLargeInt:
      case kString:
        return std::string(take(size()));
      case kUint8List: {
        const auto data = take(size());
        Json out = Json::array();
        // char may be signed; the cast keeps the byte ff as 255 instead of -1.
        for (char c : data) out.push_back(static_cast<std::uint8_t>(c));
        return out;
      }
      case kInt32List:
        return numbers<std::int32_t>(4);
      case kInt64List:
        return numbers<std::int64_t>(8);
      // Floats are widened to double, so 0.1 sent as a float reads as 0.10000000149011612.
      case kFloat32List:
        return numbers<float>(4);
      case kFloat64List:
        return numbers<double>(8);
      case kList: {
        const std::size_t n = size();
        Json out = Json::array();
        // Each element takes at least one byte, so a count larger than the message ends in an
        // exception once the bytes run out.
        for (std::size_t i = 0; i < n; ++i) out.push_back(value(depth + 1));
        return out;
      }
      case kMap: {
        const std::size_t n = size();
        Json out = Json::object();
        for (std::size_t i = 0; i < n; ++i) {
          Json key = value(depth + 1);
          // A list or map as a key would be written out as text, and each
          // level of such keys doubles the escapes of the one inside: a
          // few hundred bytes would grow without bound. Keys are names.
          if (key.is_structured()) throw std::runtime_error("clave de mapa no válida");
          // A key that is not a string becomes its JSON text, so 7 and "7" meet under one name and
          // the later entry wins.
          out[key.is_string() ? key.get<std::string>() : key.dump()] = value(depth + 1);
        }
        return out;
      }
      default:
        throw std::runtime_error("tipo de valor desconocido " + std::to_string(type));
    }
  }

 private:
  template <typename T>
  Json numbers(std::size_t width) {
    // The padding lies between the count and the first number. The count is then compared with the
    // remaining bytes divided by the width, because multiplying it by the width could overflow
    // where size_t is 32 bits.
    const std::size_t n = size();
    align(width);
    // Checked before the loop: a forged count must not make it spin.
    if (n > (bytes_.size() - at_) / width) throw std::runtime_error("mensaje incompleto");
    Json out = Json::array();
    for (std::size_t i = 0; i < n; ++i) out.push_back(raw<T>());
    return out;
  }
  void need(std::size_t n) const {
    // at_ never passes the end, so this subtraction cannot wrap, whereas at_ + n could for a huge
    // n.
    if (n > bytes_.size() - at_) throw std::runtime_error("mensaje incompleto");
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

Result<Json> parseJson(std::string_view text) {
  // With exceptions turned off, a failed parse yields a discarded value, which has to be caught
  // here before it is used.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Error{"argumentos que no son JSON"};
  return parsed;
}

}  // namespace

Result<std::string> encodeMethodCall(std::string_view method, std::string_view argumentsJson) {
  // Empty text is not JSON and the parser would refuse it, so it is taken as null.
  auto arguments = parseJson(argumentsJson.empty() ? "null" : argumentsJson);
  if (!arguments) return Error{arguments.error()};
  try {
    Writer w;
    w.text(method);
    w.value(arguments.value());
    // bytes is a member, so without the move it would be copied into the Result.
    return std::move(w.bytes);
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

Result<MethodCall> decodeMethodCall(std::string_view message) {
  try {
    Reader r(message);
    const Json method = r.value();
    if (!method.is_string()) return Error{"el nombre del método no es un texto"};
    const Json arguments = r.value();
    if (!r.atEnd()) return Error{"mensaje con bytes de más"};
    // dump throws on strings that are not valid UTF-8; inside the try, that becomes an Error as
    // well.
    return MethodCall{method.get<std::string>(), arguments.dump()};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

Result<std::string> encodeSuccessEnvelope(std::string_view resultJson) {
  auto result = parseJson(resultJson.empty() ? "null" : resultJson);
  if (!result) return Error{result.error()};
  try {
    Writer w;
    w.byte(0);
    w.value(result.value());
    return std::move(w.bytes);
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

std::string encodeErrorEnvelope(std::string_view code, std::string_view message) {
  Writer w;
  w.byte(1);
  w.text(code);
  w.text(message);
  // decodeEnvelope reads three values after the kind byte, so the details must be written even
  // when there are none.
  w.byte(kNull);
  return std::move(w.bytes);
}

Result<std::string> decodeEnvelope(std::string_view envelope) {
  try {
    Reader r(envelope);
    const std::uint8_t kind = r.byte();
    if (kind == 0) {
      Json result = r.value();
      if (!r.atEnd()) return Error{"respuesta con bytes de más"};
      return result.dump();
    }
    if (kind != 1) return Error{"respuesta de forma desconocida"};
    const Json code = r.value();
    const Json message = r.value();
    const Json details = r.value();
    // Strings are shown bare and other values as JSON, so a code GPS_OFF appears without quotes
    // and absent details appear as null.
    auto show = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    return Error{"PlatformException(" + show(code) + ", " + show(message) + ", " + show(details) + ", null)"};
  } catch (const std::exception& e) {
    return Error{std::string("respuesta mal formada: ") + e.what()};
  }
}

}  // namespace orvia
