/*
 * Turns PTX text, a grid size, a scanner header and one line per grid point, into arrays of
 * points, writes scans back as text, and handles the label files that go with them. openptx looks
 * at the first point line and for a .lbl file, creates the matching scan class and calls its
 * read_ptx. Each read_ptx has open_scan check the header and allocate zeroed records, then a grid
 * reader fills these through a small policy type that decides which numbers are kept. Labels are
 * read after the points. A point is always addressed by row * cols + col, and its valid flag says
 * whether it holds a return.
 */
#include "scan/ptx.h"

#include "base/printable.h"
#include "scan/bigarray.h"
#include "scan/memfile.h"
#include "base/parallel.h"
#include "scan/parread.h"
#include "scan/textin.h"
#include "scan/textout.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

using ptxtext::source;
using ptxtext::status;

namespace {

// Stands for "no label" both in memory and in the files written. Id 236 has the same low byte (256
// - 20), so after label_byte the two are one value.
constexpr char none_id = -20;

// Every point line needs at least "0 0 0 0" and a line break.
constexpr long long min_bytes_per_point = 8;

// Four lines of three numbers and four lines of four make the 28 numbers that skip_scanner_header
// reads, so files written here can be read again.
const char identity_header[] =
    "0.000000 0.000000 0.000000\n"
    "1.000000 0.000000 0.000000\n"
    "0.000000 1.000000 0.000000\n"
    "0.000000 0.000000 1.000000\n"
    "1.000000 0.000000 0.000000 0.000000\n"
    "0.000000 1.000000 0.000000 0.000000\n"
    "0.000000 0.000000 1.000000 0.000000\n"
    "0.000000 0.000000 0.000000 1.000000\n";

// errno tells why the open failed; a directory given as a file is said so.
void report_unopenable(const char* fname)
{
    // Taken before the first fprintf, because that call may change errno.
    const bool directory = errno == EISDIR;
    std::fprintf(stderr, "Could not open %s for reading\n", fname);
    if (directory)
        std::fprintf(stderr, "%s is a directory\n", fname);
}

void report_header(const char* fname, const std::string& why)
{
    std::fprintf(stderr, "%s: cannot read the PTX header: %s\n", fname, why.c_str());
}

void report_write_failure(const std::string& fname, int err)
{
    std::fprintf(stderr, "%s: writing failed (%s); the file was not replaced\n", fname.c_str(), std::strerror(err));
}

// Reads one header integer. why (when given) receives the problem.
bool read_header_int(source& in, const char* name, int& out, std::string* why)
{
    long long v = 0;
    // out is written only on success; after any failure the caller still has its old value.
    const status st = in.next_int32(v);
    std::string problem;
    const std::string token = ptxtext::printable(in.last_token());
    // The order of the tests matters: a cancelled read also arrives as end, and tokens that are
    // too long or out of range also arrive as bad, so the special causes come before the general
    // ones.
    if (st == status::end && in.read_error() == ECANCELED)
        problem = "reading was cancelled";
    else if (st == status::end)
        problem = std::string("the file ends before ") + name + " (line " + std::to_string(in.line()) + ")";
    else if (st == status::bad && in.too_long())
        problem = std::string(name) + " (line " + std::to_string(in.line()) + ") is a token longer than " +
                  std::to_string(source::max_token) + " bytes (\"" + token + "...\")";
    else if (st == status::bad && in.out_of_range())
        problem = std::string(name) + (token[0] == '-' ? " is negative (" : " is out of range (") + token + ")";
    else if (st == status::bad)
        problem = std::string(name) + " \"" + token + "\" (line " + std::to_string(in.line()) + ") is not an integer";
    else if (v < 0)
        problem = std::string(name) + " is negative (" + std::to_string(v) + ")";
    // An empty problem means success, so a branch added above must set some text or the bad value
    // would be accepted.
    if (!problem.empty()) {
        if (why)
            *why = problem;
        return false;
    }
    out = int(v);
    return true;
}

// Guarantees that rows and cols are not negative and that their product fits in an int, which the
// int indexes row * cols + col in this code rely on. A size of 0 passes.
bool read_grid_size(source& in, int& rows, int& cols, std::string* why)
{
    if (!read_header_int(in, "rows", rows, why) || !read_header_int(in, "cols", cols, why))
        return false;
    // Multiplied in 64 bits, since an int product would overflow before the test: 50000 x 50000
    // gives 2500000000, above 2147483647, and is refused, while 40000 x 50000 gives 2000000000 and
    // passes.
    if (static_cast<long long>(rows) * cols > INT_MAX) {
        if (why)
            *why = "rows x cols = " + std::to_string(rows) + " x " + std::to_string(cols) +
                   " does not fit in 32 bits";
        return false;
    }
    return true;
}

// The scanner position, axes and transform: 28 numbers, all ignored.
bool skip_scanner_header(source& in, std::string* why)
{
    for (int k = 0; k < 28; ++k) {
        double v;
        // The values are parsed and not just passed over, so a damaged header is found here and
        // not taken for point data.
        const status st = in.next_double(v);
        if (st == status::ok)
            continue;
        if (why) {
            if (st == status::end)
                *why = "the file ends inside the scanner header (line " + std::to_string(in.line()) + ")";
            else if (in.too_long())
                *why = "a scanner header value (line " + std::to_string(in.line()) + ") is a token longer than " +
                       std::to_string(source::max_token) + " bytes";
            else
                *why = "scanner header value \"" + ptxtext::printable(in.last_token()) + "\" (line " +
                       std::to_string(in.line()) + ") is not a number";
        }
        return false;
    }
    return true;
}

// Refuses a grid that the rest of the file cannot hold, before memory is asked for. The last line
// may lack its line break, hence the 1 taken off: 100 points need 799 bytes. With 400 bytes left
// the message names (400 + 1) / 8 = 50 points as the most possible.
bool fits_in_file(source& in, int rows, int cols, std::string* why)
{
    const long long n = static_cast<long long>(rows) * cols;
    if (n == 0)
        return true;
    const long long left = in.bytes_left();
    // A pipe's length is unknown until it ends: the memory check alone guards it.
    if (left < 0 || left >= n * min_bytes_per_point - 1)
        return true;
    if (why)
        *why = "rows x cols = " + std::to_string(rows) + " x " + std::to_string(cols) + " = " + std::to_string(n) +
               " points, but the " + std::to_string(left) + " bytes after the header can hold at most " +
               std::to_string((left + 1) / min_bytes_per_point);
    return false;
}

// Prints a reader's warning on standard error and keeps it, without its
// line break, for the window to show.
void warn(std::vector<std::string>* kept, const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    if (kept)
        kept->push_back(line);
}

// The warnings of a scan read: where it stopped, or what came after the
// last grid point.
void report_points(const char* fname, const ptxtext::grid_outcome& o, long long n, std::vector<std::string>* kept)
{
    // A cancelled scan is marked as not loaded by the caller, so where it stopped is of no
    // interest.
    if (o.cancelled)
        return;
    // complete is the count of whole points, so it is also the index of the first empty one: with
    // 40 complete out of 100, points 40 to 99 are named.
    if (o.stop != status::ok) {
        warn(kept, std::string(fname) + ": warning: reading stopped at line " + std::to_string(o.line) + ": " +
                       ptxtext::stop_reason(o) + "; grid points " + std::to_string(o.complete) + " to " +
                       std::to_string(n - 1) + " are left empty");
        return;
    }
    if (o.left > 0)
        warn(kept, std::string(fname) + ": " + std::to_string(o.left) +
                       " numbers left after the last grid point: the file may hold more scans, or the kind of "
                       "scan may be wrong");
}

// Truncates toward zero and keeps the low 8 bits, as the 16-bit conversion
// of the file format does.
unsigned char low8(double v)
{
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0. The
    // limits lie just inside the range of long long, beyond which the conversion is undefined.
    if (!(v > -9.0e18 && v < 9.0e18))
        return 0;
    // The step through long long makes large and negative values wrap in a defined way: 300.7
    // becomes 300 and then 44, and -1 becomes 255.
    return static_cast<unsigned char>(static_cast<long long>(v));
}

// Takes the id modulo 256 and keeps the bits, so 300 is stored as 44.
char label_byte(long long id) { return static_cast<char>(static_cast<unsigned char>(id)); }

// An exact comparison, which negative zero meets too. Points very close to the origin still count
// as returns.
inline bool no_return(const point& p) { return p.x == 0 && p.y == 0 && p.z == 0; }

// The scan kinds' records as the grid reader fills them: x, y and z, the
// validity rule, and what Keep keeps of the numbers after z.
struct keep_nothing {
    // The intensity column is still counted, because each line has four numbers even when the last
    // one is dropped.
    static constexpr int fields = 4;
    static void set(point&, const double*) {}
    static void field(point&, int, double) {}
};
struct keep_intensity {
    static constexpr int fields = 4;
    static void set(point& p, const double* v) { p.kind_value = static_cast<float>(v[3]); }
    // f counts the numbers of a line from 0, and scan_records handles 0 to 2 itself, so only 3
    // comes here.
    static void field(point& p, int f, double v)
    {
        if (f == 3)
            p.kind_value = static_cast<float>(v);
    }
};
// A colour scan keeps its intensity too: the colour modes show it and the
// exports write it.
struct keep_colour {
    static constexpr int fields = 7;
    static void set(point& p, const double* v)
    {
        p.kind_value = static_cast<float>(v[3]);
        // Columns 4 to 6 are red, green and blue, each cut to a byte by low8.
        p.kind_bytes = {low8(v[4]), low8(v[5]), low8(v[6])};
    }
    static void field(point& p, int f, double v)
    {
        if (f == 3)
            p.kind_value = static_cast<float>(v);
        else if (f >= 4)
            p.kind_bytes[std::size_t(f - 4)] = low8(v);
    }
};

// Adapter between the grid reader and the point array: record stores a whole line at once, field
// stores a single number. field leaves valid alone, so finish has to work it out once x, y and z
// are in place.
template <class Keep> struct scan_records {
    using number = double;
    static constexpr int fields = Keep::fields;
    static constexpr bool starts_empty = true;  // zeroed records hold no return
    point* pts;
    void record(long long idx, const double* v)
    {
        point& p = pts[idx];
        p.x = v[0];
        p.y = v[1];
        p.z = v[2];
        p.valid = !no_return(p);
        Keep::set(p, v);
    }
    void field(long long idx, int f, double v)
    {
        point& p = pts[idx];
        if (f == 0)
            p.x = v;
        else if (f == 1)
            p.y = v;
        else if (f == 2)
            p.z = v;
        else
            Keep::field(p, f, v);
    }
    void finish(long long idx) { pts[idx].valid = !no_return(pts[idx]); }
    void clear(long long from, long long to)
    {
        // Clears from up to but not including to. Zero bytes give coordinates of 0 and valid as
        // false, the same state as a line without a return, but they also wipe anything else kept
        // in the record.
        std::memset(static_cast<void*>(pts + from), 0, std::size_t(to - from) * sizeof(point));
    }
};

// Reads the records of a scan whose header in has read (s is sized).
template <class Keep> int read_scan_points(ptx_master& s, source& in, const char* fname, bool announced = false)
{
    // Holds a bare pointer into pts, so the array must already have its final size and must not be
    // resized during the read.
    scan_records<Keep> fill{s.pts.data()};
    const ptxtext::grid_outcome o = ptxtext::read_grid(in, s.npts(), fill, announced);
    report_points(fname, o, s.npts(), &s.warnings);
    // Only cancelling makes the read fail. A file that ends early or holds a bad number still
    // returns 1, with a warning and empty points at the end.
    if (o.cancelled) {
        s.loaded = false;
        return 0;
    }
    return 1;
}

// Labels as the grid reader fills them: the low 8 bits of the first number
// of each pair, at base[idx * stride]; -20 where reading did not reach.
struct label_records {
    using number = long long;
    static constexpr int fields = 2;
    // Together with stride this lets the same code write into a packed array (stride 1) or into a
    // field inside each point (stride sizeof(point)).
    char* base;
    std::size_t stride;
    void record(long long idx, const long long* v) { base[std::size_t(idx) * stride] = label_byte(v[0]); }
    void field(long long idx, int f, long long v)
    {
        // The second number of the pair has to be read to stay in step, but it is not stored.
        if (f == 0)
            base[std::size_t(idx) * stride] = label_byte(v);
    }
    void finish(long long) {}
    void clear(long long from, long long to)
    {
        for (long long i = from; i < to; ++i)
            base[std::size_t(i) * stride] = none_id;
    }
};

// Reads npts labels from an open label file (header token, then "id
// second" pairs) into out; what is missing becomes -20, with a warning, and
// what is left over after them is warned of. False when the read was
// cancelled.
bool read_labels(source* in, const std::string& lname, int npts, label_records out, bool announced = false,
                 std::vector<std::string>* kept = nullptr)
{
    // A label file that could not be opened does not fail the scan: all points get -20 and the
    // result is true.
    if (!in) {
        if (npts > 0)
            warn(kept, lname + ": warning: no labels read; all " + std::to_string(npts) + " grid points get -20");
        out.clear(0, npts);
        return true;
    }
    std::string header;
    ptxtext::grid_outcome o;
    // The header token must be consumed first, or it would be taken as the first id and shift all
    // the pairs.
    const status st = in->next_token(header);
    if (st == status::ok) {
        o = ptxtext::read_grid(*in, npts, out, announced);
    } else {
        // Without a header token the grid reader never runs, so the labels are filled and the
        // outcome is built by hand from the source, for the same warning below.
        out.clear(0, npts);
        o.stop = st;
        o.line = in->line();
        o.token = in->last_token();
        o.too_long = in->too_long();
        o.read_error = in->read_error();
    }
    // The labels may be only partly read here, so callers that can be cancelled must not use them.
    if (o.cancelled)
        return false;
    if (o.complete < npts)
        warn(kept, lname + ": warning: reading labels stopped at line " + std::to_string(o.line) + ": " +
                       ptxtext::stop_reason(o) + "; grid points " + std::to_string(o.complete) + " to " +
                       std::to_string(npts - 1) + " get -20");
    else if (o.left > 0)
        warn(kept, lname + ": warning: " + std::to_string(o.left) + " numbers left after the label of the last of " +
                       std::to_string(npts) + " grid points: the label file may be for another scan");
    return true;
}

// Aims at the label field inside the first point and steps by a whole point, so label i lands in
// pts[i]. The address holds only until pts is resized or replaced, and it is null for an empty
// scan.
label_records labels_in(point_array& pts)
{
    return label_records{pts.empty() ? nullptr : &pointfield::label::of(pts[0]), sizeof(point)};
}

// Every record in index order, also from a file-backed scan.
template <class F> void for_each_record(const ptx_master& s, F f)
{
    const int n = s.npts();
    if (s.in_memory) {
        for (int idx = 0; idx < n; ++idx)
            f(idx, s.pts[idx]);
        return;
    }
    for (int idx = 0; idx < n; ++idx) {
        // From a file-backed scan get_pt returns a new record that the caller owns. In memory it
        // points into pts, which must not be deleted, hence the separate branch above.
        std::unique_ptr<const point> p(s.get_pt(idx));
        // A record that cannot be read is passed on as a default point, so f still gets one call
        // per index and written grids keep their size.
        f(idx, p ? *p : point());
    }
}

void put_grid_header(ptxtext::output& out, const ptx_master& s)
{
    out.put_int(s.rows);
    out.put('\n');
    out.put_int(s.cols);
    out.put('\n');
    // The 1 taken off leaves out the string's terminating zero.
    out.put(identity_header, sizeof identity_header - 1);
}

// Ends with a space, so the caller's next value follows directly without one of its own.
void put_xyz(ptxtext::output& out, const point& p)
{
    out.put_fixed6(p.x);
    out.put(' ');
    out.put_fixed6(p.y);
    out.put(' ');
    out.put_fixed6(p.z);
    out.put(' ');
}

// The PTX writers: banner, identity header, then per record x, y, z and
// what rest writes. 0 when the file was replaced whole.
template <class Rest> int write_scan_text(const ptx_master& s, const char* name, const char* banner, Rest rest)
{
    std::puts(banner);
    ptxtext::output out;
    if (!out.open(name)) {
        std::printf("unable to open %s for writing.\n", name);
        return 1;
    }
    put_grid_header(out, s);
    // rest gets only the index, because the values after z come from arrays of the scan class and
    // not from the point.
    for_each_record(s, [&](int idx, const point& p) {
        put_xyz(out, p);
        rest(out, idx);
        out.put('\n');
    });
    // Only commit decides success; without it the target file is left as it was.
    if (out.commit())
        return 0;
    report_write_failure(name, out.error());
    return 1;
}

}  // namespace

std::string not_enough_memory(const std::string& name, int rows, int cols)
{
    // Without a usable grid size, as when memory ran out before the header was read, no figure is
    // given.
    if (rows <= 0 || cols <= 0)
        return "not enough memory to open " + name;
    // Worked out in double, where large grids cannot overflow.
    const double gb = double(rows) * double(cols) * ptxtext::bytes_per_position / 1e9;
    char size[32];
    // One decimal below 10 GB, none from there on, and never less than 0.1: 0.04 is shown as 0.1
    // and 12.4 as 12.
    std::snprintf(size, sizeof size, gb < 10 ? "%.1f" : "%.0f", std::max(gb, 0.1));
    return "not enough memory to open " + name + " (" + std::to_string(rows) + " \u00d7 " + std::to_string(cols) +
           " positions need about " + size + " GB)";
}

ptx_master::ptx_master() = default;

ptx_master::ptx_master(const std::string& name, bool text)
{
    // Derived classes do not exist yet while this constructor runs, so their read_ptx cannot be
    // reached. Text read this way keeps coordinates and validity only.
    if (text)
        ptx_master::read_ptx(name.c_str());
    else
        open_ptx_bin(name.c_str());
}

// A copy of a file-backed scan gets empty pts and extras_ and goes on reading its records from the
// file. The warnings and the scratch record are not copied in either case.
ptx_master::ptx_master(const ptx_master& other)
    : in_memory(other.in_memory),
      fname(other.fname),
      rows(other.rows),
      cols(other.cols),
      offset(other.offset),
      f(other.f),
      pts(other.in_memory ? other.pts : point_array()),
      loaded(other.loaded),
      extras_(other.in_memory ? other.extras_ : std::vector<std::array<double, 3>>()),
      header_bad_(other.header_bad_)
{
    if (!in_memory)
        std::puts("Copying binary ptx...This ptx will close when the other does!");
}

ptx_master::~ptx_master() = default;

// The shared first half of the read_ptx methods. It leaves in just behind the header, where the
// point reader must start, and returns 0 after reporting a file it cannot use.
int ptx_master::open_scan(ptx_master& s, const char* name, source& in)
{
    s.in_memory = true;
    s.fname = name;
    s.pts.clear();
    if (!in.open(name)) {
        report_unopenable(name);
        return 0;
    }
    int r = 0, c = 0;
    std::string why;
    // Each check needs the source where the one before left it, and the first failure supplies the
    // message, so the order is fixed.
    if (!read_grid_size(in, r, c, &why) || !skip_scanner_header(in, &why) || !fits_in_file(in, r, c, &why)) {
        report_header(name, why);
        // Lets openptx tell a bad header, for which it returns null, from other failed reads.
        s.header_bad_ = true;
        return 0;
    }
    // Checked before anything is allocated: a header may promise far more
    // than the file holds or the machine has. A small scan is not worth the
    // look at the system's figures; its allocation still fails honestly.
    const double need = double(r) * double(c) * ptxtext::bytes_per_position;
    // The limit is 64 MiB. The exception carries r and c because the scan's own rows and cols are
    // not set yet.
    if (need > double(64 << 20) && !ptxtext::memory_allows(need))
        throw scan_memory_error(r, c);
    try {
        // The records must start zeroed: scan_records declares that untouched ones already mean no
        // return.
        s.pts.reset_zeroed(std::size_t(r) * std::size_t(c));
    } catch (const std::bad_alloc&) {
        throw scan_memory_error(r, c);
    }
    // Size and loaded are set only once the records exist, so npts() never promises points of an
    // allocation that failed.
    s.rows = r;
    s.cols = c;
    s.loaded = true;
    return 1;
}

int ptx_master::read_ptx(const char* name)
{
    source in;
    if (!open_scan(*this, name, in))
        return 0;
    return read_scan_points<keep_nothing>(*this, in, name);
}

// A plain scan has no colour, so the caller's three values stay as they were.
void ptx_master::get_color(int, unsigned char&, unsigned char&, unsigned char&) {}

void ptx_master::get_color(int row, int col, unsigned char& r, unsigned char& g, unsigned char& b)
{
    get_color(row * cols + col, r, g, b);
}

int ptx_master::write_ptx(const char*) { return -1; }

void ptx_master::get_label(int, int, char& label) { label = none_id; }

// Reads only the two sizes, so it is cheap on large files. 0 stands for a failure as well as for
// an empty grid, and the product cannot overflow after read_grid_size.
int ptx_master::get_npts(const char* name)
{
    source in;
    if (!in.open(name, 4096)) {
        report_unopenable(name);
        return 0;
    }
    int r = 0, c = 0;
    std::string why;
    if (!read_grid_size(in, r, c, &why)) {
        report_header(name, why);
        return 0;
    }
    return r * c;
}

point* ptx_master::get_pt(int idx)
{
    // Removing const is sound here because this object is itself not const.
    return const_cast<point*>(static_cast<const ptx_master*>(this)->get_pt(idx));
}

// Who owns the result depends on the scan: in memory it points into pts and must not be deleted,
// while a file-backed scan hands out a new record that the caller must delete. Null means an index
// outside the grid or no record.
const point* ptx_master::get_pt(int idx) const
{
    if (idx < 0 || idx >= npts())
        return nullptr;
    if (!in_memory)
        return read_record(idx);
    return std::size_t(idx) < pts.size() ? &pts[idx] : nullptr;
}

// Points p at the x of a valid record and sets it to null for an invalid one or an index outside
// the grid. The caller never owns it.
void ptx_master::get_pt(int row, int col, double*& p)
{
    p = nullptr;
    const int idx = row * cols + col;
    if (idx < 0 || idx >= npts())
        return;
    point* rec = nullptr;
    if (in_memory) {
        if (std::size_t(idx) < pts.size())
            rec = &pts[idx];
    } else if (point* fresh = read_record(idx)) {
        // The record is copied into the scan so that nobody has to free it. The pointer therefore
        // shows other data after the next call on a file-backed scan.
        scratch_ = *fresh;
        delete fresh;
        rec = &scratch_;
    }
    if (rec && rec->valid)
        p = &rec->x;
}

// Collects copies of the points in a square window around a cell. out must have room for (2w + 1)
// squared pointers, 9 for w = 1, and the caller deletes the copies. The centre comes first whether
// valid or not, its neighbours only if valid, in row order. n counts the filled part including the
// centre, and is 0 for a cell outside the grid.
void ptx_master::get_nbd(int row, int col, int& n, point** out, int w) const
{
    const int side = 2 * w + 1;
    for (int k = 0; k < side * side; ++k)
        out[k] = nullptr;
    n = 0;
    if (row < 0 || row >= rows || col < 0 || col >= cols)
        return;
    auto copy_of = [this](int idx) -> point* {
        return in_memory ? new point(pts[idx]) : read_record(idx);
    };
    out[0] = copy_of(row * cols + col);
    int k = 1;
    for (int dr = -w; dr <= w; ++dr) {
        for (int dc = -w; dc <= w; ++dc) {
            const int r = row + dr, c = col + dc;
            // The centre is already in slot 0, and the window is cut at the grid's edges without
            // wrapping round.
            if ((dr == 0 && dc == 0) || r < 0 || r >= rows || c < 0 || c >= cols)
                continue;
            const int idx = r * cols + c;
            if (in_memory) {
                if (pts[idx].valid)
                    out[k++] = new point(pts[idx]);
            } else if (point* p = read_record(idx)) {
                if (p->valid)
                    out[k++] = p;
                else
                    delete p;
            }
        }
    }
    n = k;
}

// Gives distance, azimuth and elevation in radians; null outputs are skipped. The azimuth uses -y,
// so it grows clockwise seen from above: (0, -1, 0) gives pi / 2. The elevation is measured from
// the x-y plane: (1, 0, 1) gives pi / 4.
void ptx_master::cart_to_sphere(const point* p, double* r, double* theta, double* phi)
{
    const double rr = std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z);
    if (r)
        *r = rr;
    // Points this close to the origin get angles of 0, which also avoids dividing by a zero
    // distance.
    const bool near = rr < 0.01;
    if (theta)
        *theta = near ? 0.0 : std::atan2(-p->y, p->x);
    if (phi)
        *phi = near ? 0.0 : std::asin(p->z / rr);
}

void ptx_master::get_params(double& phi0, double& dphi, double& theta0, double& dtheta) const
{
    // A file-backed scan reads through one shared file position.
    const int threads = in_memory ? ptxtext::machine_threads() : 1;
    get_params(phi0, dphi, theta0, dtheta, [threads](int tasks, const std::function<void(int)>& work) {
        ptxtext::run_tasks(tasks, threads, [&](int task, int) { work(task); });
    });
}

// Estimates start angle and step of the grid in both directions from neighbouring valid points.
// run must call the work once for each task number and return only when all are done, because the
// sums are read straight after.
void ptx_master::get_params(double& phi0, double& dphi, double& theta0, double& dtheta,
                            const task_runner& run) const
{
    auto record = [this](int idx) {
        if (in_memory)
            return pts[idx];
        std::unique_ptr<point> p(read_record(idx));
        return p ? *p : point();
    };
    // One pass along `inner` for every `outer`; angle picks elevation or azimuth.
    // Angles are followed continuously along the line: a scan of a full turn
    // crosses the azimuth's jump from pi to -pi, which is one step, not 2 pi.
    // Lines are summed apart (in parallel in memory) and then in line order,
    // so the result does not depend on the number of threads.
    auto line = [&](int o, int inner_n, bool along_cols, bool elevation, double sums[3]) {
        constexpr double turn = 6.283185307179586;
        double s = 0, t = 0, m = 0;
        bool prev_valid = false, seen = false;
        double prev = 0, last_raw = 0, unwrap = 0;
        for (int i = 0; i < inner_n; ++i) {
            const point p = record(along_cols ? o * cols + i : i * cols + o);
            if (!p.valid) {
                // A gap ends the pair, so no step is measured across missing points. last_raw and
                // unwrap stay, which keeps the angle continuous beyond the gap.
                prev_valid = false;
                continue;
            }
            double raw;
            if (elevation)
                cart_to_sphere(&p, nullptr, nullptr, &raw);
            else
                cart_to_sphere(&p, nullptr, &raw, nullptr);
            // A jump of more than half a turn is taken as the crossing: from 3.1 to -3.1 the
            // difference is 6.2, so a full turn is added and the angle becomes 3.183, a step of
            // 0.083.
            if (seen) {
                if (raw - last_raw > turn / 2)
                    unwrap -= turn;
                else if (last_raw - raw > turn / 2)
                    unwrap += turn;
            }
            seen = true;
            last_raw = raw;
            const double a = raw + unwrap;
            if (prev_valid) {
                const double d = std::fabs(a - prev);
                s += d;
                // Carries the angle back to index 0. For angles 0.1, 0.2 and 0.3 both pairs give
                // 0.1, since 0.2 - 0.1 * 1 = 0.3 - 0.1 * 2; s is 0.2 and m is 2, so the step is
                // 0.1 and the base 0.1.
                t += a - d * i;
                m += 1;
            }
            prev_valid = true;
            prev = a;
        }
        sums[0] = s;
        sums[1] = t;
        sums[2] = m;
    };
    auto pass = [&](int outer_n, int inner_n, bool along_cols, bool elevation, double& base, double& step) {
        // Three slots for each line, so tasks running at once never write to the same element and
        // need no lock.
        std::vector<double> sums(static_cast<std::size_t>(outer_n > 0 ? outer_n : 0) * 3, 0.0);
        constexpr int lines_per_task = 8;
        run((outer_n + lines_per_task - 1) / lines_per_task, [&](int task) {
            const int last = std::min(outer_n, (task + 1) * lines_per_task);
            for (int o = task * lines_per_task; o < last; ++o)
                line(o, inner_n, along_cols, elevation, &sums[static_cast<std::size_t>(o) * 3]);
        });
        double s = 0, t = 0, m = 0;
        for (int o = 0; o < outer_n; ++o) {
            s += sums[static_cast<std::size_t>(o) * 3];
            t += sums[static_cast<std::size_t>(o) * 3 + 1];
            m += sums[static_cast<std::size_t>(o) * 3 + 2];
        }
        // The means are over all pairs of the grid, so lines with more valid points weigh more.
        step = s / m;
        base = t / m;
    };
    // Elevation is followed along the columns of each row and azimuth along the rows of each
    // column, so dphi is the step per column and dtheta the step per row.
    pass(rows, cols, true, true, phi0, dphi);
    pass(cols, rows, false, false, theta0, dtheta);
}

// Returns a new scan that the caller owns, or null when the kind cannot be found because the file
// does not open, or when the header is bad. Too little memory is thrown as scan_memory_error.
ptx_master* ptx_master::openptx(const char* name, const char* label_fname)
{
    // Both pointers name the same object, seen as a scan and as a holder of labels; only the first
    // is used to delete it.
    ptx_master* scan = nullptr;
    scan_labels* labelled = nullptr;
    // Labels never change the kind of the scan: a colour scan with labels
    // is read as a colour scan.
    auto labelledOfKind = [&](bool colour) {
        if (colour) {
            auto* s = new labelled_color_ptx;
            scan = s;
            labelled = s;
        } else {
            auto* s = new labelled_ptx;
            scan = s;
            labelled = s;
        }
    };
    if (label_fname) {
        // Seven fields are x, y, z, intensity and three colours. A file that does not open gives
        // -1 and so the other kind, whose read_ptx then reports the problem.
        labelledOfKind(first_line_fields(name) >= 7);
        labelled->label_name = label_fname;
    } else {
        switch (ptx_type(name)) {
        case -1:
            return nullptr;
        case 0:
            // ptx_type answers 0 for any colour scan without looking for labels, so that is done
            // here.
            if (file_exists(std::string(name) + ".lbl"))
                labelledOfKind(true);
            else
                scan = new color_ptx;
            break;
        case 1:
            scan = new inten_ptx;
            break;
        default:
            labelledOfKind(false);
            break;
        }
    }
    if (labelled)
        std::printf("label_name: %s\n", labelled->label_name.c_str());
    // Takes ownership before the read, so an exception from it does not leak the scan.
    std::unique_ptr<ptx_master> owned(scan);
    try {
        // The result is not used: after a cancelled read the caller gets the scan with loaded set
        // to false and has to look at that.
        scan->read_ptx(name);
    } catch (const scan_memory_error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw scan_memory_error(scan->rows, scan->cols);
    }
    if (scan->header_bad_)
        return nullptr;
    return owned.release();
}

int inten_ptx::read_ptx(const char* name)
{
    source in;
    if (!open_scan(*this, name, in))
        return 0;
    return read_scan_points<keep_intensity>(*this, in, name);
}

void inten_ptx::get_color(int idx, unsigned char& r, unsigned char& g, unsigned char& b)
{
    if (idx < 0 || std::size_t(idx) >= intensity.size())
        return;
    // Maps 0 to 1 onto 0 to 254, so 0.5 gives a grey of 127.
    const float grey = intensity[idx] * 254.0f;
    r = g = b = low8(grey);
}

void inten_ptx::get_color(int row, int col, unsigned char& r, unsigned char& g, unsigned char& b)
{
    get_color(row * cols + col, r, g, b);
}

int inten_ptx::write_ptx(const char* name)
{
    return write_scan_text(*this, name, "in inten write", [this](ptxtext::output& out, int idx) {
        // A point without a stored intensity is written as 0, which keeps four fields on the line.
        out.put_fixed6(std::size_t(idx) < intensity.size() ? intensity[idx] : 0.0f);
    });
}

int color_ptx::read_ptx(const char* name)
{
    std::puts("reading a color ptx");
    source in;
    if (!open_scan(*this, name, in))
        return 0;
    return read_scan_points<keep_colour>(*this, in, name);
}

// An index without a colour leaves the caller's values alone, so they should be set beforehand.
void color_ptx::get_color(int idx, unsigned char& r, unsigned char& g, unsigned char& b)
{
    if (idx < 0 || std::size_t(idx) >= rgb.size())
        return;
    r = rgb[idx][0];
    g = rgb[idx][1];
    b = rgb[idx][2];
}

void color_ptx::get_color(int row, int col, unsigned char& r, unsigned char& g, unsigned char& b)
{
    get_color(row * cols + col, r, g, b);
}

int color_ptx::write_ptx(const char* name)
{
    return write_scan_text(*this, name, "in color write", [this](ptxtext::output& out, int idx) {
        // Fills the intensity column with a constant so that the line has the seven fields by
        // which a colour scan is recognised.
        out.put("0.5", 3);
        const std::array<unsigned char, 3> c =
            std::size_t(idx) < rgb.size() ? rgb[idx] : std::array<unsigned char, 3>{0, 0, 0};
        for (unsigned char v : c) {
            out.put(' ');
            out.put_fixed6(v);
        }
    });
}

namespace {

// The rest of a labelled scan of either kind, its header read from in: the
// points with Keep's values, then the label file into ids(), a call made once
// the scan's records exist.
template <class Keep, class Ids>
int read_labelled(ptx_master& s, source& in, const std::string& label_name, const char* name, Ids ids)
{
    const std::string lname = label_name.empty() ? std::string(name) + ".lbl" : label_name;
    std::printf("loading label file %s", lname.c_str());
    source lin;
    // Opened before the points are read, because its size goes into the progress total below.
    const bool have_labels = lin.open(lname.c_str());
    if (!have_labels) {
        const bool directory = errno == EISDIR;
        std::printf("could not open label file %s\n", lname.c_str());
        if (directory)
            std::fprintf(stderr, "%s is a directory\n", lname.c_str());
    }
    std::printf("reading %d points\n", s.npts());
    // Both files count towards one progress from the start.
    if (ptxtext::read_progress* prog = ptxtext::current_progress())
        prog->total += std::max(0LL, in.size() - in.offset()) + (have_labels ? lin.size() : 0);
    // Points must come before labels: clearing the unread points wipes whole records, including
    // labels stored inside them.
    if (!read_scan_points<Keep>(s, in, name, true))
        return 0;
    if (!read_labels(have_labels ? &lin : nullptr, lname, s.npts(), ids(), true, &s.warnings)) {
        s.loaded = false;
        return 0;
    }
    return 1;
}

}  // namespace

int labelled_ptx::read_ptx(const char* name)
{
    source in;
    if (!open_scan(*this, name, in))
        return 0;
    return read_labelled<keep_intensity>(*this, in, label_name, name, [this] { return labels_in(pts); });
}

// A view into the points, not a copy. It must be fetched again after pts changes.
label_span labelled_ptx::label_ids()
{
    return {pts.empty() ? nullptr : &pointfield::label::of(pts[0]), sizeof(point), pts.size()};
}

void labelled_ptx::get_label(int row, int col, char& label) { scan_labels::get_label(row * cols + col, label); }

int labelled_color_ptx::read_ptx(const char* name)
{
    std::puts("reading a color ptx");
    // Done before the file is opened, so a failed read does not leave the labels of an earlier
    // scan.
    labels.clear();
    source in;
    if (!open_scan(*this, name, in))
        return 0;
    return read_labelled<keep_colour>(*this, in, label_name, name, [this] {
        // Sized only now, when open_scan has set the grid size. The labels lie in their own array
        // with stride 1, apart from the points.
        labels.assign(std::size_t(std::max(npts(), 0)), none_id);
        return label_records{labels.data(), 1};
    });
}

void labelled_color_ptx::get_label(int row, int col, char& label)
{
    scan_labels::get_label(row * cols + col, label);
}

// Leaves label unchanged for an index without one, unlike the plain scan's get_label, which sets
// -20.
void scan_labels::get_label(int idx, char& label) const
{
    const label_span ids = label_ids();
    if (idx >= 0 && std::size_t(idx) < ids.size)
        label = ids[std::size_t(idx)];
}

// Only loads a second set of labels, sized to this scan so that equal indexes mean the same grid
// point.
bool scan_labels::compare(const char* name, std::vector<std::string>* warnings)
{
    return read_label_file(name, labelled_scan().npts(), cmp_labels, warnings);
}

// False means only that the file did not open, with errno kept for the caller. A short or damaged
// file still gives true, npts labels with -20 at the end, and a warning.
bool read_label_file(const std::string& name, int npts, std::vector<char>& out, std::vector<std::string>* warnings)
{
    std::printf("loading label file %s", name.c_str());
    source lin;
    if (!lin.open(name.c_str())) {
        const int err = errno;
        std::printf("could not open label file %s\n", name.c_str());
        errno = err;
        return false;
    }
    out.assign(std::size_t(std::max(npts, 0)), none_id);
    read_labels(&lin, name, npts, label_records{out.data(), 1}, false, warnings);
    return true;
}

// Empties the points with this label but leaves the label itself, so they turn into no returns and
// write_labels later gives them -20. It works on pts only, so nothing happens where those are
// empty.
void scan_labels::kill_label(int id)
{
    point_array& pts = labelled_scan().pts;
    const label_span ids = label_ids();
    const std::size_t n = std::min(ids.size, pts.size());
    for (std::size_t idx = 0; idx < n; ++idx) {
        if (ids[idx] == id) {
            point& p = pts[idx];
            p.x = p.y = p.z = 0;
            p.valid = false;
        }
    }
}

// Writes one label per grid point in index order, with -20 for invalid points, so the file lines
// up with the scan when read back. Returns 0 on success and 1 on failure.
int scan_labels::write_labels(const std::string& name)
{
    label_writer w;
    if (!w.open(name)) {
        std::printf("unable to open %s for writing.\n", name.c_str());
        return 1;
    }
    const label_span ids = label_ids();
    for_each_record(labelled_scan(), [&](int idx, const point& p) {
        w.add(p.valid && std::size_t(idx) < ids.size ? ids[std::size_t(idx)] : none_id);
    });
    if (w.finish())
        return 0;
    report_write_failure(name, errno);
    return 1;
}

namespace {

// The fields of the first point line of an open scan file (0 without one).
// Text that can be read only once (a pipe) is looked at from a kept start
// and handed on to the reader that opens name next.
int fields_of_first_line(source& in, const char* name)
{
    const bool once = !in.random_access();
    // Has to come before the first read, since the start of a pipe cannot be fetched again later.
    if (once)
        in.keep_start();
    int r = 0, c = 0, fields = 0;
    if (read_grid_size(in, r, c, nullptr) && skip_scanner_header(in, nullptr))
        fields = in.count_line_fields();
    // Handed over only if going back worked; the next reader has to begin at the grid size again.
    if (once && in.rewind())
        in.hand_over(name);
    return fields;
}

}  // namespace

// Gives -1 without a message when the file does not open, and 0 when the header cannot be read.
int ptx_master::first_line_fields(const char* name)
{
    source in;
    if (!in.open(name, 1 << 16))
        return -1;
    return fields_of_first_line(in, name);
}

// Returns 0 for a colour scan, 1 for an intensity scan, 2 for an intensity scan with a .lbl file
// beside it, and -1 if the file does not open. A bad header counts as no fields, so it ends as 1
// or 2 and is reported by the read that follows.
int ptx_type(const char* name)
{
    source in;
    if (!in.open(name, 1 << 16)) {
        report_unopenable(name);
        return -1;
    }
    std::printf("fname: %s\n", name);
    if (fields_of_first_line(in, name) >= 7)
        return 0;
    return file_exists(std::string(name) + ".lbl") ? 2 : 1;
}

// Files held in memory come first, as they need not exist on disk. On disk any entry counts, a
// directory too.
bool file_exists(const std::string& name)
{
    if (ptxtext::find_memory_file(name))
        return true;
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

// Defined ahead of the constructor and destructor so that the type is complete in both.
struct label_writer::impl {
    ptxtext::output out;
};

label_writer::label_writer() : d_(new impl) {}
label_writer::~label_writer() = default;

bool label_writer::open(const std::string& name)
{
    if (!d_->out.open(name))
        return false;
    // The header token that read_labels skips; without it the first id would be lost.
    d_->out.put("0\n", 2);
    return true;
}

// One pair per grid point, for example "-20 0". Calls must follow index order, because the file
// holds no indexes.
void label_writer::add(int id)
{
    d_->out.put_int(id);
    d_->out.put(" 0\n", 3);
}

// Must be called after the last add; only then does the new file take its place.
bool label_writer::finish() { return d_->out.commit(); }
