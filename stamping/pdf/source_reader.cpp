#include "stamping/pdf/source_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <qpdf/QPDFExc.hh>

#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/platform/files.h"

namespace morvane {

namespace {

constexpr qpdf_offset_t kAlignment = 4096;

class WindowedFile : public InputSource {
  public:
    // A window no larger than the file and its tail (in whole pages): a batch of small files is
    // mostly small.
    WindowedFile(std::string name, ReadableFile file, std::string tail)
        : name_(std::move(name)),
          file_(std::move(file)),
          tail_(std::move(tail)),
          window_size_(static_cast<size_t>(std::clamp<qpdf_offset_t>(
              (file_.sizeWhenOpened() + static_cast<qpdf_offset_t>(tail_.size()) + kAlignment - 1) /
                  kAlignment * kAlignment,
              kAlignment, 64 << 10))) {}
    WindowedFile(const WindowedFile&) = delete;
    WindowedFile& operator=(const WindowedFile&) = delete;

    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    void rewind() override { pos_ = 0; }
    void unreadCh(char) override { --pos_; }

    // A seek that fails leaves the position where it was, as a file's would; qpdf seeks by
    // lengths read from the file, which may be absurd.
    void seek(qpdf_offset_t offset, int whence) override {
        const qpdf_offset_t base = whence == SEEK_CUR ? pos_ : whence == SEEK_END ? size() : 0;
        qpdf_offset_t next;
        if (__builtin_add_overflow(base, offset, &next) || next < 0)
            throw QPDFExc(qpdf_e_system, name_, "", pos_, "seek outside the file");
        pos_ = next;
    }

    size_t read(char* buffer, size_t length) override {
        if (pos_ < 0) throw QPDFExc(qpdf_e_system, name_, "", pos_, "read before the start");
        last_offset = pos_;
        size_t done = 0;
        while (done < length) {
            if (inWindow(pos_)) {
                const auto from = static_cast<size_t>(pos_ - window_start_);
                const size_t n =
                    std::min(length - done, static_cast<size_t>(window_length_) - from);
                std::memcpy(buffer + done, window_.get() + from, n);
                done += n;
                pos_ += static_cast<qpdf_offset_t>(n);
            } else if (length - done >= window_size_) {
                // A large read goes straight to the caller's buffer.
                const size_t n = readAt(pos_, buffer + done, length - done);
                if (n == 0) break;
                done += n;
                pos_ += static_cast<qpdf_offset_t>(n);
            } else {
                // Aligned, so that a step back to just before the window does not read it
                // all again.
                window_start_ = pos_ - pos_ % kAlignment;
                window_length_ = 0;  // a read that fails must not leave old bytes here
                // Not filled first: the read fills what is read.
                if (!window_) window_ = std::make_unique_for_overwrite<char[]>(window_size_);
                window_length_ =
                    static_cast<qpdf_offset_t>(readAt(window_start_, window_.get(), window_size_));
                if (!inWindow(pos_)) break;  // at or past the end
            }
        }
        if (done == 0 && length > 0) {
            // At the end, as qpdf's own file source does: the position moves to the end.
            pos_ = std::max(pos_, size());
            last_offset = pos_;
        }
        return done;
    }

    qpdf_offset_t findAndSkipNextEOL() override {
        char buf[10240];
        while (true) {
            const qpdf_offset_t start = pos_;
            const size_t len = read(buf, sizeof buf);
            if (len == 0) return pos_;
            const char* end = buf + len;
            const char* eol = std::find_if(static_cast<const char*>(buf), end,
                                           [](char c) { return c == '\r' || c == '\n'; });
            if (eol == end) continue;
            const qpdf_offset_t result = start + (eol - buf);
            pos_ = result;
            char ch;
            while (read(&ch, 1) == 1) {
                if (ch != '\r' && ch != '\n') {
                    unreadCh(ch);
                    break;
                }
            }
            return result;
        }
    }

    void releaseWindow() {
        window_.reset();
        window_length_ = 0;
    }

  private:
    bool inWindow(qpdf_offset_t at) const {
        return at >= window_start_ && at - window_start_ < window_length_;
    }

    // A short read is the end of the file, where the tail goes on.
    size_t readAt(qpdf_offset_t offset, char* into, size_t length) {
        size_t n = readFileAt(offset, into, length);
        if (n < length && !tail_.empty()) {
            const qpdf_offset_t in_tail = offset + static_cast<qpdf_offset_t>(n) - fileSize();
            if (in_tail >= 0 && in_tail < static_cast<qpdf_offset_t>(tail_.size()))
                n += tail_.copy(into + n, length - n, static_cast<size_t>(in_tail));
        }
        return n;
    }

    size_t readFileAt(qpdf_offset_t offset, char* into, size_t length) {
        try {
            return file_.readAt(offset, into, length);
        } catch (const SystemError& e) {
            throw QPDFExc(qpdf_e_system, name_, "", offset,
                          std::string("read failed: ") + e.what());
        }
    }

    qpdf_offset_t size() { return fileSize() + static_cast<qpdf_offset_t>(tail_.size()); }

    qpdf_offset_t fileSize() {
        try {
            return file_.size();
        } catch (const SystemError& e) {
            throw QPDFExc(qpdf_e_system, name_, "", pos_, e.what());
        }
    }

    std::string name_;
    ReadableFile file_;
    std::string tail_;
    size_t window_size_;
    std::unique_ptr<char[]> window_;
    qpdf_offset_t window_start_ = 0;
    qpdf_offset_t window_length_ = 0;
    qpdf_offset_t pos_ = 0;
};

// The file at path, open for reading; the system's refusal in the run's words.
ReadableFile opened(const std::string& path) {
    try {
        return ReadableFile(path);
    } catch (const SystemError& e) {
        throw CopyError(kCannotOpen, e.what(), CopyError::Detail::AfterColon);
    }
}

}  // namespace

void releaseWindow(InputSource& source) {
    if (auto* file = dynamic_cast<WindowedFile*>(&source)) file->releaseWindow();
}

std::shared_ptr<InputSource> openForReading(const std::string& path, std::string tail) {
    ReadableFile file = opened(path);
    if (file.kind() != FileKind::Regular)
        throw file.kind() == FileKind::Folder ? CopyError(kIsAFolder, kNotAPdfFile)
                                              : CopyError(kNotARegularFile);
    return std::make_shared<WindowedFile>(path, std::move(file), std::move(tail));
}

}  // namespace morvane
