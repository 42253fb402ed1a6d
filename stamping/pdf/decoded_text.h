// A stamp's text as the characters a copy writes: UTF-8 decoded, a malformed sequence becoming
// U+FFFD rather than failing the copy.
#pragma once

#include <string>
#include <string_view>

namespace morvane {

std::u32string decodedText(std::string_view utf8);

}  // namespace morvane
