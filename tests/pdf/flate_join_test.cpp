// Content streams joined as they are compressed decode, by zlib and by libdeflate alike, to the
// streams' data joined by line ends, whoever compressed them and wherever their blocks end.
#include "stamping/pdf/flate_join.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

// Each value picks one encoder setup in compressed(). A failing trace prints it as a number
// counted from 0, so "maker 3" is ZlibFixedCodes.
enum class Maker {
    ZlibStored,
    ZlibFastest,
    ZlibBest,
    ZlibFixedCodes,
    ZlibFlushedMidway,
    Libdeflate
};

// Compresses in one call, or in two when flush_midway is set, into a buffer sized beforehand.
// Window bits of 15 give the zlib wrapping: a two-byte header in front and a four-byte checksum
// behind.
std::string zlibCompressed(const std::string& data, int level, int strategy, bool flush_midway) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    // deflateBound reckons with a single Z_FINISH call, so the 64 spare bytes take what the midway
    // flush adds.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const size_t half = flush_midway ? data.size() / 2 : 0;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    if (flush_midway) {  // a block ends midway, and an empty stored block follows it
        z.avail_in = static_cast<uInt>(half);
        // A full flush ends on a byte boundary and also forgets the window, so the second half
        // refers to nothing in the first.
        EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    }
    // deflate has already moved next_in past the first half, so only the count is set: 5 bytes go
    // in as 2 and then 3. Without a flush, half is 0 and everything goes in here.
    z.avail_in = static_cast<uInt>(data.size() - half);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string compressed(const std::string& data, Maker maker) {
    switch (maker) {
        case Maker::ZlibStored:
            return zlibCompressed(data, 0, Z_DEFAULT_STRATEGY, false);
        case Maker::ZlibFastest:
            return zlibCompressed(data, 1, Z_DEFAULT_STRATEGY, false);
        case Maker::ZlibBest:
            return zlibCompressed(data, 9, Z_DEFAULT_STRATEGY, false);
        // Z_FIXED keeps zlib from writing Huffman tables of its own, so its compressed blocks use
        // the format's predefined codes.
        case Maker::ZlibFixedCodes:
            return zlibCompressed(data, 6, Z_FIXED, false);
        case Maker::ZlibFlushedMidway:
            return zlibCompressed(data, 6, Z_DEFAULT_STRATEGY, true);
        case Maker::Libdeflate: {
            auto* c = libdeflate_alloc_compressor(12);
            std::string out(libdeflate_zlib_compress_bound(c, data.size()), '\0');
            // The compressor runs before the resize, while out still has its full bound, and the
            // size it returns then cuts out down.
            out.resize(
                libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
            libdeflate_free_compressor(c);
            return out;
        }
    }
    return {};
}

std::string zlibInflated(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int status = Z_OK;
    // Any status but Z_OK ends the loop. Input that is cut short makes inflate return Z_BUF_ERROR
    // once it can go no further, so the loop ends there too and the check below fails.
    while (status == Z_OK) {
        char buffer[4096];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END) << "zlib reads the joined stream to its end and checksum";
    EXPECT_EQ(z.avail_in, 0u) << "nothing follows the checksum";
    inflateEnd(&z);
    return out;
}

// The size is only the room given, not the length expected: because actual is passed, shorter
// output still succeeds and is cut to its real length.
std::string libdeflateInflated(const std::string& data, size_t size) {
    auto* d = libdeflate_alloc_decompressor();
    std::string out(size, '\0');
    size_t actual = 0;
    EXPECT_EQ(libdeflate_zlib_decompress(d, data.data(), data.size(), out.data(), size, &actual),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    out.resize(actual);
    return out;
}

// Text of a page's content, of any length, so that blocks end at every bit of a byte.
std::string content(std::mt19937& random, size_t length) {
    static const std::string words[] = {"BT", "/F1", "12", "Tf", "72",  "700", "Td", "(Text)",
                                        "Tj", "ET",  "q",  "Q",  "0.5", "g",   "re", "f"};
    std::string out;
    while (out.size() < length) out += words[random() % 16] + (random() % 5 ? " " : "\n");
    // Whole words overshoot the length, so the cut can fall inside a word or just after a line
    // end; a length of 0 gives an empty string.
    out.resize(length);
    return out;
}

// The expected text: a line end goes between two parts unless the earlier one already ends in one.
// An empty part gets its own, so "a", "" and "b" become "a\n\nb", and nothing is added after the
// last part.
std::string joinedAsQpdfJoins(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        out += parts[i];
        if (i + 1 < parts.size() && (parts[i].empty() || parts[i].back() != '\n')) out += '\n';
    }
    return out;
}

TEST(FlateJoin, JoinedStreamsDecodeToTheirDataJoinedByLineEnds) {
    // The fixed seed gives the same texts in every run, so a failing maker and length can be
    // repeated.
    std::mt19937 random(29);
    const Maker makers[] = {Maker::ZlibStored,     Maker::ZlibFastest,       Maker::ZlibBest,
                            Maker::ZlibFixedCodes, Maker::ZlibFlushedMidway, Maker::Libdeflate};
    for (Maker maker : makers) {
        // Lengths from nothing to several blocks, each length once at the end of a stream.
        for (size_t length : {0, 1, 2, 3, 5, 7, 8, 13, 21, 34, 55, 89, 144, 377, 987, 70000}) {
            SCOPED_TRACE("maker " + std::to_string(static_cast<int>(maker)) + ", length " +
                         std::to_string(length));
            // "Q\n" already ends in a line end and must not get a second one, while the empty part
            // must still get its own. Braces evaluate left to right, so the draws from random keep
            // their order.
            std::vector<std::string> parts = {content(random, length), "Q\n",
                                              content(random, length / 2 + 1), ""};
            parts.push_back(content(random, 40));
            std::vector<std::string> compressed_parts;
            for (const auto& p : parts) compressed_parts.push_back(compressed(p, maker));
            // The views point into compressed_parts, which must stay unchanged until the join is
            // made.
            const std::vector<std::string_view> views(compressed_parts.begin(),
                                                      compressed_parts.end());
            const auto joined = joinZlibStreams(views);
            ASSERT_TRUE(joined.has_value());
            const std::string expected = joinedAsQpdfJoins(parts);
            // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which pass
            // 100,000 bytes at the largest length.
            EXPECT_TRUE(zlibInflated(*joined) == expected);
            // With 16 bytes to spare, output slightly too long shows up as a mismatch instead of a
            // decoder error.
            EXPECT_TRUE(libdeflateInflated(*joined, expected.size() + 16) == expected);
        }
    }
}

TEST(FlateJoin, WhatIsNotWholeZlibDataIsLeftToBeCompressedAnew) {
    const std::string good = compressed("BT ET", Maker::ZlibFastest);
    std::string dictionary_flagged = good;
    // Bit 0x20 of the second header byte announces a preset dictionary.
    dictionary_flagged[1] = static_cast<char>(dictionary_flagged[1] | 0x20);
    std::string corrupt = compressed(std::string(300, 'x') + "y", Maker::ZlibBest);
    corrupt[corrupt.size() / 2] ^= 0x5a;
    // In the two cuts, dropping four bytes removes just the checksum, while keeping four leaves
    // the header and two bytes of the blocks.
    const struct {
        const char* meaning;
        std::string data;
    } cases[] = {
        {"nothing at all", ""},
        {"not compressed", "BT /F1 12 Tf ET"},
        {"a preset dictionary", dictionary_flagged},
        {"cut before its checksum", good.substr(0, good.size() - 4)},
        {"cut inside its blocks", good.substr(0, 4)},
        {"a damaged block", corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        // One bad stream refuses the whole join, whether it comes last or first; no partial result
        // is returned.
        EXPECT_FALSE(joinZlibStreams({good, c.data}).has_value());
        EXPECT_FALSE(joinZlibStreams({c.data, good}).has_value());
    }
    EXPECT_FALSE(joinZlibStreams({}).has_value());
}

TEST(FlateJoin, BytesAfterAStreamsChecksumAreLeftOut) {
    const std::string first = compressed("0 g", Maker::ZlibFastest) + "\r\n",
                      second = compressed("1 g", Maker::ZlibFastest) + "junk";
    const auto joined = joinZlibStreams({first, second});
    ASSERT_TRUE(joined.has_value());
    // zlibInflated also checks that no input is left over, so "junk" cannot have been carried to
    // the end of the joined stream.
    EXPECT_EQ(zlibInflated(*joined), "0 g\n1 g");
}

// Encoders leave zero bits after a stream's last block, but a reader ignores them whatever they
// are; in the joined stream they would be read as the next block's header.
TEST(FlateJoin, BitsAfterAStreamsLastBlockAreNotTakenIntoTheJoin) {
    const std::string text = "BT /F1 12 Tf 72 700 Td (a) Tj ET";
    const std::string clean = compressed(text, Maker::ZlibBest);
    std::string dirty = clean;
    char& last_of_blocks = dirty[dirty.size() - 5];  // before the checksum's four bytes
    int set = 0;
    // Deflate fills each byte from its lowest bit, so bits left over after the last block are the
    // high ones. If the blocks end after 5 bits, bits 7, 6 and 5 can be set without changing the
    // text.
    for (int bit = 7; bit >= 0; --bit) {
        const char before = last_of_blocks;
        last_of_blocks = static_cast<char>(last_of_blocks | (1 << bit));
        if (last_of_blocks == before) continue;
        // uncompress overwrites size with the decoded length, so each try starts again from the
        // full 256 bytes.
        uLongf size = 256;
        std::string out(size, '\0');
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(dirty.data()), dirty.size()) == Z_OK &&
            out.substr(0, size) == text) {
            ++set;  // a bit past the last block: zlib reads the same
        } else {
            last_of_blocks = before;
        }
    }
    // Had the blocks ended exactly on a byte boundary, dirty would equal clean and the join below
    // would prove nothing.
    ASSERT_GT(set, 0) << "the fixture has bits to set after its last block";
    // The dirty stream goes first because only there does another stream's block follow its
    // leftover bits.
    const auto joined = joinZlibStreams({dirty, clean});
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(zlibInflated(*joined), text + "\n" + text);
}

}  // namespace
}  // namespace morvane
