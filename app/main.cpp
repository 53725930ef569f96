#include "app/coinwindow.h"
#include "app/displayguard.h"
#include "app/outputflush.h"
#include "classes/classify.h"
#include "export/headless.h"
#include "scan/ptx.h"

#include <Inventor/Qt/SoQt.h>
#include <QApplication>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>

namespace {

int usage(const char* program)
{
    std::printf("Usage: %s a.ptx classes a.lbl\n", program);
    return 1;
}

int noMemory(const char* name)
{
    std::fprintf(stderr, "ptxlabel: %s\n", not_enough_memory(name).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // An export needs no display: it runs before anything of Qt exists.
    if (ptxexport::exportRequested(argc, argv))
        return ptxexport::runExport(argc, argv);
    // The scan and the classes file are both needed to show anything; the
    // usage line needs no display, so it comes before the application object.
    if (argc < 3)
        return usage(argv[0]);
    std::unique_ptr<QApplication> app;
    {
        DisplayGuard guard;
        app = std::make_unique<QApplication>(argc, argv);
    }
    // Qt takes its own options (-platform, -reverse, ...) out of the vector.
    if (argc < 3)
        return usage(argv[0]);
    OutputFlusher flusher;

    classify classes;
    try {
        classes.loadClasses(argv[2]);
    } catch (const std::bad_alloc&) {
        return noMemory(argv[2]);
    }
    if (classes.getIdxByName("none") == -1)
        classes.addClass("none", 160, 32, 240, -20);

    auto* window = new CoinWindow(&classes, nullptr);
    const char* labels = nullptr;
    if (argc >= 4) {
        std::cout << "going to use label file " << argv[3] << std::endl;
        labels = argv[3];
    }
    // The scan is read in the main loop; the window shows once it stands.
    int status = 0;
    QObject::connect(window, &CoinWindow::opened, [&](bool opened) {
        if (opened && argc == 5) {
            try {
                window->view_line(argv[4]);
            } catch (const std::bad_alloc&) {
                status = noMemory(argv[4]);
            }
        }
        if (!opened && !status)
            status = 1;
        if (status) {
            SoQt::exitMainLoop();
            return;
        }
        window->quitOnSignals();
        SoQt::show(window);
    });
    if (!window->setFile(argv[1], labels))
        return 1;
    SoQt::mainLoop();
    if (status)
        return status;
    // Ended by a signal: the status a shell expects of it.
    return window->endedBySignal() ? 128 + window->endedBySignal() : 0;
}
