// The row under the options: the file and the page the preview shows, the list of the run's
// files copied, and 100 %.

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "app/preview/preview_panel.h"

namespace morvane {

namespace {

const char* const kFileToolTip = "プレビューするファイル";

}  // namespace

QLayout* PreviewPanel::buildPageChoice() {
    auto* choice = new QHBoxLayout;
    file_ = new QComboBox;
    file_->setObjectName("preview_file");
    file_->setToolTip(kFileToolTip);
    // Room for a short name, whatever the names: a long one would widen the panel.
    file_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    file_->setMinimumContentsLength(4);
    choice->addWidget(file_, 1);
    connect(file_, &QComboBox::currentIndexChanged, this, [this](int index) {
        chosen_file_ = file_->itemData(index).toByteArray();
        page_index_ = 0;
        changed();
    });
    // The list as a run takes it goes to the clipboard once the renderer has counted its pages.
    copy_list_ = new QPushButton("一覧をコピー(&L)");
    copy_list_->setObjectName("copy_list");
    copy_list_->setToolTip("ラベル・ファイル名・ページ数 (通し番号) をタブ区切りでコピーします");
    choice->addWidget(copy_list_);
    connect(copy_list_, &QPushButton::clicked, this, [this] {
        list_wanted_ = true;
        changed();
    });
    page_ = new QSpinBox;
    page_->setObjectName("preview_page");
    page_->setToolTip("ページ");
    page_->setRange(1, 1);
    page_->setSuffix(" / 1");
    choice->addWidget(page_);
    connect(page_, &QSpinBox::valueChanged, this, [this](int page) {
        page_index_ = page - 1;
        changed();
    });
    // At its default size the label is a few pixels high: 100 % shows it as a viewer does.
    full_size_ = new QToolButton;
    full_size_->setObjectName("preview_full_size");
    full_size_->setText("100%");
    full_size_->setCheckable(true);
    full_size_->setToolTip(
        "スタンプの辺りを 100% で表示します (ページをクリックしても切り替わります)");
    choice->addWidget(full_size_);
    connect(full_size_, &QToolButton::toggled, this, [this](bool full) {
        setFullSize(full, full ? std::optional<QPointF>(stampsPlace()) : std::nullopt);
    });
    return choice;
}

void PreviewPanel::listFiles(const QList<QByteArray>& files, const QStringList& texts,
                             const QByteArray& shown_file) {
    const QSignalBlocker quiet(file_);
    QList<QByteArray> listed;
    QStringList shown;
    for (int i = 0; i < file_->count(); ++i) {
        listed.append(file_->itemData(i).toByteArray());
        shown.append(file_->itemText(i));
    }
    if (listed != files || shown != texts) {
        file_->clear();
        for (qsizetype i = 0; i < files.size(); ++i) file_->addItem(texts[i], files[i]);
        // The list opens as wide as its longest entry, so a bundle's numbers show whole.
        file_->view()->setMinimumWidth(file_->view()->sizeHintForColumn(0));
    }
    file_->setCurrentIndex(file_->findData(shown_file));
    file_->setEnabled(!files.isEmpty());
    // A long name does not fit the list's width: it shows whole in the tool tip.
    file_->setToolTip(shown_file.isEmpty()
                          ? kFileToolTip
                          : QString("%1：%2").arg(kFileToolTip, file_->currentText()));
    if (!shown_file.isEmpty()) chosen_file_ = shown_file;
}

}  // namespace morvane
