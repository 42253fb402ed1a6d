#include "stamping/pdf/pdf_file.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QUtil.hh>
#include <stdexcept>
#include <utility>

namespace morvane {

namespace {

// What is written is passed to the file in pieces of up to this size, and a piece of at least
// kDirectSize as it is.
constexpr size_t kBufferSize = 64 << 10;
constexpr size_t kDirectSize = 16 << 10;
// A cross-reference table row holds an offset in ten digits.
constexpr long long kTableOffsets = 10'000'000'000;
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

}  // namespace

std::string ref(int number) { return std::to_string(number) + " 0 R"; }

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

Compressor::~Compressor() { libdeflate_free_compressor(compressor_); }

std::string Compressor::zlib(std::string_view data) {
    if (!compressor_) compressor_ = libdeflate_alloc_compressor(kDeflateLevel);
    if (!compressor_) throw std::bad_alloc();
    std::string out(libdeflate_zlib_compress_bound(compressor_, data.size()), '\0');
    const size_t size =
        libdeflate_zlib_compress(compressor_, data.data(), data.size(), out.data(), out.size());
    if (size == 0) throw std::logic_error("deflate found its bound too small");
    out.resize(size);
    return out;
}

// The bytes of a stream, passed on to the file as they arrive.
class PdfFile::Sink : public Pipeline {
  public:
    explicit Sink(PdfFile& file) : Pipeline("copy", nullptr), file_(file) {}
    void write(unsigned char const* data, size_t length) override {
        file_.put({reinterpret_cast<const char*>(data), length});
    }
    void finish() override {}

  private:
    PdfFile& file_;
};

// Data of up to kHeldContentSize, as nearly every page's content is, is compressed whole by
// libdeflate; the rest of larger data is compressed by zlib as it comes, so that a page whose
// content decodes to gigabytes is never held.
class PdfFile::Deflating : public Pipeline {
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
            const std::string data = file_.compressor_.zlib(held_);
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

PdfFile::PdfFile(const FileOutput& output, bool object_streams)
    : output_(output), packing_(object_streams) {}

void PdfFile::header(const std::string& version) {
    put("%PDF-" + version + "\n%\xbf\xf7\xa2\xfe\n");
}

int PdfFile::reserve(size_t count) {
    entries_.resize(entries_.size() + count);
    return static_cast<int>(entries_.size() - count);
}

void PdfFile::object(int number, std::string_view body) {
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

void PdfFile::stream(int number, std::string_view keys, long long expected_size, const Data& data) {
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

void PdfFile::deflatedStream(int number, std::string_view keys, const Data& data) {
    Deflating out(*this, number, keys);
    data(out);
    out.close();
}

bool PdfFile::endsInXRefStream() const {
    return offset_ >= kTableOffsets || objectsNeedXRefStream();
}

bool PdfFile::objectsNeedXRefStream() const {
    return packing_ || std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) {
               return e.type == 1 && e.field2 >= kTableOffsets;
           });
}

void PdfFile::finish(int root, int info) {
    flushObjectStream();
    unsigned char id[16];
    QUtil::initializeWithRandomBytes(id, sizeof id);
    const std::string hex = QUtil::hex_encode(std::string(reinterpret_cast<char*>(id), 16));
    std::string trailer_keys = " /Root " + ref(root) + " /ID [<" + hex + "> <" + hex + ">]";
    if (info != 0) trailer_keys += " /Info " + ref(info);
    if (objectsNeedXRefStream()) {
        finishWithXRefStream(trailer_keys);
    } else {
        finishWithXRefTable(trailer_keys);
    }
    flushBuffer();
}

// The source's streams arrive in pieces of ten kilobytes and the rest in far smaller ones;
// stdio's buffer of a page would make a system call of every few of them. A piece as large
// as a stream held whole goes out as it is.
void PdfFile::put(std::string_view s) {
    offset_ += static_cast<long long>(s.size());
    if (buffer_.size() + s.size() > kBufferSize || s.size() >= kDirectSize) flushBuffer();
    if (s.size() >= kDirectSize) {
        output_(s);
    } else {
        buffer_.append(s);
    }
}

void PdfFile::flushBuffer() {
    if (buffer_.empty()) return;
    output_(buffer_);
    buffer_.clear();
}

void PdfFile::streamStart(int number, std::string_view keys, const std::string& length) {
    entries_[number] = {offset_, 0, 1};
    put(std::to_string(number) + " 0 obj\n<<");
    put(keys);
    put(" /Length " + length + " >>\nstream\n");
}

void PdfFile::flushObjectStream() {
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

void PdfFile::finishWithXRefTable(const std::string& trailer_keys) {
    const long long xref = offset_;
    put("xref\n0 " + std::to_string(entries_.size()) + "\n0000000000 65535 f \n");
    for (size_t i = 1; i < entries_.size(); ++i) {
        const std::string offset = std::to_string(entries_[i].field2);
        put(std::string(10 - std::min<size_t>(offset.size(), 10), '0') + offset + " 00000 n \n");
    }
    put("trailer\n<< /Size " + std::to_string(entries_.size()) + trailer_keys + " >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
}

void PdfFile::finishWithXRefStream(const std::string& trailer_keys) {
    const int number = reserve();
    entries_[number] = {offset_, 0, 1};
    // Wide enough for every offset and every object stream's number.
    const long long largest = std::max(offset_, static_cast<long long>(entries_.size()));
    int offset_bytes = 1;
    while (offset_bytes < 8 && (largest >> (8 * offset_bytes)) != 0) ++offset_bytes;
    // Rows of neighbouring objects differ in few bytes: each row is written as its difference
    // from the one before (the PNG "Up" predictor), which deflate packs tightly.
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
    put(std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(entries_.size()) +
        trailer_keys + " /W [1 " + std::to_string(offset_bytes) +
        " 2] /Filter /FlateDecode /DecodeParms << /Columns " + std::to_string(width) +
        " /Predictor 12 >> /Length " + std::to_string(data.size()) + " >>\nstream\n");
    put(data);
    put("\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
}

}  // namespace morvane
