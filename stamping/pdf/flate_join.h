// Content streams joined without compressing them again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// One zlib stream (RFC 1950) whose data is that of the given streams, one after another, each
// but the last followed by a line end where its data does not end with one. Their deflate
// blocks are copied as they stand: each stream's last block loses its mark of the last, and a
// stored block carries the line end and brings the next stream onto a byte boundary. Inflating
// them is what it costs, a fraction of deflating them anew.
// Nothing when a stream is not whole zlib data with no preset dictionary: the caller then
// decodes and compresses anew, as it always can.
std::optional<std::string> joinZlibStreams(const std::vector<std::string_view>& streams);

}  // namespace morvane
