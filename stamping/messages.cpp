/*
 * Builds the Japanese sentences that need values filled in: reasons for failing, messages about a
 * field, and warnings about a copy. Each function only formats its arguments into a string it
 * returns. None prints, checks a limit or keeps state, so the caller decides whether a message
 * applies and may call them in any order. Captions and block names come from the header's
 * constants, and the small helpers in the unnamed namespace turn characters and lengths into text.
 */
#include "stamping/messages.h"

#include <cmath>
#include <cstdio>

namespace morvane {

namespace {

// Encodes one code point by its size: the lead byte holds the top bits, and each following byte
// holds six more. 証 (U+8A3C) takes the three-byte branch and gives E8 A8 BC. The value is not
// checked, so c must be a valid code point.
std::string utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Millimetres with one decimal, rounded up: a stamp off the page by a hair is off by 0.1 mm, never
// by "0.0 mm".
std::string millimetres(double mm) {
    char text[64];
    // The 1e-6 absorbs floating-point noise before rounding up. 2.00000001 mm becomes 19.9999991
    // tenths and still prints 2.0, while 2.03 mm becomes 20.3 tenths, rounds up to 21 and prints
    // 2.1.
    std::snprintf(text, sizeof text, "%.1f", std::ceil(mm * 10 - 1e-6) / 10);
    return text;
}

// A page's side in millimetres, as a ruler reads it: 210, 148.5.
std::string side(double mm) {
    char text[64];
    // Rounds to the nearest tenth, unlike millimetres(): 209.97 becomes 210.0, then loses its ".0"
    // and reads 210.
    std::snprintf(text, sizeof text, "%.1f", std::round(mm * 10) / 10);
    std::string s = text;
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
}

}  // namespace

// A reason ends without a full stop, unlike the finished sentences further down, because an
// account of the cause can follow it.
std::string pageContentUnreadable(long long page) {
    return std::to_string(page) + " ページ目の内容を読み取れません";
}

std::string fontFileUnreadable(const std::string& path, std::string_view package) {
    return "フォントのファイル " + path + " を読めません (" + std::string(package) +
           " のファイルです)";
}

std::string fontWithoutGlyphs(const std::string& path) {
    return "フォント " + path + " から文字の形を取り出せません";
}

std::string noTemporaryIn(const std::string& folder) {
    return "一時ファイルを作れません (" + folder + ")";
}

std::string cannotSave(const std::string& output_file) {
    return "保存できません (" + output_file + ")";
}

std::string noSpaceIn(const std::string& folder) {
    return "ディスクに空きがありません (" + folder + ")";
}

std::string notWholeNumberMessage(std::string_view block, std::string_view caption,
                                  const std::string& text) {
    return "「" + std::string(block) + "」の" + std::string(caption) + "の値「" + text +
           "」は整数ではありません.";
}

// The wording counts `lowest` itself as allowed; the range message below likewise includes both
// its ends.
std::string belowLowestMessage(std::string_view block, std::string_view caption,
                               const std::string& text, long long lowest) {
    return "「" + std::string(block) + "」の" + std::string(caption) + "の値「" + text + "」は " +
           std::to_string(lowest) + " 以上にしてください.";
}

std::string outsideRangeMessage(std::string_view block, std::string_view caption,
                                const std::string& text, long long lowest, long long highest) {
    return "「" + std::string(block) + "」の" + std::string(caption) + "の値「" + text + "」は " +
           std::to_string(lowest) + " から " + std::to_string(highest) + " までにしてください.";
}

std::string labelNotInFontMessage(const std::string& insert_text, std::u32string_view characters,
                                  std::string_view font_name) {
    std::string named;
    for (char32_t c : characters) {
        char code[16];
        // %04X pads to at least four digits, so U+41 shows as U+0041 and U+20BB7 keeps its five.
        // Even eight hex digits fit in the buffer.
        std::snprintf(code, sizeof code, "(U+%04X)", static_cast<unsigned>(c));
        if (!named.empty()) named += "、";
        named += "「" + utf8Of(c) + "」" + code;
    }
    return "「" + std::string(kLabelBlock) + "」の挿入する文字列「" + insert_text + "」の" + named +
           "はフォント " + std::string(font_name) + " にないため描けません.";
}

std::string nothingToCountMessage(const std::string& insert_text, bool from_names) {
    // The outer parentheses end the choice before the shared ending is added; without them the
    // ending would join only the second wording.
    return std::string(from_names ? "「ファイル名の番号を使う」には、文字列「" + insert_text +
                                        "」の中に置き換える番号"
                                  : "「ファイルごとに番号を進める」には、文字列「" + insert_text +
                                        "」の中に数える番号") +
           "が要ります (数字か漢数字、例: 甲第1号証).";
}

std::string kanjiLimitMessage(const std::string& insert_text) {
    return "文字列「" + insert_text +
           "」の漢数字は 九千九百九十九万九千九百九十九 までしか書けません.";
}

// Builds the message in two halves: what happens (the values held, the file, the page, how far
// past which edges), then what would help. At least one edge distance must be positive, or the
// first half names no edge. Without page_mm the page is called A4 and `page` is not used.
std::string stampOffPageMessage(bool label, const std::vector<PlaceField>& fields,
                                const std::string& file, const std::string& text, double left_mm,
                                double bottom_mm, double right_mm, double top_mm,
                                std::optional<std::pair<double, double>> page_mm, long long page) {
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string all;
        for (const auto& part : parts) all += (all.empty() ? "" : "、") + part;
        return all;
    };
    std::vector<std::string> sides;
    const std::pair<double, const char*> edges[] = {
        {top_mm, "上端"}, {bottom_mm, "下端"}, {left_mm, "左端"}, {right_mm, "右端"}};
    // Edges the stamp stays inside have 0 and are passed over, so only those it crosses are named,
    // in the order top, bottom, left, right.
    for (const auto& [by, edge] : edges)
        if (by > 0) sides.push_back(std::string(edge) + "から " + millimetres(by) + " mm");
    const std::string where = page_mm
                                  ? std::to_string(page) + " ページ目 (" + side(page_mm->first) +
                                        " × " + side(page_mm->second) + " mm) の"
                                  : std::string("A4 のページの");
    std::vector<std::string> values, fixes, none;
    for (const PlaceField& field : fields) {
        values.push_back(std::string(field.caption) + "を " + std::to_string(field.value));
        // With one field the caption was just given, so the advice is only "180 以下"; with two,
        // each limit needs its caption to show which field it belongs to.
        const std::string caption = fields.size() > 1 ? std::string(field.caption) + "は " : "";
        if (field.fits)
            fixes.push_back(caption + std::to_string(*field.fits) +
                            (field.down ? " 以下" : " 以上"));
        else
            none.push_back(std::string(field.caption));
    }
    std::string message = "「" + std::string(label ? kLabelBlock : kPageNumbersBlock) + "」の" +
                          joined(values) + " にすると、" + file + " の" +
                          (label ? "文字列「" : "ページ番号「") + text + "」が " + where +
                          joined(sides) + " はみ出します.";
    // Both sentences can appear: one field may have a value that fits while another has none.
    if (!fixes.empty()) message += " " + joined(fixes) + "にしてください.";
    if (!none.empty())
        message += " " + joined(none) + "を変えるだけではページに収まりません. " +
                   (label ? "フォントサイズを小さくするか、文字列を短くしてください."
                          : "フォントサイズを小さくしてください.");
    return message;
}

std::string leftOutLine(const std::string& name, bool starts_with_date) {
    return "警告: " + name +
           (starts_with_date
                ? ": ファイル名が日付で始まるため番号とみなさず、コピーを作りませんでした."
                : ": ファイル名の始めに番号がないため、コピーを作りませんでした.");
}

std::string skippedLine(const std::string& name) {
    return "警告: " + name + ": 前に処理できなかったため、続きでは飛ばしました.";
}

std::string goneLine(const std::string& name) {
    return "警告: " + name + ": フォルダにないため、コピーを作りませんでした.";
}

// `count` includes `first`: for 3 added files the line names the first and says 3 件, not 2.
std::string addedSinceLine(const std::string& first, long long count) {
    return "警告: " + (count == 1 ? first : first + " など " + std::to_string(count) + " 件") +
           ": 中断した後に加わったため、続きでは処理していません.";
}

// The length is only reported here; comparing it with kFilingNameLimit is up to the caller.
std::string longNameLine(const std::string& copy_name, long long characters) {
    return "警告: " + copy_name + ": ファイル名が " + std::to_string(characters) +
           " 文字あり、電子提出の上限の " + std::to_string(kFilingNameLimit) +
           " 文字を超えています.";
}

std::string filingPageSizeLine(const std::string& copy_name, long long page, double width_mm,
                               double height_mm) {
    return "警告: " + copy_name + ": " + std::to_string(page) + " ページ目が " + side(width_mm) +
           " × " + side(height_mm) + " mm で、電子提出できる A4 でも A3 でもありません.";
}

// Joins consecutive pages into ranges: 3, 4, 5, 9 gives "3–5、9" with a total of 4 pages. Pages
// must be ascending and without repeats, since a range grows only while the next page is exactly
// one higher. An empty list would leave the sentence without a page.
std::string pagesReadInPart(const std::vector<long long>& pages) {
    // A file that lost every other page of thousands still gets a line a person can read.
    constexpr size_t kMostRanges = 10;
    std::string ranges;
    size_t told = 0;
    for (size_t i = 0; i < pages.size();) {
        size_t last = i;
        while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1) ++last;
        // Tested once a further range has been found, so exactly ten ranges end without an
        // ellipsis and an eleventh is replaced by one.
        if (told == kMostRanges) {
            ranges += "、…";
            break;
        }
        if (told++ > 0) ranges += "、";
        ranges += std::to_string(pages[i]);
        if (last > i) ranges += "–" + std::to_string(pages[last]);
        i = last + 1;
    }
    // The total counts all pages given, including those hidden behind the ellipsis; a single page
    // needs no total.
    const std::string count =
        pages.size() > 1 ? " (" + std::to_string(pages.size()) + " ページ) の" : "の";
    return ranges + " ページ目" + count + "内容の一部を読み取れませんでした.";
}

std::string partReadInPart(std::string_view part) {
    return std::string(part) + "の一部を読み取れませんでした.";
}

// `what` is a finished sentence, such as pagesReadInPart() or partReadInPart() returns, so no full
// stop is added.
std::string readInPartLine(const std::string& input_file, const std::string& what) {
    return "警告: " + input_file + ": " + what;
}

std::string readDetailLine(const std::string& detail) { return "  (" + detail + ")"; }

std::string cutOffLine(const std::string& input_file, long long pages) {
    return "警告: " + input_file + ": " + std::to_string(pages) +
           " ページが A4 に収まらず、はみ出した部分が切り取られました.";
}

}  // namespace morvane
