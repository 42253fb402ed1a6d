#include "app/preview/presets.h"

#include <QSettings>
#include <algorithm>

namespace morvane {

namespace {

// ~/.config/morvane/presets.conf on Linux: the program keeps nothing else.
const char* const kOrganisation = "morvane";
const char* const kStore = "presets";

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
    return p;
}

void writeAll(const QList<Preset>& presets) {
    QSettings s(kOrganisation, kStore);
    s.remove("presets");
    s.beginWriteArray("presets", static_cast<int>(presets.size()));
    for (int i = 0; i < presets.size(); ++i) {
        s.setArrayIndex(i);
        write(s, presets[i]);
    }
    s.endArray();
}

}  // namespace

QList<Preset> loadPresets() {
    QSettings s(kOrganisation, kStore);
    QList<Preset> presets;
    const int n = s.beginReadArray("presets");
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        Preset p = read(s);
        if (!p.name.isEmpty()) presets.append(std::move(p));
    }
    s.endArray();
    return presets;
}

void savePreset(const Preset& preset) {
    QList<Preset> presets = loadPresets();
    auto same = std::find_if(presets.begin(), presets.end(),
                             [&](const Preset& p) { return p.name == preset.name; });
    if (same != presets.end())
        *same = preset;
    else
        presets.append(preset);
    writeAll(presets);
}

void deletePreset(const QString& name) {
    QList<Preset> presets = loadPresets();
    presets.removeIf([&](const Preset& p) { return p.name == name; });
    writeAll(presets);
}

}  // namespace morvane
