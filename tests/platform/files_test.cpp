// What the core asks of the system about files and folders: the names a folder lists, whether a
// file is still the one read earlier, and what a path names when it is opened.
#include "stamping/platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> names;
    forEachEntryName(folder.native(), [&](std::string_view name) { names.emplace_back(name); });
    return names;
}

// Every name comes back byte for byte, in the order the system lists them (the order a run
// walks), and only the entries' names: Japanese ones, spaces and line breaks, hidden files,
// folders and links among them, and a name that is no UTF-8 at all, as another system may have
// written it.
TEST(PlatformFiles, AFolderListsEveryNameAsTheSystemHoldsIt) {
    TempDir dir;
    const std::vector<std::string> names = {
        "甲第1号証.pdf", "資料 (2).PDF", "添付資料-１０_int_pg.pdf",
        "a\nb.pdf",      ".hidden",      "\xff\xfe.pdf",
    };
    for (const auto& name : names) {
        std::ofstream(dir.path / name) << name;
        ASSERT_TRUE(fs::exists(dir.path / name)) << "the file system refused " << name;
    }
    fs::create_directory(dir.path / "フォルダ.pdf");
    fs::create_symlink(dir.path / "gone.pdf", dir.path / "リンク.pdf");

    const std::vector<std::string> listed_here = entryNames(dir.path);
    EXPECT_EQ(listed_here, listed(dir.path)) << "the order the system lists them";
    std::vector<std::string> expected = names;
    expected.insert(expected.end(), {"フォルダ.pdf", "リンク.pdf"});
    std::vector<std::string> sorted = listed_here;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << "each name once, \".\" and \"..\" left out";
}

TEST(PlatformFiles, AFolderThatCannotBeListedFailsWithTheSystemsReason) {
    TempDir dir;
    std::ofstream(dir.path / "a.pdf") << "%PDF-1.4\n";
    const struct {
        const char* meaning;
        fs::path folder;
        const char* reason;
    } cases[] = {
        {"a folder that is not there", dir.path / "gone", "No such file or directory"},
        {"a file", dir.path / "a.pdf", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        try {
            entryNames(c.folder);
            ADD_FAILURE() << "it was listed";
        } catch (const SystemError& e) {
            EXPECT_STREQ(e.what(), c.reason) << "the system's words alone";
        }
    }
}

// A file read earlier is the same only while nothing has changed it: a copy put over it is
// another file even with the same bytes and the same time, as a program that saves through a
// temporary leaves it.
TEST(PlatformFiles, AFileIsTheSameUntilItIsChangedOrReplaced) {
    const struct {
        const char* meaning;
        std::function<void(const fs::path&)> change;
        bool same;
    } cases[] = {
        {"left alone", [](const fs::path&) {}, true},
        {"read", [](const fs::path& file) { contentsOf(file); }, true},
        {"grown by a byte",
         [](const fs::path& file) { std::ofstream(file, std::ios::app) << "\n"; }, false},
        {"touched",
         [](const fs::path& file) {
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
         },
         false},
        {"replaced by a copy of the same bytes and time",
         [](const fs::path& file) {
             const fs::path copy = file.parent_path() / ".copy";
             fs::copy_file(file, copy);
             fs::last_write_time(copy, fs::last_write_time(file));
             fs::rename(copy, file);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        const fs::path file = dir.path / "a.pdf";
        writePdf(file, 1);
        const auto before = identityOf(file.native());
        ASSERT_TRUE(before);
        EXPECT_EQ(before->bytes, static_cast<long long>(fs::file_size(file)));
        c.change(file);
        const auto after = identityOf(file.native());
        ASSERT_TRUE(after);
        EXPECT_EQ(*after == *before, c.same);
    }
}

// A link is looked through, to the file a run reads; what cannot be looked at has no identity
// and no size, and says why in the system's words.
TEST(PlatformFiles, IdentityAndSizeAreOfTheFileALinkLeadsTo) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    fs::create_directory(dir.path / "folder.pdf");
    fs::create_symlink(dir.path / "a.pdf", dir.path / "link.pdf");
    fs::create_symlink(dir.path / "gone.pdf", dir.path / "dangling.pdf");
    const long long bytes = static_cast<long long>(fs::file_size(dir.path / "a.pdf"));

    EXPECT_EQ(identityOf((dir.path / "link.pdf").native()),
              identityOf((dir.path / "a.pdf").native()));
    const struct {
        const char* name;
        std::optional<long long> size;
        bool has_identity;
    } cases[] = {
        {"a.pdf", bytes, true},      {"link.pdf", bytes, true},  {"folder.pdf", {}, true},
        {"dangling.pdf", {}, false}, {"missing.pdf", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path / c.name).native();
        EXPECT_EQ(sizeOf(path), c.size);
        std::string reason;
        EXPECT_EQ(identityOf(path, &reason).has_value(), c.has_identity);
        EXPECT_EQ(reason, c.has_identity ? "" : "No such file or directory");
    }
}

// What a path names is told once it is open, and only a path the system cannot open at all is
// refused: a pipe is opened without waiting for a writer.
TEST(PlatformFiles, AnOpenedFileTellsWhatItIs) {
    TempDir dir;
    writeBytes(dir.path / "a.pdf", "%PDF-1.4\n");
    fs::create_directory(dir.path / "folder.pdf");
    ASSERT_EQ(mkfifo((dir.path / "pipe.pdf").c_str(), 0600), 0);
    fs::create_symlink(dir.path / "a.pdf", dir.path / "link.pdf");
    const std::pair<const char*, FileKind> cases[] = {
        {"a.pdf", FileKind::Regular},
        {"link.pdf", FileKind::Regular},
        {"folder.pdf", FileKind::Folder},
        {"pipe.pdf", FileKind::Other},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        const ReadableFile file((dir.path / name).native());
        EXPECT_EQ(file.kind(), kind);
    }
    try {
        ReadableFile((dir.path / "missing.pdf").native());
        ADD_FAILURE() << "a missing file was opened";
    } catch (const SystemError& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
}

// A file that grows while it is read is read to its new end; its size when opened stays.
TEST(PlatformFiles, AnOpenFileIsReadAsItIsNow) {
    TempDir dir;
    writeBytes(dir.path / "a.pdf", "0123456789");
    const ReadableFile file((dir.path / "a.pdf").native());
    std::ofstream(dir.path / "a.pdf", std::ios::app) << "abc";

    EXPECT_EQ(file.sizeWhenOpened(), 10);
    EXPECT_EQ(file.size(), 13);
    char buffer[8];
    const struct {
        long long offset;
        const char* bytes;
    } reads[] = {{0, "01234567"}, {8, "89abc"}, {12, "c"}, {13, ""}, {100, ""}};
    for (const auto& r : reads) {
        SCOPED_TRACE("at " + std::to_string(r.offset));
        const size_t n = file.readAt(r.offset, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), r.bytes);
    }
}

}  // namespace
}  // namespace morvane
