// Presets: the window's settings and the panel's options kept under a name, per user, with
// QSettings, so a filing's red, first-page-only, boxed labels are chosen again in one step. The
// window opens with the defaults all the same; a preset applies only when chosen.
#pragma once

#include <QList>
#include <QString>

#include "stamping/run_settings.h"

namespace morvane {

struct Preset {
    QString name;
    FormValues form;  // the fields, the two ticks and the options
};

// In the order they were first saved.
QList<Preset> loadPresets();
// Replaces the preset of that name, or adds it at the end.
void savePreset(const Preset& preset);
void deletePreset(const QString& name);

}  // namespace morvane
