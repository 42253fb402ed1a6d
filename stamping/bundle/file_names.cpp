#include "stamping/bundle/file_names.h"

#include <unicode/utf8.h>

#include "stamping/run_settings.h"

namespace morvane {

bool hasPdfExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    if (name.find_first_not_of('.') >= dot) return false;  // only dots before the last dot
    return name.compare(dot, std::string::npos, ".pdf") == 0;
}

std::string withSuffix(const std::string& name, std::string_view suffix) {
    std::string base = name;
    if (base.ends_with(".pdf")) base.resize(base.size() - 4);
    return base + std::string(suffix);
}

std::optional<std::string> sourceOfCopy(const std::string& name,
                                        const std::set<std::string>& pdf_names) {
    for (StampMode mode :
         {StampMode::Text, StampMode::PageNumbers, StampMode::TextAndPageNumbers}) {
        const std::string_view suffix = textsFor(mode).suffix;
        if (!name.ends_with(suffix)) continue;
        std::string source = name.substr(0, name.size() - suffix.size()) + ".pdf";
        if (pdf_names.contains(source)) return source;
    }
    return std::nullopt;
}

long long charactersIn(std::string_view name) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    long long characters = 0;
    for (int32_t i = 0; i < length; ++characters) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);  // a malformed sequence is passed over byte by byte
    }
    return characters;
}

}  // namespace morvane
