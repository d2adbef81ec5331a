/*
 * Passes the process arguments to run_viewer and exits with its result.
 */
#include "app/viewer_start.h"

int main(int argc, char** argv)
{
    return sorvane::run_viewer(argc, argv, {});
}
