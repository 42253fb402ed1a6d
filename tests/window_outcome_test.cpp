// What the window and standard error say when a run could not do all it was asked: a copy that
// lost part of its source, a source refused, a field it does not take, a source changed under it,
// a link; each as a small folder, run from the window as a user runs it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/run_thread.h"
#include "app/window_texts.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/window_fixture.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// A book of `pages` pages as a writer lays it out, each page's dictionary followed by its content:
// page n is object 2n + 2, its content object 2n + 3.
std::string book(int pages) {
    // Page n's dictionary is object 2n + 2, so two pages give "4 0 R 6 0 R ".
    std::string kids;
    for (int n = 1; n <= pages; ++n) kids += std::to_string(2 * n + 2) + " 0 R ";
    // Place in this list decides an object's number, starting from 1. The catalog, page tree and
    // font take 1 to 3, which puts page 1 at 4. One more shared object here would shift every page
    // and break the numbers that cutBefore and the cases below work out for themselves.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    // The two pushes must stay in this order and together: the dictionary names the object pushed
    // right after it as its content.
    for (int n = 1; n <= pages; ++n) {
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources"
            " << /Font << /F1 3 0 R >> >> /Contents " +
            std::to_string(2 * n + 3) + " 0 R >>");
        objects.push_back(
            pdfStream("", "BT /F1 24 Tf 72 400 Td (Page" + std::to_string(n) + ") Tj ET"));
    }
    return rawPdf(objects);
}

// The book as a download that stopped leaves it: everything before page's content.
std::string cutBefore(const std::string& pdf, int page) {
    // The newline in the search keeps "7 0 obj" from matching inside "17 0 obj", and the + 1 keeps
    // that newline in the result. For page 7 the cut falls before object 17, so object 16, page
    // 7's dictionary, is the last one left. A page the book lacks gives an empty string, as npos +
    // 1 wraps to 0.
    return pdf.substr(0, pdf.find("\n" + std::to_string(2 * page + 3) + " 0 obj") + 1);
}

// The window's progress, passed on, with a hand in the run once half of a copy is written.
struct HalfWay : RunProgress {
    // Only a reference to the window's progress is kept, so it must outlive this object. An empty
    // act makes this a plain pass-through.
    HalfWay(RunProgress& window, std::function<void()> act) : window(window), act(std::move(act)) {}
    void fileStarted(int i, int n, const std::string& name) override {
        window.fileStarted(i, n, name);
    }
    void sourceRead(int percent) override { window.sourceRead(percent); }
    void pagesWritten(long long j, long long N) override {
        window.pagesWritten(j, N);
        // The exchange empties act before calling it, so it runs once although every later page
        // meets the condition too. With 200 pages it runs when page 100 is reported.
        if (act && 2 * j >= N) std::exchange(act, nullptr)();
    }
    void pagesCutOff(long long pages, long long N) override { window.pagesCutOff(pages, N); }
    void readInPart(const std::vector<std::string>& lines, const std::string& detail) override {
        window.readInPart(lines, detail);
    }
    void warned(const std::string& line) override { window.warned(line); }
    void fileCopied(int i, const RunFile& file) override { window.fileCopied(i, file); }
    bool stopRequested() override { return window.stopRequested(); }
    RunProgress& window;
    std::function<void()> act;
};

// Holds the bytes as well as the names, so comparing two of these finds a file rewritten under its
// old name.
std::map<std::string, std::string> contentsIn(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& name : namesIn(folder)) contents[name] = contentsOf(folder / name);
    return contents;
}

std::string withFolder(std::string text, const fs::path& folder) {
    // Each search starts again from the front and the loop ends when no DIR is left, so the
    // folder's path must not contain those letters itself.
    for (size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, folder.native());
    return text;
}

TEST(WindowAfterARun, WhatACopyLostOrWhyThereIsNoneIsToldWithItsMark) {
    // One run and all it should leave behind. make fills the folders before the window opens,
    // EditBox7 is the text typed as the page numbers' font size, and a null half_way leaves the
    // run undisturbed. shown holds just the first lines of the details, while err and names must
    // match in full.
    struct Case {
        const char* meaning;
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> make;
        const char* EditBox7;
        std::function<void(const fs::path& folder)> half_way;  // during the copy of a.pdf
        std::set<std::string> names;                           // the folder's, afterwards
        std::string err;                                       // "DIR" for the folder
        std::vector<std::string> shown;
        Tone tone;
    };
    const Case cases[] = {
        {"a file cut short",
         [](auto& folder, auto&) { writeBytes(folder / "a.pdf", cutBefore(book(10), 7)); },
         "14",
         nullptr,
         {"a.pdf", "a_pg.pdf"},
         "警告: DIR/a.pdf: 7–10 ページ目 (4 ページ) の内容の一部を読み取れませんでした.\n"
         "  (object 16 0: EOF after endobj)\n",
         {"⚠ コピー 1 件を作成しました. 1 件は元のファイルの一部が欠けています フォルダを開く",
          "⚠ 警告: DIR/a.pdf: 7–10 ページ目 (4 ページ) の内容の一部を読み取れませんでした.",
          "object 16 0: EOF after endobj"},
         Tone::Warning},
        {"an intact file lacking one page's content",
         [](auto& folder, auto&) {
             // Page 2's content is object 7. A book of 3 pages ends at object 9, so 99 names
             // nothing, while pages 1 and 3 stay whole.
             std::string pdf = book(3);
             pdf.replace(pdf.find("/Contents 7 0 R"), 15, "/Contents 99 0 R");
             writeBytes(folder / "a.pdf", pdf);
         },
         "14",
         nullptr,
         {"a.pdf", "a_pg.pdf"},
         "警告: DIR/a.pdf: 2 ページ目の内容の一部を読み取れませんでした.\n"
         "  (object 99 0: not found in the file)\n",
         {"⚠ コピー 1 件を作成しました. 1 件は元のファイルの一部が欠けています フォルダを開く",
          "⚠ 警告: DIR/a.pdf: 2 ページ目の内容の一部を読み取れませんでした.",
          "object 99 0: not found in the file"},
         Tone::Warning},
        {"a file none of whose pages' content is there",
         [](auto& folder, auto&) {
             std::string pdf = book(3);
             // Contents 5, 7 and 9 become 95, 97 and 99, all past the last object, 9. The error
             // expected below names the first of them, 95.
             for (int n = 1; n <= 3; ++n) {
                 const std::string contents = "/Contents " + std::to_string(2 * n + 3) + " 0 R";
                 pdf.replace(pdf.find(contents), contents.size(),
                             "/Contents " + std::to_string(2 * n + 93) + " 0 R");
             }
             writeBytes(folder / "a.pdf", pdf);
         },
         "14",
         nullptr,
         {"a.pdf"},
         "エラー: DIR/a.pdf: どのページの内容も読み取れません (object 95 0: not found in the "
         "file)\n",
         {"✖ a.pdf を処理できませんでした.", "どのページの内容も読み取れません",
          "object 95 0: not found in the file", "コピーは作成されていません."},
         Tone::Failure},
        {"a source cut short while its copy is made",
         [](auto& folder, auto&) { writePdf(folder / "a.pdf", 200); },
         "14",
         [](auto& folder) {
             // The source is whole when the run opens it and loses its second half once half the
             // pages are written. The names expected below hold no a_pg.pdf, so the part already
             // written must not stay behind.
             fs::resize_file(folder / "a.pdf", fs::file_size(folder / "a.pdf") / 2);
         },
         {"a.pdf"},
         "エラー: DIR/a.pdf: 読み込み中にファイルが変更されました\n",
         {"✖ a.pdf を処理できませんでした.", "読み込み中にファイルが変更されました",
          "コピーは作成されていません."},
         Tone::Failure},
        {"a font size of 0",
         [](auto& folder, auto&) { writePdf(folder / "a.pdf", 2); },
         "0",
         nullptr,
         {"a.pdf"},
         "エラー: 「ページ番号の挿入」のフォントサイズの値「0」は 1 以上にしてください.\n",
         {"✖ 実行できませんでした.",
          "「ページ番号の挿入」のフォントサイズの値「0」は 1 以上にしてください.",
          "コピーは作成されていません."},
         Tone::Failure},
        {"a link to a PDF of another folder",
         [](auto& folder, auto& elsewhere) {
             // x_pg.pdf has the name a copy would take beside the link's target. The copy must go
             // by the link's own name and folder instead, and the comparison of elsewhere at the
             // end shows whether this file was overwritten.
             writePdf(elsewhere / "x.pdf", 2);
             writePdf(elsewhere / "x_pg.pdf", 1);  // the user's own
             fs::create_symlink(elsewhere / "x.pdf", folder / "a.pdf");
         },
         "14",
         nullptr,
         {"a.pdf", "a_pg.pdf"},
         "",
         {"✔ コピー 1 件を作成しました. フォルダを開く"},
         Tone::Success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir, elsewhere;
        c.make(dir.path, elsewhere.path);
        // Taken after make, so the files a case puts there itself count as the state to keep.
        const auto elsewhere_before = contentsIn(elsewhere.path);
        // Declared after the folders and before the window: the window starts in the folder and,
        // as locals go in reverse order, is destroyed before the folders are.
        ChangeDir in(dir.path);
        Window w([&](const FormValues& form, RunProgress& window) {
            // A lambda around a null half_way would still count as set, and calling it would
            // throw. The empty function is what lets HalfWay skip the act.
            HalfWay progress(window,
                             c.half_way ? [&] { c.half_way(dir.path); } : std::function<void()>());
            realRun(form, progress);
        });
        w.child<QLineEdit>("EditBox7")->setText(c.EditBox7);
        ::testing::internal::CaptureStderr();
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        // Kept in a variable and asserted only after the capture is closed: a failed ASSERT
        // returns at once, and a capture left open would abort the next test that starts one.
        const bool ended = w.waitForRunEnd();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        EXPECT_EQ(err, withFolder(c.err, dir.path));
        QStringList expected;
        for (const auto& line : c.shown)
            expected << QString::fromStdString(withFolder(line, dir.path));
        // Cut to as many lines as the case names, so further lines may follow, but a missing or
        // reordered one fails.
        EXPECT_EQ(w.details().split('\n').mid(0, expected.size()), expected)
            << w.details().toStdString();
        auto* details = w.child<QLabel>("status_details");
        QTextDocument document;
        // The label's text is rich text, so it is parsed to reach the colour of the first piece of
        // its first line, where the mark stands.
        document.setHtml(details->text());
        EXPECT_EQ(document.begin().begin().fragment().charFormat().foreground().color(),
                  toneColour(c.tone, w.widget->palette()))
            << "the first line's colour";
        // The whole folder is compared, so a leftover temporary file fails as surely as a missing
        // copy.
        EXPECT_EQ(namesIn(dir.path), c.names);
        EXPECT_EQ(contentsIn(elsewhere.path), elsewhere_before) << "a file elsewhere changed";
        w.screenshot(c.meaning);
    }
}

}  // namespace
}  // namespace morvane
