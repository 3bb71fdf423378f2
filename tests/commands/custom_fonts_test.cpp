// Importing, listing and deleting the user's fonts with a temporary HOME and a real font file.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_home.hpp"
#include "utils/base64.hpp"

namespace tessaline::commands {
namespace {

namespace fs = std::filesystem;
using testing::AppHome;
using testing::read_text;
using utils::Json;

// From Debian's fonts-dejavu-core, which the set-up script installs.
const fs::path REAL_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The picked_ folder plays the part of the files a user chooses, and fonts() is where the imports
// are expected to land. Tests compare the two, or place files straight into fonts() to see how
// listing and reading treat them.
class CustomFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also returns from it, so the copies below are not tried without the
    // font, and the test body does not run.
    if (!fs::exists(REAL_FONT)) GTEST_SKIP() << REAL_FONT << " is missing (fonts-dejavu-core)";
    picked_ = home_.root() / "picked";
    fs::create_directories(picked_);
    // The upper-case extension checks that case does not matter for importing, and that it is kept
    // in the stored name and the reported format.
    fs::copy_file(REAL_FONT, picked_ / "Brand.TTF");
    fs::copy_file(REAL_FONT, picked_ / "Inter.woff2");  // the signature is checked, not the name
    AppHome::write(picked_ / "renamed.ttf", "just text, not a font\n");
    AppHome::write(picked_ / "notes.txt", "notes");
  }
  fs::path fonts() const { return home_.data() / "custom_fonts"; }

  AppHome home_;
  fs::path picked_;
};

TEST_F(CustomFontsTest, ImportsRealFontsOnlyAndListsThem) {
  // Of the five paths, two succeed and three fail: a .ttf holding plain text, a .txt and a file
  // that does not exist. The failures are counted without refusing the call or stopping the good
  // files.
  auto answer = home_.call(
      "import_custom_fonts",
      {{"fontPaths",
        {(picked_ / "Brand.TTF").string(), (picked_ / "Inter.woff2").string(), (picked_ / "renamed.ttf").string(),
         (picked_ / "notes.txt").string(), (picked_ / "missing.otf").string()}}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(answer.text, R"({"success":2,"failed":3})");
  EXPECT_EQ(read_text(fonts() / "Brand.TTF"), read_text(REAL_FONT));
  EXPECT_FALSE(fs::exists(fonts() / "renamed.ttf"));

  // Three things the listing must pass over: another extension, a .ttf that is not the last
  // extension, and a folder named like a font.
  AppHome::write(fonts() / "readme.txt", "x");
  AppHome::write(fonts() / "font.ttf.bak", "x");
  fs::create_directories(fonts() / "folder.ttf");
  auto listed = Json::parse(home_.call("get_custom_fonts").text);
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  std::map<std::string, Json> by_format;
  // Keyed by format because the order of the list is not something the test relies on. The keys
  // keep their case, hence "TTF" beside "woff2".
  for (const auto& font : listed) by_format[font["format"]] = font;
  EXPECT_EQ(
      by_format["TTF"],
      (Json{{"name", "Brand"}, {"family", "Brand"}, {"path", (fonts() / "Brand.TTF").string()}, {"format", "TTF"}}));
  EXPECT_EQ(by_format["woff2"]["name"], "Inter");
  EXPECT_EQ(home_.call("import_custom_fonts", {{"fontPaths", Json::array()}}).text, R"({"success":0,"failed":0})");
}

TEST_F(CustomFontsTest, DeletesOneFontByItsExactName) {
  ASSERT_TRUE(home_.call("import_custom_fonts", {{"fontPaths", {(picked_ / "Brand.TTF").string()}}}).resolved);
  // Lower-case "brand" must not match "Brand", and the failed attempt must leave the file for the
  // next call to delete.
  EXPECT_EQ(home_.call("delete_custom_font", {{"fontName", "brand"}}).text, "Font not found: brand");
  EXPECT_EQ(home_.call("delete_custom_font", {{"fontName", "Brand"}}).text, "true");
  EXPECT_FALSE(fs::exists(fonts() / "Brand.TTF"));
  EXPECT_EQ(home_.call("delete_custom_font", {{"fontName", "Brand"}}).text, "Font not found: Brand");
  EXPECT_EQ(home_.call("get_custom_fonts").text, "[]");
}

TEST_F(CustomFontsTest, ReadsBackAnImportedFontByName) {
  ASSERT_TRUE(home_.call("import_custom_fonts", {{"fontPaths", {(picked_ / "Brand.TTF").string()}}}).resolved);
  auto answer = home_.call("read_custom_font", {{"fontName", "Brand"}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  auto font = Json::parse(answer.text);
  EXPECT_EQ(font["name"], "Brand");
  EXPECT_EQ(font["format"], "TTF");
  // The content travels as base64 inside the JSON answer; decoded, it must equal the source font
  // byte for byte.
  EXPECT_EQ(utils::base64_decode(font["data"].get<std::string>()).value(), read_text(REAL_FONT));
  // Names, not paths: nothing outside the folder is reachable, and a non-font file there is not read.
  AppHome::write(fonts() / "fake.ttf", "not a font");
  // The third name would lead back to the very file that "Brand" reads if it were used as a path,
  // so its refusal shows that names are matched, not resolved. "Brand.TTF" shows that the
  // extension is no part of the name.
  for (auto name : {"brand", "fake", "../custom_fonts/Brand", "Brand.TTF"})
    EXPECT_EQ(home_.call("read_custom_font", {{"fontName", name}}).text, std::string("Font not found: ") + name)
        << name;
}

}  // namespace
}  // namespace tessaline::commands
