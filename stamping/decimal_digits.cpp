#include "stamping/decimal_digits.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace morvane {

std::optional<std::vector<UChar32>> codePoints(std::string_view utf8) {
    std::vector<UChar32> out;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

std::string toUtf8(const std::vector<UChar32>& chars) {
    std::string out;
    for (UChar32 c : chars) {
        uint8_t bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);  // every c was decoded from UTF-8, or is a digit
        out.append(reinterpret_cast<const char*>(bytes), length);
    }
    return out;
}

// ASCII, what people mostly type, is answered without ICU: its property tables are larger than
// the rest of a run's own code, and a lookup brings them into memory.
int digitValue(UChar32 c) {
    if (c < 0x80) return c >= '0' && c <= '9' ? c - '0' : -1;
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(c) : -1;
}

}  // namespace morvane
