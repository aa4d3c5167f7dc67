// korvane on Linux: the host start-up over the virtual PC.
#include "hoststart.h"

int main(int argc, char** argv) { return korvane::RunHost(argc, argv); }
