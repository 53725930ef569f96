#include "app/scenebuild.h"

#include "base/parallel.h"
#include "base/prefix_sum.h"
#include "classes/classify.h"
#include "nodes/SoIndexedNew.h"
#include "panels/labelclass.h"
#include "scan/ptx.h"

#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoSeparator.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr char noneLabel = -20;

// The label byte of grid position idx.
struct LabelOf {
    ptx_master* scan;
    label_span labels;  // of a labelled scan; empty: ask the scan
    char operator()(long long idx) const
    {
        if (labels.ids)
            return labels[std::size_t(idx)];
        char label = noneLabel;
        scan->get_label(int(idx / scan->cols), int(idx % scan->cols), label);
        return label;
    }
};

// x, y and z of grid position idx when it holds a return, else null. In
// memory this reads the scan's own records and may run on any thread.
const double* returnAt(ptx_master& scan, long long idx)
{
    if (scan.in_memory) {
        if (std::size_t(idx) >= scan.pts.size())
            return nullptr;
        const point& p = scan.pts[std::size_t(idx)];
        return p.valid ? &p.x : nullptr;
    }
    double* p = nullptr;
    scan.get_pt(int(idx / scan.cols), int(idx % scan.cols), p);
    return p;
}

}  // namespace

void ShownPoints::count(ptx_master& scan, const classify& classes, int threads)
{
    scan_ = &scan;
    labelled_ = dynamic_cast<const scan_labels*>(&scan);
    threads_ = threads > 0 ? threads : ptxtext::machine_threads();
    // A file-backed scan reads through one file position (and never comes
    // here from the window); its records are read one at a time.
    if (!scan.in_memory)
        threads_ = 1;
    const long long grid = std::max(0LL, static_cast<long long>(scan.rows) * std::max(scan.cols, 0));
    const int blocks = int((grid + block - 1) / block);
    const LabelOf labelOf{&scan, labelled_ ? labelled_->label_ids() : label_span()};

    // Per block: how many valid positions hold each label byte, and where
    // each byte first appears.
    std::vector<int> count(std::size_t(blocks) * 256, 0);
    std::vector<long long> first(std::size_t(blocks) * 256, LLONG_MAX);
    ptxtext::run_tasks(blocks, threads_, [&](int b, int) {
        int* n = &count[std::size_t(b) * 256];
        long long* at = &first[std::size_t(b) * 256];
        const long long end = std::min(grid, (b + 1) * block);
        for (long long idx = b * block; idx < end; ++idx) {
            if (!returnAt(scan, idx))
                continue;
            const unsigned char l = static_cast<unsigned char>(labelOf(idx));
            if (n[l]++ == 0)
                at[l] = idx;
        }
    });

    // The catalogue is asked once per byte present, in the order of their
    // first appearance, as a walk of the grid would ask it.
    std::vector<std::pair<long long, int>> order;
    for (int l = 0; l < 256; ++l) {
        long long at = LLONG_MAX;
        for (int b = 0; b < blocks; ++b)
            at = std::min(at, first[std::size_t(b) * 256 + std::size_t(l)]);
        if (at != LLONG_MAX)
            order.emplace_back(at, l);
    }
    std::sort(order.begin(), order.end());
    LabelClass classOf(classes);
    std::fill(std::begin(classOf_), std::end(classOf_), -1);
    for (const auto& o : order)
        classOf_[o.second] = classOf(static_cast<char>(o.second));
    unknown_.clear();
    for (int id = -128; id < 128; ++id) {
        const unsigned char l = static_cast<unsigned char>(static_cast<signed char>(id));
        if (std::find(classes.ids.begin(), classes.ids.end(), id) != classes.ids.end())
            continue;
        long long n = 0;
        for (int b = 0; b < blocks; ++b)
            n += count[std::size_t(b) * 256 + l];
        if (n > 0)
            unknown_.emplace_back(id, n);
    }

    start_ = ptxtext::part_starts<long long>(blocks, threads_, [&](int b) {
        long long shown = 0;
        for (int l = 0; l < 256; ++l)
            if (classOf_[l] != -1)
                shown += count[std::size_t(b) * 256 + std::size_t(l)];
        return shown;
    });
    // Point indices are ints; a grid beyond them shows what fits.
    total_ = int(std::min<long long>(start_.back(), INT_MAX));
}

void ShownPoints::fill(SbVec3f* xyz, int32_t* coordIndex, int32_t* materialIndex, std::vector<uint64_t>& shown) const
{
    ptx_master& scan = *scan_;
    const long long grid = std::max(0LL, static_cast<long long>(scan.rows) * std::max(scan.cols, 0));
    shown.assign(std::size_t((grid + 63) / 64), 0);
    const int blocks = int(start_.size()) - 1;
    const LabelOf labelOf{&scan, labelled_ ? labelled_->label_ids() : label_span()};
    ptxtext::run_tasks(blocks, threads_, [&](int b, int) {
        long long k = start_[std::size_t(b)];
        const long long end = std::min(grid, (b + 1) * block);
        for (long long idx = b * block; idx < end && k < total_; ++idx) {
            const double* p = returnAt(scan, idx);
            if (!p)
                continue;
            const int cls = classOf_[static_cast<unsigned char>(labelOf(idx))];
            if (cls == -1)
                continue;
            shown[std::size_t(idx) >> 6] |= uint64_t(1) << (idx & 63);
            xyz[k].setValue(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
            materialIndex[k] = cls;
            coordIndex[k] = int32_t(k);
            ++k;
        }
    });
}

namespace {

template <class T> T* zeroed(int n)
{
    // calloc gives a big block fresh pages without writing them.
    void* p = std::calloc(std::size_t(std::max(n, 1)), sizeof(T));
    if (!p)
        throw std::bad_alloc();
    return static_cast<T*>(p);
}

// Moves a field that uses our memory onto memory of its own: growing it
// makes it copy its values.
template <class Field> void ownValues(Field& f)
{
    const int n = f.getNum();
    f.setNum(n + 1);
    f.setNum(n);
}

}  // namespace

PointArrays::PointArrays(SoIndexedNew* points, int total)
    : coordIndex(zeroed<int32_t>(total)), materialIndex(zeroed<int32_t>(total)), points_(points)
{
    points_->ref();
    points_->coordIndex.setValuesPointer(total, coordIndex);
    points_->materialIndex.setValuesPointer(total, materialIndex);
    points_->visIndex.setNum(0);  // every point shown
}

PointArrays::~PointArrays()
{
    if (points_->getRefCount() > 1) {
        ownValues(points_->coordIndex);
        ownValues(points_->materialIndex);
    }
    points_->unref();
    std::free(coordIndex);
    std::free(materialIndex);
}

ScanScene::ScanScene(const classify& classes, int total)
    : material(new SoMaterial), style(new SoDrawStyle), coords(new SoCoordinate3), points(new SoIndexedNew),
      sep_(new SoSeparator),
      total_(total)
{
    sep_->ref();
    const int n = static_cast<int>(classes.names.size());
    material->diffuseColor.setNum(n + 1);
    SbColor* colour = material->diffuseColor.startEditing();
    for (int i = 0; i < n; ++i) {
        float rgb[3];
        classes.getColorByIdx(i, rgb);
        colour[i].setValue(rgb[0], rgb[1], rgb[2]);
    }
    colour[n].setValue(0.5f, 0.2f, 0.1f);
    material->diffuseColor.finishEditing();

    auto* binding = new SoMaterialBinding;
    binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
    style->style = SoDrawStyle::POINTS;
    style->pointSize = 2.0f;
    sep_->addChild(material);
    sep_->addChild(binding);
    sep_->addChild(style);
    sep_->addChild(coords);
    sep_->addChild(points);

    // Sized once, for the shown points, and left unwritten until fill():
    // the coordinates' own new[] does not touch them, the point set's
    // arrays are ours.
    coords->point.setNum(total);
    xyz_ = coords->point.startEditing();
    if (total > 0) {
        arrays_.reset(new PointArrays(points, total));
    } else {
        points->coordIndex.setNum(0);  // its default holds one index
        points->materialIndex.setNum(0);
        points->visIndex.setNum(0);
    }
}

ScanScene::~ScanScene()
{
    finishEditing();
    if (sep_)
        sep_->unref();
    arrays_.reset();
}

void ScanScene::fill(const ShownPoints& counted, std::vector<uint64_t>& shown)
{
    // Without a shown point nothing is written, but shown still gets a flag
    // per grid position: the label file has a line for each.
    PointArrays* a = arrays_.get();
    counted.fill(xyz_, a ? a->coordIndex : nullptr, a ? a->materialIndex : nullptr,
                 shown);
}

void ScanScene::finishEditing()
{
    if (!open_)
        return;
    open_ = false;
    coords->point.finishEditing();
    // The point set's arrays changed behind its fields' backs.
    points->coordIndex.touch();
    points->materialIndex.touch();
}

SoSeparator* ScanScene::finish(std::unique_ptr<PointArrays>& arrays)
{
    finishEditing();
    arrays = std::move(arrays_);
    std::printf("Showing %d pts\n", total_);
    SoSeparator* sep = sep_;
    sep_ = nullptr;
    sep->unrefNoDelete();
    return sep;
}
