#include "stamping/text_label.h"

#include "stamping/pdf/japanese_font.h"
#include "stamping/pdf/pdf_number.h"

namespace morvane {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// Text is filled, so a colour is a fill colour, set in a state of its own: the page number that
// may follow stays black. Black is the default fill and is left unsaid, so a black label's
// content stays what it has always been.
std::string inLabelColour(LabelColour colour, const std::string& text) {
    switch (colour) {
        case LabelColour::Black:
            break;
        case LabelColour::Red:
            return "q 1 0 0 rg\n" + text + "Q\n";
        case LabelColour::Blue:
            return "q 0 0 1 rg\n" + text + "Q\n";
    }
    return text;
}

}  // namespace

std::string pointsFromMm(long long mm, double shift) {
    return pdfNumber(static_cast<double>(mm) * kPointsPerMm + shift, 4);
}

std::string textLineStart(std::string_view font_resource, int font_size, int x_mm, int y_mm,
                          Shift shift) {
    std::string ops = "BT /";
    ops.append(font_resource);
    ops += " " + std::to_string(font_size) + " Tf " + pointsFromMm(x_mm, shift.dx) + " " +
           pointsFromMm(y_mm, shift.dy) + " Td ";
    return ops;
}

std::string textLine(std::string_view font_resource, int font_size, int x_mm, int y_mm,
                     std::string_view pdf_string, Shift shift) {
    std::string ops = textLineStart(font_resource, font_size, x_mm, y_mm, shift);
    ops.append(pdf_string);
    ops.append(kTextLineEnd);
    return ops;
}

std::string labelOperators(const RunSettings& settings, std::string_view font_resource,
                           Shift shift) {
    return inLabelColour(settings.options.label_colour,
                         textLine(font_resource, settings.font_size1, settings.x1, settings.y1,
                                  japaneseString(settings.insert_text), shift));
}

}  // namespace morvane
