// The content of a copy's page: its source page's form drawn, and the stamps over it.
#pragma once

#include <string>

#include "stamping/pdf/page_geometry.h"
#include "stamping/run_settings.h"

namespace morvane {

// A page's content in parts: the form, and where a number follows the state it is drawn in; the
// label; the number's font and place, up to its string; and the operators that end the page.
// Each page writes its number's string before the end; the rest is written once for the pages
// of a size and shared by them.
struct PageContent {
    std::string before, label, number_start, tail;
};

// The page number as a PDF string.
std::string footerString(const std::string& pg_pattern, long long page_num, long long N);

// A page's content under mode's stamps, on a page of its size. label_string is the label in its
// font's codes.
PageContent pageContent(const RunSettings& settings, StampMode mode,
                        const std::string& label_string, const PageSize& page);

// Every character that the page numbers of a copy of N pages hold, for the font that draws them.
std::string numberCharacters(const RunSettings& settings, long long N, long long total);

}  // namespace morvane
