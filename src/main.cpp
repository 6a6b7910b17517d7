/*
 * Hands the command-line arguments to RunMain and returns its result.
 */
#include "driver/run_driver.h"

int main(int argc, char** argv) { return kestrov::RunMain(argc, argv); }
