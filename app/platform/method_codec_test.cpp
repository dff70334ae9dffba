/*
 * Checks the codec in three ways: JSON values survive a round trip, the bytes match fixed expected
 * ones, and malformed input is refused. The channel is then tested on top of it with a messenger
 * that queues its replies. Those replies go out when the test calls deliver, and the executor must
 * run afterwards before the results can be compared.
 */
#include "app/platform/method_codec.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/platform/method_channel.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

using namespace std::string_literals;

// The integers sit on the edges of the encoding: 2147483647 is the last int32 and 2147483648 the
// first that needs int64. -9007199254740993 lies one beyond the range in which a double holds
// every integer, so a detour through double would change it.
TEST(MethodCodec, ValuesCrossTheChannelUnchanged) {
  const char* const values[] = {
      "null",
      "true",
      "false",
      "0",
      "-1",
      "2147483647",
      "-2147483648",
      "2147483648",
      "-9007199254740993",
      "1.5",
      "-0.25",
      "\"\"",
      "\"Boletín ñ 📄\"",
      "[]",
      "{}",
      "[1,\"a\",null,[true]]",
      R"({"id_ruta":12,"url":"https://app.orvia.test/rutas/12?x=1"})",
  };
  for (const char* json : values) {
    const auto message = encodeMethodCall("gpsIniciar", json);
    ASSERT_TRUE(message) << json;
    const auto call = decodeMethodCall(message.value());
    ASSERT_TRUE(call) << json << ": " << call.error();
    EXPECT_EQ(call.value().method, "gpsIniciar");
    // Both sides are parsed, so differences in spacing or key order do not count.
    EXPECT_EQ(nlohmann::json::parse(call.value().argumentsJson), nlohmann::json::parse(json)) << json;
    const auto envelope = encodeSuccessEnvelope(json);
    ASSERT_TRUE(envelope) << json;
    const auto back = decodeEnvelope(envelope.value());
    ASSERT_TRUE(back) << json;
    EXPECT_EQ(nlohmann::json::parse(back.value()), nlohmann::json::parse(json)) << json;
  }
  // Sizes past one byte take the two- and four-byte forms.
  for (std::size_t n : {253u, 254u, 65535u, 65536u}) {
    // 253 is the last length held in a single byte and 254 the first in two; 65535 is the last in
    // two bytes and 65536 the first in four.
    const std::string text(n, 'x');
    const auto message = encodeMethodCall("m", nlohmann::json(text).dump());
    ASSERT_TRUE(message);
    EXPECT_EQ(nlohmann::json::parse(decodeMethodCall(message.value()).value().argumentsJson), text) << n;
  }
}

TEST(MethodCodec, BytesAreTheEnginesOwn) {
  // The s suffix keeps the zero bytes: a plain literal would end at the first one. Here 07 marks a
  // string, 08 is its length, and the last 00 is the null argument.
  EXPECT_EQ(encodeMethodCall("gpsParar", "null").value(), "\x07\x08gpsParar\x00"s);
  // The map of a start call: a string key, an int32, a string.
  EXPECT_EQ(encodeMethodCall("g", R"({"id_ruta":7,"url":"u"})").value(),
            "\x07\x01g\x0d\x02\x07\x07id_ruta\x03\x07\x00\x00\x00\x07\x03url\x07\x01u"s);
  // A double is aligned to 8 bytes from the start of the message.
  const auto envelope = encodeSuccessEnvelope("1.5").value();
  // One kind byte, one type byte, six zeros of padding and the eight bytes of the double.
  ASSERT_EQ(envelope.size(), 16u);
  EXPECT_EQ(envelope.substr(0, 8), "\x00\x06\x00\x00\x00\x00\x00\x00"s);
  EXPECT_EQ(envelope.substr(8), "\x00\x00\x00\x00\x00\x00\xf8\x3f"s);
  // An int64 gets no padding, unlike a double: its eight bytes follow the type byte directly, ten
  // bytes in all.
  EXPECT_EQ(encodeSuccessEnvelope("5000000000").value(), "\x00\x04\x00\xf2\x05\x2a\x01\x00\x00\x00"s);
}

TEST(MethodCodec, EnvelopesFromTheNativeSide) {
  const auto error = decodeEnvelope(encodeErrorEnvelope("GPS_OFF", "El GPS está apagado"));
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error(), "PlatformException(GPS_OFF, El GPS está apagado, null, null)");
  // Typed lists arrive as arrays; an int32 list is aligned to 4.
  const std::string typed = "\x00\x08\x03\x01\x02\xff"s;
  EXPECT_EQ(decodeEnvelope(typed).value(), "[1,2,255]");
  // Kind, type and count take three bytes, so one zero brings the first number to offset 4.
  const std::string ints = "\x00\x09\x02\x00\x05\x00\x00\x00\xff\xff\xff\xff"s;
  EXPECT_EQ(decodeEnvelope(ints).value(), "[5,-1]");

  // The text cut short claims five bytes and has two. Its literal is split because a and b are hex
  // digits and would be read as part of the escape before them.
  const std::string broken[] = {
      ""s,
      "\x02"s,  // neither success nor error
      "\x00\x07\x05"
      "ab"s,                            // a text cut short
      "\x00\x11"s,                      // an unknown type
      "\x00\x03\x01\x00"s,              // an int32 cut short
      "\x00\x0b\xff\xff\xff\xff\x7f"s,  // a forged count of doubles
      "\x00\x00\x00"s,                  // bytes after the value
  };
  for (const auto& bytes : broken) EXPECT_FALSE(decodeEnvelope(bytes)) << ::testing::PrintToString(bytes);
  std::string deep = "\x00"s;
  // Each step opens a list of one element, which takes the nesting far past the codec's limit of
  // 64.
  for (int i = 0; i < 1000; ++i) deep += "\x0c\x01"s;
  deep += "\x00"s;
  EXPECT_FALSE(decodeEnvelope(deep)) << "nesting is bounded";
  // Maps keyed by maps: the key's text would double its escapes per level.
  std::string keyedByMaps = "\x07\x01k"s;
  // Each round makes the previous value the key of a new map with one null entry. Forty levels
  // stay under the depth limit, so it is the check on keys that refuses this.
  for (int i = 0; i < 40; ++i) keyedByMaps = "\x0d\x01"s + keyedByMaps + "\x00"s;
  EXPECT_FALSE(decodeEnvelope("\x00"s + keyedByMaps)) << "a map is not a key";
  // The integer key 7 comes second on the wire but first in the text, because the JSON object
  // sorts its keys.
  EXPECT_EQ(decodeEnvelope("\x00\x0d\x02\x07\x01k\x00\x03\x07\x00\x00\x00\x01"s).value(), R"({"7":true,"k":null})")
      << "names and numbers stay keys";
  EXPECT_FALSE(encodeMethodCall("m", "{not json"));
}

// Runs the scripted native side at once but holds its answer back until deliver. A channel without
// a script is answered with nullopt, as if nothing listened there.
class ScriptedMessenger final : public BinaryMessenger {
 public:
  std::map<std::string, std::function<std::string(const MethodCall&)>> natives;
  std::vector<std::string> channels;
  std::vector<Reply> pending;
  void send(const std::string& channel, std::string message, Reply reply) override {
    channels.push_back(channel);
    const auto it = natives.find(channel);
    if (it == natives.end()) {
      pending.push_back([reply](std::optional<std::string>) { reply(std::nullopt); });
      return;
    }
    const std::string envelope = it->second(decodeMethodCall(message).value());
    pending.push_back([reply, envelope](std::optional<std::string>) { reply(envelope); });
  }
  void deliver() {
    // The queue is emptied before the replies run, so a send made by one of them waits for the
    // next deliver and does not alter the vector being walked.
    for (auto& r : std::exchange(pending, {})) r(std::nullopt);
  }
};

TEST(StandardMethodChannel, AnswersComeFromTheNativeSideOrSayThatNoneListens) {
  testing::ManualExecutor executor;
  TaskScope scope(executor);
  ScriptedMessenger messenger;
  messenger.natives["con.nativo"] = [](const MethodCall& call) {
    if (call.method == "gpsActivo") return encodeSuccessEnvelope(R"({"activo":true,"id_ruta":4})").value();
    return encodeErrorEnvelope("NO", call.argumentsJson);
  };
  StandardMethodChannel present(messenger, "con.nativo");
  StandardMethodChannel absent(messenger, "app.orviaaula.apps/nativo");
  std::vector<std::string> results;
  auto call = [&](MethodChannel& channel, std::string method, std::string args) {
    // The coroutine takes what it needs as parameters, which its frame keeps. Captures would live
    // in the temporary lambda, which is gone before the reply arrives.
    scope.spawn(
        [](MethodChannel& c, std::string m, std::string a, std::vector<std::string>& out) -> Task<void> {
          const auto r = co_await c.invoke(m, a);
          out.push_back(r ? "ok " + r.value() : "error " + r.error());
        }(channel, std::move(method), std::move(args), results),
        "call");
  };
  call(present, "gpsActivo", "null");
  call(present, "gpsIniciar", R"({"id_ruta":0})");
  call(absent, "gpsParar", "null");
  EXPECT_TRUE(results.empty()) << "replies come from the loop, not from inside send";
  // This comes before the executor runs, so the test relies on the calls having reached send by
  // the time spawn returned.
  messenger.deliver();
  executor.runUntilIdle();
  EXPECT_EQ(results,
            (std::vector<std::string>{
                R"(ok {"activo":true,"id_ruta":4})", R"(error PlatformException(NO, {"id_ruta":0}, null, null))",
                "error MissingPluginException(No implementation found for method gpsParar on channel "
                "app.orviaaula.apps/nativo)"}));
}

}  // namespace
}  // namespace orvia
