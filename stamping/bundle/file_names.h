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

// A name as a person reads it: composed (NFC), whatever form the file system gives. macOS writes
// names decomposed, so a name copied from a Mac spells パ as ハ and a combining mark, which reads
// as no letter. Bytes that are not UTF-8 stay as they are.
std::string composedName(std::string_view name);

// The characters of a name as a person counts them, composed: one per code point of its NFC form,
// and one for each malformed UTF-8 sequence.
long long charactersIn(std::string_view name);

}  // namespace morvane
