// What Morvane says: the lines a run prints, the reasons it gives for refusing or failing, and
// the warnings about copies. One place for every text, each named by what it says, so the run, the
// copy and the window say the same thing in the same words. "{}" in a template stands for a file
// name. Knows nothing of the layers that use it: each message takes plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace morvane {

// What each mode writes and says.
struct ModeTexts {
    std::string_view suffix;
    std::string_view after_file;
    std::string_view closing;
};
inline constexpr ModeTexts kTextModeTexts{"_int.pdf", "{}に文字列を追加しました.",
                                          "文字列の追加が完了しました."};
inline constexpr ModeTexts kPageNumbersModeTexts{"_pg.pdf", "{}にページ番号を追加しました.",
                                                 "ページ番号の追加が完了しました."};
inline constexpr ModeTexts kBothModesTexts{"_int_pg.pdf",
                                           "{}に文字列およびページ番号を追加しました.",
                                           "文字列およびページ番号の追加が完了しました."};
inline constexpr std::string_view kReadingLine = "{}を読み込んでいます.";

// The window's blocks and captions, by which a message names a field.
inline constexpr std::string_view kLabelBlock = "文字列の挿入";
inline constexpr std::string_view kPageNumbersBlock = "ページ番号の挿入";

// A field that does not hold a whole number, named by its block and caption, with the text typed.
std::string notWholeNumberMessage(std::string_view block, std::string_view caption,
                                  const std::string& text);

// Why a run refuses a label: characters, each of them in insert_text, are not in the label's font,
// font_name.
std::string labelNotInFontMessage(const std::string& insert_text, std::u32string_view characters,
                                  std::string_view font_name);

// Why a bundle cannot number its labels: the label holds no number to count up or to replace by
// the names' numbers, or counting would take a kanji numeral past the largest written.
std::string nothingToCountMessage(const std::string& insert_text, bool from_names);
std::string kanjiLimitMessage(const std::string& insert_text);

// Why a stamp cannot be made: it would leave the page by the given millimetres at each edge (0
// where it stays inside). page_mm is the page's size in millimetres when pages keep their own
// size, and then page counts from 1.
std::string stampOffPageMessage(bool label, const std::string& text, double left_mm,
                                double bottom_mm, double right_mm, double top_mm,
                                std::optional<std::pair<double, double>> page_mm, long long page);

// The warning for a file whose name gives its label no number: it is copied without the label.
std::string noNameNumberLine(const std::string& name, bool starts_with_date);

// The warnings of the courts' e-filing limits for a copy, named as listed: a name longer than
// the limit, in characters; a page of neither A4 nor A3 size, page counting from 1.
inline constexpr long long kFilingNameLimit = 50;
std::string longNameLine(const std::string& copy_name, long long characters);
std::string filingPageSizeLine(const std::string& copy_name, long long page, double width_mm,
                               double height_mm);

// The parts of a document that a copy may fail to read, as a warning names them.
inline constexpr std::string_view kPageListPart = "ページの一覧";
inline constexpr std::string_view kLayersPart = "レイヤー";
inline constexpr std::string_view kOutlinePart = "しおり";
inline constexpr std::string_view kInformationPart = "文書情報";
inline constexpr std::string_view kPageLabelsPart = "ページラベル";
// The warning for a copy that cannot show part of its source: page counts from 1, or is 0 where
// part names what of the document is lost; detail is qpdf's account of the object.
std::string readInPartLine(const std::string& input_file, long long page, std::string_view part,
                           const std::string& detail);

// The warning for a copy whose A4 pages cut off part of `pages` of its source's pages.
std::string cutOffLine(const std::string& input_file, long long pages);

}  // namespace morvane
