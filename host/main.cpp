/*
 * Program entry: passes the arguments to runHost and returns its code.
 */
#include "host_main.h"

int main(int argc, char** argv)
{
    return quillo::host::runHost(argc, argv);
}
