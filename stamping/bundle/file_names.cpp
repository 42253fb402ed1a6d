/*
 * Works on file names as plain strings, with no file access and no state of its own. withSuffix
 * builds a copy's name from its source's, and sourceOfCopy undoes that step, confirming the result
 * against the folder's PDFs. charactersIn counts on what composedName returns, so composed and
 * decomposed spellings count alike.
 */
#include "stamping/bundle/file_names.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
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
        // A matching suffix alone proves nothing: when the rebuilt source is not in the set, the
        // remaining modes are still tried.
        if (!name.ends_with(suffix)) continue;
        std::string source = name.substr(0, name.size() - suffix.size()) + ".pdf";
        if (pdf_names.contains(source)) return source;
    }
    return std::nullopt;
}

// NFC's data is built into ICU's common library, so this needs none of ICU's data files.
std::string composedName(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::StringPiece piece(name.data(), static_cast<int32_t>(name.size()));
    // The failure test comes first, so nfc is used only when ICU supplied it.
    if (U_FAILURE(status) || nfc->isNormalizedUTF8(piece, status)) return std::string(name);
    std::string composed;
    icu::StringByteSink<std::string> sink(&composed);
    // ICU calls do nothing when handed a failed status, so one left by the check above must be
    // cleared.
    status = U_ZERO_ERROR;
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    return U_SUCCESS(status) ? composed : std::string(name);
}

long long charactersIn(std::string_view listed) {
    const std::string name = composedName(listed);
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    long long characters = 0;
    // U8_NEXT moves i past a whole sequence: the two bytes of é add one.
    for (int32_t i = 0; i < length; ++characters) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);  // a malformed sequence is passed over byte by byte
    }
    return characters;
}

}  // namespace morvane
