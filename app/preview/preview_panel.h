// The live preview: a page of the first PDF a run would stamp, as its copy will be, following the
// window's fields as they are typed. Reads the folder; writes nothing.
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>

#include "stamping/run_settings.h"

class QCheckBox;
class QLayout;
class QComboBox;
class QLabel;
class QScrollArea;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace morvane {

class PreviewRenderer;
struct PreviewResult;

class PreviewPanel : public QWidget {
    Q_OBJECT

  public:
    // The panel is this wide at least, and takes the width and height it is given.
    static constexpr int kWidth = 320;
    // How long the fields rest before a preview is made of them, so typing is not chased.
    static constexpr int kSettleMs = 150;

    explicit PreviewPanel(QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // Where the copy's page lies in the image shown, in the image's pixels; empty while none is.
    QRect pageArea() const { return page_area_; }
    // Whether the page shows at 100 %, rather than fitted into the panel.
    bool fullSize() const;

    // The options ticked and chosen in the panel; all off when it is made.
    morvane::RunOptions options() const;
    void setOptions(const morvane::RunOptions& options);
    // The height the options take above the page: the panel needs that much more than the
    // window's own height to show the page at the size it has without them.
    int optionsHeight() const;
    // The width the panel opens at: kWidth, or more where a larger font needs it to show every
    // option and button whole.
    int openWidth() const;

  public slots:
    // The window's fields and the folder a run would stamp; returns at once, and the preview
    // follows once they have rested.
    void showSettings(const morvane::FormValues& form, const QString& folder);
    // While a run works the preview keeps what it shows and renders nothing: a render would
    // compete with the run for the processor and the disk, and a folder listed mid-run holds
    // the copies being made. When the run ends, it catches up with the latest settings.
    void setRunWorking(bool working);

  signals:
    // What the latest settings give is on screen: a page, or a message saying why there is none.
    void shown();
    // An option was ticked, cleared or chosen.
    void optionsChanged();
    // A preset was chosen: the window takes its fields and ticks (the panel has taken the options).
    void presetChosen(const morvane::FormValues& form);
    // The list of the run's files is on the clipboard, or could not be made.
    void listCopied(bool copied);
    // What the user should know of the presets' file: read in part, or not written.
    void presetsProblem(const QString& problem);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static QScrollArea* plainScrollArea(QWidget* widget);
    QWidget* buildOptions();
    void setLabelStamped(bool stamped);
    QString waitingForLabel() const;
    QLayout* buildPresets();
    // Under the options: where the copies go.
    QLayout* buildOutputFolder();
    void setOutputFolder(const QString& path, bool announce = true);
    std::string outputFolder() const;
    // Under the options: which file and page the preview shows, the list copied, and 100 %.
    QLayout* buildPageChoice();
    // The page, in a view of its own; a click on it shows it at 100 % or whole.
    QWidget* buildPageView();
    void fillPresets(const QString& chosen);
    void tellPresetsProblem(const QString& problem);
    void askPresetName();
    void changed();
    void requestPreview();
    void display(const morvane::PreviewResult& result);
    void showMessage(const QString& message, bool failure);
    void fitHeights();
    void setFullSize(bool full, std::optional<QPointF> around = std::nullopt);
    QPointF stampsPlace() const;
    void listFiles(const QList<QByteArray>& files, const QStringList& texts,
                   const QByteArray& shown_file);

    PreviewRenderer* renderer_;
    QTimer* settle_;
    QWidget* options_;
    QScrollArea* options_scroll_;
    QCheckBox* count_label_;
    QCheckBox* pages_through_;
    QCheckBox* label_first_page_only_;
    QComboBox* label_colour_;
    QCheckBox* keep_page_size_;
    QCheckBox* numbers_from_names_;
    QCheckBox* label_boxed_;
    QCheckBox* label_right_aligned_;
    QComboBox* preset_;
    QCheckBox* embed_fonts_;
    QList<QWidget*> label_options_;  // what waits for the label
    QLabel* output_folder_;
    QToolButton* clear_output_folder_;
    QString output_path_;  // where the copies go; empty: beside their sources
    QString label_colour_caption_;
    QComboBox* file_;
    QPushButton* copy_list_;
    QSpinBox* page_;
    QToolButton* full_size_;
    QScrollArea* view_;
    QLabel* image_;
    QScrollArea* message_scroll_;
    QLabel* message_;
    std::optional<FormValues> form_;
    QString folder_;
    QByteArray chosen_file_;
    long long page_index_ = 0;
    bool run_working_ = false;
    bool list_wanted_ = false;
    bool presets_problem_told_ =
        false;  // 一覧をコピー was pressed; the next result carries the list
    int latest_id_ = 0;
    QRect page_area_;
    QSizeF page_points_;
    // At 100 %, the point of the page (in points, from its lower-left corner) to bring into
    // view once the page shows.
    std::optional<QPointF> centre_on_;
};

}  // namespace morvane
