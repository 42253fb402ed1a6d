// The presets' row under the options: a preset chosen, saved under a name, or deleted.

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>

#include "app/preview/presets.h"
#include "app/preview/preview_panel.h"

namespace morvane {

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
        tellPresetsProblem(deletePreset(name));
        fillPresets({});
    });
    return row;
}

// A file read in part is said once, whenever the presets are read again; a failed save each
// time.
void PreviewPanel::fillPresets(const QString& chosen) {
    const QSignalBlocker quiet(preset_);
    preset_->clear();
    preset_->addItem("（なし）", QString());
    const PresetsRead read = readPresets();
    for (const Preset& preset : read.presets) preset_->addItem(preset.name, preset.name);
    preset_->setCurrentIndex(std::max(0, preset_->findData(chosen)));
    if (!read.problem.isEmpty() && !presets_problem_told_) {
        presets_problem_told_ = true;
        tellPresetsProblem(read.problem);
    }
}

// Queued: the presets are first read as the panel is built, before the window listens.
void PreviewPanel::tellPresetsProblem(const QString& problem) {
    if (problem.isEmpty()) return;
    QMetaObject::invokeMethod(
        this, [this, problem] { emit presetsProblem(problem); }, Qt::QueuedConnection);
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
        tellPresetsProblem(savePreset({name, form, {}}));
        fillPresets(name);
    });
    ask->open();
}

}  // namespace morvane
