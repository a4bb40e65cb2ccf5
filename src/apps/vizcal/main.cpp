/*
 * Passes the command line to VizcalMain and returns its result.
 */
#include "apps/vizcal/vizcal.h"

int main(int argc, char** argv) {
    return vizcal::VizcalMain(argc, argv);
}
