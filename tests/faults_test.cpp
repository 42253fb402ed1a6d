// Faults around a run: a full disk, a read-only folder, a source that changes under the run, a
// process killed while saving. Whatever happens, an output path holds either what it held
// before or a complete copy, and no temporary file outlives a failure the program saw.
//
// Tests run as root in CI, where file modes stop nothing, so each fault is made with a mechanism
// that binds root too (a resource limit, a read-only mount, a child that gives up root); a test
// whose mechanism this machine refuses skips and says why.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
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

#include "stamping/run.h"
#include "stamping/stamped_copy.h"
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
        for (const auto& name : namesIn(f.dir.path)) {
            if (name == "a.pdf" || name == "a_pg.pdf") continue;
            EXPECT_FALSE(hasPdfExtension(name)) << "a leftover looks like a source: " << name;
            fs::remove(f.dir.path / name);
            ++leftovers;
        }
    }
    std::cout << "killed before the rename " << interrupted << " times (" << leftovers
              << " with a temporary file open), after it " << finished << " times\n";
}

}  // namespace
}  // namespace morvane
