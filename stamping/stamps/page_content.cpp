/*
 * Composes the operators that draw a page's form and stamps, in pieces that join only in the order
 * before, label, number_start, a footerString, tail, since before opens a graphics state that tail
 * closes.
 */
#include "stamping/stamps/page_content.h"

#include <set>

#include "stamping/bundle/numbering.h"
#include "stamping/pdf/copy_writer.h"
#include "stamping/stamps/text_label.h"

namespace morvane {

std::string footerString(const std::string& pg_pattern, long long page_num, long long N) {
    return "(" + footerText(page_num, pg_pattern, N) + ")";
}

PageContent pageContent(const RunSettings& settings, StampMode mode,
                        const std::string& label_string, const PageSize& page) {
    PageContent content{std::string(kPageFormName) + " Do\n", "", "", ""};
    if (mode != StampMode::PageNumbers)
        content.label =
            labelOperators(settings, "F2", label_string, shiftOn(page, settings.x1, settings.y1));
    // No "q" has been written yet, so the empty tail leaves nothing unclosed.
    if (mode == StampMode::Text) return content;
    content.before += "q 0 0 0 RG\n";
    content.number_start = textLineStart("F1", settings.font_size2, settings.x2, settings.y2,
                                         shiftOn(page, settings.x2, settings.y2));
    content.tail = std::string(kTextLineEnd) + "Q\n";
    return content;
}

// Goes through the pages' numbers until all twelve characters are held or the pages run out. Pages
// 8 to 10 under "#" give "0189", sorted and without repeats.
std::string numberCharacters(const RunSettings& settings, long long N, long long total) {
    std::set<char> held;
    constexpr size_t kAll = 12;  // the digits, the minus sign and the slash
    for (long long i = 0; i < N && held.size() < kAll; ++i)
        for (char c : footerText(settings.start_pg + i, settings.pg_pattern, total)) held.insert(c);
    return std::string(held.begin(), held.end());
}

}  // namespace morvane
