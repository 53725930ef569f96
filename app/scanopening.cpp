/*
 * Opens a scan as a chain of steps: the constructor calls read(), whose callback starts count(),
 * whose callback starts fill(). ScanLoad runs the work of each step and hands its callback the
 * exception the work threw, or null. Results pass on through members: scan is needed by count(),
 * counted by fill(), and the scene must exist before its arrays are filled. A step that threw goes
 * to stepOk(), which reports it and ends the chain.
 */
#include "app/scanopening.h"

#include "app/scanload.h"
#include "classes/classify.h"

#include <cstdio>
#include <new>

// withLabels keeps a null labelPath apart from an empty one, which labels alone could not. classes
// is held by reference, so it must outlive this object.
ScanOpening::ScanOpening(const std::string& scanPath, const char* labelPath, const classify& classes,
                         QWidget* disable, QObject* parent)
    : QObject(parent), path(scanPath), labels(labelPath ? labelPath : ""), withLabels(labelPath != nullptr),
      classes_(classes), load_(new ScanLoad(QString::fromUtf8(scanPath.c_str()), disable, this))
{
    read();
}

ScanOpening::~ScanOpening()
{
    // Done here rather than left to ~QObject(), which deletes children only after scan, counted
    // and scene are gone, while a running step may still use them.
    delete load_;
}

void ScanOpening::end()
{
    load_->end();
}

bool ScanOpening::stillGoing()
{
    if (!load_->cancelled())
        return true;
    std::fprintf(stderr, "ptxlabel: opening scan %s was cancelled\n", path.c_str());
    return false;
}

void ScanOpening::noMemory(int rows, int cols)
{
    std::fprintf(stderr, "ptxlabel: %s\n", not_enough_memory(path, rows, cols).c_str());
}

// Emits finished(false) itself whenever it returns false, so a caller only has to return.
bool ScanOpening::stepOk(std::exception_ptr failure)
{
    if (failure) {
        // A scan bigger than the memory there is ends the opening with a
        // line saying so; the allocations give way wherever they come.
        try {
            std::rethrow_exception(failure);
        } catch (const scan_memory_error& e) {
            noMemory(e.rows, e.cols);
        } catch (const std::bad_alloc&) {
            // A plain bad_alloc carries no size, so the scan's own is named; while the scan is
            // still being read there is none, and it says 0 x 0.
            noMemory(scan ? scan->rows : 0, scan ? scan->cols : 0);
        } catch (...) {
            std::fprintf(stderr, "ptxlabel: cannot show scan %s: the file could not be read\n", path.c_str());
        }
        emit finished(false);
        return false;
    }
    if (!stillGoing()) {
        emit finished(false);
        return false;
    }
    return true;
}

void ScanOpening::read()
{
    load_->run([this] { scan.reset(ptx_master::openptx(path.c_str(), withLabels ? labels.c_str() : nullptr)); },
               [this](std::exception_ptr failure) {
                   if (!stepOk(failure))
                       return;
                   if (!scan || !scan->loaded) {
                       std::fprintf(stderr, "ptxlabel: cannot show scan %s: the file could not be read\n",
                                    path.c_str());
                       emit finished(false);
                       return;
                   }
                   load_->building();
                   count();
               });
}

void ScanOpening::count()
{
    load_->run([this] { counted.count(*scan, classes_); }, [this](std::exception_ptr failure) {
        if (!failure)
            fill();
        else
            stepOk(failure);
    });
}

void ScanOpening::fill()
{
    // Nodes are made on this thread; their arrays are filled on a worker.
    try {
        scene = std::make_unique<ScanScene>(classes_, counted.total());
    } catch (const std::bad_alloc&) {
        stepOk(std::current_exception());
        return;
    }
    load_->run([this] { scene->fill(counted, shown); }, [this](std::exception_ptr failure) {
        if (!failure)
            emit finished(true);
        else
            stepOk(failure);
    });
}
