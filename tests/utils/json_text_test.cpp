#include "utils/json_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessaline::utils {
namespace {

// Each byte value at each place the scan treats apart (the first and last of a 64-byte step, the
// tail after the steps): only control characters, '"' and '\\' need escaping; bytes of 0x80 and
// over are left to the UTF-8 check.
TEST(JsonTextTest, EscapesNothingFindsEachByteThatNeedsEscapingWherever) {
  for (std::size_t at : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{127}, std::size_t{130}}) {
    for (int value = 0; value < 256; ++value) {
      SCOPED_TRACE(::testing::Message() << "byte " << value << " at " << at);
      std::string text(131, 'a');
      text[at] = static_cast<char>(value);
      const bool escaped = value < 0x20 || value == '"' || value == '\\';
      EXPECT_EQ(json_escapes_nothing(text), !escaped);
      // The check agrees with the escaping itself wherever the text is plain ASCII.
      if (value < 0x80) {
        std::string out;
        append_json_string_content(out, text);
        EXPECT_EQ(out == text, !escaped);
      }
    }
  }
}

}  // namespace
}  // namespace tessaline::utils
