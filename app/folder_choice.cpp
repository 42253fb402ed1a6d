#include "app/folder_choice.h"

#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <optional>

#include "stamping/messages.h"

namespace morvane {

namespace {

// The folder a drop names: a dropped folder, or the folder that holds a dropped PDF.
std::optional<QString> droppedFolder(const QMimeData* data) {
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls[0].isLocalFile()) return std::nullopt;
    const QFileInfo info(urls[0].toLocalFile());
    if (info.isDir()) return info.absoluteFilePath();
    if (info.isFile() && info.suffix().compare("pdf", Qt::CaseInsensitive) == 0)
        return info.absolutePath();
    return std::nullopt;
}

// Dropping a folder, or a PDF, anywhere on the window chooses that folder, or the PDF's; fields
// take other drops as they always do.
class ChooseByDrop : public QObject {
  public:
    ChooseByDrop(QObject* parent, std::function<bool()> choosing,
                 std::function<void(const QString&)> choose)
        : QObject(parent), choosing_(std::move(choosing)), choose_(std::move(choose)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        // What is dragged stays the same while it moves over a widget: the file system is asked
        // once, as it enters.
        if (type != QEvent::DragMove) folder_ = droppedFolder(drop->mimeData());
        if (!folder_ || !choosing_()) return false;
        drop->acceptProposedAction();
        if (type == QEvent::Drop) choose_(*folder_);
        return true;
    }

  private:
    std::function<bool()> choosing_;
    std::function<void(const QString&)> choose_;
    std::optional<QString> folder_;  // the folder that what is being dragged names
};

}  // namespace

void chooseFolderBy(QWidget* window, StatusArea* status, const std::function<bool()>& run_working,
                    const std::function<void()>& chosen) {
    auto choose = [=](const QString& folder_chosen) {
        if (run_working()) return;
        const QString folder = QDir::cleanPath(QFileInfo(folder_chosen).absoluteFilePath());
        if (!QDir::setCurrent(folder)) {
            status->showProblem(QString(kCannotEnterFolder).arg(folder));
            return;
        }
        status->setFolder(folder);
        chosen();
    };
    auto open_chooser = [=] {
        if (run_working()) return;
        auto* chooser = new QFileDialog(window, "スタンプを押すフォルダを選ぶ", status->folder());
        chooser->setObjectName("folder_chooser");
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(chooser, &QFileDialog::fileSelected, window, choose);
        chooser->open();
    };
    auto* ctrl_o = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), window);
    QObject::connect(ctrl_o, &QShortcut::activated, window, open_chooser);
    QObject::connect(status, &StatusArea::folderWanted, window, open_chooser);
    window->setAcceptDrops(true);
    auto* drop = new ChooseByDrop(
        window, [=] { return !run_working(); }, choose);
    window->installEventFilter(drop);
    for (auto* widget : window->findChildren<QWidget*>()) widget->installEventFilter(drop);
}

}  // namespace morvane
