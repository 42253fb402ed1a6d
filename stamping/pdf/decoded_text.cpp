/*
 * Walks UTF-8 bytes with ICU's macro, collecting one UTF-32 character per step.
 */
#include "stamping/pdf/decoded_text.h"

#include <unicode/utf8.h>

namespace morvane {

std::u32string decodedText(std::string_view utf8) {
    std::u32string out;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Moves i forward even on malformed bytes, setting c negative, so the loop ends.
        U8_NEXT(s, i, length, c);
        out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
    }
    return out;
}

}  // namespace morvane
