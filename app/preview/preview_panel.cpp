#include "app/preview/preview_panel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include "app/preview/presets.h"
#include "app/preview/preview_render.h"
#include "app/window_texts.h"
#include "stamping/stamps/text_label.h"

namespace morvane {

namespace {

const char* const kRunWorking = "実行中はプレビューを更新しません.";
const char* const kFileToolTip = "プレビューするファイル";
const char* const kClickForFullSize = "クリックすると、その辺りを 100% で表示します";
const char* const kClickToFit = "クリックすると、ページ全体を表示します";

// A scroll area that shows its widget as it is, on the panel's own background, and takes no
// focus of its own.
QScrollArea* plainScrollArea(QWidget* widget) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(widget);
    area->viewport()->setAutoFillBackground(false);
    widget->setAutoFillBackground(false);
    return area;
}

}  // namespace

PreviewPanel::PreviewPanel(QWidget* parent)
    : QWidget(parent), renderer_(new PreviewRenderer(this)), settle_(new QTimer(this)) {
    auto* layout = new QVBoxLayout(this);
    // On a short screen the options scroll, so the page keeps half the panel at least.
    options_scroll_ = plainScrollArea(buildOptions());
    options_scroll_->setObjectName("run_options_scroll");
    layout->addWidget(options_scroll_);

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
    layout->addLayout(choice);

    image_ = new QLabel;
    image_->setObjectName("preview_image");
    image_->setAlignment(Qt::AlignCenter);
    // Fitted, the image follows the view's size, never the other way round.
    image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    image_->setToolTip(kClickForFullSize);
    view_ = plainScrollArea(image_);
    view_->setObjectName("preview_view");
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setAlignment(Qt::AlignCenter);
    image_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_, 1);

    message_ = new QLabel;
    message_->setObjectName("preview_message");
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for a few lines, always, so the page keeps its size whether a short message shows or
    // not; a longer one takes more, up to a quarter of the panel, and scrolls past that.
    message_scroll_ = plainScrollArea(message_);
    message_scroll_->setObjectName("preview_message_scroll");
    layout->addWidget(message_scroll_);
    fitHeights();
    setMinimumWidth(openWidth());

    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &PreviewPanel::requestPreview);
    connect(renderer_, &PreviewRenderer::rendered, this, &PreviewPanel::display);
}

// The renderer goes first, finishing or abandoning its render, while the panel it reports to
// is still whole.
PreviewPanel::~PreviewPanel() { delete renderer_; }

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

int PreviewPanel::openWidth() const {
    const QMargins margins = layout()->contentsMargins();
    const int options =
        options_->sizeHint().width() + options_scroll_->verticalScrollBar()->sizeHint().width();
    // The file's row: its buttons whole, and the list room for a short name.
    int file_row = file_->minimumSizeHint().width();
    const QWidget* const buttons[] = {copy_list_, page_, full_size_};
    for (const QWidget* widget : buttons)
        file_row += widget->sizeHint().width() + layout()->spacing();
    return std::max({kWidth, options + margins.left() + margins.right(),
                     file_row + margins.left() + margins.right()});
}

bool PreviewPanel::fullSize() const { return full_size_->isChecked(); }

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

// One change for them all: each box announcing its own had the window list the folder and
// render the page for every option a preset sets.
void PreviewPanel::setOptions(const RunOptions& o) {
    const RunOptions before = options();
    {
        const QSignalBlocker quiet[] = {
            QSignalBlocker(count_label_),    QSignalBlocker(numbers_from_names_),
            QSignalBlocker(pages_through_),  QSignalBlocker(label_first_page_only_),
            QSignalBlocker(label_colour_),   QSignalBlocker(label_boxed_),
            QSignalBlocker(keep_page_size_), QSignalBlocker(embed_fonts_)};
        // Both number the label; of a preset that has both, the names' numbers win, as ticking
        // them last would have it.
        count_label_->setChecked(o.count_label && !o.numbers_from_names);
        numbers_from_names_->setChecked(o.numbers_from_names);
        pages_through_->setChecked(o.pages_through);
        label_first_page_only_->setChecked(o.label_first_page_only);
        label_colour_->setCurrentIndex(label_colour_->findData(static_cast<int>(o.label_colour)));
        label_boxed_->setChecked(o.label_boxed);
        keep_page_size_->setChecked(o.keep_page_size);
        embed_fonts_->setChecked(o.embed_fonts);
    }
    if (!(options() == before)) emit optionsChanged();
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
    fitHeights();  // the view's own resize renders the page again, where its size matters
}

// The options take what they need, up to half the panel; the message what its lines need, from
// three lines up to a quarter; the page the rest.
void PreviewPanel::fitHeights() {
    const int options = options_->sizeHint().height();
    options_scroll_->setFixedHeight(std::max(0, std::min(options, height() / 2)));
    const int line = message_->fontMetrics().lineSpacing();
    const int lines = message_->heightForWidth(std::max(1, message_scroll_->viewport()->width()));
    message_scroll_->setFixedHeight(
        std::max(3 * line + 6, std::min(lines + 6, std::max(3 * line + 6, height() / 4))));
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

// A click on the page shows the part around it at 100 %; a click at 100 % shows the whole page.
bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    // The page is drawn for the room it has: when the message below takes more or less, again.
    if (watched == view_->viewport() && event->type() == QEvent::Resize && !fullSize() && form_)
        changed();
    if ((watched == image_ || watched == view_->viewport()) &&
        event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !page_area_.isEmpty()) {
        if (fullSize()) {
            setFullSize(false);
            return true;
        }
        // Where the click lies in the image, then on the page, in points from its lower-left
        // corner; the image is centred in the label.
        const QPointF click = image_->mapFrom(static_cast<QWidget*>(watched),
                                              static_cast<QMouseEvent*>(event)->position());
        const QSizeF shown = image_->pixmap().deviceIndependentSize();
        const QPointF pixel = (click - QPointF((image_->width() - shown.width()) / 2,
                                               (image_->height() - shown.height()) / 2)) *
                              devicePixelRatioF();
        const double per_point = page_area_.width() / page_points_.width();
        setFullSize(true,
                    QPointF((pixel.x() - page_area_.left()) / per_point,
                            page_points_.height() - (pixel.y() - page_area_.top()) / per_point));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// At 100 % the image is as large as it is drawn and the view scrolls; fitted, it takes the
// view's size.
void PreviewPanel::setFullSize(bool full, std::optional<QPointF> around) {
    if (full_size_->isChecked() != full) {
        const QSignalBlocker quiet(full_size_);
        full_size_->setChecked(full);
    }
    centre_on_ = around;
    view_->setWidgetResizable(!full);
    image_->setToolTip(full ? kClickToFit : kClickForFullSize);
    changed();
}

// The middle of the stamp the page shows: the label, or where there is none, the page number.
// Its line starts at its place and runs right; its width, in the window's font at the stamp's
// size, is near enough to bring it whole into view.
QPointF PreviewPanel::stampsPlace() const {
    RunSettings s;
    try {
        if (form_) s = toRunSettings(*form_);
    } catch (const ConversionError&) {
    }
    const bool label = form_ && form_->Val1;
    const int x = label ? s.x1 : s.x2, y = label ? s.y1 : s.y2;
    const int size = std::clamp(label ? s.font_size1 : s.font_size2, 1, 1000);
    QFont stamp_font = font();
    stamp_font.setPixelSize(size);
    const double width =
        QFontMetricsF(stamp_font)
            .horizontalAdvance(label ? QString::fromStdString(s.insert_text) : QString("000"));
    const PageSize page{page_points_.width(), page_points_.height()};
    const Shift shift = page.width > 0 ? shiftOn(page, x, y) : Shift{};
    constexpr double kPointsPerMm = 72 / 25.4;
    return {x * kPointsPerMm + shift.dx + width / 2, y * kPointsPerMm + shift.dy + size / 3.0};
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
    if (fullSize()) {
        request.zoom = logicalDpiX() / 72.0 * devicePixelRatioF();
    } else {
        QSize area = view_->viewport()->size();
        if (area.isEmpty()) area = QSize(kWidth, kWidth * 3 / 2);  // not laid out yet
        request.size = area * devicePixelRatioF();
    }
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
    // A long name does not fit the list's width: it shows whole in the tool tip.
    file_->setToolTip(shown_file.isEmpty()
                          ? kFileToolTip
                          : QString("%1：%2").arg(kFileToolTip, file_->currentText()));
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
        page_points_ = result.page_points;
        full_size_->setEnabled(true);
        if (fullSize()) {
            image_->resize(pixmap.deviceIndependentSize().toSize());
            if (centre_on_) {
                // The point asked for, in the middle of the view.
                const double per_pixel =
                    page_area_.width() / page_points_.width() / devicePixelRatioF();
                const QPointF at(
                    page_area_.left() / devicePixelRatioF() + centre_on_->x() * per_pixel,
                    page_area_.top() / devicePixelRatioF() +
                        (page_points_.height() - centre_on_->y()) * per_pixel);
                view_->horizontalScrollBar()->setValue(
                    qRound(at.x() - view_->viewport()->width() / 2.0));
                view_->verticalScrollBar()->setValue(
                    qRound(at.y() - view_->viewport()->height() / 2.0));
                centre_on_.reset();
            }
        }
    } else if (!result.settings_convert) {
        // The last page stays, greyed, until the fields convert again: typing "1" over "14"
        // passes through an empty field, and the page should not blink away.
        image_->setEnabled(false);
    } else {
        image_->clear();
        page_->setEnabled(false);
        page_area_ = {};
        // Without a page there is nothing to show at 100 %.
        const QSignalBlocker quiet(full_size_);
        full_size_->setChecked(false);
        full_size_->setEnabled(false);
        view_->setWidgetResizable(true);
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
    fitHeights();
}

}  // namespace morvane
