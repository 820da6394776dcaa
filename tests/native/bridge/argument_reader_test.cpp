/*
 * Exercises ArgumentReader, which pulls named parameters out of a command's arguments and reports
 * each failure as one text naming the key and the command. It also checks the compact JSON form of
 * byte vectors. Each case table pairs an argument text with either the expected value or the
 * detail that should follow the shared prefix.
 */
#include "bridge/argument_reader.h"

#include <gtest/gtest.h>

#include "bridge/answer_json.h"

namespace tessavane::bridge {
namespace {

using shell::Json;

// Every failure text starts with this prefix for key n of command cmd, so the cases list only the
// detail after it.
const std::string kPrefix = "invalid args `n` for command `cmd`: ";

TEST(ArgumentReader, OptionalU64TakesTheFullRangeAndNoneForAbsentOrNull) {
  struct Case {
    const char* args;
    std::optional<std::uint64_t> value;
    std::string detail;  // empty when the value is read
  };
  // An array, or a key that differs only in case, is read as absent rather than refused. 1e3 is
  // reported by its value as 1000.0, and the largest u64 still fits.
  const Case cases[] = {
      {R"({})", std::nullopt, ""},
      {R"({"n":null})", std::nullopt, ""},
      {R"([1,2])", std::nullopt, ""},
      {R"({"N":5})", std::nullopt, ""},
      {R"({"n":0})", 0, ""},
      {R"({"n":18446744073709551615})", 18446744073709551615u, ""},
      {R"({"n":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"n":1.0})", std::nullopt, "invalid type: floating point `1.0`, expected u64"},
      {R"({"n":1e3})", std::nullopt, "invalid type: floating point `1000.0`, expected u64"},
      {R"({"n":"5"})", std::nullopt, "invalid type: string \"5\", expected u64"},
      {R"({"n":[5]})", std::nullopt, "invalid type: sequence, expected u64"},
  };
  for (const auto& c : cases) {
    shell::CommandArgs args = Json::parse(c.args);
    auto read = ArgumentReader("cmd", args).optional_u64("n");
    if (c.detail.empty()) {
      ASSERT_TRUE(read) << c.args << ": " << read.error().text;
      EXPECT_EQ(*read, c.value) << c.args;
    } else {
      ASSERT_FALSE(read) << c.args;
      EXPECT_EQ(read.error().text, kPrefix + c.detail) << c.args;
    }
  }
}

TEST(ArgumentReader, U32AndTextRefuseOtherTypesAndRanges) {
  struct Case {
    const char* args;
    std::string u32_detail, text_detail;
  };
  // An empty detail means the read succeeds, and a dash skips the text read for that case.
  // 4294967295 is the largest value u32 accepts; one more is refused.
  const Case cases[] = {
      {R"({"n":4294967295})", "", "invalid type: integer `4294967295`, expected a string"},
      {R"({"n":4294967296})", "invalid value: integer `4294967296`, expected u32", "-"},
      {R"({"n":-1})", "invalid value: integer `-1`, expected u32", "-"},
      {R"({"n":1.0})", "invalid type: floating point `1.0`, expected u32", "-"},
      {R"({"n":true})", "invalid type: boolean `true`, expected u32", "invalid type: boolean `true`, expected a string"},
      {R"({"n":null})", "invalid type: null, expected u32", "invalid type: null, expected a string"},
      {R"({"n":""})", "invalid type: string \"\", expected u32", ""},
      {R"({"n":{}})", "invalid type: map, expected u32", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    shell::CommandArgs args = Json::parse(c.args);
    ArgumentReader reader("cmd", args);
    auto number = reader.u32("n");
    // A success is mapped to the empty text so both outcomes compare in one assertion.
    EXPECT_EQ(number ? "" : number.error().text, c.u32_detail.empty() ? "" : kPrefix + c.u32_detail) << c.args;
    if (c.text_detail == "-") continue;
    auto text = reader.text("n");
    EXPECT_EQ(text ? "" : text.error().text, c.text_detail.empty() ? "" : kPrefix + c.text_detail) << c.args;
  }
}

TEST(ArgumentReader, LongStringsAreDescribedByLengthOnly) {
  // The 44-character string is described by its length in bytes instead of being quoted.
  shell::CommandArgs args = Json::parse(R"({"n":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})");
  EXPECT_EQ(ArgumentReader("cmd", args).bytes("n").error().text,
            kPrefix + "invalid type: string of 44 bytes, expected a sequence");
}

TEST(ArgumentReader, RawBytesArgumentsFailEveryJsonParameter) {
  // A raw byte payload has no keys, so every typed read fails with the same text naming the key it
  // looked for.
  shell::CommandArgs args = shell::RawBytes{1, 2, 3};
  ArgumentReader reader("cmd", args);
  const std::string detail = kPrefix + "command cmd expected a value for key n but the IPC call used a bytes payload";
  EXPECT_EQ(reader.text("n").error().text, detail);
  EXPECT_EQ(reader.bytes("n").error().text, detail);
  EXPECT_EQ(reader.u32("n").error().text, detail);
  EXPECT_EQ(reader.optional_u64("n").error().text, detail);
}

// Byte vectors dump as JSON arrays of numbers with no spaces; an empty vector gives an empty
// array.
TEST(AnswerJson, BytesAreACompactArrayOfNumbers) {
  const std::vector<std::uint8_t> zeros(32, 0);
  std::string expected = "[0";
  for (int i = 1; i < 32; ++i) expected += ",0";
  EXPECT_EQ(bytes_json(zeros).dump(), expected + "]");
  EXPECT_EQ(bytes_json(std::vector<std::uint8_t>{0, 255, 16}).dump(), "[0,255,16]");
  EXPECT_EQ(bytes_json({}).dump(), "[]");
}

}  // namespace
}  // namespace tessavane::bridge
