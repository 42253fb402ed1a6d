// Copies put apart from their sources: into the output folder chosen, under the names they take
// beside them, the sources untouched; a folder the copies cannot go into is told before the first
// file, as the folder's problem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>

#include "stamping/pdf/copy_error.h"
#include "stamping/run.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

struct OutputCase {
    const char* meaning;
    std::function<void(const fs::path& work)> set_up;
    // The output folder, from the working folder; empty where copies go beside their sources.
    std::string output;
    std::set<std::string> work_after, output_after;
    std::string said;      // the start of what standard output says
    std::string not_read;  // a name that is no source of the run
};

TEST(OutputFolder, TakesTheCopiesUnderTheirNamesAndLeavesTheSourcesAlone) {
    auto three = [](const fs::path& work) {
        writePdf(work / "a.pdf", 2);
        writePdf(work / "b.pdf", 1);
        writePdf(work / "a_pg.pdf", 1);  // an earlier run's copy, beside its source
    };
    const std::set<std::string> sources = {"a.pdf", "b.pdf", "a_pg.pdf"};
    const OutputCase cases[] = {
        {"beside the sources when none is chosen, earlier copies stamped again",
         three,
         "",
         {"a.pdf", "b.pdf", "a_pg.pdf", "b_pg.pdf", "a_pg_pg.pdf"},
         {},
         "",
         ""},
        {"a folder elsewhere: the working folder as it was",
         three,
         "../out",
         sources,
         {"a_pg.pdf", "b_pg.pdf", "a_pg_pg.pdf"},
         "",
         ""},
        {"a folder inside the working folder, which a run does not list",
         [&](const fs::path& work) {
             three(work);
             fs::create_directory(work / "提出用");
             writePdf(work / "提出用" / "b_pg.pdf", 7);  // replaced
         },
         "提出用",
         {"a.pdf", "b.pdf", "a_pg.pdf", "提出用"},
         {"a_pg.pdf", "b_pg.pdf", "a_pg_pg.pdf"},
         "",
         ""},
        {"the working folder itself: copies beside, and earlier copies there are no sources",
         three,
         ".",
         {"a.pdf", "b.pdf", "a_pg.pdf", "b_pg.pdf"},
         {"a.pdf", "b.pdf", "a_pg.pdf", "b_pg.pdf"},
         "",
         "a_pg.pdfを読み込んでいます."},
        {"a linked source's copy under the link's name",
         [](const fs::path& work) {
             fs::create_directory(work / ".." / "other");
             writePdf(work / ".." / "other" / "x.pdf", 1);
             fs::create_symlink("../other/x.pdf", work / "l.pdf");
         },
         "../out",
         {"l.pdf"},
         {"l_pg.pdf"},
         "l.pdfを読み込んでいます.\nl_pg.pdfにページ番号を追加しました.\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        const fs::path work = dir.path / "work";
        fs::create_directory(work);
        fs::create_directory(dir.path / "out");
        c.set_up(work);
        FormValues form;
        if (!c.output.empty()) form.options.output_folder = (work / c.output).native();
        std::ostringstream out, err;
        {
            ChangeDir in(work);
            RunProgress progress;
            run(form, out, err, progress);
        }
        EXPECT_EQ(namesIn(work), c.work_after);
        if (!c.output.empty()) {
            EXPECT_EQ(namesIn(work / c.output), c.output_after);
        }
        EXPECT_TRUE(out.str().starts_with(c.said)) << out.str();
        if (!c.not_read.empty()) {
            EXPECT_EQ(out.str().find(c.not_read), std::string::npos) << out.str();
        }
        for (const auto& copy : c.output_after) {
            const fs::path made = work / c.output / copy;
            std::string report;
            EXPECT_TRUE(qpdfCheckClean(made, &report)) << copy << ": " << report;
        }
        if (fs::exists(dir.path / "other")) {
            EXPECT_EQ(namesIn(dir.path / "other"), std::set<std::string>{"x.pdf"})
                << "nothing written beside a link's target";
        }
    }
    // In a folder inside the working folder, a copy already there is replaced by the new one.
    TempDir dir;
    three(dir.path);
    fs::create_directory(dir.path / "提出用");
    writePdf(dir.path / "提出用" / "b_pg.pdf", 7);
    FormValues form;
    form.options.output_folder = (dir.path / "提出用").native();
    ChangeDir in(dir.path);
    std::ostringstream out;
    run(form, out);
    EXPECT_EQ(pageCount(dir.path / "提出用" / "b_pg.pdf"), 1);
}

// A folder the copies cannot go into is the folder's problem, said before the first file is read:
// the working folder's, to be answered by choosing an output folder, or the output folder's.
TEST(OutputFolder, AFolderThatCannotTakeTheCopiesIsToldBeforeTheFirstFile) {
    struct Case {
        const char* meaning;
        std::string output;  // from the test's folder
        const char* reason;
        const char* detail;
    };
    const Case cases[] = {
        {"an output folder since removed", "gone",
         "保存先のフォルダに書き込めません. 別の保存先を選んでください",
         "No such file or directory"},
        {"a file chosen as the output folder", "work/a.pdf",
         "保存先のフォルダに書き込めません. 別の保存先を選んでください", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        fs::create_directory(dir.path / "work");
        writePdf(dir.path / "work" / "a.pdf", 1);
        FormValues form;
        form.options.output_folder = (dir.path / c.output).native();
        ChangeDir in(dir.path / "work");
        std::ostringstream out;
        try {
            run(form, out);
            ADD_FAILURE() << "the run went on";
        } catch (const CopyError& e) {
            EXPECT_EQ(e.reason, c.reason);
            EXPECT_EQ(e.detail, c.detail);
            EXPECT_TRUE(e.file.empty()) << "no file is to blame: " << e.file;
            EXPECT_EQ(std::string(e.what()),
                      form.options.output_folder + ": " + c.reason + " (" + c.detail + ")");
        }
        EXPECT_EQ(out.str(), "") << "before the first file";
        EXPECT_EQ(namesIn(dir.path / "work"), std::set<std::string>{"a.pdf"});
    }
}

// The working folder made read-only by its mode, with the run made by a user the mode binds:
// nobody (65534) when the tests run as root.
TEST(OutputFolder, AWorkingFolderThatCannotBeWrittenAsksForAnOutputFolder) {
    TempDir dir;
    writePdf(dir.path / "y.pdf", 1);
    chmod(dir.path.c_str(), 0555);
    std::cout << std::flush;
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        if (access((dir.path / "y.pdf").c_str(), R_OK) != 0) _exit(2);
        try {
            ChangeDir in(dir.path);
            std::ostringstream out;
            run(FormValues{}, out);
        } catch (const CopyError& e) {
            const bool said =
                e.reason == "このフォルダには書き込めません. 保存先を選んでください" &&
                e.file.empty() && e.detail == "Permission denied";
            if (!said) std::fprintf(stderr, "child: %s\n", e.what());
            _exit(said ? 0 : 1);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(dir.path.c_str(), 0755);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot give up root here, or the unprivileged user cannot read the source";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the folder's problem, not y.pdf's, before y.pdf was read";
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"y.pdf"});
}

}  // namespace
}  // namespace morvane
