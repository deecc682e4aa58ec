/*
 * Hands the process's arguments to clientMain and exits with its status.
 */
#include "app/ClientMain.h"

int main(int argc, char** argv)
{
    return kestro::clientMain(argc, argv);
}
