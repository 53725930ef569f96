// The "Grow" tool's settings in the tool window's settings box: "Max step",
// "Max angle" and "Follow curves", written straight into the settings the
// tool reads at every click.
#pragma once

#include <functional>

struct GrowSettings;
class QLayout;

// What the boxes offer.
namespace growlimits {
constexpr double minStep = 0.5, maxStep = 50.0;  // times the scanner's spacing
constexpr double minAngle = 0.5, maxAngle = 90.0;  // degrees
}  // namespace growlimits

// Adds the widgets to layout, showing and then editing settings, which must
// outlive them; changed (if given) after each edit.
void addGrowSettings(QLayout* layout, GrowSettings& settings, std::function<void()> changed = {});
