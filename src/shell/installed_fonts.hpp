#pragma once
// Which of the page's font families the web engine finds on this machine. The page names families
// for every platform; each one the engine cannot find costs it a fontconfig match for every font
// size and weight laid out, so the page drops those from its stacks before the first layout.
#include <string>
#include <string_view>

namespace tessaline::shell {

//! Answers the question in `document` (the page as it will be served) on a thread of its own, so
//! that serving the page does not wait for fontconfig.
void begin_answering_font_families(std::string document);

//! Whether the web engine takes `family` from fontconfig: the match is that family or one it is
//! strongly aliased to (a metric-compatible stand-in).
bool engine_finds_family(std::string_view family);

//! Replaces the page's "__SHELL_FONT_FAMILIES__(a,b,c)" with the JSON array (escaped for an
//! attribute value) of those names the engine finds, lower-cased.
void fill_installed_fonts(std::string& document);

//! `text` as an attribute value: &, ", < and > escaped.
std::string escape_attribute(std::string_view text);

//! Replaces the page's "__SHELL_FIRST_SCREEN__" with `values` (what the page draws its first
//! screen's frame from; empty: none), escaped for an attribute value.
void fill_first_screen(std::string& document, std::string_view values);

}  // namespace tessaline::shell
