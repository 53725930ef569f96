#include "planar/rowfeats.h"

#include "planar/planeselect.h"
#include "scan/textout.h"
#include "select/SelectionHost.h"

#include <Inventor/nodes/SoCoordinate3.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

rowfeats::rowfeats(const SelectionHost* owner_, std::vector<std::vector<int32_t>> grid_)
    : owner(owner_), grid(std::move(grid_))
{
}

float rowfeats::evals(int row, int col, int half)
{
    std::vector<SbVec3f> points;
    const SoCoordinate3* coords = owner ? owner->coordNode() : nullptr;
    if (coords) {
        const SoMFVec3f& field = coords->point;
        const int rows = static_cast<int>(grid.size());
        const int known = field.getNum();
        for (int i = -half; i <= half; ++i) {
            const int r = row + i;
            if (r < 0 || r >= rows)
                continue;
            const std::vector<int32_t>& line = grid[r];
            for (int j = -half; j <= half; ++j) {
                const int c = col + j;
                if (c < 0 || c >= static_cast<int>(line.size()))
                    continue;
                const int32_t idx = line[c];
                // A grid naming points the coordinates lack is skipped, as
                // a missing point is.
                if (idx < 0 || idx >= known)
                    continue;
                points.push_back(field[idx]);
            }
        }
    }
    SbVec3f centre;
    Eigen::Vector3cf values = Eigen::Vector3cf::Zero();
    Eigen::Matrix3cf vectors = Eigen::Matrix3cf::Zero();
    planeSelect::get_cov_ctr(points, centre, values, vectors);
    return std::fmin(std::fmin(values[2].real(), values[1].real()), values[0].real());
}

namespace {

// Writes the whole file under a temporary name beside it, then renames it
// into place, so a failed write never leaves a partial file. The name is
// the program's own: a link or fifo someone put there is left alone.
bool writeWhole(const std::string& name, const std::string& text)
{
    ptxtext::output out;
    if (!out.open(name, ptxtext::named_by::program)) {
        printf("Could not open %s for writing\n", name.c_str());
        return false;
    }
    out.put(text.data(), text.size());
    if (!out.commit()) {
        printf("Could not write %s\n", name.c_str());
        return false;
    }
    return true;
}

// Starts gnuplot on the script without waiting for it. The first child only
// forks again and exits, so the caller reaps it at once and gnuplot, adopted
// by init, never lingers as a zombie of ours. Everything the children need is
// prepared here: after fork only async-signal-safe calls are made.
void startGnuplot(const std::string& script)
{
    const std::string missing =
        "Could not start gnuplot to show " + script + ": gnuplot is not installed or not on PATH\n";
    const std::string failed = "Could not start gnuplot to show " + script + "\n";
    const char* argv[] = {"gnuplot", script.c_str(), nullptr};

    fflush(nullptr);
    const pid_t first = fork();
    if (first < 0) {
        printf("Could not start gnuplot: fork failed\n");
        return;
    }
    if (first == 0) {
        const pid_t second = fork();
        if (second == 0) {
            execvp(argv[0], const_cast<char* const*>(argv));
            const std::string& msg = errno == ENOENT ? missing : failed;
            ssize_t ignored = write(STDERR_FILENO, msg.data(), msg.size());
            (void)ignored;
            _exit(127);
        }
        _exit(second < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void plot(std::vector<float>& values, bool show, int id)
{
    char name[32];
    snprintf(name, sizeof name, "%d_temp.txt", id);

    std::string text;
    if (show)
        text += "plot \"-\" with lines\n# x\n";
    char line[64];
    for (float v : values) {
        snprintf(line, sizeof line, "%f\n", v);
        text += line;
    }
    if (show)
        text += "end\npause -1";

    if (!writeWhole(name, text) || !show)
        return;
    startGnuplot(name);
}
