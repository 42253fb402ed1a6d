#include "stamping/copy_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QUtil.hh>
#include <string_view>
#include <utility>

#include "stamping/copy_error.h"
#include "stamping/number_locale.h"
#include "stamping/pdf_number.h"

namespace morvane {

namespace {

// What is written is passed to the file in pieces of up to this size, and a piece of at least
// kDirectSize as it is.
constexpr size_t kBufferSize = 64 << 10;
constexpr size_t kDirectSize = 16 << 10;
// As many objects as qpdf packs into one object stream.
constexpr size_t kObjectsPerStream = 100;
// A stream up to this size is held until its length is known, so its dictionary can say it;
// a larger one goes to the file as it is read, followed by its length as an object of its own.
constexpr long long kHeldStreamSize = 64 << 10;
// Page content concatenated from several streams is held and compressed whole up to this size,
// and beyond it compressed as it comes.
constexpr size_t kHeldContentSize = 8 << 20;
// What the copy compresses itself (object streams of short dictionaries that repeat themselves,
// the cross-reference stream, page content concatenated from several streams) loses little at
// the fastest level of deflate and takes a fraction of the time.
constexpr int kDeflateLevel = 1;

bool isRealVersion(const std::string& v) {
    return v.size() == 3 && v[1] == '.' &&
           ((v[0] == '1' && v[2] >= '0' && v[2] <= '7') || v == "2.0");
}

std::string ref(int number) { return std::to_string(number) + " 0 R"; }

// The decimals of a form's box and matrix: a millionth of a point is finer than any device.
constexpr int kDecimals = 6;

// A name is held decoded; written, a delimiter, a '#' or a byte outside 33..126 needs its # code.
// Not left to qpdf: before 11.4 it writes a '#' bare, so the source's /A#2312 would come back as
// /A#12, another name. qpdf holds a stray '#' of the source (one no hex digits follow) as a NUL,
// and it is written back as it was.
void appendName(std::string& out, const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '/';
    for (size_t i = 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == 0) {
            out += '#';
        } else if (c < 33 || c > 126 || std::strchr("#()<>[]{}/%", c)) {
            out += '#';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Deflate in the zlib format, a buffer at a time: libdeflate takes half of zlib's instructions
// at the same level, and packs a little tighter. Its compressor is made on first use, so a copy
// that compresses nothing (a small file without object streams) never holds one.
class Compressor {
  public:
    Compressor() = default;
    ~Compressor() { libdeflate_free_compressor(compressor_); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    std::string zlib(std::string_view data) {
        if (!compressor_) compressor_ = libdeflate_alloc_compressor(kDeflateLevel);
        if (!compressor_) throw std::bad_alloc();
        std::string out(libdeflate_zlib_compress_bound(compressor_, data.size()), '\0');
        const size_t size =
            libdeflate_zlib_compress(compressor_, data.data(), data.size(), out.data(), out.size());
        if (size == 0) throw std::logic_error("deflate found its bound too small");
        out.resize(size);
        return out;
    }

  private:
    libdeflate_compressor* compressor_ = nullptr;
};

// The file as it is written: object numbers, where each object went, and the object stream
// being filled.
class PdfFile {
  public:
    using Data = std::function<void(Pipeline&)>;

    PdfFile(const CopyOutput& output, bool object_streams)
        : output_(output), packing_(object_streams) {}

    // The bytes of a stream, passed on to the file as they arrive.
    class Sink : public Pipeline {
      public:
        explicit Sink(PdfFile& file) : Pipeline("copy", nullptr), file_(file) {}
        void write(unsigned char const* data, size_t length) override {
            file_.put({reinterpret_cast<const char*>(data), length});
        }
        void finish() override {}

      private:
        PdfFile& file_;
    };

    void header(const std::string& version) { put("%PDF-" + version + "\n%\xbf\xf7\xa2\xfe\n"); }

    std::string compress(std::string_view data) { return compressor_.zlib(data); }

    int reserve(size_t count = 1) {
        entries_.resize(entries_.size() + count);
        return static_cast<int>(entries_.size() - count);
    }

    void object(int number, std::string_view body) {
        if (!packing_) {
            entries_[number] = {offset_, 0, 1};
            put(std::to_string(number) + " 0 obj\n");
            put(body);
            put("\nendobj\n");
            return;
        }
        pack_index_ += std::to_string(number) + " " + std::to_string(pack_body_.size()) + " ";
        pack_body_.append(body);
        pack_body_ += '\n';
        pack_members_.push_back(number);
        if (pack_members_.size() == kObjectsPerStream) flushObjectStream();
    }

    // A stream whose dictionary holds `keys` and a /Length; `data` writes its bytes to the
    // pipeline it is given. expected_size only chooses how the length is found.
    void stream(int number, std::string_view keys, long long expected_size, const Data& data) {
        if (expected_size <= kHeldStreamSize) {
            std::string bytes;
            bytes.reserve(static_cast<size_t>(expected_size));
            Pl_String held("stream", nullptr, bytes);
            data(held);
            streamStart(number, keys, std::to_string(bytes.size()));
            put(bytes);
            put("\nendstream\nendobj\n");
            return;
        }
        const int length = reserve();
        streamStart(number, keys, ref(length));
        const long long start = offset_;
        Sink sink(*this);
        data(sink);
        const long long size = offset_ - start;
        put("\nendstream\nendobj\n");
        object(length, std::to_string(size));
    }

    // A stream compressed here from data made as it is written (a page's content concatenated
    // from several streams), its dictionary holding `keys`, its /Filter among them. Data of up to
    // kHeldContentSize, as nearly every page's content is, is compressed whole by libdeflate;
    // the rest of larger data is compressed by zlib as it comes, so that a page whose content
    // decodes to gigabytes is never held.
    void deflatedStream(int number, std::string_view keys, const Data& data) {
        Deflating out(*this, number, keys);
        data(out);
        out.close();
    }

    void finish(int root) {
        flushObjectStream();
        finishObjects(root);
        flushBuffer();
    }

  private:
    void finishObjects(int root) {
        unsigned char id[16];
        QUtil::initializeWithRandomBytes(id, sizeof id);
        const std::string hex = QUtil::hex_encode(std::string(reinterpret_cast<char*>(id), 16));
        const std::string trailer_keys =
            " /Root " + ref(root) + " /ID [<" + hex + "> <" + hex + ">]";
        if (packing_) {
            finishWithXRefStream(trailer_keys);
            return;
        }
        const long long xref = offset_;
        put("xref\n0 " + std::to_string(entries_.size()) + "\n0000000000 65535 f \n");
        for (size_t i = 1; i < entries_.size(); ++i) {
            const std::string offset = std::to_string(entries_[i].field2);
            put(std::string(10 - std::min<size_t>(offset.size(), 10), '0') + offset +
                " 00000 n \n");
        }
        put("trailer\n<< /Size " + std::to_string(entries_.size()) + trailer_keys +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    }

    struct Entry {
        long long field2 = 0;  // the offset, or the number of the object stream
        int field3 = 0;        // the index in the object stream
        char type = 0;         // 1: at an offset of the file; 2: in an object stream
    };

    // The source's streams arrive in pieces of ten kilobytes and the rest in far smaller ones;
    // stdio's buffer of a page would make a system call of every few of them. A piece as large
    // as a stream held whole goes out as it is.
    void put(std::string_view s) {
        offset_ += static_cast<long long>(s.size());
        if (buffer_.size() + s.size() > kBufferSize || s.size() >= kDirectSize) flushBuffer();
        if (s.size() >= kDirectSize) {
            output_(s);
        } else {
            buffer_.append(s);
        }
    }

    void flushBuffer() {
        if (buffer_.empty()) return;
        output_(buffer_);
        buffer_.clear();
    }

    class Deflating : public Pipeline {
      public:
        Deflating(PdfFile& file, int number, std::string_view keys)
            : Pipeline("page content", nullptr), file_(file), number_(number), keys_(keys) {}
        void write(unsigned char const* data, size_t length) override {
            if (flate_) {
                flate_->write(data, length);
                return;
            }
            held_.append(reinterpret_cast<const char*>(data), length);
            if (held_.size() > kHeldContentSize) startDeflating();
        }
        void finish() override {}
        void close() {
            if (!flate_) {
                const std::string data = file_.compress(held_);
                file_.streamStart(number_, keys_, std::to_string(data.size()));
                file_.put(data);
                file_.put("\nendstream\nendobj\n");
                return;
            }
            flate_->finish();
            const long long size = file_.offset_ - start_;
            file_.put("\nendstream\nendobj\n");
            file_.object(length_, std::to_string(size));
        }

      private:
        void startDeflating() {
            length_ = file_.reserve();
            file_.streamStart(number_, keys_, ref(length_));
            start_ = file_.offset_;
            flate_ = std::make_unique<Pl_Flate>("page content", &sink_, Pl_Flate::a_deflate);
            flate_->write(reinterpret_cast<unsigned char*>(held_.data()), held_.size());
            std::string().swap(held_);
        }

        PdfFile& file_;
        const int number_;
        const std::string keys_;
        std::string held_;
        Sink sink_{file_};
        std::unique_ptr<Pl_Flate> flate_;
        int length_ = 0;
        long long start_ = 0;
    };

    void streamStart(int number, std::string_view keys, const std::string& length) {
        entries_[number] = {offset_, 0, 1};
        put(std::to_string(number) + " 0 obj\n<<");
        put(keys);
        put(" /Length " + length + " >>\nstream\n");
    }

    void flushObjectStream() {
        if (pack_members_.empty()) return;
        const int number = reserve();
        for (size_t i = 0; i < pack_members_.size(); ++i)
            entries_[pack_members_[i]] = {number, static_cast<int>(i), 2};
        const std::string first = std::to_string(pack_index_.size());
        const std::string data = compressor_.zlib(pack_index_ + pack_body_);
        entries_[number] = {offset_, 0, 1};
        put(std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " +
            std::to_string(pack_members_.size()) + " /First " + first +
            " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n");
        put(data);
        put("\nendstream\nendobj\n");
        pack_index_.clear();
        pack_body_.clear();
        pack_members_.clear();
    }

    void finishWithXRefStream(const std::string& trailer_keys) {
        const int number = reserve();
        entries_[number] = {offset_, 0, 1};
        // Wide enough for every offset and every object stream's number.
        const long long largest = std::max(offset_, static_cast<long long>(entries_.size()));
        int offset_bytes = 1;
        while (offset_bytes < 8 && (largest >> (8 * offset_bytes)) != 0) ++offset_bytes;
        // Rows of neighbouring objects differ in few bytes: each row is written as its
        // difference from the one before (the PNG "Up" predictor), which deflate packs tightly.
        const size_t width = static_cast<size_t>(offset_bytes) + 3;
        std::string row(width, '\0'), previous(width, '\0'), rows;
        rows.reserve(entries_.size() * (width + 1));
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry e = i == 0 ? Entry{0, 65535, 0} : entries_[i];
            row[0] = static_cast<char>(e.type);
            for (int b = 0; b < offset_bytes; ++b)
                row[static_cast<size_t>(offset_bytes - b)] =
                    static_cast<char>((e.field2 >> (8 * b)) & 0xff);
            row[width - 2] = static_cast<char>((e.field3 >> 8) & 0xff);
            row[width - 1] = static_cast<char>(e.field3 & 0xff);
            rows += '\2';
            for (size_t k = 0; k < width; ++k) rows += static_cast<char>(row[k] - previous[k]);
            std::swap(row, previous);
        }
        const std::string data = compressor_.zlib(rows);
        const long long at = offset_;
        put(std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " +
            std::to_string(entries_.size()) + trailer_keys + " /W [1 " +
            std::to_string(offset_bytes) + " 2] /Filter /FlateDecode /DecodeParms << /Columns " +
            std::to_string(width) + " /Predictor 12 >> /Length " + std::to_string(data.size()) +
            " >>\nstream\n");
        put(data);
        put("\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
    }

    const CopyOutput& output_;
    const bool packing_;
    long long offset_ = 0;
    std::string buffer_;  // written, not yet passed to the file
    Compressor compressor_;
    std::vector<Entry> entries_{Entry{}};  // object 0 heads the free list
    std::string pack_index_, pack_body_;
    std::vector<int> pack_members_;
};

// A page's content as one stream, where it is one (alone or in an array of one); otherwise it is
// concatenated into its form.
QPDFObjectHandle singleStream(QPDFObjectHandle contents) {
    if (contents.isArray() && contents.getArrayNItems() == 1) return contents.getArrayItem(0);
    return contents;
}

std::string pageUnreadable(long long index, const std::string& why) {
    return std::to_string(index + 1) + " ページ目の内容を読み取れません (" + why + ")";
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
            throw CopyError(pageUnreadable(index, e.what()));
        }
        if (!decoded)
            throw CopyError(pageUnreadable(index, "content stream object " +
                                                      stream.getObjGen().unparse(' ') +
                                                      ": errors while decoding content stream"));
        line_end_due = tracked.last != '\n';
    }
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

// The copy's page forms and the source objects they reach: each object is written once, under
// a number of the copy's, when the first reference to it is written.
class CopyWriter {
  public:
    explicit CopyWriter(PdfFile& file) : file_(file) {}

    // h as it appears inside another object: an indirect object by its reference.
    void appendItem(std::string& out, QPDFObjectHandle h) {
        if (!h.isIndirect()) {
            appendValue(out, h);
            return;
        }
        if (h.isNull()) {  // a reference to nothing, or to a source page
            out += "null";
            return;
        }
        auto [at, added] = numbers_.try_emplace({h.getOwningQPDF(), h.getObjGen()}, 0);
        if (added) {
            at->second = file_.reserve();
            queue_.emplace_back(h, at->second);
        }
        out += ref(at->second);
    }

    // Numbers what forms share: their bounding boxes and resources.
    void reserveShared(const PageForm& form) {
        boxFor(form.bbox);
        if (form.resources.isIndirect()) item(form.resources);
    }

    std::string item(QPDFObjectHandle h) {
        std::string out;
        appendItem(out, h);
        return out;
    }

    void writeForm(int number, PageForm form) {
        auto contents = singleStream(form.contents);
        std::string keys = " /Subtype /Form /BBox " + boxFor(form.bbox);
        if (form.matrix) {
            const auto& m = *form.matrix;
            keys += " /Matrix [";
            for (double x : {m.a, m.b, m.c, m.d, m.e, m.f}) keys += pdfNumber(x, kDecimals) + " ";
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
                return key == "/Subtype" || key == "/BBox" || key == "/Matrix" ||
                       key == "/Resources" || (grouped && key == "/Group");
            });
            file_.stream(number, keys, declaredLength(contents), [&](Pipeline& out) {
                if (!contents.pipeStreamData(&out, nullptr, 0, qpdf_dl_none, true))
                    throw CopyError(pageUnreadable(form.index, "stream data"));
            });
        } else {
            keys += " /Filter /FlateDecode";
            file_.deflatedStream(number, keys, [&](Pipeline& out) {
                concatenateContent(form.contents, form.index, out);
            });
        }
        writeQueued();
    }

    // Writes the source objects referred to so far, and those they refer to.
    void writeQueued() {
        while (!queue_.empty()) {
            auto [h, number] = queue_.back();
            queue_.pop_back();
            if (h.isStream()) {
                writeStream(number, h);
            } else {
                std::string body;
                appendValue(body, h);
                file_.object(number, body);
            }
        }
    }

  private:
    void appendValue(std::string& out, QPDFObjectHandle h) {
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
            for (auto item : h.ditems()) {
                out += ' ';
                appendName(out, item.first);
                out += ' ';
                appendItem(out, item.second);
            }
            out += " >>";
        } else if (h.isName()) {
            appendName(out, h.getName());
        } else {
            // Resolved: unparse() gives an indirect object (a number, a string...) as its
            // reference in the source, which means another object in the copy.
            out += h.unparseResolved();
        }
    }

    // A stream's dictionary but its /Length, for which the copy writes its own, and the keys
    // that `replaced` names.
    void appendStreamKeys(std::string& out, QPDFObjectHandle stream,
                          const std::function<bool(const std::string&)>& replaced) {
        auto items = stream.getDict().getDictAsMap();
        withoutCryptFilter(items);
        for (auto& [key, value] : items) {
            if (key == "/Length" || value.isNull() || replaced(key)) continue;
            out += ' ';
            appendName(out, key);
            out += ' ';
            appendItem(out, value);
        }
    }

    void writeStream(int number, QPDFObjectHandle stream) {
        std::string keys;
        appendStreamKeys(keys, stream, [](const std::string&) { return false; });
        file_.stream(number, keys, declaredLength(stream), [&](Pipeline& out) {
            if (!stream.pipeStreamData(&out, nullptr, 0, qpdf_dl_none, true))
                throw CopyError("PDF として読み取れません (object " +
                                stream.getObjGen().unparse(' ') + ": stream data)");
        });
    }

    // Forms of one page geometry share their bounding box: a reference costs each page a few
    // bytes instead of a whole array.
    std::string boxFor(const Box& b) {
        auto [at, added] = boxes_.try_emplace({b.llx, b.lly, b.urx, b.ury}, 0);
        if (added) {
            at->second = file_.reserve();
            file_.object(at->second, "[" + pdfNumber(b.llx, kDecimals) + " " +
                                         pdfNumber(b.lly, kDecimals) + " " +
                                         pdfNumber(b.urx, kDecimals) + " " +
                                         pdfNumber(b.ury, kDecimals) + "]");
        }
        return ref(at->second);
    }

    PdfFile& file_;
    std::map<std::pair<QPDF*, QPDFObjGen>, int> numbers_;
    std::vector<std::pair<QPDFObjectHandle, int>> queue_;
    std::map<std::array<double, 4>, int> boxes_;
};

std::string copyVersion(const CopyPages& copy, const FileLayout& layout) {
    std::string version = layout.object_streams ? "1.5" : "1.0";
    for (const auto& v : layout.minimum_versions)
        if (isRealVersion(v) && v > version) version = v;
    // A form concatenated from several streams is compressed with Flate, which came with 1.2.
    // Only a source older than that has its pages' contents looked at before they are written.
    if (version < "1.2" && std::any_of(copy.forms.begin(), copy.forms.end(), [](const auto& f) {
            return !singleStream(f.contents).isStream();
        }))
        version = "1.2";
    return version;
}

}  // namespace

FileLayout layoutOf(QPDF& src) {
    FileLayout layout;
    for (const auto& [og, entry] : src.getXRefTable())
        if (entry.getType() == 2) {
            layout.object_streams = true;
            break;
        }
    // A source whose header names no real version is taken as the last of PDF 1.
    const std::string header = src.getPDFVersion();
    layout.minimum_versions.push_back(isRealVersion(header) ? header : "1.7");
    // An updated file may declare a later version in its catalog than in its header.
    // Only versions that exist are taken: a copy declaring "9.9" would puzzle its readers.
    auto version = src.getRoot().getKey("/Version");
    const std::string name = version.isName() ? version.getName() : "";
    if (name.size() == 4 && isRealVersion(name.substr(1)))
        layout.minimum_versions.push_back(name.substr(1));
    return layout;
}

void writeCopyFile(const CopyPages& copy, const FileLayout& layout, const CopyOutput& output,
                   RunProgress& progress) {
    const PdfNumberLocale numbers;
    PdfFile out(output, layout.object_streams);
    out.header(copyVersion(copy, layout));
    CopyWriter objects(out);
    const int catalog = out.reserve();
    const int tree = out.reserve();
    const std::string fonts = objects.item(copy.fonts);
    const long long N = static_cast<long long>(copy.forms.size());

    auto newStream = [&](const std::string& data) {
        const int number = out.reserve();
        out.stream(number, "", 0, [&](Pipeline& p) { p.writeString(data); });
        return number;
    };
    const std::string page_start =
        "<< /Type /Page /Parent " + ref(tree) + " /MediaBox " + copy.media_box;
    std::string kids;
    int head = 0, tail = 0;
    if (N > 0) {
        head = newStream(copy.head);
        if (copy.own) tail = newStream(copy.tail);
    }
    // What many pages refer to comes first, so each reference to it is short; then the pages,
    // their forms and their own content each take a run of numbers, so that the rows of the
    // cross-reference table follow a pattern and compress to a fraction.
    for (const auto& form : copy.forms) objects.reserveShared(form);
    const size_t n = copy.forms.size();
    const int first_page = out.reserve(n), first_form = out.reserve(n);
    const int first_own = copy.own ? out.reserve(n) : 0;
    const long long step = std::max(1LL, N / 100);
    for (long long i = 0; i < N; ++i) {
        if (progress.stopRequested()) throw RunStopped();
        const int form = first_form + static_cast<int>(i);
        objects.writeForm(form, copy.forms[i]);
        std::string contents = ref(head);
        if (copy.own) {
            const int own = first_own + static_cast<int>(i);
            const std::string data = copy.own(copy.forms[i].index);
            out.stream(own, "", 0, [&](Pipeline& p) { p.writeString(data); });
            contents = "[" + contents + " " + ref(own) + " " + ref(tail) + "]";
        }
        const int page = first_page + static_cast<int>(i);
        out.object(page, page_start + " /Resources << /XObject << " + kPageFormName + " " +
                             ref(form) + " >> /Font " + fonts + " >> /Contents " + contents +
                             " >>");
        kids += ref(page) + " ";
        if ((i + 1) % step == 0 || i + 1 == N) progress.pagesWritten(i + 1, N);
    }
    // Not every viewer opens a document without pages, so a source without any gets one blank
    // page: there is no source page to number or label.
    if (N == 0) {
        const int page = out.reserve();
        out.object(page, page_start + " /Resources << >> /Contents " + ref(newStream("")) + " >>");
        kids += ref(page) + " ";
    }
    if (!kids.empty()) kids.pop_back();
    out.object(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                         std::to_string(std::max(N, 1LL)) + " >>");
    std::string catalog_keys = "/Type /Catalog /Pages " + ref(tree);
    if (QPDFObjectHandle layers = copy.layers; layers.isInitialized() && layers.isDictionary())
        catalog_keys += " /OCProperties " + objects.item(layers);
    out.object(catalog, "<< " + catalog_keys + " >>");
    objects.writeQueued();
    out.finish(catalog);
}

}  // namespace morvane
