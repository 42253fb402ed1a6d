#include "app/preview_panel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include "app/presets.h"
#include "app/preview_render.h"
#include "app/window_texts.h"

namespace morvane {

namespace {

const char* const kRunWorking = "実行中はプレビューを更新しません.";

}  // namespace

PreviewPanel::PreviewPanel(QWidget* parent)
    : QWidget(parent), renderer_(new PreviewRenderer(this)), settle_(new QTimer(this)) {
    setMinimumWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildOptions());

    auto* choice = new QHBoxLayout;
    file_ = new QComboBox;
    file_->setObjectName("preview_file");
    file_->setToolTip("プレビューするファイル");
    choice->addWidget(file_, 1);
    connect(file_, &QComboBox::currentIndexChanged, this, [this](int index) {
        chosen_file_ = file_->itemData(index).toByteArray();
        page_index_ = 0;
        changed();
    });
    // The list as a run takes it goes to the clipboard once the renderer has counted its pages.
    auto* copy_list = new QPushButton("一覧をコピー(&L)");
    copy_list->setObjectName("copy_list");
    copy_list->setToolTip("ラベル・ファイル名・ページ数 (通し番号) をタブ区切りでコピーします");
    choice->addWidget(copy_list);
    connect(copy_list, &QPushButton::clicked, this, [this] {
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
    layout->addLayout(choice);

    image_ = new QLabel;
    image_->setObjectName("preview_image");
    image_->setAlignment(Qt::AlignCenter);
    // The image follows the panel's size, never the other way round.
    image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(image_, 1);

    message_ = new QLabel;
    message_->setObjectName("preview_message");
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for a few lines, always: the page keeps its size whether a message shows or not.
    message_->setFixedHeight(3 * message_->fontMetrics().lineSpacing() + 6);
    layout->addWidget(message_);

    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &PreviewPanel::requestPreview);
    connect(renderer_, &PreviewRenderer::rendered, this, &PreviewPanel::display);
}

// The renderer goes first, finishing or abandoning its render, while the panel it reports to
// is still whole.
PreviewPanel::~PreviewPanel() { delete renderer_; }

// Options come first, above the page they change; each is off, or black, as the panel opens.
// They sit close together, so the page below keeps most of the panel's height.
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
    auto* colour_caption = new QLabel("文字列の色(&C)：");
    colour_caption->setBuddy(label_colour_);
    colour_row->addWidget(colour_caption);
    colour_row->addWidget(label_colour_);
    colour_row->addStretch(1);
    rows->addLayout(colour_row);
    connect(label_colour_, &QComboBox::currentIndexChanged, this, &PreviewPanel::optionsChanged);
    label_boxed_ = tick("label_boxed", "文字列を枠で囲む(&B)");
    keep_page_size_ = tick("keep_page_size", "元のページの大きさを保つ(&S)");
    embed_fonts_ = tick("embed_fonts", "フォントを埋め込む(&E)");
    // Counting and numbers from names both number the label: ticking one clears the other.
    connect(count_label_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) numbers_from_names_->setChecked(false);
    });
    connect(numbers_from_names_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) count_label_->setChecked(false);
    });
    rows->addLayout(buildPresets());
    return options_;
}

// A preset is chosen from the list, saved under a name asked for, or deleted; the list opens on
// no preset, and the window on the defaults.
QLayout* PreviewPanel::buildPresets() {
    auto* row = new QHBoxLayout;
    preset_ = new QComboBox;
    preset_->setObjectName("preset");
    auto* caption = new QLabel("プリセット(&P)：");
    caption->setBuddy(preset_);
    // Tool buttons, narrow, so the list keeps room for a name.
    auto* save = new QToolButton;
    save->setText("保存(&V)…");
    save->setObjectName("save_preset");
    save->setToolTip("今の設定とオプションを名前を付けて保存します");
    auto* remove = new QToolButton;
    remove->setText("削除(&D)");
    remove->setObjectName("delete_preset");
    remove->setToolTip("選んでいるプリセットを削除します");
    row->addWidget(caption);
    row->addWidget(preset_, 1);
    row->addWidget(save);
    row->addWidget(remove);
    fillPresets({});
    connect(preset_, &QComboBox::activated, this, [this](int index) {
        const QString name = preset_->itemData(index).toString();
        for (const Preset& preset : loadPresets())
            if (preset.name == name) {
                setOptions(preset.form.options);
                emit presetChosen(preset.form);
            }
    });
    connect(save, &QToolButton::clicked, this, &PreviewPanel::askPresetName);
    connect(remove, &QToolButton::clicked, this, [this] {
        const QString name = preset_->currentData().toString();
        if (name.isEmpty()) return;
        deletePreset(name);
        fillPresets({});
    });
    return row;
}

void PreviewPanel::fillPresets(const QString& chosen) {
    const QSignalBlocker quiet(preset_);
    preset_->clear();
    preset_->addItem("（なし）", QString());
    for (const Preset& preset : loadPresets()) preset_->addItem(preset.name, preset.name);
    preset_->setCurrentIndex(std::max(0, preset_->findData(chosen)));
}

// The settings as they stand now, with the options, under the name typed; a name already saved
// is replaced.
void PreviewPanel::askPresetName() {
    auto* ask = new QInputDialog(this);
    ask->setObjectName("preset_name");
    ask->setWindowTitle("プリセットを保存");
    ask->setLabelText("名前：");
    ask->setTextValue(preset_->currentData().toString());
    ask->setAttribute(Qt::WA_DeleteOnClose);
    connect(ask, &QInputDialog::textValueSelected, this, [this](const QString& typed) {
        const QString name = typed.trimmed();
        if (name.isEmpty() || !form_) return;
        FormValues form = *form_;
        form.options = options();
        savePreset({name, form});
        fillPresets(name);
    });
    ask->open();
}

int PreviewPanel::optionsHeight() const {
    return options_->sizeHint().height() + layout()->spacing();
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
    o.embed_fonts = embed_fonts_->isChecked();
    return o;
}

void PreviewPanel::setOptions(const RunOptions& o) {
    count_label_->setChecked(o.count_label);
    numbers_from_names_->setChecked(o.numbers_from_names);
    pages_through_->setChecked(o.pages_through);
    label_first_page_only_->setChecked(o.label_first_page_only);
    label_colour_->setCurrentIndex(label_colour_->findData(static_cast<int>(o.label_colour)));
    label_boxed_->setChecked(o.label_boxed);
    keep_page_size_->setChecked(o.keep_page_size);
    embed_fonts_->setChecked(o.embed_fonts);
}

void PreviewPanel::showSettings(const FormValues& form, const QString& folder) {
    form_ = form;
    folder_ = folder;
    changed();
}

void PreviewPanel::setRunWorking(bool working) {
    run_working_ = working;
    changed();  // a render on its way was asked for before the run and is dropped
    if (working) showMessage(kRunWorking, false);
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (form_) changed();
}

// Whatever is on its way was asked for before this change and is no longer wanted.
void PreviewPanel::changed() {
    ++latest_id_;
    settle_->start();
}

void PreviewPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (form_) changed();
}

// A closed panel renders nothing; it catches up with the latest settings when it opens.
void PreviewPanel::requestPreview() {
    if (!form_ || !isVisible() || run_working_) return;
    PreviewRequest request;
    request.id = latest_id_;
    request.form = *form_;
    request.folder = folder_;
    request.file = chosen_file_;
    request.page_index = page_index_;
    request.list = list_wanted_;
    QSize area = image_->contentsRect().size();
    if (area.isEmpty()) area = QSize(kWidth, kWidth * 3 / 2);  // not laid out yet
    request.size = area * devicePixelRatioF();
    renderer_->render(request);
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
    if (!shown_file.isEmpty()) chosen_file_ = shown_file;
}

void PreviewPanel::display(const PreviewResult& result) {
    if (result.id != latest_id_) return;  // asked for before the latest change
    listFiles(result.files, result.file_texts, result.file);
    if (!result.image.isNull()) {
        const QSignalBlocker quiet(page_);
        const int pages = static_cast<int>(std::clamp<long long>(result.N, 1, INT_MAX));
        page_->setRange(1, pages);
        page_->setSuffix(QString(" / %1").arg(result.N));
        page_->setValue(static_cast<int>(result.page_index + 1));
        page_->setEnabled(true);
        page_index_ = result.page_index;

        QPixmap pixmap = QPixmap::fromImage(result.image);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        image_->setPixmap(pixmap);
        image_->setEnabled(true);
        page_area_ = result.page_area;
    } else if (!result.settings_convert) {
        // The last page stays, greyed, until the fields convert again: typing "1" over "14"
        // passes through an empty field, and the page should not blink away.
        image_->setEnabled(false);
    } else {
        image_->clear();
        page_->setEnabled(false);
        page_area_ = {};
    }
    QString message = result.message;
    if (list_wanted_) {
        list_wanted_ = false;
        const bool copied = !result.list_tsv.isEmpty();
        if (copied) QGuiApplication::clipboard()->setText(result.list_tsv);
        const QString said = copied ? QString("一覧 (%1 件) をクリップボードにコピーしました.")
                                          .arg(result.list_tsv.count('\n'))
                                    : QString("コピーする一覧がありません.");
        message = message.isEmpty() ? said : said + "\n" + message;
        emit listCopied(copied);
    }
    showMessage(message, result.failed);
    emit shown();
}

void PreviewPanel::showMessage(const QString& message, bool failure) {
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, failure ? toneColour(Tone::Failure, this->palette())
                                                   : this->palette().color(QPalette::WindowText));
    message_->setPalette(palette);
    message_->setText(wrappable(message));
    message_->setToolTip(message);  // all of a message too long for its lines
}

}  // namespace morvane
