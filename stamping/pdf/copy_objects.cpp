#include "stamping/pdf/copy_objects.h"

#include <algorithm>
#include <qpdf/Pipeline.hh>

#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/flate_join.h"
#include "stamping/pdf/pdf_number.h"
#include "stamping/pdf/qpdf_extensions.h"

namespace morvane {

namespace {

CopyError pageUnreadable(long long index, const std::string& why) {
    return CopyError(pageContentUnreadable(index + 1), why);
}

// Passes bytes on, noting the last.
class LastByte : public Pipeline {
  public:
    explicit LastByte(Pipeline& next) : Pipeline("page content", &next) {}
    void write(unsigned char const* data, size_t length) override {
        if (length > 0) last = data[length - 1];
        getNext()->write(data, length);
    }
    void finish() override {}
    unsigned char last = 0;
};

// A page's content streams, decoded one after another, each followed by a line end where it
// ends without one, as qpdf joins them (and, unlike qpdf, without holding them all at once).
// An item of /Contents that is no stream is passed over, as viewers do. A stream that cannot be
// decoded fails the copy, naming the page, rather than giving a copy that silently misses part
// of the page.
void concatenateContent(QPDFObjectHandle contents, long long index, Pipeline& out) {
    std::vector<QPDFObjectHandle> streams;
    if (contents.isStream()) streams.push_back(contents);
    if (contents.isArray())
        for (auto item : contents.aitems())
            if (item.isStream()) streams.push_back(item);
    bool line_end_due = false;
    for (auto& stream : streams) {
        if (line_end_due) out.writeCStr("\n");
        LastByte tracked(out);
        bool decoded;
        try {
            decoded = stream.pipeStreamData(&tracked, 0, qpdf_dl_specialized);
        } catch (const std::exception& e) {
            throw pageUnreadable(index, e.what());
        }
        if (!decoded)
            throw pageUnreadable(index, "content stream object " + stream.getObjGen().unparse(' ') +
                                            ": errors while decoding content stream");
        line_end_due = tracked.last != '\n';
    }
}

// Several content streams, each compressed by deflate alone, joined as they are compressed: what
// concatenateContent would give, compressed. Nothing for any other content, or where reading the
// streams fails; concatenateContent then decodes them, or names what it cannot.
std::optional<std::string> joinedFlateContent(QPDFObjectHandle contents) {
    // As much as concatenated content is held whole; beyond that it is compressed as it comes.
    constexpr size_t kMostHeld = 8 << 20;
    if (!contents.isArray()) return std::nullopt;
    std::vector<std::shared_ptr<Buffer>> raw;
    size_t held = 0;
    try {
        for (auto item : contents.aitems()) {
            if (!item.isStream()) return std::nullopt;
            auto dict = item.getDict();
            auto filter = dict.getKey("/Filter");
            if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
            auto parms = dict.getKey("/DecodeParms");
            if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
            if (!filter.isNameAndEquals("/FlateDecode") ||
                !(parms.isNull() || (parms.isDictionary() && parms.getKeys().empty())))
                return std::nullopt;
            raw.push_back(item.getRawStreamData());
            held += raw.back()->getSize();
            if (held > kMostHeld) return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<std::string_view> streams;
    for (const auto& r : raw)
        streams.emplace_back(reinterpret_cast<const char*>(r->getBuffer()), r->getSize());
    return joinZlibStreams(streams);
}

// qpdf gives a stream's data decrypted, past any /Crypt filter of its chain, which told the
// encrypted source's readers how to decrypt it: in the unencrypted copy such a filter is wrong,
// and readers complain of it. It goes, with its parameters, as qpdf's own writer drops it.
void withoutCryptFilter(std::map<std::string, QPDFObjectHandle>& keys) {
    const auto filter = keys.find("/Filter");
    if (filter == keys.end()) return;
    const auto parms = keys.find("/DecodeParms");
    if (filter->second.isNameAndEquals("/Crypt")) {
        if (parms != keys.end()) keys.erase(parms);
        keys.erase(filter);
        return;
    }
    if (!filter->second.isArray()) return;
    auto filters = filter->second.getArrayAsVector();
    // Parameters are paired with the filters only in an array of the same length.
    const bool paired = parms != keys.end() && parms->second.isArray() &&
                        parms->second.getArrayNItems() == static_cast<int>(filters.size());
    std::vector<QPDFObjectHandle> kept_filters, kept_parms;
    for (size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].isNameAndEquals("/Crypt")) continue;
        kept_filters.push_back(filters[i]);
        if (paired) kept_parms.push_back(parms->second.getArrayItem(static_cast<int>(i)));
    }
    if (kept_filters.size() == filters.size()) return;
    filter->second = QPDFObjectHandle::newArray(kept_filters);
    if (paired) parms->second = QPDFObjectHandle::newArray(kept_parms);
}

// The declared length of a stream's data, or 0 where it declares none that is usable. It only
// guides how the data is written: qpdf has already found where a stream really ends.
long long declaredLength(QPDFObjectHandle stream) {
    auto dict = stream.getDict();
    auto length = dict.hasKey("/Length") ? dict.getKey("/Length") : QPDFObjectHandle::newNull();
    return length.isInteger() ? std::max(0LL, length.getIntValue()) : 0;
}

}  // namespace

QPDFObjectHandle singleStream(QPDFObjectHandle contents) {
    if (contents.isArray() && contents.getArrayNItems() == 1) return contents.getArrayItem(0);
    return contents;
}

void CopyObjects::appendItem(std::string& out, QPDFObjectHandle h) {
    if (!h.isIndirect()) {
        appendValue(out, h);
        return;
    }
    h = unreleased(h);
    if (h.isNull()) {  // a reference to nothing, to a source page, or to what qpdf lost
        reportGap(h.getObjGen(), false);
        out += "null";
        return;
    }
    auto [at, added] = numbers_.try_emplace({h.getOwningQPDF(), h.getObjGen()}, 0);
    if (added) {
        at->second = file_.reserve();
        queue_.push_back({h, at->second, page_, part_});
    }
    out += ref(at->second);
}

std::string CopyObjects::item(QPDFObjectHandle h) {
    std::string out;
    appendItem(out, h);
    return out;
}

void CopyObjects::reserveShared(const PageForm& form) {
    page_ = form.index;
    boxFor(form.bbox);
    if (form.resources.isIndirect()) item(form.resources);
}

void CopyObjects::writingFor(DocumentPart part) {
    page_ = -1;
    part_ = part;
}

void CopyObjects::writeForm(int number, const PageForm& form) {
    page_ = form.index;
    object_ = form.page_object;
    reportUnreadContents(form);
    auto contents = singleStream(form.contents);
    std::string keys = " /Subtype /Form /BBox " + boxFor(form.bbox);
    if (form.matrix) {
        const auto& m = *form.matrix;
        keys += " /Matrix [";
        for (double x : {m.a, m.b, m.c, m.d, m.e, m.f})
            keys += pdfNumber(x, kGeometryDecimals) + " ";
        keys.back() = ']';
    }
    keys += " /Resources ";
    if (form.resources.isDictionary()) {
        appendItem(keys, form.resources);
    } else {
        keys += "<< >>";
    }
    const bool grouped = form.group.isDictionary();
    if (grouped) {
        keys += " /Group ";
        appendItem(keys, form.group);
    }
    if (contents.isStream()) {
        // The stream's own keys say how its bytes are encoded.
        appendStreamKeys(keys, contents, [grouped](const std::string& key) {
            return key == "/Subtype" || key == "/BBox" || key == "/Matrix" || key == "/Resources" ||
                   (grouped && key == "/Group");
        });
        file_.stream(number, keys, declaredLength(contents), [&](Pipeline& out) {
            if (!contents.pipeStreamData(&out, nullptr, 0, qpdf_dl_none, true))
                throw pageUnreadable(form.index, "stream data");
        });
    } else if (auto joined = joinedFlateContent(contents)) {
        keys += " /Filter /FlateDecode";
        file_.stream(number, keys, static_cast<long long>(joined->size()),
                     [&](Pipeline& out) { out.writeString(*joined); });
    } else {
        keys += " /Filter /FlateDecode";
        file_.deflatedStream(number, keys, [&](Pipeline& out) {
            concatenateContent(form.contents, form.index, out);
        });
    }
    writeQueued();
}

void CopyObjects::writeQueued() {
    while (!queue_.empty()) {
        auto [h, number, page, part] = queue_.back();
        queue_.pop_back();
        page_ = page;
        part_ = part;
        object_ = h.getObjGen();
        if (h.isStream()) {
            writeStream(number, h);
        } else {
            std::string body;
            appendValue(body, h);
            file_.object(number, body);
        }
    }
}

void CopyObjects::appendValue(std::string& out, QPDFObjectHandle h) {
    if (h.isArray()) {
        out += '[';
        for (auto item : h.aitems()) {
            appendItem(out, item);
            out += ' ';
        }
        if (out.back() == ' ') out.pop_back();
        out += ']';
    } else if (h.isDictionary()) {
        out += "<<";
        for (auto& [key, value] : h.getDictAsMap()) appendEntry(out, key, value);
        out += " >>";
    } else if (h.isName()) {
        appendName(out, h.getName());
    } else {
        // Resolved: unparse() gives an indirect object (a number, a string...) as its
        // reference in the source, which means another object in the copy.
        out += h.unparseResolved();
    }
}

void CopyObjects::appendEntry(std::string& out, const std::string& key, QPDFObjectHandle value) {
    value = unreleased(value);
    // A null value is a missing key, unless qpdf could not read what the key named.
    if (value.isNull()) {
        if (value.isIndirect()) reportGap(value.getObjGen(), false);
        return;
    }
    // qpdf keeps what follows a key it cannot read under a made-up name.
    if (key.starts_with("/QPDFFake")) reportGap(object_, true);
    out += ' ';
    appendName(out, key);
    out += ' ';
    appendItem(out, value);
}

void CopyObjects::release(QPDFObjectHandle content,
                          const std::function<QPDFObjectHandle(QPDFObjGen)>& read_again) {
    // Past this, the numbers' bits would weigh more than the contents.
    constexpr size_t kMostNumbers = size_t{1} << 26;
    if (!content.isIndirect() || !read_again) return;
    QPDF* owner = content.getOwningQPDF();
    const auto number = static_cast<size_t>(content.getObjGen().getObj());
    if ((released_from_ && owner != released_from_) || number >= kMostNumbers) return;
    released_from_ = owner;
    if (!reader_) reader_ = read_again;  // the same for every content of a copy
    if (released_.size() <= number) released_.resize(number + 1);
    released_[number] = true;
    forgetObject(*owner, content.getObjGen());
}

// h, or, where h is a content released, the same object read again: once, so that every
// reference to it leads to one object of the copy. Another generation of a number released is
// read again too, as it stands in the file.
QPDFObjectHandle CopyObjects::unreleased(QPDFObjectHandle h) {
    if (!released_from_ || !h.isIndirect() || h.getOwningQPDF() != released_from_) return h;
    const QPDFObjGen og = h.getObjGen();
    const auto number = static_cast<size_t>(og.getObj());
    if (number >= released_.size() || !released_[number]) return h;
    auto [at, added] = read_again_.try_emplace(og);
    if (added) at->second = reader_(og);
    return at->second;
}

void CopyObjects::reportGap(QPDFObjGen og, bool keys_lost) {
    if (gaps_.emplace(og, keys_lost).second)
        progress_.gapWritten({page_, og.getObj(), og.getGen(), keys_lost, part_});
}

// A page's content that qpdf could not read is null, which the form passes over like any item of
// /Contents that is no stream.
void CopyObjects::reportUnreadContents(const PageForm& form) {
    auto report = [this](QPDFObjectHandle item) {
        if (item.isIndirect() && item.isNull()) reportGap(item.getObjGen(), false);
    };
    QPDFObjectHandle contents = form.contents;
    report(contents);
    if (contents.isArray())
        for (auto item : contents.aitems()) report(item);
}

// A stream's dictionary but its /Length, for which the copy writes its own, and the keys
// that `replaced` names.
void CopyObjects::appendStreamKeys(std::string& out, QPDFObjectHandle stream,
                                   const std::function<bool(const std::string&)>& replaced) {
    auto items = stream.getDict().getDictAsMap();
    withoutCryptFilter(items);
    for (auto& [key, value] : items) {
        if (key == "/Length" || replaced(key)) continue;
        appendEntry(out, key, value);
    }
}

void CopyObjects::writeStream(int number, QPDFObjectHandle stream) {
    std::string keys;
    appendStreamKeys(keys, stream, [](const std::string&) { return false; });
    file_.stream(number, keys, declaredLength(stream), [&](Pipeline& out) {
        if (!stream.pipeStreamData(&out, nullptr, 0, qpdf_dl_none, true))
            throw CopyError(kNotReadableAsPdf,
                            "object " + stream.getObjGen().unparse(' ') + ": stream data");
    });
}

// Forms of one page geometry share their bounding box: a reference costs each page a few
// bytes instead of a whole array.
std::string CopyObjects::boxFor(const Box& b) {
    auto [at, added] = boxes_.try_emplace({b.llx, b.lly, b.urx, b.ury}, 0);
    if (added) {
        at->second = file_.reserve();
        file_.object(at->second, "[" + pdfNumber(b.llx, kGeometryDecimals) + " " +
                                     pdfNumber(b.lly, kGeometryDecimals) + " " +
                                     pdfNumber(b.urx, kGeometryDecimals) + " " +
                                     pdfNumber(b.ury, kGeometryDecimals) + "]");
    }
    return ref(at->second);
}

}  // namespace morvane
