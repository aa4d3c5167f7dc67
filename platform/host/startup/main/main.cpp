// korvane on Linux: the host start-up over the virtual PC.
#include "hoststart.h"
#include "sessiondrives.h"
#include "version.h"

int main(int argc, char** argv) {
  if (korvane::AnswerVersion(argc, argv, "korvane")) return 0;
  return korvane::RunHost(argc, argv, korvane::CheckSessionDrives);
}
