// A PDF file's syntax as it is written: numbered objects, streams, object streams and the
// cross-reference section. What goes into the file, and under which numbers, is the caller's.
#pragma once

#include <functional>
#include <memory>
#include <qpdf/Pipeline.hh>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_compressor;

namespace morvane {

// Where a file's bytes go, in order: pieces of up to 64 KiB, or a large stream's whole.
using FileOutput = std::function<void(std::string_view bytes)>;

// "12 0 R".
std::string ref(int number);

// Appends a name, held decoded with its slash, as PDF writes it: a delimiter, a '#' or a byte
// outside 33..126 in its # code.
void appendName(std::string& out, const std::string& name);

// Deflate in the zlib format, a buffer at a time: libdeflate takes half of zlib's instructions
// at the same level, and packs a little tighter. Its compressor is made on first use, so a copy
// that compresses nothing (a small file without object streams) never holds one.
class Compressor {
  public:
    Compressor() = default;
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    std::string zlib(std::string_view data);

  private:
    libdeflate_compressor* compressor_ = nullptr;
};

// The file as it is written: object numbers, where each object went, and the object stream
// being filled. An object is written under a number reserved for it, in any order.
class PdfFile {
  public:
    // Writes a stream's bytes to the pipeline it is given.
    using Data = std::function<void(Pipeline&)>;

    // With object_streams, objects other than streams are packed into object streams and the
    // file ends in a cross-reference stream.
    PdfFile(const FileOutput& output, bool object_streams);

    void header(const std::string& version);

    // count new object numbers, in a run; the first of them.
    int reserve(size_t count = 1);
    // Makes room for this many objects in all, so that a copy of many pages does not hold its
    // table of objects twice over while it grows.
    void expect(size_t objects) { entries_.reserve(objects); }

    // An object that is not a stream, written as body.
    void object(int number, std::string_view body);

    // A stream whose dictionary holds `keys` and a /Length. expected_size only chooses how the
    // length is found.
    void stream(int number, std::string_view keys, long long expected_size, const Data& data);

    // A stream compressed here from data made as it is written (a page's content concatenated
    // from several streams), its dictionary holding `keys`, its /Filter among them.
    void deflatedStream(int number, std::string_view keys, const Data& data);

    // Whether the file ends in a cross-reference stream: where objects go into object streams,
    // and where an object lies beyond what the ten digits of a cross-reference table row hold.
    // Asked before the last object is written, it tells for that object too.
    bool endsInXRefStream() const;

    // The cross-reference section and trailer, whose catalog is object root and whose document
    // information, unless 0, is object info.
    void finish(int root, int info = 0);

  private:
    struct Entry {
        long long field2 = 0;  // the offset, or the number of the object stream
        int field3 = 0;        // the index in the object stream
        char type = 0;         // 1: at an offset of the file; 2: in an object stream
    };
    class Sink;
    class Deflating;

    bool objectsNeedXRefStream() const;
    void put(std::string_view s);
    void flushBuffer();
    void streamStart(int number, std::string_view keys, const std::string& length);
    void flushObjectStream();
    void finishWithXRefTable(const std::string& trailer_keys);
    void finishWithXRefStream(const std::string& trailer_keys);

    const FileOutput& output_;
    const bool packing_;
    long long offset_ = 0;
    std::string buffer_;  // written, not yet passed to the file
    Compressor compressor_;
    std::vector<Entry> entries_{Entry{}};  // object 0 heads the free list
    std::string pack_index_, pack_body_;
    std::vector<int> pack_members_;
};

}  // namespace morvane
