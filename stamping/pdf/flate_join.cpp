#include "stamping/pdf/flate_join.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace morvane {

namespace {

// Where a stream's deflate data lies, in bits from the start of its zlib data, and what it
// decodes to.
struct DeflateLayout {
    size_t last_block = 0;  // the header of the last block, whose first bit marks it the last
    size_t end = 0;         // just past the last block
    uLong adler = 1;        // of the decoded data
    uLong length = 0;       // of the decoded data
    bool ends_in_line_end = false;
};

// Inflates the whole stream, stopping at each block's end to learn where the blocks lie. zlib
// checks the header and the Adler-32 at the end; data past that is left out, as readers ignore
// it too.
std::optional<DeflateLayout> layoutOf(std::string_view zlib_data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib_data.data()));
    z.avail_in = static_cast<uInt>(zlib_data.size());
    std::array<Bytef, 32 << 10> scratch;
    DeflateLayout layout;
    size_t block_start = 0;
    bool ended = false;
    unsigned char last_byte = 0;
    while (true) {
        z.next_out = scratch.data();
        z.avail_out = scratch.size();
        const int status = inflate(&z, Z_BLOCK);
        const size_t produced = scratch.size() - z.avail_out;
        if (produced > 0) last_byte = scratch[produced - 1];
        if (status == Z_STREAM_END) break;
        if (status != Z_OK) {
            inflateEnd(&z);
            return std::nullopt;
        }
        if (z.data_type & 128) {  // between blocks: the next block's header starts here
            const size_t at = (zlib_data.size() - z.avail_in) * 8 - (z.data_type & 7);
            if (z.data_type & 64) {  // the block just ended was the last
                layout.last_block = block_start;
                layout.end = at;
                ended = true;
            }
            block_start = at;
        }
    }
    layout.adler = z.adler;
    layout.length = z.total_out;
    layout.ends_in_line_end = layout.length > 0 && last_byte == '\n';
    inflateEnd(&z);
    if (!ended) return std::nullopt;
    return layout;
}

// The same for the last stream, whose blocks are copied as they are: only where they end, and
// the length and Adler-32 of what they decode to, are needed (not its last block's header, nor
// whether it ends in a line end). libdeflate finds them in half of zlib's instructions, into
// memory for the whole decoded data; past kMostDecoded, zlib does, a piece at a time.
std::optional<DeflateLayout> endOf(std::string_view zlib_data) {
    constexpr size_t kMostDecoded = 64 << 20;
    // Made once for each thread that joins: making one costs as much as a short stream's decoding.
    thread_local const std::unique_ptr<libdeflate_decompressor,
                                       decltype(&libdeflate_free_decompressor)>
        decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor) return layoutOf(zlib_data);
    std::unique_ptr<unsigned char[]> decoded;
    for (size_t room = std::max<size_t>(4 * zlib_data.size(), 64 << 10); room <= kMostDecoded;
         room *= 4) {
        decoded = std::make_unique_for_overwrite<unsigned char[]>(room);
        size_t in = 0, out = 0;
        const auto status = libdeflate_zlib_decompress_ex(
            decompressor.get(), zlib_data.data(), zlib_data.size(), decoded.get(), room, &in, &out);
        if (status == LIBDEFLATE_INSUFFICIENT_SPACE) continue;
        if (status != LIBDEFLATE_SUCCESS) return std::nullopt;
        // The blocks end on the byte before the Adler-32, which libdeflate has checked.
        DeflateLayout layout;
        layout.end = (in - 4) * 8;
        layout.length = static_cast<uLong>(out);
        layout.adler = 0;
        for (size_t k = in - 4; k < in; ++k)
            layout.adler = (layout.adler << 8) | static_cast<unsigned char>(zlib_data[k]);
        return layout;
    }
    return layoutOf(zlib_data);
}

}  // namespace

std::optional<std::string> joinZlibStreams(const std::vector<std::string_view>& streams) {
    std::vector<DeflateLayout> layouts;
    size_t size = 0;
    for (size_t k = 0; k < streams.size(); ++k) {
        const std::string_view data = streams[k];
        // No preset dictionary: the data is only the header's two bytes and the blocks.
        if (data.size() < 2 || (static_cast<unsigned char>(data[1]) & 0x20)) return std::nullopt;
        auto layout = k + 1 == streams.size() ? endOf(data) : layoutOf(data);
        if (!layout) return std::nullopt;
        layouts.push_back(*layout);
        size += data.size() + 6;
    }
    if (streams.empty()) return std::nullopt;

    std::string out;
    out.reserve(size + 6);
    out += "\x78\x01";  // deflate, a 32 KiB window, the fastest level noted
    uLong adler = 1;
    for (size_t k = 0; k < streams.size(); ++k) {
        const auto& layout = layouts[k];
        const size_t start = out.size();
        // The blocks, from the byte after the header to the byte the last block ends in.
        out.append(streams[k].substr(2, (layout.end + 7) / 8 - 2));
        adler = adler32_combine(adler, layout.adler, static_cast<z_off_t>(layout.length));
        if (k + 1 == streams.size()) break;

        const size_t header = layout.last_block - 16, end = layout.end - 16;
        out[start + header / 8] = static_cast<char>(out[start + header / 8] & ~(1 << header % 8));
        // A stored block, not the last: three zero bits where the blocks end, zero bits up to
        // the next byte, then its length, the length's complement and its bytes.
        const unsigned used = end % 8;
        if (used != 0) out.back() = static_cast<char>(out.back() & ((1 << used) - 1));
        if (used == 0 || used > 5) out += '\0';
        const bool line_end = !layout.ends_in_line_end;
        out += line_end ? std::string_view("\x01\x00\xfe\xff\n", 5)
                        : std::string_view("\x00\x00\xff\xff", 4);
        if (line_end)
            adler = adler32_combine(adler, adler32(1, reinterpret_cast<const Bytef*>("\n"), 1), 1);
    }
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xff);
    return out;
}

}  // namespace morvane
