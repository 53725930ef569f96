// The "Grow" tool's settings in the tool window's settings box: "Max step",
// "Max angle" and "Follow curves", written straight into the settings the
// tool reads at every click.
#pragma once

struct GrowSettings;
class QLayout;

// Adds the widgets to layout, showing and then editing settings, which must
// outlive them.
void addGrowSettings(QLayout* layout, GrowSettings& settings);
