// Checks of the settings the program keeps in its store, for any settings
// type with a static read(QSettings&), a write(QSettings&) const and ==.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace settingscheck {

// An empty ini store at path reads as the defaults, and what s writes into
// it reads back as s.
template <class Settings> void expectRoundTrip(const QString& path, const Settings& s)
{
    QSettings store(path, QSettings::IniFormat);
    EXPECT_EQ(Settings::read(store), Settings()) << "an empty store";
    s.write(store);
    EXPECT_EQ(Settings::read(store), s);
}

// What Settings reads from the ini store at path when it holds these values
// and nothing else.
template <class Settings>
Settings readFrom(const QString& path, const std::vector<std::pair<QString, QVariant>>& values)
{
    QSettings store(path, QSettings::IniFormat);
    store.clear();
    for (const auto& [key, value] : values)
        store.setValue(key, value);
    return Settings::read(store);
}

}  // namespace settingscheck
