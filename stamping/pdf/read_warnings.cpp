// qpdf's account of what it could not read of a source, kept by the object each warning names.

#include <charconv>
#include <optional>
#include <qpdf/QPDFExc.hh>
#include <string_view>
#include <utility>

#include "stamping/pdf/source_document.h"

namespace morvane {

namespace {

// "object 5 0" or "object 5/0" at the start of text: the object, and where its mention ends.
std::optional<std::pair<QPDFObjGen, size_t>> objectAtStart(std::string_view text) {
    constexpr std::string_view prefix = "object ";
    if (!text.starts_with(prefix)) return std::nullopt;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    int obj = 0, gen = 0;
    auto [p, e1] = std::from_chars(begin + prefix.size(), end, obj);
    if (e1 != std::errc() || p == end || (*p != ' ' && *p != '/')) return std::nullopt;
    auto [q, e2] = std::from_chars(p + 1, end, gen);
    if (e2 != std::errc()) return std::nullopt;
    return std::pair{QPDFObjGen(obj, gen), static_cast<size_t>(q - begin)};
}

}  // namespace

std::string objectText(QPDFObjGen og) { return "object " + og.unparse(' '); }

// qpdf names the object a warning is about either as where it was reading ("object 5 0") or at
// the start of its account ("object 5/0: error reading object: ..."). Only accounts of damage
// are kept: qpdf also warns when code asks a null for a key, which tells nothing of the file.
void ReadWarnings::collect() {
    for (const auto& w : src_.getWarnings()) {
        // qpdf warns of an object stream whose filter it lacks as of something unsupported.
        if (w.getErrorCode() == qpdf_e_unsupported) damaged_ = true;
        if (w.getErrorCode() != qpdf_e_damaged_pdf) continue;
        damaged_ = true;
        std::string account = w.getMessageDetail();
        if (w.getObject().empty() && account == "Attempting to reconstruct cross-reference table")
            rebuilt_ = true;
        std::optional<QPDFObjGen> og;
        if (auto at = objectAtStart(w.getObject()); at && at->second == w.getObject().size()) {
            og = at->first;
        } else if (auto named = objectAtStart(account)) {
            og = named->first;
            account.erase(0, named->second);
            account.erase(0, account.find_first_not_of(": "));
        }
        if (og) accounts_.try_emplace(*og, std::move(account));
    }
}

std::optional<std::string> ReadWarnings::unread(QPDFObjGen og) {
    auto told = account(og);
    if (!told && !rebuilt_) return std::nullopt;
    return objectText(og) + ": " + told.value_or("not found in the file");
}

std::string ReadWarnings::describe(QPDFObjGen og, const std::string& otherwise) {
    return objectText(og) + ": " + account(og).value_or(otherwise);
}

std::optional<std::string> ReadWarnings::account(QPDFObjGen og) {
    collect();
    if (const auto told = accounts_.find(og); told != accounts_.end()) return told->second;
    return inObjectStream(og);
}

// qpdf gives null for every object of an object stream it cannot read, and names neither the
// objects nor, where it lacks the stream's filter (/BrotliDecode), the stream.
std::optional<std::string> ReadWarnings::inObjectStream(QPDFObjGen og) {
    if (!damaged_) return std::nullopt;
    if (!xref_) xref_ = src_.getXRefTable();
    const auto entry = xref_->find(og);
    if (entry == xref_->end() || entry->second.getType() != 2) return std::nullopt;
    const QPDFObjGen stream_og(entry->second.getObjStreamNumber(), 0);
    const std::string in = "in object stream " + stream_og.unparse(' ');
    if (const auto told = accounts_.find(stream_og); told != accounts_.end())
        return in + ": " + told->second;
    auto stream = src_.getObject(stream_og);
    if (!stream.isStream()) return in + ", which is no stream";
    // Without a pipeline qpdf only tells whether it can decode the stream.
    if (stream.pipeStreamData(nullptr, 0, qpdf_dl_all, true)) return std::nullopt;
    auto filter = stream.getDict().getKey("/Filter");
    return in + ", whose /Filter " + (filter.isInitialized() ? filter.unparse() : "") +
           " qpdf cannot decode";
}

}  // namespace morvane
