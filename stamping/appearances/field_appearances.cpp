#include "stamping/appearances/field_appearances.h"

#include <qpdf/Constants.h>

#include <algorithm>
#include <cmath>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include "stamping/appearances/appearance_parts.h"
#include "stamping/appearances/appearance_text.h"

namespace morvane {

namespace {

// A widget's box after its /MK /R turn: text runs along dx.
struct Frame {
    double dx, dy;
    Border border;
};

// A colour one step lighter (1) or darker (-1), as the bevels of a border are drawn.
std::vector<double> adjusted(std::vector<double> color, int step) {
    const bool cmyk = color.size() == 4;
    for (auto& c : color) {
        const double lighter = cmyk ? -step : step;
        c = lighter > 0 ? 0.5 * c + 0.5 : 0.5 * c;
    }
    return color;
}

// A colour of 1, 3 or 4 components, else none (empty).
std::vector<double> colorOf(QPDFObjectHandle array) {
    auto out = numbersOf(array).value_or(std::vector<double>{});
    return out.size() == 1 || out.size() == 3 || out.size() == 4 ? out : std::vector<double>{};
}

std::string rect(double x, double y, double w, double h) {
    return num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " re ";
}

// The background and border from /MK, then a clip to the inside of the border. A radio button
// without a caption is round.
std::string backgroundAndBorder(const Frame& f, QPDFObjectHandle mk, bool round) {
    std::string ops;
    const auto bg = colorOf(mk.getKey("/BG")), bc = colorOf(mk.getKey("/BC"));
    const double w = f.border.width, r = std::min(f.dx, f.dy) / 2;
    const double cx = f.dx / 2, cy = f.dy / 2;
    if (!bg.empty())
        ops += colorOperator(bg, false) +
               (round ? ellipsePath(cx - r, cy - r, cx + r, cy + r) : rect(0, 0, f.dx, f.dy)) +
               "f\n";
    if (!bc.empty() && w > 0) {
        switch (f.border.style) {
            case 'B':
            case 'I':
                if (!round) {
                    // Two bevels inside the box: lighter above and left, darker below and right
                    // (the other way round for an inset border).
                    const int step = f.border.style == 'B' ? 1 : -1;
                    ops += colorOperator(adjusted(bc, step), false) + "0 0 m 0 " + num(f.dy) +
                           " l " + num(f.dx) + " " + num(f.dy) + " l " + num(f.dx - w) + " " +
                           num(f.dy - w) + " l " + num(w) + " " + num(f.dy - w) + " l " + num(w) +
                           " " + num(w) + " l f\n";
                    ops += colorOperator(adjusted(bc, -step), false) + "0 0 m " + num(f.dx) +
                           " 0 l " + num(f.dx) + " " + num(f.dy) + " l " + num(f.dx - w) + " " +
                           num(f.dy - w) + " l " + num(f.dx - w) + " " + num(w) + " l " + num(w) +
                           " " + num(w) + " l f\n";
                    break;
                }
                [[fallthrough]];
            case 'U':
                if (!round) {
                    ops += num(w) + " w " + colorOperator(bc, true) + "0 " + num(w / 2) + " m " +
                           num(f.dx) + " " + num(w / 2) + " l S\n";
                    break;
                }
                [[fallthrough]];
            default:
                ops += num(w) + " w " + f.border.dash + colorOperator(bc, true) +
                       (round ? ellipsePath(cx - r + w / 2, cy - r + w / 2, cx + r - w / 2,
                                            cy + r - w / 2)
                              : rect(w / 2, w / 2, f.dx - w, f.dy - w)) +
                       "S\n";
                if (!f.border.dash.empty()) ops += "[] 0 d\n";
        }
    }
    if (!round) ops += rect(w, w, f.dx - 2 * w, f.dy - 2 * w) + "W n\n";
    return ops;
}

// Where a line of width lw starts for quadding q (0 left, 1 centred, 2 right).
double lineStart(const Frame& f, int q, double lw) {
    const double b = f.border.width;
    return q == 1 ? (f.dx - lw) / 2 : q == 2 ? f.dx - b - 2 - lw : b + 2;
}

// One line of text, vertically centred, at the /DA size or, at size 0, the largest whole size
// that fits the box.
std::string singleLine(const Frame& f, const TextFont& font, const std::string& codes,
                       const DefaultAppearance& da, int q) {
    const double b = f.border.width, width = textWidth(font, codes);
    double size = da.size;
    if (size == 0) {
        size = f.dy - 2 * b;
        if (width > 0) size = std::min(size, (f.dx - 4 - 2 * b) / width);
        size = std::max(1.0, std::floor(size));
    }
    const double x = lineStart(f, q, width * size), y = 0.5 * f.dy - 0.4 * size;
    return "BT " + colorOperator(da.color, false) + font.resource + " " + num(size) + " Tf " +
           num(x) + " " + num(y) + " Td " + pdfString(codes) + " Tj ET\n";
}

// Lines broken at the box's width from the top, at the /DA size or, at size 0, the largest size
// up to 20 at which they fit.
std::string multiLine(const Frame& f, const TextFont& font, const std::string& utf8,
                      const DefaultAppearance& da, int q) {
    const double b = f.border.width, max_width = f.dx - 2 * b - 4;
    auto layout = [&](double size) { return wrapLines(font, utf8, max_width / size); };
    double size = da.size;
    if (size == 0) {
        for (size = 20; size > 1; --size)
            if (f.dy - 3 - size * static_cast<double>(layout(size).size()) >= 0.33 * size) break;
    }
    std::string ops = "BT " + colorOperator(da.color, false) + font.resource + " " + num(size) +
                      " Tf 0 " + num(f.dy - 3) + " Td\n";
    double previous_x = 0;
    for (const auto& l : layout(size)) {
        const double x = lineStart(f, q, textWidth(font, l) * size);
        ops += num(x - previous_x) + " " + num(-size) + " Td " + pdfString(l) + " Tj\n";
        previous_x = x;
    }
    return ops + "ET\n";
}

// Each character centred in one of max_len equal cells.
std::string combLine(const Frame& f, const TextFont& font, const std::string& codes,
                     const DefaultAppearance& da, int q, int max_len) {
    const double b = f.border.width, cell = (f.dx - 2 * b) / max_len;
    double size = da.size;
    if (size == 0) size = std::max(1.0, std::floor(std::min(f.dy - 2 * b, cell)));
    auto chars = characters(font, codes);
    if (chars.size() > static_cast<size_t>(max_len)) chars.resize(max_len);
    const double empty_cells = max_len - static_cast<double>(chars.size());
    double x = b + (q == 1 ? empty_cells / 2 : q == 2 ? empty_cells : 0) * cell;
    std::string ops = "BT " + colorOperator(da.color, false) + font.resource + " " + num(size) +
                      " Tf " + num(0) + " " + num(0.5 * f.dy - 0.4 * size) + " Td\n";
    double previous_x = 0;
    for (const auto& c : chars) {
        const double cx = x + (cell - textWidth(font, c) * size) / 2;
        ops += num(cx - previous_x) + " 0 Td " + pdfString(c) + " Tj\n";
        previous_x = cx;
        x += cell;
    }
    return ops + "ET\n";
}

// A list box's options from its top index down, the chosen ones in white on black.
std::string listBox(const Frame& f, const TextFont& font, const std::vector<std::string>& options,
                    const std::vector<std::string>& chosen, int top, DefaultAppearance da, int q) {
    const double b = f.border.width;
    if (da.size == 0) {
        double widest = 0;
        for (const auto& o : options)
            widest = std::max(widest, textWidth(font, encodeText(font, o)));
        da.size = f.dy - 2 * b;
        if (widest > 0) da.size = std::min(da.size, (f.dx - 4 - 2 * b) / widest);
        da.size = std::max(1.0, std::floor(da.size));
    }
    std::string ops;
    double y = f.dy - 1.1 * da.size;
    for (size_t i = std::max(0, top); i < options.size(); ++i, y -= 1.1 * da.size) {
        const bool selected = std::find(chosen.begin(), chosen.end(), options[i]) != chosen.end();
        const auto codes = encodeText(font, options[i]);
        if (selected)
            ops += "0 g " + rect(b, y - 0.2 * da.size, f.dx - 2 * b, 1.1 * da.size) + "f\n";
        ops += "BT " + (selected ? std::string("1 g ") : colorOperator(da.color, false)) +
               font.resource + " " + num(da.size) + " Tf " +
               num(lineStart(f, q, textWidth(font, codes) * da.size)) + " " + num(y) + " Td " +
               pdfString(codes) + " Tj ET\n";
    }
    return ops;
}

// A password field shows one mark per character, however many bytes UTF-8 takes for it.
size_t characterCount(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The state a check box or radio button shows: its /AS, else (a check box without one) its value.
bool isOn(QPDFObjectHandle widget, QPDFFormFieldObjectHelper& field) {
    auto as = widget.getKey("/AS");
    if (as.isName()) return as.getName() != "/Off";
    auto v = field.getValue();
    return !field.isRadioButton() && v.isName() && v.getName() != "/Off";
}

// Whether the widget has an appearance for the state it is in.
bool hasAppearance(QPDFAnnotationObjectHelper& widget) {
    return widget.getAppearanceStream("/N").isStream();
}

// The display texts and export values of a choice field's options.
struct Options {
    std::vector<std::string> shown, values;
};

Options optionsOf(QPDFFormFieldObjectHelper& field) {
    Options o;
    auto opt = field.getInheritableFieldValue("/Opt");
    if (!opt.isArray()) return o;
    for (auto& item : opt.aitems()) {
        if (item.isString()) {
            o.shown.push_back(item.getUTF8Value());
            o.values.push_back(item.getUTF8Value());
        } else if (item.isArray() && item.getArrayNItems() == 2 &&
                   item.getArrayItem(0).isString() && item.getArrayItem(1).isString()) {
            o.values.push_back(item.getArrayItem(0).getUTF8Value());
            o.shown.push_back(item.getArrayItem(1).getUTF8Value());
        }
    }
    return o;
}

std::vector<std::string> chosenValues(QPDFFormFieldObjectHelper& field) {
    auto v = field.getValue();
    std::vector<std::string> out;
    if (v.isString()) out.push_back(v.getUTF8Value());
    if (v.isArray())
        for (auto& item : v.aitems())
            if (item.isString()) out.push_back(item.getUTF8Value());
    return out;
}

// The content of one widget's appearance inside its frame, or nothing to draw it with.
std::string widgetContent(QPDF& pdf, QPDFObjectHandle widget, QPDFFormFieldObjectHelper& field,
                          const Frame& f, QPDFObjectHandle fonts, StandardFonts& standard) {
    const std::string type = field.getFieldType();
    const int flags = field.getFlags();
    const int q = std::clamp(field.getQuadding(), 0, 2);
    auto mk = widget.getKey("/MK");
    if (!mk.isDictionary()) mk = QPDFObjectHandle::newDictionary();
    const auto caption = mk.getKey("/CA").isString() ? mk.getKey("/CA").getUTF8Value() : "";
    auto da = parseDefaultAppearance(field.getDefaultAppearance());
    auto dr = field.getDefaultResources();
    const bool round = type == "/Btn" && field.isRadioButton() && caption.empty();
    std::string ops = backgroundAndBorder(f, mk, round);
    if (type == "/Tx") {
        std::string value = field.getValueAsString();
        if (flags & ff_tx_password) value = std::string(characterCount(value), '*');
        const auto font = textFont(pdf, dr, da.font, value, fonts, standard);
        auto max_len = field.getInheritableFieldValue("/MaxLen");
        if (flags & ff_tx_multiline) {
            ops += multiLine(f, font, value, da, q);
        } else if ((flags & ff_tx_comb) && max_len.isInteger() && max_len.getIntValue() > 0 &&
                   max_len.getIntValue() < 10000) {
            ops += combLine(f, font, encodeText(font, value), da, q,
                            static_cast<int>(max_len.getIntValue()));
        } else {
            ops += singleLine(f, font, encodeText(font, value), da, q);
        }
    } else if (type == "/Ch") {
        const auto options = optionsOf(field);
        const auto chosen = chosenValues(field);
        if (flags & ff_ch_combo) {
            std::string shown = chosen.empty() ? "" : chosen[0];
            // The first option of that value: an option whose value is another's text does not
            // take its place.
            const auto option = std::find(options.values.begin(), options.values.end(), shown);
            if (option != options.values.end())
                shown = options.shown[option - options.values.begin()];
            const auto font = textFont(pdf, dr, da.font, shown, fonts, standard);
            ops += singleLine(f, font, encodeText(font, shown), da, q);
        } else {
            std::string all;
            for (const auto& o : options.shown) all += o;
            const auto font = textFont(pdf, dr, da.font, all, fonts, standard);
            std::vector<std::string> chosen_shown;
            for (size_t i = 0; i < options.values.size(); ++i)
                if (std::find(chosen.begin(), chosen.end(), options.values[i]) != chosen.end())
                    chosen_shown.push_back(options.shown[i]);
            auto top = field.getInheritableFieldValue("/TI");
            ops += listBox(f, font, options.shown, chosen_shown,
                           top.isInteger() ? static_cast<int>(top.getIntValue()) : 0, da, q);
        }
    } else if (type == "/Btn" && field.isPushbutton()) {
        const auto font = textFont(pdf, dr, da.font, caption, fonts, standard);
        ops += singleLine(f, font, encodeText(font, caption), da, 1);
    } else if (type == "/Btn") {
        if (isOn(widget, field)) {
            if (round) {
                // A chosen radio button without a caption shows a dot in its border colour.
                auto bc = colorOf(mk.getKey("/BC"));
                if (bc.empty()) bc = {0};
                const double r = 0.2 * std::min(f.dx, f.dy);
                ops += colorOperator(bc, false) +
                       ellipsePath(f.dx / 2 - r, f.dy / 2 - r, f.dx / 2 + r, f.dy / 2 + r) + "f\n";
            } else {
                // The caption is a ZapfDingbats character: "4" is the check mark, "3" when absent.
                const std::string mark = caption.empty() ? "3" : caption;
                const auto font = textFont(pdf, dr, "/ZaDb", mark, fonts, standard);
                ops += singleLine(f, font, encodeText(font, mark), da, 1);
            }
        }
    } else {
        return {};  // signatures and unknown types keep what they have
    }
    return "q\n" + ops + "Q\n";
}

bool drawWidget(QPDF& pdf, QPDFAnnotationObjectHelper& widget, QPDFFormFieldObjectHelper field,
                StandardFonts& standard) {
    auto annot = widget.getObjectHandle();
    const auto r = widget.getRect();
    double w = std::abs(r.urx - r.llx), h = std::abs(r.ury - r.lly);
    if (!(w > 0 && h > 0 && w < 1e7 && h < 1e7)) return false;
    auto mk = annot.getKey("/MK");
    const long long turn = mk.isDictionary() && mk.getKey("/R").isInteger()
                               ? ((mk.getKey("/R").getIntValue() % 360) + 360) % 360
                               : 0;
    if (turn == 90 || turn == 270) std::swap(w, h);
    auto fonts = QPDFObjectHandle::newDictionary();
    const std::string ops =
        widgetContent(pdf, annot, field, Frame{w, h, borderOf(annot)}, fonts, standard);
    if (ops.empty()) return false;
    auto matrix = QPDFObjectHandle::newNull();
    if (turn == 90) matrix = QPDFObjectHandle::parse("[0 1 -1 0 0 0]");
    if (turn == 180) matrix = QPDFObjectHandle::parse("[-1 0 0 -1 0 0]");
    if (turn == 270) matrix = QPDFObjectHandle::parse("[0 -1 1 0 0 0]");
    auto resources = fonts.getKeys().empty() ? QPDFObjectHandle::newNull()
                                             : QPDFObjectHandle::newDictionary({{"/Font", fonts}});
    setNormalAppearance(annot, newAppearance(pdf, ops, {0, 0, w, h}, resources, matrix));
    return true;
}

}  // namespace

void addFieldAppearances(QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages,
                         StandardFonts& standard) {
    QPDFAcroFormDocumentHelper forms(pdf);
    const bool regenerate = forms.getNeedAppearances();
    for (auto& page : pages)
        for (auto& widget : forms.getWidgetAnnotationsForPage(page)) {
            auto field = forms.getFieldForAnnotation(widget);
            // A widget outside the form's field tree is its own field.
            if (field.isNull()) field = QPDFFormFieldObjectHelper(widget.getObjectHandle());
            const std::string type = field.getFieldType();
            // Buttons keep the marks and icons their author drew; viewers redraw only text.
            const bool redraw = regenerate && (type == "/Tx" || type == "/Ch");
            if (redraw || !hasAppearance(widget)) drawWidget(pdf, widget, field, standard);
        }
    // Flattening leaves the fields of a form that still asks for appearances.
    if (regenerate) forms.setNeedAppearances(false);
}

}  // namespace morvane
