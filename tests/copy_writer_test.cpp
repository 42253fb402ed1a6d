// The copy's file as readers take it: source objects of every kind come back as they were.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <sstream>

#include "stamping/copy_document.h"
#include "stamping/page_preview.h"
#include "stamping/stamped_copy.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

constexpr double kDpi = 36;

// Page numbers far off the page, so a copy's page can be compared with its source whole.
RunSettings stampOffPage() {
    // Only the two coordinates change, so everything else about the run is what an untouched form
    // gives.
    RunSettings s = toRunSettings(FormValues{});
    s.x2 = -5000;
    s.y2 = -5000;
    return s;
}

// The body is the text between `obj` and `endobj`, written as given: nothing escapes or checks it,
// so it must already be valid PDF.
struct SourceObject {
    int number, generation;
    std::string body;
};

// A classic file of the given objects, object 1 its catalog, with a cross-reference table:
// what qpdf's writer cannot make (generations above 0, names it would write otherwise).
void writeObjects(const fs::path& file, const std::vector<SourceObject>& objects) {
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    // Byte offset and generation by object number. The order of the map lets the last entry give
    // the highest number, and a number given twice keeps its later offset.
    std::map<int, std::pair<size_t, int>> at;
    for (const auto& o : objects) {
        // The offset must be taken before the object is appended, since the table points at the
        // first digit of its number. The header is 15 bytes long, so the first object gets offset
        // 15.
        at[o.number] = {pdf.size(), o.generation};
        pdf += std::to_string(o.number) + " " + std::to_string(o.generation) + " obj\n" + o.body +
               "\nendobj\n";
    }
    // One more than the highest number, as entry 0 counts too: objects up to 15 give size 16. The
    // list must not be empty, or there is no last entry to read.
    const int size = at.rbegin()->first + 1;
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    char line[32];
    for (int i = 1; i < size; ++i) {
        const auto found = at.find(i);
        // Unused numbers still need a line, because the table is one run from 0 and readers find
        // an entry by its position. The test below leaves 6 and 7 free this way.
        if (found == at.end()) {
            pdf += "0000000000 65535 f \n";
            continue;
        }
        // Each entry must be exactly 20 bytes, counting the space before the newline: 10 digits, a
        // space, 5 digits, a space, `n`, a space and the line end.
        std::snprintf(line, sizeof line, "%010zu %05d n \n", found->second.first,
                      found->second.second);
        pdf += line;
    }
    // The catalog is named with generation 0, so object 1 must be given that generation.
    pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    // Binary mode keeps line ends from being translated, which would shift the offsets. The
    // temporary stream closes at the end of the statement, so the file can be read once this
    // returns.
    std::ofstream(file, std::ios::binary) << pdf;
}

std::string streamObject(const std::string& keys, const std::string& data) {
    // The length covers the data alone, without the line end put before `endstream`.
    return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// One page drawing `content` with Helvetica as /F1; `resources` adds keys to its resources.
std::vector<SourceObject> onePage(const std::string& content, const std::string& resources,
                                  const std::string& content_keys = "") {
    // Numbers 1 to 5 are taken here, so objects a caller adds start at 6 or above.
    return {{1, 0, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, 0,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /Font << "
             "/F1 5 0 R >> " +
                 resources + " >> /Contents 4 0 R >>"},
            {4, 0, streamObject(content_keys, content)},
            {5, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
}

QPDFObjectHandle copiedForm(QPDF& copy) {
    // Takes the form from the first page's resources. The handle belongs to `copy`, which must
    // outlive it.
    return QPDFPageDocumentHelper(copy)
        .getAllPages()
        .at(0)
        .getObjectHandle()
        .getKey("/Resources")
        .getKey("/XObject")
        .getKey("/Fx0");
}

// Whether a and b hold the same value, indirect objects compared by what they hold; why not, in
// `why`. Names are compared decoded: as text, /A#2312 and /A#12 may look alike.
bool sameValue(QPDFObjectHandle a, QPDFObjectHandle b, std::string& why) {
    // Nulls are settled first, so the array holding `99 0 R` passes whether the copy keeps a
    // dangling reference or writes a plain null.
    if (a.isNull() || b.isNull()) {
        if (a.isNull() && b.isNull()) return true;
        why = a.unparseResolved() + " became " + b.unparseResolved();
        return false;
    }
    // Integers and reals are different types, so a real `5.` coming back as the integer `5` is a
    // failure.
    if (a.getTypeCode() != b.getTypeCode()) {
        why = a.unparseResolved() + " became " + b.unparseResolved();
        return false;
    }
    if (a.isArray()) {
        if (a.getArrayNItems() != b.getArrayNItems()) {
            why = "an array of " + std::to_string(a.getArrayNItems()) + " became one of " +
                  std::to_string(b.getArrayNItems());
            return false;
        }
        // Stops at the first difference, so `why` describes the innermost values that differ.
        // References are followed with no check for loops, so the values compared must not lead
        // back to themselves.
        for (int i = 0; i < a.getArrayNItems(); ++i)
            if (!sameValue(a.getArrayItem(i), b.getArrayItem(i), why)) return false;
        return true;
    }
    if (a.isDictionary()) {
        // qpdf leaves keys with null values out of this set, so a null entry and an absent one
        // count as equal.
        if (a.getKeys() != b.getKeys()) {
            why = "keys changed: " + a.unparseResolved() + " became " + b.unparseResolved();
            return false;
        }
        for (const auto& key : a.getKeys())
            if (!sameValue(a.getKey(key), b.getKey(key), why)) return false;
        return true;
    }
    // Stays false for a type that has no comparison below, such as a stream, which is then
    // reported as changed.
    bool same = false;
    if (a.isName()) {
        // qpdf 11.3 prints /A#2312 and /A#12 alike, so the bytes are shown.
        same = a.getName() == b.getName();
        if (!same)
            why = "name " + QUtil::hex_encode(a.getName()) + " became name " +
                  QUtil::hex_encode(b.getName());
        return same;
    }
    // These are the decoded bytes, so a literal string may come back written in hex.
    if (a.isString()) same = a.getStringValue() == b.getStringValue();
    if (a.isInteger()) same = a.getIntValue() == b.getIntValue();
    // qpdf keeps a real as text, so this compares spelling: `-.5` rewritten as `-0.5` would fail
    // although the number is the same.
    if (a.isReal()) same = a.getRealValue() == b.getRealValue();
    if (a.isBool()) same = a.getBoolValue() == b.getBoolValue();
    if (!same) why = a.unparseResolved() + " became " + b.unparseResolved();
    return same;
}

std::string everyByteAsLiteral() {
    std::string s = "(";
    char escaped[8];
    for (int c = 0; c < 256; ++c) {
        // Three octal digits every time, so that a digit after an escape is never taken into it: 1
        // becomes `\001` and 255 becomes `\377`. Parentheses, backslashes and line ends need no
        // special case.
        std::snprintf(escaped, sizeof escaped, "\\%03o", c);
        s += escaped;
    }
    return s + ")";
}

std::string everyByteAsHex() {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    return "<" + QUtil::hex_encode(all) + ">";
}

struct ValueCase {
    const char* meaning;
    std::string key, value;  // PDF text, in the source as written
};

// Source objects reach the copy through the page's resources, renumbered: each value must read
// back as it was, in a file of plain objects and in one of object streams.
TEST(CopyWriter, SourceValuesReadBackAsTheyWere) {
    // The keys must differ, as they share one dictionary. `/Sharp#2312` shows why names are
    // delicate: `#23` is a `#`, so the name is `Sharp#12`, and written without the escape it would
    // be read as `Sharp` and the byte 0x12.
    const ValueCase cases[] = {
        {"every byte value in a literal string", "/Literal", everyByteAsLiteral()},
        {"every byte value in a hex string", "/Hex", everyByteAsHex()},
        {"an unbalanced parenthesis", "/Unbalanced", "(a\\(b)"},
        {"balanced parentheses left bare", "/Balanced", "(a(b)c)"},
        {"a backslash and line ends", "/Escapes", "(\\\\ \\r\\n\\t)"},
        {"a name with an escaped space", "/SpaceName", "/A#20B"},
        {"a name holding a # before hex digits", "/SharpName", "/Sharp#2312"},
        {"a name with a byte above 126", "/HighName", "/x#E9y"},
        {"names of a delimiter, and the empty name", "/OddNames", "[/#2F /#28 /]"},
        {"a key holding a # and a space", "/K#23#20y", "1"},
        {"an integer beyond 32 bits", "/Large", "3000000000"},
        {"the extremes of 64-bit integers", "/Extremes",
         "[-9223372036854775808 9223372036854775807]"},
        {"reals very small, large and without a digit on one side", "/Reals",
         "[0.000001 123456789012345.678 -.5 5. -0.0]"},
        {"null, booleans, nested arrays and dictionaries", "/Nested",
         "[null true false [[<< /a [1 [2 << /b [] >>]] >>]]]"},
        {"a reference to a missing object, which reads as null", "/Missing", "[99 0 R]"},
        {"an integer, real, string, name and boolean as objects of their own", "/Indirect",
         "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]"},
        {"objects of generation 3", "/Generation", "[9 3 R 15 3 R]"},
    };
    std::string values = "<<";
    for (const auto& c : cases) values += " " + c.key + " " + c.value;
    values += " >>";
    auto objects = onePage("BT /F1 24 Tf 72 700 Td (Values) Tj ET\n", "/Values 8 0 R");
    // A reference must match number and generation, so 9 and 15 are reached only as `9 3 R` and
    // `15 3 R`. No object 99 is added, which keeps that reference dangling.
    objects.insert(objects.end(), {{8, 0, values},
                                   {9, 3, "(generation three)"},
                                   {10, 0, "3000000001"},
                                   {11, 0, "-1.25"},
                                   {12, 0, "(an object's string)"},
                                   {13, 0, "/Own#23Name"},
                                   {14, 0, "true"},
                                   {15, 3, "<< /Of [3] >>"}});
    TempDir dir;
    writeObjects(dir.path / "a.pdf", objects);
    // Stays open for both rounds, because the source values are read through it. The expected
    // values are thus what qpdf itself reads from the source.
    QPDF source;
    source.processFile((dir.path / "a.pdf").c_str());
    auto source_values = QPDFPageDocumentHelper(source)
                             .getAllPages()
                             .at(0)
                             .getAttribute("/Resources", false)
                             .getKey("/Values");
    // Lookups in something other than a dictionary would give nulls, and two nulls compare as
    // equal, so the test stops here instead of passing on nothing.
    ASSERT_TRUE(source_values.isDictionary());

    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "objects in object streams" : "objects of their own");
        RunProgress nobody_listens;
        CopyDocument copy = buildCopy((dir.path / "a.pdf").native(), stampOffPage(),
                                      StampMode::PageNumbers, nobody_listens);
        // Set between building and saving, so both rounds build the copy alike and differ only in
        // how its objects are stored.
        copy.layout.object_streams = packed;
        saveCopy(copy, (dir.path / "a_pg.pdf").native(), nobody_listens);

        std::string report;
        EXPECT_TRUE(qpdfCheckClean(dir.path / "a_pg.pdf", &report)) << report;
        // The order of the redirections matters: errors go to the captured output first, then the
        // normal output is dropped. The other way round, both would be lost and the check below
        // would always pass.
        const auto mupdf = runCommand("mutool show " + shellQuoted(dir.path / "a_pg.pdf") +
                                      " grep 2>&1 >/dev/null");
        EXPECT_EQ(mupdf.output, "") << "MuPDF reads every object of the copy without complaint";
        QPDF read_back;
        read_back.processFile((dir.path / "a_pg.pdf").c_str());
        auto values_back = copiedForm(read_back).getDict().getKey("/Resources").getKey("/Values");
        ASSERT_TRUE(values_back.isDictionary());
        for (const auto& c : cases) {
            // qpdf looks keys up decoded, so `/K#23#20y` has to become `/K# y` first. The
            // undecoded text would be found on neither side, and null would match null.
            const std::string key = QPDFObjectHandle::parse(c.key).getName();
            std::string why;
            // A failed case does not end the loop, so one run reports every value that changed.
            EXPECT_TRUE(sameValue(source_values.getKey(key), values_back.getKey(key), why))
                << c.meaning << ": " << why;
        }
    }
}

}  // namespace
}  // namespace morvane
