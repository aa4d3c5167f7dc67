// The project's one version string, and the --version answer that every program gives: called
// first in main, it prints "PROGRAM (korvane) VERSION" and says so when the only argument is
// --version. Host code only; the string comes from the build (the project's version in CMake).
#ifndef KORVANE_TOOLS_VERSION_H
#define KORVANE_TOOLS_VERSION_H

namespace korvane {

extern const char kVersion[];

// 1 when argv is exactly { program, "--version" }: the line is then on standard output.
int AnswerVersion(int argc, char** argv, const char* pProgram);

}  // namespace korvane

#endif
