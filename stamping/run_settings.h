// The settings of one run: what the window hands over, what the run converts it into,
// and the stamping mode chosen from the two check boxes.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "stamping/messages.h"

namespace morvane {

enum class LabelColour { Black, Red, Blue };

class EmbeddedFont;

// The options of the panel beside the settings. Each is off when the window opens, and with all
// of them off a run is exactly what it is without them.
struct RunOptions {
    bool count_label = false;            // the label's last number goes up from file to file
    bool pages_through = false;          // page numbers run on from file to file
    bool label_first_page_only = false;  // the label on each copy's first page only
    LabelColour label_colour = LabelColour::Black;
    bool keep_page_size = false;      // each copy page takes its source page's size, not A4
    bool numbers_from_names = false;  // each file's label takes the number its name starts with
    bool label_boxed = false;         // the label on a white box framed in its colour
    // x is where the label ends, not where it starts, so labels of any length end at one place.
    bool label_right_aligned = false;
    // The label and page numbers drawn with fonts of the system embedded in each copy, so every
    // reader shows them, not with the standard fonts that copies name and readers supply.
    bool embed_fonts = false;
    // The folder the copies go into (UTF-8), each under the name it takes beside its source, so
    // that they stand apart from the originals; empty: each beside its source. Chosen as the
    // working folder itself, the copies go there, and those of earlier runs are no sources.
    std::string output_folder;

    bool operator==(const RunOptions&) const = default;
};

// The options that change only the label: counting it, numbering it from names, on first pages
// only, its colour, its box, its right end. While the label is not stamped they wait for it, doing
// nothing, and the window greys them. The options as a run takes them: those cleared unless Val1.
RunOptions optionsInEffect(const RunOptions& options, bool Val1);

// The window's fields exactly as typed (UTF-8), taken when Run is pressed.
struct FormValues {
    std::string EditBox1 = "添付資料-1";
    std::string EditBox2 = "16";
    std::string EditBox3 = "170";
    std::string EditBox4 = "280";
    std::string EditBox5 = "#";
    std::string EditBox6 = "1";
    std::string EditBox7 = "14";
    std::string EditBox8 = "105";
    std::string EditBox9 = "10";
    bool Val1 = false;  // text label box
    bool Val2 = true;   // page-number box
    RunOptions options;

    bool operator==(const FormValues&) const = default;
};

// The fonts of the system that a run embeds, read once for the run; none where a stamp names its
// standard font, which readers supply.
struct StampFonts {
    std::shared_ptr<const EmbeddedFont> label, numbers;

    // The fonts are the system's files, read anew for each run: two sets are alike when they
    // embed the same stamps' fonts.
    bool operator==(const StampFonts& other) const {
        return !label == !other.label && !numbers == !other.numbers;
    }
};

// What the fields take besides being whole numbers. A size below a point draws a stamp nobody
// sees, and a negative one draws it upside down; a start page a billion away from 1 is a slip of
// the keyboard, not a bundle.
inline constexpr int kSmallestFontSize = 1;
inline constexpr long long kFarthestStartPage = 1'000'000'000;

// Positions are whole millimetres from the page's lower-left corner, sizes whole points.
struct RunSettings {
    std::string insert_text;
    int font_size1 = 0;
    int x1 = 0;
    int y1 = 0;
    std::string pg_pattern;
    // Past the range of int once the page numbers run on through a folder.
    long long start_pg = 0;
    // N after the slash of "#/#": the bundle's page count, or, when unset, the source's own.
    std::optional<long long> pg_total;
    int font_size2 = 0;
    int x2 = 0;
    int y2 = 0;
    RunOptions options;
    StampFonts fonts;  // read by readyStampFonts (text_label.h) when the options embed them

    bool operator==(const RunSettings&) const = default;
};

enum class StampMode { Text, PageNumbers, TextAndPageNumbers };

// A field that does not hold a whole number, or a label that its font cannot draw.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Settings that cannot make the copies they ask for: a label without a number to count, a stamp
// that would leave a page. The run stops before it writes anything.
struct SettingsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a whole number: Unicode white space around it, an optional ASCII sign, Unicode
// decimal digits with single underscores between them. Anything else, or a value outside
// the range of int, gives nothing.
std::optional<int> toWholeNumber(std::string_view utf8);

// Converts every field, whatever the mode, and takes the options in effect (optionsInEffect);
// throws ConversionError naming the first bad field by its block and caption as the window shows
// them, with the text typed: one that holds no whole number, or one that its field does not take
// (kSmallestFontSize, kFarthestStartPage).
RunSettings toRunSettings(const FormValues& form);

// Both boxes clear means there is nothing to do.
std::optional<StampMode> stampModeFor(bool Val1, bool Val2);

// What each mode writes and says.
const ModeTexts& textsFor(StampMode mode);

}  // namespace morvane
