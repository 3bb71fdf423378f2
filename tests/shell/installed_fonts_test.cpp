// Which of the page's font families the web engine finds: fontconfig's own answer is the expected
// value (its list of installed families and its match), so each row holds on any machine.
#include "shell/installed_fonts.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaline::shell {
namespace {

std::string installed_family() {
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  std::string family;
  FcChar8* name = nullptr;
  if (fonts != nullptr && fonts->nfont > 0 && FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch)
    family = reinterpret_cast<const char*>(name);
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return family;
}

std::string matched_family(const std::string& family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string matched;
  FcChar8* name = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
    matched = reinterpret_cast<const char*>(name);
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return matched;
}

TEST(InstalledFonts, FindsWhatFontconfigHasAndItsStandIns) {
  auto installed = installed_family();
  ASSERT_FALSE(installed.empty()) << "fontconfig lists no font";
  std::string upper = installed;
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_TRUE(engine_finds_family(installed)) << installed;
  EXPECT_TRUE(engine_finds_family(upper)) << "family names are matched without case";
  // fontconfig answers every name with its default font; a family that is not installed is not that.
  EXPECT_FALSE(engine_finds_family("Tessaline No Such Family"));
  EXPECT_FALSE(engine_finds_family(""));
  // fontconfig's own configuration binds Helvetica and Arial strongly to their metric-compatible
  // stand-ins; Arial reaches Nimbus Sans only weakly, through Helvetica, which is no stand-in.
  struct StandIn {
    const char* family;
    std::vector<std::string> stand_ins;
  };
  const StandIn stand_ins[] = {
      {"Helvetica", {"Nimbus Sans", "Nimbus Sans L", "TeX Gyre Heros"}},
      {"Arial", {"Liberation Sans", "Arimo", "Albany AMT"}},
  };
  for (const auto& [family, names] : stand_ins) {
    auto matched = matched_family(family);
    if (std::ranges::find(names, matched) != names.end()) {
      EXPECT_TRUE(engine_finds_family(family)) << family << " is drawn as " << matched;
    }
  }
}

TEST(InstalledFonts, AnswersThePagesQuestionInPlace) {
  auto installed = installed_family();
  std::string lowered = installed;
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Case {
    std::string document;
    std::string expected;
  };
  const Case cases[] = {
      {"<meta content=\"__SHELL_FONT_FAMILIES__(tessaline no such family," + lowered + ")\">",
       "<meta content=\"" + nlohmann::json::array({lowered}).dump() + "\">"},
      {"<meta content=\"__SHELL_FONT_FAMILIES__()\">", "<meta content=\"[]\">"},
      {"<p>no question</p>", "<p>no question</p>"},
      {"<meta content=\"__SHELL_FONT_FAMILIES__(unclosed\">", "<meta content=\"__SHELL_FONT_FAMILIES__(unclosed\">"},
  };
  for (const auto& [document, expected] : cases) {
    std::string page = document;
    fill_installed_fonts(page);
    // JSON's quotes are escaped for the attribute they stand in.
    std::string unescaped = page;
    for (std::size_t at; (at = unescaped.find("&quot;")) != std::string::npos;) unescaped.replace(at, 6, "\"");
    EXPECT_EQ(unescaped, expected) << document;
    EXPECT_EQ(page.find("\"" + lowered + "\""), std::string::npos) << "a quote would end the attribute";
  }
}

}  // namespace
}  // namespace tessaline::shell
