// How the status area and the preview quote names, labels and page numbers, and how a failure
// looks in either: one window says one thing one way. What they say is in stamping/messages.h.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cmath>
#include <string>

#include "stamping/messages.h"

namespace morvane {

// Names come from the file system as bytes, not necessarily UTF-8.
inline QString decodedName(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// text, free to break after any character (a zero-width space after each), for a name or path
// that has no spaces to break at.
inline QString breakableAnywhere(const QString& text) {
    QString out;
    for (int k = 0; k < text.size(); ++k) {
        out += text[k];
        const bool mark_follows = k + 1 < text.size() && text[k + 1].isMark();
        if (!text[k].isHighSurrogate() && !mark_follows) out += QChar(0x200B);
    }
    return out;
}

// text, its words breaking at spaces and, in a path, after its slashes; a word longer than a line
// could hold, such as a file named by its checksum, anywhere, rather than running past the edge.
inline QString wrappable(const QString& text) {
    constexpr int kLongestWord = 16;
    // Japanese breaks between its characters already, by its own rules (no line starts with
    // "、"), so a word here is a run of other characters.
    static const QRegularExpression word(
        "[^\\s/\\p{Han}\\p{Hiragana}\\p{Katakana}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]+/?");
    QString out;
    qsizetype done = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += text.mid(done, match.capturedStart() - done);
        const QString w = match.captured();
        out += w.size() > kLongestWord ? breakableAnywhere(w)
               : w.endsWith('/')       ? w + QChar(0x200B)
                                       : w;
        done = match.capturedEnd();
    }
    return out + text.mid(done);
}

// text kept on one line: a word joiner between its characters, where Japanese would otherwise
// break anywhere.
inline QString unbroken(const QString& text) {
    QString out;
    for (int k = 0; k < text.size(); ++k) {
        if (k > 0 && !text[k].isLowSurrogate()) out += QChar(0x2060);
        out += text[k];
    }
    return out;
}

// A label as the window quotes it: 「添付資料-2」.
inline QString labelText(const std::string& insert_text) {
    return "「" + QString::fromStdString(insert_text) + "」";
}

// The page numbers copies take, "3～5" or "6" as the copies show them: "ページ番号 3～5", which
// cannot be read as a count of pages.
inline QString pageNumbersText(const std::string& numbers) {
    return numbers.empty() ? QString(kNoPages)
                           : QString(kPageNumbersTaken).arg(QString::fromStdString(numbers));
}

// The colours that tell an outcome at a glance, each beside a mark of its own, so that colour is
// never the only sign.
enum class Tone { Success, Information, Warning, Failure };

// WCAG's contrast ratio of two colours, from 1:1 to 21:1.
inline double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The least change to colour that gives it 4.5:1 on background: lighter on a dark background,
// darker on a light one, keeping its hue.
inline QColor readableOn(const QColor& colour, const QColor& background) {
    if (contrastRatio(colour, background) >= 4.5) return colour;
    const bool dark = contrastRatio(Qt::white, background) > contrastRatio(Qt::black, background);
    const float l = colour.lightnessF();
    QColor c = colour;
    for (int step = 1; step <= 20 && contrastRatio(c, background) < 4.5; ++step)
        c.setHslF(colour.hslHueF(), colour.hslSaturationF(),
                  dark ? l + (1 - l) * step / 20 : l * (1 - step / 20.0f));
    return c.toRgb();
}

// Links in the window's text: the palette's, made to read on its window.
inline QColor linkColour(const QPalette& palette) {
    return readableOn(palette.color(QPalette::Link), palette.color(QPalette::Window));
}

// The tone's shade for text on palette's window: a dark one for light themes, a light one for
// dark themes, whichever stands out more. Each keeps 4.5:1 or more on the usual backgrounds.
inline QColor toneColour(Tone tone, const QPalette& palette) {
    struct Shades {
        QColor on_light, on_dark;
    };
    static const Shades shades[] = {
        {QColor(0x1b, 0x6e, 0x20), QColor(0x8f, 0xd6, 0x94)},  // Success
        {QColor(0x1a, 0x56, 0xa8), QColor(0x9c, 0xcc, 0xff)},  // Information
        {QColor(0x85, 0x4a, 0x00), QColor(0xff, 0xc8, 0x6e)},  // Warning
        {QColor(0xb0, 0x1c, 0x1c), QColor(0xff, 0x9a, 0x90)},  // Failure
    };
    const Shades& s = shades[static_cast<int>(tone)];
    const QColor background = palette.color(QPalette::Window);
    return contrastRatio(s.on_light, background) >= contrastRatio(s.on_dark, background)
               ? s.on_light
               : s.on_dark;
}

}  // namespace morvane
