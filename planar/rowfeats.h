// Flatness of a scan's neighbourhoods and a plot export for lists of values.
// An analysis aid beside the planar selection; the program does not call it.
#pragma once

#include <cstdint>
#include <vector>

class SelectionHost;

class rowfeats {
public:
    rowfeats() = default;
    rowfeats(const SelectionHost* owner, std::vector<std::vector<int32_t>> grid);

    // Holds the scan's coordinate node; evals reads its point field.
    const SelectionHost* owner = nullptr;
    // Per scan row and column, the index into the coordinates, or -1.
    std::vector<std::vector<int32_t>> grid;

    // Smallest eigenvalue of the scatter of the points in the window of
    // half-width half around (row, col).
    float evals(int row, int col, int half);
};

// Writes the values to "<id>_temp.txt", one per line; with show the file is a
// gnuplot script with inline data and gnuplot is started on it in the
// background.
void plot(std::vector<float>& values, bool show, int id);
