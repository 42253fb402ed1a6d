// How a run names files: which names it takes as PDFs, the names of their copies, and which of a
// folder's names are copies of another of its PDFs.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace morvane {

// ".pdf" exactly, and only when some character other than "." stands before the last dot.
bool hasPdfExtension(const std::string& name);

// name less its final ".pdf" (when it ends so), followed by suffix.
std::string withSuffix(const std::string& name, std::string_view suffix);

// The PDF among pdf_names whose copy, in some mode, bears name: a run stamps such a copy again.
std::optional<std::string> sourceOfCopy(const std::string& name,
                                        const std::set<std::string>& pdf_names);

// The characters of a name as a person counts them: one per code point, and one for each
// malformed UTF-8 sequence.
long long charactersIn(std::string_view name);

}  // namespace morvane
