// The copy's file as readers take it: source objects of every kind come back as they were, streams
// keep the filters their data needs, an encrypted source gives a copy with nothing encrypted,
// numbers are written the PDF way whatever the user's locale, and hidden layers stay hidden.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

#include "stamping/copy/copy_document.h"
#include "stamping/copy/page_preview.h"
#include "stamping/copy/stamped_copy.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// The tests make a source PDF, have it copied, and read the copy back with readers that share no
// code with the writer. Sources come in two ways: writeObjects lays out hand-written object text
// at known offsets, while the encrypted and layered files start from writePdf and are altered
// through qpdf. The images prove their own decoding: imagePixels gives the pixels, predicted and
// deflated pack them, and what comes out of the copy is held against imagePixels again. The last
// test has no source file and hands a page directly to writeCopyFile. The one state shared by the
// whole process is the numeric locale, which CommaNumbers changes and puts back.
constexpr double kDpi = 36;

struct SourceObject {
    int number, generation;
    // Everything between "N G obj" and "endobj", written unchanged; a stream's body must therefore
    // bring its own /Length and stream keywords, as streamObject does.
    std::string body;
};

// A classic file of the given objects, object 1 its catalog, with a cross-reference table:
// what qpdf's writer cannot make (generations above 0, names it would write otherwise).
void writeObjects(const fs::path& file, const std::vector<SourceObject>& objects) {
    // The comment of four bytes above 127 marks the file as binary, a convention PDF tools look
    // for near the header.
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    // Offset and generation by object number. The map is sorted, so its last key is the highest
    // number; the objects themselves may be given in any order.
    std::map<int, std::pair<size_t, int>> at;
    for (const auto& o : objects) {
        // The offset is taken before the object is appended, so that it points at the first digit
        // of its number, where a cross-reference row must point.
        at[o.number] = {pdf.size(), o.generation};
        pdf += std::to_string(o.number) + " " + std::to_string(o.generation) + " obj\n" + o.body +
               "\nendobj\n";
    }
    // The table also counts object 0, so objects up to 15 give /Size 16. At least one object is
    // needed, since an empty map has no last entry.
    const int size = at.rbegin()->first + 1;
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    char line[32];
    for (int i = 1; i < size; ++i) {
        const auto found = at.find(i);
        // Rows are found by their position, so a number nobody uses still needs one. In the values
        // test 6 and 7 are unused and get free rows; without them object 8 would be looked up in
        // the wrong place.
        if (found == at.end()) {
            pdf += "0000000000 65535 f \n";
            continue;
        }
        // A row must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter, a
        // space and a line end. Object 9 of generation 3 gets a row ending in "00003 n".
        std::snprintf(line, sizeof line, "%010zu %05d n \n", found->second.first,
                      found->second.second);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the function returns. Binary mode keeps the offsets counted above true.
    std::ofstream(file, std::ios::binary) << pdf;
}

// /Length counts the data alone; the line end before "endstream" is not part of it. The data may
// hold any bytes, zeros included, because its size comes from the string and not from a
// terminator.
std::string streamObject(const std::string& keys, const std::string& data) {
    return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// One page drawing `content` with Helvetica as /F1; `resources` adds keys to its resources.
std::vector<SourceObject> onePage(const std::string& content, const std::string& resources,
                                  const std::string& content_keys = "") {
    // Numbers 1 to 5 are taken here, so callers number their own objects above them. A dictionary
    // opened in `resources` must also be closed there, and `content_keys` must name the filters
    // that `content` has already been through.
    return {{1, 0, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, 0,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /Font << "
             "/F1 5 0 R >> " +
                 resources + " >> /Contents 4 0 R >>"},
            {4, 0, streamObject(content_keys, content)},
            {5, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
}

// Whether a and b hold the same value, indirect objects compared by what they hold; why not, in
// `why`. Names are compared decoded: as text, /A#2312 and /A#12 may look alike.
bool sameValue(QPDFObjectHandle a, QPDFObjectHandle b, std::string& why) {
    // Null is settled first, so that a reference to a missing object in the source equals a plain
    // null in the copy. Null against anything else is a difference.
    if (a.isNull() || b.isNull()) {
        if (a.isNull() && b.isNull()) return true;
        why = a.unparseResolved() + " became " + b.unparseResolved();
        return false;
    }
    // From here on both sides have one type, so the checks below ask only `a`. An integer 5 that
    // came back as a real 5.0 already fails here.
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
        // The walk stops at the first difference, which is the one `why` describes. It follows
        // references without remembering where it has been, so the values compared must not refer
        // back to something that contains them.
        for (int i = 0; i < a.getArrayNItems(); ++i)
            if (!sameValue(a.getArrayItem(i), b.getArrayItem(i), why)) return false;
        return true;
    }
    if (a.isDictionary()) {
        // qpdf leaves keys with a null value out of getKeys, as PDF treats such keys as absent; a
        // copy that drops them still counts as the same.
        if (a.getKeys() != b.getKeys()) {
            why = "keys changed: " + a.unparseResolved() + " became " + b.unparseResolved();
            return false;
        }
        for (const auto& key : a.getKeys())
            if (!sameValue(a.getKey(key), b.getKey(key), why)) return false;
        return true;
    }
    // A type that none of the comparisons below covers, such as a stream, stays false and is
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
    if (a.isString()) same = a.getStringValue() == b.getStringValue();
    // Compared as 64-bit integers, so the two extremes are exact; a comparison through double
    // would already blur values above 2^53.
    if (a.isInteger()) same = a.getIntValue() == b.getIntValue();
    // getRealValue gives the number's text, not a double: "5." that came back as "5.0", or
    // 0.000001 as "1e-06", would fail.
    if (a.isReal()) same = a.getRealValue() == b.getRealValue();
    if (a.isBool()) same = a.getBoolValue() == b.getBoolValue();
    if (!same) why = a.unparseResolved() + " became " + b.unparseResolved();
    return same;
}

// Each byte becomes a backslash and three octal digits, 10 as \012 and 255 as \377. Always using
// three digits keeps a following character from being read into the escape, and escaping
// everything spares parentheses, backslashes and line ends, which would mean something else when
// written bare.
std::string everyByteAsLiteral() {
    std::string s = "(";
    char escaped[8];
    for (int c = 0; c < 256; ++c) {
        std::snprintf(escaped, sizeof escaped, "\\%03o", c);
        s += escaped;
    }
    return s + ")";
}

// Two hex digits per byte, 512 in all. The bytes are gathered in a std::string, so the zero at the
// start does not end them.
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
    // The references in the last rows name the objects inserted further down, 9 and 15 with
    // generation 3. No object has number 99, and none may be given it, or the missing-object case
    // would test nothing.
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
    // The expected values are read by the same library as the copy's, so a difference comes from
    // the copying and not from two parsers. This document must outlive source_values, whose
    // references are resolved through it when they are first used.
    QPDF source;
    source.processFile((dir.path / "a.pdf").c_str());
    auto source_values = QPDFPageDocumentHelper(source)
                             .getAllPages()
                             .at(0)
                             .getAttribute("/Resources", false)
                             .getKey("/Values");
    ASSERT_TRUE(source_values.isDictionary());

    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "objects in object streams" : "objects of their own");
        StampingProgress nobody_listens;
        CopyDocument copy = buildCopy((dir.path / "a.pdf").native(), stampOffPage(),
                                      StampMode::PageNumbers, nobody_listens);
        // Building and saving are called apart here because the layout has to be set between them:
        // each pass forces one of the two ways of holding objects. The second pass writes over the
        // first one's file.
        copy.layout.object_streams = packed;
        saveCopy(copy, (dir.path / "a_pg.pdf").native(), nobody_listens);

        std::string report;
        EXPECT_TRUE(qpdfCheckClean(dir.path / "a_pg.pdf", &report)) << report;
        // The shell takes redirections from left to right: errors are sent to where the output
        // goes, and only then is the listing of objects dropped. The other way round the
        // complaints would be dropped with it.
        const auto mupdf = runCommand("mutool show " + shellQuoted(dir.path / "a_pg.pdf") +
                                      " grep 2>&1 >/dev/null");
        EXPECT_EQ(mupdf.output, "") << "MuPDF reads every object of the copy without complaint";
        QPDF read_back;
        read_back.processFile((dir.path / "a_pg.pdf").c_str());
        auto values_back = copiedForm(read_back).getDict().getKey("/Resources").getKey("/Values");
        ASSERT_TRUE(values_back.isDictionary());
        for (const auto& c : cases) {
            // The table holds keys as written in the file, while qpdf looks them up decoded.
            // Parsing turns /K#23#20y into "/K# y", the form getKey expects.
            const std::string key = QPDFObjectHandle::parse(c.key).getName();
            std::string why;
            EXPECT_TRUE(sameValue(source_values.getKey(key), values_back.getKey(key), why))
                << c.meaning << ": " << why;
        }
    }
}

std::string deflated(const std::string& data) {
    std::string out;
    // The sink appends to `out` by reference, and the compressor passes its result on to the sink;
    // data goes in at the far end.
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.writeString(data);
    // zlib holds data back until it is told that the input has ended, so before this call `out`
    // may lack the end of the stream.
    flate.finish();
    return out;
}

// The image dictionaries and the /Columns of the predictor parameters spell this 16 out as text,
// so they must change together with it.
constexpr int kImageSide = 16;

// Gray pixels, each row led by the PNG "Up" tag and holding its difference from the row above:
// data that reads right only through the /Predictor of its parameters.
std::string predicted(const std::string& pixels) {
    // The row above the first one counts as zeros, as PNG defines it. Sixteen rows of one tag and
    // 16 differences make 272 bytes.
    std::string out, above(kImageSide, '\0');
    for (int y = 0; y < kImageSide; ++y) {
        const std::string row = pixels.substr(static_cast<size_t>(y * kImageSide), kImageSide);
        out += '\2';
        // Differences wrap at 256. With seed 1 the first pixel of row 3 is 230 and that of row 4
        // is 28, so 28 - 230 = -202 is stored as 54; the reader adds 230 + 54 = 284 and keeps 28.
        for (int x = 0; x < kImageSide; ++x) out += static_cast<char>(row[x] - above[x]);
        above = row;
    }
    return out;
}

// A picture that shows whether it decoded right: dark and light blocks, different per image.
std::string imagePixels(int seed) {
    // Blocks are 4 by 4 pixels, four to a side. Seed 0 starts with a dark block of 20, seed 1 with
    // a light one of 230 and has dark blocks of 28, and seed 5 reaches 60. Two images swapped, or
    // one decoded with the wrong parameters, therefore do not match.
    std::string pixels;
    for (int y = 0; y < kImageSide; ++y)
        for (int x = 0; x < kImageSide; ++x)
            pixels += static_cast<char>(((x / 4 + y / 4 + seed) % 2) ? 230 : 20 + 8 * seed);
    return pixels;
}

struct FilterCase {
    const char* meaning;
    std::string filter_keys;  // the image's /Filter and /DecodeParms, as PDF text
    // Must undo filter_keys read from left to right, so it applies the steps in reverse. For
    // /ASCIIHexDecode then /FlateDecode with a predictor, the pixels are first predicted, then
    // deflated, then written as hex with the closing ">".
    std::function<std::string(const std::string&)> encode;  // its pixels as the file holds them
};

// /Filter may be one name, an array of names or absent. An absent one reads as null, which equals
// no name, so the answer is false.
bool namesCrypt(QPDFObjectHandle filter) {
    if (filter.isArray())
        for (auto& item : filter.getArrayAsVector())
            if (item.isNameAndEquals("/Crypt")) return true;
    return filter.isNameAndEquals("/Crypt");
}

// Lines a reader printed, less the one this machine's MuPDF prints for any file.
std::string complaints(const std::string& output) {
    // A reader that printed nothing gives an empty string, which is what the tests compare with;
    // each line kept comes back with its line end.
    std::istringstream lines(output);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.find("ICC support is not available") == std::string::npos) kept += line + "\n";
    return kept;
}

// A source stream's data reaches the copy undecoded, so its /Filter and /DecodeParms must come
// with it, wherever they are held; a /Crypt filter, which the data has been through, must not.
TEST(CopyWriter, StreamsKeepTheFiltersTheirDataNeeds) {
    // Colors and bits per component are left out because their defaults, 1 and 8, are those of the
    // gray images here. Only /Columns has to be given, or a row would be taken to be one pixel
    // wide.
    const std::string predictor = "<< /Predictor 12 /Columns 16 >>";
    // The Identity crypt filter passes data through unchanged, so the encoders need no step for
    // it; only its name in /Filter shows that it is there.
    const std::string identity = "<< /Type /CryptFilterDecodeParms /Name /Identity >>";
    auto flate_predicted = [](const std::string& p) { return deflated(predicted(p)); };
    const FilterCase cases[] = {
        {"Flate with a PNG predictor", "/Filter /FlateDecode /DecodeParms " + predictor,
         flate_predicted},
        {"parameters held in an object of their own", "/Filter /FlateDecode /DecodeParms 30 0 R",
         flate_predicted},
        {"the filter's name held in an object of its own", "/Filter 31 0 R",
         [](const std::string& p) { return deflated(p); }},
        {"two filters, parameters for the second",
         "/Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null " + predictor + "]",
         [](const std::string& p) { return QUtil::hex_encode(deflated(predicted(p))) + ">"; }},
        {"a crypt filter alone", "/Filter /Crypt /DecodeParms " + identity,
         [](const std::string& p) { return p; }},
        {"a crypt filter heading a chain",
         "/Filter [/Crypt /FlateDecode] /DecodeParms [" + identity + " " + predictor + "]",
         flate_predicted},
    };
    std::string content, xobjects = "/XObject <<";
    std::vector<SourceObject> images;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const std::string name = "/Im" + std::to_string(i);
        // Two columns and three rows of 120-point squares: image 5 stands at x 260 and y 480 and
        // ends at 600, below the line of text at 760. None overlaps another, so each one that
        // fails to decode shows in the rendering.
        content += "q 120 0 0 120 " + std::to_string(60 + 200 * (i % 2)) + " " +
                   std::to_string(80 + 200 * (i / 2)) + " cm " + name + " Do Q\n";
        // Image i is object 40 + i, clear of the page's 1 to 5 and of the shared objects 30 and
        // 31. The same number is used when the object is added below.
        xobjects += " " + name + " " + std::to_string(40 + i) + " 0 R";
        images.push_back(
            {40 + i, 0,
             streamObject("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace "
                          "/DeviceGray /BitsPerComponent 8 " +
                              cases[i].filter_keys,
                          cases[i].encode(imagePixels(i)))});
    }
    content += "BT /F1 24 Tf 72 760 Td (Filters) Tj ET\n";
    // The page's own content goes through a crypt filter too: it becomes the form's data.
    auto objects = onePage(deflated(content), xobjects + " >>",
                           "/Filter [/Crypt /FlateDecode] /DecodeParms [" + identity + " null]");
    objects.insert(objects.end(), images.begin(), images.end());
    objects.insert(objects.end(), {{30, 0, predictor}, {31, 0, "/FlateDecode"}});
    TempDir dir;
    writeObjects(dir.path / "a.pdf", objects);
    stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(), stampOffPage(),
                StampMode::PageNumbers);

    std::string report;
    EXPECT_TRUE(qpdfCheckClean(dir.path / "a_pg.pdf", &report)) << report;
    QPDF copy;
    copy.processFile((dir.path / "a_pg.pdf").c_str());
    auto form = copiedForm(copy);
    EXPECT_FALSE(namesCrypt(form.getDict().getKey("/Filter"))) << "the page's content";
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].meaning);
        auto image = form.getDict()
                         .getKey("/Resources")
                         .getKey("/XObject")
                         .getKey("/Im" + std::to_string(i));
        ASSERT_TRUE(image.isStream());
        EXPECT_FALSE(namesCrypt(image.getDict().getKey("/Filter")));
        std::string decoded;
        // A decoding failure is recorded and the loop goes on to the other images. `decoded` then
        // stays empty, so the pixel check below fails as well.
        try {
            const auto data = image.getStreamData(qpdf_dl_all);
            decoded.assign(reinterpret_cast<char*>(data->getBuffer()), data->getSize());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "qpdf cannot decode the copy's image: " << e.what();
        }
        // Compared as a truth value, so that a failure does not print 256 raw bytes.
        EXPECT_TRUE(decoded == imagePixels(i)) << "the image decodes to its pixels";
    }
    for (const auto renderer : {Renderer::Poppler, Renderer::MuPdf}) {
        SCOPED_TRACE(nameOf(renderer));
        // At 36 dpi a point is half a pixel, so an image is 60 pixels wide and each of its blocks
        // 15: large enough for a wrongly decoded image to change many pixels, small enough to
        // render quickly.
        const Difference d = compare(render(dir.path / "a.pdf", 1, kDpi, dir.path, renderer),
                                     render(dir.path / "a_pg.pdf", 1, kDpi, dir.path, renderer));
        EXPECT_LE(d.mean, 4.0);
        EXPECT_LE(d.ink_mismatch, 0.02) << "the copy's images look like the source's";
        // Two blank pages would match perfectly, so the page must also have something drawn on it.
        EXPECT_GT(d.ink, 500);
    }
    const auto poppler = runCommand("pdftoppm -r 10 " + shellQuoted(dir.path / "a_pg.pdf") + " " +
                                    shellQuoted(dir.path / "quiet"));
    EXPECT_EQ(complaints(poppler.output), "") << "poppler draws the copy without complaint";
    const auto mupdf = runCommand("mutool draw -q -r 10 -o " + shellQuoted(dir.path / "quiet.png") +
                                  " " + shellQuoted(dir.path / "a_pg.pdf"));
    EXPECT_EQ(complaints(mupdf.output), "") << "MuPDF draws the copy without complaint";
}

struct EncryptionCase {
    const char* meaning;
    // Only sets the writer's parameters, so it has to run before write(), which does the
    // encrypting.
    std::function<void(QPDFWriter&)> encrypt;  // with an empty user password
    // Whether the file packs its objects into object streams. Strings in there are encrypted with
    // the whole stream and not one by one, so the layer's name has to be decrypted along another
    // path.
    bool object_streams;
};

constexpr const char* kMetadata = "<?xpacket begin=''?><x:xmpmeta>Clear metadata</x:xmpmeta>";
// Bytes above 127, parentheses and a backslash: characters that would come back wrong if the name
// were left encrypted or badly escaped.
constexpr const char* kLayerName = "Layer (\xe9t\xe9) \\";

// One page whose content, an image, the image's metadata and a layer's name (a string) are all
// encrypted in the file, with streams written as they were made, the content uncompressed.
void writeEncryptedPdf(const fs::path& file, const EncryptionCase& c) {
    writePdf(file, 1);
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    auto image = pdf.newStream();
    // The data is handed over already encoded, together with the filter and parameters that
    // describe it; qpdf does not compress it here.
    image.replaceStreamData(deflated(predicted(imagePixels(1))),
                            QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::parse("<< /Predictor 12 /Columns 16 >>"));
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(kImageSide));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(kImageSide));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    auto metadata = pdf.newStream(kMetadata);
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    image.getDict().replaceKey("/Metadata", metadata);
    auto layer = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG >>"));
    layer.replaceKey("/Name", QPDFObjectHandle::newString(kLayerName));
    auto resources = page.getKey("/Resources");
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im1", image}}));
    resources.replaceKey("/Properties", QPDFObjectHandle::newDictionary({{"/L1", layer}}));
    page.replaceKey("/Contents", pdf.newStream("/OC /L1 BDC q 200 0 0 200 72 450 cm /Im1 Do Q EMC\n"
                                               "BT /F1 24 Tf 72 700 Td (Secretwords) Tj ET\n"));
    // qpdf reads objects from `file` only as they are needed, also during writing, so the new file
    // gets a name of its own and replaces the old one at the end.
    const std::string rewritten = file.native() + ".tmp";
    {
        QPDFWriter writer(pdf, rewritten.c_str());
        // With compression off and no decoding, the content stays plain text and the image keeps
        // its encoding. The test relies on both: it searches the copy's bytes for the word and
        // compares the image's data.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setObjectStreamMode(c.object_streams ? qpdf_o_generate : qpdf_o_disable);
        c.encrypt(writer);
        writer.write();
    }
    fs::rename(rewritten, file);
}

// A file locked only by its owner opens without a password, and is copied: the copy is not
// encrypted, and nothing in it is still encrypted, strings and streams alike.
TEST(CopyWriter, AnEncryptedSourceGivesACopyWithNothingEncrypted) {
    const auto print = qpdf_r3p_full;
    // The user password is empty in each case, so a reader opens the file without being asked;
    // "owner" locks only the permissions.
    const EncryptionCase cases[] = {
        {"RC4 of 40 bits",
         [](QPDFWriter& w) { w.setR2EncryptionParametersInsecure("", "owner", 1, 0, 1, 0); },
         false},
        {"RC4 of 128 bits",
         [&](QPDFWriter& w) {
             w.setR3EncryptionParametersInsecure("", "owner", 1, 1, 0, 0, 0, 0, print);
         },
         false},
        {"AES of 128 bits, metadata left clear",
         [&](QPDFWriter& w) {
             // The last two flags leave the metadata out of the encryption and choose AES, since
             // this revision allows RC4 as well.
             w.setR4EncryptionParametersInsecure("", "owner", 1, 1, 0, 0, 0, 0, print, false, true);
         },
         true},
        {"AES of 256 bits, in object streams",
         [&](QPDFWriter& w) {
             w.setR6EncryptionParameters("", "owner", 1, 1, 0, 0, 0, 0, print, true);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeEncryptedPdf(dir.path / "a.pdf", c);
        QPDF source;
        source.processFile((dir.path / "a.pdf").c_str());
        // If the source were not encrypted, everything below would pass without showing anything.
        ASSERT_TRUE(source.isEncrypted());
        stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(), stampOffPage(),
                    StampMode::PageNumbers);

        std::string report;
        EXPECT_TRUE(qpdfCheckClean(dir.path / "a_pg.pdf", &report)) << report;
        QPDF copy;
        copy.processFile((dir.path / "a_pg.pdf").c_str());
        EXPECT_FALSE(copy.isEncrypted());
        EXPECT_FALSE(copy.getTrailer().hasKey("/Encrypt"));
        // Searching the raw bytes shows what opening the copy cannot: that the text lies there
        // unencrypted. It works only while both streams are uncompressed in the source and are
        // copied without being compressed.
        const std::string bytes = contentsOf(dir.path / "a_pg.pdf");
        EXPECT_NE(bytes.find("(Secretwords) Tj"), std::string::npos) << "the content, in clear";
        EXPECT_NE(bytes.find(kMetadata), std::string::npos) << "the metadata, in clear";

        auto source_page = QPDFPageDocumentHelper(source).getAllPages().at(0).getObjectHandle();
        auto source_image = source_page.getKey("/Resources").getKey("/XObject").getKey("/Im1");
        auto form_resources = copiedForm(copy).getDict().getKey("/Resources");
        auto image = form_resources.getKey("/XObject").getKey("/Im1");
        ASSERT_TRUE(image.isStream());
        EXPECT_TRUE(rawData(image) == rawData(source_image)) << "the image's data, decrypted";
        EXPECT_EQ(
            form_resources.getKey("/Properties").getKey("/L1").getKey("/Name").getStringValue(),
            kLayerName);
        for (const auto renderer : {Renderer::Poppler, Renderer::MuPdf}) {
            SCOPED_TRACE(nameOf(renderer));
            const Difference d =
                compare(render(dir.path / "a.pdf", 1, kDpi, dir.path, renderer),
                        render(dir.path / "a_pg.pdf", 1, kDpi, dir.path, renderer));
            EXPECT_LE(d.ink_mismatch, 0.02) << "the copy looks like the source";
            EXPECT_GT(d.ink, 500);
        }
    }
}

// A locale that writes 1.5 as "1,5", built for the test, since the machine may have none: its
// name, with LOCPATH pointing at it, or nothing where it cannot be built.
std::optional<std::string> buildCommaLocale(const fs::path& dir) {
    std::ofstream(dir / "comma.def") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                        "grouping 3;3\nEND LC_NUMERIC\n";
    // The definition has only its numeric part, which localedef complains about; -c makes it write
    // the result all the same. Success is therefore judged by the file it leaves, not by its
    // status.
    runCommand("localedef -c -f UTF-8 -i " + shellQuoted(dir / "comma.def") + " " +
               shellQuoted(dir / "comma") + " 2>&1");
    if (!fs::exists(dir / "comma" / "LC_NUMERIC")) return std::nullopt;
    // setlocale looks for a directory of this name under LOCPATH, so it must be the name of the
    // directory built above.
    return "comma";
}

// The process's numbers follow a comma locale, as a window's do where the environment asks for
// one, while it lives.
class CommaNumbers {
  public:
    explicit CommaNumbers(const fs::path& dir) {
        const auto name = buildCommaLocale(dir);
        if (!name) return;
        // The pointer setlocale returns may be overwritten by the next call, so the name is copied
        // into a string first.
        previous_ = std::setlocale(LC_NUMERIC, nullptr);
        // LOCPATH is needed only while the locale is being loaded. It is removed right after, so
        // programs the test starts later do not look for their locales in this directory.
        setenv("LOCPATH", dir.c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, name->c_str()) != nullptr;
        unsetenv("LOCPATH");
    }
    ~CommaNumbers() {
        // Where the locale could not be built or set, nothing was changed and there is nothing to
        // put back.
        if (active_) std::setlocale(LC_NUMERIC, previous_.c_str());
    }
    bool active() const { return active_; }

  private:
    std::string previous_;
    bool active_ = false;
};

TEST(CopyWriter, NumbersAreWrittenAndReadThePdfWayInAnyLocale) {
    TempDir dir;
    // A turned page whose boxes hold fractions, labelled: its form's box and matrix and the
    // stamps' positions are all numbers with fractions.
    writePdf(dir.path / "a.pdf", 1, 595.5, 842.25, "/Rotate 90 /CropBox [10.5 20.25 500.5 800.75]");
    RunSettings settings = toRunSettings(FormValues{});
    settings.x1 = 20;
    settings.y1 = 150;
    // Made before the locale changes: the yardstick for both files made under it.
    stampedCopy((dir.path / "a.pdf").native(), (dir.path / "c.pdf").native(), settings,
                StampMode::TextAndPageNumbers);
    // Declared outside the block so that it outlives it. The block's end restores the locale, so
    // the results are read back and compared under the usual one.
    std::string preview;
    {
        const CommaNumbers comma(dir.path);
        if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be built";
        char formatted[16];
        std::snprintf(formatted, sizeof formatted, "%.1f", 1.5);
        // Shows that the locale really reaches the formatting functions; otherwise the copy would
        // be right without having been put to the test.
        ASSERT_STREQ(formatted, "1,5");
        stampedCopy((dir.path / "a.pdf").native(), (dir.path / "comma.pdf").native(), settings,
                    StampMode::TextAndPageNumbers);
        preview = stampedPagePreview((dir.path / "a.pdf").native(), 0, settings,
                                     StampMode::TextAndPageNumbers)
                      .pdf;
    }
    std::ofstream(dir.path / "preview.pdf", std::ios::binary) << preview;
    const auto expected = readText(dir.path / "c.pdf").wordsOnPage(0);
    ASSERT_EQ(expected.size(), 3u) << "the source's word, the label and the number";
    for (const char* made : {"comma.pdf", "preview.pdf"}) {
        SCOPED_TRACE(made);
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(dir.path / made, &report)) << report;
        const auto words = readText(dir.path / made).wordsOnPage(0);
        // The loop below indexes both lists together, so a difference in length has to end the
        // test here.
        ASSERT_EQ(words.size(), expected.size());
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, expected[i].text);
            EXPECT_NEAR(words[i].xMin, expected[i].xMin, 0.01) << words[i].text;
            EXPECT_NEAR(words[i].yMin, expected[i].yMin, 0.01) << words[i].text;
        }
    }
}

// A page drawing one word in a layer the source shows and one in a layer it hides.
void writeLayeredPdf(const fs::path& file) {
    writePdf(file, 1);
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    // Both layers are objects of their own because a layer is known by its object: /Properties,
    // /OCGs and /OFF must all refer to the same one, which a dictionary written out in each place
    // would not do.
    auto shown = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG /Name (A) >>"));
    auto hidden = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG /Name (B) >>"));
    page.getKey("/Resources")
        .replaceKey("/Properties",
                    QPDFObjectHandle::newDictionary({{"/Shown", shown}, {"/Hidden", hidden}}));
    page.replaceKey(
        "/Contents",
        pdf.newStream("/OC /Shown BDC BT /F1 24 Tf 72 700 Td (Shownlayer) Tj ET EMC\n"
                      "/OC /Hidden BDC BT /F1 24 Tf 72 600 Td (Hiddenlayer) Tj ET EMC\n"));
    auto layers = QPDFObjectHandle::newDictionary();
    layers.replaceKey("/OCGs", QPDFObjectHandle::newArray({shown, hidden}));
    // Only the hidden layer needs listing: a layer the default configuration does not mention is
    // on.
    layers.replaceKey(
        "/D", QPDFObjectHandle::newDictionary({{"/OFF", QPDFObjectHandle::newArray({hidden})}}));
    pdf.getRoot().replaceKey("/OCProperties", layers);
    rewritePdf(pdf, file);
}

// Which layers a viewer shows is the document's to say: the copy must say it as the source did.
TEST(CopyWriter, ALayerTheSourceHidesStaysHidden) {
    TempDir dir;
    writeLayeredPdf(dir.path / "a.pdf");
    checkedCopy(dir.path / "a.pdf", toRunSettings(FormValues{}));
    // Two readers are asked, since each works out for itself which layers are on. The "1" expected
    // below is the page number stamped on the copy.
    std::set<std::string> poppler;
    for (const auto& w : readText(dir.path / "a_pg.pdf").wordsOnPage(0)) poppler.insert(w.text);
    EXPECT_EQ(poppler, (std::set<std::string>{"Shownlayer", "1"}));
    const auto mupdf =
        runCommand("mutool draw -q -F txt -o - " + shellQuoted(dir.path / "a_pg.pdf") + " 2>&1");
    EXPECT_NE(mupdf.output.find("Shownlayer"), std::string::npos) << mupdf.output;
    EXPECT_EQ(mupdf.output.find("Hiddenlayer"), std::string::npos) << mupdf.output;
}

// A copy past 10^10 bytes, where a cross-reference table row can no longer hold an offset in its
// ten digits: the copy ends in a cross-reference stream instead, declared by its catalog, and
// both qpdf and MuPDF read it without repairing anything. The 10 GB image is a run of zeros
// that the file leaves as a hole, so the test writes only a few kilobytes to the disk.
TEST(CopyWriter, ACopyPastTenBillionBytesEndsInACrossReferenceStream) {
    // Agrees with the image's dictionary: 100,000 by 800,000 pixels of one bit are 80,000,000,000
    // bits, or 10,000,000,000 bytes.
    constexpr long long kImageSize = 10'000'000'000;
    constexpr size_t kChunk = 1 << 20;
    struct Zeros : QPDFObjectHandle::StreamDataProvider {
        void provideStreamData(QPDFObjGen const&, Pipeline* out) override {
            const std::string chunk(kChunk, '\0');
            // The size is 9,536 full chunks and a rest of 779,264 bytes, to which the last write
            // is cut, so that the total equals the /Length given below.
            for (long long left = kImageSize; left > 0; left -= static_cast<long long>(kChunk))
                out->write(reinterpret_cast<const unsigned char*>(chunk.data()),
                           static_cast<size_t>(std::min<long long>(left, kChunk)));
            out->finish();
        }
    };
    QPDF src;
    src.emptyPDF();
    auto image = QPDFObjectHandle::newStream(&src);
    image.replaceStreamData(std::make_shared<Zeros>(), QPDFObjectHandle::newNull(),
                            QPDFObjectHandle::newNull());
    for (const auto& [key, value] :
         QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 100000 /Height 800000"
                                 " /ColorSpace /DeviceGray /BitsPerComponent 1 >>")
             .getDictAsMap())
        image.getDict().replaceKey(key, value);
    // The data comes from a provider, whose length qpdf cannot know beforehand, so it is stated
    // here and must equal what Zeros writes.
    image.getDict().replaceKey("/Length", QPDFObjectHandle::newInteger(kImageSize));
    auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
    resources.getKey("/XObject").replaceKey("/Im0", image);
    CopyPages pages;
    pages.forms.push_back({src.newStream("q 100 0 0 100 50 50 cm /Im0 Do Q"),
                           Box{0, 0, 595.28, 841.89}, nullptr, resources,
                           QPDFObjectHandle::newNull(), 0, QPDFObjGen()});
    pages.fonts = src.makeIndirectObject(QPDFObjectHandle::newDictionary());
    // The page's content draws the form and nothing more; there are no stamps in this copy.
    pages.shared = [](const PageSize&) {
        return SharedContent{std::string(kPageFormName) + " Do\n", ""};
    };
    FileLayout layout;
    // Below 1.5, the version that brought cross-reference streams, so the writer has to raise it
    // in the catalog, which is checked further down.
    layout.minimum_versions = {"1.4"};

    TempDir dir;
    const fs::path copy = dir.path / "huge.pdf";
    const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    long long size = 0;
    StampingProgress nobody_listens;
    writeCopyFile(
        pages, layout,
        [&](std::string_view bytes) {
            // The image's zeros arrive a chunk at a time; everything else is written.
            if (bytes.size() == kChunk && bytes.find_first_not_of('\0') == std::string_view::npos) {
                // Moving past the end without writing leaves a hole that reads as zeros. The
                // position still advances by a full chunk, so whatever follows lands at the offset
                // the writer has counted.
                ASSERT_GE(lseek(fd, static_cast<off_t>(kChunk), SEEK_CUR), 0);
            } else {
                // An ASSERT that fails in here leaves only this function, before `size` grows; the
                // test itself goes on.
                ASSERT_EQ(write(fd, bytes.data(), bytes.size()),
                          static_cast<ssize_t>(bytes.size()));
            }
            size += static_cast<long long>(bytes.size());
        },
        nobody_listens);
    // Seeking alone does not lengthen a file, so this gives it its full size even if the last
    // piece was skipped.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
    ASSERT_GT(size, kImageSize);

    QPDF read;
    // Keeps the warnings from being printed; they are still collected and reported below.
    read.setSuppressWarnings(true);
    read.processFile(copy.c_str());
    EXPECT_EQ(QPDFPageDocumentHelper(read).getAllPages().size(), 1u);
    EXPECT_TRUE(read.getTrailer().getKey("/Type").isNameAndEquals("/XRef"));
    EXPECT_TRUE(read.getRoot().getKey("/Version").isNameAndEquals("/1.5"))
        << "the header says 1.4, older than cross-reference streams";
    // Type 1 entries are objects at a byte offset of their own. Objects inside object streams have
    // another type and no offset, so they are left out.
    long long last = 0;
    for (const auto& [og, entry] : read.getXRefTable())
        if (entry.getType() == 1) last = std::max(last, entry.getOffset());
    EXPECT_GT(last, 10'000'000'000LL) << "objects lie beyond ten digits";
    // Objects are read only when something asks about them. The answer is not used; the question
    // makes qpdf parse each one, so that its warnings exist when the next line looks for them.
    for (auto& object : read.getAllObjects()) object.isNull();
    for (const auto& w : read.getWarnings()) ADD_FAILURE() << "qpdf: " << w.what();
    const auto mupdf = runCommand("mutool show " + shellQuoted(copy) + " trailer");
    EXPECT_EQ(mupdf.status, 0) << mupdf.output;
    // MuPDF can rebuild a file whose cross-references it cannot follow and still succeed, so the
    // status alone would not show a broken table; the word in its messages does.
    EXPECT_EQ(mupdf.output.find("repair"), std::string::npos) << mupdf.output;
}

}  // namespace
}  // namespace morvane
