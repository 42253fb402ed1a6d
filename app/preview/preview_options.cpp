// The run's options, ticked and chosen in the panel above the page they change.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/preview/preview_panel.h"
#include "stamping/messages.h"

namespace morvane {

namespace {

const char* const kRightAlignedTip = "挿入位置x(mm) を文字列の右端の位置にします";

}  // namespace

// Options come first, above the page they change; each is off, or black, as the panel opens.
// They sit close together in one column, one to a row, so the page below keeps most of the
// panel's height; more options make the column longer.
QWidget* PreviewPanel::buildOptions() {
    options_ = new QWidget;
    options_->setObjectName("run_options");
    auto* rows = new QVBoxLayout(options_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto tick = [&](const char* name, const char* text) {
        auto* box = new QCheckBox(QString::fromUtf8(text));
        box->setObjectName(name);
        rows->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &PreviewPanel::optionsChanged);
        return box;
    };
    count_label_ = tick("count_label", "ファイルごとに番号を進める(&F)");
    numbers_from_names_ = tick("numbers_from_names", "ファイル名の番号を使う(&N)");
    pages_through_ = tick("pages_through", "ページ番号をファイル間で通す(&T)");
    label_first_page_only_ = tick("label_first_page_only", "文字列は最初のページだけ(&1)");
    auto* colour_row = new QHBoxLayout;
    label_colour_ = new QComboBox;
    label_colour_->setObjectName("label_colour");
    label_colour_->addItem("黒", static_cast<int>(LabelColour::Black));
    label_colour_->addItem("赤", static_cast<int>(LabelColour::Red));
    label_colour_->addItem("青", static_cast<int>(LabelColour::Blue));
    label_colour_caption_ = "文字列の色(&C)";
    auto* colour_caption = new QLabel(label_colour_caption_ + "：");
    colour_caption->setBuddy(label_colour_);
    colour_row->addWidget(colour_caption);
    colour_row->addWidget(label_colour_);
    colour_row->addStretch(1);
    rows->addLayout(colour_row);
    connect(label_colour_, &QComboBox::currentIndexChanged, this, &PreviewPanel::optionsChanged);
    label_boxed_ = tick("label_boxed", "文字列を枠で囲む(&B)");
    // Courts want an exhibit's number at the top right: its right end stays put, however long.
    label_right_aligned_ = tick("label_right_aligned", "文字列を右端でそろえる(&R)");
    label_right_aligned_->setToolTip(kRightAlignedTip);
    label_options_ = {count_label_,  numbers_from_names_, label_first_page_only_, colour_caption,
                      label_colour_, label_boxed_,        label_right_aligned_};
    keep_page_size_ = tick("keep_page_size", "元のページの大きさを保つ(&S)");
    embed_fonts_ = tick("embed_fonts", "フォントを埋め込む(&E)");
    // Counting and numbers from names both number the label: ticking one clears the other.
    connect(count_label_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) numbers_from_names_->setChecked(false);
    });
    connect(numbers_from_names_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) count_label_->setChecked(false);
    });
    rows->addLayout(buildOutputFolder());
    rows->addLayout(buildPresets());
    return options_;
}

// While the label is not stamped, what changes only the label waits for it: greyed, ticks kept,
// and the tooltip says why.
void PreviewPanel::setLabelStamped(bool stamped) {
    for (QWidget* option : label_options_) {
        option->setEnabled(stamped);
        const QString own = option == label_right_aligned_ ? kRightAlignedTip : "";
        option->setToolTip(stamped ? own : "「文字列の挿入」にチェックを入れると使えます");
    }
}

// The options ticked that wait for the label, by their captions: 「文字列の色」.
QString PreviewPanel::waitingForLabel() const {
    if (!form_ || form_->Val1) return {};
    QStringList waiting;
    const RunOptions o = options();
    const std::pair<bool, QString> ticked[] = {
        {o.count_label, count_label_->text()},
        {o.numbers_from_names, numbers_from_names_->text()},
        {o.label_first_page_only, label_first_page_only_->text()},
        {o.label_colour != LabelColour::Black, label_colour_caption_},
        {o.label_boxed, label_boxed_->text()},
        {o.label_right_aligned, label_right_aligned_->text()}};
    static const QRegularExpression mnemonic("\\(&.\\)");
    for (const auto& [on, caption] : ticked)
        if (on) waiting << "「" + QString(caption).remove(mnemonic) + "」";
    return waiting.isEmpty() ? QString() : QString(kWaitingForLabel).arg(waiting.join(""));
}

RunOptions PreviewPanel::options() const {
    RunOptions o;
    o.count_label = count_label_->isChecked();
    o.pages_through = pages_through_->isChecked();
    o.label_first_page_only = label_first_page_only_->isChecked();
    o.label_colour = static_cast<LabelColour>(label_colour_->currentData().toInt());
    o.keep_page_size = keep_page_size_->isChecked();
    o.numbers_from_names = numbers_from_names_->isChecked();
    o.label_boxed = label_boxed_->isChecked();
    o.label_right_aligned = label_right_aligned_->isChecked();
    o.embed_fonts = embed_fonts_->isChecked();
    o.output_folder = outputFolder();
    return o;
}

// One change for them all: each box announcing its own had the window list the folder and
// render the page for every option a preset sets.
void PreviewPanel::setOptions(const RunOptions& o) {
    const RunOptions before = options();
    {
        const QSignalBlocker quiet[] = {
            QSignalBlocker(count_label_),         QSignalBlocker(numbers_from_names_),
            QSignalBlocker(pages_through_),       QSignalBlocker(label_first_page_only_),
            QSignalBlocker(label_colour_),        QSignalBlocker(label_boxed_),
            QSignalBlocker(label_right_aligned_), QSignalBlocker(keep_page_size_),
            QSignalBlocker(embed_fonts_)};
        // Both number the label; of a preset that has both, the names' numbers win, as ticking
        // them last would have it.
        count_label_->setChecked(o.count_label && !o.numbers_from_names);
        numbers_from_names_->setChecked(o.numbers_from_names);
        pages_through_->setChecked(o.pages_through);
        label_first_page_only_->setChecked(o.label_first_page_only);
        label_colour_->setCurrentIndex(label_colour_->findData(static_cast<int>(o.label_colour)));
        label_boxed_->setChecked(o.label_boxed);
        label_right_aligned_->setChecked(o.label_right_aligned);
        keep_page_size_->setChecked(o.keep_page_size);
        embed_fonts_->setChecked(o.embed_fonts);
        setOutputFolder(QFile::decodeName(QByteArray::fromStdString(o.output_folder)), false);
    }
    if (!(options() == before)) emit optionsChanged();
}

}  // namespace morvane
