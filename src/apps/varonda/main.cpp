/*
 * Passes the process arguments to VarondaMain and returns its result.
 */
#include "session/entry.h"

int main(int argc, char** argv) {
    return VarondaMain(argc, argv);
}
