/*
 * Turns a directory of scan files into one numbered set whose points can be looked up, shuffled,
 * sampled and written out. Opening a directory lists its entries and appends them one by one,
 * growing ptxs, fnames and sizes_ together so that index k means the same scan in all three.
 * Global point numbers are resolved by walking those sizes. In one-scan mode the row, column and
 * (k, row, col) point lookups swap the wanted scan into memory first, while lookups by global
 * number work only on what is already loaded.
 */
#include "scan/ptx.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace {

std::string with_slash(const std::string& d) { return !d.empty() && d.back() == '/' ? d : d + "/"; }

}  // namespace

template <class T> void ptx_collection<T>::open(const std::string& d)
{
    dir = with_slash(d);
    npts = 0;
    add_dir(d);
}

template <class T> void ptx_collection<T>::add_dir(const std::string& d)
{
    std::vector<std::string> names;
    getdir(with_slash(d), names);
    for (const std::string& name : names)
        add_ptx(name);
}

template <class T> void ptx_collection<T>::getdir(const std::string& d, std::vector<std::string>& names)
{
    DIR* dp = opendir(d.c_str());
    if (!dp) {
        std::printf("Couldn't open directory %s\n", d.c_str());
        return;
    }
    while (const dirent* e = readdir(dp)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || e->d_type == DT_DIR)
            continue;
        names.push_back(d + name);
    }
    closedir(dp);
}

// T has to be a base of both color_ptx and inten_ptx. The result of read_ptx is not passed on, so
// a file that cannot be read still yields a scan object, one with no points.
template <class T> std::shared_ptr<T> ptx_collection<T>::load(const std::string& fname) const
{
    std::shared_ptr<T> scan;
    if (ptx_type(fname) == 0)
        scan = std::make_shared<color_ptx>();
    else
        scan = std::make_shared<inten_ptx>();
    scan->read_ptx(fname);
    return scan;
}

template <class T> void ptx_collection<T>::add_ptx(const std::string& fname)
{
    std::puts("about to add a ptx");
    if (oneptx) {
        // Read like any other (kind, messages, warnings), counted from its
        // header and let go: only one scan stays in memory at a time.
        load(fname).reset();
        const int size = ptx_master::get_npts(fname);
        npts += size;
        sizes_.push_back(size);
        ptxs.emplace_back();
    } else {
        std::shared_ptr<T> scan = load(fname);
        npts += scan->npts();
        sizes_.push_back(scan->npts());
        ptxs.push_back(std::move(scan));
    }
    // A file that gave no points is listed too, with size 0, which keeps the three lists in step.
    fnames.push_back(fname);
}

template <class T> ptx_collection<T>& ptx_collection<T>::operator+=(const ptx_collection* other)
{
    npts += other->npts;
    ptxs.insert(ptxs.end(), other->ptxs.begin(), other->ptxs.end());
    fnames.insert(fnames.end(), other->fnames.begin(), other->fnames.end());
    sizes_.insert(sizes_.end(), other->sizes_.begin(), other->sizes_.end());
    return *this;
}

template <class T> void ptx_collection<T>::toggle_oneptx(bool on)
{
    oneptx = on;
    if (on)
        delete_all();
}

template <class T> void ptx_collection<T>::ensure_presence(int k)
{
    if (!oneptx || k < 0 || k >= get_nptxs() || ptxs[k])
        return;
    // Released before the load, so that two scans are not held at once. Record pointers taken from
    // the old scan end with it unless another collection still shares it.
    delete_all();
    ptxs[k] = load(fnames[k]);
}

template <class T> void ptx_collection<T>::delete_all()
{
    for (auto& p : ptxs)
        p.reset();
}

template <class T> std::string ptx_collection<T>::get_fname(int k) const
{
    if (k < 0 || k >= get_nptxs())
        return std::string();
    return ptxs[k] ? ptxs[k]->fname : fnames[k];
}

template <class T> int ptx_collection<T>::get_rows(int k)
{
    ensure_presence(k);
    T* s = get_ptx(k);
    return s ? s->rows : 0;
}

template <class T> int ptx_collection<T>::get_cols(int k)
{
    ensure_presence(k);
    T* s = get_ptx(k);
    return s ? s->cols : 0;
}

template <class T> point* ptx_collection<T>::get_pt(int k, int row, int col)
{
    ensure_presence(k);
    T* s = get_ptx(k);
    // Only the combined index reaches the scan: with 10 columns, row 2 and column 3 give 23.
    return s ? s->get_pt(row * s->cols + col) : nullptr;
}

template <class T>
void ptx_collection<T>::get_color(int k, int row, int col, unsigned char& r, unsigned char& g, unsigned char& b)
{
    // Does not load the scan; when it is absent the three outputs keep their values.
    if (T* s = get_ptx(k))
        s->get_color(row, col, r, g, b);
}

template <class T> point* ptx_collection<T>::get_pt(int n)
{
    int local = 0;
    T* s = scan_of(n, local);
    return s ? s->get_pt(local) : nullptr;
}

template <class T> point* ptx_collection<T>::random_pt(int k)
{
    if (k < 0 || k >= npts) {
        std::fprintf(stderr, "random_pt: %d is not below the %d points of the collection\n", k, npts);
        return nullptr;
    }
    // The check above keeps the divisor at 1 or more. With npts 10 and k 7 the remainder is 0 to
    // 2, so j falls in 7 to 9.
    const int j = k + std::rand() % (npts - k);
    point* pk = get_pt(k);
    if (j == k || !pk)
        return pk;
    int at_k = 0, at_j = 0;
    T* sk = scan_of(k, at_k);
    T* sj = scan_of(j, at_j);
    if (!sk || !sj || !sk->exchange_point(at_k, *sj, at_j))
        return nullptr;
    // For a scan in memory pk is the scan's own record, so after the exchange it shows the
    // coordinates drawn from j.
    return pk;
}

template <class T> T* ptx_collection<T>::scan_of(int n, int& local) const
{
    long long first = 0;
    for (std::size_t k = 0; k < ptxs.size() && n >= 0; ++k) {
        const int size = k < sizes_.size() ? sizes_[k] : (ptxs[k] ? ptxs[k]->npts() : 0);
        // Sizes 4, 0 and 6 put n = 5 in the third scan as local 1; an empty scan can never match.
        // A scan that is not loaded still takes up its numbers, and the result is then null.
        if (n < first + size) {
            local = int(n - first);
            return ptxs[k].get();
        }
        first += size;
    }
    return nullptr;
}

template <class T> void ptx_collection<T>::random_unique_pts(std::vector<std::pair<point*, point*>>& out, int n)
{
    for (auto& pr : out) {
        delete pr.first;
        delete pr.second;
    }
    out.clear();
    if (n < 0 || n > npts) {
        std::fprintf(stderr, "random_unique_pts: cannot draw %d of the %d points of the collection\n", n, npts);
        return;
    }
    out.assign(std::size_t(n), {nullptr, nullptr});
    // Draw i picks from i onwards, so the slots already drawn are not touched again and no record
    // comes twice. The scans themselves are left reordered.
    for (int i = 0; i < n; ++i)
        if (const point* p = random_pt(i))
            out[i].first = new point(*p);
}

template <class T> void ptx_collection<T>::set_dir(const std::string& d)
{
    dir = d;
    mkdir(d.c_str(), 0777);
}

template <class T> int ptx_collection<T>::write_all()
{
    dir = with_slash(dir);
    int failed = 0;
    // Files are numbered by position in the collection, so a scan that is not loaded leaves a gap
    // and does not count as failed.
    for (std::size_t k = 0; k < ptxs.size(); ++k)
        if (ptxs[k] && ptxs[k]->write_ptx(dir + itoa(int(k), 10) + ".ptx") != 0)
            ++failed;
    return failed;
}

template <class T> std::string ptx_collection<T>::itoa(int value, int base)
{
    if (base < 2 || base > 16)
        return std::string();
    static const char digits[] = "0123456789abcdef";
    // The magnitude as unsigned, so that INT_MIN has one too.
    unsigned int mag = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    std::string s;
    // Runs at least once, so 0 gives "0"; 255 in base 16 gives "ff".
    do {
        s.insert(s.begin(), digits[mag % unsigned(base)]);
        mag /= unsigned(base);
    } while (mag != 0);
    if (value < 0)
        s.insert(s.begin(), '-');
    return s;
}

// The template bodies live here rather than in the header, so a collection of another type needs
// its own instantiation line.
template class ptx_collection<ptx_master>;
