// How the scan is drawn: its colour mode, point size and depth shading,
// put on the point set and its draw style and remembered between runs.
// Only the drawing changes: the brush's radius and what every tool labels
// stay as they are.
#pragma once

#include "app/scanshades.h"
#include "render/PointColours.h"

#include <QString>

#include <functional>
#include <memory>

class QSettings;
class ShownMap;
class SoDrawStyle;
class SoIndexedNew;
class ptx_master;

// The look as the settings store keeps it.
struct LookSettings {
    ColourMode mode = ColourMode::CLASSES;
    int pointSize = 2;
    bool depthShading = false;

    // What a settings store holds; defaults for what it lacks or holds
    // out of range.
    static LookSettings read(QSettings& store);
    void write(QSettings& store) const;
    bool operator==(const LookSettings& o) const
    {
        return mode == o.mode && pointSize == o.pointSize && depthShading == o.depthShading;
    }
};

class ScanLook {
public:
    static constexpr int kMinPointSize = 1, kMaxPointSize = 8;
    using Settings = LookSettings;

    // The names the "Colour" choice shows, in the order C steps through.
    static QString modeName(ColourMode mode);

    explicit ScanLook(const Settings& settings = Settings());

    // The scan now shown and its scene; the look goes on it at once. map:
    // which grid positions hold the shown points; unlabelled: the class
    // index of "none". The scan's shades are built when a mode first needs
    // them.
    void show(SoIndexedNew* points, SoDrawStyle* style, ptx_master* scan, std::shared_ptr<const ShownMap> map,
              int unlabelled);
    // The scene is going: nothing is touched any more.
    void forget();

    const Settings& settings() const { return settings_; }
    void setMode(ColourMode mode);
    void nextMode();
    // Clamped to kMinPointSize..kMaxPointSize.
    void setPointSize(int px);
    void setDepthShading(bool on);

    // The shown scan's shades; built() is false until a mode needed them.
    const ScanShades& shades() const { return shades_; }

    // Called after every change of the settings.
    std::function<void(const Settings&)> changed;

private:
    void apply();
    void tell();

    Settings settings_;
    ScanShades shades_;
    SoIndexedNew* points_ = nullptr;
    SoDrawStyle* style_ = nullptr;
    ptx_master* scan_ = nullptr;
    std::shared_ptr<const ShownMap> map_;
    int unlabelled_ = -1;
};
