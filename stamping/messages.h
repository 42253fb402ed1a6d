// What Morvane says: the lines a run prints, the reasons it gives for refusing or failing, the
// warnings about copies, and what the window tells of a folder, a run and a preview. One place for
// every sentence, each named by what it says, so the run, the copy and the window say one thing in
// the same words; the window's captions, buttons and tooltips stay beside the widgets they name.
// "{}" in the run's templates stands for a file name; "%1", "%2" in the window's are filled in
// with QString::arg. Knows nothing of the layers that use it: each message takes plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

// What each mode writes and says.
struct ModeTexts {
    std::string_view suffix;
    std::string_view after_file;
    std::string_view closing;
};
inline constexpr ModeTexts kTextModeTexts{"_int.pdf", "{}に文字列を追加しました.",
                                          "文字列の追加が完了しました."};
inline constexpr ModeTexts kPageNumbersModeTexts{"_pg.pdf", "{}にページ番号を追加しました.",
                                                 "ページ番号の追加が完了しました."};
inline constexpr ModeTexts kBothModesTexts{"_int_pg.pdf",
                                           "{}に文字列およびページ番号を追加しました.",
                                           "文字列およびページ番号の追加が完了しました."};
inline constexpr std::string_view kReadingLine = "{}を読み込んでいます.";

// The window's blocks and captions, by which a message names a field.
inline constexpr std::string_view kLabelBlock = "文字列の挿入";
inline constexpr std::string_view kPageNumbersBlock = "ページ番号の挿入";
inline constexpr std::string_view kFontSizeCaption = "フォントサイズ";
inline constexpr std::string_view kXCaption = "挿入位置x(mm)";
inline constexpr std::string_view kYCaption = "挿入位置y(mm)";
inline constexpr std::string_view kStartPageCaption = "開始ページ";

// Why a source cannot be read, in the run's words; qpdf's or the system's account follows.
inline constexpr const char* kPasswordProtected = "パスワードで保護されているため開けません";
inline constexpr const char* kFileUnreadable = "ファイルを読み取れません";
inline constexpr const char* kUnsupportedFormat = "対応していない形式のため読み取れません";
inline constexpr const char* kNotReadableAsPdf = "PDF として読み取れません";
inline constexpr const char* kPdfNotProcessed = "PDF を処理できません";
inline constexpr const char* kPageListUnreadable = "ページの一覧を読み取れません";
inline constexpr const char* kNoContentReadable = "どのページの内容も読み取れません";
inline constexpr const char* kCannotOpen = "開けません";
inline constexpr const char* kIsAFolder = "フォルダです";
inline constexpr const char* kNotAPdfFile = "PDF ファイルではありません";
inline constexpr const char* kNotARegularFile = "通常のファイルではありません";
inline constexpr const char* kPageTooLarge = "ページの大きさが扱える範囲を超えています";
inline constexpr const char* kChangedSinceCounted = "ページを数えた後にファイルが変更されました";
inline constexpr const char* kChangedWhileRead = "読み込み中にファイルが変更されました";
inline constexpr const char* kFolderUnreadable = "フォルダを読めません";
inline constexpr const char* kFolderNotWritable =
    "このフォルダには書き込めません. 保存先を選んでください";
inline constexpr const char* kOutputFolderNotWritable =
    "保存先のフォルダに書き込めません. 別の保存先を選んでください";
// The content of page (from 1) could not be read.
std::string pageContentUnreadable(long long page);

// Why a font to embed cannot be used: its file (of the named Debian package) cannot be read, or
// gives no glyphs.
std::string fontFileUnreadable(const std::string& path, std::string_view package);
std::string fontWithoutGlyphs(const std::string& path);

// Why a copy cannot be saved: the step that failed, then the system's account.
std::string noTemporaryIn(const std::string& folder);
inline constexpr const char* kTemporaryNotOpened = "一時ファイルを開けません";
std::string cannotSave(const std::string& output_file);
// The disk that holds folder has no room left for the copy.
std::string noSpaceIn(const std::string& folder);

// A run stopped when asked to.
inline constexpr const char* kStopped = "中止しました.";

// A field that does not hold a whole number, named by its block and caption, with the text typed.
std::string notWholeNumberMessage(std::string_view block, std::string_view caption,
                                  const std::string& text);
// A whole number outside what its field takes: below `lowest`, or outside lowest to highest.
std::string belowLowestMessage(std::string_view block, std::string_view caption,
                               const std::string& text, long long lowest);
std::string outsideRangeMessage(std::string_view block, std::string_view caption,
                                const std::string& text, long long lowest, long long highest);

// Why a run refuses a label: characters, each of them in insert_text, are not in the label's font,
// font_name.
std::string labelNotInFontMessage(const std::string& insert_text, std::u32string_view characters,
                                  std::string_view font_name);

// Why a bundle cannot number its labels: the label holds no number to count up or to replace by
// the names' numbers, or counting would take a kanji numeral past the largest written.
std::string nothingToCountMessage(const std::string& insert_text, bool from_names);
std::string kanjiLimitMessage(const std::string& insert_text);

// A field that places a stamp, named by its caption (kXCaption, kYCaption), with the value it
// holds and, where one does, the nearest value at which the stamp would stay on every page: below
// the value held (down) or above it.
struct PlaceField {
    std::string_view caption;
    int value = 0;
    std::optional<int> fits;
    bool down = true;
};

// Why a stamp cannot be made: with fields at their values, the stamp (the label, or else a page
// number) showing text on file's copy would leave the page by the given millimetres at each edge
// (0 where it stays inside); then the values that would fit. page_mm is the page's size in
// millimetres when pages keep their own size, and then page counts from 1.
std::string stampOffPageMessage(bool label, const std::vector<PlaceField>& fields,
                                const std::string& file, const std::string& text, double left_mm,
                                double bottom_mm, double right_mm, double top_mm,
                                std::optional<std::pair<double, double>> page_mm, long long page);

// The warning for a file whose name gives its label no number: it is left out, without a copy.
std::string leftOutLine(const std::string& name, bool starts_with_date);

// What a run taken up again says of the files it does not copy: one it failed at before, one
// gone from the folder since, and the PDFs added since (the first of them, and how many).
std::string skippedLine(const std::string& name);
std::string goneLine(const std::string& name);
std::string addedSinceLine(const std::string& first, long long count);

// The warnings of the courts' e-filing limits for a copy, named as listed: a name longer than
// the limit, in characters; a page of neither A4 nor A3 size, page counting from 1.
inline constexpr long long kFilingNameLimit = 50;
std::string longNameLine(const std::string& copy_name, long long characters);
std::string filingPageSizeLine(const std::string& copy_name, long long page, double width_mm,
                               double height_mm);

// The parts of a document that a copy may fail to read, as a warning names them.
inline constexpr std::string_view kPageListPart = "ページの一覧";
inline constexpr std::string_view kLayersPart = "レイヤー";
inline constexpr std::string_view kOutlinePart = "しおり";
inline constexpr std::string_view kInformationPart = "文書情報";
inline constexpr std::string_view kPageLabelsPart = "ページラベル";
// What a copy cannot show of its source, one kind at a time: the content of pages (counting from
// 1, in order, each once), written as ranges; a part of the document.
std::string pagesReadInPart(const std::vector<long long>& pages);
std::string partReadInPart(std::string_view part);
// The warning for a copy that cannot show part of its source: what it lost (as above), after the
// file's name.
std::string readInPartLine(const std::string& input_file, const std::string& what);
// Under a file's warnings, once: qpdf's account of the first thing it could not read.
std::string readDetailLine(const std::string& detail);

// The warning for a copy whose A4 pages cut off part of `pages` of its source's pages.
std::string cutOffLine(const std::string& input_file, long long pages);

// What the window says of its folder before a run (a status line and its notes).
inline constexpr const char* kPdfCount = "：PDF %1 件";
inline constexpr const char* kFolderNotReadable = "：読めません";
inline constexpr const char* kNoPdfInFolder = "このフォルダに PDF ファイルはありません.";
inline constexpr const char* kEarlierCopiesStamped =
    "うち %1 件は前回の実行で作られたコピーです. 実行するとこれにもスタンプが押されます.";
inline constexpr const char* kEarlierCopiesLeftOut =
    "うち %1 件は前回の実行で作られたコピーです. 番号を付けるファイルから外します.";
inline constexpr const char* kEarlierCopiesReplaced =
    "うち %1 件は前回の実行で作られたコピーです. 保存先がこのフォルダのため対象から外し、"
    "新しいコピーで置き換えます.";
inline constexpr const char* kCopiesInOutputFolder =
    "保存先には前回のコピーが %1 件あります. 実行すると新しいコピーで置き換えます.";
inline constexpr const char* kOutputFolderAfterCount = "、保存先 ";
inline constexpr const char* kOtherCaseSkipped =
    "名前が \".PDF\" など大文字で終わるファイル %1 件は対象外です (対象は小文字の \".pdf\" "
    "だけです).";
inline constexpr const char* kCannotEnterFolder = "フォルダ %1 に移れません.";

// What the window says while a run works and when it ends.
inline constexpr const char* kReadingProgress = "読み込み中 %p%";
inline constexpr const char* kPagesProgress = "%v/%m ページ";
inline constexpr const char* kStopping = "中止しています…";
inline constexpr const char* kCopiesMade = "コピー %1 件を作成しました.";
inline constexpr const char* kCopiesMadeSomeIncomplete =
    "コピー %1 件を作成しました. %2 件は元のファイルの一部が欠けています";
inline constexpr const char* kOpenFolder = "フォルダを開く";
inline constexpr const char* kNoFileManager =
    "フォルダを開けませんでした: 開くためのファイルマネージャが見つかりません.";
inline constexpr const char* kNothingChosen = "文字列もページ番号も選ばれていません.";
inline constexpr const char* kFailedAtFile = "%1 を処理できませんでした.";
inline constexpr const char* kRunFailed = "実行できませんでした.";
inline constexpr const char* kCopiesKept = "それまでに作成したコピー %1 件はそのまま残っています.";
inline constexpr const char* kNoCopiesMade = "コピーは作成されていません.";
inline constexpr const char* kUnknownFailure = "不明な失敗";
inline constexpr const char* kErrorLinePrefix = "エラー: ";
inline constexpr const char* kCutOffNote =
    "%1: %2 ページが A4 に収まらず、はみ出した部分が切り取られました.";
inline constexpr const char* kKeepSizeHint =
    "元の大きさで作るには、パネルの「元のページの大きさを保つ」を選んでください.";
inline constexpr const char* kFilesLeft = "まだコピーしていないファイル %1 件：%2.";
inline constexpr const char* kMoreFilesLeft = " ほか %1 件";
inline constexpr const char* kContinueTip =
    "まだコピーしていない %1 件だけを、中断した実行と同じ設定でコピーします";
inline constexpr const char* kContinueSkippingTip =
    "処理できなかった %1 を飛ばし、まだコピーしていない %2 件だけを、中断した実行と同じ設定で"
    "コピーします";
inline constexpr const char* kNoNumberedCopiesYet = "番号を付けたコピーはまだありません.";
inline constexpr const char* kNumbersOfCopiesMade = "作成済みのコピー %1 件の番号：%2.";

// What the window says of the presets' file: read in part, kept aside, not written.
inline constexpr const char* kPresetsFileDamaged =
    "プリセットのファイル %1 の一部を読めませんでした. 読めた %2 件を使います.";
inline constexpr const char* kPresetsFileTooLarge =
    "プリセットのファイル %1 が大きすぎるため、初めの部分だけを読みました. 読めた %2 件を使います.";
inline constexpr const char* kPresetsKeptAside =
    "読めなかった部分を残すため、元のプリセットのファイルを %1 として取っておきました.";
inline constexpr const char* kPresetsNotSaved =
    "プリセットを保存できませんでした: %1 に書き込めません.";

// What the preview says of the page it shows and of the run it foresees.
inline constexpr const char* kPreviewHeldWhileRunning = "実行中はプレビューを更新しません.";
inline constexpr const char* kNothingWouldBeMade =
    "どちらの挿入にもチェックがないため、実行しても何も作られません.";
inline constexpr const char* kPageNotDrawn = "このページのプレビューを描けません.";
inline constexpr const char* kHatchedIsCutOff =
    "斜線の部分は A4 のページの外にあり、コピーでは切り取られます (元のページは %1).";
inline constexpr const char* kNoCopyNameStartsWithDate = "コピーなし (名前が日付で始まります)";
inline constexpr const char* kNoCopyNoNumberInName = "コピーなし (名前に番号がありません)";
inline constexpr const char* kNameStartsWithDateNote =
    "%1 は名前が日付で始まるため番号とみなさず、コピーを作りません.";
inline constexpr const char* kNoNumberInNameNote =
    "%1 は名前の始めに番号がないため、コピーを作りません.";
inline constexpr const char* kIsCopyOfNote =
    "%1 は %2 のコピーの名前です. 実行するとこのファイルにもスタンプが押されます.";
inline constexpr const char* kOneCopyLeftOut = "%1 は";
inline constexpr const char* kCopiesLeftOut = "%1 など %2 件は";
inline constexpr const char* kLeftOutOfBundle =
    "ほかの PDF のコピーの名前のため、番号を付けるファイルから外します.";
inline constexpr const char* kNoPages = "ページなし";
inline constexpr const char* kPageNumbersTaken = "ページ番号 %1";
inline constexpr const char* kWaitingForLabel =
    "%1は「文字列の挿入」にチェックを入れるまで働きません.";
inline constexpr const char* kListCopied = "一覧 (%1 件) をクリップボードにコピーしました.";
inline constexpr const char* kNoListToCopy = "コピーする一覧がありません.";

}  // namespace morvane
