// Level of detail while the camera moves: a fixed, evenly spread subset of
// the points stands in for all of them until the camera has been still for
// a moment.
#pragma once

#include <cstdint>
#include <vector>

namespace pointlod {

// Most points drawn in a frame while the camera moves.
constexpr int32_t kMovingBudget = 500000;

// How long the camera must stay still before the full picture is drawn.
constexpr double kStillSeconds = 0.15;

// Ascending positions of 0..n-1, at most `budget` of them: one from each of
// `budget` equal blocks, at an offset inside its block that varies from
// block to block so that a scan's regular grid does not alias into stripes.
// The same arguments always give the same subset, so it does not flicker.
std::vector<int32_t> evenSubset(int32_t n, int32_t budget);

}  // namespace pointlod
