// The row under the options that says where the copies go, and chooses it: 保存先…, the folder,
// and the way back to beside the sources.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "app/preview/preview_panel.h"

namespace morvane {

namespace {

const char* const kBesideSources = "元のファイルの隣";

// A path on one line that never widens the panel: elided in its middle, so it keeps its start
// and its last folder, and whole in its tool tip and for a screen reader.
class PathLine : public QLabel {
  public:
    using QLabel::QLabel;
    // Room for the words said until a folder is chosen; a path takes what the row gives.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(kBesideSources), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
    }
};

}  // namespace

// Beside the sources until a folder is chosen: copies kept apart from the originals are what an
// e-filing upload wants, and a folder the user may not write needs somewhere else.
QLayout* PreviewPanel::buildOutputFolder() {
    auto* row = new QHBoxLayout;
    auto* choose = new QToolButton;
    choose->setObjectName("choose_output_folder");
    choose->setText("保存先(&O)…");
    choose->setToolTip("コピーを作るフォルダを選びます");
    output_folder_ = new PathLine(kBesideSources);
    output_folder_->setObjectName("output_folder");
    output_folder_->setToolTip(kBesideSources);
    clear_output_folder_ = new QToolButton;
    clear_output_folder_->setObjectName("clear_output_folder");
    clear_output_folder_->setText("元に戻す");
    clear_output_folder_->setToolTip("コピーを元のファイルの隣に作ります");
    clear_output_folder_->setEnabled(false);
    row->addWidget(choose);
    row->addWidget(output_folder_, 1);
    row->addWidget(clear_output_folder_);
    connect(choose, &QToolButton::clicked, this, [this] {
        auto* chooser = new QFileDialog(this, "コピーを作るフォルダを選ぶ",
                                        output_path_.isEmpty() ? folder_ : output_path_);
        chooser->setObjectName("output_folder_chooser");
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
            setOutputFolder(QDir::cleanPath(QDir(chosen).absolutePath()));
        });
        chooser->open();
    });
    connect(clear_output_folder_, &QToolButton::clicked, this, [this] { setOutputFolder({}); });
    return row;
}

void PreviewPanel::setOutputFolder(const QString& path, bool announce) {
    const bool changed = path != output_path_;
    output_path_ = path;
    output_folder_->setText(path.isEmpty() ? QString(kBesideSources) : path);
    output_folder_->setToolTip(output_folder_->text());
    output_folder_->setAccessibleName("保存先：" + output_folder_->text());
    clear_output_folder_->setEnabled(!path.isEmpty());
    if (changed && announce) emit optionsChanged();
}

std::string PreviewPanel::outputFolder() const {
    return QFile::encodeName(output_path_).toStdString();
}

}  // namespace morvane
