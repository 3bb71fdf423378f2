#pragma once
// A settings document read from its parsed value and from its text.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessaline::testing {

//! Both readings give the same settings when `value_error` is empty; otherwise both fail, the
//! value's with `value_error` and the text's with the same words placed at a line and column.
template <class FromValue, class FromText>
void expect_same_reading(const FromValue& from_value, const FromText& from_text, const std::string& value_error) {
  if (value_error.empty()) {
    ASSERT_TRUE(from_value.has_value()) << from_value.error().render();
    ASSERT_TRUE(from_text.has_value()) << from_text.error().render();
    EXPECT_EQ(*from_value, *from_text);
  } else {
    ASSERT_FALSE(from_value.has_value());
    EXPECT_EQ(from_value.error(), value_error);
    ASSERT_FALSE(from_text.has_value());
    EXPECT_THAT(from_text.error().render(), ::testing::MatchesRegex(".* at line 1 column [0-9]+"));
    EXPECT_TRUE(from_text.error().render().starts_with(value_error)) << from_text.error().render();
  }
}

}  // namespace tessaline::testing
