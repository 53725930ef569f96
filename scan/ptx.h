// Terrestrial laser scans held as a grid of point records: the PTX text
// format and its intensity, colour and labelled kinds, label files, the
// binary cache, and the one entry that opens a scan of the right kind.
#pragma once

#include "scan/bigarray.h"

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace ptxtext {
class source;
}

// Thrown while a scan is opened when it cannot get the memory it needs:
// before anything big is allocated when its header's grid needs more than
// the process may have, or when an allocation failed while reading.
class scan_memory_error : public std::bad_alloc {
public:
    scan_memory_error(int rows, int cols) : rows(rows), cols(cols) {}
    const char* what() const noexcept override { return "not enough memory for the scan"; }
    int rows, cols;
};

// "not enough memory to open NAME (R × C positions need about N GB)", the
// line the window and the headless export both say; without a grid (rows or
// cols not above 0: a classes or overlay file, or a scan whose header was
// not read) only "not enough memory to open NAME".
std::string not_enough_memory(const std::string& name, int rows = 0, int cols = 0);

// One grid position. Records are created zeroed and not valid.
//
// The record's three `extra` doubles are 0 for every scan read from text and
// only a binary cache can carry others, so they are not kept here: the scan
// keeps them beside its records when a cache brings any (ptx_master::extra).
// The bytes after `valid` hold the scan kind's own value of the point (see
// the kinds' columns), so a text scan pays 32 bytes per grid position.
struct point {
    double x = 0, y = 0, z = 0;
    bool valid = false;
    std::array<unsigned char, 3> kind_bytes{};  // colour, or the label in [0]
    float kind_value = 0;                       // intensity, of colour scans too
};
static_assert(sizeof(point) == 32, "a record is four 8-byte words");

using point_array = ptxtext::record_array<point>;

// A scan kind's value of every grid point, kept inside the scan's records:
// indexable like a list, one entry per record.
template <class T, class Field> class point_column {
public:
    using value_type = T;
    explicit point_column(point_array& pts) : pts_(pts) {}
    point_column(const point_column&) = delete;
    point_column& operator=(const point_column&) = delete;

    std::size_t size() const { return pts_.size(); }
    bool empty() const { return pts_.empty(); }
    T& operator[](std::size_t i) { return Field::of(pts_[i]); }
    const T& operator[](std::size_t i) const { return Field::of(const_cast<point&>(pts_[i])); }
    // Element by element, with another column or a list.
    template <class List> bool same_as(const List& o) const
    {
        if (size() != o.size())
            return false;
        for (std::size_t i = 0; i < size(); ++i)
            if (!((*this)[i] == o[i]))
                return false;
        return true;
    }
    bool operator==(const point_column& o) const { return same_as(o); }
    bool operator!=(const point_column& o) const { return !same_as(o); }
    friend bool operator==(const point_column& c, const std::vector<T>& v) { return c.same_as(v); }
    friend bool operator==(const std::vector<T>& v, const point_column& c) { return c.same_as(v); }

private:
    point_array& pts_;
};

namespace pointfield {
struct intensity {
    static float& of(point& p) { return p.kind_value; }
};
struct colour {
    static std::array<unsigned char, 3>& of(point& p) { return p.kind_bytes; }
};
struct label {
    static char& of(point& p) { return reinterpret_cast<char&>(p.kind_bytes[0]); }
};
}  // namespace pointfield

// The scan grid: rows x cols records in file order (index row * cols + col).
// In memory the records live in one contiguous array; a scan backed by a
// binary cache file reads them from the file on demand instead.
class ptx_master {
public:
    bool in_memory = true;
    std::string fname;
    int rows = 0;
    int cols = 0;
    long offset = 0;
    std::shared_ptr<std::FILE> f;  // the binary cache file, shared by copies
    point_array pts;
    // True once a reader got past the header, so "read" is told apart from
    // "could not be read" without opening the file again.
    bool loaded = false;
    // What reading the scan (and its label file) found wrong, each as the
    // line it printed on standard error.
    std::vector<std::string> warnings;

    ptx_master();
    // text: read fname with this class's plain reader; otherwise open it as
    // a binary cache.
    ptx_master(const std::string& fname, bool text);
    ptx_master(const ptx_master& other);
    ptx_master& operator=(const ptx_master&) = delete;
    virtual ~ptx_master();

    int read_ptx(const std::string& fname) { return read_ptx(fname.c_str()); }
    // Returns 1 after reading, 0 when the file cannot be opened or its header
    // cannot be read (the scan then stays empty).
    virtual int read_ptx(const char* fname);
    // Plain scans have no colour: the outputs keep their values.
    virtual void get_color(int idx, unsigned char& r, unsigned char& g, unsigned char& b);
    virtual void get_color(int row, int col, unsigned char& r, unsigned char& g, unsigned char& b);
    // Plain scans write nothing: -1.
    virtual int write_ptx(const char* fname);
    virtual int write_ptx_bin(const char* fname);
    // -20 (the class "none") everywhere.
    virtual void get_label(int row, int col, char& label);

    int write_ptx(const std::string& fname) { return write_ptx(fname.c_str()); }
    int write_ptx_bin(const std::string& fname) { return write_ptx_bin(fname.c_str()); }

    int open_ptx_bin(const char* fname);
    int open_ptx_bin(const std::string& fname) { return open_ptx_bin(fname.c_str()); }
    int read_ptx_bin();

    // rows * cols from the header of a scan file; 0 when it cannot be read.
    static int get_npts(const char* fname);
    static int get_npts(const std::string& fname) { return get_npts(fname.c_str()); }
    int npts() const { return rows * cols; }

    // The record at idx, null when idx is out of range. In memory it is the
    // scan's own record; file-backed it is a new record the caller deletes.
    point* get_pt(int idx);
    const point* get_pt(int idx) const;
    point* operator[](int idx) { return get_pt(idx); }
    const point* operator[](int idx) const { return get_pt(idx); }
    point* get_pt(int row, int col) { return get_pt(row * cols + col); }
    const point* get_pt(int row, int col) const { return get_pt(row * cols + col); }
    point* operator()(int row, int col) { return get_pt(row * cols + col); }
    const point* operator()(int row, int col) const { return get_pt(row * cols + col); }
    // The record's three extra doubles (0 unless a binary cache held others).
    std::array<double, 3> extra(int idx) const;
    // Exchanges the x, y, z, validity and extra doubles of record i with
    // those of record j of other (which may be this scan); what the kind
    // keeps of a point (its colour, intensity or label) stays with its grid
    // position. False, and nothing exchanged, when either scan is not in
    // memory or an index is out of range.
    bool exchange_point(int i, ptx_master& other, int j);

    // p: the record's x, y, z when the position holds a return, else null.
    // File-backed, p points into a buffer that the next such call reuses.
    void get_pt(int row, int col, double*& p);

    // out (room for (2w+1)^2 pointers): out[0] a copy of the centre, then
    // copies of the valid neighbours, rows outer, columns inner; n their
    // number. The copies belong to the caller.
    void get_nbd(int row, int col, int& n, point** out, int w) const;
    // Radius, azimuth atan2(-y, x) and elevation asin(z / r); a null output
    // is not written. Nearer than 0.01 to the origin both angles are 0.
    static void cart_to_sphere(const point* p, double* r, double* theta, double* phi);
    // Mean elevation step along rows and azimuth step along columns, and the
    // angles extrapolated back to column 0 and row 0. The azimuth is followed
    // through its jump at +-pi, so a full turn keeps its true step.
    void get_params(double& phi0, double& dphi, double& theta0, double& dtheta) const;
    // The same with the lines' tasks handed to run, which calls work(task)
    // for every task in [0, tasks) on threads of its own (for work in the
    // background, off the worker pool). The same result either way.
    using task_runner = std::function<void(int tasks, const std::function<void(int task)>& work)>;
    void get_params(double& phi0, double& dphi, double& theta0, double& dtheta, const task_runner& run) const;

    // Opens a scan of the kind its first point line shows, holding labels
    // when a label file is named or fname.lbl lies beside it (a colour scan
    // with labels stays a colour scan); the caller owns it. Null when the
    // scan file cannot be opened or its header is unusable, except that
    // with a label file name an unopenable scan file gives an empty labelled
    // scan.
    static ptx_master* openptx(const char* fname, const char* label_fname = nullptr);

protected:
    // The fields of the first point line, as ptx_type counts them, without
    // a message; -1 when the file cannot be opened. A pipe's start is kept
    // for the reader that opens it next.
    static int first_line_fields(const char* name);
    // Opens name and reads its header into s; 0 (after the message) when the
    // file cannot be opened or the header cannot be used.
    static int open_scan(ptx_master& s, const char* name, ptxtext::source& in);
    point* read_record(int idx) const;
    // One record of the cache file with its extra doubles; false (both
    // left as they were) when it cannot be read.
    bool read_full_record(int idx, point& p, std::array<double, 3>& extra) const;

private:
    // Extra doubles of a scan loaded from a cache that held non-zero ones;
    // empty otherwise.
    std::vector<std::array<double, 3>> extras_;
    bool header_bad_ = false;  // the file opened but its header is unusable
    mutable point scratch_;    // what get_pt(row, col, p) hands out when file-backed
};

// A scan with one intensity per grid point.
class inten_ptx : public ptx_master {
public:
    point_column<float, pointfield::intensity> intensity{pts};

    using ptx_master::get_color;
    using ptx_master::read_ptx;
    using ptx_master::write_ptx;
    int read_ptx(const char* fname) override;
    // Grey from the intensity: the low 8 bits of trunc(intensity * 254).
    void get_color(int idx, unsigned char& r, unsigned char& g, unsigned char& b) override;
    void get_color(int row, int col, unsigned char& r, unsigned char& g, unsigned char& b) override;
    // 0 after writing, 1 when the file cannot be written.
    int write_ptx(const char* fname) override;
};

// A scan with one colour per grid point.
class color_ptx : public ptx_master {
public:
    point_column<std::array<unsigned char, 3>, pointfield::colour> rgb{pts};
    point_column<float, pointfield::intensity> intensity{pts};  // the file's, as read

    using ptx_master::get_color;
    using ptx_master::read_ptx;
    using ptx_master::write_ptx;
    int read_ptx(const char* fname) override;
    void get_color(int idx, unsigned char& r, unsigned char& g, unsigned char& b) override;
    void get_color(int row, int col, unsigned char& r, unsigned char& g, unsigned char& b) override;
    int write_ptx(const char* fname) override;
};

// The class ids of a labelled scan's grid points, wherever its kind keeps
// them: the id of grid point i at ids[i * stride].
struct label_span {
    char* ids = nullptr;
    std::size_t stride = 1;
    std::size_t size = 0;
    char& operator[](std::size_t i) const { return ids[i * stride]; }
};

// What a labelled scan adds to its kind, intensity or colour: the class id of
// every grid point from its label file, a second labelling loaded for
// comparison, and the name of the label file.
class scan_labels {
public:
    std::vector<char> cmp_labels;
    std::string label_name;  // empty: the scan file name + ".lbl"

    virtual ~scan_labels() = default;
    // The ids read from the label file, one per grid point.
    virtual label_span label_ids() = 0;
    label_span label_ids() const { return const_cast<scan_labels*>(this)->label_ids(); }

    void get_label(int idx, char& label) const;
    // (label of idx, cmp_labels[idx]); needs compare() first.
    std::pair<char, char> getBoth(int idx) const
    {
        return {label_ids()[std::size_t(idx)], cmp_labels[std::size_t(idx)]};
    }
    // false (errno set) when fname cannot be opened: the comparison labels
    // then stay as they were. What reading found (the file ends early, goes
    // on past the scan) is printed and, given warnings, kept there too.
    bool compare(const char* fname, std::vector<std::string>* warnings = nullptr);
    bool compare(const std::string& fname, std::vector<std::string>* warnings = nullptr)
    {
        return compare(fname.c_str(), warnings);
    }
    // Empties every record labelled id; the labels stay.
    void kill_label(int id);
    // The label file: -20 for records that are not valid. 0 after writing,
    // 1 when the file cannot be written.
    int write_labels(const std::string& fname);

protected:
    // The scan whose grid points the labels are of.
    virtual ptx_master& labelled_scan() = 0;
};

// An intensity scan with labels.
class labelled_ptx : public inten_ptx, public scan_labels {
public:
    point_column<char, pointfield::label> labels{pts};

    using inten_ptx::read_ptx;
    using scan_labels::get_label;
    using scan_labels::label_ids;
    int read_ptx(const char* fname) override;
    void get_label(int row, int col, char& label) override;
    label_span label_ids() override;

protected:
    ptx_master& labelled_scan() override { return *this; }
};

// A colour scan with labels; its colours and intensities fill the records,
// so the labels are kept beside them.
class labelled_color_ptx : public color_ptx, public scan_labels {
public:
    std::vector<char> labels;

    using color_ptx::read_ptx;
    using scan_labels::get_label;
    using scan_labels::label_ids;
    int read_ptx(const char* fname) override;
    void get_label(int row, int col, char& label) override;
    label_span label_ids() override { return {labels.data(), 1, labels.size()}; }

protected:
    ptx_master& labelled_scan() override { return *this; }
};

// -1: cannot be opened; 0: colour scan (seven or more fields on the first
// point line); 1: intensity scan; 2: intensity scan with fname.lbl beside it.
int ptx_type(const char* fname);
inline int ptx_type(const std::string& fname) { return ptx_type(fname.c_str()); }
bool file_exists(const std::string& name);

// Reads the label file of a scan of npts grid points into out, one class id
// per grid point; what the file lacks is -20 (with a warning, kept in
// warnings when given). False (errno set) when it cannot be opened: out is
// then left as it was.
bool read_label_file(const std::string& fname, int npts, std::vector<char>& out,
                     std::vector<std::string>* warnings = nullptr);

// Streams a label file: the header "0", then one "%d 0" line per grid point.
// Written whole or not at all.
class label_writer {
public:
    label_writer();
    ~label_writer();
    label_writer(const label_writer&) = delete;
    label_writer& operator=(const label_writer&) = delete;
    bool open(const std::string& fname);  // false: cannot be created (errno set)
    void add(int id);
    bool finish();  // false: writing failed, nothing replaced (errno set)

private:
    struct impl;
    std::unique_ptr<impl> d_;
};

// The scans of one directory as one collection: listing order, global point
// numbers across scans, random draws without repetition, numbered output
// files. One-scan mode keeps at most one scan loaded. Scans are shared, so
// collections joined with += may both hold (and release) them.
template <class T> class ptx_collection {
public:
    std::vector<std::shared_ptr<T>> ptxs;  // an entry may be empty in one-scan mode
    int npts = 0;
    std::string dir;
    std::vector<std::string> fnames;
    bool oneptx = false;

    ptx_collection() = default;
    explicit ptx_collection(const std::string& d) { open(d); }
    explicit ptx_collection(const char* d) { open(std::string(d)); }

    void open(const std::string& d);
    void add_dir(const std::string& d);
    // Appends d + name for every entry of d (ending in "/") in listing order,
    // except directories, "." and "..".
    static void getdir(const std::string& d, std::vector<std::string>& names);
    void add_ptx(const std::string& fname);
    ptx_collection& operator+=(const ptx_collection* other);

    void toggle_oneptx(bool on);
    void ensure_presence(int k);
    void delete_all();

    int get_npts() const { return npts; }
    int get_nptxs() const { return int(ptxs.size()); }
    T* get_ptx(int k) const { return k >= 0 && k < get_nptxs() ? ptxs[k].get() : nullptr; }
    std::string get_fname(int k) const;
    int get_rows(int k);
    int get_cols(int k);
    point* get_pt(int k, int row, int col);
    point* operator()(int k, int row, int col) { return get_pt(k, row, col); }
    void get_color(int k, int row, int col, unsigned char& r, unsigned char& g, unsigned char& b);
    point* get_pt(int n);
    point* operator[](int n) { return n < npts ? get_pt(n) : nullptr; }

    // One shuffle step over the global numbers: exchanges the coordinates,
    // validity and extras of record k with those of a random record from k
    // on (colours and intensities stay where they are) and returns record
    // k. Null (with a message) when k is not below npts.
    point* random_pt(int k);
    // out: copies of n records drawn without repetition (second of each pair
    // null); what out held before is deleted. Refuses n > npts.
    void random_unique_pts(std::vector<std::pair<point*, point*>>& out, int n);

    void set_dir(const std::string& d);
    // Writes scan k as dir/k.ptx; the number of scans that could not be written.
    int write_all();
    static std::string itoa(int value, int base);

private:
    std::shared_ptr<T> load(const std::string& fname) const;
    // The scan that holds global number n, and n's number in it (local);
    // null when no loaded scan does.
    T* scan_of(int n, int& local) const;
    std::vector<int> sizes_;  // grid size of every scan, known also while it is not loaded
};
