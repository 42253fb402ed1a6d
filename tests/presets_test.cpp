// The presets' file as users' machines hold it: written by this version or a later one, damaged,
// far too large. What can be read is read at once, and the rest said; a save keeps what this
// version does not know and never loses what it could not read.
#include "app/preview/presets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// QSettings is asked for the path, so the tests read and write the very file the presets' code
// uses under the same two names. They share this one file and its ".broken" neighbour, so a test
// that writes it removes it at its end.
QString presetsFile() { return QSettings("morvane", "presets").fileName(); }

void writePresetsFile(const QByteArray& contents) {
    // QFile does not make missing folders, and on a fresh account the settings folder may not be
    // there yet.
    QDir().mkpath(QFileInfo(presetsFile()).path());
    QFile file(presetsFile());
    // A failed ASSERT leaves this helper alone; the calling test goes on with whatever file is
    // there.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// Files of presets, each a long run of them, with the first name and how many there are.
QByteArray manyPresets(int count) {
    // Each preset takes over 900 bytes, so 2000 of them pass 1.8 MB. The count stands last, where
    // a reading cut off early does not reach it.
    QByteArray file = "[presets]\n";
    for (int i = 1; i <= count; ++i)
        file += QString("%1\\name=p%1\n%1\\EditBox1=%2\n").arg(i).arg(QString(900, 'x')).toUtf8();
    return file + "size=" + QByteArray::number(count) + "\n";
}

struct FileCase {
    const char* meaning;
    QByteArray contents;
    QStringList names;    // the presets read, in their order
    const char* problem;  // a part of what is said; "" where the file was read whole
};

TEST(PresetsFile, WhatCanBeReadIsReadAndTheRestSaid) {
    // The number in the expected message is that of the presets that came back, not the file's own
    // count: size=2147483647 with one preset still says 1 件, and presets 1 and 3 under size=3 say
    // 2 件. The bytes that are no text start with a zero, so their length is passed; a plain char
    // pointer would end at once.
    const FileCase cases[] = {
        {"as this version writes it",
         "[presets]\n1\\name=甲号証\n1\\EditBox1=甲第1号証\n1\\numbers_from_names=true\n"
         "1\\output_folder=/tmp/提出用\n2\\name=乙\nsize=2\n",
         {"甲号証", "乙"},
         ""},
        {"nothing in it", "", {}, ""},
        {"a count of 2147483647 for the one preset there",
         "[presets]\nsize=2147483647\n1\\name=甲号証\n",
         {"甲号証"},
         "の一部を読めませんでした. 読めた 1 件を使います."},
        {"a section's name cut short",
         "[presets\n1\\name=甲号証\nsize=1\n",
         {"甲号証"},
         "の一部を読めませんでした. 読めた 1 件を使います."},
        {"a preset without its name",
         "[presets]\n1\\name=a\n2\\EditBox1=x\nsize=2\n",
         {"a"},
         "の一部を読めませんでした. 読めた 1 件を使います."},
        {"a gap in the numbers",
         "[presets]\n1\\name=a\n3\\name=c\nsize=3\n",
         {"a", "c"},
         "の一部を読めませんでした. 読めた 2 件を使います."},
        {"keys of a later version",
         "[presets]\n1\\name=a\n1\\stamp_shape=round\nsize=1\n[window]\ngeometry=1\n",
         {"a"},
         ""},
        {"bytes that are no text",
         QByteArray("\x00\xff\xfe\x01[pre\x00sets]\n\x7f", 13),
         {},
         "の一部を読めませんでした. 読めた 0 件を使います."},
        {"far larger than presets ever are", manyPresets(2000), {}, "が大きすぎるため"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        writePresetsFile(c.contents);
        const PresetsRead read = readPresets();
        QStringList names;
        for (const Preset& p : read.presets) names << p.name;
        // Just the file of 2000 presets is larger than 1 MiB. Where its reading stops is left
        // open: the first preset must be there and the last ones must not, and the table's names
        // are not compared.
        if (c.contents.size() > (1 << 20)) {
            ASSERT_FALSE(names.isEmpty()) << "the first part is read";
            EXPECT_EQ(names.front(), "p1");
            EXPECT_LT(names.size(), 2000);
        } else {
            EXPECT_EQ(names, c.names);
        }
        // An empty string's first char is zero, so "" takes the branch that wants no problem at
        // all.
        if (*c.problem) {
            EXPECT_TRUE(read.problem.contains(c.problem)) << read.problem.toStdString();
            EXPECT_TRUE(read.problem.contains(presetsFile())) << "the file is named";
        } else {
            EXPECT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
        }
    }
    QFile::remove(presetsFile());
}

TEST(PresetsFile, AsThisVersionWritesItEveryOptionComesBack) {
    writePresetsFile(
        "[presets]\n1\\name=甲号証\n1\\EditBox1=甲第1号証\n1\\numbers_from_names=true\n"
        "1\\label_right_aligned=true\n1\\output_folder=/tmp/提出用\n1\\label_colour=1\nsize=1\n");
    const QList<Preset> presets = loadPresets();
    // An ASSERT, since presets[0] below must not be reached with an empty list.
    ASSERT_EQ(presets.size(), 1);
    const FormValues& f = presets[0].form;
    EXPECT_EQ(f.EditBox1, "甲第1号証");
    EXPECT_TRUE(f.options.numbers_from_names && f.options.label_right_aligned);
    EXPECT_EQ(f.options.output_folder, "/tmp/提出用");
    // The file holds the colour as a number: label_colour=1 comes back as Red.
    EXPECT_EQ(f.options.label_colour, LabelColour::Red);
    EXPECT_TRUE(presets[0].kept.isEmpty()) << "every key known";
    QFile::remove(presetsFile());
}

struct SaveCase {
    const char* meaning;
    QByteArray before;
    const char* said;  // a part of what the save says; "" for nothing
    // The saved preset "new" has a name the file lacks, so it goes after those already there.
    QStringList names_after;
};

TEST(PresetsFile, ASaveKeepsWhatThisVersionDoesNotKnowAndPutsADamagedFileAside) {
    const SaveCase cases[] = {
        {"keys of a later version stay, in the preset and beside the presets",
         "[presets]\n1\\name=a\n1\\stamp_shape=round\nsize=1\n[window]\ngeometry=1\n",
         "",
         {"a", "new"}},
        {"a damaged file is kept aside, and written anew with what could be read",
         "[presets]\nsize=2147483647\n1\\name=甲号証\n1\\EditBox1=甲第1号証\n",
         "として取っておきました",
         {"甲号証", "new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        // A file set aside by an earlier case or test would otherwise pass for this save's.
        QFile::remove(presetsFile() + ".broken");
        writePresetsFile(c.before);
        Preset added{"new", FormValues{}, {}};
        added.form.options.label_right_aligned = true;
        const QString said = savePreset(added);
        if (*c.said) {
            EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
            QFile aside(presetsFile() + ".broken");
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            // Byte for byte the old file, with its wrong count, not a cleaned-up form of it.
            EXPECT_EQ(aside.readAll(), c.before) << "what could not be read is not lost";
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        }
        // The file is read afresh after the save. In the damaged case too it must now read whole,
        // since the save wrote a right count.
        const PresetsRead after = readPresets();
        EXPECT_TRUE(after.problem.isEmpty()) << after.problem.toStdString();
        QStringList names;
        for (const Preset& p : after.presets) names << p.name;
        EXPECT_EQ(names, c.names_after);
        EXPECT_TRUE(after.presets.back().form.options.label_right_aligned);
    }
    // The later version's keys, through a save of another preset and of the preset itself.
    writePresetsFile("[presets]\n1\\name=a\n1\\stamp_shape=round\nsize=1\n[window]\ngeometry=1\n");
    // Three writes in a row: "b" is added after "a", "a" is saved over itself, and "b" goes. The
    // "a" handed over has nothing in kept, so stamp_shape can survive only by being taken from the
    // file. As "a" stays first, its key is still under presets/1.
    EXPECT_TRUE(savePreset({"b", FormValues{}, {}}).isEmpty());
    EXPECT_TRUE(savePreset({"a", FormValues{}, {}}).isEmpty());
    EXPECT_TRUE(deletePreset("b").isEmpty());
    QSettings s("morvane", "presets");
    EXPECT_EQ(s.value("presets/1/stamp_shape").toString(), "round");
    EXPECT_EQ(s.value("window/geometry").toString(), "1");
    QFile::remove(presetsFile());
    QFile::remove(presetsFile() + ".broken");
}

// Where the configuration folder cannot be made, the save says so instead of losing the preset
// without a word.
TEST(PresetsFile, ASaveThatCannotBeWrittenSaysSo) {
    // setPath takes the folder that holds the organisation's folder, so the usual one is two steps
    // above the file.
    const QString usual = QFileInfo(QFileInfo(presetsFile()).path()).path();
    QTemporaryDir scratch;
    QFile blocker(scratch.filePath("a file"));
    // An ordinary file stands where a folder would be needed, so "a file/config" cannot be made,
    // whatever rights the test runs with.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       scratch.filePath("a file/config"));
    const QString said = savePreset({"甲号証", FormValues{}, {}});
    const QList<Preset> after = loadPresets();
    // The usual path is put back before anything is checked, and no ASSERT stands between the two
    // calls, so a failure here does not leave later tests on the blocked path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, usual);
    EXPECT_TRUE(said.startsWith("プリセットを保存できませんでした: ")) << said.toStdString();
    EXPECT_TRUE(said.contains("a file/config")) << "the file is named: " << said.toStdString();
    EXPECT_TRUE(after.isEmpty());
}

}  // namespace
}  // namespace morvane
