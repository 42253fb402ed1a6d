#include "app/preview/presets.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <algorithm>

#include "stamping/messages.h"

namespace morvane {

namespace {

// ~/.config/morvane/presets.conf on Linux: the program keeps nothing else.
const char* const kOrganisation = "morvane";
const char* const kStore = "presets";

// Presets take some 700 bytes each: a file past this is no file the window wrote, and reading it
// whole would keep the window from opening. So would a count that runs to billions, read one by
// one; the presets read are those whose groups are there, at most so many.
constexpr qint64 kLargestFile = 1 << 20;
constexpr int kMostPresets = 1000;

// The keys a preset is written with, by their design names and the options' own.
const char* const kKnownKeys[] = {"name",
                                  "EditBox1",
                                  "EditBox2",
                                  "EditBox3",
                                  "EditBox4",
                                  "EditBox5",
                                  "EditBox6",
                                  "EditBox7",
                                  "EditBox8",
                                  "EditBox9",
                                  "Val1",
                                  "Val2",
                                  "count_label",
                                  "pages_through",
                                  "label_first_page_only",
                                  "label_colour",
                                  "keep_page_size",
                                  "numbers_from_names",
                                  "label_boxed",
                                  "label_right_aligned",
                                  "embed_fonts",
                                  "output_folder"};

// The fields and ticks by their design names, and each option by its own.
void write(QSettings& s, const Preset& p) {
    const FormValues& f = p.form;
    s.setValue("name", p.name);
    const std::pair<const char*, const std::string*> fields[] = {
        {"EditBox1", &f.EditBox1}, {"EditBox2", &f.EditBox2}, {"EditBox3", &f.EditBox3},
        {"EditBox4", &f.EditBox4}, {"EditBox5", &f.EditBox5}, {"EditBox6", &f.EditBox6},
        {"EditBox7", &f.EditBox7}, {"EditBox8", &f.EditBox8}, {"EditBox9", &f.EditBox9}};
    for (const auto& [key, text] : fields) s.setValue(key, QString::fromStdString(*text));
    s.setValue("Val1", f.Val1);
    s.setValue("Val2", f.Val2);
    const RunOptions& o = f.options;
    s.setValue("count_label", o.count_label);
    s.setValue("pages_through", o.pages_through);
    s.setValue("label_first_page_only", o.label_first_page_only);
    s.setValue("label_colour", static_cast<int>(o.label_colour));
    s.setValue("keep_page_size", o.keep_page_size);
    s.setValue("numbers_from_names", o.numbers_from_names);
    s.setValue("label_boxed", o.label_boxed);
    s.setValue("label_right_aligned", o.label_right_aligned);
    s.setValue("embed_fonts", o.embed_fonts);
    s.setValue("output_folder", QString::fromStdString(o.output_folder));
    for (auto kept = p.kept.begin(); kept != p.kept.end(); ++kept)
        s.setValue(kept.key(), kept.value());
}

// A key missing or unreadable takes the value the window opens with.
Preset read(const QSettings& s) {
    Preset p;
    p.name = s.value("name").toString();
    FormValues& f = p.form;
    const auto field = [&s](const char* key, const std::string& opened_with) {
        return s.value(key, QString::fromStdString(opened_with)).toString().toStdString();
    };
    f.EditBox1 = field("EditBox1", f.EditBox1);
    f.EditBox2 = field("EditBox2", f.EditBox2);
    f.EditBox3 = field("EditBox3", f.EditBox3);
    f.EditBox4 = field("EditBox4", f.EditBox4);
    // The pattern can only be one of the drop-down's two.
    f.EditBox5 = field("EditBox5", f.EditBox5) == "#/#" ? "#/#" : "#";
    f.EditBox6 = field("EditBox6", f.EditBox6);
    f.EditBox7 = field("EditBox7", f.EditBox7);
    f.EditBox8 = field("EditBox8", f.EditBox8);
    f.EditBox9 = field("EditBox9", f.EditBox9);
    f.Val1 = s.value("Val1", f.Val1).toBool();
    f.Val2 = s.value("Val2", f.Val2).toBool();
    RunOptions& o = f.options;
    o.count_label = s.value("count_label", false).toBool();
    o.pages_through = s.value("pages_through", false).toBool();
    o.label_first_page_only = s.value("label_first_page_only", false).toBool();
    const int colour = s.value("label_colour", 0).toInt();
    o.label_colour = colour == static_cast<int>(LabelColour::Red)    ? LabelColour::Red
                     : colour == static_cast<int>(LabelColour::Blue) ? LabelColour::Blue
                                                                     : LabelColour::Black;
    o.keep_page_size = s.value("keep_page_size", false).toBool();
    o.numbers_from_names = s.value("numbers_from_names", false).toBool();
    o.label_boxed = s.value("label_boxed", false).toBool();
    o.label_right_aligned = s.value("label_right_aligned", false).toBool();
    o.embed_fonts = s.value("embed_fonts", false).toBool();
    o.output_folder = s.value("output_folder").toString().toStdString();
    for (const QString& key : s.allKeys())
        if (std::none_of(std::begin(kKnownKeys), std::end(kKnownKeys),
                         [&](const char* known) { return key == known; }))
            p.kept.insert(key, s.value(key));
    return p;
}

// The file the presets are kept in, where QSettings keeps a program's settings (an INI file on
// Linux), read and written as that one file, without the system-wide ones QSettings falls back on.
QString storeFile() { return QSettings(kOrganisation, kStore).fileName(); }

// Written anew; a file that was not read whole is first put aside under a name of its own, so
// that what could not be read is never lost, and is not read again.
QString writeAll(const QList<Preset>& presets, bool read_whole) {
    const QString file = storeFile();
    QString said;
    if (!read_whole && QFile::exists(file)) {
        const QString aside = file + ".broken";
        QFile::remove(aside);
        if (QFile::rename(file, aside)) said = QString(kPresetsKeptAside).arg(aside);
    }
    QSettings s(file, QSettings::IniFormat);
    s.remove("presets");
    s.beginWriteArray("presets", static_cast<int>(presets.size()));
    for (int i = 0; i < presets.size(); ++i) {
        s.setArrayIndex(i);
        write(s, presets[i]);
    }
    s.endArray();
    s.sync();
    if (s.status() == QSettings::AccessError) return QString(kPresetsNotSaved).arg(file);
    return said;
}

}  // namespace

PresetsRead readPresets() {
    // Read from a copy of the file's first part, at most what presets ever take: a file far
    // larger is no file the window wrote. QSettings keeps what it parsed of a file for the next
    // object on the same path, and tells only the first that the file was damaged; a copy of its
    // own is parsed afresh.
    const QString file = storeFile();
    QFile whole(file);
    if (!whole.open(QIODevice::ReadOnly)) return {};  // none saved yet
    const QByteArray first = whole.read(kLargestFile + 1);
    const bool too_large = first.size() > kLargestFile;
    QTemporaryFile first_part;
    if (!first_part.open()) return {};
    first_part.write(first.left(kLargestFile));
    first_part.close();
    QSettings s(first_part.fileName(), QSettings::IniFormat);
    s.beginGroup("presets");
    bool counted = false;
    const int count = s.value("size").toInt(&counted);
    QList<int> indices;  // the presets' groups there are, numbered from 1
    for (const QString& group : s.childGroups()) {
        bool number = false;
        const int i = group.toInt(&number);
        if (number && i >= 1) indices << i;
    }
    std::sort(indices.begin(), indices.end());
    // Damaged: what QSettings cannot parse, a count that is not the presets', or bytes in which
    // it finds nothing at all.
    bool damaged = s.status() != QSettings::NoError || indices.size() > kMostPresets ||
                   (!indices.isEmpty() && (!counted || count != indices.size()));
    s.endGroup();
    damaged = damaged || (!first.trimmed().isEmpty() && s.allKeys().isEmpty());
    s.beginGroup("presets");
    PresetsRead result;
    for (const int i : indices.mid(0, kMostPresets)) {
        s.beginGroup(QString::number(i));
        Preset p = read(s);
        s.endGroup();
        if (p.name.isEmpty())
            damaged = true;
        else
            result.presets.append(std::move(p));
    }
    if (too_large || damaged)
        result.problem = QString(too_large ? kPresetsFileTooLarge : kPresetsFileDamaged)
                             .arg(file)
                             .arg(result.presets.size());
    return result;
}

QList<Preset> loadPresets() { return readPresets().presets; }

QString savePreset(const Preset& preset) {
    PresetsRead read = readPresets();
    QList<Preset>& presets = read.presets;
    auto same = std::find_if(presets.begin(), presets.end(),
                             [&](const Preset& p) { return p.name == preset.name; });
    if (same != presets.end()) {
        QMap<QString, QVariant> kept = same->kept;  // a later version's, kept for it
        *same = preset;
        same->kept.insert(kept);
    } else {
        presets.append(preset);
    }
    return writeAll(presets, read.problem.isEmpty());
}

QString deletePreset(const QString& name) {
    PresetsRead read = readPresets();
    read.presets.removeIf([&](const Preset& p) { return p.name == name; });
    return writeAll(read.presets, read.problem.isEmpty());
}

}  // namespace morvane
