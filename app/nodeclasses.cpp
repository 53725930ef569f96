/*
 * Initialises the program's own scene node classes with Coin once per process.
 */
#include "app/nodeclasses.h"

#include "nodes/SoArrow.h"
#include "nodes/SoCursor.h"
#include "nodes/SoIndexedNew.h"
#include "planar/SoBaseSelection.h"
#include "planar/growselect.h"
#include "planar/planeselect.h"
#include "select/SoKeySelect.h"
#include "select/SoPenSelection.h"
#include "select/SoPolySelection.h"
#include "select/brushselect.h"

#include <Inventor/SoInteraction.h>

void registerNodeClasses()
{
    // The flag outlives the call, so a second call returns before any class is initialised twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The selection and dragger classes the tools derive from.
    SoInteraction::init();
    // initClass() must run before the first node of its class is created.
    brushSelect::initClass();
    planeSelect::initClass();
    SoArrow::initClass();
    SoPenSelection::initClass();
    SoPolySelection::initClass();
    SoBaseSelection::initClass();
    SoKeySelect::initClass();
    SoIndexedNew::initClass();
    SoCursor::initClass();
    growSelect::initClass();
}
