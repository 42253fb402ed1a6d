#include "stamping/pdf/source_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <random>

#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

std::shared_ptr<InputSource> sourceWith(const TempDir& dir, const std::string& bytes,
                                        const std::string& tail = "") {
    const fs::path file = dir.path / "f.pdf";
    std::ofstream(file, std::ios::binary) << bytes;
    return openForReading(file.native(), tail);
}

// Every read, after any seek, returns the file's bytes at that place, whatever the window holds:
// steps back, jumps across the file, reads larger than the window, reads running past the end,
// and, with a tail, reads across the file's end into the tail; in a large file and in a small
// one, whose window is only as large as the file.
TEST(SourceReader, ReadsTheBytesAtEveryPositionItIsSentTo) {
    for (const size_t file_size : {300000, 5000}) {
        for (const std::string tail : {"", "\ntrailer\n<< >>\n"}) {
            SCOPED_TRACE("a file of " + std::to_string(file_size) + " bytes, tail of " +
                         std::to_string(tail.size()) + " bytes");
            TempDir dir;
            std::mt19937 random(7);
            std::string file_bytes(file_size, '\0');
            for (auto& b : file_bytes) b = static_cast<char>(random());
            auto source = sourceWith(dir, file_bytes, tail);
            const std::string bytes = file_bytes + tail;
            const long long size = static_cast<long long>(bytes.size());
            std::string buffer;
            for (int i = 0; i < 3000; ++i) {
                const long long at = std::uniform_int_distribution<long long>(0, size + 10)(random);
                const size_t length =
                    i % 50 == 0 ? 150000 : std::uniform_int_distribution<size_t>(1, 300)(random);
                source->seek(at, SEEK_SET);
                buffer.resize(length);
                const size_t n = source->read(buffer.data(), length);
                const std::string expected = at < size ? bytes.substr(at, length) : "";
                ASSERT_EQ(std::string(buffer.data(), n), expected) << "at " << at << ", " << length;
                if (n > 0) {
                    EXPECT_EQ(source->getLastOffset(), at);
                }
                EXPECT_EQ(source->tell(),
                          n > 0 ? at + static_cast<long long>(n) : std::max(at, size));
            }
            source->seek(-5, SEEK_END);
            EXPECT_EQ(source->tell(), size - 5);
            char ch;
            source->read(&ch, 1);
            EXPECT_EQ(ch, bytes[size - 5]);
            source->unreadCh(ch);
            EXPECT_EQ(source->tell(), size - 5);
        }
    }
}

// qpdf seeks by lengths read from the file: a seek that cannot be made fails and leaves the
// source where it was, reading on correctly.
TEST(SourceReader, AFailedSeekChangesNothing) {
    TempDir dir;
    auto source = sourceWith(dir, "0123456789");
    const std::pair<long long, int> bad_seeks[] = {
        {-1, SEEK_SET}, {-11, SEEK_END}, {std::numeric_limits<long long>::max(), SEEK_CUR}};
    for (auto [offset, whence] : bad_seeks) {
        source->seek(4, SEEK_SET);
        EXPECT_THROW(source->seek(offset, whence), std::exception) << offset;
        EXPECT_EQ(source->tell(), 4);
        char buf[3];
        ASSERT_EQ(source->read(buf, 3), 3u);
        EXPECT_EQ(std::string(buf, 3), "456");
    }
}

TEST(SourceReader, OnlyRegularFilesAreOpened) {
    TempDir dir;
    EXPECT_THROW(openForReading((dir.path / "missing.pdf").native()), std::exception);
    fs::create_directory(dir.path / "folder.pdf");
    EXPECT_THROW(openForReading((dir.path / "folder.pdf").native()), std::exception);
    // A pipe would block a plain open until some writer came along.
    ASSERT_EQ(mkfifo((dir.path / "pipe.pdf").c_str(), 0600), 0);
    EXPECT_THROW(openForReading((dir.path / "pipe.pdf").native()), std::exception);
}

TEST(SourceReader, FindsTheNextLineEndAndSkipsPastIt) {
    TempDir dir;
    auto source = sourceWith(dir, "abc\r\n\n\rdef\nxyz");
    EXPECT_EQ(source->findAndSkipNextEOL(), 3);
    EXPECT_EQ(source->tell(), 7) << "past every \\r and \\n";
    EXPECT_EQ(source->findAndSkipNextEOL(), 10);
    EXPECT_EQ(source->tell(), 11);
    EXPECT_EQ(source->findAndSkipNextEOL(), 14) << "no line end left: the end of the file";
}

}  // namespace
}  // namespace morvane
