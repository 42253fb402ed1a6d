// Faults around a run: a full disk, a read-only folder, a source that changes under the run, a
// process killed while saving. Whatever happens, an output path holds either what it held
// before or a complete copy, and no temporary file outlives a failure the program saw.
//
// Tests run as root in CI, where file modes stop nothing, so each fault is made with a mechanism
// that binds root too (a resource limit, a read-only mount, a child that gives up root); a test
// whose mechanism this machine refuses skips and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "stamping/bundle/file_names.h"
#include "stamping/copy/copy_document.h"
#include "stamping/copy/stamped_copy.h"
#include "stamping/pdf/save_copy.h"
#include "stamping/run.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

RunSettings defaults() { return toRunSettings(FormValues{}); }

// What a child reports back through its exit status.
enum ChildResult { kCopied = 0, kCopyError = 1, kOtherError = 2, kUnavailable = 77 };

// Runs body in a forked child, so limits, mounts and a dropped identity stay there.
int inChild(const std::function<int()>& body) {
    std::cout << std::flush;
    const pid_t pid = fork();
    if (pid == 0) {
        int code;
        try {
            code = body();
        } catch (const CopyError& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = kCopyError;
        } catch (...) {
            code = kOtherError;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stampInto(const fs::path& folder) {
    stampedCopy((folder / "a.pdf").native(), (folder / "a_pg.pdf").native(), defaults(),
                StampMode::PageNumbers);
}

// A folder holding a source a.pdf and an old copy a_pg.pdf of another file.
struct FolderWithOldCopy {
    FolderWithOldCopy(int pages = 20) {
        writePdf(dir.path / "a.pdf", pages);
        writePdf(dir.path / "a_pg.pdf", 1);
        source = contentsOf(dir.path / "a.pdf");
        old_copy = contentsOf(dir.path / "a_pg.pdf");
    }
    void expectUntouched() const {
        EXPECT_EQ(contentsOf(dir.path / "a.pdf"), source) << "the source is only read";
        EXPECT_EQ(contentsOf(dir.path / "a_pg.pdf"), old_copy) << "the old copy stays as it was";
        EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"a.pdf", "a_pg.pdf"}))
            << "no temporary file is left";
    }
    TempDir dir;
    std::string source, old_copy;
};

// Whether the folder's file system makes unnamed files, which vanish with their process.
bool hasUnnamedFiles(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

const char* nameOf(Temporary kind) { return kind == Temporary::Unnamed ? "unnamed" : "named"; }

// Saves the stamped copy of source at output as a run does, but with the kind of temporary file
// the test chooses.
void saveCopyOf(const fs::path& source, const fs::path& output, Temporary kind,
                RunProgress& progress) {
    saveCopy(buildCopy(source.native(), defaults(), StampMode::PageNumbers, progress),
             output.native(), progress, kind);
}

// Progress that acts once the writer reports a share of the pages written.
struct ActWhenWritten : RunProgress {
    ActWhenWritten(double share, std::function<void()> act) : share(share), act(std::move(act)) {}
    void pagesWritten(long long j, long long N) override {
        if (!acted && j >= share * N) {
            acted = true;
            act();
        }
    }
    double share;
    std::function<void()> act;
    bool acted = false;
};

bool isTemporaryName(const std::string& name) {
    return name.size() == 15 && name.starts_with(".morvane-") &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                  9) == std::string::npos;
}

std::vector<std::string> temporariesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& name : namesIn(folder))
        if (isTemporaryName(name)) found.push_back(name);
    return found;
}

// The disk fills at every stage of the save, down to its last byte: the file-size limit makes
// each write past it fail as a full disk would (EFBIG once SIGXFSZ is ignored).
TEST(Faults, ADiskThatFillsDuringTheSaveLeavesTheOldCopy) {
    constexpr int kPages = 80;  // enough for a copy larger than two stdio buffers
    FolderWithOldCopy f(kPages);
    {
        TempDir probe;
        stampedCopy((f.dir.path / "a.pdf").native(), (probe.path / "a_pg.pdf").native(), defaults(),
                    StampMode::PageNumbers);
        f.old_copy = contentsOf(f.dir.path / "a_pg.pdf");
        const rlim_t full_size = fs::file_size(probe.path / "a_pg.pdf");
        ASSERT_GT(full_size, 8192u) << "the copy spans several stdio buffers";
        for (const rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{4096}, full_size / 2,
                                   full_size - 100, full_size - 1}) {
            SCOPED_TRACE("room for " + std::to_string(limit) + " of " + std::to_string(full_size) +
                         " bytes");
            const int result = inChild([&] {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit rl{limit, limit};
                if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return int(kUnavailable);
                stampInto(f.dir.path);
                return int(kCopied);
            });
            ASSERT_NE(result, kUnavailable) << "setrlimit refused";
            EXPECT_EQ(result, kCopyError) << "a copy that did not fit was reported saved";
            f.expectUntouched();
        }
        // With exactly enough room the copy is saved, so the limits above did bite.
        const int result = inChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{full_size, full_size};
            setrlimit(RLIMIT_FSIZE, &rl);
            stampInto(f.dir.path);
            return int(kCopied);
        });
        EXPECT_EQ(result, kCopied);
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(f.dir.path / "a_pg.pdf", &report)) << report;
        EXPECT_EQ(pageCount(f.dir.path / "a_pg.pdf"), kPages);
    }
}

// A small file system of the child's own at folder: tmpfs of `size` bytes, in a mount namespace
// (of a user namespace too where the tests do not run as root), gone with the child.
bool smallDiskAt(const fs::path& folder, const std::string& size) {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// The disk fills as it does for real (ENOSPC, where the file-size limit above gives EFBIG): the
// failure says so and names the folder, with the system's own words, whichever write found it,
// one of many pages or one inside the stream of a large page; the writer stops there rather than
// writing the rest of the copy into nothing; and nothing is left on the disk.
TEST(Faults, AFullDiskIsToldWithItsFolderAndTheWriterStopsThere) {
    // One page whose content stream is far larger than the disk: its bytes go out while qpdf
    // reads them, which takes an exception from the output for damage of its own.
    std::string content;
    for (int i = 0; content.size() < 400'000; ++i)
        content += "BT /F1 12 Tf 72 " + std::to_string(100 + i % 600) + " Td (Line " +
                   std::to_string(i) + ") Tj ET\n";
    const std::string large_page = rawPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R"
         " >> >> /Contents 5 0 R >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", pdfStream("", content)});
    const struct {
        const char* meaning;
        std::function<void(const fs::path&)> make;
        long long pages;
    } cases[] = {
        {"a copy of many small pages", [](const fs::path& file) { writePdf(file, 2000); }, 2000},
        {"a page larger than the disk", [&](const fs::path& file) { writeBytes(file, large_page); },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir sources, disk, report;
        const fs::path source = sources.path / "a.pdf";
        c.make(source);
        const int result = inChild([&] {
            if (!smallDiskAt(disk.path, "64k")) return int(kUnavailable);
            struct LastPage : RunProgress {
                void pagesWritten(long long j, long long) override { last = j; }
                long long last = 0;
            } progress;
            try {
                stampedCopy(source.native(), (disk.path / "a_pg.pdf").native(), defaults(),
                            StampMode::PageNumbers, progress);
            } catch (const CopyError& e) {
                std::ofstream(report.path / "said") << e.what() << '\n'
                                                    << progress.last << '\n'
                                                    << namesIn(disk.path).size();
                return int(kCopyError);
            }
            return int(kCopied);
        });
        if (result == kUnavailable)
            GTEST_SKIP() << "this machine lets no mount namespace be made, nor a tmpfs mounted";
        ASSERT_EQ(result, kCopyError) << "a copy that did not fit was reported saved";
        std::ifstream said(report.path / "said");
        std::string message;
        long long last_page = 0;
        size_t left = 0;
        std::getline(said, message);
        said >> last_page >> left;
        EXPECT_EQ(message, source.native() + ": ディスクに空きがありません (" + disk.path.native() +
                               "): No space left on device");
        if (c.pages > 1) EXPECT_LT(last_page, c.pages / 2) << "pages were written past the failure";
        EXPECT_EQ(left, 0u) << "something was left on the full disk";
    }
}

// Stamps a.pdf in folder; a failure counts only when it is for want of a place to write the
// copy, not for anything else (a source the child could not read, say).
int stampWithNoRoomToWrite(const fs::path& folder) {
    try {
        stampInto(folder);
        return kCopied;
    } catch (const CopyError& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        return std::string(e.what()).find("一時ファイルを作れません") != std::string::npos
                   ? int(kCopyError)
                   : int(kOtherError);
    }
}

void expectReadOnlyFolderFails(int result, const FolderWithOldCopy& f) {
    EXPECT_EQ(result, kCopyError) << "a copy was written into a read-only folder";
    f.expectUntouched();
}

// The folder seen through a read-only bind mount, in a mount namespace of the child's own so
// nothing outlives the test.
TEST(Faults, AReadOnlyMountedFolderFailsTheCopyAndChangesNothing) {
    FolderWithOldCopy f;
    TempDir view;
    const int result = inChild([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(f.dir.path.c_str(), view.path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, view.path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0)
            return int(kUnavailable);
        return stampWithNoRoomToWrite(view.path);
    });
    if (result == kUnavailable)
        GTEST_SKIP() << "this machine allows no read-only bind mount (needs CAP_SYS_ADMIN)";
    expectReadOnlyFolderFails(result, f);
}

// The same folder made read-only by its mode, with the copy made by a user the mode binds:
// nobody (65534) when the tests run as root.
TEST(Faults, AFolderWithoutWritePermissionFailsTheCopyAndChangesNothing) {
    FolderWithOldCopy f;
    fs::permissions(f.dir.path, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const int result = inChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return int(kUnavailable);
        if (access((f.dir.path / "a.pdf").c_str(), R_OK) != 0) return int(kUnavailable);
        return stampWithNoRoomToWrite(f.dir.path);
    });
    fs::permissions(f.dir.path, fs::perms::owner_write, fs::perm_options::add);
    if (result == kUnavailable)
        GTEST_SKIP() << "cannot give up root here, or the unprivileged user cannot read the source";
    expectReadOnlyFolderFails(result, f);
}

TEST(Faults, AReadOnlyOldCopyIsReplacedByTheCompleteCopy) {
    FolderWithOldCopy f(3);
    fs::permissions(f.dir.path / "a_pg.pdf",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    stampInto(f.dir.path);
    std::string report;
    EXPECT_TRUE(qpdfCheckClean(f.dir.path / "a_pg.pdf", &report)) << report;
    EXPECT_EQ(pageCount(f.dir.path / "a_pg.pdf"), 3);
    EXPECT_EQ(contentsOf(f.dir.path / "a.pdf"), f.source);
    EXPECT_EQ(namesIn(f.dir.path).size(), 2u);
}

TEST(Faults, AFolderAtTheOutputPathFailsTheCopyAndStays) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 2);
    fs::create_directories(dir.path / "a_pg.pdf" / "inside");
    try {
        stampInto(dir.path);
        FAIL() << "a folder was replaced";
    } catch (const CopyError& e) {
        EXPECT_NE(std::string(e.what()).find("a.pdf"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_directory(dir.path / "a_pg.pdf" / "inside"));
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"a.pdf", "a_pg.pdf"}));
}

// A save that fails says which of its steps failed, in the run's words, and why, in the system's:
// no temporary file could be made in the folder, or the copy could not take its name. Either way
// nothing is left behind.
TEST(Faults, AFailedSaveSaysWhichStepFailedAndWhy) {
    TempDir dir;
    const std::string gone = (dir.path / "gone").native();
    const std::string folder_at_output = (dir.path / "a_pg.pdf").native();
    fs::create_directory(folder_at_output);
    const struct {
        const char* meaning;
        std::string output_file;
        std::string message;
    } cases[] = {
        {"a folder that is not there", gone + "/a_pg.pdf",
         "一時ファイルを作れません (" + gone + "): No such file or directory"},
        {"a folder at the output's name", folder_at_output,
         "保存できません (" + folder_at_output + "): Is a directory"},
    };
    for (const Temporary kind : {Temporary::Unnamed, Temporary::Named}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(kind)) + " temporary, " + c.meaning);
            try {
                saveIntoPlace(
                    c.output_file, [](const SaveOutput& out) { out("%PDF-1.0\n"); }, kind);
                ADD_FAILURE() << "the save succeeded";
            } catch (const CopyError& e) {
                EXPECT_EQ(e.what(), c.message);
            }
            EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"a_pg.pdf"});
        }
    }
}

// An output stream that calls back on every flushed line, so a test can act between the
// listing and a later source's turn.
struct LineHook : std::stringbuf {
    std::function<void(const std::string& text_so_far)> on_line;
    int sync() override {
        on_line(str());
        return 0;
    }
};

struct ChangedSource {
    const char* what;
    std::function<void(const fs::path& file)> change;
    bool fails;
};

TEST(Faults, ASourceChangedBetweenTheListingAndItsTurn) {
    const ChangedSource cases[] = {
        {"removed", [](auto& file) { fs::remove(file); }, true},
        {"replaced by a folder",
         [](auto& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         true},
        {"replaced by text",
         [](auto& file) { std::ofstream(file, std::ios::trunc) << "gone to lunch\n"; }, true},
        {"replaced by another PDF", [](auto& file) { writePdf(file, 5); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 2);
        writePdf(dir.path / "b.pdf", 2);
        std::vector<std::string> order;
        for (const auto& entry : fs::directory_iterator(dir.path))
            order.push_back(entry.path().filename().native());
        const fs::path second = dir.path / order[1];

        LineHook hook;
        bool changed = false;
        hook.on_line = [&](const std::string&) {
            if (!changed) c.change(second);  // during the first source's turn
            changed = true;
        };
        std::ostream out(&hook);
        FormValues form;
        std::string error;
        {
            ChangeDir in(dir.path);
            try {
                run(form, out);
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        const std::string stem = order[1].substr(0, 1);
        if (c.fails) {
            EXPECT_NE(error.find(order[1]), std::string::npos) << "names the file: " << error;
            EXPECT_TRUE(hook.str().ends_with(order[1] + "を読み込んでいます.\n")) << hook.str();
            const std::string first_copy = order[0].substr(0, 1) + "_pg.pdf";
            for (const auto& name : namesIn(dir.path))
                EXPECT_TRUE(name == order[0] || name == order[1] || name == first_copy)
                    << "no copy of the changed source and no temporary file: " << name;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(pageCount(dir.path / (stem + "_pg.pdf")), 5) << "the file found at its turn";
        }
    }
}

// A source changed while its own copy is made, half-way through the writing: the pages after
// the change would come from another file, or from none. The copy is not put into place, the
// old one stays, and the failure names the source; a source left alone is copied.
TEST(Faults, ASourceChangedWhileItsCopyIsMadeGivesNoCopy) {
    const struct {
        const char* meaning;
        std::function<void(const fs::path&)> change;  // none: left alone
    } cases[] = {
        {"cut short in place",
         [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) * 6 / 10); }},
        {"replaced by another file",
         [](const fs::path& file) {
             writePdf(file.native() + ".new", 3);
             fs::rename(file.native() + ".new", file);
         }},
        {"written to, keeping its size",
         [](const fs::path& file) {
             std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).put('%');
             const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
             utimensat(AT_FDCWD, file.c_str(), later, 0);
         }},
        {"left alone", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        FolderWithOldCopy f(400);
        const fs::path source = f.dir.path / "a.pdf";
        ActWhenWritten progress(0.5, [&] {
            if (c.change) c.change(source);
        });
        std::string said;
        try {
            stampedCopy(source.native(), (f.dir.path / "a_pg.pdf").native(), defaults(),
                        StampMode::PageNumbers, progress);
        } catch (const CopyError& e) {
            said = e.what();
        }
        ASSERT_TRUE(progress.acted) << "the writing never reached half-way";
        if (!c.change) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(pageCount(f.dir.path / "a_pg.pdf"), 400);
            continue;
        }
        EXPECT_EQ(said, source.native() + ": 読み込み中にファイルが変更されました");
        EXPECT_EQ(contentsOf(f.dir.path / "a_pg.pdf"), f.old_copy) << "the old copy stays";
        EXPECT_EQ(namesIn(f.dir.path), (std::set<std::string>{"a.pdf", "a_pg.pdf"}))
            << "no temporary file is left";
    }
}

// A process killed at a random moment of its save: the output path holds the old copy or a
// complete one, and whatever it left behind is never taken for a source.
TEST(Faults, AProcessKilledDuringTheSaveLeavesTheOldOrACompleteCopy) {
    constexpr int kPages = 1500;
    FolderWithOldCopy f(kPages);
    // How long one whole copy takes here, to spread the kills over it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(inChild([&] {
                  stampedCopy((f.dir.path / "a.pdf").native(), (f.dir.path / "probe").native(),
                              defaults(), StampMode::PageNumbers);
                  return int(kCopied);
              }),
              kCopied);
    const auto whole = std::chrono::steady_clock::now() - start;
    fs::remove(f.dir.path / "probe");

    std::mt19937 random(std::random_device{}());
    int interrupted = 0, finished = 0, leftovers = 0;
    for (int round = 0; round < 6; ++round) {
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole) *
                           std::uniform_real_distribution<>(0.05, 1.5)(random);
        std::cout << std::flush;
        const pid_t pid = fork();
        if (pid == 0) {
            stampInto(f.dir.path);
            _exit(0);
        }
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
        const std::string now = contentsOf(f.dir.path / "a_pg.pdf");
        if (now == f.old_copy) {
            ++interrupted;
        } else {
            ++finished;
            std::string report;
            EXPECT_TRUE(qpdfCheckClean(f.dir.path / "a_pg.pdf", &report)) << report;
            EXPECT_EQ(pageCount(f.dir.path / "a_pg.pdf"), kPages);
            f.old_copy = now;
        }
        EXPECT_EQ(contentsOf(f.dir.path / "a.pdf"), f.source);
        // An unnamed temporary takes a temporary name for the instant between its link and its
        // rename over the old copy; a kill in that instant leaves it so, as it leaves a named
        // one, for the next save in the folder to remove.
        for (const auto& name : namesIn(f.dir.path)) {
            if (name == "a.pdf" || name == "a_pg.pdf") continue;
            EXPECT_FALSE(hasPdfExtension(name)) << "a leftover looks like a source: " << name;
            EXPECT_TRUE(name.starts_with(".morvane-")) << "a leftover no save removes: " << name;
            fs::remove(f.dir.path / name);
            ++leftovers;
        }
    }
    std::cout << "killed before the rename " << interrupted << " times (" << leftovers
              << " with a temporary file open), after it " << finished << " times\n";
}

// A save killed at chosen moments of writing, with either kind of temporary file. An unnamed one
// leaves nothing; a named one is left, and the next save in that folder removes it.
TEST(Faults, ASaveKilledWhileWritingLeavesNothingForLong) {
    constexpr int kPages = 2000;
    TempDir sources;
    writePdf(sources.path / "a.pdf", kPages);
    const struct {
        const char* name;
        double share;
    } moments[] = {
        {"at the writer's first report", 0.0},
        {"half-way through the pages", 0.5},
        {"once every page is written, before the copy is closed and named", 1.0},
    };
    for (const Temporary kind : {Temporary::Unnamed, Temporary::Named}) {
        for (const auto& moment : moments) {
            SCOPED_TRACE(std::string(nameOf(kind)) + " temporary, killed " + moment.name);
            FolderWithOldCopy f;
            fs::copy_file(sources.path / "a.pdf", f.dir.path / "a.pdf",
                          fs::copy_options::overwrite_existing);
            f.source = contentsOf(f.dir.path / "a.pdf");
            // The named kind still runs where there are no unnamed files: that is where it is used.
            if (kind == Temporary::Unnamed && !hasUnnamedFiles(f.dir.path)) {
                std::cout << "no unnamed files in the temporary folder's file system: the"
                             " unnamed kind is not tried\n";
                continue;
            }
            const int result = inChild([&] {
                ActWhenWritten progress(moment.share, [] { raise(SIGKILL); });
                saveCopyOf(f.dir.path / "a.pdf", f.dir.path / "a_pg.pdf", kind, progress);
                return int(kCopied);
            });
            ASSERT_EQ(result, -1) << "the save ended before the moment of the kill";
            if (kind == Temporary::Unnamed) {
                f.expectUntouched();
                continue;
            }
            EXPECT_EQ(temporariesIn(f.dir.path).size(), 1u) << "the killed save's own file";
            RunProgress nobody_listens;
            saveCopyOf(f.dir.path / "a.pdf", f.dir.path / "a_pg.pdf", kind, nobody_listens);
            EXPECT_EQ(namesIn(f.dir.path), (std::set<std::string>{"a.pdf", "a_pg.pdf"}))
                << "the next save removed the leftover";
            EXPECT_EQ(pageCount(f.dir.path / "a_pg.pdf"), kPages);
        }
    }
}

// A save that finds the named temporary of a save still running in the same folder (stopped
// here half-way) leaves it alone, and that save then finishes its copy.
TEST(Faults, ASaveLeavesTheTemporaryOfARunningSaveAlone) {
    constexpr int kPages = 500;
    TempDir dir;
    writePdf(dir.path / "a.pdf", kPages);
    writePdf(dir.path / "b.pdf", 3);
    std::cout << std::flush;
    const pid_t writer = fork();
    if (writer == 0) {
        ActWhenWritten progress(0.5, [] { raise(SIGSTOP); });
        try {
            saveCopyOf(dir.path / "a.pdf", dir.path / "a_pg.pdf", Temporary::Named, progress);
        } catch (...) {
            _exit(kCopyError);
        }
        _exit(kCopied);
    }
    int status = 0;
    waitpid(writer, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the first save did not reach half-way";
    const auto running = temporariesIn(dir.path);
    ASSERT_EQ(running.size(), 1u);

    for (const Temporary kind : {Temporary::Unnamed, Temporary::Named}) {
        SCOPED_TRACE(std::string("the second save with a ") + nameOf(kind) + " temporary");
        RunProgress nobody_listens;
        saveCopyOf(dir.path / "b.pdf", dir.path / "b_pg.pdf", kind, nobody_listens);
        EXPECT_EQ(temporariesIn(dir.path), running) << "the running save's file was removed";
    }

    kill(writer, SIGCONT);
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kCopied);
    EXPECT_EQ(pageCount(dir.path / "a_pg.pdf"), kPages);
    std::string report;
    EXPECT_TRUE(qpdfCheckClean(dir.path / "a_pg.pdf", &report)) << report;
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"a.pdf", "a_pg.pdf", "b.pdf", "b_pg.pdf"}));
}

// What a save that replaces a copy clears from its folder: only regular files named as its
// temporaries are, and only when no running save holds them.
TEST(Faults, ASaveRemovesOnlyStaleTemporariesOfItsOwn) {
    TempDir dir, elsewhere;
    writePdf(dir.path / "a.pdf", 2);
    writePdf(dir.path / "a_pg.pdf", 1);
    writePdf(elsewhere.path / "target.pdf", 1);
    const std::string target = contentsOf(elsewhere.path / "target.pdf");
    auto file = [&](const char* name) { std::ofstream(dir.path / name) << "partial copy"; };
    const struct {
        const char* name;
        std::function<void()> make;
        bool removed;
    } entries[] = {
        {".morvane-Ab12Cd", [&] { file(".morvane-Ab12Cd"); }, true},
        {".morvane-Locked", [&] { file(".morvane-Locked"); }, false},
        {".morvane-notes.txt", [&] { file(".morvane-notes.txt"); }, false},
        {".morvane-Ab12C", [&] { file(".morvane-Ab12C"); }, false},
        {"morvane-Ab12Cd", [&] { file("morvane-Ab12Cd"); }, false},
        {".morvane-Linked",
         [&] { fs::create_symlink(elsewhere.path / "target.pdf", dir.path / ".morvane-Linked"); },
         false},
        {".morvane-Folder", [&] { fs::create_directory(dir.path / ".morvane-Folder"); }, false},
    };
    for (const auto& entry : entries) entry.make();
    // Held as a running save holds its file: locked through a descriptor of its own.
    const int held = open((dir.path / ".morvane-Locked").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    stampInto(dir.path);

    close(held);
    for (const auto& entry : entries)
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir.path / entry.name)), entry.removed)
            << entry.name << (entry.removed ? " was left" : " was removed");
    EXPECT_EQ(contentsOf(elsewhere.path / "target.pdf"), target) << "a link's target is untouched";
    EXPECT_EQ(pageCount(dir.path / "a_pg.pdf"), 2);
}

// The save's promises hold whichever kind of temporary file it writes: the copy has the mode a
// new file would have, even where it replaces one; a link at the output is replaced, not written
// through; a stop request leaves the folder as it was.
TEST(Faults, EitherTemporaryKeepsTheSavesPromises) {
    for (const Temporary kind : {Temporary::Unnamed, Temporary::Named}) {
        SCOPED_TRACE(std::string(nameOf(kind)) + " temporary");
        FolderWithOldCopy f(20);
        RunProgress nobody_listens;
        const mode_t previous = umask(027);
        fs::permissions(f.dir.path / "a_pg.pdf", fs::perms::owner_read);
        saveCopyOf(f.dir.path / "a.pdf", f.dir.path / "new.pdf", kind, nobody_listens);
        saveCopyOf(f.dir.path / "a.pdf", f.dir.path / "a_pg.pdf", kind, nobody_listens);
        umask(previous);
        for (const char* name : {"new.pdf", "a_pg.pdf"}) {
            struct stat st;
            ASSERT_EQ(stat((f.dir.path / name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << name << ": 0666 less the umask 027";
            EXPECT_EQ(pageCount(f.dir.path / name), 20) << name;
        }

        writePdf(f.dir.path / "other.pdf", 1);
        const std::string other = contentsOf(f.dir.path / "other.pdf");
        fs::create_symlink(f.dir.path / "other.pdf", f.dir.path / "link.pdf");
        saveCopyOf(f.dir.path / "a.pdf", f.dir.path / "link.pdf", kind, nobody_listens);
        EXPECT_FALSE(fs::is_symlink(f.dir.path / "link.pdf"));
        EXPECT_EQ(pageCount(f.dir.path / "link.pdf"), 20);
        EXPECT_EQ(contentsOf(f.dir.path / "other.pdf"), other);

        struct StopHalfWay : RunProgress {
            void pagesWritten(long long j, long long N) override {
                half_way = half_way || 2 * j >= N;
            }
            bool stopRequested() override { return half_way; }
            bool half_way = false;
        } stop;
        const auto before = namesIn(f.dir.path);
        const std::string copy = contentsOf(f.dir.path / "a_pg.pdf");
        EXPECT_THROW(saveCopyOf(f.dir.path / "a.pdf", f.dir.path / "a_pg.pdf", kind, stop),
                     RunStopped);
        EXPECT_EQ(namesIn(f.dir.path), before) << "the stopped save left something";
        EXPECT_EQ(contentsOf(f.dir.path / "a_pg.pdf"), copy);
    }
}

// A run clears a folder of what killed saves left there once, not once for each copy: listing a
// folder per copy made a batch quadratic where listing is slow. A leftover that appears while
// the run works stays for the next run; a save on its own clears its folder every time.
TEST(Faults, ARunClearsEachFolderOfLeftoversOnce) {
    TempDir dir;
    auto leave = [&](const char* name) { std::ofstream(dir.path / name) << "left by a save"; };
    auto save = [&](const char* name, TemporarySweep* sweep) {
        // Named temporaries: where a save writes them, it clears its folder.
        saveIntoPlace((dir.path / name).native(), [](const SaveOutput& out) { out("%PDF-1.0\n"); },
                      Temporary::Named, sweep);
    };
    TemporarySweep run;
    leave(".morvane-Before");
    save("a.pdf", &run);
    EXPECT_FALSE(fs::exists(dir.path / ".morvane-Before")) << "the run's first save cleared it";
    leave(".morvane-Midway");
    save("b.pdf", &run);
    EXPECT_TRUE(fs::exists(dir.path / ".morvane-Midway")) << "the folder was listed again";
    save("c.pdf", nullptr);
    EXPECT_FALSE(fs::exists(dir.path / ".morvane-Midway")) << "a save on its own clears it";
}

}  // namespace
}  // namespace morvane
