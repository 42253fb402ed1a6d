// Decimal digits of any script, as Unicode classes them: read in the numbers typed into the
// window, counted up in labels, compared in file names.
#pragma once

#include <unicode/umachine.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Decodes UTF-8 into code points; malformed input gives nothing.
std::optional<std::vector<UChar32>> codePoints(std::string_view utf8);

std::string toUtf8(const std::vector<UChar32>& chars);

// The value of a decimal digit of any script, or -1.
int digitValue(UChar32 c);

}  // namespace morvane
