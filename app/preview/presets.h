// Presets: the window's settings and the panel's options kept under a name, per user, with
// QSettings, so a filing's red, first-page-only, boxed labels are chosen again in one step. The
// window opens with the defaults all the same; a preset applies only when chosen.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include "stamping/run_settings.h"

namespace morvane {

struct Preset {
    QString name;
    FormValues form;  // the fields, the two ticks and the options
    // Keys of the preset that this version does not know, a later one's, written back as read.
    QMap<QString, QVariant> kept;
};

// The presets as read, in the order they were first saved, and what could not be read: empty
// when the file was read whole. A file damaged gives what could be read of it; one larger than
// presets ever are, what its first part holds.
struct PresetsRead {
    QList<Preset> presets;
    QString problem;
};
PresetsRead readPresets();
QList<Preset> loadPresets();

// Replaces the preset of that name, or adds it at the end; or deletes it. Each says what the user
// should know: that the file could not be written, or that a file not read whole was kept aside
// before it was written anew. Empty when all went well.
QString savePreset(const Preset& preset);
QString deletePreset(const QString& name);

}  // namespace morvane
