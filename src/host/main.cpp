/*
 * Passes the process arguments to the host and returns its exit status.
 */
#include "host/host.h"

int main(int argc, char** argv) {
    return host::run(argc, argv);
}
